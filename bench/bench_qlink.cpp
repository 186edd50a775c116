// The ordered map against std::unordered_map on the same "%d_%d_%d_%d"
// keys (insert then find each), and dx and js against std::hash over
// 64-byte keys.

#include "hashes.h"
#include "orderedmap.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Times the same work on two implementations and reports both through Google Benchmark. The map
// benchmarks build a fresh map in each iteration, insert the shared short keys, find each of them
// again and drop the map, so creation and teardown count in both. The hash benchmarks run over a
// shared set of 64-byte keys and report throughput in bytes. Both key sets are function-local
// statics, built once on first use before the timed loop starts.
constexpr int kKeys = 10000;

const std::vector<std::string> &mapKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        char text[64];
        for (int i = 0; i < kKeys; ++i) {
            // The last field is i itself, so no two keys are equal. For i = 100 the key is
            // "3_73_14_100": 100 % 97, 3100 % 1009, 100 / 7 and 100.
            std::snprintf(text, sizeof text, "%d_%d_%d_%d", i % 97, i * 31 % 1009, i / 7, i);
            out.emplace_back(text);
        }
        return out;
    }();
    return keys;
}

const std::vector<std::string> &longKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 1024; ++i) {
            std::string key(64, ' ');
            // Each byte is the low eight bits of i * 131 + j * 7919, so i = 1, j = 1 gives 8050 &
            // 0xFF = 114. Keys i and i + 256 come out equal.
            for (int j = 0; j < 64; ++j)
                key[std::size_t(j)] = char((i * 131 + j * 7919) & 0xFF);
            out.push_back(key);
        }
        return out;
    }();
    return keys;
}

void BM_OrderedMapInsertFind(benchmark::State &state)
{
    const auto &keys = mapKeys();
    // The maps are given only the address of this variable; its value is not read.
    static int value;
    for (auto _ : state) {
        qlink::OrderedMap *map = qlink::mapCreate(10000);
        for (const std::string &key : keys)
            qlink::mapInsert(map, key.data(), std::int32_t(key.size()), &value);
        for (const std::string &key : keys)
            benchmark::DoNotOptimize(qlink::mapFind(map, key.data(), std::int32_t(key.size())));
        qlink::mapDestroy(map);
    }
    // One item is a key's insert and find together.
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_OrderedMapInsertFind);

void BM_UnorderedMapInsertFind(benchmark::State &state)
{
    const auto &keys = mapKeys();
    static int value;
    for (auto _ : state) {
        std::unordered_map<std::string, void *> map;
        map.reserve(10000);
        for (const std::string &key : keys)
            map.emplace(key, &value);
        for (const std::string &key : keys)
            benchmark::DoNotOptimize(map.find(key));
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapInsertFind);

template <std::uint32_t (*Hash)(const void *, std::size_t)>
void BM_Hash64(benchmark::State &state)
{
    const auto &keys = longKeys();
    for (auto _ : state) {
        for (const std::string &key : keys)
            benchmark::DoNotOptimize(Hash(key.data(), key.size()));
    }
    // Each iteration hashes 1024 keys of 64 bytes, 65536 bytes in all.
    state.SetBytesProcessed(state.iterations() * std::int64_t(keys.size()) * 64);
}
BENCHMARK_TEMPLATE(BM_Hash64, &qlink::dxHash)->Name("BM_Hash64/dx");
BENCHMARK_TEMPLATE(BM_Hash64, &qlink::jsHash)->Name("BM_Hash64/js");

void BM_StdHash64(benchmark::State &state)
{
    const auto &keys = longKeys();
    const std::hash<std::string_view> hash;
    for (auto _ : state) {
        for (const std::string &key : keys)
            benchmark::DoNotOptimize(hash(std::string_view(key)));
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(keys.size()) * 64);
}
BENCHMARK(BM_StdHash64);

} // namespace

BENCHMARK_MAIN();
