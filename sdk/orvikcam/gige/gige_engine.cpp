/*
 * Receives a camera's image stream on one thread and hands it complete frames, taking the packets
 * either from a kernel driver or from a UDP socket. The constructor picks the path, allocates the
 * packet buffers and connects; start() then runs engineThread(), which brackets the receive loop
 * with a start and a stop request to the camera. On the socket path a packet buffer goes from the
 * pool into the basket of its frame, then to deliverFrame() and back to the pool, while acks and
 * resend requests go out by broadcast. The baskets belong to the engine thread; pause, flush and
 * stop reach it as atomic flags that the loops read on each pass.
 */
#include "gige_engine.h"

#include "gcam_transport.h"
#include "autoresetevent.h"
#include "orvikcamlog.h"
#include "pktlane.h"
#include "winclock.h"
#include "winsock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <new>
#include <cstring>

namespace gige {

namespace {

#define GENG_TRACE(...) ORVIKCAM_LOG_IF(::orvikcam::kLogNormalMask, __VA_ARGS__)
#define GENG_WARN(...) ORVIKCAM_LOG_IF(::orvikcam::kLogErrorMask, __VA_ARGS__)
#define GENG_FRAME(...) ORVIKCAM_LOG_IF(::orvikcam::kLogDetailMask, __VA_ARGS__)
#define GENG_PACKET(...) ORVIKCAM_LOG_IF(::orvikcam::kFlagLogVerbose, __VA_ARGS__)

// Socket errors are compared as Windows codes because loopsock() translates errno before it tests
// them.
constexpr int kWouldBlock = Win::kWsaWouldBlock;
constexpr int kMessageSize = Win::kWsaMessageSize;

// The stream socket's receive buffer: forced past the system limit where
// allowed, else as large as the system lets it be. false: the socket refused
// the option (errno tells why).
bool setReceiveBuffer(int socket)
{
    int size = GEng::kReceiveBuffer;
#ifdef SO_RCVBUFFORCE
    // The forced option needs a privilege on Linux. When it is refused, or not defined at build
    // time, the braced block below runs and the system limit applies.
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
#endif
    {
        const int ret = ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        if (ret != 0) {
            // Saved before logging, since the log call may change errno and the constructor builds
            // its status from it.
            const int e = errno;
            GENG_WARN("%s: errno = %u, ret = %d", "socksetopt", unsigned(e), ret);
            errno = e;
            return false;
        }
    }
    // Linux reports twice the size it was asked for, to cover its own bookkeeping, so the logged
    // figure can exceed kReceiveBuffer.
    int obtained = 0;
    socklen_t length = sizeof obtained;
    ::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &obtained, &length);
    GENG_TRACE("%s: rcvbuf = %d", "GEng", obtained);
    return true;
}

} // namespace

// Packet slots per basket, in multiples of 32, with at least 4 more than the whole payloads in the
// frame. For 2073600 bytes, no trailer and a payload of 1400: 1481 + 35 = 1516, rounded down to
// 1504. Returns 0, which the constructor reports as out of memory, for a zero payload or when four
// baskets of such buffers would pass kMaxBufferBytes.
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

