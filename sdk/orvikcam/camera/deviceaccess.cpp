// Device access, identity and I/O control of the camera object: argument
// checks, the device open step, then the device's own operation.

#include "deviceaccess.h"

#include "baseimpl.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "orvikcamconstants.h"
#include "orvikcamlog.h"
#include "usb_device.h"
#include "usb_io.h"

#include <cstdio>
#include <cstring>

namespace orvikcam {

namespace {

// Turns camera API calls into operations on the device object, the I/O helper, the pipeline or the
// config store. Transfer calls check their arguments first, then run EnsureDeviceOpen, then use
// m_device, so a bad argument is refused before the device is opened. Other calls skip the open
// step and return E_UNEXPECTED, or a neutral answer, while m_device is null. Many results are
// passed through as the device gave them, so success is any non-negative value rather than S_OK
// alone. CameraEeprom closes the loop: DumpConfig hands it to the store, and its reads and writes
// come back through read_EEPROM and write_EEPROM.
constexpr std::uint64_t kNetwork = MF_NETWORK;

// The I/O types that act on line 0 whatever line is given.
bool lineIgnored(std::uint32_t type)
{
    // IoControl takes even types as writes and odd ones as reads, so each write type here is
    // listed with the read type one below it, such as 9 with 10.
    switch (type) {
    case 9: case 10: case 17: case 18: case 19: case 20: case 21: case 22: case 29: case 30:
    case 39: case 40: case 47: case 48: case 51: case 52: case 53: case 54: case 55: case 56:
        return true;
    default:
        return false;
    }
}

// Each row holds the store flag, the type, then the lowest and highest value accepted. Only even
// types appear, because IoControl checks a range on writes alone. A write type without a row, such
// as 14, is neither range-checked here nor saved. The row for 40 admits every 32-bit value and is
// there for its store flag.
constexpr IoRange kIoRanges[] = {
    {1, 4, 0, 1},       {1, 6, 0, 5},        {1, 8, 0, 1},        {1, 10, 0, 3},      {1, 12, 0, 20000},
    {1, 16, 0, 5000000}, {1, 18, 1, 65535},  {1, 20, 0, 2},       {1, 22, 1, 65535},  {1, 56, 0, 65535},
    {1, 30, 0, 2},       {1, 32, 0, 5},       {1, 34, 0, 1},       {1, 36, 0, 5000000}, {1, 38, 0, 5000000},
    {1, 40, 0, 0xFFFFFFFFu}, {1, 48, 0, 1},   {1, 54, 0, 1},       {1, 50, 0, 16384},  {1, 52, 0, 16384},
    {0, 42, 0, 1},       {0, 46, 0, 1},       {0, 44, 0, 4},
};
// Adding or removing a row means changing this count too, or the build stops.
static_assert(sizeof kIoRanges / sizeof kIoRanges[0] == 23);

// A caller's EEPROM range as the device's: E_INVALIDARG for a negative
// address or a range past the 16-bit request address.
HRESULT deviceAddress(bool usb, std::int32_t address, std::uint32_t length, std::uint32_t &out)
{
    // Must come before the widening below: -1 would become a huge 64-bit number, and adding a
    // length of 1 would wrap it to 0 and pass the limit.
    if (address < 0)
        return E_INVALIDARG;
    // On USB the caller's address 0 lies just after the first kUsbDeviceArea bytes, so callers
    // cannot reach that area through this path. The 64-bit sum cannot wrap.
    const std::uint64_t a = std::uint64_t(address) + (usb ? kUsbDeviceArea : 0);
    // The limit is an exclusive end. Without the USB shift, address 0xFFF0 takes a length of 0x10
    // but not 0x11.
    if (a + length > 0x10000)
        return E_INVALIDARG;
    out = std::uint32_t(a);
    return S_OK;
}

// A transfer's buffer and length: E_POINTER, E_INVALIDARG or S_OK.
HRESULT transferArgs(const void *buffer, std::uint32_t length)
{
    if (!buffer)
        return E_POINTER;
    return length == 0 ? E_INVALIDARG : S_OK;
}

// Folds a non-negative byte count into S_OK and keeps a negative value as the error code.
HRESULT countResult(std::int32_t r)
{
    return r < 0 ? HRESULT(r) : S_OK;
}

} // namespace

// Returns null for a type without a row, which callers must test for. No type is listed twice, so
// row order does not matter.
const IoRange *ioRangeOf(std::uint32_t type)
{
    for (const IoRange &r : kIoRanges)
        if (r.type == type)
            return &r;
    return nullptr;
}

// Builds the 8-byte EEPROM form of an offset: three marker bytes, the offset low byte first, three
// more marker bytes. An offset of -2 is 0xFFFE, so out[3] is 0xFE and out[4] is 0xFF.
void adOffsetRecord(std::int16_t offset, std::uint8_t out[8])
{
    std::memset(out, 0, 8);
    // The lowest 16-bit value means "no offset": the record stays all zero, without markers.
    if (offset == -32768)
        return;
    std::memcpy(out, "$1A", 3);
    out[3] = std::uint8_t(std::uint16_t(offset) & 0xFF);
    out[4] = std::uint8_t(std::uint16_t(offset) >> 8);
    std::memcpy(out + 5, "#2D", 3);
}

// ---- EEPROM, flash, pipes, UART, LED, guide port ---------------------------

HRESULT BaseImpl::eepromStep(const void *buffer, std::int32_t address, std::uint32_t length,
                             std::uint32_t &deviceAddressOut)
{
    // Shared front half of read_EEPROM and write_EEPROM. The address is translated before the
    // device is opened, and deviceAddressOut is set only if both argument checks pass.
    HRESULT hr = transferArgs(buffer, length);
    if (hr < 0 || (hr = deviceAddress(isUsb(), address, length, deviceAddressOut)) < 0)
        return hr;
    return EnsureDeviceOpen();
}

HRESULT BaseImpl::read_EEPROM(std::int32_t address, std::uint8_t *buffer, std::uint32_t length)
{
    std::uint32_t a = 0;
    HRESULT hr = eepromStep(buffer, address, length, a);
    if (hr < 0)
        return hr;
    return HRESULT(m_device->ReadEEPROM(a, buffer, length));
}

// The device's non-negative result is returned unchanged, so callers should test for a negative
// value, not compare with S_OK.
HRESULT BaseImpl::write_EEPROM(std::int32_t address, const std::uint8_t *data, std::uint32_t length)
{
    std::uint32_t a = 0;
    HRESULT hr = eepromStep(data, address, length, a);
    if (hr < 0)
        return hr;
    return HRESULT(m_device->WriteEEPROM(a, data, length));
}

HRESULT BaseImpl::get_EEPROMSize()
{
    const HRESULT hr = EnsureDeviceOpen();
    if (hr < 0)
        return hr;
    const std::int32_t n = m_device->GetEepromSize();
    if (n < 0)
        return n;
    // A size no larger than kUsbDeviceArea gives 0; a negative difference would read as a failed
    // HRESULT.
    return n > std::int32_t(kUsbDeviceArea) ? n - std::int32_t(kUsbDeviceArea) : 0;
}

HRESULT BaseImpl::rwc_Flash(std::uint32_t action, std::uint32_t address, std::uint32_t length, void *buffer)
{
    // Only the low 24 bits select the action being checked, while RwcFlash still receives the full
    // word. For example, 0x01000004 is checked as action 4.
    const std::uint32_t a = action & 0xFFFFFF;
    if (a > 6)
        return E_INVALIDARG;
    // Actions 4 and 5 need both a buffer and a length, 6 needs only a length, and 0 to 3 pass with
    // neither.
    if ((a == 4 || a == 5) && (length == 0 || !buffer))
        return E_INVALIDARG;
    if (a == 6 && length == 0)
        return E_INVALIDARG;
    const HRESULT hr = EnsureDeviceOpen();
    if (hr < 0)
        return hr;
    return HRESULT(m_device->RwcFlash(action, address, length, buffer));
}

HRESULT BaseImpl::read_Pipe(std::uint32_t pipe, void *buffer, std::uint32_t length)
{
    HRESULT hr = transferArgs(buffer, length);
    if (hr < 0 || (hr = EnsureDeviceOpen()) < 0)
        return hr;
    // The pipe number is cut to its low 8 bits, here and in the other pipe calls.
    return HRESULT(m_device->ReadPipe(std::uint8_t(pipe), buffer, length, &m_deviceEvent));
}

HRESULT BaseImpl::write_Pipe(std::uint32_t pipe, const void *buffer, std::uint32_t length)
{
    HRESULT hr = transferArgs(buffer, length);
    if (hr < 0 || (hr = EnsureDeviceOpen()) < 0)
        return hr;
    return HRESULT(m_device->WritePipe(std::uint8_t(pipe), buffer, length));
}

HRESULT BaseImpl::feed_Pipe(std::uint32_t pipe)
{
    // Tested before the open step, so a network camera is refused without being opened.
    if (flags() & kNetwork)
        return E_NOTIMPL;
    const HRESULT hr = EnsureDeviceOpen();
    if (hr < 0)
        return hr;
    return m_device->FeedPipe(std::uint8_t(pipe));
}

HRESULT BaseImpl::read_UART(std::uint8_t *buffer, std::uint16_t length)
{
    if (!buffer)
        return E_POINTER;
    const HRESULT hr = EnsureDeviceOpen();
    if (hr < 0)
        return hr;
    // Without a model, I/O lines or an I/O helper, the device's own UART is used. Otherwise the
    // data goes through CIo, which is allowed only when the device has a sequencer. That test
    // needs m_device, so it must follow the open step.
    if (!m_model || m_model->ioLineCount == 0 || !m_io)
        return HRESULT(m_device->ReadUart(buffer, length));
    if (!m_device->HasSequencer())
        return E_NOTIMPL;
    return HRESULT(static_cast<CIo *>(m_io)->IoReadUart(buffer, length));
}

HRESULT BaseImpl::write_UART(const std::uint8_t *data, std::uint16_t length)
{
    if (!data)
        return E_POINTER;
    const HRESULT hr = EnsureDeviceOpen();
    if (hr < 0)
        return hr;
    // Same choice of route as read_UART; keep the two in step so both directions use the same
    // port.
    if (!m_model || m_model->ioLineCount == 0 || !m_io)
        return HRESULT(m_device->WriteUart(data, length));
    if (!m_device->HasSequencer())
        return E_NOTIMPL;
    return HRESULT(static_cast<CIo *>(m_io)->IoWriteUart(data, length));
}

HRESULT BaseImpl::put_LEDState(std::uint16_t index, std::uint16_t state, std::uint16_t period)
{
    const HRESULT hr = EnsureDeviceOpen();
    if (hr < 0)
        return hr;
    return m_device->SetLedState(index, state, period);
}

HRESULT BaseImpl::ST4PlusGuide(std::uint32_t direction, std::uint32_t duration)
{
    // Directions 0 to 3 need a non-zero duration, while 4 is accepted with any. So (2, 0) is
    // refused, (4, 0) passes and 5 is refused whatever the duration.
    if (direction > 4 || (direction < 4 && duration == 0))
        return E_INVALIDARG;
    const HRESULT hr = EnsureDeviceOpen();
    if (hr < 0)
        return hr;
    return m_device->ST4PlusGuide(direction, duration);
}

HRESULT BaseImpl::ST4PlusGuideState()
{
    return HRESULT(m_device ? m_device->ST4PlusGuideState() : E_UNEXPECTED);
}

// Unlike ST4PlusGuide, this neither checks the arguments nor opens the device; the values reach it
// as given.
HRESULT BaseImpl::ST4PlusGuideRaw(std::uint32_t direction, std::uint32_t duration)
{
    return m_device ? m_device->ST4PlusGuide(direction, duration) : E_UNEXPECTED;
}

std::int32_t BaseImpl::ST4PlusGuideStateRaw()
{
    // Inverts the device's answer: state 0 gives 1. Any other state, error codes included, gives
    // 0, as does a missing device.
    return m_device && m_device->ST4PlusGuideState() == 0 ? 1 : 0;
}

// ---- vendor requests, names, GigE registers, defects -----------------------

HRESULT BaseImpl::VenReq(bool scramble, std::uint8_t request, std::uint8_t direction, std::uint16_t index,
                         std::uint16_t value, void *buffer, std::uint32_t length, std::uint32_t *transferred)
{
    if (!m_usb)
        return E_NOTIMPL;
    // Any non-zero direction becomes 1. The record takes value before index, the reverse of the
    // parameter order.
    SetupRecord s {direction ? std::uint8_t(1) : std::uint8_t(0), request, value, index, {0, 0}};
    // Both fields are XORed with one word derived from the product ID, so applying the same word
    // again restores them.
    if (scramble) {
        const std::uint16_t w = usbproto::venReqWord(m_usb->m_productId);
        s.value = std::uint16_t(s.value ^ w);
        s.index = std::uint16_t(s.index ^ w);
    }
    return m_usb->VenReq(s, buffer, length, transferred, true);
}

HRESULT BaseImpl::set_Name(const char *name)
{
    return m_device ? m_device->SetName(name) : E_UNEXPECTED;
}

HRESULT BaseImpl::query_Name(char name[64])
{
    return m_device ? m_device->QueryName(name) : E_UNEXPECTED;
}

HRESULT BaseImpl::GigeWrite(char area, std::uint32_t length, const void *data)
{
    return m_device ? m_device->GigeWrite(area, length, data) : E_UNEXPECTED;
}

HRESULT BaseImpl::GigeRead(char area, std::uint32_t length, void *buffer)
{
    return m_device ? HRESULT(m_device->GigeRead(area, length, buffer)) : E_UNEXPECTED;
}

HRESULT BaseImpl::WriteDefect(std::uint32_t length, const void *buffer)
{
    return m_device ? HRESULT(m_device->WriteDefect(length, buffer)) : E_UNEXPECTED;
}

HRESULT BaseImpl::ReadDefect(std::uint32_t length, void *buffer)
{
    return m_device ? HRESULT(m_device->ReadDefect(length, buffer)) : E_UNEXPECTED;
}

HRESULT BaseImpl::ResetDefect()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "ResetDefect");
    if (!m_pipeline)
        return E_UNEXPECTED;
    // Taken before stopStep, so the restart below depends on the state at entry.
    const bool running = m_started;
    if (running)
        stopStep();
    m_pipeline->ClearDefects();
    const HRESULT hr = m_pipeline->PlbInitDefect();
    if (hr >= 0)
        m_pipeline->SelectDefectList();
    // Streaming resumes even if PlbInitDefect failed. The returned code is that of PlbInitDefect,
    // not of the stop or start.
    if (running)
        startStep(true);
    return hr;
}

