#pragma once

// Plain USB types of the CyAPI-shaped front (cyusbdevice.h) and the simulated
// device models (simusb.h). Status codes are the Windows NT and USBD values
// callers compare against.

#include "hresult.h"

#include <cstdint>
#include <string>

#if defined(TV_USB_BUILD)
#define USB_EXPORT __attribute__((visibility("default")))
#else
#define USB_EXPORT
#endif

namespace Usb {

// GUIDs are platform/win's, in the Windows layout.
using Guid = ::GUID;

// The FX3 driver's device-interface class: {AE18AA60-7F6A-11D4-97DD-00010229B959}.
constexpr Guid kCyUsb3ClassGuid{0xAE18AA60, 0x7F6A, 0x11D4, {0x97, 0xDD, 0x00, 0x01, 0x02, 0x29, 0xB9, 0x59}};

// The FX3 control SDK's cameras: {AE18AA60-7F6A-11D4-97DD-00010229B966}.
constexpr Guid kZrCameraClassGuid{0xAE18AA60, 0x7F6A, 0x11D4, {0x97, 0xDD, 0x00, 0x01, 0x02, 0x29, 0xB9, 0x66}};

// The camera maker's device-interface class: {05476310-0000-0000-0000-000000000000}.
constexpr Guid kOrvikcamClassGuid{0x05476310, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};

enum class Speed { Unknown, Low, Full, High, Super };

struct DeviceDescriptor
{
    uint16_t bcdUSB = 0x0200;
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint16_t bcdDevice = 0;
    // Control endpoint packet size as the descriptor holds it: bytes for USB 2,
    // the exponent for SuperSpeed (9 means 512).
    uint8_t bMaxPacketSize0 = 64;
    uint8_t iManufacturer = 0;
    uint8_t iProduct = 0;
    uint8_t iSerialNumber = 0;
};

enum class EndpointType : uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

struct EndpointInfo
{
    uint8_t address = 0; // bit 7: IN
    EndpointType type = EndpointType::Bulk;
    uint16_t maxPacketSize = 1024;
    uint8_t burst = 0; // SuperSpeed companion bMaxBurst (0: one packet)
};

// NT status of the last transfer.
constexpr uint32_t kNtSuccess = 0x00000000;
constexpr uint32_t kNtTimeout = 0x00000102;
constexpr uint32_t kNtUnsuccessful = 0xC0000001;
constexpr uint32_t kNtDeviceNotConnected = 0xC000009D;
constexpr uint32_t kNtCancelled = 0xC0000120;
constexpr uint32_t kNtAccessViolation = 0xC0000005; // the buffer cannot be read or written
// USBD status of the last transfer.
constexpr uint32_t kUsbdSuccess = 0x00000000;
constexpr uint32_t kUsbdStall = 0xC0000004;
constexpr uint32_t kUsbdXactError = 0xC0000011;
constexpr uint32_t kUsbdDeviceGone = 0xC0007000;
constexpr uint32_t kUsbdCanceled = 0xC0010000;
constexpr uint32_t kUsbdTimeout = 0xC0006000;

struct TransferStatus
{
    uint32_t nt = kNtSuccess;
    uint32_t usbd = kUsbdSuccess;
    bool ok() const { return nt == kNtSuccess && usbd == kUsbdSuccess; }
};

// A control transfer's setup packet (bmRequestType bit 7: IN).
struct ControlSetup
{
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
    bool in() const { return (requestType & 0x80) != 0; }
};

// UTF-16 (string descriptors) to UTF-8; unpaired surrogates become U+FFFD.
USB_EXPORT std::string toUtf8(const std::u16string &text);

} // namespace Usb
