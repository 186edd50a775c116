#include "zrfx3model.h"

#include "fx3command.h"
#include "simframes.h"
#include "winclock.h"

#include <algorithm>
#include <cstring>

namespace Usb {

ZrFx3Model::ZrFx3Model()
{
    setIicText(Fx3::kRegVendorName, "Tessaview");
    setIicText(Fx3::kRegModelName, "ZR-FX3 Sim");
    setIicText(Fx3::kRegFamilyName, "ZR USB3");
    setIicText(Fx3::kRegDeviceVersion, "1.0");
}

void ZrFx3Model::setIds(uint16_t vendor, uint16_t product)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vendor = vendor;
    m_product = product;
}

void ZrFx3Model::setSpeed(Speed speed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_speed = speed;
}

void ZrFx3Model::setDsn(uint64_t dsn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dsn = dsn;
}

void ZrFx3Model::setFirmwareVersion(uint8_t major, uint8_t minor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version[0] = major;
    m_version[1] = minor;
}

void ZrFx3Model::setIicText(uint32_t reg, const std::string &text)
{
    setIicBytes(reg, std::vector<uint8_t>(text.begin(), text.end()));
}

void ZrFx3Model::setIicBytes(uint32_t reg, const std::vector<uint8_t> &bytes)
{
    std::vector<uint8_t> field(Fx3::kIicTextBytes, 0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), field.size()), field.begin());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_iic[reg] = field;
}

void ZrFx3Model::setUserId(const std::string &text)
{
    setIicText(Fx3::kRegUserId, text);
}

void ZrFx3Model::setIicNoAck(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_noAck = on;
}

void ZrFx3Model::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = silent;
}

void ZrFx3Model::setWrongEchoes(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wrongEchoes = n;
}

void ZrFx3Model::setStaleAnswers(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stale = n;
}

void ZrFx3Model::setChatter(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chatter = on;
}

void ZrFx3Model::setUsbAddress(uint8_t address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_address = address;
}

uint8_t ZrFx3Model::usbAddress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_address;
}

void ZrFx3Model::removeEndpoint(uint8_t address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_removed.push_back(address);
}

std::vector<std::vector<uint8_t>> ZrFx3Model::blocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocks;
}

int ZrFx3Model::answered() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answered;
}

DeviceDescriptor ZrFx3Model::descriptor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DeviceDescriptor d;
    d.bcdUSB = m_speed == Speed::Super ? 0x0300 : 0x0210;
    d.idVendor = m_vendor;
    d.idProduct = m_product;
    d.bMaxPacketSize0 = m_speed == Speed::Super ? 9 : 64;
    return d;
}

Speed ZrFx3Model::speed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_speed;
}

std::vector<EndpointInfo> ZrFx3Model::endpoints() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<EndpointInfo> eps;
    for (uint8_t address : {uint8_t(0x01), uint8_t(0x81)})
        if (std::find(m_removed.begin(), m_removed.end(), address) == m_removed.end())
            eps.push_back({address, EndpointType::Bulk, 1024, 0});
    return eps;
}

void ZrFx3Model::answer(const std::vector<uint8_t> &bytes, uint8_t high, uint8_t low)
{
    for (; m_stale > 0; --m_stale) {
        const auto stale = Fx3::makeResponse(nullptr, 0, 0xFF, 0xFF);
        m_in.emplace_back(stale.begin(), stale.end());
    }
    if (m_wrongEchoes > 0) {
        --m_wrongEchoes;
        ++high;
        ++low;
    }
    const auto packet = Fx3::makeResponse(bytes.data(), bytes.size(), high, low);
    m_in.emplace_back(packet.begin(), packet.end());
    ++m_answered;
}

