/*
 * Carries the camera's traffic over either the kernel driver or WinUSB, chosen by
 * UsbCarrier::kernel. Register access passes through writeScrambled or ReadReg, then simpleRequest
 * and VenReq, and reaches UsbCarrier::control, which builds the form the carrier expects. The
 * carrier layer speaks Win32 error codes; CUsb turns them into HRESULTs and raises an event when a
 * reporting request times out or fails generally. Bulk pipes go around VenReq and use the carrier
 * directly. The session key behind Mask must match the camera's before registers are accessed.
 */
#include "usb_device.h"

#include "manualresetevent.h"
#include "orvikcamconstants.h"
#include "orvikcamlog.h"
#include "winapi.h"
#include "winlibrary.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace orvikcam {

using namespace Usb::Vyra;

// The initialiser runs once, even when several threads make the first call. The returned pointer
// is never null, but its entries can be, so callers test the entry they need.
const WinUsbApi *winUsb()
{
    // Loaded on first use and kept; a missing entry leaves it null.
    static const WinUsbApi api = [] {
        WinUsbApi a {};
        Win::ModuleHandle m = Win::loadLibrary(u"WinUsb.dll");
        Win::getProcAddress(m, "WinUsb_Initialize", a.Initialize);
        Win::getProcAddress(m, "WinUsb_Free", a.Free);
        Win::getProcAddress(m, "WinUsb_GetOverlappedResult", a.GetOverlappedResult);
        Win::getProcAddress(m, "WinUsb_AbortPipe", a.AbortPipe);
        Win::getProcAddress(m, "WinUsb_ResetPipe", a.ResetPipe);
        Win::getProcAddress(m, "WinUsb_ControlTransfer", a.ControlTransfer);
        Win::getProcAddress(m, "WinUsb_ReadPipe", a.ReadPipe);
        Win::getProcAddress(m, "WinUsb_WritePipe", a.WritePipe);
        Win::getProcAddress(m, "WinUsb_SetPipePolicy", a.SetPipePolicy);
        Win::getProcAddress(m, "WinUsb_GetDescriptor", a.GetDescriptor);
        return a;
    }();
    return &api;
}

namespace {

std::uint32_t lastError(bool ok)
{
    if (ok)
        return 0;
    const std::uint32_t e = Win::GetLastError();
    // Zero means success to every caller, so a failed call that left no error code is turned into
    // ERROR_GEN_FAILURE.
    return e ? e : ERROR_GEN_FAILURE;
}

// The Win32 ERROR_INVALID_HANDLE, returned when WinUSB has no open interface or lacks the entry.
constexpr std::uint32_t kInvalidHandle = 6;

} // namespace

std::uint32_t UsbCarrier::control(const SetupRecord &setup, void *buffer, std::uint32_t length,
                                  std::uint32_t *transferred) const
{
    std::uint32_t n = 0;
    if (kernel) {
        // The driver's record is 10 bytes, with value and index low byte first: a value of 0x1234
        // is stored as 0x34, 0x12. The length is not part of it, since the ioctl carries that
        // itself.
        const std::uint8_t record[10] = {setup.direction, 2, 0, 0, setup.request, 0,
                                         std::uint8_t(setup.value), std::uint8_t(setup.value >> 8),
                                         std::uint8_t(setup.index), std::uint8_t(setup.index >> 8)};
        const std::uint32_t e = ioctl(kIoctlVendorRequest, record, 10, buffer, length, &n);
        if (transferred)
            *transferred = n;
        return e;
    }
    const WinUsbApi *api = winUsb();
    if (!winusb || !api->ControlTransfer)
        return kInvalidHandle;
    // 0xC0 and 0x40 are the USB request types for a vendor request to the device, IN and OUT.
    const WINUSB_SETUP_PACKET packet {std::uint8_t(setup.direction ? 0xC0 : 0x40), setup.request, setup.value,
                                      setup.index, std::uint16_t(length)};
    std::uint32_t e = lastError(api->ControlTransfer(winusb, packet, static_cast<std::uint8_t *>(buffer), length,
                                                     &n, nullptr));
    if (e == ERROR_NOACCESS && buffer) {
        // Data the transfer cannot touch (read-only memory): once more from
        // an aligned copy; IN data comes back to the caller.
        const std::size_t size = (std::max<std::uint32_t>(length, 1) + 15) / 16 * 16;
        std::unique_ptr<std::uint8_t, void (*)(void *)> copy(
            static_cast<std::uint8_t *>(std::aligned_alloc(16, size)), std::free);
        if (!copy)
            return ERROR_NOACCESS;
        std::memset(copy.get(), 0, size);
        if (length)
            std::memcpy(copy.get(), buffer, length);
        n = 0;
        e = lastError(api->ControlTransfer(winusb, packet, copy.get(), length, &n, nullptr));
        // Only IN data goes back; for an OUT request the caller's buffer may be the read-only
        // memory that caused the retry.
        if (e == 0 && setup.direction && n)
            std::memcpy(buffer, copy.get(), std::min(n, length));
    }
    if (transferred)
        *transferred = n;
    return e;
}

