// The simulated camera's device area of its EEPROM.

#include "orvikcammodel.h"

#include "orvikcamconstants.h"

#include <cstring>

namespace Usb {

std::vector<uint8_t> OrvikcamSimCamera::deviceArea() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return std::vector<uint8_t>(m_eeprom.begin(), m_eeprom.begin() + long(kDeviceAreaBytes));
}

// The value lies between two three-byte marks; if either differs, offset stays untouched. It is
// stored low byte first as two's complement: FE FF reads as 0xFFFE, which is -2.
bool OrvikcamSimCamera::adOffset(int16_t &offset) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    const uint8_t *r = m_eeprom.data() + kAdOffsetAt;
    if (std::memcmp(r, "$1A", 3) != 0 || std::memcmp(r + 5, "#2D", 3) != 0)
        return false;
    offset = int16_t(uint16_t(r[3] | r[4] << 8));
    return true;
}

uint16_t OrvikcamSimCamera::venReqWord() const
{
    return orvikcam::usbproto::venReqWord(m_pid);
}

} // namespace Usb
