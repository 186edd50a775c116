/*
 * Packet buffers travel in a ring: the backend thread takes one from the pool, receives a datagram
 * into it and files it in its frame's table. A full table moves to the ready queue, kRead lends it
 * to the caller, and the next delivered frame or kRelease returns the buffers to the pool. The
 * device mutex guards this ring, since run() and control() work on it from different threads. A
 * caller opens the device, adopts a socket, binds and then reads.
 */
#include "pktlane.h"

#include "autoresetevent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace Pkt {

namespace {

// open(), kFindMac and kBind consult the settings when called; a later configure() does not affect
// a device already bound.
std::mutex g_settingsMutex;
Settings g_settings;

// Assembles little-endian bytes singly, so p needs no alignment: 78 56 34 12 gives 0x12345678.
std::uint32_t u32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint64_t u64(const std::uint8_t *p)
{
    return std::uint64_t(u32(p)) | std::uint64_t(u32(p + 4)) << 32;
}
void put32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
void put64(std::uint8_t *p, std::uint64_t v)
{
    put32(p, std::uint32_t(v));
    put32(p + 4, std::uint32_t(v >> 32));
}

// Packet buffer fields the driver fills.
std::uint8_t *datagramOf(std::uint8_t *buffer) { return buffer + kPacketDatagramOffset; }
void setLength(std::uint8_t *buffer, std::uint32_t length) { std::memcpy(buffer + 40, &length, 4); }

} // namespace

struct Device {
    std::mutex mutex;
    int socket = -1;
    bool bound = false;
    std::thread thread;
    std::atomic<bool> running{false};
    // From the bind record.
    std::uint32_t capacity = 0, headerSize = 16, payloadSize = 0, bufferSize = 0;
    std::uint8_t session = 0;
    std::uint8_t *memory = nullptr;
    Win::AutoResetEvent *event = nullptr;
    sockaddr_in camera{};
    std::uint32_t waitPercent = 1;
    bool pause = false;
    bool flush = false;
    // Reassembly, on the backend thread, under mutex.
    std::vector<std::uint8_t *> pool;
    // A table has one slot per packet number, null until that packet arrives. held counts the
    // filled slots, so both maps must gain and lose a frame together.
    std::map<std::uint32_t, std::vector<std::uint8_t *>> frames; // frame -> table
    std::map<std::uint32_t, std::uint32_t> held;
    std::deque<std::pair<std::uint32_t, std::vector<std::uint8_t *>>> ready;
    // Buffers of the frame the caller is reading; they stay out of the pool so that no datagram
    // overwrites them.
    std::vector<std::uint8_t *> lent;
    std::uint32_t lastDelivered = 0;
    bool askedForStream = false;
    bool started = false;
    int sender = -1;
    // Statistics.
    std::uint64_t received = 0, requested = 0;
    std::uint32_t delivered = 0, discarded = 0, control = 0;

    void send30(char kind, std::uint32_t a, std::uint32_t b, std::uint32_t c)
    {
        std::uint8_t d[30] = {'X', 'W', session, std::uint8_t(kind)};
        put32(d + 4, a);
        put32(d + 8, b);
        put32(d + 12, c);
        ::sendto(sender, d, sizeof d, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&camera), sizeof camera);
    }
    void giveBack(std::vector<std::uint8_t *> &table)
    {
        for (std::uint8_t *b : table)
            if (b)
                pool.push_back(b);
        table.clear();
    }
    void dropFrame(std::uint32_t frame)
    {
        giveBack(frames[frame]);
        frames.erase(frame);
        held.erase(frame);
    }
    void onDatagram(std::uint8_t *buffer, std::size_t length);
    void run();
};

