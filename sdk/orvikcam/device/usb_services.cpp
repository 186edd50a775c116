/*
 * Turns single camera functions into vendor requests and scrambled register writes: version texts,
 * the defect table, the user name kept in the EEPROM, DDR control, heartbeat, events, UART and
 * guiding. The calls end in simpleRequest, directly or through ReadReg and WriteReg, so transport
 * errors come back as negative HRESULTs. The EEPROM and UART transfers answer a byte count or the
 * failure in one signed integer, while the defect functions answer 0 on failure. The static name
 * functions open a temporary CUsbBare by path and then run the same SetName and QueryName as a
 * connected camera.
 */
#include "usb_device.h"

#include "orvikcamlog.h"
#include "winapi.h"

#include <cstdio>
#include <cstring>

namespace orvikcam {

namespace {

constexpr char kNameMarker[] = "$NAMEV1$";
// 8 marker bytes plus 64 for the name and its NUL.
constexpr std::uint32_t kNameRecord = 72;
constexpr std::uint32_t kDefectChunk = 4096;
// 128 KiB, or 32 chunks. Offsets below this limit can need 17 bits, so the read request spreads
// them over two fields.
constexpr std::uint32_t kDefectMax = 0x20000;

// A count of bytes moved, or the failure.
std::int32_t countOr(HRESULT hr, std::uint32_t n)
{
    // Failures are negative and byte counts are not, so the caller tells them apart by the sign
    // alone.
    return hr < 0 ? hr : std::int32_t(n);
}

} // namespace

HRESULT CUsb::DeviceReset()
{
    return simpleRequest(false, 0x30, 0, 0, nullptr, 0, nullptr);
}

HRESULT CUsb::SetLedState(std::uint16_t index, std::uint16_t state, std::uint16_t period)
{
    // The LED index goes in the high byte and the state in the low one: index 2 with state 1 is
    // sent as 0x0201. Masking the state keeps larger values from spilling into the index.
    return simpleRequest(false, 0xED, period, std::uint16_t((index << 8) | (state & 0xFF)), nullptr, 0, nullptr);
}

std::int32_t CUsb::ReadEEPROM(std::uint32_t address, std::uint8_t *buffer, std::uint32_t length)
{
    if (!buffer && length)
        return E_POINTER;
    std::uint32_t n = 0;
    // The closing false is reportLoss: a timeout is returned to the caller but raises no
    // E_GEN_FAILURE event.
    const HRESULT hr = simpleRequest(true, EepromReadRequest(), std::uint16_t(address), 0, buffer, length, &n, false);
    return countOr(hr, n);
}

std::int32_t CUsb::WriteEEPROM(std::uint32_t address, const std::uint8_t *data, std::uint32_t length)
{
    if (!data && length)
        return E_POINTER;
    std::uint32_t n = 0;
    // The cast is needed because simpleRequest takes one buffer pointer for both directions; for
    // an OUT request the buffer is the source.
    const HRESULT hr = simpleRequest(false, EepromWriteRequest(), std::uint16_t(address), 0,
                                     const_cast<std::uint8_t *>(data), length, &n, false);
    return countOr(hr, n);
}

std::int32_t CUsb::GetEepromSize()
{
    std::uint8_t b[2] = {};
    std::uint32_t n = 0;
    const HRESULT hr = simpleRequest(true, 0x2B, 0, 0, b, 2, &n, false);
    if (hr < 0)
        return hr;
    // VenReq fills the missing part of a short answer with zeros, so only the count tells a real
    // size from a cut one.
    if (n != 2)
        return E_FAIL;
    // High byte first: 0x80, 0x00 gives 32768.
    return std::int32_t((b[0] << 8) | b[1]);
}

namespace {

// A 16-byte version answer as text: always NUL-terminated.
HRESULT versionText(HRESULT hr, std::uint32_t n, char text[16])
{
    if (hr < 0)
        return hr;
    if (n == 0)
        return E_FAIL;
    // A full 16-byte answer loses its last character to the NUL; a shorter one is closed right
    // behind its last byte.
    text[n < 16 ? n : 15] = 0;
    return S_OK;
}

} // namespace

HRESULT CUsb::GetFwVersion(char text[16])
{
    if (!text)
        return E_POINTER;
    std::uint32_t n = 0;
    const HRESULT hr = simpleRequest(true, 0x1E, 0, 0, text, 16, &n);
    return versionText(hr, n, text);
}

HRESULT CUsb::GetHwVersion(char text[16])
{
    if (!text)
        return E_POINTER;
    std::uint32_t n = 0;
    const HRESULT hr = simpleRequest(true, 0x1F, 0, 0, text, 16, &n);
    return versionText(hr, n, text);
}

HRESULT CUsb::bReadFPGA(std::uint16_t *version)
{
    if (!version)
        return E_POINTER;
    std::uint8_t b[4] = {};
    const HRESULT hr = simpleRequest(true, 0x0C, 0, 0xFEFF, b, 4, nullptr);
    if (hr < 0)
        return hr;
    // With m_framing2630 set the third byte is not looked at; otherwise it must be 8, or the
    // answer is refused and *version stays untouched.
    if (!m_framing2630 && b[2] != 8) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: err, 0x%02hhx", "bReadFPGA", b[0]);
        return E_FAIL;
    }
    *version = std::uint16_t((b[0] << 8) | b[1]);
    return S_OK;
}

