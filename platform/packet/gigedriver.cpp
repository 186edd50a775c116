/*
 * Works as a packet driver on top of UDP sockets: payloads come in and are queued as records with
 * rebuilt Ethernet, IPv4 and UDP headers. Acquiring or watching a port opens its socket; one
 * receive thread polls the sockets, builds records and passes them to deliver, which picks devices
 * by interface, mode and source filter. Stream devices feed an assembler and queue what it
 * completes. Callers open a device, set mode and filter through gigeControl, then read. Where both
 * are held, the layer's mutex is taken before a device's. The sim backend has no sockets; GigeSim
 * functions inject records and refusals.
 */
#include "gigedriver.h"

#include "gvspassembler.h"

#include "ipadapters.h"
#include "manualresetevent.h"
#include "pktlane.h"
#include "services.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace Pkt {

// An open handle with its queue of records. adapter, ifindex and mac are set before the device is
// listed and stay unchanged, so the layer's lock is enough to read them.
struct GigeDevice {
    std::string adapter;
    unsigned ifindex = 0;
    std::array<std::uint8_t, 6> mac{};
    std::mutex mutex;
    std::deque<std::vector<std::uint8_t>> records;
    // Sum of the sizes in records; whoever adds or removes one has to adjust it, since enqueue
    // measures the free space by it.
    std::size_t bytes = 0;
    std::size_t capacity = 1u << 20;
    // It belongs to the caller, who must keep it alive as long as it is attached.
    Win::ManualResetEvent *event = nullptr;
    std::uint8_t mode = 0;
    std::vector<std::uint32_t> filter; // network order
    std::uint64_t dropped = 0;
    // Stream devices: one assembler per (camera address, destination port).
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::unique_ptr<GvspAssembler>> assemblers;
};

// A socket shared by all who use the same port number. users counts acquirers plus one for a
// watched port, and the entry is deleted when it reaches 0.
struct GigePort {
    std::uint16_t port = 0;
    int fd = -1; // -1 on the sim backend
    int users = 0;
    bool broadcast = false;
};

