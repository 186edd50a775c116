// The control SDK's files: a 2592 x 1944 RGB8 BMP save (rows reversed in
// place, then written) against fwrite of the same bytes, and one SDK log
// record against a bare open, write and close of the same record (and a
// write on a descriptor kept open).

#include "imagefile.h"
#include "sdklog.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times the SDK's file operations next to plain counterparts that push the same bytes, so the
// SDK's extra cost shows as the difference. The image pair rewrites one scratch file per
// iteration. The log benchmarks split a record's cost into formatting, a write on an open
// descriptor, and open, write and close. Those that touch the disk build a LogFolder before the
// loop, which points the SDK log at a private folder and removes it afterwards.
constexpr int kWidth = 2592;
constexpr int kHeight = 1944;

// An unset or empty TMPDIR falls back to /tmp. The process id keeps concurrent runs apart and goes
// after the extension: process 4711 gets /tmp/bench-zr.bmp-4711.
std::string scratch(const char *name)
{
    const char *tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-" + std::to_string(::getpid());
}

void BM_SaveBmpRgb8(benchmark::State &state)
{
    // 2592 * 1944 * 3 = 15,116,544 bytes. With one value everywhere, a save that moves rows within
    // this buffer leaves the same bytes for the next iteration.
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 3, 0x5A);
    ZrSaveImageInfo info{};
    info.pixelType = ZR_PIXEL_RGB8;
    info.data = pixels.data();
    info.width = kWidth;
    info.height = kHeight;
    info.fileType = ZR_IMAGE_FILE_BMP;
    const std::string path = scratch("bench-zr.bmp");
    std::snprintf(info.path, sizeof info.path, "%s", path.c_str());
    for (auto _ : state) {
        if (Zr::saveImageToFile(info) != 0)
            state.SkipWithError("save failed");
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(pixels.size()));
}

void BM_FwriteSameBytes(benchmark::State &state)
{
    const std::size_t bytes = Zr::kBmpHeaderBytes + std::size_t(kWidth) * kHeight * 3;
    std::vector<std::uint8_t> file(bytes, 0x5A);
    const std::string path = scratch("bench-zr-fwrite.bmp");
    for (auto _ : state) {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(file.data(), 1, bytes, f) != bytes)
            state.SkipWithError("fwrite failed");
        if (f)
            std::fclose(f);
    }
    ::unlink(path.c_str());
    // The header is subtracted so that both rates count pixel bytes alone and can be compared
    // directly.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes - Zr::kBmpHeaderBytes));
}

// Must outlive the timed loop. rmdir succeeds only on an empty folder, so both possible files are
// unlinked first; the unlink of one that was not created simply fails.
struct LogFolder
{
    std::string folder = scratch("bench-zr-log");
    LogFolder()
    {
        ::mkdir(folder.c_str(), 0700);
        Zr::setSdkLogFolder(folder.c_str());
    }
    ~LogFolder()
    {
        ::unlink((folder + "/SDK_00.log").c_str());
        ::unlink((folder + "/bare.log").c_str());
        ::rmdir(folder.c_str());
    }
};

void BM_SdkLogRecord(benchmark::State &state)
{
    LogFolder log;
    for (auto _ : state)
        benchmark::DoNotOptimize(Zr::writeSdkLog(Zr::LogOperate, "NULL", "Open Device Start", "NULL\n", 123,
                                                 Zr::kApiLogUnit));
}

void BM_FormatRecordOnly(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Zr::formatSdkLogRecord(Zr::LogOperate, "NULL", "Open Device Start", "NULL\n", 123, Zr::kApiLogUnit));
}

void BM_BareOpenWriteClose(benchmark::State &state)
{
    LogFolder log;
    // Formatted once ahead of the loop, so only the system calls are timed.
    const std::string record =
        Zr::formatSdkLogRecord(Zr::LogOperate, "NULL", "Open Device Start", "NULL\n", 123, Zr::kApiLogUnit);
    const std::string path = log.folder + "/bare.log";
    for (auto _ : state) {
        // O_CREAT makes the file on the first pass; O_APPEND adds later records at its end, so the
        // file grows during the run.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(::write(fd, record.data(), record.size()));
        ::close(fd);
    }
}

void BM_BareWriteOpenDescriptor(benchmark::State &state)
{
    LogFolder log;
    const std::string record =
        Zr::formatSdkLogRecord(Zr::LogOperate, "NULL", "Open Device Start", "NULL\n", 123, Zr::kApiLogUnit);
    const int fd = ::open((log.folder + "/bare.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    for (auto _ : state)
        benchmark::DoNotOptimize(::write(fd, record.data(), record.size()));
    ::close(fd);
}

} // namespace

BENCHMARK(BM_SaveBmpRgb8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdkLogRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormatRecordOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareOpenWriteClose)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareWriteOpenDescriptor)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
