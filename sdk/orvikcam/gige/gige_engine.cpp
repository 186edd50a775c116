#include "gige_engine.h"

#include "gcam_transport.h"
#include "orvikcamlog.h"
#include "winclock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace gige {

namespace {

#define GENG_TRACE(...) ORVIKCAM_LOG_IF(::orvikcam::kLogNormalMask, __VA_ARGS__)
#define GENG_WARN(...) ORVIKCAM_LOG_IF(::orvikcam::kLogErrorMask, __VA_ARGS__)
#define GENG_PACKET(...) ORVIKCAM_LOG_IF(::orvikcam::kLogDetailMask, __VA_ARGS__)

constexpr int kWouldBlock = 10035;
constexpr int kMessageSize = 10040;

// The stream socket's receive buffer: forced past the system limit where allowed.
void setReceiveBuffer(int socket)
{
    int size = GEng::kReceiveBuffer;
#ifdef SO_RCVBUFFORCE
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
#endif
    {
        const int ret = ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        if (ret != 0)
            GENG_WARN("%s: errno = %u, ret = %d", "socksetopt", unsigned(errno), ret);
    }
    int obtained = 0;
    socklen_t length = sizeof obtained;
    ::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &obtained, &length);
    GENG_TRACE("%s: rcvbuf = %d", "GEng", obtained);
}

} // namespace

std::uint32_t GEng::basketCapacity(std::uint64_t frameBytes, std::uint32_t trailer, std::uint32_t payload,
                                   std::uint32_t bufferSize)
{
    if (payload == 0)
        return 0;
    const std::uint64_t capacity = ((frameBytes + trailer) / payload + 35) / 32 * 32;
    if (capacity == 0 || capacity > 0xFFFFFFFFu || 4 * capacity * bufferSize > kMaxBufferBytes)
        return 0;
    return std::uint32_t(capacity);
}

GEng::GEng(GCam &camera, std::uint8_t resolution, bool highDepth, const std::array<std::uint32_t, 4> &region)
    : m_camera(camera), m_resolution(resolution), m_highDepth(highDepth), m_region(region),
      m_headerSize(std::uint32_t(camera.headerSize())), m_payloadSize(camera.payloadSize()),
      m_bufferSize(std::uint32_t(camera.headerSize()) + camera.payloadSize() + 64),
      m_session(camera.sessionId())
{
    const GigeCameraInfo &info = camera.info();
    std::uint64_t pixels = 0;
    if (resolution < info.resolutions.size())
        pixels = std::uint64_t(info.resolutions[resolution].width) * info.resolutions[resolution].height;
    m_capacity = basketCapacity(pixels * (highDepth ? 2 : 1), info.trailerLength, m_payloadSize, m_bufferSize);
    GENG_TRACE("%s: gsize = %u, maxnum = %u, mem = %llu", "GEng", m_bufferSize, m_capacity,
               static_cast<unsigned long long>(4ull * m_bufferSize * m_capacity));
    if (m_capacity == 0) {
        GENG_WARN("%s: out of memory", "GEng");
        m_status = E_OUTOFMEMORY;
        return;
    }
    const std::size_t buffers = 4 * std::size_t(m_capacity);
    try {
        m_memory.reset(new std::uint8_t[buffers * m_bufferSize]);
        m_packets.resize(buffers);
        for (Basket &b : m_baskets)
            b.table.assign(m_capacity, nullptr);
    } catch (const std::bad_alloc &) {
        GENG_WARN("%s: out of memory", "GEng");
        m_memory.reset();
        m_packets.clear();
        m_status = E_OUTOFMEMORY;
        return;
    }
    const std::size_t imageOffset = m_headerSize > 16 ? m_headerSize - 16 : 0;
    for (std::size_t i = 0; i < buffers; ++i) {
        GPkt &p = m_packets[i];
        p.datagram = m_memory.get() + i * m_bufferSize;
        p.header = p.datagram + imageOffset;
        p.payload = p.datagram + m_headerSize;
    }

    sockaddr_in cameraAddress{};
    if (!GigeSockaddrFromText(info.ipText, info.streamPort, cameraAddress)) {
        m_status = E_INVALIDARG;
        return;
    }
    m_socket = socknew(*camera.adapter(), false);
    if (m_socket < 0) {
        m_status = E_FAIL;
        return;
    }
    socklen_t length = sizeof m_local;
    if (::getsockname(m_socket, reinterpret_cast<sockaddr *>(&m_local), &length) != 0) {
        GENG_WARN("%s: getsockname", "GEng");
        m_status = HRESULT_FROM_WIN32(unsigned(errno));
        sockclose(m_socket);
        return;
    }
    setReceiveBuffer(m_socket);
    if (!sockconnect(m_socket, cameraAddress)) {
        m_status = HRESULT_FROM_WIN32(unsigned(errno));
        sockclose(m_socket);
        return;
    }
    GENG_TRACE("%s: host = %s, camera = %s", "GEng", GigeAddressText(m_local).c_str(),
               GigeAddressText(cameraAddress).c_str());

    for (GPkt &p : m_packets)
        give(&p);
    m_broadcastSocket = socknew(*camera.adapter(), true);
    if (m_broadcastSocket >= 0) {
        sockaddr_in broadcast = camera.adapter()->broadcast;
        broadcast.sin_port = htons(info.streamPort);
        sockconnect(m_broadcastSocket, broadcast);
    }
}