namespace {

constexpr std::uint32_t kErrorInsufficientBuffer = 122;
constexpr std::uint32_t kErrorInvalidHandle = 6;

// State shared by the devices, the ports and the receive thread. Its mutex covers the lists, the
// thread flag and the sim fields; identification is atomic because records are also built without
// the lock.
struct Layer {
    std::mutex mutex;
    std::vector<GigeDevice *> devices;
    std::map<std::uint16_t, GigePort *> ports;
    std::map<std::uint16_t, int> watches;
    std::vector<int> retired; // sockets the receive thread closes
    std::condition_variable closed; // the receive thread closed the retired sockets
    std::thread thread;
    bool threadRunning = false;
    int wake = -1;
    std::atomic<std::uint16_t> identification{0};
    // Sim knobs and logs.
    std::map<std::uint32_t, std::uint32_t> refusedControls;
    std::map<std::string, std::uint32_t> refusedOpens;
    int bindError = 0, bindCount = 0, sendError = 0, sendCount = 0;
    std::vector<GigeSim::Send> sends;
    std::map<std::string, std::vector<std::uint32_t>> controls;
    std::map<std::string, std::vector<std::uint32_t>> controlValues;
};

// Never destroyed: the receive thread may outlive static destruction.
Layer &layer()
{
    static Layer *l = new Layer;
    return *l;
}

bool simBackend()
{
    const char *backend = std::getenv("TV_PACKET_BACKEND");
    return backend && std::strcmp(backend, "sim") == 0;
}

// Built byte by byte, so p needs no alignment and the host's byte order does not matter: DC 05 00
// 00 gives 1500.
std::uint32_t u32le(const void *p)
{
    const auto *b = static_cast<const std::uint8_t *>(p);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

std::uint16_t be16(const std::uint8_t *p) { return std::uint16_t(p[0] << 8 | p[1]); }

void putBe16(std::uint8_t *p, std::uint16_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

// The delivery rule of the header, on a record in wire order.
bool passes(const GigeDevice &device, const std::vector<std::uint8_t> &record)
{
    if ((device.mode != 2 && device.mode != 3) || record.size() < 2 + kGigeFrameHeaderSize)
        return false;
    const std::uint8_t *frame = record.data() + 2;
    std::uint32_t source;
    // The IPv4 header starts at 14 and its source address at 12 within it, hence 26; the UDP
    // header follows at 14 + 20 = 34.
    std::memcpy(&source, frame + 26, 4);
    if (std::find(device.filter.begin(), device.filter.end(), source) != device.filter.end())
        return true;
    // A discovery answer passes from an address outside the filter, so a camera can be found
    // before its address has been added.
    return be16(frame + 34) == kGvcpPort && record.size() >= 2 + kGigeFrameHeaderSize + 4 &&
           be16(frame + kGigeFrameHeaderSize + 2) == 0x0003;
}

// Queues the record on the device when it fits its buffer; under its lock.
bool enqueue(GigeDevice &device, std::vector<std::uint8_t> &&record)
{
    // A full queue refuses the new record and keeps the old ones. With 1000 of 1048576 bytes free,
    // a record of 1000 still fits and one of 1001 does not.
    if (device.bytes + record.size() > device.capacity) {
        ++device.dropped;
        return false;
    }
    device.bytes += record.size();
    device.records.push_back(std::move(record));
    // The event stays set until the last record is read: only the first one sets it.
    if (device.event && device.records.size() == 1)
        device.event->set();
    return true;
}

// Under the layer's lock: the record to every matching device that takes it
// (a copy for all but the last).
// A datagram record from a camera in a stream device's filter, not from the
// GVCP port, is a stream packet: the device's assembler takes it (and the
// packet devices do not). Answers whether a stream device took it.
bool streamPacket(const std::vector<GigeDevice *> &streams, const std::vector<std::uint8_t> &record)
{
    if (record.size() < 2 + kGigeFrameHeaderSize + 8)
        return false;
    const std::uint8_t *frame = record.data() + 2;
    std::uint32_t source;
    std::memcpy(&source, frame + 26, 4);
    const std::uint16_t sourcePort = be16(frame + 34);
    const std::uint16_t destinationPort = be16(frame + 36);
    const std::size_t udpLength = be16(frame + 38);
    // A UDP length includes its 8 header bytes; a smaller value would wrap around in the
    // subtraction below.
    if (sourcePort == kGvcpPort || udpLength < 8)
        return false;
    // The declared length can exceed what the record holds, because receiveLoop cuts the payload
    // but keeps the original length. Padding behind the datagram is cut off by the first term.
    const std::size_t bytes = std::min(udpLength - 8, record.size() - 2 - kGigeFrameHeaderSize);
    bool taken = false;
    std::vector<std::vector<std::uint8_t>> records;
    for (GigeDevice *device : streams) {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (std::find(device->filter.begin(), device->filter.end(), source) == device->filter.end())
            continue;
        // Each device keeps its own assembler for a camera and destination port, so two streams
        // from one camera to different ports do not mix.
        auto &assembler = device->assemblers[{source, destinationPort}];
        if (!assembler)
            assembler = std::make_unique<GvspAssembler>(source, device->capacity);
        // Passed on with each packet because gigeSetBuffer may have changed the capacity since the
        // assembler was made.
        assembler->setMaxRecordBytes(device->capacity);
        records.clear();
        assembler->add(frame + kGigeFrameHeaderSize, bytes, records);
        for (auto &r : records)
            enqueue(*device, std::move(r));
        // Counts as taken even when no record is complete yet or the queue was full; otherwise
        // stream packets would reach the packet devices.
        taken = true;
    }
    return taken;
}

// Finds devices by name when adapter is given, else by interface index. Without ruled, the filter
// rule and the assemblers are skipped and the packet devices get the record as it is. The caller
// holds the layer's lock, which keeps the devices from being closed meanwhile.
int deliver(Layer &l, unsigned ifindex, const std::string *adapter, std::vector<std::uint8_t> &&record, bool ruled)
{
    std::vector<GigeDevice *> matching, streams;
    for (GigeDevice *device : l.devices)
        if (adapter ? device->adapter == *adapter : device->ifindex == ifindex)
            (device->mode == kGigeStreamMode ? streams : matching).push_back(device);
    if (ruled && !streams.empty() && streamPacket(streams, record))
        return int(streams.size());
    int taken = 0;
    for (std::size_t i = 0; i < matching.size(); ++i) {
        GigeDevice &device = *matching[i];
        std::lock_guard<std::mutex> lock(device.mutex);
        if (ruled && !passes(device, record))
            continue;
        std::vector<std::uint8_t> copy;
        if (i + 1 < matching.size())
            copy = record;
        if (enqueue(device, i + 1 < matching.size() ? std::move(copy) : std::move(record)))
            ++taken;
    }
    return taken;
}

void receiveLoop()
{
    Layer &l = layer();
    std::vector<std::uint8_t> buffer(65536);
    std::array<char, 256> control{};
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::uint16_t> portOf;
        {
            std::lock_guard<std::mutex> lock(l.mutex);
            // Closed here, where no poll is running on them, and under the lock, so that a waiting
            // dropUser sees the list cleared when it gets the lock back.
            for (int fd : l.retired)
                ::close(fd);
            if (!l.retired.empty())
                l.closed.notify_all();
            l.retired.clear();
            // With no port left the thread ends. The flag is cleared under the lock that guards
            // ports, so openPort sees either a thread that will pick up its socket or none, and
            // then starts one.
            if (l.ports.empty()) {
                l.threadRunning = false;
                l.closed.notify_all();
                return;
            }
            fds.push_back({l.wake, POLLIN, 0});
            portOf.push_back(0);
            for (const auto &[number, port] : l.ports) {
                if (port->fd >= 0) {
                    fds.push_back({port->fd, POLLIN, 0});
                    portOf.push_back(number);
                }
            }
        }
        // The lock is free while polling. A timeout after 200 ms or an interrupted call goes back
        // to reading the ports afresh.
        if (::poll(fds.data(), fds.size(), 200) <= 0)
            continue;
        if (fds[0].revents) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t n = ::read(l.wake, &count, sizeof count);
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            // At most 256 datagrams per socket and turn, so a busy camera cannot hold up the other
            // ports or the closing of sockets.
            for (int round = 0; round < 256; ++round) {
                sockaddr_in from{};
                iovec io{buffer.data(), buffer.size()};
                msghdr message{};
                message.msg_name = &from;
                message.msg_namelen = sizeof from;
                message.msg_iov = &io;
                message.msg_iovlen = 1;
                message.msg_control = control.data();
                message.msg_controllen = control.size();
                const ssize_t n = ::recvmsg(fds[i].fd, &message, MSG_DONTWAIT);
                if (n < 0)
                    break;
                unsigned ifindex = 0;
                std::uint32_t destination = 0;
                // The sockets are bound to no single interface, so the packet info tells where the
                // datagram came in and to which address it was sent.
                for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                        in_pktinfo info;
                        std::memcpy(&info, CMSG_DATA(c), sizeof info);
                        ifindex = unsigned(info.ipi_ifindex);
                        destination = info.ipi_addr.s_addr;
                    }
                }
                // Leaves room for the length field and the headers, so a record fits a read buffer
                // of kGigeReadSize.
                const std::size_t size = std::min<std::size_t>(std::size_t(n), kGigeReadSize - 2 - kGigeFrameHeaderSize);
                std::array<std::uint8_t, 6> mac{};
                {
                    std::lock_guard<std::mutex> lock(l.mutex);
                    for (GigeDevice *device : l.devices)
                        if (device->ifindex == ifindex)
                            mac = device->mac;
                }
                std::vector<std::uint8_t> record =
                    gigeDatagramRecord(mac.data(), from.sin_addr.s_addr, ntohs(from.sin_port), destination,
                                       portOf[i], buffer.data(), size, int(8 + std::size_t(n)));
                // A socket does not see the sender's MAC: a discovery answer names it
                // (payload bytes 10-15 after the 8-byte GVCP header).
                if (ntohs(from.sin_port) == kGvcpPort && size >= 8 + 16 && be16(buffer.data() + 2) == 0x0003)
                    std::memcpy(record.data() + 2 + 6, buffer.data() + 8 + 10, 6);
                std::lock_guard<std::mutex> lock(l.mutex);
                deliver(l, ifindex, nullptr, std::move(record), true);
            }
        }
    }
}