HRESULT BaseImpl::IspEnable(std::int32_t value)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "IspEnable", value);
    if (!(flags() & MF_ISP))
        return E_NOTIMPL;
    // The switch can change only while the camera is stopped. Setting the value it already has
    // returns S_FALSE and leaves the store alone.
    if (m_started)
        return E_UNEXPECTED;
    if (!m_store)
        return E_UNEXPECTED;
    if (m_store->ispSwitch() == value)
        return S_FALSE;
    m_store->setIspSwitch(value);
    return S_OK;
}

HRESULT BaseImpl::WriteAdOffset(std::int16_t offset)
{
    if (!m_device)
        return E_UNEXPECTED;
    std::uint8_t record[8];
    adOffsetRecord(offset, record);
    // Calls the device directly rather than write_EEPROM, so kAdOffsetAddress is a device address
    // and gets no kUsbDeviceArea shift.
    const std::int32_t n = m_device->WriteEEPROM(kAdOffsetAddress, record, sizeof record);
    HRESULT hr = countResult(n);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: write eeprom, hr = 0x%08x", "WrAdOffset", unsigned(hr));
    // The live offset is changed only after the record was written, so a failed EEPROM write
    // leaves it as it was.
    if (hr < 0)
        return hr;
    hr = m_device->WriteAdOffset(offset);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: hr = 0x%08x", "WrAdOffset", unsigned(hr));
    return hr;
}

