/*
 * Simulates the flash side of an FPGA behind vendor control requests: two in-memory flash areas
 * that can be erased, programmed, read back and polled, plus a separate byte channel. Requests act
 * on the area held in m_area, which control() sets through code 0x35. An erase has to come first,
 * because it opens the flash; until then the write, read and status codes are reported as not
 * handled. Erases, writes and commits are also logged in order.
 */
#include "simjtag.h"

#include <algorithm>
#include <cstring>

namespace Usb {

namespace {

constexpr size_t kAddressUnit = 256;  // bytes per address step of a flash block
constexpr size_t kSectorBytes = 65536;

} // namespace

// Just the lowest bit of area counts, so 2 means area 0. The result is a copy, unaffected by later
// writes.
std::vector<uint8_t> SimJtagFpga::flashArea(uint8_t area) const
{
    return m_flash[area & 1];
}

bool SimJtagFpga::flashControl(uint8_t code, bool in, uint16_t value, uint16_t index, uint8_t *data, size_t &len,
                               bool &handled)
{
    handled = true;
    std::vector<uint8_t> &flash = m_flash[m_area];
    switch (code) {
    case 0x33: { // erase a sector; opens the area's flash
        if (!in)
            return false;
        const uint8_t sector = uint8_t(index & 0xFF);
        m_erases.push_back({m_area, sector});
        const size_t from = size_t(sector) * kSectorBytes;
        // Bytes past the vector's end already read as 0xFF, so nothing grows here. Sector 1 starts
        // at 65536; with 70000 bytes stored, 65536 to 69999 are filled.
        if (from < flash.size())
            std::fill(flash.begin() + long(from), flash.begin() + long(std::min(flash.size(), from + kSectorBytes)),
                      uint8_t(0xFF));
        m_flashOpen = true;
        m_busyLeft = m_busyPolls;
        if (data && len)
            data[0] = 0;
        len = std::min<size_t>(len, 1);
        return true;
    }
    case 0xFE:
        if (in)
            return false;
        m_commits.push_back(m_area);
        len = 0;
        return true;
    case 0x29: { // byte channel write (value: the offset's low 16 bits)
        if (in || (len && !data))
            return false;
        // A continuation carries the low 16 bits of the end so far; anything else starts anew.
        const uint32_t offset = value == (m_channelEnd & 0xFFFFu) ? m_channelEnd : value;
        // With m_channelEnd at 0x12000, value 0x2000 continues at 0x12000, while 0x3000 starts at
        // 0x3000. Any gap is filled with 0xFF.
        if (m_channel.size() < offset + len)
            m_channel.resize(offset + len, 0xFF);
        std::memcpy(m_channel.data() + offset, data, len);
        m_channelEnd = uint32_t(offset + len);
        return true;
    }
    case 0x28: { // byte channel read
        if (!in)
            return false;
        // Reads carry the whole offset: value 0x2000 with index 1 is 0x12000. Past the end the
        // length becomes 0.
        const size_t offset = size_t(value) | size_t(index) << 16;
        const size_t n = offset < m_channel.size() ? std::min(len, m_channel.size() - offset) : 0;
        if (n && data)
            std::memcpy(data, m_channel.data() + offset, n);
        len = n;
        return true;
    }
    default:
        break;
    }
    // handled tells a request that is not for the flash apart from one the flash refuses.
    if (!m_flashOpen) {
        handled = false;
        return false;
    }
    const size_t offset = size_t(index) * kAddressUnit;
    switch (code) {
    case 0x31: {
        if (in || (len && !data))
            return false;
        const int64_t n = int64_t(m_writes.size());
        m_writes.push_back({m_area, index, len});
        // The failing write is logged but leaves the flash unchanged. Setting -1 makes the failure
        // happen once, so a retry goes through.
        if (n == m_failWrite) {
            m_failWrite = -1;
            return false;
        }
        if (flash.size() < offset + len)
            flash.resize(offset + len, 0xFF);
        // Programming can clear bits but not set them: 0xF0 over 0x3C leaves 0x30. Setting bits
        // again takes an erase.
        for (size_t i = 0; i < len; ++i)
            flash[offset + i] &= data[i];
        m_busyLeft = m_busyPolls;
        return true;
    }
    case 0x32: {
        if (!in)
            return false;
        for (size_t i = 0; i < len; ++i)
            data[i] = offset + i < flash.size() ? flash[offset + i] : 0xFF;
        if (m_corrupt && len)
            data[0] ^= 0x5A;
        return true;
    }
    case 0x34:
        if (!in)
            return false;
        // With m_busyPolls at 2, two polls answer 1 and the third answers 0.
        if (data && len)
            data[0] = m_busyLeft != 0 ? 1 : 0;
        if (m_busyLeft > 0)
            --m_busyLeft;
        len = std::min<size_t>(len, 1);
        return true;
    default:
        handled = false;
        return false;
    }
}

} // namespace Usb