void wakeReceiver(Layer &l)
{
    if (l.wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(l.wake, &one, sizeof one);
    }
}

// Under the layer's lock: a new socket for the port, or the error.
GigePort *openPort(Layer &l, std::uint16_t number, int &error)
{
    auto *port = new GigePort;
    port->port = number;
    // On the sim backend the port gets no socket and starts no thread; fd stays -1, which the
    // other functions test for.
    if (!simBackend()) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            error = errno;
            delete port;
            return nullptr;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        // A driver's kernel buffer holds megabytes: ask for as much (forced where allowed).
        const int size = 8 << 20;
        // Forcing needs a privilege; without it the plain option is granted up to the system's
        // limit.
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(number);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            // Saved before close, which may change errno.
            error = errno;
            ::close(fd);
            delete port;
            return nullptr;
        }
        port->fd = fd;
        if (l.wake < 0)
            l.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (!l.threadRunning) {
            // A thread that has ended stays joinable, and assigning over it would terminate the
            // program. Joining under the lock does not block for long, because the thread returns
            // right after clearing the flag.
            if (l.thread.joinable())
                l.thread.join();
            l.threadRunning = true;
            // The new thread waits for the layer's lock, held until the port is in the map, so it
            // does not find an empty map and end.
            l.thread = std::thread(receiveLoop);
        }
        wakeReceiver(l);
    }
    l.ports[number] = port;
    return port;
}