HRESULT BaseImpl::HasDeviceSharpening()
{
    // "No" is S_FALSE, which is not negative, so callers must compare with S_OK. A missing device
    // also counts as "no".
    return m_device && m_device->HasSharpening() ? S_OK : S_FALSE;
}

HRESULT BaseImpl::QueryDeviceFeature(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    return m_device && m_device->QueryFeature(a, b, c) ? S_OK : S_FALSE;
}

HRESULT BaseImpl::UpdateCommand(const char *text)
{
    if (!m_device)
        return E_UNEXPECTED;
    return m_device->UpdateCommand(text);
}

HRESULT BaseImpl::get_AfParam(void *out)
{
    if (!(flags() & MF_FOCUS_MOTOR))
        return E_NOTIMPL;
    if (!out)
        return E_POINTER;
    // The caller's buffer must hold at least 28 bytes.
    std::memset(out, 0, 28);
    return S_OK;
}

HRESULT BaseImpl::AAF(std::int32_t, std::int32_t, std::int32_t *)
{
    // No accessory interface is offered by the models built here.
    return E_NOTIMPL;
}

void BaseImpl::GetTriggerWaitParameters(int *percent, int *extraMs, int *third)
{
    // If the pipeline or any pointer is missing, nothing is written, so callers should set
    // defaults beforehand.
    if (m_pipeline && percent && extraMs && third)
        m_pipeline->GetTriggerWaitParameters(percent, extraMs, third);
}

