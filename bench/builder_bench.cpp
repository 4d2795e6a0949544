// Throughput of the builder's two passes over the application bytes.

#include "app_table.h"
#include "layout.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint8_t> data_of(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = 12345;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return v;
}

void BM_crc32_update(benchmark::State& state)
{
    CrcTable table;
    crc32_make_table(table);
    const auto data = data_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            crc32_update(table, 0, data.data(), static_cast<std::uint32_t>(data.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The byte-at-a-time loop over the classic 256-entry table, for comparison.
void BM_crc32_bytewise(benchmark::State& state)
{
    CrcTable table;
    crc32_make_table(table);
    const auto data = data_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::uint32_t crc = 0;
        for (std::uint8_t b : data)
            crc = (crc >> 8) ^ table[0][(crc ^ b) & 0xFF];
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_reverse_words(benchmark::State& state)
{
    auto data = data_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        reverse_words(data.data(), static_cast<std::int32_t>(data.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_crc32_update)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_crc32_bytewise)->Arg(1 << 20);
BENCHMARK(BM_reverse_words)->Arg(1 << 20)->Arg(64 << 20);