// Under the layer's lock: the port's socket with one more user, opened when new.
GigePort *addUser(Layer &l, std::uint16_t number, int &error)
{
    const auto it = l.ports.find(number);
    GigePort *port = it != l.ports.end() ? it->second : openPort(l, number, error);
    if (port)
        ++port->users;
    return port;
}

// Under the layer's lock. The last user's socket is closed by the receive
// thread (it may be polling it), and the port is free when this returns.
void dropUser(Layer &l, std::unique_lock<std::mutex> &lock, GigePort *port)
{
    if (--port->users > 0)
        return;
    // Out of the map first, so the thread's next poll list no longer holds the socket, and
    // port->port is read before the delete.
    l.ports.erase(port->port);
    const int fd = port->fd;
    delete port;
    if (fd < 0)
        return;
    if (!l.threadRunning) {
        ::close(fd);
        return;
    }
    l.retired.push_back(fd);
    wakeReceiver(l);
    // Waiting releases the lock, which the receive thread needs to close the socket. The thread's
    // end counts as well, since it closes the retired sockets before it returns.
    l.closed.wait_for(lock, std::chrono::seconds(2), [&] {
        return !l.threadRunning || std::find(l.retired.begin(), l.retired.end(), fd) == l.retired.end();
    });
}

} // namespace

