#include "avocetmodel.h"

#include <algorithm>

namespace Usb {

namespace {

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// What map holds for key; 0 when nothing.
template <typename Map>
typename Map::mapped_type valueOf(const Map &map, typename Map::key_type key)
{
    auto it = map.find(key);
    return it == map.end() ? typename Map::mapped_type() : it->second;
}

constexpr uint8_t kEndpointOrder[] = {0x02, 0x04, 0x84, 0x88, 0x86};
constexpr uint32_t kSensorBase = 0x340000;
constexpr size_t kVersionReplyBytes = 288;
constexpr size_t kIspWords = 24;

} // namespace

AvocetModel::AvocetModel() : m_name("Avocet USB3 Camera"), m_ispWords(kIspWords, 0) {}

void AvocetModel::setIds(uint16_t vendor, uint16_t product)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vendor = vendor;
    m_product = product;
}

void AvocetModel::setUsbKind(int kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_usbKind = kind == 2 ? 2 : 3;
}

void AvocetModel::removeEndpoint(uint8_t address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_removed.push_back(address);
}

void AvocetModel::setName(const std::string &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_name = name;
}

void AvocetModel::setVersionBytes(uint8_t byte16, uint8_t byte17)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version[0] = byte16;
    m_version[1] = byte17;
}

void AvocetModel::setSilentVersionReplies(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silentVersions = n;
}

void AvocetModel::setIspBlock(IspBlock mode, const std::vector<uint32_t> &words)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ispMode = mode;
    m_ispWords.assign(kIspWords, mode == IspBlock::Erased ? 0xFFFFFFFFu : 0u);
    if (mode == IspBlock::Programmed)
        std::copy_n(words.begin(), std::min(words.size(), kIspWords), m_ispWords.begin());
}

void AvocetModel::setIspReplyLength(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ispReplyLength = bytes;
}

void AvocetModel::setSaveStatus(uint8_t status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_saveStatus = status;
}

std::vector<AvocetModel::Message> AvocetModel::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

void AvocetModel::clearMessages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

uint32_t AvocetModel::fpgaRegister(uint32_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return valueOf(m_fpga, address);
}

bool AvocetModel::fpgaWritten(uint32_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fpga.count(address) != 0;
}

uint32_t AvocetModel::sensorRegister(uint32_t reg) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return valueOf(m_sensor, reg);
}

int AvocetModel::commandCount(uint32_t command) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return valueOf(m_commands, command);
}

std::vector<uint32_t> AvocetModel::savedIspWords() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_savedWords;
}

DeviceDescriptor AvocetModel::descriptor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DeviceDescriptor d;
    d.idVendor = m_vendor;
    d.idProduct = m_product;
    d.bcdDevice = 0x0100;
    d.bcdUSB = m_usbKind == 3 ? 0x0300 : 0x0210;
    d.bMaxPacketSize0 = m_usbKind == 3 ? 9 : 64;
    d.iManufacturer = 1;
    d.iProduct = 2;
    d.iSerialNumber = 3;
    return d;
}

bool AvocetModel::hasUsb3Capability() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_usbKind == 3;
}

Speed AvocetModel::speed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_usbKind == 3 ? Speed::Super : Speed::High;
}

std::string AvocetModel::name() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
}

std::u16string AvocetModel::stringDescriptor(uint8_t index) const
{
    switch (index) {
    case 1: return u"Orvik";
    case 2: return u"Avocet \u00B5Cam";
    case 3: return u"AV0001";
    default: return std::u16string();
    }
}

std::vector<EndpointInfo> AvocetModel::endpoints() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<EndpointInfo> out;
    const uint16_t size = m_usbKind == 3 ? 1024 : 512;
    for (uint8_t a : kEndpointOrder) {
        if (std::find(m_removed.begin(), m_removed.end(), a) != m_removed.end())
            continue;
        EndpointInfo info;
        info.address = a;
        info.maxPacketSize = size;
        info.burst = m_usbKind == 3 ? 15 : 0;
        out.push_back(info);
    }
    return out;
}

void AvocetModel::queue(uint8_t ep, std::vector<uint8_t> bytes)
{
    m_replies[ep].push_back(std::move(bytes));
}

