// The command records' check value against Boost.CRC's table-driven
// CRC-16/ARC over the 1021 bytes of a record.
#include "fx3command.h"

#include <benchmark/benchmark.h>
#include <boost/crc.hpp>

#include <random>
#include <vector>

namespace {

// Times two implementations of one checksum on identical bytes, which the fixed seed guarantees,
// and reports both as byte rates.
std::vector<std::uint8_t> record()
{
    std::mt19937 random(1021);
    std::vector<std::uint8_t> bytes(1021);
    for (auto &b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

void BM_Crc16Arc(benchmark::State &state)
{
    const auto bytes = record();
    for (auto _ : state)
        benchmark::DoNotOptimize(Fx3::crc16Arc(bytes.data(), bytes.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

void BM_BoostCrc16(benchmark::State &state)
{
    const auto bytes = record();
    for (auto _ : state) {
        // A new object per iteration starts again from 0, where a kept one would continue from the
        // last remainder. The arguments are width, polynomial, initial value, final XOR, and
        // reflection of input and output.
        boost::crc_optimal<16, 0x8005, 0, 0, true, true> crc;
        crc.process_bytes(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(crc.checksum());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

} // namespace

BENCHMARK(BM_Crc16Arc);
BENCHMARK(BM_BoostCrc16);
BENCHMARK_MAIN();