// Begins a bulk read without waiting. Buffer and overlapped must stay alive until readResult
// reports the end, and the byte count comes from there too. The kernel driver's read takes no
// endpoint, so that argument matters for WinUSB alone.
std::uint32_t UsbCarrier::startRead(std::uint8_t endpoint, void *buffer, std::uint32_t length,
                                    OVERLAPPED *overlapped) const
{
    if (kernel)
        return lastError(ReadFile(device, buffer, length, nullptr, overlapped));
    const WinUsbApi *api = winUsb();
    if (!winusb || !api->ReadPipe)
        return kInvalidHandle;
    return lastError(api->ReadPipe(winusb, endpoint, static_cast<std::uint8_t *>(buffer), length, nullptr,
                                   overlapped));
}

// Answers the error of a read begun with startRead. With wait false an unfinished read is an
// error; with wait true the call blocks until the read ends.
std::uint32_t UsbCarrier::readResult(OVERLAPPED *overlapped, std::uint32_t *transferred, bool wait) const
{
    if (kernel)
        return lastError(GetOverlappedResult(device, overlapped, transferred, wait));
    const WinUsbApi *api = winUsb();
    if (!winusb || !api->GetOverlappedResult)
        return kInvalidHandle;
    return lastError(api->GetOverlappedResult(winusb, overlapped, transferred, wait));
}

std::uint32_t UsbCarrier::ioctl(std::uint32_t code, const void *in, std::uint32_t inLength, void *out,
                                std::uint32_t outLength, std::uint32_t *returned) const
{
    return lastError(DeviceIoControl(device, code, in, inLength, out, outLength, returned));
}

// Vendor requests.

HRESULT CUsb::VenReq(const SetupRecord &setup, void *buffer, std::uint32_t length, std::uint32_t *transferred,
                     bool reportLoss)
{
    if (!m_carrier.open())
        return E_UNEXPECTED;
    if (!m_carrier.kernel && !m_carrier.winusb)
        return E_UNEXPECTED;
    if (length && !buffer)
        return E_POINTER;
    const std::uint32_t flags = processState().flags.load(std::memory_order_relaxed);
    const bool trace = (flags & kFlagTrace) && (flags & kLogNormalMask);
    if (trace)
        log_printf("%s(%s): 0x%02hhx, 0x%04hx, 0x%04hx", "VenReq", setup.direction ? "IN" : "OUT", setup.request,
                   setup.index, setup.value);
    std::uint32_t n = 0;
    const std::uint32_t e = m_carrier.control(setup, buffer, length, &n);
    // This also runs after a failed transfer, so an IN buffer never keeps old contents behind the
    // bytes that arrived.
    if (setup.direction && buffer && n < length)
        std::memset(static_cast<std::uint8_t *>(buffer) + n, 0, length - n); // a short answer leaves zeros
    // After an error the count is 0, even if part of the data was moved.
    if (transferred)
        *transferred = e ? 0 : n;
    if (trace)
        log_printf("%s: 0x%02hhx, errno = %u", "VenReq", setup.request, e);
    if (e == 0)
        return S_OK;
    if (!(flags & kFlagTrace))
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: errno = %u", "VenReq", e);
    if (e != ERROR_SEM_TIMEOUT && e != ERROR_GEN_FAILURE)
        return HRESULT_FROM_WIN32(e);
    if (reportLoss) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%x", "EvtCallback", unsigned(E_GEN_FAILURE));
        RaiseEvent(E_GEN_FAILURE);
    }
    return E_GEN_FAILURE;
}