DeviceCounters BaseImpl::GetStatistics()
{
    DeviceCounters c {};
    if (!m_device)
        return c;
    c = m_device->GetCounters();
    if (m_usb) {
        // On USB the host's own counts replace the first 16 bytes of the device's counters. This
        // relies on DeviceCounters starting with four 32-bit fields in this order. The counts are
        // loaded one by one, so they may not belong to the same instant.
        const std::uint32_t v[4] = {m_grabOk.load(), m_grabRetry.load(), m_grabError.load(), m_sequenceGap.load()};
        std::memcpy(&c, v, sizeof v);
    }
    return c;
}

HRESULT BaseImpl::get_UsbIds(std::uint16_t *vendorId, std::uint16_t *productId)
{
    if (!m_usb)
        return E_NOTIMPL;
    if (!vendorId || !productId)
        return E_POINTER;
    *vendorId = m_usb->m_vendorId;
    *productId = m_usb->m_productId;
    return S_OK;
}

HRESULT BaseImpl::DumpConfig(const char *text)
{
    if (!m_store || !m_store->tree())
        return E_NOTIMPL;
    if (!text)
        return E_POINTER;
    if (!*text)
        return E_INVALIDARG;
    // Comes before either dump, so that what the pipeline flushes is done by the time the store is
    // written out.
    if (m_pipeline)
        m_pipeline->FlushCfg();
    // A lone "*" selects the camera's EEPROM as the target; any other text is taken as a file
    // name.
    if (std::strcmp(text, "*") == 0) {
        CameraEeprom eeprom(*this);
        return m_store->dump_to_eeprom(eeprom);
    }
    return m_store->dump_to_file(text);
}

