// Throughput of the passes over application bytes: each CRC-32 path side by
// side with zlib's crc32 (and libdeflate's where it is installed), the word
// reversal, and each SHA-256 path.

#include "formats/crc32.h"
#include "formats/download_image.h"
#include "formats/sha256.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#ifdef VELMORA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cstdint>
#include <vector>

namespace {

// The bytes come from a linear congruential generator with a fixed start value, so every benchmark
// here and every run sees the same data for a given n.
std::vector<std::uint8_t> data_of(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = 12345;
    for (auto& b : v) {
        // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus.
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of such a generator have short periods; the
        // lowest byte of x would repeat every 256 steps.
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return v;
}

template <typename F>
void run_pass(benchmark::State& state, F pass)
{
    const auto data = data_of(static_cast<std::size_t>(state.range(0)));
    // The buffer is built before the loop, so only the pass is timed. DoNotOptimize keeps the
    // result in use, as the compiler could otherwise drop the call.
    for (auto _ : state)
        benchmark::DoNotOptimize(pass(data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_crc32_update(benchmark::State& state)
{
    run_pass(state, [](const std::uint8_t* p, std::size_t n) { return crc32_update(0, p, n); });
}

void BM_crc32_slicing(benchmark::State& state)
{
    run_pass(state, [](const std::uint8_t* p, std::size_t n) { return crc32_update_slicing(0, p, n); });
}

void BM_crc32_folding(benchmark::State& state)
{
    // SkipWithError marks the run but does not leave the function, so the return is needed to keep
    // the folding path from being reached.
    if (!crc32_folding_available()) {
        state.SkipWithError("no carry-less multiplication on this processor");
        return;
    }
    run_pass(state, [](const std::uint8_t* p, std::size_t n) { return crc32_update_folding(0, p, n); });
}

void BM_zlib_crc32(benchmark::State& state)
{
    // crc32_z takes a size_t length, where zlib's crc32 takes an unsigned int, so n is passed
    // without narrowing.
    run_pass(state, [](const std::uint8_t* p, std::size_t n) { return crc32_z(0, p, n); });
}

#ifdef VELMORA_HAVE_LIBDEFLATE
void BM_libdeflate_crc32(benchmark::State& state)
{
    run_pass(state, [](const std::uint8_t* p, std::size_t n) { return libdeflate_crc32(0, p, n); });
}
BENCHMARK(BM_libdeflate_crc32)->Arg(256 << 10)->Arg(64 << 20);
#endif

void BM_reverse_words(benchmark::State& state)
{
    // The reversal works in place, so this buffer is not const and the loop is written out here;
    // each iteration starts from what the last one left.
    auto data = data_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        reverse_words(data.data(), data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_sha256(benchmark::State& state)
{
    run_pass(state, [](const std::uint8_t* p, std::size_t n) { return sha256(p, n); });
}

void run_sha256_path(benchmark::State& state, Sha256Path path)
{
    if (!sha256_path_available(path)) {
        state.SkipWithError("no such instructions on this processor");
        return;
    }
    run_pass(state, [path](const std::uint8_t* p, std::size_t n) {
        // Each iteration hashes from a fresh state, so construction and finish are part of the
        // measured time.
        Sha256 hash(path);
        hash.update(p, n);
        return hash.finish();
    });
}

void BM_sha256_portable(benchmark::State& state) { run_sha256_path(state, Sha256Path::portable); }
void BM_sha256_x86_sha(benchmark::State& state) { run_sha256_path(state, Sha256Path::x86_sha); }
void BM_sha256_arm_sha(benchmark::State& state) { run_sha256_path(state, Sha256Path::arm_sha); }

} // namespace

// The two sizes are 262144 bytes (256 KiB) and 67108864 bytes (64 MiB).
BENCHMARK(BM_crc32_update)->Arg(256 << 10)->Arg(64 << 20);
BENCHMARK(BM_crc32_folding)->Arg(256 << 10)->Arg(64 << 20);
BENCHMARK(BM_crc32_slicing)->Arg(256 << 10)->Arg(64 << 20);
BENCHMARK(BM_zlib_crc32)->Arg(256 << 10)->Arg(64 << 20);
BENCHMARK(BM_reverse_words)->Arg(256 << 10)->Arg(64 << 20);
BENCHMARK(BM_sha256)->Arg(256 << 10)->Arg(64 << 20);
BENCHMARK(BM_sha256_portable)->Arg(64 << 20);
BENCHMARK(BM_sha256_x86_sha)->Arg(64 << 20);
BENCHMARK(BM_sha256_arm_sha)->Arg(64 << 20);