// Failures do not throw: they leave a code in m_status and return early, and start() then refuses
// to run. The stride rounds the buffer size up to a multiple of 8, for example 1500 to 1504, so
// that each GPkt placed in the block stays aligned.
GEng::GEng(GCam &camera, std::uint8_t resolution, bool highDepth, const std::array<std::uint32_t, 4> &region)
    : m_camera(camera), m_resolution(resolution), m_highDepth(highDepth), m_region(region),
      m_headerSize(std::uint32_t(camera.headerSize())), m_payloadSize(camera.payloadSize()),
      m_bufferSize(std::uint32_t(camera.headerSize()) + camera.payloadSize() + 64),
      m_stride((m_bufferSize + 7) / 8 * 8), m_session(camera.sessionId())
{
    const GigeCameraInfo &info = camera.info();
    probeDriver();
    std::uint64_t pixels = 0;
    // An index outside the camera's list leaves pixels at 0, so the capacity then covers little
    // more than the trailer.
    if (resolution < info.resolutions.size())
        pixels = std::uint64_t(info.resolutions[resolution].width) * info.resolutions[resolution].height;
    m_capacity = basketCapacity(pixels * (highDepth ? 2 : 1), info.trailerLength, m_payloadSize, m_stride);
    GENG_TRACE("%s: gsize = %u, maxnum = %u, mem = %llu", "GEng", m_bufferSize, m_capacity,
               static_cast<unsigned long long>(4ull * m_bufferSize * m_capacity));
    if (m_capacity == 0) {
        GENG_WARN("%s: out of memory", "GEng");
        m_status = E_OUTOFMEMORY;
        return;
    }
    const std::size_t buffers = 4 * std::size_t(m_capacity);
    try {
        // Allocated as 64-bit words to get 8-byte alignment; the division is exact because the
        // stride is a multiple of 8.
        m_memory.reset(new std::uint64_t[buffers * m_stride / 8]);
        for (Basket &b : m_baskets)
            b.table.assign(m_capacity, nullptr);
    } catch (const std::bad_alloc &) {
        GENG_WARN("%s: out of memory", "GEng");
        m_memory.reset();
        m_status = E_OUTOFMEMORY;
        return;
    }
    m_bufferCount = buffers;
    // The header pointer is set to the 16 bytes just before the payload, or to the start of the
    // datagram when the whole header is no longer than 16.
    const std::size_t imageOffset = m_headerSize > 16 ? m_headerSize - 16 : 0;
    for (std::size_t i = 0; i < buffers; ++i) {
        GPkt *p = new (packetAt(i)) GPkt;
        p->header = p->datagram() + imageOffset;
        p->payload = p->datagram() + m_headerSize;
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
    // The local address has to be known before binddrv(), because bindRecord() copies it into the
    // packet headers given to the driver.
    socklen_t length = sizeof m_local;
    if (::getsockname(m_socket, reinterpret_cast<sockaddr *>(&m_local), &length) != 0) {
        GENG_WARN("%s: getsockname", "GEng");
        m_status = HRESULT_FROM_WIN32(unsigned(errno));
        sockclose(m_socket);
        return;
    }
    if (!setReceiveBuffer(m_socket)) {
        m_status = HRESULT_FROM_WIN32(unsigned(errno));
        sockclose(m_socket);
        return;
    }
    if (!sockconnect(m_socket, cameraAddress)) {
        m_status = HRESULT_FROM_WIN32(unsigned(errno));
        sockclose(m_socket);
        return;
    }
    GENG_TRACE("%s: host = %s, camera = %s", "GEng", GigeAddressText(m_local).c_str(),
               GigeAddressText(cameraAddress).c_str());
    // With the driver bound, the constructor ends here: the pool stays empty and no broadcast
    // socket is opened, as loopdrv() uses neither. A failed bind clears m_driver, and the setup
    // goes on for the socket path.
    if (m_driver && binddrv())
        return;

    for (std::size_t i = 0; i < m_bufferCount; ++i)
        give(packetAt(i));
    // Failing to get this socket is not an error of the engine. sendAck() and sendResend() then
    // send nothing, and lost packets are not asked for again.
    m_broadcastSocket = socknew(*camera.adapter(), true);
    if (m_broadcastSocket >= 0) {
        sockaddr_in broadcast = camera.adapter()->broadcast;
        broadcast.sin_port = htons(info.streamPort);
        sockconnect(m_broadcastSocket, broadcast);
    }
}

// The order matters: the thread ends first, the statistics are read while the driver is still open
// to answer, then the driver closes, and the sockets go last.
GEng::~GEng()
{
    stop();
    const GEngStats s = stats();
    if (m_driver) {
        Pkt::close(m_driver); // its reader ends before the socket closes
        m_driver = nullptr;
    }
    GENG_WARN("%s: %s, totalframe = %u, recv = %llu, lost = %llu, ack = %u, discard = %u", "~GEng",
              m_camera.info().ipText.c_str(), s.delivered, static_cast<unsigned long long>(s.received),
              static_cast<unsigned long long>(s.requested), s.control, s.discarded);
    sockclose(m_socket);
    sockclose(m_broadcastSocket);
}

// Does nothing after a failed construction or while a thread is still joinable. It does not raise
// m_state again, so an engine that was stopped is not restarted by calling it.
void GEng::start()
{
    if (m_status == 0 && m_socket >= 0 && !m_thread.joinable())
        m_thread = std::thread([this] { engineThread(); });
}

// May be called from within a frame or event callback. On the engine thread it only lowers the
// flag, since a thread cannot join itself; the loop ends after the callback returns, and a later
// call from another thread does the join.
void GEng::stop()
{
    m_state = 0;
    if (m_thread.joinable() && !onEngineThread())
        m_thread.join();
}

// The driver keeps its own counters, so with it the member counters are not consulted. If the
// query fails, the result is a default-constructed record.
GEngStats GEng::stats() const
{
    GEngStats s;
    if (m_driver) {
        std::uint8_t out[Pkt::kStatisticsSize] = {};
        std::uint32_t error = 0;
        if (!Pkt::control(m_driver, Pkt::kStatistics, nullptr, 0, out, sizeof out, error)) {
            GENG_WARN("%s: errno = %u", "statdrv", error);
            return s;
        }
        std::memcpy(&s.received, out, 8);
        std::memcpy(&s.requested, out + 8, 8);
        s.delivered = readU32(out + 16);
        s.discarded = readU32(out + 20);
        s.control = readU32(out + 24);
        return s;
    }
    s.received = m_received.load();
    s.requested = m_requested.load();
    s.delivered = m_delivered.load();
    s.discarded = m_discarded.load();
    s.control = m_control.load();
    return s;
}

// Pops the most recently returned buffer, or gives null when the pool is empty. The caller owns
// the buffer until it goes back through give() or release().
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

// The region is stored as left, top, right, bottom, but the request carries a size: 100, 50, 740,
// 530 is sent as 640 x 480 at 100, 50.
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

// The stop request goes out however the loop ended, so the camera is also told to stop after a
// fatal error.
void GEng::engineThread()
{
    sendRequest(true);
    if (m_driver)
        loopdrv();
    else
        loopsock();
    sendRequest(false);
}

// Acknowledges the last delivered frame, or 0 after a flush until the next delivery.
void GEng::sendAck()
{
    if (m_broadcastSocket >= 0)
        socksend(m_broadcastSocket, encodeStreamAck(m_session, m_ackFrame));
}

// Both ends are inclusive, so 3 to 5 asks for three packets. The count grows by packets requested,
// not packets lost: one that is asked for twice counts twice.
void GEng::sendResend(std::uint32_t frame, std::uint32_t first, std::uint32_t last, const char *what)
{
    m_requested += std::uint64_t(last - first) + 1;
    if (m_broadcastSocket >= 0)
        socksend(m_broadcastSocket, encodeResendRequest(m_session, frame, first, last));
    GENG_PACKET("%s: fno = %u, lost = [%u, %u]", what, frame, first, last);
}

// Socket path. Each pass handles flush and pause, takes a free buffer and reads one datagram
// straight into it. The buffer must end each pass in a basket or back in the pool, otherwise the
// pool slowly drains.
void GEng::loopsock()
{
    GENG_TRACE("%s: <--", "loopsock");
    const std::size_t most = m_headerSize + m_payloadSize;
    while (m_state.load() != 0) {
        // The exchange consumes the request, so one flush acts once. m_lastDelivered is kept, so
        // packets of frames already delivered are still refused afterwards.
        if (m_flush.exchange(false)) {
            for (Basket &b : m_baskets)
                if (b.frame)
                    discard_basket(b);
            m_ackFrame = 0;
            sendAck();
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
        const ssize_t got = ::recv(m_socket, packet->datagram(), most, MSG_TRUNC);
        int error = 0;
        if (got < 0)
            error = Win::wsaErrorFromErrno(errno);
        else if (std::size_t(got) > most)
            error = kMessageSize;
        if (error) {
            give(packet);
            if (error == kWouldBlock) {
                // Waits at most 10 ms, which also bounds how long stop() waits on an idle stream.
                // The start request is repeated only while no datagram at all has arrived, in case
                // the first one was lost.
                pollfd fd{m_socket, POLLIN, 0};
                if (::poll(&fd, 1, 10) <= 0 && m_received.load() == 0 && m_oversize == 0)
                    sendRequest(true);
                continue;
            }
            // Oversize datagrams are tolerated up to a share only with payloads above 1408; with
            // smaller ones they end the loop like other socket errors.
            if (error == kMessageSize && m_payloadSize > 1408) {
                ++m_oversize;
                const std::uint64_t received = m_received.load();
                if (m_oversize % 100 == 1) {
                    // Logs the 1st, 101st, 201st and so on; the share is tested on the others.
                    // With 150 received and 20 oversize, 2000 / 170 = 11 exceeds 10 and the engine
                    // gives up; with 200 received, 2000 / 220 = 9 and it goes on.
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
        // These tests protect the baskets: the count must fit the table and the number must lie
        // below the count. Requiring a frame above the last delivered one also excludes frame 0,
        // which marks a free basket. A late packet of a delivered frame falls through to
        // onControl(), which discards it and answers with an ack.
        if (length > m_headerSize && parseImageHeader(packet->datagram(), length, m_headerSize, h)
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

// Takes ownership of the packet: it is stored in the basket of its frame, or returned to the pool
// when it is a duplicate, contradicts the basket's count or finds no free basket.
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
        // A frame made of a single packet is already complete here.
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
    // A hole is requested when the packet right behind it arrives. With 0, 1 and 2 present and 6
    // arriving, first walks back from 5 to 3 and packets 3 to 5 are requested. The next packet
    // finds its predecessor in place, so the same hole is not requested again here. Packets
    // missing before the first arrival of a frame are left to the ack branch of onControl().
    if (number >= 2 && !basket->table[number - 1]) {
        std::uint32_t first = number - 1;
        while (first > 0 && !basket->table[first - 1])
            --first;
        sendResend(frame, first, number - 1, "backward_lost");
    }
}

// When check_frame() holds the frame back, the basket stays full and deliverReady() picks it up
// later.
void GEng::completeBasket(Basket &basket)
{
    if (!check_frame(basket))
        return;
    // Copied first because scan_frame() releases the basket and zeroes its number.
    const std::uint32_t frame = basket.frame;
    scan_frame(basket);
    discardOlder(frame);
    deliverReady();
}

// Handles datagrams that were not accepted as image packets, and always returns the buffer to the
// pool.
void GEng::onControl(GPkt *packet, std::size_t length)
{
    const std::uint8_t *d = packet->datagram();
    if (length >= 8 && d[0] == 'X' && d[1] == 'W') {
        ++m_control;
        const std::uint32_t f = readU32(d + 4);
        // For frames up to f, each run of empty slots becomes one request: with 8 packets and 2, 3
        // and 6 missing, that is 2 to 3 and then 6 to 6.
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
            // Full baskets that were waiting are dropped too. Removing older frames can free a
            // newer one from its wait, hence the delivery attempt afterwards.
            for (Basket &b : m_baskets)
                if (b.frame && b.frame <= f) {
                    discard_basket(b);
                    any = true;
                }
            if (any)
                deliverReady();
        }
        give(packet);
        sendAck();
        return;
    }
    ++m_discarded;
    give(packet);
    if (length >= 8)
        sendAck();
}

// True when the basket is full and no older frame is close enough to completion to be worth
// waiting for. A wait percent of 0 turns the waiting off.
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
        // The older frame is waited for when its missing packets are within the percentage: with
        // 1000 packets and 10 percent, from 900 held. An older frame that is itself full always
        // passes this test, which keeps delivery in order.
        if (std::uint32_t(o.count * percent / 100) + o.held >= o.count) {
            GENG_PACKET("%s: wait frame, fno = %u, wait = %u", "check_frame", o.frame, o.frame);
            return false;
        }
    }
    return true;
}

// Delivers on the engine thread. The packets return to the pool as soon as deliverFrame() comes
// back, so the receiver must not keep the pointers, and a slow receiver delays reading the socket.
void GEng::scan_frame(Basket &basket)
{
    m_lastDelivered = m_ackFrame = basket.frame;
    const std::uint32_t total = ++m_delivered;
    GENG_FRAME("%s: fno = %u, num = %u, total = %u", "scan_frame", basket.frame, basket.held, total);
    m_camera.deliverFrame(basket.table.data(), basket.held);
    release(basket);
    sendAck();
}

// The packets dropped with a basket are not added to m_discarded, which counts only those refused
// one by one.
void GEng::discard_basket(Basket &basket)
{
    GENG_FRAME("%s: fno = %u, num = %u, tot = %u", "discard_basket", basket.frame, basket.held, basket.count);
    release(basket);
}

// Returns the packets under a single lock. The slots must be cleared, since onImage() takes a
// filled slot for a duplicate, and the count may be zeroed only after the sweep that depends on
// it.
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

// Once a newer frame has been delivered, loopsock() refuses further packets of older ones, so
// their baskets could no longer fill.
void GEng::discardOlder(std::uint32_t frame)
{
    for (Basket &b : m_baskets)
        if (b.frame && b.frame < frame)
            discard_basket(b);
}

// Delivers the lowest deliverable frame and looks again, because each delivery may end the wait of
// another. It terminates because each round frees at least one basket.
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

// The stored value serves check_frame() and a later bind record; a driver that is already open is
// told directly.
void GEng::setWaitPercent(std::uint32_t percent)
{
    m_waitPercent = percent;
    if (m_driver)
        driverSet(0x40000001, percent, "put");
}

void GEng::setPause(bool pause)
{
    m_pause = pause;
    if (m_driver)
        driverSet(0x40000003, pause ? 1 : 0, "put");
}

// A refused setting is only logged, so the caller does not learn of it.
void GEng::driverSet(std::uint32_t code, std::uint32_t value, const char *what)
{
    std::uint8_t in[8];
    writeU32(in, code);
    writeU32(in + 4, value);
    std::uint32_t error = 0;
    if (!Pkt::control(m_driver, Pkt::kSet, in, sizeof in, nullptr, 0, error))
        GENG_WARN("%s: errno = %u", what, error);
}

// Leaves m_driver null when the socket path is to be used. Only a "not found" answer for the
// adapter's MAC rules the driver out here; after other errors it is kept and the bind decides.
void GEng::probeDriver()
{
    std::uint32_t error = 0;
    m_driver = Pkt::open(u"\\\\.\\pktlane", error);
    if (!m_driver) {
        GENG_WARN("%s: failed to open performance driver, errno = %u", "GEng", error);
        return;
    }
    const auto &mac = m_camera.adapter()->mac;
    if (!Pkt::control(m_driver, Pkt::kFindMac, mac.data(), mac.size(), nullptr, 0, error)
        && error == Pkt::kErrorNotFound) {
        GENG_WARN("%s: performance driver found mac failed, maybe it is disabled for this NIC", "GEng");
        Pkt::close(m_driver);
        m_driver = nullptr;
        return;
    }
    GENG_TRACE("%s: performance driver ok", "GEng");
}

// Builds the fixed 120-byte record of the bind call. It holds the raw addresses of the packet
// memory and of the event, so both must stay alive until the driver is closed.
std::array<std::uint8_t, 120> GEng::bindRecord() const
{
    std::array<std::uint8_t, 120> r{};
    std::uint8_t *p = r.data();
    const GigeCameraInfo &info = m_camera.info();
    writeU32(p, m_capacity);
    writeU32(p + 4, info.headerKind);
    writeU32(p + 8, m_headerSize);
    writeU32(p + 12, m_payloadSize);
    writeU32(p + 16, m_headerSize + m_payloadSize);
    writeU32(p + 20, m_stride);
    writeU32(p + 24, m_waitPercent.load());
    p[28] = m_session;
    const std::uint64_t memory = reinterpret_cast<std::uintptr_t>(m_memory.get());
    std::memcpy(p + 32, &memory, 8);
    const auto &adapterMac = m_camera.adapter()->mac;
    std::memcpy(p + 40, adapterMac.data(), 6);
    std::memcpy(p + 46, info.mac.data(), 6);
    p[52] = 0x08;
    sockaddr_in cameraAddress{};
    GigeSockaddrFromText(info.ipText, info.streamPort, cameraAddress);
    std::memcpy(p + 56, &cameraAddress.sin_addr, 4);
    std::memcpy(p + 60, &m_local.sin_addr, 4);
    std::memcpy(p + 64, &cameraAddress.sin_port, 2);
    std::memcpy(p + 66, &m_local.sin_port, 2);
    // Ethernet, IPv4 and UDP headers of the 30-byte datagrams the driver sends.
    std::uint8_t *e = p + 68;
    // The header template is addressed to the Ethernet and IPv4 broadcast addresses. It spans 14
    // bytes of Ethernet from 68, 20 of IPv4 from 82 and 8 of UDP from 102.
    std::memset(e, 0xFF, 6);
    std::memcpy(e + 6, adapterMac.data(), 6);
    e[12] = 0x08;
    std::uint8_t *ip = p + 82;
    ip[0] = 0x45;
    // Total IPv4 length: 20 + 8 + 30 = 58. The UDP length below leaves out the IPv4 header: 8 + 30
    // = 38.
    ip[3] = 58;
    ip[8] = 64;
    ip[9] = 17;
    std::memcpy(ip + 12, &m_local.sin_addr, 4);
    std::memset(ip + 16, 0xFF, 4);
    // Computed once the other header fields are set and while its own two bytes are still zero, as
    // the IPv4 checksum requires.
    const std::uint16_t sum = Pkt::ipv4Checksum(ip, 20);
    ip[10] = std::uint8_t(sum >> 8);
    ip[11] = std::uint8_t(sum);
    std::uint8_t *udp = p + 102;
    std::memcpy(udp, &m_local.sin_port, 2);
    std::memcpy(udp + 2, &cameraAddress.sin_port, 2);
    udp[5] = 38;
    const std::uint64_t event = reinterpret_cast<std::uintptr_t>(m_event.get());
    std::memcpy(p + 112, &event, 8);
    return r;
}

// The event must exist before bindRecord() copies its address. On failure the driver is closed and
// cleared, which sends the constructor down the socket path.
bool GEng::binddrv()
{
    m_event = std::make_unique<Win::AutoResetEvent>();
    Pkt::adoptSocket(m_driver, m_socket);
    const auto record = bindRecord();
    std::uint32_t error = 0;
    if (Pkt::control(m_driver, Pkt::kBind, record.data(), record.size(), nullptr, 0, error)) {
        GENG_TRACE("%s: ok", "binddrv");
        return true;
    }
    if (error == Pkt::kErrorNotFound)
        GENG_WARN("%s: performance driver bind failed, maybe it is disabled for this NIC", "binddrv");
    else
        GENG_WARN("%s: performance driver bind failed, errno = %u", "binddrv", error);
    Pkt::close(m_driver);
    m_driver = nullptr;
    return false;
}

// Driver path: the driver assembles the frames, and each read returns one result with its type at
// offset 0, the frame number or status at 8, the packet count at 12 and packet addresses from 16.
void GEng::loopdrv()
{
    GENG_TRACE("%s: <--", "loopdrv");
    std::vector<std::uint8_t> result(std::size_t(m_capacity) * 8 + 24);
    std::vector<const GPkt *> table(m_capacity);
    while (m_state.load() != 0) {
        if (m_flush.exchange(false))
            driverSet(0x40000002, 0, "loopdrv");
        // Cleared on each pass so that a read which fills in nothing looks like type 0 with status
        // 0, meaning no news, instead of repeating the last result.
        std::memset(result.data(), 0, 24);
        std::uint32_t error = 0;
        if (!Pkt::control(m_driver, Pkt::kRead, nullptr, 0, result.data(), result.size(), error)) {
            GENG_WARN("%s: errno = %u", "loopdrv", error);
        } else {
            const std::uint32_t type = readU32(result.data());
            if (type == 1) {
                const std::uint32_t frame = readU32(&result[8]);
                // Limited to the capacity, for which both the table and the result buffer are
                // sized.
                const std::uint32_t count = std::min(readU32(&result[12]), m_capacity);
                GENG_FRAME("%s: fno = %u, num = %u", "loopdrv", frame, count);
                for (std::uint32_t i = 0; i < count; ++i) {
                    std::uint64_t address = 0;
                    std::memcpy(&address, &result[16 + 8 * std::size_t(i)], 8);
                    table[i] = reinterpret_cast<const GPkt *>(static_cast<std::uintptr_t>(address));
                }
                m_camera.deliverFrame(table.data(), count);
                // The release follows the delivery because the packets are in use until
                // deliverFrame() returns. The loop then reads again without waiting, to fetch
                // frames that are already queued.
                if (!Pkt::control(m_driver, Pkt::kRelease, nullptr, 0, nullptr, 0, error))
                    GENG_WARN("%s: errno = %u", "loopdrv", error);
                continue;
            }
            if (type == 2) {
                sendRequest(true);
            } else if (type == 0) {
                const std::uint32_t status = readU32(&result[8]);
                if (status == 0xC00002B6u)
                    GENG_WARN("%s: fatal, maybe performance driver is disabled for this NIC", "loopdrv");
                else if (status)
                    GENG_WARN("%s: fatal, status = 0x%08x", "loopdrv", status);
                if (status) {
                    fatal(1);
                    break;
                }
            } else {
                GENG_WARN("%s: bad type = %d", "loopdrv", int(type));
            }
        }
        // Reached when no frame was returned, also after a failed read, which is simply tried
        // again. The 10 ms limit lets the loop notice a stop or flush without an event.
        m_event->wait(10);
    }
    GENG_TRACE("%s: -->", "loopdrv");
}

// Only the first call has an effect. It lowers m_state so that the loop ends, and reports the code
// with the top bit set: 2 becomes 0x80000002.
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