// ---- I/O lines -------------------------------------------------------------

HRESULT BaseImpl::IoControl(std::uint32_t line, std::uint32_t type, std::int32_t value, std::int32_t *out)
{
    const std::uint32_t lines = m_model ? m_model->ioLineCount : 0;
    CIo *io = static_cast<CIo *>(m_io);
    if (lines == 0 || !io)
        return E_NOTIMPL;
    // Types 41 to 46 need a device with a sequencer, and 47 to 54 need the I/O extension. These
    // tests come before the line check, so an unsupported type gives E_NOTIMPL even with a bad
    // line.
    if (type >= 41 && type <= 46 && !(m_device && m_device->HasSequencer()))
        return E_NOTIMPL;
    if (type >= 47 && type <= 54 && !io->HasIoExtension())
        return E_NOTIMPL;
    if (line >= lines)
        return E_INVALIDARG;
    // The line was checked before being replaced, so even a type that ignores it must be given an
    // existing line.
    const std::uint32_t used = lineIgnored(type) ? 0 : line;
    const IoRange *range = ioRangeOf(type);
    if ((type & 1) == 0) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: ioLineNumber = %u, nType = %u, outVal = %d", "IoControl", used, type,
                        value);
        // As unsigned, a negative value becomes very large and fails the upper limit of every row
        // except that of type 40.
        const std::uint32_t u = std::uint32_t(value);
        if (range && (u < range->min || u > range->max))
            return E_INVALIDARG;
        // Depends on the trigger mode: mode 0, also assumed without a device, refuses every value,
        // mode 1 accepts only 5, and other modes accept any.
        if (type == 14) {
            const std::uint8_t mode = m_device ? m_device->m_triggerMode : 0;
            if (mode == 0 || (mode == 1 && value != 5))
                return E_INVALIDARG;
        }
        // These three types are also capped by the pipeline's current exposureMax, which may be
        // tighter than the table's limit.
        if ((type == 16 || type == 36 || type == 38) && m_pipeline && u > m_pipeline->exposureMax)
            return E_INVALIDARG;
    } else if (!out) {
        return E_POINTER;
    }
    const HRESULT r = io->IoControl(std::int32_t(used), type, value, out);
    if (r >= 0 && (type & 1) == 0 && range && range->store && m_store && m_store->tree()) {
        char key[32];
        std::snprintf(key, sizeof key, "Io%ux%u", used, type);
        m_store->PutU32(key, std::uint32_t(value));
    }
    return r;
}