// Lays out a record: frame size low byte first, then Ethernet, IPv4 and UDP headers and the
// payload. Addresses come in network order, ports in host order. frameSize has to fit 16 bits;
// 1500 is stored as DC 05.
std::vector<std::uint8_t> gigeDatagramRecord(const std::uint8_t mac[6], std::uint32_t source, std::uint16_t sourcePort,
                                             std::uint32_t destination, std::uint16_t destinationPort,
                                             const std::uint8_t *payload, std::size_t size, int udpLength)
{
    const std::size_t frameSize = kGigeFrameHeaderSize + size;
    std::vector<std::uint8_t> record(2 + frameSize, 0);
    record[0] = std::uint8_t(frameSize);
    record[1] = std::uint8_t(frameSize >> 8);
    std::uint8_t *f = record.data() + 2;
    std::memcpy(f, mac, 6);
    const std::uint8_t *s = reinterpret_cast<const std::uint8_t *>(&source);
    // A made-up sender MAC from the last three address bytes: an address ending in 1, 2, 3 gives
    // 02 00 00 01 02 03. The leading 02 marks it as locally assigned.
    const std::uint8_t sourceMac[6] = {0x02, 0x00, 0x00, s[1], s[2], s[3]};
    std::memcpy(f + 6, sourceMac, 6);
    putBe16(f + 12, 0x0800);
    std::uint8_t *ip = f + 14;
    // A negative udpLength takes the length from size; 16 payload bytes give 24 here and 44 in the
    // IPv4 header.
    const std::uint16_t udp = std::uint16_t(udpLength < 0 ? 8 + size : std::size_t(udpLength));
    ip[0] = 0x45;
    putBe16(ip + 2, std::uint16_t(20 + udp));
    {
        Layer &l = layer();
        putBe16(ip + 4, ++l.identification);
    }
    putBe16(ip + 6, 0x4000);
    ip[8] = 64;
    ip[9] = 17;
    std::memcpy(ip + 12, &source, 4);
    std::memcpy(ip + 16, &destination, 4);
    // Computed when the other IPv4 fields are in place and the checksum field is still 0. The UDP
    // checksum stays 0, which means none in IPv4.
    putBe16(ip + 10, ipv4Checksum(ip, 20));
    putBe16(f + 34, sourcePort);
    putBe16(f + 36, destinationPort);
    putBe16(f + 38, udp);
    if (size)
        std::memcpy(f + kGigeFrameHeaderSize, payload, size);
    return record;
}

// Opens the adapter named after the prefix, provided the service runs. A wrong path, a stopped
// service and an unknown adapter give the same error. The caller owns the device and ends it with
// gigeClose.
GigeDevice *gigeOpen(const char *path, std::uint32_t &error)
{
    const std::size_t prefix = std::strlen(kGigeDevicePrefix);
    if (!path || std::strncmp(path, kGigeDevicePrefix, prefix) != 0 || !Setup::isServiceRunning(kGigeServiceName)) {
        error = kGigeErrorFileNotFound;
        return nullptr;
    }
    const std::string name = path + prefix;
    const auto adapters = Win::listIpAdapters();
    const auto adapter = std::find_if(adapters.begin(), adapters.end(), [&](const Win::IpAdapter &a) { return a.name == name; });
    if (adapter == adapters.end()) {
        error = kGigeErrorFileNotFound;
        return nullptr;
    }
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (simBackend()) {
        if (const auto refused = l.refusedOpens.find(name); refused != l.refusedOpens.end()) {
            error = refused->second;
            return nullptr;
        }
    }
    auto *device = new GigeDevice;
    device->adapter = name;
    // Has to equal the index the packet info reports, or deliver finds no device; the test
    // adapter's traffic arrives on lo.
    device->ifindex = name == Win::kLoopbackTestAdapter ? ::if_nametoindex("lo") : adapter->index;
    device->mac = adapter->mac;
    l.devices.push_back(device);
    return device;
}

// Once the device is off the list under the layer's lock, no delivery can be using it, and it can
// be deleted. Other calls on it must have returned by then.
void gigeClose(GigeDevice *device)
{
    if (!device)
        return;
    Layer &l = layer();
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        l.devices.erase(std::remove(l.devices.begin(), l.devices.end(), device), l.devices.end());
    }
    delete device;
}