// Runs with the mutex held and owns buffer, which run() has taken from the pool. Each path stores
// it in a table or pushes it back; otherwise the pool would shrink for good.
void Device::onDatagram(std::uint8_t *buffer, std::size_t length)
{
    const std::uint8_t *d = datagramOf(buffer);
    // With an 18-byte header the fields read here start at byte 2, with a 16-byte one at byte 0.
    const std::uint8_t *h = d + (headerSize - 16);
    ++received;
    // Control messages may start with the same two letters; an image packet is longer than its
    // header.
    if (length > headerSize && h[0] == 'X' && h[1] == 'W') {
        const std::uint32_t frame = u32(h + 4), number = u32(h + 8), count = u32(h + 12);
        // number < count also rules out a count of zero, and count <= capacity bounds the table.
        // While paused, image packets are discarded but control messages are still handled.
        if (frame > lastDelivered && count <= capacity && number < count && !pause) {
            auto &table = frames[frame];
            if (table.empty())
                table.assign(count, nullptr);
            // Either a second copy of a packet, or a count that differs from the one the table was
            // made with.
            if (table.size() != count || table[number]) {
                ++discarded;
                pool.push_back(buffer);
                return;
            }
            setLength(buffer, std::uint32_t(length - headerSize));
            table[number] = buffer;
            const std::uint32_t have = ++held[frame];
            if (have == count) {
                // Unfinished older frames are abandoned: if 8 fills up while 7 has gaps, 7's
                // buffers return to the pool and its late packets fail the lastDelivered test.
                for (auto it = frames.begin(); it != frames.end();) {
                    if (it->first < frame) {
                        giveBack(it->second);
                        held.erase(it->first);
                        it = frames.erase(it);
                    } else {
                        ++it;
                    }
                }
                lastDelivered = frame;
                // table refers into frames, so its content is moved out before the entry is
                // erased.
                ready.emplace_back(frame, std::move(table));
                frames.erase(frame);
                held.erase(frame);
                send30('A', frame, 0, 0);
                if (event)
                    event->set();
            } else if (number >= 2 && !table[number - 1]) {
                // Walks back to the start of the gap: with 2 present and 5 just in, first goes
                // from 4 to 3, requested grows by 2 and the message names packets 3 to 4.
                std::uint32_t first = number - 1;
                while (first > 0 && !table[first - 1])
                    --first;
                requested += number - first;
                send30('L', frame, first, number - 1);
            }
            // At most four frames in reassembly.
            while (frames.size() > 4)
                dropFrame(frames.begin()->first);
            return;
        }
        ++discarded;
        pool.push_back(buffer);
        return;
    }
    if (length >= 8 && d[0] == 'X' && d[1] == 'W') {
        ++control;
        const std::uint32_t f = u32(d + 4);
        if (d[3] == 'A') {
            // Asks again for the gaps in frames up to f, including a missing tail, which no later
            // packet would reveal. With 6 slots and 0, 1 and 4 filled it sends 2 to 3 and 5 to 5,
            // adding 3 to requested.
            for (auto &entry : frames) {
                if (entry.first > f)
                    continue;
                auto &table = entry.second;
                for (std::uint32_t p = 0; p < table.size();) {
                    if (table[p]) {
                        ++p;
                        continue;
                    }
                    std::uint32_t l = p;
                    while (l + 1 < table.size() && !table[l + 1])
                        ++l;
                    requested += l - p + 1;
                    send30('L', entry.first, p, l);
                    p = l + 1;
                }
            }
        } else if (d[3] == 'D') {
            while (!frames.empty() && frames.begin()->first <= f)
                dropFrame(frames.begin()->first);
        }
    } else {
        ++discarded;
    }
    pool.push_back(buffer);
    if (length >= 8)
        send30('A', lastDelivered, 0, 0);
}

// Waits at most 10 ms per poll, so close() is noticed even when nothing arrives, and polls without
// the mutex so that control() can run meanwhile.
void Device::run()
{
    while (running.load()) {
        pollfd fd{socket, POLLIN, 0};
        if (::poll(&fd, 1, 10) <= 0) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!started && event)
                event->set(); // the engine asks for the stream again
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex);
        // A flush set through kSet takes effect once the socket is readable; partial frames go,
        // completed ones stay in ready.
        if (flush) {
            flush = false;
            while (!frames.empty())
                dropFrame(frames.begin()->first);
            send30('A', 0, 0, 0);
        }
        // Without a free buffer the datagram is still consumed, cut short into a throwaway array;
        // left in the socket, it would make poll() return at once again and again.
        if (pool.empty()) {
            std::uint8_t sink[16];
            ::recv(socket, sink, sizeof sink, MSG_DONTWAIT);
            ++discarded;
            continue;
        }
        std::uint8_t *buffer = pool.back();
        // MSG_TRUNC reports the full length of a datagram that did not fit, which the size check
        // below relies on. The buffer leaves the pool only after a successful read.
        const ssize_t got =
            ::recv(socket, datagramOf(buffer), headerSize + payloadSize, MSG_DONTWAIT | MSG_TRUNC);
        if (got <= 0)
            continue;
        started = true;
        pool.pop_back();
        if (std::size_t(got) > headerSize + payloadSize) {
            ++discarded;
            pool.push_back(buffer);
            continue;
        }
        onDatagram(buffer, std::size_t(got));
    }
}

// Adds big-endian 16-bit words, an odd last byte counting as a high byte, then folds the carries
// and inverts: 0x2479C folds to 0x479E and gives 0xB861. The checksum field must be zero when a
// new checksum is computed.
std::uint16_t ipv4Checksum(const std::uint8_t *header, std::size_t length)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += std::uint32_t(header[i]) << 8 | header[i + 1];
    if (length % 2)
        sum += std::uint32_t(header[length - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

void configure(const Settings &settings)
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings = settings;
}

Device *open(const char16_t *path, std::uint32_t &error)
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    if (!g_settings.present || !path || std::u16string(path) != u"\\\\.\\pktlane") {
        error = kErrorFileNotFound;
        return nullptr;
    }
    error = 0;
    return new Device;
}

// The thread uses the sender socket and the device, so it is joined before either goes. The
// adopted socket, the packet memory and the event are not released here.
void close(Device *device)
{
    if (!device)
        return;
    device->running = false;
    if (device->thread.joinable())
        device->thread.join();
    if (device->sender >= 0)
        ::close(device->sender);
    delete device;
}

