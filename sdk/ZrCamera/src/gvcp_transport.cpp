/*
 * Finds cameras by broadcast, runs register, memory and address commands against them, and opens,
 * reads and closes their image streams. A command takes its request id, device index and local
 * port from the peer tables, sends under the device's lock, and polls the packet service until an
 * answer with the same id arrives or time runs out. Discover has to start the service first, since
 * commands are refused until it has. Open streams sit in a table of shared channels under the
 * global lock, which is released before a frame is waited for.
 */
#include "gvcp_transport.h"

#include "gvspchannel.h"
#include "packetservice.h"
#include "winclock.h"
#include "zrcameraconstants.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr Gvcp::Ip4 kBroadcast{255, 255, 255, 255};
constexpr std::uint32_t kDiscoveryQueueBound = 50000;

std::string dotted(const Gvcp::Ip4 &a)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return text;
}

Gvcp::Ip4 bytesOf(std::uint32_t networkOrder)
{
    Gvcp::Ip4 a;
    std::memcpy(a.data(), &networkOrder, 4);
    return a;
}

// The id comparison drops a late answer to an earlier request that had already timed out. The
// whole buffer size is passed because the receive call reports no length.
bool isAcceptedAnswer(const std::uint8_t *frame, std::uint16_t id, Gvcp::Ack &ack)
{
    Gvcp::FrameView view;
    return Gvcp::decodeFrame(frame, Gvcp::kFrameBufferBytes, view) && view.sourcePort == Gvcp::kPort &&
           Gvcp::decodeAck(view.udp, view.udpBytes, ack) && ack.id == id;
}

} // namespace

GvcpClient::GvcpClient(PacketService *service, AdapterSource adapters, ReceiverFactory receivers)
    : m_service(service), m_adapters(std::move(adapters)), m_receivers(std::move(receivers))
{
    // The default factory captures the service pointer, not the client, so the service has to
    // outlive the channels made here.
    if (!m_receivers)
        m_receivers = [service](const Gvcp::Ip4 &device, unsigned slot, std::uint16_t hostPort) {
            return std::make_shared<GvspChannel>(service, device, slot, hostPort);
        };
}

// Dropping the last reference to a channel joins its receive thread, so this can block until the
// threads have left their loops. The service is not owned and has to exist until then.
GvcpClient::~GvcpClient()
{
    for (auto &slot : m_streams)
        slot.reset();
    m_initialised = 0;
}

// Each peer key has its own local port, which keeps the answers of different peers apart when they
// are polled by port.
std::uint16_t GvcpClient::localPortOf(std::uint32_t keyIndex)
{
    return std::uint16_t(ZrCamera::kCommandPortBase + keyIndex);
}

std::vector<GvcpAdapter> GvcpClient::ListAdapters() const
{
    std::vector<GvcpAdapter> out;
    if (!m_adapters)
        return out;
    for (const Win::IpAdapter &a : m_adapters()) {
        // An adapter without an IPv4 address cannot be a sender.
        if (a.ipv4 == 0)
            continue;
        out.push_back({bytesOf(a.ipv4), bytesOf(a.ipv4Mask)});
        if (out.size() == 256)
            break;
    }
    return out;
}

