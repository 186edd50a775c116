/*
 * Turns numbered I/O requests into 16-bit register reads and writes on the USB camera. IoControl
 * is the main entry: odd types read a setting, even types change one, many through the Set methods
 * below it. Times are scaled by m_clock to 32-bit tick counts, split over two adjacent registers.
 * Some settings are sent as a group, so the class caches its members and resends them together.
 * The trigger source and the selectors must be set before a source's time, because they choose the
 * slot it goes to.
 */
#include "usb_io.h"

#include "usb_device.h"
#include "winapi.h"

#include <cmath>
#include <limits>

namespace orvikcam {

namespace {

// Bases added to a register offset: offset 0x04 is written at 0xEC04 and read at 0xEA04.
constexpr std::uint16_t kSet = 0xEC00;
constexpr std::uint16_t kGet = 0xEA00;
// Timing pairs (high word register offsets) by slot.
constexpr std::uint16_t kTimingPair[4] = {0x11, 0x13, 0x15, 0x17};

bool isLine123(std::int32_t line) { return line >= 1 && line <= 3; }

} // namespace

CIoUsb::CIoUsb(CUsb *device, double clock, std::uint8_t extendedLines)
    : m_device(device), m_clock(clock), m_extendedLines(extendedLines)
{
}

HRESULT CIoUsb::read(std::uint16_t n, std::uint16_t *value)
{
    *value = 0;
    return m_device ? m_device->ReadReg(std::uint16_t(kGet + n), value) : E_HANDLE;
}

HRESULT CIoUsb::write(std::uint16_t n, std::uint16_t value)
{
    return m_device ? m_device->WriteReg(std::uint16_t(kSet + n), value) : E_HANDLE;
}

// Scales by the clock, drops the fraction and clamps to 32 bits. With a clock of 72, 1000 becomes
// 72000; negative values give 0 and too large ones the maximum, so the conversion can't overflow.
std::uint32_t CIoUsb::ticks(std::int32_t value) const
{
    const double t = std::trunc(double(value) * m_clock);
    // Written as a negation so that NaN also ends up as 0.
    if (!(t > 0))
        return 0;
    return t >= double(std::numeric_limits<std::uint32_t>::max()) ? std::numeric_limits<std::uint32_t>::max()
                                                                  : std::uint32_t(t);
}

// (high:low) / clock, halves away from zero.
HRESULT CIoUsb::readTicks(std::uint16_t high, std::int32_t *out)
{
    std::uint16_t hi = 0, lo = 0;
    HRESULT hr = read(high, &hi);
    if (hr < 0)
        return hr;
    hr = read(std::uint16_t(high + 1), &lo);
    if (hr < 0)
        return hr;
    // Reverses writeTicks: high 1 and low 0x1940 make 72000, which a clock of 72 turns back into
    // 1000. A clock of 0 yields 0 instead of a division by zero.
    const double v = double((std::uint32_t(hi) << 16) | lo);
    *out = m_clock > 0 ? std::int32_t(std::llround(v / m_clock)) : 0;
    return S_OK;
}

// Sends the high half first, then the low half to the next register; 72000 goes out as 1 and
// 0x1940. If the first write fails, the low half is not sent.
HRESULT CIoUsb::writeTicks(std::uint16_t high, std::int32_t value)
{
    const std::uint32_t t = ticks(value);
    const HRESULT hr = write(high, std::uint16_t(t >> 16));
    if (hr < 0)
        return hr;
    return write(std::uint16_t(high + 1), std::uint16_t(t));
}

// Maps the trigger source to an index into kTimingPair and m_timing, or -1 if it has no timing of
// its own. Sources 3 and 4 go through their selector: source 4 with m_selector[1] at 1 gives slot
// 2, the pair at 0x15.
int CIoUsb::timingSlot() const
{
    switch (m_triggerSource) {
    case 0: case 1: case 2:
        return m_triggerSource;
    case 5:
        return 3;
    case 3: case 4: {
        const std::uint16_t sel = m_selector[m_triggerSource - 3];
        return sel <= 2 ? sel + 1 : -1;
    }
    default:
        return -1;
    }
}

// Handles types 1 to 56 except for the gaps listed first, which return E_NOTIMPL. Read types need
// a valid out and write types ignore it. For several reads a line or source that doesn't apply
// gives 0 with S_OK, while the matching write returns E_INVALIDARG.
HRESULT CIoUsb::IoControl(std::int32_t line, std::uint32_t type, std::int32_t value, std::int32_t *out)
{
    if (type == 0 || type > 56 || type == 2 || type == 6 || type == 23 || (type >= 25 && type <= 28))
        return E_NOTIMPL;
    const bool isRead = (type & 1) != 0;
    if (isRead && !out)
        return E_POINTER;
    std::uint16_t v = 0;
    HRESULT hr = S_OK;
    // A plain register read into out; tolerant ones give 0 on failure.
    auto readInto = [&](std::uint16_t n, bool tolerant, std::uint16_t mask = 0xFFFF) -> HRESULT {
        const HRESULT r = read(n, &v);
        if (r < 0 && !tolerant)
            return r;
        *out = r < 0 ? 0 : std::int32_t(v & mask);
        return S_OK;
    };
    switch (type) {
    case 1:
        *out = line == 1 ? 2 : line == 2 ? (m_extendedLines ? 3 : 1) : line == 3 ? (m_extendedLines ? 3 : 2) : 1;
        return S_OK;
    case 3:
        if ((line == 2 || line == 3) && m_extendedLines) {
            if ((hr = read(0x04, &v)) < 0)
                return hr;
            *out = (v >> (line - 2)) & 1;
        } else {
            *out = (line == 1 || line == 3) ? 1 : 0;
        }
        return S_OK;
    case 4:
        return SetLineDirection(line, value);
    case 5:
        *out = (line == 0 || line == 1) ? 5 : (line == 2 || line == 3) ? 2 : 0;
        return S_OK;
    case 7:
        if (!isLine123(line)) {
            *out = 0;
            return S_OK;
        }
        // The register holds the opposite of the setting, so the bit is flipped back, matching
        // SetLineInverter.
        if ((hr = read(0x22, &v)) < 0)
            return hr;
        *out = ((v >> (line - 1)) & 1) ^ 1;
        return S_OK;
    case 8:
        return SetLineInverter(line, value);
    case 9:
        return readInto(0x02, true);
    case 10:
        return SetIoReg02(value);
    case 11: {
        const std::uint16_t n = line == 0 ? 0x0B : line == 2 ? 0x0D : line == 3 ? 0x0F : 0;
        if (!n) {
            *out = 0;
            return S_OK;
        }
        return readInto(n, false);
    }
    case 12:
        return SetLineParam0B(line, value);
    case 13:
        return readInto(0x01, true);
    case 14:
        return SetSourceAndWrite(value);
    case 15: {
        const int slot = timingSlot();
        // With no slot for the current source there is no register to read, so the time is
        // reported as 0.
        if (slot < 0) {
            *out = 0;
            return S_OK;
        }
        return readTicks(kTimingPair[slot], out);
    }
    case 16:
        return SetSourceTime(value);
    case 17:
        return readInto(0x03, true);
    case 18:
        return SetIoReg03(value);
    case 19:
        return readInto(0x07, true);
    case 20:
        return SetIoReg07(value);
    case 21:
        return readInto(0x08, true);
    case 22:
        return SetIoReg08(value);
    case 24:
        return PulseIoReg27();
    case 29:
        return readInto(0x09, true);
    case 30:
        return SetIoReg09(value);
    case 31:
        if (!isLine123(line)) {
            *out = 0;
            return S_OK;
        }
        return readInto(std::uint16_t(0x18 + line), false);
    case 32:
        return SetLineParam19(line, value);
    case 33:
        *out = m_timeSelect;
        return S_OK;
    case 34:
        // Kept on the host only, no register is written. It decides whether types 35 and 36 work
        // on the pair at 0x20 or the one at 0x1C.
        m_timeSelect = std::uint8_t(value);
        return S_OK;
    case 35:
        return readTicks(m_timeSelect ? 0x20 : 0x1C, out);
    case 36:
        return SetTimePair(value);
    case 37:
        return readTicks(0x1E, out);
    case 38:
        return SetTimeC(value);
    case 39:
        return readInto(0x23, false, 7);
    case 40:
        return SetIoReg23(value);
    case 41:
        return readInto(0x56, false);
    case 42:
        if ((hr = write(0x04, 0)) < 0)
            return hr;
        return write(0x56, std::uint16_t(value));
    case 43:
        return readInto(0x55, false);
    case 44:
        return write(0x55, std::uint16_t(value));
    case 45:
        return readInto(0x57, false);
    case 46:
        // The two registers get opposite values: 5 writes 1 to 0x57 and 0 to 0x59, and 0 writes
        // the reverse.
        if ((hr = write(0x57, value != 0)) < 0)
            return hr;
        return write(0x59, value == 0);
    case 47:
        return readInto(0x61, false);
    case 48:
        return write(0x61, value != 0);
    case 49:
        return readInto(0x67, false);
    case 50:
        return write(0x67, std::uint16_t(value));
    case 51:
        return readInto(0x68, false);
    case 52:
        return write(0x68, std::uint16_t(value));
    case 53:
        return readInto(0x77, false);
    case 54:
        return write(0x77, value != 0);
    case 55:
        return readInto(0x37, false);
    case 56:
        return write(0x37, std::uint16_t(value));
    default:
        return E_NOTIMPL;
    }
}

// Changes the cached source without touching the device. timingSlot uses it at once, but the
// register follows only with WriteSource.
void CIoUsb::SetTriggerSource(std::int32_t value)
{
    m_triggerSource = std::uint8_t(value);
}

// Sends the bytes one by one through register 0x58 with a 1 ms pause after each. Returns the
// number sent, or a negative error code, in which case earlier bytes have already gone out.
std::int32_t CIoUsb::IoWriteUart(const std::uint8_t *data, std::uint32_t length)
{
    const std::uint16_t n = std::uint16_t(length);
    if (!data && n)
        return E_POINTER;
    for (std::uint16_t i = 0; i < n; ++i) {
        const HRESULT hr = write(0x58, data[i]);
        if (hr < 0)
            return hr;
        Win::Sleep(1);
    }
    return n;
}

// Takes one register word per call and splits it, high byte first: 0x4142 gives 0x41, 0x42. The
// buffer must hold 2 bytes, and more space is not used.
std::int32_t CIoUsb::IoReadUart(std::uint8_t *buffer, std::uint32_t length)
{
    if (!buffer)
        return E_POINTER;
    if (length < 2)
        return E_INVALIDARG;
    std::uint16_t v = 0;
    const HRESULT hr = read(0x60, &v);
    if (hr < 0)
        return hr;
    buffer[0] = std::uint8_t(v >> 8);
    buffer[1] = std::uint8_t(v);
    return 2;
}

bool CIoUsb::HasIoExtension()
{
    return false;
}

HRESULT CIoUsb::SetIoReg03(std::int32_t value)
{
    if (value == 0)
        return E_INVALIDARG;
    const HRESULT hr = write(0x03, std::uint16_t(value));
    // The cached copy changes only after a successful write, so it keeps the last value the device
    // accepted.
    if (hr >= 0)
        m_reg03 = std::uint16_t(value);
    return hr;
}

HRESULT CIoUsb::SetSourceAndWrite(std::int32_t value)
{
    m_triggerSource = std::uint8_t(value);
    return WriteSource();
}

HRESULT CIoUsb::WriteSource()
{
    return write(0x01, m_triggerSource);
}

HRESULT CIoUsb::SetIoReg02(std::int32_t value)
{
    return write(0x02, std::uint16_t(value));
}

// Stores the time in the slot of the current source, then writes all four pairs from the cache.
// With source 5 and a clock of 72, a value of 1000 puts 1 in 0x17 and 0x1940 in 0x18. After a
// failed write the remaining pairs are not sent, but the cache keeps the new time and a later call
// sends it.
HRESULT CIoUsb::SetSourceTime(std::int32_t value)
{
    const int slot = timingSlot();
    if (slot < 0)
        return E_INVALIDARG;
    m_timing[slot] = ticks(value);
    HRESULT hr = S_OK;
    for (int i = 0; i < 4; ++i) {
        if ((hr = write(kTimingPair[i], std::uint16_t(m_timing[i] >> 16))) < 0)
            return hr;
        if ((hr = write(std::uint16_t(kTimingPair[i] + 1), std::uint16_t(m_timing[i]))) < 0)
            return hr;
    }
    return hr;
}

HRESULT CIoUsb::SetLineDirection(std::int32_t line, std::int32_t value)
{
    // Other lines have no direction bit here; S_FALSE reports success without a change.
    if (line != 2 && line != 3)
        return S_FALSE;
    std::uint16_t c = 0;
    const HRESULT hr = read(0x04, &c);
    if (hr < 0)
        return hr;
    if (line == 2)
        return write(0x04, std::uint16_t((c & 2) + std::uint8_t(value)));
    return write(0x04, std::uint16_t(((std::uint32_t(value) << 1) & 0x1FF) | (c & 1)));
}

HRESULT CIoUsb::SetIoReg07(std::int32_t value)
{
    // timingSlot reads this selector when the source is 3, so a change here also moves the slot of
    // that source.
    m_selector[0] = std::uint16_t(value);
    return write(0x07, std::uint16_t(value));
}

HRESULT CIoUsb::SetIoReg08(std::int32_t value)
{
    if (value == 0)
        return E_INVALIDARG;
    return write(0x08, std::uint16_t(value));
}

HRESULT CIoUsb::SetIoReg09(std::int32_t value)
{
    // The counterpart for source 4, kept for timingSlot in the same way.
    m_selector[1] = std::uint16_t(value);
    return write(0x09, std::uint16_t(value));
}

HRESULT CIoUsb::SetLineParam0B(std::int32_t line, std::int32_t value)
{
    const int slot = line == 0 ? 0 : line == 2 ? 1 : line == 3 ? 2 : -1;
    if (slot < 0)
        return E_INVALIDARG;
    m_lineParam0B[slot] = std::uint16_t(value);
    const std::uint16_t pairs[6] = {kSet + 0x0B, m_lineParam0B[0], kSet + 0x0D, m_lineParam0B[1],
                                    kSet + 0x0F, m_lineParam0B[2]};
    return m_device ? m_device->WriteRegTable(pairs, 6) : E_HANDLE;
}

HRESULT CIoUsb::SetLineParam19(std::int32_t line, std::int32_t value)
{
    if (!isLine123(line))
        return E_INVALIDARG;
    m_lineParam19[line - 1] = std::uint16_t(value);
    return write(std::uint16_t(0x18 + line), std::uint16_t(value));
}

HRESULT CIoUsb::SetTimeA(std::int32_t value)
{
    return writeTicks(0x1C, value);
}

HRESULT CIoUsb::SetTimePair(std::int32_t value)
{
    // Only one of the two times is in use, so the other is set to 0 before or after the value is
    // written.
    if (m_timeSelect) {
        SetTimeB(value);
        return SetTimeA(0);
    }
    SetTimeB(0);
    return SetTimeA(value);
}

HRESULT CIoUsb::SetTimeB(std::int32_t value)
{
    return writeTicks(0x20, value);
}

HRESULT CIoUsb::SetTimeC(std::int32_t value)
{
    return writeTicks(0x1E, value);
}

HRESULT CIoUsb::SetLineInverter(std::int32_t line, std::int32_t value)
{
    if (isLine123(line))
        m_inverter[line - 1] = std::uint8_t((value ^ 1) & 1);
    return write(0x22, std::uint16_t(m_inverter[0] + 2 * m_inverter[1] + 4 * m_inverter[2]));
}

HRESULT CIoUsb::SetIoReg23(std::int32_t value)
{
    return write(0x23, std::uint16_t(value));
}

HRESULT CIoUsb::PulseIoReg27()
{
    // Starting from 0 makes sure that the 1 is a real change, even if an earlier pulse failed
    // before its last step. The first failing write ends the sequence.
    HRESULT hr = write(0x27, 0);
    if (hr >= 0)
        hr = write(0x27, 1);
    if (hr >= 0)
        hr = write(0x27, 0);
    return hr;
}

} // namespace orvikcam
