/*
 * Answers JTAG requests as a small state machine for a simulated FPGA. Code 0x35 switches it on
 * and picks the flash area, 0x31 shifts in an instruction with its data, 0x32 reads the reply to
 * the last instruction, and 0x34 reads a status. While it is off, other requests fail. Member
 * settings inject a refusal, a failing chunk or an unplugged device.
 */
#include "simjtag.h"

#include <algorithm>
#include <cstring>

namespace Usb {

bool SimJtagFpga::control(uint8_t code, bool in, uint16_t index, uint8_t *data, size_t &len, bool &lost)
{
    lost = false;
    if (code == 0x35 && !in) {
        // Index 1 switches on; any other value switches off and ends programming. Either way the
        // flash is closed until the next erase.
        m_on = index == 1;
        m_area = uint8_t(index & 1);
        m_flashOpen = false;
        if (!m_on)
            m_programming = false;
        len = 0;
        return true;
    }
    if (!m_on)
        return false;
    if (code == 0x34 && in) {
        uint8_t status = m_always;
        // The status before the next data chunk.
        if (!status && index == 1 && (m_last == 0xEE || m_last == 0xAE) && m_programming && m_failChunk >= 0 && m_chunks.size() == size_t(m_failChunk) &&
            !m_chunkFailed) {
            // Reported once, when m_failChunk chunks are stored: with 2, the poll before the third
            // chunk fails. A nonzero m_always takes precedence.
            status = m_failStatus;
            m_chunkFailed = true;
        }
        if (data && len)
            data[0] = status;
        len = std::min<size_t>(len, 1);
        return true;
    }
    if (code == 0x31 && !in) {
        if (!data || len < 1)
            return false;
        Shift s;
        s.instruction = data[0];
        s.data.assign(data + 1, data + len);
        // Logged before it is interpreted, so refused and unknown instructions show up too.
        m_shifts.push_back(s);
        m_last = s.instruction;
        switch (s.instruction) {
        case 0x0B:
            m_programming = !m_refuse;
            break;
        case 0x0C:
            m_programming = false;
            break;
        case 0xAE:
            m_mode = s.data.empty() ? 0 : s.data[0];
            break;
        case 0xEE:
            // After the injected failure the count stays at m_failChunk, so later chunks are
            // dropped.
            if (m_programming && !(m_chunkFailed && m_chunks.size() == size_t(m_failChunk)))
                m_chunks.push_back(s.data);
            // Checked after storing: with m_unplugAt at 3, the third stored chunk still arrives
            // and then the device is lost.
            if (m_unplugAt >= 0 && m_chunks.size() >= size_t(m_unplugAt))
                lost = true;
            break;
        default:
            break;
        }
        return true;
    }
    if (code == 0x32 && in) {
        uint8_t buf[17] = {};
        // Byte 0 of a reply stays 0 and the answer starts at byte 1. An id of 0x12345678 reads as
        // 00 78 56 34 12.
        uint8_t *d = buf + 1;
        switch (m_last) {
        case 0x0F:
            for (int i = 0; i < 4; ++i)
                d[i] = uint8_t(m_id >> (8 * i));
            break;
        case 0xF2:
            d[1] = m_sb1;
            d[7] = m_sb7;
            break;
        case 0xA8:
            d[0] = m_secA8;
            break;
        case 0xAA:
            d[0] = m_secAA;
            break;
        case 0x0B:
            d[0] = m_refuse ? 1 : 0;
            break;
        case 0xD8:
            d[0] = m_chunkFailed ? 0x04 : 0;
            break;
        case 0xBC:
            d[1] = m_check;
            break;
        default:
            break;
        }
        const size_t n = std::min(len, sizeof buf);
        if (data)
            std::memcpy(data, buf, n);
        len = n;
        return true;
    }
    return false;
}

} // namespace Usb