// Restarts the service, sends one request per adapter, and collects answers for the full timeout
// because the number of cameras is not known beforehand. A timeout of 0 collects nothing.
std::uint32_t GvcpClient::Discover(GvcpDeviceList *list, std::uint32_t timeoutMs)
{
    if (!list || !m_service)
        return kGvcpParameter;
    list->count = 0;
    m_service->uninit();
    char errorText[1024] = {};
    // A failed start gives result 0 with an empty list; isInitialised() tells it apart from a
    // search that found no camera.
    if (m_service->init(errorText, sizeof errorText) != 0) {
        m_initialised = 0;
        return 0;
    }
    m_service->setQueueNumMax(kDiscoveryQueueBound);
    m_initialised = 1;

    const std::vector<GvcpAdapter> adapters = ListAdapters();
    const std::vector<std::uint8_t> request = Gvcp::encodeDiscovery();
    std::size_t failed = 0;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        Gvcp::Ip4 broadcast;
        for (int b = 0; b < 4; ++b)
            broadcast[b] = std::uint8_t(adapters[i].address[b] | ~adapters[i].mask[b]);
        const std::string local = dotted(adapters[i].address);
        if (m_service->sendDataByAdapter(broadcast.data(), Gvcp::kPort,
                                         std::uint16_t(ZrCamera::kDiscoveryPortBase + i), std::uint32_t(request.size()),
                                         request.data(), local.c_str()) != 0)
            ++failed;
    }
    // One successful send is enough to go on. Without adapters both numbers are 0, which also
    // counts as a failed send.
    if (failed == adapters.size())
        return kGvcpSendFailed;

    std::vector<std::uint8_t> frame(Gvcp::kFrameBufferBytes);
    const std::int64_t start = Win::Clock::nowMs();
    while (Win::Clock::nowMs() - start < std::int64_t(timeoutMs)) {
        // The pause applies when nothing is queued; waiting packets are drained without a delay.
        if (m_service->receiveData(frame.data()) != 0) {
            Win::Clock::sleepMs(10);
            continue;
        }
        Gvcp::DeviceRecord record;
        if (!Gvcp::parseDiscoveryFrame(frame.data(), frame.size(), record))
            continue;
        // A camera that answers through two adapters is listed once. The same MAC with another
        // current address stays a separate entry.
        const bool duplicate = std::any_of(list->records, list->records + list->count, [&](const auto &r) {
            return std::memcmp(r.mac, record.mac, 6) == 0 && std::memcmp(r.currentIp, record.currentIp, 4) == 0;
        });
        // Once the 64 records are full, further answers are still read but dropped.
        if (!duplicate && list->count < kGvcpSlots)
            list->records[list->count++] = record;
    }
    // The list is usable only if every camera in it passed the filter call, so one failure empties
    // it again.
    for (std::uint32_t i = 0; i < list->count; ++i)
        if (m_service->addFilterIp(list->records[i].currentIp) != 0) {
            list->count = 0;
            return kGvcpFilterFailed;
        }
    return 0;
}

// The caller holds m_global. Entries are appended and not removed, so an index stays valid for the
// client's lifetime; deviceIndex must not be null.
std::uint32_t GvcpClient::deviceIndexLocked(const Gvcp::Ip4 &address, std::uint32_t *deviceIndex)
{
    const auto it = std::find(m_devices.begin(), m_devices.end(), address);
    if (it != m_devices.end()) {
        *deviceIndex = std::uint32_t(it - m_devices.begin());
        return 0;
    }
    if (m_devices.size() >= kGvcpSlots)
        return kGvcpParameter;
    m_devices.push_back(address);
    *deviceIndex = std::uint32_t(m_devices.size() - 1);
    return 0;
}

// An unknown address is added to the table by asking for it, but no request id is used up.
std::uint32_t GvcpClient::DeviceIndex(const Gvcp::Ip4 &address, std::uint32_t *deviceIndex)
{
    std::lock_guard<std::mutex> guard(m_global);
    return deviceIndexLocked(address, deviceIndex);
}