TransferStatus ZrFx3Model::bulkOut(uint8_t ep, const uint8_t *data, size_t len)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ep != 0x01)
        return {kNtUnsuccessful, kUsbdStall};
    m_blocks.emplace_back(data, data + len);
    if (m_silent || len != Fx3::kBlockBytes || data[0] != Fx3::kBlockMark)
        return {};
    const uint16_t crc = Fx3::crc16Arc(data, 1021);
    const uint8_t high = data[1021], low = data[1022];
    if (high != uint8_t(crc >> 8) || low != uint8_t(crc))
        return {};
    const size_t payload = size_t(data[2]) << 8 | data[3];
    std::vector<uint8_t> reply(Fx3::kAnswerBytes, 0);
    if (data[1] == Fx3::kCodeReadDsn) {
        for (int i = 0; i < 8; ++i)
            reply[5 + i] = uint8_t(m_dsn >> (8 * i));
        reply[13] = m_version[0];
        reply[14] = m_version[1];
    } else if (data[1] == Fx3::kCodeIicRead && payload >= 10) {
        const uint8_t *p = data + 4;
        const uint32_t reg = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
        const size_t count = std::min<size_t>(size_t(p[8]) << 8 | p[9], Fx3::kAnswerBytes - 12 - 2);
        auto it = m_iic.find(reg);
        const bool known = (p[3] & 0xFE) == Fx3::kIicTextDevice && it != m_iic.end();
        reply[5] = known && !m_noAck ? 1 : 0;
        if (known && !m_noAck)
            std::copy_n(it->second.begin(), std::min(count, it->second.size()), reply.begin() + 12);
    } else {
        return {};
    }
    answer(reply, high, low);
    return {};
}

bool ZrFx3Model::bulkIn(uint8_t ep, uint8_t *data, size_t &len)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ep != 0x81)
        return false;
    if (m_in.empty() && m_chatter && len >= Fx3::kPacketBytes) {
        const auto stale = Fx3::makeResponse(nullptr, 0, 0xFF, 0xFF);
        std::copy(stale.begin(), stale.end(), data);
        len = stale.size();
        return true;
    }
    const int64_t now = Win::Clock::nowMs();
    if (m_acquiring && m_delayMs > 0 && m_lastReadMs >= 0 && now < m_lastReadMs + m_delayMs)
        return false;
    size_t n = 0;
    size_t packets = 0;
    const size_t limit = m_shortPackets > 0 ? size_t(m_shortPackets) : SIZE_MAX;
    while (packets < limit) {
        if (!m_in.empty()) {
            if (n + m_in.front().size() > len)
                break;
            std::copy(m_in.front().begin(), m_in.front().end(), data + n);
            n += m_in.front().size();
            m_in.pop_front();
            ++packets;
            continue;
        }
        if (!m_acquiring || n + Fx3::kPacketBytes > len || !nextStreamPacket(data + n, now))
            break;
        n += Fx3::kPacketBytes;
        ++packets;
        // The camera ends the transfer at a frame's end.
        if (Fx3::packetMagic(data + n - Fx3::kPacketBytes) == Fx3::kTrailerMagic)
            break;
    }
    if (n == 0)
        return false;
    if (m_acquiring && m_shortTail > 0 && n + size_t(m_shortTail) <= len) {
        std::memset(data + n, 0xEE, size_t(m_shortTail));
        n += size_t(m_shortTail);
    }
    m_lastReadMs = now;
    len = n;
    return true;
}