// Logs the call, applies a refusal, then works on the device under its own lock, after the layer's
// lock is released. error counts only when the result is false, as it is preset to invalid
// parameter for the short returns below.
bool gigeControl(GigeDevice *device, std::uint32_t code, const void *in, std::size_t inSize, void *out,
                 std::size_t outSize, std::uint32_t &error)
{
    if (!device) {
        error = kErrorInvalidHandle;
        return false;
    }
    {
        Layer &l = layer();
        std::lock_guard<std::mutex> lock(l.mutex);
        l.controls[device->adapter].push_back(code);
        l.controlValues[device->adapter].push_back(in && inSize >= 4 ? u32le(in) : 0);
        if (const auto refused = l.refusedControls.find(code); refused != l.refusedControls.end()) {
            error = refused->second;
            return false;
        }
    }
    std::lock_guard<std::mutex> lock(device->mutex);
    error = kGigeErrorInvalidParameter;
    switch (code) {
    // The 8 input bytes are the event's pointer as a number; 0 detaches it.
    case kGigeSetReadEvent: {
        if (inSize != 8 || !in)
            return false;
        std::uint64_t value;
        std::memcpy(&value, in, 8);
        device->event = reinterpret_cast<Win::ManualResetEvent *>(std::uintptr_t(value));
        // Records queued before the event was attached would otherwise go unsignalled, because
        // enqueue sets it at the first record alone.
        if (device->event && !device->records.empty())
            device->event->set();
        return true;
    }
    case kGigeOidQuery:
    case kGigeOidSet: {
        if (inSize < kGigeOidRecordSize || !in)
            return false;
        const std::uint32_t oid = u32le(in);
        // Two OIDs are known. A query answers 1500 at offset 8 for either; a set succeeds without
        // storing anything.
        if (oid != kOidMaximumLookahead && oid != kOidCurrentLookahead) {
            error = kGigeErrorInvalidFunction;
            return false;
        }
        if (out && outSize >= kGigeOidRecordSize) {
            std::memcpy(out, in, kGigeOidRecordSize);
            if (code == kGigeOidQuery) {
                const std::uint8_t lookahead[4] = {0xDC, 0x05, 0, 0}; // 1500
                std::memcpy(static_cast<std::uint8_t *>(out) + 8, lookahead, 4);
            }
        }
        return true;
    }
    case kGigeSetMode: {
        if (inSize < 4 || !in)
            return false;
        const std::uint8_t mode = static_cast<const std::uint8_t *>(in)[0];
        if (mode < 2 || mode > 6)
            return false;
        device->mode = mode;
        return true;
    }
    case kGigeSetBuffer: {
        if (inSize < 4 || !in || u32le(in) == 0)
            return false;
        // Applies to later records; those already queued stay, even above the new limit.
        device->capacity = u32le(in);
        return true;
    }
    case kGigeAddSourceFilter:
    case kGigeResetStream: {
        if (inSize < 4 || !in)
            return false;
        if (code == kGigeResetStream && device->mode == kGigeStreamMode) {
            const std::uint32_t v = u32le(in);
            // The number's top byte is the address's first byte: 0x01020304 becomes 1, 2, 3, 4,
            // the order in which frames carry it.
            const std::uint8_t camera[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                                            std::uint8_t(v)};
            for (auto it = device->records.begin(); it != device->records.end();) {
                // A stream record carries its camera's address at bytes 8 to 11.
                if (it->size() >= 12 && std::memcmp(it->data() + 8, camera, 4) == 0) {
                    device->bytes -= it->size();
                    it = device->records.erase(it);
                } else {
                    ++it;
                }
            }
            if (device->records.empty() && device->event)
                device->event->reset();
            std::uint32_t address;
            std::memcpy(&address, camera, 4);
            // Half-built data goes too, for whichever destination port, so the camera starts
            // afresh with its next packet.
            for (auto it = device->assemblers.begin(); it != device->assemblers.end();)
                it = it->first.first == address ? device->assemblers.erase(it) : std::next(it);
        }
        if (code == kGigeAddSourceFilter) {
            const std::uint32_t v = u32le(in);
            const std::uint8_t bytes[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                                           std::uint8_t(v)};
            std::uint32_t address;
            std::memcpy(&address, bytes, 4);
            if (std::find(device->filter.begin(), device->filter.end(), address) == device->filter.end())
                device->filter.push_back(address);
        }
        return true;
    }
    default:
        error = kGigeErrorInvalidFunction;
        return false;
    }
}