// Selects the version registers by writing 1 to 0x4F00, then reads three of them and formats the
// text. The buffer must hold 32 characters, since no length is passed in.
HRESULT CUsb::GetUpdateVersion(char *text)
{
    if (!text)
        return E_POINTER;
    HRESULT hr = WriteReg(0x4F00, 1);
    if (hr < 0)
        return hr;
    Win::Sleep(1);
    std::uint16_t c = 0, d = 0, e = 0;
    if ((hr = ReadReg(0xFD00, &c)) < 0 || (hr = ReadReg(0xFB00, &d)) < 0 || (hr = ReadReg(0xF900, &e)) < 0)
        return hr;
    // 0x9999 in all three registers together means there is no version to report; a single such
    // value is still formatted.
    if (c == 0x9999 && d == 0x9999 && e == 0x9999)
        return E_NOTIMPL;
    // Low bytes come before high bytes, and the year counts from 2000: c = 0x0201, d = 0x1803 and
    // e = 0x0F05 give "1.2.3.20240515".
    std::snprintf(text, 32, "%d.%d.%d.%04d%02d%02d", c & 0xFF, c >> 8, d & 0xFF, 2000 + (d >> 8), e & 0xFF, e >> 8);
    return S_OK;
}

// Reads from table offset 0 in pieces of up to 4096 bytes. It is all or nothing for the caller: a
// failed or short piece answers 0, although the buffer may by then hold the earlier pieces.
std::int32_t CUsb::readDefectChunks(std::uint32_t length, std::uint8_t *buffer)
{
    for (std::uint32_t offset = 0; offset < length; offset += kDefectChunk) {
        const std::uint32_t size = std::min(kDefectChunk, length - offset);
        std::uint32_t n = 0;
        // The low 16 bits of the offset travel in value and the rest in index: offset 0x11000 is
        // sent as 0x1000 and 1.
        const HRESULT hr = simpleRequest(true, 0x20, std::uint16_t(offset & 0xFFFF), std::uint16_t(offset >> 16),
                                         buffer + offset, size, &n);
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: addr = %u, size = %u, return = %u", "bDPRead", offset, size, n);
        if (hr < 0 || n != size)
            return 0;
    }
    return std::int32_t(length);
}

std::int32_t CUsb::ReadDefect(std::uint32_t length, void *buffer)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "ReadDefect", length);
    if (!buffer || length == 0 || length > kDefectMax)
        return 0;
    return readDefectChunks(length, static_cast<std::uint8_t *>(buffer));
}