HRESULT CUsb::simpleRequest(bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index, void *buffer,
                            std::uint32_t length, std::uint32_t *transferred, bool reportLoss)
{
    const SetupRecord s {std::uint8_t(in ? 1 : 0), request, value, index, {0, 0}};
    return VenReq(s, buffer, length, transferred, reportLoss);
}

std::uint16_t CUsb::Mask() const
{
    // Computed from the session key on each call, so a changed key takes effect with the next
    // access.
    return usbproto::scrambleMask(m_sessionKey);
}

// Sends a register write with both number and value XORed with the mask. With mask 0x1234, writing
// 1 to 0x4F00 is sent as index 0x5D34 and value 0x1235.
HRESULT CUsb::writeScrambled(std::uint8_t request, std::uint16_t reg, std::uint16_t value)
{
    const std::uint16_t mask = Mask();
    // Below revision 0x100 the write is issued as an IN request with a one-byte answer; its
    // content is ignored, and only the transfer's result counts.
    if (m_revision < 0x100) {
        std::uint8_t ignored = 0;
        return simpleRequest(true, request, std::uint16_t(value ^ mask), std::uint16_t(reg ^ mask), &ignored, 1,
                             nullptr);
    }
    return simpleRequest(false, request, std::uint16_t(value ^ mask), std::uint16_t(reg ^ mask), nullptr, 0, nullptr);
}

HRESULT CUsb::WriteReg(std::uint16_t reg, std::uint16_t value)
{
    return writeScrambled(0x0B, reg, value);
}

HRESULT CUsb::WriteReg0D(std::uint16_t reg, std::uint16_t value)
{
    return writeScrambled(0x0D, reg, value);
}

HRESULT CUsb::WriteReg26(std::uint16_t reg, std::uint16_t value)
{
    return writeScrambled(0x26, reg, value);
}

// Packs a 16-bit register and an 8-bit value into one ordinary write: the register's high byte
// moves into the number, its low byte into the value. Register 0x3012 with value 0x7F becomes
// register 0x1030, value 0x127F.
HRESULT CUsb::WriteBankReg(std::uint16_t reg, std::uint8_t value)
{
    return writeScrambled(0x0B, std::uint16_t(0x1000 | (reg >> 8)), std::uint16_t((reg << 8) + value));
}

// count is the number of array elements, so two pairs are passed as 4. The first failing write
// ends the table, with the earlier ones already done.
HRESULT CUsb::WriteRegTable(const std::uint16_t *pairs, std::uint32_t count)
{
    return writeTable(pairs, count, [this](std::uint16_t r, std::uint16_t v) { return WriteReg(r, v); });
}

HRESULT CUsb::WriteReg26Table(const std::uint16_t *pairs, std::uint32_t count)
{
    return writeTable(pairs, count, [this](std::uint16_t r, std::uint16_t v) { return WriteReg26(r, v); });
}

HRESULT CUsb::WriteBankRegTable(const std::uint16_t *pairs, std::uint32_t count)
{
    // Entries are narrowed to 8 bits, so only the low byte of a table value is used.
    return writeTable(pairs, count,
                      [this](std::uint16_t r, std::uint16_t v) { return WriteBankReg(r, std::uint8_t(v)); });
}