std::uint32_t GvcpClient::PeerLookup(const Gvcp::Ip4 &address, std::uint16_t port, std::uint16_t *id,
                                     std::uint32_t *deviceIndex, std::uint32_t *keyIndex)
{
    const std::string key = dotted(address) + ":" + std::to_string(port);
    std::lock_guard<std::mutex> guard(m_global);
    const auto known = std::find(m_peerKeys.begin(), m_peerKeys.end(), key);
    // Checked before the device is added, as the device limit is checked before the key is added,
    // so a refused lookup leaves neither table half filled.
    if (known == m_peerKeys.end() && m_peerKeys.size() >= kGvcpSlots)
        return kGvcpParameter;
    std::uint32_t device = 0;
    if (const std::uint32_t result = deviceIndexLocked(address, &device))
        return result;
    std::uint32_t position;
    std::uint16_t requestId;
    // A new key uses id 1 for this call and stores 2 for the next one. m_peerKeys and m_nextIds
    // grow together, so one position serves both.
    if (known == m_peerKeys.end()) {
        m_peerKeys.push_back(key);
        m_nextIds.push_back(2);
        position = std::uint32_t(m_peerKeys.size() - 1);
        requestId = 1;
    } else {
        position = std::uint32_t(known - m_peerKeys.begin());
        requestId = m_nextIds[position] == 0 ? 1 : m_nextIds[position];
        // The counter skips 0 on wrapping: a stored 65535 is used now and 1 is stored for the next
        // call.
        m_nextIds[position] = requestId == 0xFFFF ? 1 : std::uint16_t(requestId + 1);
    }
    // The three outputs are optional, but the id counter advances even when id is null.
    if (id)
        *id = requestId;
    if (deviceIndex)
        *deviceIndex = device;
    if (keyIndex)
        *keyIndex = position;
    return 0;
}

// Creates the mutex on first use. The global lock is released on return, before the caller locks
// the result, which keeps the two from being held together. The mutex lives behind a pointer that
// is not replaced, so the reference stays good as long as the client.
std::mutex &GvcpClient::deviceLock(std::uint32_t deviceIndex)
{
    std::lock_guard<std::mutex> guard(m_global);
    auto &slot = m_deviceLocks[deviceIndex % kGvcpSlots];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}

// Takes the request id before the device lock is held, so two threads may send their ids out of
// order. That does no harm because answers are matched by equality.
std::uint32_t GvcpClient::prepare(const Gvcp::Ip4 &address, Exchange &exchange)
{
    std::uint32_t keyIndex = 0;
    if (const std::uint32_t result =
            PeerLookup(address, Gvcp::kPort, &exchange.id, &exchange.deviceIndex, &keyIndex))
        return result;
    exchange.destination = address;
    exchange.replyFrom = address;
    exchange.localPort = localPortOf(keyIndex);
    exchange.broadcast = address == kBroadcast;
    // Called for its side effect of creating the mutex; nothing is locked here.
    deviceLock(exchange.deviceIndex);
    return 0;
}

// Holds the device lock for the whole exchange, so commands to one device run one after another
// while other devices proceed. A caller may therefore wait for an earlier exchange before its own
// timeout starts.
std::uint32_t GvcpClient::transact(const Exchange &exchange, const std::vector<std::uint8_t> &datagram,
                                   std::uint32_t timeoutMs, const GvcpPauses &pauses, Gvcp::Ack &ack,
                                   const std::function<void()> &beforeSend)
{
    // One receive buffer per thread, kept between calls: the decoded ack can refer to it after
    // this function has returned.
    thread_local std::vector<std::uint8_t> frame(Gvcp::kFrameBufferBytes);
    if (!m_service)
        return kGvcpSendFailed;
    std::lock_guard<std::mutex> device(deviceLock(exchange.deviceIndex));
    // Runs under the device lock just before the send, so whatever it sets up is in place before
    // an answer can arrive.
    if (beforeSend)
        beforeSend();
    if (exchange.broadcast) {
        const std::vector<GvcpAdapter> adapters = ListAdapters();
        std::size_t failed = 0;
        for (const GvcpAdapter &a : adapters)
            if (m_service->sendDataByAdapter(exchange.destination.data(), Gvcp::kPort, exchange.localPort,
                                             std::uint32_t(datagram.size()), datagram.data(),
                                             dotted(a.address).c_str()) != 0)
                ++failed;
        // As in Discover, an empty adapter list counts as a failed send.
        if (failed == adapters.size())
            return kGvcpSendFailed;
    } else if (m_service->sendData(exchange.destination.data(), Gvcp::kPort, exchange.localPort,
                                   std::uint32_t(datagram.size()), datagram.data()) != 0) {
        return kGvcpSendFailed;
    }
    // This pause comes before the clock is read, so it adds to timeoutMs and does not shorten it.
    if (pauses.afterSend > 0)
        Win::Clock::sleepMs(pauses.afterSend);
    const std::int64_t start = Win::Clock::nowMs();
    // With a timeout of 0 the queue is not looked at, and the result is kGvcpTimeout although the
    // datagram was sent.
    while (Win::Clock::nowMs() - start < std::int64_t(timeoutMs)) {
        if (m_service->receiveDataByIpPort(exchange.replyFrom.data(), exchange.localPort, frame.data()) != 0) {
            if (pauses.idle > 0)
                Win::Clock::sleepMs(pauses.idle);
            continue;
        }
        // A packet that is not the answer has been taken from the queue and is lost; the wait goes
        // on within the same time limit.
        if (isAcceptedAnswer(frame.data(), exchange.id, ack))
            return 0;
        if (pauses.other > 0)
            Win::Clock::sleepMs(pauses.other);
    }
    return kGvcpTimeout;
}

