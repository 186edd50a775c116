#pragma once

// The two roads of the camera maker's USB cameras, shaped as the SDK calls
// them on Windows:
// - the maker's kernel driver: exclusive CreateFileW of "\\.\vyracam-%u-%04x"
//   (index n = the n-th device of that product id), DeviceIoControl with the
//   driver's control codes, overlapped ReadFile of the bulk IN endpoint, and
//   QueryDosDeviceW of "vyracam-%u-%04x";
// - WinUSB: the module "WinUsb.dll" in platform/win's module table with its
//   ten entries, over a CreateFileW of a device-interface path
//   ("\\?\usb#vid_0547&pid_3723#<serial>#{GUID}") that presentInterfaces lists.
// Both run on the backend of the layer (libusb, or the simulated registry with
// TV_SIMULATED_DEVICES=1). Failures set Win::GetLastError(): transfer time-out
// 121, device gone or stalled 31, held by another handle 5, no such device 2,
// cancelled 995, pending 997, unreadable buffer 998.

#include "usbtypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Win {
class ManualResetEvent;
}

namespace Usb {
namespace Vyra {

using HANDLE = intptr_t;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// An overlapped read: hEvent is set when it completes.
struct OVERLAPPED
{
    Win::ManualResetEvent *hEvent = nullptr;
    std::shared_ptr<void> internal; // the read in flight
};

// Driver control codes.
constexpr uint32_t kIoctlGetDescriptor = 0x222004;
constexpr uint32_t kIoctlResetPort = 0x222031;
constexpr uint32_t kIoctlResetPipe = 0x222035;
constexpr uint32_t kIoctlAbortPipe = 0x22203D;
constexpr uint32_t kIoctlSetInterface = 0x222040;
constexpr uint32_t kIoctlReadPipe = 0x22204E;
constexpr uint32_t kIoctlWritePipe = 0x222051;
constexpr uint32_t kIoctlVendorRequest = 0x222059;
constexpr uint32_t kIoctlQueryInterface = 0x2220A0;
constexpr uint32_t kIoctlInterfaceSelected = 0x2220A4;
constexpr uint32_t kIoctlDeviceLost = 0x2220AC;

USB_EXPORT HANDLE CreateFileW(const char16_t *path);
USB_EXPORT bool CloseHandle(HANDLE file);
USB_EXPORT bool DeviceIoControl(HANDLE file, uint32_t code, const void *in, uint32_t inLength, void *out,
                                uint32_t outLength, uint32_t *returned);
// Overlapped: false with 997 once started.
USB_EXPORT bool ReadFile(HANDLE file, void *buffer, uint32_t length, uint32_t *read, OVERLAPPED *overlapped);
USB_EXPORT bool GetOverlappedResult(HANDLE file, OVERLAPPED *overlapped, uint32_t *transferred, bool wait);
// Characters written into target (0: no such device).
USB_EXPORT uint32_t QueryDosDeviceW(const char16_t *name, char16_t *target, uint32_t max);

// Keeps owner alive until the read completes (a buffer freed while in flight).
USB_EXPORT void releaseOnCompletion(OVERLAPPED *overlapped, std::shared_ptr<void> owner);

// WinUSB.
using WINUSB_INTERFACE_HANDLE = void *;
struct WINUSB_SETUP_PACKET
{
    uint8_t RequestType;
    uint8_t Request;
    uint16_t Value;
    uint16_t Index;
    uint16_t Length;
};
constexpr uint32_t SHORT_PACKET_TERMINATE = 1;
constexpr uint32_t PIPE_TRANSFER_TIMEOUT = 3;
constexpr uint32_t RAW_IO = 7;

using WinUsb_Initialize_t = bool (*)(HANDLE, WINUSB_INTERFACE_HANDLE *);
using WinUsb_Free_t = bool (*)(WINUSB_INTERFACE_HANDLE);
using WinUsb_GetOverlappedResult_t = bool (*)(WINUSB_INTERFACE_HANDLE, OVERLAPPED *, uint32_t *, bool);
using WinUsb_AbortPipe_t = bool (*)(WINUSB_INTERFACE_HANDLE, uint8_t);
using WinUsb_ResetPipe_t = bool (*)(WINUSB_INTERFACE_HANDLE, uint8_t);
using WinUsb_ControlTransfer_t = bool (*)(WINUSB_INTERFACE_HANDLE, WINUSB_SETUP_PACKET, uint8_t *, uint32_t,
                                          uint32_t *, OVERLAPPED *);
using WinUsb_ReadPipe_t = bool (*)(WINUSB_INTERFACE_HANDLE, uint8_t, uint8_t *, uint32_t, uint32_t *, OVERLAPPED *);
using WinUsb_WritePipe_t = bool (*)(WINUSB_INTERFACE_HANDLE, uint8_t, const uint8_t *, uint32_t, uint32_t *,
                                    OVERLAPPED *);
using WinUsb_SetPipePolicy_t = bool (*)(WINUSB_INTERFACE_HANDLE, uint8_t, uint32_t, uint32_t, const void *);
using WinUsb_GetDescriptor_t = bool (*)(WINUSB_INTERFACE_HANDLE, uint8_t, uint8_t, uint16_t, uint8_t *, uint32_t,
                                        uint32_t *);

// Registers "WinUsb.dll" in platform/win's module table (idempotent; done
// when the layer loads).
USB_EXPORT void registerWinUsb();

// Device-interface paths of the present devices of a class, in their order.
USB_EXPORT std::vector<std::u16string> presentInterfaces(const Guid &classGuid);
// Knob: the paths in capitals ("\\?\USB#VID_0547&PID_3723#...").
USB_EXPORT void setCapitalPaths(bool on);
// Knob: the driver a device (product id, serial) is bound to. Both (the
// default): a kernel-driver name and a WinUSB interface; Kernel: no
// interface listed; WinUsb: no kernel-driver name (nor index) of its own.
enum class Driver { Both, Kernel, WinUsb };
USB_EXPORT void setDriver(uint16_t productId, const std::string &serial, Driver driver);
USB_EXPORT void clearDrivers();

// Win32 error of a transfer status.
USB_EXPORT uint32_t errorOf(const TransferStatus &status);

} // namespace Vyra
} // namespace Usb
