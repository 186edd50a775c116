// The control library's stream road against the bare minimum, on loopback
// inside a private network namespace (the program re-runs itself under
// tests/kit/netns-run --lo-route, since the library starts by discovery).
// A simgige process streams 2048 x 2048 Mono8 frames (1464 data bytes a
// packet) from 127.0.0.10, paced at arg ms a frame (0: back to back).
//
// BM_GrabFrame: iOrvikGige_GrabFrame, one whole frame an iteration (packet
// service reader, queue, receive thread, copy into the caller's image).
// BM_BareRecv: one socket and recv, packets put into a frame by memcpy at
// their id, a frame counted when its trailer finds every packet there.
// Counters: frames per second, process CPU milliseconds per frame.
// BM_Unpack12 / BM_Unpack12Naive: the library's 12-bit unpacker against a
// pixel-at-a-time loop over one 2048 x 2048 frame.

#include "OrvikGigeCameraControl.h"
#include "OrvikGigeServiceCall.h"
#include "gigeunpack.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// main runs twice: an outer process prepares the environment and starts the program again through
// NETNS_RUN, and the inner one runs the benchmarks. There the first call of started() launches the
// simulated camera and then looks for it through the library, and both streaming benchmarks share
// that camera. Each sets the frame interval, opens its own receiving port, takes three frames
// unmeasured, then counts whole frames and timeouts. The two unpacking benchmarks need no camera
// and work on a generated packed frame.
extern char **environ;

