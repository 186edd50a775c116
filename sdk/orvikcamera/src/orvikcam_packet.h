#pragma once

// The camera's wire messages: 12-byte register records (little-endian), the
// 4-byte commands and the FX3 version reply. Pure functions, no I/O.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvikcamera {

using RegisterRecord = std::array<uint8_t, 12>;

// B9 B9, A5 A5 (sensor) or A6 A6 (FPGA), u32 address, u32 value.
RegisterRecord makeRegisterRecord(bool sensor, uint32_t value, uint32_t space, uint32_t offset);
inline RegisterRecord fpgaRecord(uint32_t address, uint32_t value)
{
    return makeRegisterRecord(false, value, address, 0);
}
// Sensor register number (0x3000 ..) on the sensor's bus address 0x34.
inline RegisterRecord sensorRecord(uint32_t reg, uint32_t value)
{
    return makeRegisterRecord(true, value, 0x340000, reg);
}

// Records concatenated into one transfer.
class RecordGroup
{
public:
    RecordGroup &add(const RegisterRecord &r)
    {
        m_bytes.insert(m_bytes.end(), r.begin(), r.end());
        return *this;
    }
    uint8_t *data() { return m_bytes.data(); }
    int size() const { return int(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
};

using Command = std::array<uint8_t, 4>;
constexpr Command kOpenCommand{0x87, 0x65, 0x43, 0x21};
constexpr Command kFpgaVersionRequest{0x55, 0x44, 0x33, 0x22};
constexpr Command kBalanceFrameRequest{0x44, 0x33, 0x22, 0x11};
constexpr Command kStreamStart{0x77, 0x66, 0x55, 0x44};

constexpr uint32_t kRegSizeMode = 0x0;
constexpr uint32_t kRegWidth = 0x10;
constexpr uint32_t kRegHeight = 0x14;
constexpr uint32_t kRegStream = 0x18;
constexpr uint32_t kSensorStandby = 0x3000;
constexpr uint32_t kSensorMirror = 0x304E;

// A version reply: begins B9 B9 00 00 02; bytes 16-17 are the version.
bool isVersionReply(const uint8_t *data, size_t len);

} // namespace Orvikcamera
