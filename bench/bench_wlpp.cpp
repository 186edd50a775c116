// A loopback TCP stream of 256 KiB media frames through the WLPP reader
// against a plain recv loop over the same bytes. The reader's thread counts
// its heap allocations (malloc, calloc, realloc and so operator new, through
// glibc's own entry points) per delivered record.

#include "hostobject.h"
#include "mediarecord.h"
#include "wlpp_packet.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

namespace {

// Measures what the packet reader adds to receiving bytes from a socket, in time and in heap use.
// Pair opens the two ends of a loopback connection, and in each iteration a second thread runs
// sendAll while the benchmark thread receives. In the reader run the bytes go from BlockingSource
// through WlppReader to CountingSink, which counts the media records and releases them. The
// replaced allocation functions feed thread-local tallies that are switched on just around the
// receive loop, so the sender's allocations stay out.
thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_allocatedBytes = 0;

// Runs inside malloc, so it must not allocate itself, or it would recurse without end.
void countAllocation(std::size_t bytes)
{
    if (t_counting) {
        ++t_allocations;
        t_allocatedBytes += bytes;
    }
}

} // namespace

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);

// A definition in the executable takes precedence over glibc's, for calls from shared libraries
// too. free is not replaced, so the blocks must come from glibc's allocator.
void *malloc(std::size_t n)
{
    countAllocation(n);
    return __libc_malloc(n);
}

void *calloc(std::size_t count, std::size_t n)
{
    countAllocation(count * n);
    return __libc_calloc(count, n);
}

void *realloc(void *p, std::size_t n)
{
    // Counts the whole new size, not the growth: going from 100 to 150 bytes adds 150.
    countAllocation(n);
    return __libc_realloc(p, n);
}
}

namespace {

constexpr int kFrames = 64;
constexpr std::size_t kBody = 256 * 1024;

struct Pair {
    int reader = -1;
    int writer = -1;
    Pair()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so bind picks a free one, and getsockname reads it back for connect.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        writer = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(writer, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // connect can return before this call because the kernel completes the handshake for a
        // listening socket, so one thread can open both ends.
        reader = ::accept(listener, nullptr, nullptr);
        ::close(listener);
    }
    ~Pair()
    {
        ::close(reader);
        ::close(writer);
    }
};

const std::vector<std::uint8_t> &stream()
{
    // Built once, on the first call. Both threads may call stream, and the language makes the
    // second wait until the bytes are ready.
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> body(kBody, 0);
        body[2] = 65;
        // 262144 - 32 = 262112, or 0x3FFE0, stored low byte first as E0 FF 03 00 in bytes 4 to 7.
        const std::uint32_t data = kBody - 32;
        for (int i = 0; i < 4; ++i)
            body[4 + i] = std::uint8_t(data >> (8 * i));
        qlink::BufferRecord frame;
        qlink::buildWlppFrame(&frame, qlink::kBodyMedia, qlink::kSubMedia, body.data(), body.size());
        std::vector<std::uint8_t> out;
        for (int f = 0; f < kFrames; ++f)
            out.insert(out.end(), frame.data, frame.data + frame.end);
        qlink::bufferRelease(&frame);
        return out;
    }();
    return bytes;
}

void sendAll(int socket)
{
    const auto &bytes = stream();
    std::size_t at = 0;
    while (at < bytes.size()) {
        // send may take fewer bytes than offered, hence the running offset. MSG_NOSIGNAL turns a
        // closed peer into an error return instead of a SIGPIPE that ends the process.
        const ssize_t sent = ::send(socket, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        at += std::size_t(sent);
    }
}

class BlockingSource : public qlink::ByteSource
{
public:
    explicit BlockingSource(int socket) : m_socket(socket) {}
    // Does not wait, whatever the class name suggests: an empty socket gives kWouldBlock, another
    // failure kReadError, and a closed peer 0. The waiting is done by poll in the benchmark loop.
    long read(std::uint8_t *into, std::size_t n) override
    {
        const ssize_t got = ::recv(m_socket, into, n, MSG_DONTWAIT);
        if (got < 0)
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kReadError;
        return long(got);
    }

private:
    int m_socket;
};

class CountingSink : public qlink::FrameSink
{
public:
    void textArrived(qlink::BufferRecord text) override { qlink::bufferRelease(&text); }
    // The sink has to release what it is handed. Media records alone are counted, and that count
    // ends the receive loop.
    void mediaArrived(qlink::HostObject *media) override
    {
        ++records;
        media->release(media);
    }
    int records = 0;
};

void BM_WlppReaderLoopback(benchmark::State &state)
{
    Pair pair;
    std::size_t records = 0;
    std::size_t allocations = 0;
    std::size_t allocatedBytes = 0;
    for (auto _ : state) {
        // Started before counting is switched on, so creating the thread is not in the tally.
        std::thread writer(sendAll, pair.writer);
        qlink::WlppReader reader(false);
        BlockingSource source(pair.reader);
        CountingSink sink;
        t_allocations = 0;
        t_allocatedBytes = 0;
        t_counting = true;
        while (sink.records < kFrames) {
            // Sleeps until bytes arrive or a second has passed, instead of spinning on an empty
            // socket.
            pollfd ready{pair.reader, POLLIN, 0};
            ::poll(&ready, 1, 1000);
            long consumed = 0;
            if (reader.readPass(source, sink, &consumed) != 0)
                break;
        }
        t_counting = false;
        records += std::size_t(sink.records);
        allocations += t_allocations;
        allocatedBytes += t_allocatedBytes;
        // The connection is reused, so this sender must finish before the next iteration starts
        // another.
        writer.join();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(stream().size()));
    if (records > 0) {
        state.counters["allocs_per_record"] = double(allocations) / double(records);
        // Bytes allocated per record beyond its body: padding and headers.
        state.counters["extra_bytes_per_record"] = double(allocatedBytes) / double(records) - double(kBody);
    }
}
// Wall time, because this thread sleeps in poll while the sender works.
BENCHMARK(BM_WlppReaderLoopback)->UseRealTime();

void BM_PlainRecvLoopback(benchmark::State &state)
{
    Pair pair;
    std::vector<std::uint8_t> buffer(kBody);
    for (auto _ : state) {
        std::thread writer(sendAll, pair.writer);
        std::size_t total = 0;
        while (total < stream().size()) {
            pollfd ready{pair.reader, POLLIN, 0};
            ::poll(&ready, 1, 1000);
            const ssize_t got = ::recv(pair.reader, buffer.data(), buffer.size(), MSG_DONTWAIT);
            // errno has a meaning just after a negative result, so got is tested first. An empty
            // socket goes back to poll, while a closed one or another error ends the loop.
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (got <= 0)
                break;
            total += std::size_t(got);
        }
        writer.join();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(stream().size()));
}
BENCHMARK(BM_PlainRecvLoopback)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