GEng::~GEng()
{
    stop();
    GENG_WARN("%s: %s, totalframe = %u, recv = %llu, lost = %llu, ack = %u, discard = %u", "~GEng",
              m_camera.info().ipText.c_str(), m_delivered.load(),
              static_cast<unsigned long long>(m_received.load()),
              static_cast<unsigned long long>(m_requested.load()), m_control.load(), m_discarded.load());
    sockclose(m_socket);
    sockclose(m_broadcastSocket);
}

void GEng::start()
{
    if (m_status == 0 && m_socket >= 0 && !m_thread.joinable())
        m_thread = std::thread([this] { engineThread(); });
}

void GEng::stop()
{
    m_state = 0;
    if (m_thread.joinable())
        m_thread.join();
}

GEngStats GEng::stats() const
{
    GEngStats s;
    s.received = m_received.load();
    s.requested = m_requested.load();
    s.delivered = m_delivered.load();
    s.discarded = m_discarded.load();
    s.control = m_control.load();
    return s;
}

GPkt *GEng::take()
{
    std::lock_guard<std::mutex> lock(m_poolMutex);
    GPkt *p = m_pool;
    if (p)
        m_pool = p->next;
    return p;
}

void GEng::give(GPkt *packet)
{
    std::lock_guard<std::mutex> lock(m_poolMutex);
    packet->next = m_pool;
    m_pool = packet;
}

void GEng::sendRequest(bool start)
{
    StreamRequest r;
    r.sessionId = m_session;
    r.start = start;
    r.resolution = m_resolution;
    r.highDepth = m_highDepth;
    r.payloadSize = m_payloadSize;
    r.left = std::uint16_t(m_region[0]);
    r.top = std::uint16_t(m_region[1]);
    r.width = std::uint16_t(m_region[2] - m_region[0]);
    r.height = std::uint16_t(m_region[3] - m_region[1]);
    socksend(m_socket, encodeStreamRequest(r));
}

void GEng::engineThread()
{
    sendRequest(true);
    loopsock();
    sendRequest(false);
}

void GEng::sendAck(std::uint32_t frame)
{
    if (m_broadcastSocket >= 0)
        socksend(m_broadcastSocket, encodeStreamAck(m_session, frame));
}

void GEng::sendResend(std::uint32_t frame, std::uint32_t first, std::uint32_t last, const char *what)
{
    m_requested += std::uint64_t(last - first) + 1;
    if (m_broadcastSocket >= 0)
        socksend(m_broadcastSocket, encodeResendRequest(m_session, frame, first, last));
    GENG_PACKET("%s: fno = %u, lost = [%u, %u]", what, frame, first, last);
}

