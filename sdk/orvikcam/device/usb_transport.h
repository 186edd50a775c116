#pragma once

// The carriers of a USB camera connection: the maker's kernel driver (a
// device file driven with control codes) or WinUSB (loaded by name on first
// use and kept). Transfers answer a Win32 error (0: done).

#include "vyracam.h"

#include "hresult.h"
#include "winapi.h"

#include <cstdint>

namespace orvikcam {

// Setup record of a vendor request (8 bytes, as callers pass it).
struct SetupRecord {
    std::uint8_t direction; // 0 OUT, else IN
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::uint8_t unused[2];
};
static_assert(sizeof(SetupRecord) == 8);

// WinUSB's entries, resolved from "WinUsb.dll"; null when the library or an
// entry is missing.
struct WinUsbApi {
    Usb::Vyra::WinUsb_Initialize_t Initialize;
    Usb::Vyra::WinUsb_Free_t Free;
    Usb::Vyra::WinUsb_GetOverlappedResult_t GetOverlappedResult;
    Usb::Vyra::WinUsb_AbortPipe_t AbortPipe;
    Usb::Vyra::WinUsb_ResetPipe_t ResetPipe;
    Usb::Vyra::WinUsb_ControlTransfer_t ControlTransfer;
    Usb::Vyra::WinUsb_ReadPipe_t ReadPipe;
    Usb::Vyra::WinUsb_WritePipe_t WritePipe;
    Usb::Vyra::WinUsb_SetPipePolicy_t SetPipePolicy;
    Usb::Vyra::WinUsb_GetDescriptor_t GetDescriptor;
};
const WinUsbApi *winUsb();

// One connection's handles.
struct UsbCarrier {
    Usb::Vyra::HANDLE device = Usb::Vyra::INVALID_HANDLE_VALUE;
    Usb::Vyra::WINUSB_INTERFACE_HANDLE winusb = nullptr;
    bool kernel = true;

    bool open() const { return device != Usb::Vyra::INVALID_HANDLE_VALUE; }

    // A synchronous vendor control transfer. WinUSB's 998 (the buffer cannot
    // be read) is retried once from an aligned copy, IN data copied back.
    std::uint32_t control(const SetupRecord &setup, void *buffer, std::uint32_t length,
                          std::uint32_t *transferred) const;
    // Starts an overlapped bulk read; 0 or 997 when started.
    std::uint32_t startRead(std::uint8_t endpoint, void *buffer, std::uint32_t length,
                            Usb::Vyra::OVERLAPPED *overlapped) const;
    std::uint32_t readResult(Usb::Vyra::OVERLAPPED *overlapped, std::uint32_t *transferred, bool wait) const;
    std::uint32_t ioctl(std::uint32_t code, const void *in, std::uint32_t inLength, void *out,
                        std::uint32_t outLength, std::uint32_t *returned) const;
};

// A register table: count entries of {register, value} pairs, each sent with
// write; register 0xFFFF waits value ms; the first failure ends it.
template <typename T, typename Write>
HRESULT writeTable(const T *pairs, std::uint32_t count, Write write)
{
    if (count && !pairs)
        return E_POINTER;
    for (std::uint32_t i = 0; i + 1 < count; i += 2) {
        if (pairs[i] == 0xFFFF) {
            Win::Sleep(std::uint32_t(pairs[i + 1]));
            continue;
        }
        const HRESULT hr = write(pairs[i], pairs[i + 1]);
        if (hr < 0)
            return hr;
    }
    return S_OK;
}

} // namespace orvikcam