// Common path of the register and memory commands: build makes the datagram once the id is known,
// and check judges the answer's form. check runs only for status 0, so it need not handle refused
// commands.
std::uint32_t GvcpClient::command(const Gvcp::Ip4 &address, std::uint32_t timeoutMs, const GvcpPauses &pauses,
                                  const std::function<std::vector<std::uint8_t>(std::uint16_t id)> &build,
                                  const std::function<bool(const Gvcp::Ack &)> &check)
{
    if (!isInitialised())
        return kGvcpNotInitialised;
    Exchange exchange;
    if (const std::uint32_t result = prepare(address, exchange))
        return result;
    Gvcp::Ack ack;
    if (const std::uint32_t result = transact(exchange, build(exchange.id), timeoutMs, pauses, ack))
        return result;
    return ack.status == 0 && check(ack) ? 0 : kGvcpNack;
}

std::uint32_t GvcpClient::ReadReg(const Gvcp::Ip4 &address, std::uint32_t reg, std::uint32_t *value,
                                  std::uint32_t timeoutMs)
{
    // Null is reported only on an initialised client; otherwise command() gets to answer with
    // kGvcpNotInitialised, which takes precedence.
    if (!value && isInitialised())
        return kGvcpParameter;
    // Pauses {0, 10, 0} poll an empty queue without sleeping, for a quick answer, and wait 10 ms
    // only after an unrelated packet.
    return command(
        address, timeoutMs, {0, 10, 0}, [&](std::uint16_t id) { return Gvcp::encodeReadReg(id, reg); },
        [&](const Gvcp::Ack &ack) { return Gvcp::readRegResult(ack, *value); });
}

std::uint32_t GvcpClient::WriteReg(const Gvcp::Ip4 &address, std::uint32_t reg, std::uint32_t value,
                                   std::uint32_t timeoutMs)
{
    // With all pauses 0 the wait spins on the queue until the answer or the timeout.
    return command(
        address, timeoutMs, {0, 0, 0}, [&](std::uint16_t id) { return Gvcp::encodeWriteReg(id, reg, value); },
        Gvcp::writeRegResult);
}

std::uint32_t GvcpClient::ReadMem(const Gvcp::Ip4 &address, std::uint32_t start, std::uint32_t count,
                                  std::uint8_t *buffer, std::uint32_t timeoutMs)
{
    // The range is checked before a request id is taken or anything is sent.
    if (isInitialised() && (!buffer || !Gvcp::isValidMemoryRequest(start, count)))
        return kGvcpParameter;
    return command(
        address, timeoutMs, {}, [&](std::uint16_t id) { return Gvcp::encodeReadMem(id, start, count); },
        [&](const Gvcp::Ack &ack) {
            const std::uint8_t *data = nullptr;
            if (!Gvcp::readMemResult(ack, start, count, data))
                return false;
            // The copy happens inside the check because the answer's bytes are gone with this
            // thread's next exchange. buffer needs room for count bytes and stays untouched on
            // failure.
            std::memcpy(buffer, data, count);
            return true;
        });
}