// ---- identity --------------------------------------------------------------

HRESULT BaseImpl::get_SerialNumber(char out[32])
{
    if (!out)
        return E_POINTER;
    return m_pipeline ? m_pipeline->CopySerial(out) : E_NOTIMPL;
}

HRESULT BaseImpl::get_ModelName(char *out)
{
    if (!out)
        return E_POINTER;
    std::size_t n = 0;
    // Copies at most 63 characters plus the terminator, so out needs 64 bytes. Each UTF-16 unit
    // outside ASCII becomes '?'. Without a model or a name the result is an empty string and still
    // S_OK.
    if (m_model && m_model->displayName)
        for (const char16_t *p = m_model->displayName; *p && n < 63; ++p)
            out[n++] = *p < 0x80 ? char(*p) : '?';
    out[n] = 0;
    return S_OK;
}

HRESULT BaseImpl::get_FwVersion(char *text)
{
    if (!text)
        return E_POINTER;
    return m_device ? m_device->GetFwVersion(text) : E_UNEXPECTED;
}

HRESULT BaseImpl::get_HwVersion(char *text)
{
    if (!text)
        return E_POINTER;
    return m_device ? m_device->GetHwVersion(text) : E_UNEXPECTED;
}

HRESULT BaseImpl::get_ProductionDate(char *text)
{
    if (!text)
        return E_POINTER;
    // Only USB cameras derive the date from the serial number; others ask the device.
    if (!m_usb)
        return m_device ? m_device->GetProductionDate(text) : E_UNEXPECTED;
    char serial[32] = {};
    const HRESULT hr = m_pipeline ? m_pipeline->CopySerial(serial) : E_NOTIMPL;
    if (hr < 0)
        return hr;
    text[0] = '2';
    text[1] = '0';
    // Characters 2 to 7 of the serial follow the fixed "20": a serial starting "AB240315" gives
    // "20240315". With the terminator, text needs 9 bytes.
    std::memcpy(text + 2, serial + 2, 6);
    text[8] = 0;
    return S_OK;
}

HRESULT BaseImpl::get_FpgaVersion(char *text)
{
    if (!text)
        return E_POINTER;
    if (!m_usb)
        return m_device ? m_device->GetFpgaVersion(text) : E_UNEXPECTED;
    std::uint16_t v = 0;
    const HRESULT hr = m_usb->GetFpgaVersion(&v);
    // The high byte is the major number and the low byte the minor, both printed in decimal:
    // 0x0113 gives "1.19". On failure text is left untouched.
    if (hr >= 0)
        std::snprintf(text, 16, "%hu.%hu", std::uint16_t(v >> 8), std::uint16_t(v & 0xFF));
    return hr;
}

HRESULT BaseImpl::get_Revision(std::uint16_t *revision)
{
    if (flags() & kNetwork)
        return E_NOTIMPL;
    if (!revision)
        return E_POINTER;
    if (!m_device)
        return E_UNEXPECTED;
    *revision = m_device->GetRevision();
    return S_OK;
}

// ---- the EEPROM as camera memory -------------------------------------------

int CameraEeprom::read(std::uint32_t address, std::uint8_t *out, std::uint32_t length)
{
    // A larger address would turn negative in the cast to the signed parameter of read_EEPROM.
    if (address > 0x7FFFFFFF)
        return E_INVALIDARG;
    return int(m_camera.read_EEPROM(std::int32_t(address), out, length));
}

HRESULT CameraEeprom::write(std::uint32_t address, const std::uint8_t *data, std::uint32_t length)
{
    if (address > 0x7FFFFFFF)
        return E_INVALIDARG;
    const HRESULT hr = m_camera.write_EEPROM(std::int32_t(address), data, length);
    // Folds a positive result into S_OK, whereas read passes its number on to the caller.
    return hr < 0 ? hr : S_OK;
}

std::uint32_t CameraEeprom::size() const
{
    const HRESULT n = m_camera.get_EEPROMSize();
    // A failed size query is reported as 0, so the error code itself is lost to the caller.
    return n < 0 ? 0 : std::uint32_t(n);
}

} // namespace orvikcam
