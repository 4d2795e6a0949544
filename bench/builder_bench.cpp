// Throughput of the builder's two passes over the application bytes.

#include "crc32.h"
#include "download_image.h"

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
    const auto data = data_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_update(0, data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_reverse_words(benchmark::State& state)
{
    auto data = data_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        reverse_words(data.data(), data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_crc32_update)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_reverse_words)->Arg(1 << 20)->Arg(64 << 20);
