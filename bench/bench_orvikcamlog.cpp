// One 100-character line through log_printf into the SDK's log file, against
// fprintf and fflush of it on a plain file.
#include "orvikcamlog.h"
#include "processstate.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string kText(100, 'x');

std::string tempFolder()
{
    // mkdtemp writes the final name over the X's, so this must be a writable array. The result
    // points into it and is copied into the string before the array goes away.
    char pattern[] = "/tmp/bench_orvikcamlog.XXXXXX";
    const char *dir = ::mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

void BM_LogPrintfToFile(benchmark::State &state)
{
    // The library may call this function several times while it settles the iteration count; the
    // statics keep one folder and open the log once.
    static const std::string folder = tempFolder();
    static const bool opened = [] {
        // The empty log file exists before openLogBeside gets a library path in the same folder.
        std::FILE *marker = std::fopen((folder + "/liborvikcam.debug.log").c_str(), "w");
        if (marker)
            std::fclose(marker);
        return orvikcam::openLogBeside(folder + "/liborvikcam.so");
    }();
    if (!opened) {
        state.SkipWithError("no log file");
        return;
    }
    for (auto _ : state)
        log_printf("%s", kText.c_str());
}
BENCHMARK(BM_LogPrintfToFile);

void BM_FprintfFflush(benchmark::State &state)
{
    static const std::string folder = tempFolder();
    std::FILE *file = std::fopen((folder + "/plain.log").c_str(), "w");
    if (!file) {
        state.SkipWithError("no file");
        return;
    }
    for (auto _ : state) {
        std::fprintf(file, "%s\n", kText.c_str());
        // Without the flush, stdio would gather many lines into one write.
        std::fflush(file);
    }
    std::fclose(file);
}
BENCHMARK(BM_FprintfFflush);

} // namespace

BENCHMARK_MAIN();