bool ZrFx3Model::nextStreamPacket(uint8_t *dst, int64_t now)
{
    if (!m_inFrame) {
        if (m_frameLimit && m_started >= m_frameLimit)
            return false;
        if (m_periodMs > 0) {
            if (m_nextDueMs < 0 || m_nextDueMs + 4 * m_periodMs < now)
                m_nextDueMs = now;
            if (now < m_nextDueMs)
                return false;
            m_nextDueMs += m_periodMs;
        }
        m_frameNo = m_started++;
        m_frame = frameLocked(m_frameNo);
        m_packets = std::max<size_t>(2, (m_frame.size() + 999) / 1000);
        m_packet = 0;
        m_inFrame = true;
    }
    const bool lostLeader = m_loseLeader > 0 && m_frameNo % uint64_t(m_loseLeader) == uint64_t(m_loseLeader - 1);
    const bool lostTrailer = m_loseTrailer > 0 && m_frameNo % uint64_t(m_loseTrailer) == uint64_t(m_loseTrailer - 1);
    for (;;) {
        const size_t index = m_packet++;
        const bool leader = index == 0, trailer = index + 1 == m_packets;
        if (trailer) {
            m_inFrame = false;
            ++m_sent;
        }
        if ((leader && lostLeader) || (trailer && lostTrailer)) {
            if (!m_inFrame)
                return nextStreamPacket(dst, now);
            continue;
        }
        const size_t offset = std::min(index * 1000, m_frame.size());
        const size_t bytes = std::min<size_t>(1000, m_frame.size() - offset);
        const uint64_t magic = leader ? Fx3::kLeaderMagic : trailer ? Fx3::kTrailerMagic : Fx3::kPayloadMagic;
        std::memset(dst, 0, Fx3::kPacketBytes);
        for (int i = 0; i < 8; ++i)
            dst[i] = uint8_t(magic >> (8 * i));
        const uint32_t id = uint32_t(m_frameNo);
        for (int i = 0; i < 4; ++i)
            dst[8 + i] = uint8_t(id >> (8 * i));
        const uint16_t field = bytes == 1000 ? m_payloadField : uint16_t(bytes);
        dst[16] = uint8_t(m_width);
        dst[17] = uint8_t(m_width >> 8);
        dst[18] = uint8_t(field);
        dst[19] = uint8_t(field >> 8);
        dst[21] = m_pixelFormat;
        dst[22] = uint8_t(m_height);
        dst[23] = uint8_t(m_height >> 8);
        std::copy_n(m_frame.begin() + long(offset), bytes, dst + 24);
        return true;
    }
}

int64_t ZrFx3Model::streamWaitMs(int64_t now) const
{
    if (!m_acquiring || (!m_inFrame && m_frameLimit && m_started >= m_frameLimit))
        return -1;
    int64_t wait = 0;
    if (m_delayMs > 0 && m_lastReadMs >= 0)
        wait = std::max<int64_t>(wait, m_lastReadMs + m_delayMs - now);
    if (!m_inFrame && m_periodMs > 0 && m_nextDueMs > now)
        wait = std::max<int64_t>(wait, m_nextDueMs - now);
    return std::max<int64_t>(wait, 1);
}

int64_t ZrFx3Model::readyInMs(uint8_t ep) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ep != 0x81)
        return SimModel::readyInMs(ep);
    const int64_t wait = streamWaitMs(Win::Clock::nowMs());
    return wait > 0 ? wait : SimModel::readyInMs(ep);
}

std::vector<uint8_t> ZrFx3Model::frameLocked(uint64_t n) const
{
    std::vector<uint8_t> bytes(size_t(m_width) * m_height);
    auto source = Usb::SimFrameSource::fromPattern(m_pattern, m_seed);
    if (!source)
        source = Usb::SimFrameSource::fromPattern("seeded", m_seed);
    source->fillRows(n, 0, bytes.data(), bytes.size(), 1.0, m_width, bytes.size());
    return bytes;
}

std::vector<uint8_t> ZrFx3Model::frame(uint64_t n) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return frameLocked(n);
}

uint64_t ZrFx3Model::framesStarted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
}

uint64_t ZrFx3Model::framesSent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

void ZrFx3Model::setAcquiring(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_acquiring = on;
    m_inFrame = false; // a frame cut short by a stop is not resumed
}

void ZrFx3Model::setFrameGeometry(uint16_t width, uint16_t height, uint8_t pixelFormat)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_width = width;
    m_height = height;
    m_pixelFormat = pixelFormat;
}

void ZrFx3Model::setFramePattern(const std::string &pattern, uint64_t seed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pattern = pattern;
    m_seed = seed;
}

void ZrFx3Model::setFrameLimit(uint64_t frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frameLimit = frames;
}

void ZrFx3Model::setFramePeriodMs(int64_t ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_periodMs = ms;
}

void ZrFx3Model::setLoseLeaderEvery(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loseLeader = n;
}

void ZrFx3Model::setLoseTrailerEvery(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loseTrailer = n;
}

void ZrFx3Model::setPayloadField(uint16_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payloadField = value;
}

void ZrFx3Model::setShortTransfers(int packets, int tailBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shortPackets = packets;
    m_shortTail = std::clamp(tailBytes, 0, int(Fx3::kPacketBytes) - 1);
}

void ZrFx3Model::setBulkInDelayMs(int64_t ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delayMs = ms;
}

void ZrFx3Model::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_in.clear();
}

} // namespace Usb