std::uint32_t GvcpClient::WriteMem(const Gvcp::Ip4 &address, std::uint32_t start, std::uint32_t count,
                                   const std::uint8_t *data, std::uint32_t timeoutMs)
{
    if (isInitialised() && (!data || !Gvcp::isValidMemoryRequest(start, count)))
        return kGvcpParameter;
    return command(
        address, timeoutMs, {}, [&](std::uint16_t id) { return Gvcp::encodeWriteMem(id, start, data, count); },
        [&](const Gvcp::Ack &ack) { return Gvcp::writeMemResult(ack, count); });
}

std::uint32_t GvcpClient::ForceIp(const Gvcp::Mac &mac, const Gvcp::Ip4 &ip, const Gvcp::Ip4 &mask,
                                  const Gvcp::Ip4 &gateway, std::uint32_t timeoutMs)
{
    if (!isInitialised())
        return kGvcpNotInitialised;
    Exchange exchange;
    if (const std::uint32_t result = prepare(kBroadcast, exchange))
        return result;
    // The answer is awaited from the address being assigned, not from the broadcast address the
    // request went to.
    exchange.replyFrom = ip;
    Gvcp::Ack ack;
    if (const std::uint32_t result =
            transact(exchange, Gvcp::encodeForceIp(exchange.id, mac, ip, mask, gateway), timeoutMs, {}, ack,
                     [&] { m_service->addFilterIp(ip.data()); }))
        return result;
    return ack.status == 0 && Gvcp::forceIpResult(ack) ? 0 : kGvcpNack;
}

// Bits 16 to 23 of the format hold the bits per pixel. 1920 x 1080 with 0x0C, 12 bits, gives
// 2073600 * 3 / 2 = 3110400 bytes. bytes must not be null and is written only on success.
std::uint32_t GvcpClient::FrameBytes(std::uint32_t width, std::uint32_t height, std::uint32_t pixelFormat,
                                     std::uint32_t *bytes)
{
    if (width == 0 || height == 0)
        return kGvcpParameter;
    const std::uint64_t pixels = std::uint64_t(width) * height;
    std::uint64_t total;
    switch (pixelFormat & 0xFF0000) {
    case 0x010000: total = pixels / 8; break;
    case 0x020000: total = pixels / 4; break;
    case 0x040000: total = pixels / 2; break;
    case 0x080000: total = pixels; break;
    case 0x0C0000: total = pixels * 3 / 2; break;
    case 0x100000: total = pixels * 2; break;
    case 0x180000: total = pixels * 3; break;
    case 0x200000: total = pixels * 4; break;
    case 0x240000: total = pixels * 9 / 2; break;
    case 0x300000: total = pixels * 6; break;
    default: return kGvcpParameter;
    }
    // Small images can round down to nothing, such as 3 pixels at 1 bit: 3 / 8 = 0. The upper
    // limit keeps the cast below from cutting the value.
    if (total == 0 || total > 0xFFFFFFFFull)
        return kGvcpParameter;
    *bytes = std::uint32_t(total);
    return 0;
}