// Reads a table whose length the caller does not know: the first four bytes give it, then the
// table is read again from offset 0, so those bytes end up in the buffer too. The buffer must hold
// kDefectMax bytes, the most this can store.
std::uint32_t CUsb::ReadDefect(void *buffer)
{
    if (!buffer)
        return 0;
    std::uint8_t head[4] = {};
    std::uint32_t n = 0;
    const HRESULT hr = simpleRequest(true, 0x20, 0, 0, head, 4, &n);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: addr = %u, size = %u, return = %u", "bDPRead", 0u, 4u, n);
    if (hr < 0 || n != 4)
        return 0;
    // Low byte first: E8 03 00 00 is 1000.
    const std::uint32_t length = std::uint32_t(head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t(head[3]) << 24));
    if (length < 1 || length > kDefectMax)
        return 0;
    // 32 bytes are read beyond the stated length, capped at the maximum: 1000 becomes 1032, and
    // 0x20000 stays as it is.
    const std::uint32_t total = std::min(length + 32, kDefectMax);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "ReadDefect", length);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "ReadDefect", total);
    return std::uint32_t(readDefectChunks(total, static_cast<std::uint8_t *>(buffer)));
}

// Sends the table in ascending chunks and answers the full length or 0. After a 0 the chunks
// before the failing one have already been sent.
std::int32_t CUsb::WriteDefect(std::uint32_t length, const void *buffer)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "WriteDefect", length);
    // The offset travels in the 16-bit value: past 64 KiB it would wrap onto
    // the table's start.
    if (!buffer || length == 0 || length > 0x10000)
        return 0;
    const std::uint8_t *data = static_cast<const std::uint8_t *>(buffer);
    for (std::uint32_t offset = 0; offset < length; offset += kDefectChunk) {
        const std::uint32_t size = std::min(kDefectChunk, length - offset);
        std::uint32_t n = 0;
        const HRESULT hr = simpleRequest(false, 0x21, std::uint16_t(offset), 0, const_cast<std::uint8_t *>(data + offset),
                                         size, &n);
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: addr = %hu, size = %u, return = %u", "bDPWrite", std::uint16_t(offset),
                        size, n);
        if (hr < 0 || n != size)
            return 0;
    }
    return std::int32_t(length);
}

HRESULT CUsb::SetName(const char *name)
{
    if (!name)
        return E_POINTER;
    // At most 63 characters, so that marker, name and NUL fit the 72-byte record exactly.
    if (std::strlen(name) >= 64)
        return E_INVALIDARG;
    char record[kNameRecord] = {};
    std::snprintf(record, sizeof record, "%s%s", kNameMarker, name);
    std::uint32_t n = 0;
    // The whole record is written, zeros included, so nothing of a longer earlier name remains
    // behind a shorter new one.
    HRESULT hr = simpleRequest(false, EepromWriteRequest(), 0, 0, record, kNameRecord, &n, false);
    if (hr < 0)
        return hr;
    char back[kNameRecord] = {};
    hr = simpleRequest(true, EepromReadRequest(), 0, 0, back, kNameRecord, &n, false);
    if (hr < 0)
        return hr;
    // Success is decided by reading the record back, not by the write's count. A difference is
    // reported as Win32 error 23, ERROR_CRC.
    return std::memcmp(record, back, kNameRecord) == 0 ? S_OK : HRESULT_FROM_WIN32(0x17u);
}