namespace {

// Sets the buffer sizes as well as the width and height given to the camera, so the two can't
// drift apart.
constexpr unsigned kSide = 2048;
constexpr std::uint16_t kGrabPort = 53300;
constexpr std::uint16_t kBarePort = 53301;
// Must name the same address as the --ip argument in Camera.
const unsigned char kCamera[4] = {127, 0, 0, 10};

// User plus system time of all threads in this process, so the library's own threads are included.
// The simulated camera is a separate process and isn't.
double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The simulated camera, a child process ended by its pid.
struct Camera {
    // -1 stands for no child. The destructor tests for it because kill with pid -1 would signal
    // every process this user may signal.
    pid_t pid = -1;
    // Starts the child with its standard output on a pipe and blocks until it has printed one
    // line, so discovery doesn't begin before the camera is up.
    Camera()
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string width = "0x14010=" + std::to_string(kSide), height = "0x14014=" + std::to_string(kSide);
        const char *argv[] = {SIMGIGE, "--gvcp", "--ip", "127.0.0.10", "--set", width.c_str(), "--set",
                              height.c_str(), "--set", "0x4448=0x01080001", "--set", "0x14020=1", nullptr};
        // The value of pid isn't defined after a failed spawn, so it is put back to -1.
        if (posix_spawn(&pid, SIMGIGE, &actions, nullptr, const_cast<char **>(argv), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char line[64] = {};
        // The parent's write end is closed by now, so if the child dies early, fgets meets the end
        // of the pipe and doesn't hang.
        FILE *f = ::fdopen(out[0], "r");
        if (f) {
            std::fgets(line, sizeof line, f); // "ready 3956"
            std::fclose(f);
        }
    }
    ~Camera()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

Camera &camera()
{
    static Camera c;
    return c;
}

// Tried once and remembered, so after a failure each streaming benchmark is skipped without
// another search. The camera has to be running before the enumeration, which must find exactly one
// device.
bool started()
{
    static const bool ok = [] {
        camera();
        static GigeDeviceList list;
        return iOrvikGige_EnumDevices(&list, 500) == 0 && list.count == 1;
    }();
    return ok;
}

void setInterval(benchmark::State &state)
{
    iOrvikGige_WriteReg(kCamera, 0x14024, std::uint32_t(state.range(0)), 1000);
}

void BM_GrabFrame(benchmark::State &state)
{
    if (!started()) {
        state.SkipWithError("no simulated camera");
        return;
    }
    setInterval(state);
    // Two bytes a pixel, 8388608 in all, twice what a Mono8 frame fills.
    std::vector<unsigned char> image(2u * kSide * kSide);
    GigeFrameInfo info;
    iOrvikGige_OpenDeivce(kCamera, kGrabPort, 1000);
    for (int i = 0; i < 3; ++i)
        iOrvikGige_GrabFrame(kCamera, image.data(), &info, 5000);
    std::int64_t frames = 0, failed = 0;
    // Both clocks start after the warm-up grabs and are read again before the device is closed, so
    // opening and closing count in neither.
    const double cpu = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (iOrvikGige_GrabFrame(kCamera, image.data(), &info, 5000) == 0)
            ++frames;
        else
            ++failed;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = cpuSeconds() - cpu;
    iOrvikGige_CloseDeivce(kCamera, 1000);
    state.counters["frames_per_s"] = frames / seconds;
    // Divided by successful grabs only, so the CPU time of failed ones is spread over the good
    // frames. With no good frame it is 0.
    state.counters["cpu_ms_per_frame"] = frames ? 1000 * used / double(frames) : 0;
    state.counters["timeouts"] = double(failed);
}

void BM_BareRecv(benchmark::State &state)
{
    if (!started()) {
        state.SkipWithError("no simulated camera");
        return;
    }
    setInterval(state);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // 8388608 bytes, the pixel data of two frames, to hold packets that arrive while this thread
    // is busy.
    const int size = 8 << 20;
    // The forced option may exceed the system's limit but needs a privilege. If refused, the plain
    // one is used, which the kernel caps at that limit.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(kBarePort);
    ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    // The camera is told the port only after bind, so its packets find an open socket.
    iOrvikGige_WriteReg(kCamera, 0x0D00, kBarePort, 1000);

    std::vector<unsigned char> image(std::size_t(kSide) * kSide), packet(9000);
    std::vector<char> have;
    std::uint32_t block = 0, step = 0;
    bool inFrame = false;
    // One whole frame, as few checks as still make it one.
    auto nextFrame = [&]() {
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // The five seconds apply to a single packet and start again with each one received.
            if (::poll(&p, 1, 5000) <= 0)
                return false;
            const ssize_t n = ::recv(fd, packet.data(), packet.size(), 0);
            // A packet needs its 8-byte header to be parsed. The test also passes over a recv that
            // returned -1.
            if (n < 8)
                continue;
            // Header numbers have the high byte first. A packet id in bytes 0, 1, 44 is 256 + 44 =
            // 300.
            const std::uint32_t b = std::uint32_t(packet[2] << 8 | packet[3]);
            const std::uint32_t id = std::uint32_t(packet[5] << 16 | packet[6] << 8 | packet[7]);
            const unsigned format = packet[4] & 15;
            // The low four bits tell the packet's kind: 1 opens a frame, 3 carries data, 2 closes
            // it. An opening packet drops whatever was left of an unfinished frame.
            if (format == 1) {
                block = b;
                step = 0;
                inFrame = true;
                // One flag per packet id. A frame of 4194304 bytes at 1464 a packet needs 2865
                // data packets, so 4096 is enough.
                have.assign(4096, 0);
            } else if (inFrame && b == block && format == 3 && id >= 1) {
                const std::size_t bytes = std::size_t(n - 8);
                // The frame's first data packet sets the step, because the last is shorter: its
                // length of 1408 would give a wrong position. With a step of 1464, id 3 goes to
                // offset 2928.
                if (!step)
                    step = std::uint32_t(bytes);
                const std::size_t at = std::size_t(id - 1) * step;
                // Checked before the copy, so a stray id can't write outside either vector. The
                // last packet just fits: 4192896 + 1408 = 4194304.
                if (id < have.size() && at + bytes <= image.size()) {
                    std::memcpy(&image[at], &packet[8], bytes);
                    have[id] = 1;
                }
            } else if (inFrame && b == block && format == 2) {
                inFrame = false;
                // The closing packet's id is one past the last data id, here 2866, so flags 1 to
                // 2865 must be set. The lower bound asks for at least one data packet, the upper
                // keeps have[k] in range.
                bool whole = id >= 2 && id <= have.size();
                for (std::uint32_t k = 1; whole && k < id; ++k)
                    whole = have[k] != 0;
                // A frame with a gap isn't returned or counted as a failure; the loop goes on to
                // the next one.
                if (whole)
                    return true;
            }
        }
    };
    for (int i = 0; i < 3; ++i)
        nextFrame();
    std::int64_t frames = 0, failed = 0;
    const double cpu = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (nextFrame())
            ++frames;
        else
            ++failed;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = cpuSeconds() - cpu;
    // Port 0 is written before the socket is closed, so the camera isn't left with the port of a
    // closed socket.
    iOrvikGige_WriteReg(kCamera, 0x0D00, 0, 1000);
    ::close(fd);
    state.counters["frames_per_s"] = frames / seconds;
    state.counters["cpu_ms_per_frame"] = frames ? 1000 * used / double(frames) : 0;
    state.counters["timeouts"] = double(failed);
}

std::vector<std::uint8_t> packedFrame()
{
    std::vector<std::uint8_t> packed(std::size_t(kSide) * kSide * 3 / 2);
    // The shifted term changes the sequence every 256 bytes, which i * 31 alone would repeat.
    for (std::size_t i = 0; i < packed.size(); ++i)
        packed[i] = std::uint8_t(i * 31 + (i >> 8));
    return packed;
}

void BM_Unpack12(benchmark::State &state)
{
    const std::vector<std::uint8_t> packed = packedFrame();
    std::vector<std::uint8_t> out(2u * kSide * kSide);
    for (auto _ : state) {
        GigeControl::UnpackMono12Packed(packed.data(), packed.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(packed.size()));
}

void BM_Unpack12Naive(benchmark::State &state)
{
    const std::vector<std::uint8_t> packed = packedFrame();
    std::vector<std::uint16_t> out(std::size_t(kSide) * kSide);
    for (auto _ : state) {
        for (std::size_t p = 0; p < out.size(); ++p) {
            // Two pixels share three bytes, and the middle one holds the low four bits of both.
            // Bytes 0x12 0x34 0x56 give 0x124 for the even pixel and 0x563 for the odd one.
            const std::size_t g = p / 2 * 3;
            out[p] = p % 2 == 0 ? std::uint16_t(packed[g] << 4 | (packed[g + 1] & 0x0F))
                                : std::uint16_t(packed[g + 2] << 4 | packed[g + 1] >> 4);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(packed.size()));
}

} // namespace

// Wall-clock time is used because the thread mostly waits for packets, which CPU time would hide.
// The fixed count gives both receivers the same 100 tries.
BENCHMARK(BM_GrabFrame)->Arg(20)->Arg(0)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareRecv)->Arg(20)->Arg(0)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Unpack12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack12Naive)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Without this variable the process is only the launcher: it waits for the inner run and
    // passes on its exit code.
    if (!std::getenv("TV_NETNS_RUN")) {
        // A writable array, since mkdtemp replaces the X characters in place.
        char root[] = "/tmp/bench_gige_control.XXXXXX";
        if (!::mkdtemp(root))
            return 1;
        ::setenv("TV_SYSROOT", root, 1);
        ::setenv("TV_GIGE_ADAPTERS", "tv-loopback", 1);
        ::setenv("TV_GIGE_LOCAL_ADDRESSES", "127.0.0.1", 1);
        ::unsetenv("TV_PACKET_BACKEND");
        std::vector<char *> args = {const_cast<char *>(NETNS_RUN), const_cast<char *>("--lo-route"),
                                    const_cast<char *>("--")};
        char self[4096] = {};
        // readlink adds no terminator. The zeroed buffer and the size less one make sure there is
        // one.
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            return 1;
        args.push_back(self);
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execv(NETNS_RUN, args.data());
            // Reached only if execv failed.
            std::perror("netns-run");
            ::_exit(127);
        }
        // If fork fails, this 1 stays. It doesn't read as a normal exit, so main returns 1.
        int status = 1;
        if (child > 0)
            ::waitpid(child, &status, 0);
        // The folder goes only after the inner run has ended, and a failed removal doesn't change
        // the exit code.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