// Takes the oldest record. An empty queue is a success with 0 bytes, so callers have to look at
// bytesRead.
bool gigeRead(GigeDevice *device, void *buffer, std::size_t size, std::uint32_t &bytesRead, std::uint32_t &error)
{
    bytesRead = 0;
    if (!device || !buffer) {
        error = kErrorInvalidHandle;
        return false;
    }
    std::lock_guard<std::mutex> lock(device->mutex);
    if (device->records.empty()) {
        if (device->event)
            device->event->reset();
        return true;
    }
    std::vector<std::uint8_t> &record = device->records.front();
    // The record stays queued, so the caller can try again with a larger buffer.
    if (record.size() > size) {
        error = kErrorInsufficientBuffer;
        return false;
    }
    std::memcpy(buffer, record.data(), record.size());
    bytesRead = std::uint32_t(record.size());
    device->bytes -= record.size();
    device->records.pop_front();
    if (device->records.empty() && device->event)
        device->event->reset();
    return true;
}

// Takes the oldest record of one camera, wherever it stands in the queue, and leaves the others in
// order. None found is a success with 0 bytes.
bool gigeReadStream(GigeDevice *device, const std::uint8_t camera[4], void *buffer, std::size_t size,
                    std::uint32_t &bytesRead, std::uint32_t &error)
{
    bytesRead = 0;
    if (!device || !buffer || !camera) {
        error = kErrorInvalidHandle;
        return false;
    }
    std::lock_guard<std::mutex> lock(device->mutex);
    const auto it = std::find_if(device->records.begin(), device->records.end(), [&](const auto &r) {
        return r.size() >= 12 && std::memcmp(r.data() + 8, camera, 4) == 0;
    });
    if (it != device->records.end()) {
        // Unlike in gigeRead, a small buffer gets the beginning and the rest is lost: a record of
        // 3000 bytes read into 2000 gives 2000 and is removed whole.
        const std::size_t bytes = std::min(it->size(), size);
        std::memcpy(buffer, it->data(), bytes);
        bytesRead = std::uint32_t(bytes);
        device->bytes -= it->size();
        device->records.erase(it);
    }
    if (device->records.empty() && device->event)
        device->event->reset();
    return true;
}

// Each port returned needs one gigeReleasePort. A sim refusal is used up by the call, even when
// the port is already open.
GigePort *gigeAcquirePort(std::uint16_t number, int &error)
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (simBackend() && l.bindCount > 0) {
        --l.bindCount;
        error = l.bindError;
        return nullptr;
    }
    return addUser(l, number, error);
}

void gigeReleasePort(GigePort *port)
{
    if (!port)
        return;
    Layer &l = layer();
    // A unique_lock, because dropUser may have to release it while waiting. port may be deleted
    // afterwards.
    std::unique_lock<std::mutex> lock(l.mutex);
    dropUser(l, lock, port);
}

