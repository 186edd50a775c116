#pragma once

// The FX3 kit's device object over Linux: the set of devices bound to one
// device-interface class, one of which is open at a time. Backends: libusb-1.0,
// or with TV_SIMULATED_DEVICES=1 the simulated registry of simusb.h (chosen
// once per process). Not thread-safe as an object: one caller opens, closes and
// resets; transfers go through the endpoints.

#include "cyendpoint.h"
#include "usbtypes.h"

#include <memory>
#include <string>
#include <vector>

namespace Usb {

class USB_EXPORT CyUsbDevice
{
public:
    // open: open the class's first device at once.
    explicit CyUsbDevice(const Guid &classGuid = kCyUsb3ClassGuid, bool open = true);
    ~CyUsbDevice();
    CyUsbDevice(const CyUsbDevice &) = delete;
    CyUsbDevice &operator=(const CyUsbDevice &) = delete;

    // Devices of the class now attached (counted afresh each call).
    int deviceCount();
    // Closes what is open, then opens device index; false leaves it closed.
    bool open(int index);
    void close();
    bool isOpen() const { return m_link != nullptr; }
    bool reset();
    bool reConnect(); // cycles the port
    int altIntfcCount();
    bool setAltIntfc(int alt);
    int altIntfc() const { return m_alt; }

    // Zero when closed.
    uint16_t vendorId() const { return m_descriptor.idVendor; }
    uint16_t productId() const { return m_descriptor.idProduct; }
    uint16_t bcdUSB() const { return m_descriptor.bcdUSB; }
    const DeviceDescriptor &deviceDescriptor() const { return m_descriptor; }
    // Control endpoint packet size in bytes (SuperSpeed: 2^bMaxPacketSize0, 512).
    int controlMaxPacketSize() const;
    bool hasUsb3Capability() const { return m_usb3Capability; }
    Speed speed() const { return m_speed; }
    bool isSuperSpeed() const { return m_speed == Speed::Super; }
    // The device's address on its bus; 0 when closed.
    uint8_t usbAddress() const { return m_address; }
    // Largest packet the caller moves per transfer request; kept, not sent.
    void setMaxPacketSize(uint16_t bytes) { m_maxPacketSize = bytes; }
    uint16_t maxPacketSize() const { return m_maxPacketSize; }

    // The driver's device name, at most 255 bytes (UTF-8).
    std::string deviceName() const { return m_name; }
    std::u16string manufacturer() const { return m_manufacturer; }
    std::u16string product() const { return m_product; }
    std::u16string serialNumber() const { return m_serial; }

    // Endpoint 0 is the control endpoint; null outside 0..endPointCount()-1.
    int endPointCount() const { return int(m_endpoints.size()); }
    CyEndPoint *endPoint(int index) const;

private:
    void loadEndpoints();

    Guid m_guid;
    std::unique_ptr<Impl::Link> m_link;
    DeviceDescriptor m_descriptor;
    bool m_usb3Capability = false;
    Speed m_speed = Speed::Unknown;
    uint8_t m_address = 0;
    uint16_t m_maxPacketSize = 0;
    std::string m_name;
    std::u16string m_manufacturer, m_product, m_serial;
    int m_alt = 0;
    std::vector<std::unique_ptr<CyEndPoint>> m_endpoints;
};

} // namespace Usb