// Must come before kBind, which refuses a device without a socket and starts the thread that reads
// this field.
void adoptSocket(Device *device, int socket)
{
    if (device)
        device->socket = socket;
}

bool control(Device *device, std::uint32_t code, const void *in, std::size_t inSize, void *out, std::size_t outSize,
             std::uint32_t &error)
{
    error = kErrorInvalidParameter;
    if (!device)
        return false;
    const auto *input = static_cast<const std::uint8_t *>(in);
    auto *output = static_cast<std::uint8_t *>(out);
    switch (code) {
    case kFindMac: {
        if (!input || inSize < 6)
            return false;
        std::lock_guard<std::mutex> lock(g_settingsMutex);
        const bool served = g_settings.adapters.empty()
            || std::any_of(g_settings.adapters.begin(), g_settings.adapters.end(),
                           [&](const std::array<std::uint8_t, 6> &m) { return std::memcmp(m.data(), input, 6) == 0; });
        error = served ? 0 : kErrorNotFound;
        return served;
    }
    case kBind: {
        if (!input || inSize != kBindRecordSize || device->bound || device->socket < 0)
            return false;
        {
            std::lock_guard<std::mutex> lock(g_settingsMutex);
            if (g_settings.bindError) {
                error = g_settings.bindError;
                return false;
            }
        }
        Device &d = *device;
        d.capacity = u32(input);
        d.headerSize = u32(input + 8);
        d.payloadSize = u32(input + 12);
        d.bufferSize = u32(input + 20);
        d.waitPercent = u32(input + 24);
        d.session = input[28];
        d.memory = reinterpret_cast<std::uint8_t *>(static_cast<std::uintptr_t>(u64(input + 32)));
        d.event = reinterpret_cast<Win::AutoResetEvent *>(static_cast<std::uintptr_t>(u64(input + 112)));
        // A buffer must hold the 44 bytes in front, the header and the payload: 16 and 1440 need
        // at least 1500.
        if ((d.headerSize != 16 && d.headerSize != 18) || !d.memory || d.capacity == 0
            || d.bufferSize < kPacketDatagramOffset + d.headerSize + d.payloadSize)
            return false;
        d.camera.sin_family = AF_INET;
        std::memcpy(&d.camera.sin_addr, input + 56, 4);
        std::memcpy(&d.camera.sin_port, input + 64, 2);
        d.sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Cuts the caller's memory into four buffers per packet of a full-capacity frame, so it
        // must span 4 * capacity * bufferSize bytes.
        for (std::size_t i = 0; i < 4 * std::size_t(d.capacity); ++i)
            d.pool.push_back(d.memory + i * d.bufferSize);
        d.bound = true;
        d.running = true;
        // Started after the fields above are filled, which makes their values visible to the new
        // thread.
        d.thread = std::thread([device] { device->run(); });
        error = 0;
        return true;
    }
    case kRead: {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (!device->bound || !output || outSize < 24)
            return false;
        std::memset(output, 0, 24);
        // The answer starts with 1 for a frame, 2 before anything was received, else 0. A frame of
        // 3 packets needs 16 + 8 * 3 = 40 bytes; with less room the call fails and the frame stays
        // queued.
        if (!device->ready.empty()) {
            auto &frame = device->ready.front();
            if (outSize < 16 + 8 * frame.second.size())
                return false;
            put32(output, 1);
            put32(output + 8, frame.first);
            put32(output + 12, std::uint32_t(frame.second.size()));
            for (std::size_t i = 0; i < frame.second.size(); ++i)
                put64(output + 16 + 8 * i, std::uint64_t(reinterpret_cast<std::uintptr_t>(frame.second[i])));
            ++device->delivered;
            // The previous frame is taken back here, so the caller's packet pointers hold until
            // the next delivered frame or kRelease.
            device->giveBack(device->lent);
            device->lent = std::move(frame.second);
            device->ready.pop_front();
        } else if (!device->started) {
            put32(output, 2);
        }
        error = 0;
        return true;
    }
    case kRelease: {
        std::lock_guard<std::mutex> lock(device->mutex);
        device->giveBack(device->lent);
        error = 0;
        return true;
    }
    case kSet: {
        if (!input || inSize < 8)
            return false;
        std::lock_guard<std::mutex> lock(device->mutex);
        const std::uint32_t c = u32(input), v = u32(input + 4);
        if (c == 0x40000001)
            device->waitPercent = v;
        else if (c == 0x40000002)
            device->flush = true;
        else if (c == 0x40000003)
            device->pause = v != 0;
        else
            return false;
        error = 0;
        return true;
    }
    case kStatistics: {
        if (!output || outSize < kStatisticsSize)
            return false;
        std::lock_guard<std::mutex> lock(device->mutex);
        std::memset(output, 0, kStatisticsSize);
        put64(output, device->received);
        put64(output + 8, device->requested);
        put32(output + 16, device->delivered);
        put32(output + 20, device->discarded);
        put32(output + 24, device->control);
        error = 0;
        return true;
    }
    default:
        return false;
    }
}

} // namespace Pkt