bool gigeSetBroadcast(GigePort *port, int &error)
{
    if (!port) {
        error = EBADF;
        return false;
    }
    const int on = 1;
    if (port->fd < 0 || ::setsockopt(port->fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0) {
        port->broadcast = true;
        return true;
    }
    error = errno;
    return false;
}

// Sends from the acquired socket, so answers come back to the receive thread. address is in
// network order, destinationPort in host order. The layer's lock is taken for the sim log and not
// for a real send.
long gigeSendTo(GigePort *port, std::uint32_t address, std::uint16_t destinationPort, const void *data,
                std::size_t size, int &error)
{
    if (!port) {
        error = EBADF;
        return -1;
    }
    if (port->fd < 0) {
        Layer &l = layer();
        std::lock_guard<std::mutex> lock(l.mutex);
        if (l.sendCount > 0) {
            --l.sendCount;
            error = l.sendError;
            return -1;
        }
        GigeSim::Send send;
        send.sourcePort = port->port;
        send.address = address;
        send.port = destinationPort;
        send.broadcast = port->broadcast;
        send.data.assign(static_cast<const std::uint8_t *>(data), static_cast<const std::uint8_t *>(data) + size);
        l.sends.push_back(std::move(send));
        return long(size);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(destinationPort);
    const ssize_t n = ::sendto(port->fd, data, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    if (n < 0)
        error = errno;
    return long(n);
}

// Keeps a port open without an acquirer, so that the receive thread delivers what arrives there.
void gigeWatchPort(std::uint16_t number)
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (l.watches[number]++ > 0)
        return;
    int error = 0;
    // A failed open drops the watch, so the next call tries again.
    if (!addUser(l, number, error))
        l.watches.erase(number);
}

void gigeUnwatchPort(std::uint16_t number)
{
    Layer &l = layer();
    std::unique_lock<std::mutex> lock(l.mutex);
    const auto watch = l.watches.find(number);
    // An unknown port is ignored; the port's user is given back with the last watch.
    if (watch == l.watches.end() || --watch->second > 0)
        return;
    l.watches.erase(watch);
    if (const auto it = l.ports.find(number); it != l.ports.end())
        dropUser(l, lock, it->second);
}

namespace GigeSim {

// Clears knobs, logs and queued records; open devices, ports and watches stay, as do modes and
// filters.
void reset()
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.refusedControls.clear();
    l.refusedOpens.clear();
    l.bindError = l.bindCount = l.sendError = l.sendCount = 0;
    l.sends.clear();
    l.controls.clear();
    l.controlValues.clear();
    for (GigeDevice *device : l.devices) {
        std::lock_guard<std::mutex> deviceLock(device->mutex);
        device->records.clear();
        device->bytes = 0;
    }
}

// Goes past the delivery rule to the adapter's packet devices; the capacity still applies.
void injectRecord(const std::string &adapter, const std::vector<std::uint8_t> &record)
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    deliver(l, 0, &adapter, std::vector<std::uint8_t>(record), false);
}

// Queues a finished stream record, past filter and assembler, and answers how many devices had
// room.
int injectStreamRecord(const std::string &adapter, const std::vector<std::uint8_t> &record)
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    int taken = 0;
    for (GigeDevice *device : l.devices) {
        if (device->adapter != adapter || device->mode != kGigeStreamMode)
            continue;
        std::lock_guard<std::mutex> deviceLock(device->mutex);
        taken += enqueue(*device, std::vector<std::uint8_t>(record)) ? 1 : 0;
    }
    return taken;
}

int injectDatagram(const std::string &adapter, const std::vector<std::uint8_t> &record)
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    return deliver(l, 0, &adapter, std::vector<std::uint8_t>(record), true);
}

// Holds until called with error 0 or reset; refused controls are logged all the same.
void refuseControl(std::uint32_t code, std::uint32_t error)
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (error)
        l.refusedControls[code] = error;
    else
        l.refusedControls.erase(code);
}

void refuseOpen(const std::string &adapter, std::uint32_t error)
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (error)
        l.refusedOpens[adapter] = error;
    else
        l.refusedOpens.erase(adapter);
}

// Affects gigeAcquirePort alone; a watch opens its port without asking.
void refuseBind(int error, int count)
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.bindError = error;
    l.bindCount = count;
}

void refuseSend(int error, int count)
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.sendError = error;
    l.sendCount = count;
}

// In network order; an address filtered by two devices appears twice.
std::vector<std::uint32_t> filters(const std::string &adapter)
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    std::vector<std::uint32_t> out;
    for (GigeDevice *device : l.devices) {
        if (device->adapter != adapter)
            continue;
        std::lock_guard<std::mutex> deviceLock(device->mutex);
        out.insert(out.end(), device->filter.begin(), device->filter.end());
    }
    return out;
}

// Oldest first, refused ones included; the log outlasts the device.
std::vector<std::uint32_t> controls(const std::string &adapter)
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    const auto it = l.controls.find(adapter);
    return it == l.controls.end() ? std::vector<std::uint32_t>() : it->second;
}

// The same index in controls is the same call; input under 4 bytes stands as 0.
std::vector<std::uint32_t> controlValues(const std::string &adapter)
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    const auto it = l.controlValues.find(adapter);
    return it == l.controlValues.end() ? std::vector<std::uint32_t>() : it->second;
}

std::vector<std::uint16_t> watchedPorts()
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    std::vector<std::uint16_t> out;
    for (const auto &[port, count] : l.watches)
        out.push_back(port);
    return out;
}

// A copy; the log goes on growing until reset.
std::vector<Send> sends()
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.sends;
}

std::size_t openDevices()
{
    Layer &l = layer();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.devices.size();
}

} // namespace GigeSim

} // namespace Pkt