// Reads the geometry from the camera, sizes the service's buffer, points the camera at hostPort
// and then starts a channel. The checks come first, so an unsupported format changes nothing on
// the camera.
std::uint32_t GvcpClient::OpenStream(const Gvcp::Ip4 &address, std::uint16_t hostPort, std::uint32_t timeoutMs)
{
    std::uint32_t width = 0, height = 0, format = 0, payload = 0;
    // The first failed read ends the call. An uninitialised client also leaves here, which is why
    // m_service can be used without a null check further down.
    for (const auto &[reg, out] : {std::pair{ZrCamera::kRegWidth, &width}, std::pair{ZrCamera::kRegHeight, &height},
                                   std::pair{ZrCamera::kRegPixelFormat, &format},
                                   std::pair{ZrCamera::kRegPayloadType, &payload}})
        if (const std::uint32_t result = ReadReg(address, reg, out, timeoutMs))
            return result;
    if (width == 0 || height == 0)
        return kGvcpParameter;
    // These are the image and raw payload types that GvspChannel can deliver.
    if (payload != 0x0001 && payload != 0x4001 && payload != 0x0002 && payload != 0x4002)
        return kGvcpParameter;
    std::uint32_t frameBytes = 0;
    if (const std::uint32_t result = FrameBytes(width, height, format, &frameBytes))
        return result;
    if (const std::uint32_t result = m_service->setStreamBufferSize(frameBytes))
        return result;
    Win::Clock::sleepMs(300);
    Win::Clock::sleepMs(300);
    WriteReg(address, ZrCamera::kRegStreamHostPort, hostPort, timeoutMs);
    // The service hears a local port once asked for its packets: the stream arrives there.
    std::vector<std::uint8_t> probe(Gvcp::kFrameBufferBytes);
    m_service->receiveDataByIpPort(address.data(), hostPort, probe.data());

    std::shared_ptr<GvspChannel> receiver;
    unsigned slot = 0;
    {
        // Search and insertion share one lock, so two calls for the same camera cannot both create
        // a channel.
        std::lock_guard<std::mutex> guard(m_global);
        int empty = -1;
        for (unsigned i = 0; i < kGvcpSlots; ++i) {
            // A camera that already has a channel keeps it. The scan does not stop at the first
            // empty slot because that channel may sit in a later one.
            if (m_streams[i] && m_streams[i]->deviceAddress() == address)
                return 0;
            if (!m_streams[i] && empty < 0)
                empty = int(i);
        }
        if (empty < 0)
            return kGvcpReceiversFull;
        slot = unsigned(empty);
        receiver = m_receivers ? m_receivers(address, slot, hostPort) : nullptr;
        if (!receiver)
            return kGvcpNoReceiver;
        // Has to precede start(), since the receive thread sizes its buffer from this value once,
        // when it begins.
        receiver->setFrameSize(frameBytes);
        m_streams[slot] = receiver;
    }
    if (receiver->start())
        return 0;
    std::lock_guard<std::mutex> guard(m_global);
    // The global lock was free during start(), so the slot may have been emptied or reused
    // meanwhile; it is cleared only if it still holds this channel.
    if (m_streams[slot] == receiver)
        m_streams[slot].reset();
    return kGvcpNoReceiver;
}

std::uint32_t GvcpClient::CloseStream(const Gvcp::Ip4 &address, std::uint32_t timeoutMs)
{
    std::shared_ptr<GvspChannel> receiver;
    {
        std::lock_guard<std::mutex> guard(m_global);
        for (auto &slot : m_streams)
            if (slot && slot->deviceAddress() == address) {
                // Moved out under the lock but destroyed after it, because the destructor joins
                // the receive thread and would otherwise block every user of the tables.
                receiver = std::move(slot);
                break;
            }
    }
    receiver.reset();
    // Port 0 is written even if no channel was open, and this write alone decides the result.
    return WriteReg(address, ZrCamera::kRegStreamHostPort, 0, timeoutMs);
}

// Returns a shared reference, so a channel in use survives a concurrent CloseStream. full is
// written only when no channel matches.
std::shared_ptr<GvspChannel> GvcpClient::receiverFor(const Gvcp::Ip4 &address, bool *full)
{
    std::lock_guard<std::mutex> guard(m_global);
    std::size_t occupied = 0;
    for (const auto &slot : m_streams) {
        if (slot && slot->deviceAddress() == address)
            return slot;
        occupied += slot ? 1 : 0;
    }
    if (full)
        *full = occupied == kGvcpSlots;
    return nullptr;
}