void GEng::loopsock()
{
    GENG_TRACE("%s: <--", "loopsock");
    const std::size_t most = m_headerSize + m_payloadSize;
    while (m_state.load() != 0) {
        if (m_flush.exchange(false)) {
            for (Basket &b : m_baskets)
                if (b.frame)
                    discard_basket(b);
            sendAck(0);
        }
        if (m_pause.load())
            for (Basket &b : m_baskets)
                if (b.frame)
                    discard_basket(b);
        GPkt *packet = take();
        if (!packet) {
            Win::Clock::sleepMs(2);
            continue;
        }
        // MSG_TRUNC: the datagram's true length, so an oversize one is seen.
        const ssize_t got = ::recv(m_socket, packet->datagram, most, MSG_TRUNC);
        int error = 0;
        if (got < 0)
            error = (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : errno;
        else if (std::size_t(got) > most)
            error = kMessageSize;
        if (error) {
            give(packet);
            if (error == kWouldBlock) {
                pollfd fd{m_socket, POLLIN, 0};
                if (::poll(&fd, 1, 10) <= 0 && m_received.load() == 0 && m_oversize == 0)
                    sendRequest(true);
                continue;
            }
            if (error == kMessageSize && m_payloadSize > 1408) {
                ++m_oversize;
                const std::uint64_t received = m_received.load();
                if (m_oversize % 100 == 1) {
                    GENG_TRACE("%s: errcode = %u, maybe jumbo frame, emsgsize = %llu, packet = %llu", "loopsock",
                               unsigned(kMessageSize), static_cast<unsigned long long>(m_oversize),
                               static_cast<unsigned long long>(received));
                } else if (received + m_oversize > 100 && m_oversize * 100 / (received + m_oversize) > 10) {
                    GENG_WARN("%s: errcode = %u, maybe jumbo frame, emsgsize = %llu, packet = %llu", "loopsock",
                              unsigned(kMessageSize), static_cast<unsigned long long>(m_oversize),
                              static_cast<unsigned long long>(received));
                    fatal(2);
                    break;
                }
                continue;
            }
            GENG_WARN("%s: errno = %u", "loopsock", unsigned(error));
            fatal(1);
            break;
        }
        const std::size_t length = std::size_t(got);
        ImageHeader h;
        if (length > m_headerSize && parseImageHeader(packet->datagram, length, m_headerSize, h)
            && h.frame > m_lastDelivered && h.packetCount <= m_capacity && h.packet < h.packetCount) {
            ++m_received;
            if (m_pause.load()) {
                ++m_discarded;
                give(packet);
                continue;
            }
            packet->length = std::uint32_t(length - m_headerSize);
            onImage(packet, h.frame, h.packet, h.packetCount);
            continue;
        }
        ++m_received;
        onControl(packet, length);
    }
    GENG_TRACE("%s: -->", "loopsock");
}

void GEng::onImage(GPkt *packet, std::uint32_t frame, std::uint32_t number, std::uint32_t count)
{
    Basket *basket = nullptr;
    for (Basket &b : m_baskets)
        if (b.frame == frame)
            basket = &b;
    if (!basket) {
        for (Basket &b : m_baskets)
            if (b.frame == 0) {
                basket = &b;
                break;
            }
        if (!basket) {
            ++m_discarded;
            give(packet);
            return;
        }
        GENG_PACKET("%s: first packet, fno = %u, pno = %u", "loopsock", frame, number);
        basket->frame = frame;
        basket->count = count;
        basket->held = 1;
        basket->table[number] = packet;
        if (basket->held >= basket->count)
            completeBasket(*basket);
        return;
    }
    // A packet that disagrees with its frame's count would leave empty slots in a "full" basket.
    if (count != basket->count) {
        ++m_discarded;
        give(packet);
        return;
    }
    if (basket->table[number]) {
        GENG_PACKET("%s: duplicated packet, fno = %u, pno = %u", "loopsock", frame, number);
        give(packet);
        return;
    }
    basket->table[number] = packet;
    ++basket->held;
    if (basket->held >= basket->count) {
        completeBasket(*basket);
        return;
    }
    if (number >= 2 && !basket->table[number - 1]) {
        std::uint32_t first = number - 1;
        while (first > 0 && !basket->table[first - 1])
            --first;
        sendResend(frame, first, number - 1, "backward_lost");
    }
}

void GEng::completeBasket(Basket &basket)
{
    if (!check_frame(basket))
        return;
    const std::uint32_t frame = basket.frame;
    scan_frame(basket);
    discardOlder(frame);
    deliverReady();
}

void GEng::onControl(GPkt *packet, std::size_t length)
{
    const std::uint8_t *d = packet->datagram;
    if (length >= 8 && d[0] == 'X' && d[1] == 'W') {
        ++m_control;
        const std::uint32_t f = readU32(d + 4);
        if (d[3] == kKindAck) {
            for (Basket &b : m_baskets) {
                if (b.frame == 0 || b.frame > f || b.held >= b.count)
                    continue;
                for (std::uint32_t p = 0; p < b.count;) {
                    if (b.table[p]) {
                        ++p;
                        continue;
                    }
                    std::uint32_t l = p;
                    while (l + 1 < b.count && !b.table[l + 1])
                        ++l;
                    sendResend(b.frame, p, l, "forward_lost");
                    p = l + 1;
                }
            }
        } else if (d[3] == kKindDrop) {
            bool any = false;
            for (Basket &b : m_baskets)
                if (b.frame && b.frame <= f) {
                    discard_basket(b);
                    any = true;
                }
            if (any)
                deliverReady();
        }
        give(packet);
        sendAck(m_lastDelivered);
        return;
    }
    ++m_discarded;
    give(packet);
    if (length >= 8)
        sendAck(m_lastDelivered);
}

bool GEng::check_frame(const Basket &basket) const
{
    if (basket.held < basket.count)
        return false;
    GENG_PACKET("%s: full, fno = %u, num = %u, tot = %u", "check_frame", basket.frame, basket.held, basket.count);
    const std::uint32_t percent = m_waitPercent.load();
    if (percent == 0)
        return true;
    for (const Basket &o : m_baskets) {
        if (o.frame == 0 || o.frame >= basket.frame)
            continue;
        if (std::uint32_t(o.count * percent / 100) + o.held >= o.count) {
            GENG_PACKET("%s: wait frame, fno = %u, wait = %u", "check_frame", o.frame, o.frame);
            return false;
        }
    }
    return true;
}

void GEng::scan_frame(Basket &basket)
{
    m_lastDelivered = basket.frame;
    const std::uint32_t total = ++m_delivered;
    GENG_PACKET("%s: fno = %u, num = %u, total = %u", "scan_frame", basket.frame, basket.held, total);
    m_camera.deliverFrame(basket.table.data(), basket.held);
    release(basket);
    sendAck(m_lastDelivered);
}

void GEng::discard_basket(Basket &basket)
{
    GENG_PACKET("%s: fno = %u, num = %u, tot = %u", "discard_basket", basket.frame, basket.held, basket.count);
    release(basket);
}

void GEng::release(Basket &basket)
{
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        for (std::uint32_t i = 0; i < basket.count; ++i)
            if (GPkt *p = basket.table[i]) {
                p->next = m_pool;
                m_pool = p;
                basket.table[i] = nullptr;
            }
    }
    basket.frame = basket.held = basket.count = 0;
}

void GEng::discardOlder(std::uint32_t frame)
{
    for (Basket &b : m_baskets)
        if (b.frame && b.frame < frame)
            discard_basket(b);
}

void GEng::deliverReady()
{
    for (;;) {
        Basket *pick = nullptr;
        for (Basket &b : m_baskets)
            if (b.frame && (!pick || b.frame < pick->frame) && check_frame(b))
                pick = &b;
        if (!pick)
            return;
        const std::uint32_t frame = pick->frame;
        scan_frame(*pick);
        discardOlder(frame);
    }
}

void GEng::fatal(std::uint32_t code)
{
    if (m_fatalReported)
        return;
    m_fatalReported = true;
    GENG_WARN("%s: %u", "fatal", code);
    m_state = 0;
    m_camera.raiseEngineEvent(code | 0x80000000u);
}

} // namespace gige