void AvocetModel::takeRecords(const uint8_t *data, size_t len)
{
    for (size_t off = 0; off + 12 <= len; off += 12) {
        const uint8_t *r = data + off;
        if (r[0] != 0xB9 || r[1] != 0xB9)
            continue;
        const uint32_t address = le32(r + 4);
        const uint32_t value = le32(r + 8);
        if (r[2] == 0xA6 && r[3] == 0xA6) {
            if (address & 0x80000000u) {
                // Register read request: answered on the statistics endpoint.
                const uint32_t offset = address & 0x7FFFFFFFu;
                std::vector<uint8_t> reply(16, 0);
                reply[0] = reply[1] = 0xB9;
                reply[4] = 3;
                reply[8] = uint8_t(offset);
                putLe32(reply.data() + 12, valueOf(m_fpga, offset));
                queue(0x88, std::move(reply));
            } else {
                m_fpga[address] = value;
            }
        } else if (r[2] == 0xA5 && r[3] == 0xA5 && (address & 0xFF0000u) == kSensorBase) {
            m_sensor[address & 0xFFFFu] = value;
        }
    }
}

void AvocetModel::takeIspFrame(const uint8_t *data, size_t len)
{
    if (len < 9 || data[0] != 0xB8 || data[1] != 0xB8 || data[2] != 0xA7 || data[3] != 0xA7)
        return;
    const size_t payload = size_t(data[5]) << 8 | data[6];
    if (7 + payload + 2 > len)
        return;
    const uint8_t command = data[4];
    if (command == 0 && payload == kIspWords * 4) {
        m_savedWords.assign(kIspWords, 0);
        for (size_t i = 0; i < kIspWords; ++i)
            m_savedWords[i] = le32(data + 7 + 4 * i);
        std::vector<uint8_t> reply(len, 0);
        reply[0] = reply[1] = 0xB8;
        reply[2] = reply[3] = 0xA8;
        reply[7] = m_saveStatus;
        queue(0x84, std::move(reply));
    } else if (command == 1 && m_ispMode != IspBlock::Silent) {
        std::vector<uint8_t> reply(m_ispReplyLength, 0);
        const uint8_t head[] = {0xB8, 0xB8, 0xA8, 0xA8, 0x01, 0x00, 0x60, 0x00};
        std::copy_n(head, std::min(reply.size(), sizeof head), reply.begin());
        for (size_t i = 0; i < kIspWords && 8 + 4 * i + 4 <= reply.size(); ++i)
            putLe32(reply.data() + 8 + 4 * i, m_ispWords[i]);
        queue(0x84, std::move(reply));
    }
}

TransferStatus AvocetModel::bulkOut(uint8_t ep, const uint8_t *data, size_t len)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back({ep, std::vector<uint8_t>(data, data + len)});
    if (ep == 0x04) {
        takeIspFrame(data, len);
        return {};
    }
    if (ep != 0x02)
        return {};
    if (len == 4) {
        const uint32_t command = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16
                                 | uint32_t(data[2]) << 8 | data[3];
        ++m_commands[command];
        if (command == 0x55443322) {
            if (m_silentVersions != 0) {
                if (m_silentVersions > 0)
                    --m_silentVersions;
            } else {
                std::vector<uint8_t> reply(kVersionReplyBytes, 0);
                const uint8_t head[] = {0xB9, 0xB9, 0x00, 0x00, 0x02};
                std::copy_n(head, sizeof head, reply.begin());
                reply[16] = m_version[0];
                reply[17] = m_version[1];
                queue(0x88, std::move(reply));
            }
        }
        return {};
    }
    takeRecords(data, len);
    return {};
}

bool AvocetModel::bulkIn(uint8_t ep, uint8_t *data, size_t &len)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_replies.find(ep);
    if (it == m_replies.end() || it->second.empty())
        return false;
    const std::vector<uint8_t> &reply = it->second.front();
    len = std::min(len, reply.size());
    std::copy_n(reply.begin(), len, data);
    it->second.pop_front();
    return true;
}

void AvocetModel::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.clear();
}

} // namespace Usb