std::uint32_t GvcpClient::GrabFrame(const Gvcp::Ip4 &address, GvspLeaderInfo *leader, std::uint8_t *destination,
                                    std::uint32_t capacity, std::uint32_t mode, std::uint8_t *lost,
                                    std::uint32_t timeoutMs)
{
    if (!isInitialised())
        return kGvcpNotInitialised;
    // A null destination asks for the leader alone and is valid with any capacity.
    if (!leader || (destination && capacity == 0))
        return kGvcpParameter;
    const std::shared_ptr<GvspChannel> receiver = receiverFor(address, nullptr);
    if (!receiver)
        return kGvcpNoReceiver;
    // Waits without the global lock, so other cameras and commands are not held up.
    return receiver->request(leader, destination, capacity, mode, std::int64_t(timeoutMs), lost);
}

std::uint32_t GvcpClient::SetResend(const Gvcp::Ip4 &address, std::uint32_t on)
{
    bool full = false;
    const std::shared_ptr<GvspChannel> receiver = receiverFor(address, &full);
    // Without a channel the setting is dropped and reported as 0, unless other cameras occupy all
    // 64 slots.
    if (!receiver)
        return full ? kGvcpReceiversFull : 0;
    receiver->setResend(on);
    return 0;
}

std::uint32_t GvcpClient::StreamFrameSize(const Gvcp::Ip4 &address)
{
    const std::shared_ptr<GvspChannel> receiver = receiverFor(address, nullptr);
    return receiver ? receiver->frameSize() : 0;
}

namespace {
std::atomic<GvcpClient *> g_defaultClient{nullptr};
}

GvcpClient &defaultGvcpClient()
{
    // Loaded once, so a concurrent change cannot slip in between the test and the use.
    if (GvcpClient *client = g_defaultClient.load())
        return *client;
    // Having no service, this client refuses Discover with kGvcpParameter and commands with
    // kGvcpNotInitialised.
    static GvcpClient unbound(nullptr, [] { return std::vector<Win::IpAdapter>(); });
    return unbound;
}

// The pointer is not owned: clear it with null before the client is destroyed. Null brings back
// the unbound client.
void setDefaultGvcpClient(GvcpClient *client)
{
    g_defaultClient = client;
}

std::uint32_t GvcpClient::ResetStream(const Gvcp::Ip4 &address)
{
    return m_service ? m_service->resetStream(address.data()) : 0;
}

void GvcpClient::ClearSourcePackets(const Gvcp::Ip4 &address)
{
    if (m_service)
        m_service->removePacketByIp(address.data());
}

void GvcpClient::SetFirmwareProgress(std::uint32_t deviceIndex, std::uint32_t state, std::uint32_t total,
                                     std::uint32_t done)
{
    std::unique_lock<std::mutex> guard(m_progressLock, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    const FirmwareProgress record{state, total, done};
    // The slot wraps but the observer gets the index as passed: 70 is stored in slot 6 and
    // reported as 70.
    m_progress[deviceIndex % kGvcpSlots] = record;
    // The observer runs with m_progressLock held, so it must not call any of the progress methods
    // of this client.
    if (m_progressObserver)
        m_progressObserver(deviceIndex, record);
}

FirmwareProgress GvcpClient::firmwareProgress(std::uint32_t deviceIndex)
{
    std::lock_guard<std::mutex> guard(m_progressLock);
    return m_progress[deviceIndex % kGvcpSlots];
}

// Waits for a running callback, so the old observer is no longer in use once this returns. An
// empty function turns reporting off.
void GvcpClient::setProgressObserver(std::function<void(std::uint32_t, const FirmwareProgress &)> observer)
{
    std::lock_guard<std::mutex> guard(m_progressLock);
    m_progressObserver = std::move(observer);
}