HRESULT CUsb::QueryName(char name[64])
{
    if (!name)
        return E_POINTER;
    char record[kNameRecord] = {};
    std::uint32_t n = 0;
    const HRESULT hr = simpleRequest(true, EepromReadRequest(), 0, 0, record, kNameRecord, &n, false);
    if (hr < 0)
        return hr;
    // Three outcomes are kept apart: a short record is E_NOTIMPL, a record without the marker is
    // E_UNEXPECTED, and a marker with an empty name is S_FALSE. In all of them name is left
    // unchanged.
    if (n != kNameRecord)
        return E_NOTIMPL;
    if (std::memcmp(record, kNameMarker, 8) != 0)
        return E_UNEXPECTED;
    if (record[8] == 0)
        return S_FALSE;
    std::memcpy(name, record + 8, 64);
    name[63] = 0;
    return S_OK;
}

CUsbBare::CUsbBare(const char16_t *path, const ModelRecord *model, std::uint32_t blockSize, std::uint8_t endpoint,
                   std::uint32_t blockCount, std::uint8_t framing2630, std::uint8_t *resolutionIndex)
    : CUsb(resolutionIndex, blockSize, endpoint, model, nullptr, path, blockCount, framing2630)
{
}

// Works without an existing connection: the local CUsbBare lives just for this call, and NewHandle
// has to succeed before SetName can send its requests.
HRESULT CUsb::PutNameById(const char16_t *devicePath, const char *name)
{
    if (!devicePath || !name)
        return E_POINTER;
    if (std::strlen(name) > 63)
        return E_INVALIDARG;
    CUsbBare d(devicePath);
    const HRESULT hr = d.NewHandle();
    return hr < 0 ? hr : d.SetName(name);
}

HRESULT CUsb::GetNameById(const char16_t *devicePath, char name[64])
{
    if (!devicePath || !name)
        return E_POINTER;
    CUsbBare d(devicePath);
    const HRESULT hr = d.NewHandle();
    return hr < 0 ? hr : d.QueryName(name);
}

HRESULT CUsb::Pause(bool on)
{
    // Below revision 0x100 nothing is sent, and S_FALSE lets the caller tell that from a pause
    // that was carried out.
    if (m_revision < 0x100)
        return S_FALSE;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "Pause", int(on));
    return simpleRequest(false, 0x89, on ? 1 : 0, on ? 1 : 0, nullptr, 0, nullptr);
}

// Brackets request 0x2A with register 0xB200 set to 1 before and 0 after. The waits of 1, 30 and 1
// ms belong to the sequence, so the call blocks for at least about 32 ms.
HRESULT CUsb::DdrFlush()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "DdrFlush");
    HRESULT hr = WriteReg(0xB200, 1);
    if (hr < 0)
        return hr;
    Win::Sleep(1);
    // Below revision 0x100 the request goes out as a one-byte read whose answer is ignored, as in
    // writeScrambled.
    if (m_revision < 0x100) {
        std::uint8_t b = 0;
        hr = simpleRequest(true, 0x2A, 0, 0, &b, 1, nullptr);
    } else {
        hr = simpleRequest(false, 0x2A, 0, 0, nullptr, 0, nullptr);
    }
    if (hr < 0)
        return hr;
    Win::Sleep(30);
    hr = WriteReg(0xB200, 0);
    if (hr < 0)
        return hr;
    Win::Sleep(1);
    return S_OK;
}

HRESULT CUsb::SetDdrRealtime(bool on)
{
    return WriteReg(0xB000, on ? 1 : 0);
}

HRESULT CUsb::Reload(std::uint32_t)
{
    if (m_triggerMode == 0)
        return WriteReg(0xB400, 0);
    // The register is brought to 0 before it is set to 1. The 4 passed below counts array
    // elements, not pairs.
    static const std::uint16_t table[] = {0xB400, 0, 0xB400, 1};
    return WriteRegTable(table, 4);
}

HRESULT CUsb::SetTestPattern(std::uint32_t pattern)
{
    return WriteReg(0x1C00, std::uint16_t(pattern));
}