void CUsb::WriteReg0200(std::uint16_t value)
{
    WriteReg(0x0200, value);
}

void CUsb::WriteReg2000(std::uint16_t value)
{
    WriteReg(0x2000, value);
}

// Reads one register. The value field carries the bare mask, which is zero XORed with it, and the
// register number is masked as in a write. The answer itself is not scrambled.
HRESULT CUsb::ReadReg(std::uint16_t reg, std::uint16_t *value)
{
    if (!value)
        return E_POINTER;
    const std::uint16_t mask = Mask();
    std::uint8_t answer[2] = {};
    HRESULT hr = simpleRequest(true, 0x0A, mask, std::uint16_t(reg ^ mask), answer, 2, nullptr);
    if (hr < 0)
        return hr;
    Win::Sleep(1);
    // The request is repeated after 1 ms and only this second answer is used. Both have to
    // succeed, otherwise *value stays as it was.
    hr = simpleRequest(true, 0x0A, mask, std::uint16_t(reg ^ mask), answer, 2, nullptr);
    if (hr < 0)
        return hr;
    *value = std::uint16_t((answer[0] << 8) | answer[1]);
    return S_OK;
}

// Pipes.

HRESULT CUsb::FeedPipe(std::uint8_t pipe)
{
    ORVIKCAM_LOG_IF(kFlagLogVerbose, "%s: %u", "FeedPipe", unsigned(pipe));
    return simpleRequest(false, 0x36, pipe, 0, nullptr, 0, nullptr);
}

// Blocking bulk read that answers the byte count or a negative failure. The WinUSB path can be
// ended early through abortEvent; the kernel path is one ioctl and does not look at it. Reads on
// one object share m_pipeReadEvent, so they must not overlap.
std::int32_t CUsb::ReadPipe(std::uint8_t pipe, void *buffer, std::uint32_t length, void *abortEvent)
{
    if (!buffer && length)
        return E_POINTER;
    if (!m_carrier.open())
        return E_UNEXPECTED;
    std::uint32_t n = 0;
    if (m_carrier.kernel) {
        // The driver counts read pipes from 0: pipe 1 is sent as 0. WritePipe passes its number
        // unchanged.
        const std::uint32_t input = std::uint32_t(pipe) - 1;
        const std::uint32_t e = m_carrier.ioctl(kIoctlReadPipe, &input, 4, buffer, length, &n);
        return e ? HRESULT_FROM_WIN32(e) : std::int32_t(n);
    }
    if (!m_carrier.winusb)
        return E_UNEXPECTED;
    if (!m_pipeReadEvent)
        m_pipeReadEvent = std::make_unique<Win::ManualResetEvent>();
    OVERLAPPED ov;
    ov.hEvent = m_pipeReadEvent.get();
    // Bit 7 marks an IN endpoint: pipe 1 is read at 0x81.
    const std::uint8_t ep = std::uint8_t(pipe | 0x80);
    std::uint32_t e = m_carrier.startRead(ep, buffer, length, &ov);
    if (e == ERROR_IO_PENDING) {
        Win::ManualResetEvent *abort = static_cast<Win::ManualResetEvent *>(abortEvent);
        Win::ManualResetEvent *events[2] = {m_pipeReadEvent.get(), abort};
        // Index 0 is the finished read; any other result, the abort event included, takes the
        // abort path. Without an abort event only the read is waited for, with no time limit.
        const int w = Win::waitForMultiple(events, abort ? 2 : 1, false, -1);
        if (w != 0) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: abort pipe = %u", "ReadPipe", unsigned(pipe));
            if (const WinUsbApi *api = winUsb(); api->AbortPipe)
                api->AbortPipe(m_carrier.winusb, ep);
            m_carrier.readResult(&ov, &n, true); // the buffer is the caller's: wait the abort out
            return E_UNEXPECTED;
        }
        e = m_carrier.readResult(&ov, &n, false);
    } else if (e == 0) {
        // The read ended at once, but startRead hands out no byte count, so it is fetched here.
        e = m_carrier.readResult(&ov, &n, true);
    }
    if (e == 0)
        return std::int32_t(n);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: errno = %u", "ReadPipe", e);
    // Error 1 is ERROR_INVALID_FUNCTION, reported as a bad argument.
    return e == 1 ? E_INVALIDARG : HRESULT_FROM_WIN32(e);
}

