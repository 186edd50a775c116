/*
 * Presents one device of an interface class by index, with its descriptor data and endpoints. open
 * obtains a Link from the chosen backend, copies the identity fields and builds the endpoint list;
 * close undoes all of it. The endpoints hold a raw pointer to the Link, so they must never outlive
 * it.
 */
#include "cyusbdevice.h"

#include "link.h"
#include "wintext.h"

namespace Usb {

CyUsbDevice::CyUsbDevice(const Guid &classGuid, bool open) : m_guid(classGuid)
{
    if (open)
        this->open(0);
}

CyUsbDevice::~CyUsbDevice()
{
    close();
}

int CyUsbDevice::deviceCount()
{
    return Impl::backend().count(m_guid);
}

bool CyUsbDevice::open(int index)
{
    // Any device already open is closed first, so a failed open leaves the object closed.
    close();
    if (index < 0)
        return false;
    m_link = Impl::backend().open(m_guid, index);
    if (!m_link)
        return false;
    m_descriptor = m_link->descriptor();
    m_usb3Capability = m_link->hasUsb3Capability();
    m_speed = m_link->speed();
    m_address = m_link->usbAddress();
    m_name = m_link->name().substr(0, 255);
    m_manufacturer = m_link->stringDescriptor(m_descriptor.iManufacturer);
    m_product = m_link->stringDescriptor(m_descriptor.iProduct);
    m_serial = m_link->stringDescriptor(m_descriptor.iSerialNumber);
    m_alt = 0;
    // Needs m_descriptor and m_alt to be set, as it derives the control packet size from one and
    // the endpoint list from the other.
    loadEndpoints();
    return true;
}

void CyUsbDevice::loadEndpoints()
{
    m_endpoints.clear();
    EndpointInfo control;
    control.address = 0;
    control.type = EndpointType::Control;
    control.maxPacketSize = uint16_t(controlMaxPacketSize());
    // The control endpoint takes index 0; those of the alternate setting follow from index 1.
    m_endpoints.emplace_back(new CyEndPoint(m_link.get(), control));
    for (const EndpointInfo &info : m_link->endpoints(m_alt))
        m_endpoints.emplace_back(new CyEndPoint(m_link.get(), info));
}

void CyUsbDevice::close()
{
    if (m_link) {
        for (auto &ep : m_endpoints)
            ep->abort();
    }
    // Endpoints go before the link they point to.
    m_endpoints.clear();
    m_link.reset();
    m_descriptor = DeviceDescriptor();
    m_descriptor.bMaxPacketSize0 = 0;
    m_usb3Capability = false;
    m_speed = Speed::Unknown;
    m_address = 0;
    m_name.clear();
    m_manufacturer.clear();
    m_product.clear();
    m_serial.clear();
}

bool CyUsbDevice::reset()
{
    return m_link && m_link->reset();
}

bool CyUsbDevice::reConnect()
{
    return m_link && m_link->cyclePort();
}

int CyUsbDevice::altIntfcCount()
{
    return m_link ? m_link->altSettingCount() : 0;
}

bool CyUsbDevice::setAltIntfc(int alt)
{
    if (!m_link || alt < 0 || alt >= m_link->altSettingCount() || !m_link->setAltSetting(alt))
        return false;
    m_alt = alt;
    // Rebuilding the list destroys the old endpoints, so pointers obtained from endPoint before
    // this call are no longer valid.
    loadEndpoints();
    return true;
}

int CyUsbDevice::controlMaxPacketSize() const
{
    const int size = m_descriptor.bMaxPacketSize0;
    // USB 3 descriptors give the size as an exponent: 9 means 1 << 9 = 512 bytes. Values of 16 or
    // more are taken as plain byte counts.
    if (m_descriptor.bcdUSB >= 0x0300 && size < 16)
        return 1 << size;
    return size;
}

CyEndPoint *CyUsbDevice::endPoint(int index) const
{
    if (index < 0 || index >= int(m_endpoints.size()))
        return nullptr;
    return m_endpoints[size_t(index)].get();
}

std::string toUtf8(const std::u16string &text)
{
    return Win::toUtf8(text);
}

} // namespace Usb