HRESULT CUsb::GetSequencerOnOff(bool *on)
{
    if (!on)
        return E_POINTER;
    const std::uint16_t mask = Mask();
    std::uint8_t b[2] = {};
    // The same two-step read as ReadReg: the request is sent twice, 1 ms apart, and the second
    // answer overwrites the first. Only bit 0 of the low byte is the state.
    HRESULT hr = simpleRequest(true, 0x0A, mask, std::uint16_t(0xEA50 ^ mask), b, 2, nullptr);
    if (hr < 0)
        return hr;
    Win::Sleep(1);
    hr = simpleRequest(true, 0x0A, mask, std::uint16_t(0xEA50 ^ mask), b, 2, nullptr);
    if (hr < 0)
        return hr;
    *on = (b[1] & 1) != 0;
    return S_OK;
}

HRESULT CUsb::SetSequencerNumber(std::uint32_t count)
{
    // The register takes the count less one: 5 is sent as 4.
    return WriteReg(0xEC51, std::uint16_t(count - 1));
}

HRESULT CUsb::GetHeartbeat(std::uint32_t *value)
{
    if (!value)
        return E_POINTER;
    std::uint8_t b[2] = {};
    const HRESULT hr = simpleRequest(true, 0x93, 0, 0, b, 2, nullptr);
    if (hr < 0)
        return hr;
    *value = std::uint32_t((b[0] << 8) | b[1]);
    return S_OK;
}

HRESULT CUsb::SetHeartbeat(std::uint32_t value)
{
    return simpleRequest(false, 0x92, std::uint16_t(value), 0, nullptr, 0, nullptr);
}

std::int32_t CUsb::GetEventHardware(std::uint32_t type)
{
    const std::uint16_t mask = Mask();
    std::uint8_t b = 0;
    const HRESULT hr = simpleRequest(true, 0x95, 0, std::uint16_t(type ^ mask), &b, 1, nullptr);
    // Any nonzero answer becomes 1, so the result is 0, 1 or a negative failure.
    return hr < 0 ? hr : (b ? 1 : 0);
}

HRESULT CUsb::SetEventHardware(std::uint32_t type, bool on)
{
    const std::uint16_t mask = Mask();
    // Both fields are XORed with the session's mask here, as for a register write;
    // GetEventHardware masks just the type.
    return simpleRequest(false, 0x94, std::uint16_t((on ? 1 : 0) ^ mask), std::uint16_t(type ^ mask), nullptr, 0,
                         nullptr);
}

std::int32_t CUsb::WriteUart(const std::uint8_t *data, std::uint16_t length)
{
    if (!data && length)
        return E_POINTER;
    std::uint32_t n = 0;
    const HRESULT hr = simpleRequest(false, 0xEC, 0, 0, const_cast<std::uint8_t *>(data), length, &n);
    return countOr(hr, n);
}

std::int32_t CUsb::ReadUart(std::uint8_t *buffer, std::uint16_t length)
{
    if (!buffer && length)
        return E_POINTER;
    std::uint32_t n = 0;
    const HRESULT hr = simpleRequest(true, 0xEB, 0, 0, buffer, length, &n);
    return countOr(hr, n);
}

HRESULT CUsb::ST4PlusGuide(std::uint32_t direction, std::uint32_t milliseconds)
{
    if (direction > 4)
        return E_INVALIDARG;
    // Directions 0 to 4 select requests 0x82 to 0x86. The duration is split into units of 30 ms
    // and a remainder: 1000 ms is sent as 33 and 10.
    return simpleRequest(false, std::uint8_t(0x82 + direction), std::uint16_t(milliseconds / 30),
                         std::uint16_t(milliseconds % 30), nullptr, 0, nullptr);
}

std::int32_t CUsb::ST4PlusGuideState()
{
    std::uint8_t b = 0;
    // A failed request reads as 0 here, so the caller cannot tell it from an idle port.
    return simpleRequest(true, 0x81, 0, 0, &b, 1, nullptr) < 0 ? 0 : (b ? 1 : 0);
}

} // namespace orvikcam
