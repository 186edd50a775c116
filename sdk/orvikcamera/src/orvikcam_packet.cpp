/*
 * Builds register records byte by byte, independent of host byte order, and recognises version
 * replies.
 */
#include "orvikcam_packet.h"

namespace Orvikcamera {

// sensorRecord(0x3000, 1) gives address 0x343000 and the bytes B9 B9 A5 A5 00 30 34 00 01 00 00
// 00.
RegisterRecord makeRegisterRecord(bool sensor, uint32_t value, uint32_t space, uint32_t offset)
{
    const uint32_t address = space | offset;
    const uint8_t kind = sensor ? 0xA5 : 0xA6;
    RegisterRecord r{0xB9, 0xB9, kind, kind};
    for (int i = 0; i < 4; ++i) {
        r[size_t(4 + i)] = uint8_t(address >> (8 * i));
        r[size_t(8 + i)] = uint8_t(value >> (8 * i));
    }
    return r;
}

bool isVersionReply(const uint8_t *data, size_t len)
{
    return len >= 18 && data[0] == 0xB9 && data[1] == 0xB9 && data[2] == 0 && data[3] == 0 && data[4] == 2;
}

} // namespace Orvikcamera