std::int32_t CUsb::WritePipe(std::uint8_t pipe, const void *buffer, std::uint32_t length)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u, %p, %u", "WritePipe", unsigned(pipe), buffer, length);
    if (!buffer && length)
        return E_POINTER;
    if (!m_carrier.open())
        return E_UNEXPECTED;
    std::uint32_t n = 0;
    std::uint32_t e;
    if (m_carrier.kernel) {
        const std::uint32_t input = pipe;
        e = m_carrier.ioctl(kIoctlWritePipe, &input, 4, const_cast<void *>(buffer), length, &n);
    } else {
        const WinUsbApi *api = winUsb();
        if (!m_carrier.winusb || !api->WritePipe)
            return E_UNEXPECTED;
        // No OVERLAPPED is given, so this call returns only when the write is over.
        e = api->WritePipe(m_carrier.winusb, pipe, static_cast<const std::uint8_t *>(buffer), length, &n, nullptr)
                ? 0
                : Win::GetLastError();
    }
    return e ? HRESULT_FROM_WIN32(e) : std::int32_t(n);
}

// Cancels transfers on the connection's own endpoint, m_endpoint, not on a pipe the caller names.
// The kernel driver gets a 0 in its place.
HRESULT CUsb::AbortPipe()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "AbortPipe");
    if (m_carrier.kernel) {
        if (!m_carrier.open())
            return E_UNEXPECTED;
        const std::uint32_t zero = 0;
        return HRESULT_FROM_WIN32(m_carrier.ioctl(kIoctlAbortPipe, &zero, 4, nullptr, 0, nullptr));
    }
    const WinUsbApi *api = winUsb();
    if (!m_carrier.winusb || !api->AbortPipe)
        return E_UNEXPECTED;
    return api->AbortPipe(m_carrier.winusb, std::uint8_t(m_endpoint | 0x80)) ? S_OK
                                                                             : HRESULT_FROM_WIN32(Win::GetLastError());
}

void CUsb::ResetPipe()
{
    ORVIKCAM_LOG_IF(kLogErrorMask, "%s", "ResetPipe");
    if (m_carrier.kernel) {
        const std::uint32_t zero = 0;
        m_carrier.ioctl(kIoctlResetPipe, &zero, 4, nullptr, 0, nullptr);
    } else if (const WinUsbApi *api = winUsb(); m_carrier.winusb && api->ResetPipe) {
        api->ResetPipe(m_carrier.winusb, std::uint8_t(m_endpoint | 0x80));
    }
}

void CUsb::ResetPort()
{
    // Only the kernel driver offers a port reset; with WinUSB the call does nothing.
    if (!m_carrier.kernel)
        return;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "ResetPort");
    m_carrier.ioctl(kIoctlResetPort, nullptr, 0, nullptr, 0, nullptr);
}

// Decides whether an error means the camera is gone. A yes is remembered in m_deviceLost, so later
// calls answer true whatever error they pass.
bool CUsb::IsDeviceLost(std::uint32_t error)
{
    if (m_deviceLost)
        return true;
    if (error != ERROR_GEN_FAILURE)
        return false;
    // WinUSB has no query for this, so a general failure alone counts as loss. The kernel driver
    // is asked, and if that query fails the device is taken as still there.
    if (!m_carrier.kernel) {
        m_deviceLost = true;
        return true;
    }
    std::uint8_t lost = 0;
    std::uint32_t n = 0;
    if (m_carrier.ioctl(kIoctlDeviceLost, nullptr, 0, &lost, 1, &n) == 0 && lost) {
        m_deviceLost = true;
        return true;
    }
    return false;
}

} // namespace orvikcam
