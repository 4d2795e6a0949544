#include "formats/crc32.h"

#include "formats/cpu.h"

#include <algorithm>
#include <array>

#if defined(__x86_64__) || defined(_M_X64)
#define VELMORA_CRC_CLMUL 1
#include <immintrin.h>
#ifdef _MSC_VER
#define VELMORA_TARGET_CLMUL
#else
#define VELMORA_TARGET_CLMUL __attribute__((target("pclmul,sse4.1")))
#endif
#endif

namespace {

constexpr int slices = 16;
using CrcTable = std::array<std::array<std::uint32_t, 256>, slices>;

// Row 0 is the classic 256-entry table; row k folds a byte that stands k
// bytes ahead of the register's end, so that 16 bytes fold in one step.
constexpr CrcTable make_table()
{
    CrcTable t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t a = i;
        for (int bit = 0; bit < 8; ++bit)
            a = (a & 1) ? (a >> 1) ^ crc32_polynomial : a >> 1;
        t[0][i] = a;
    }
    for (int k = 1; k < slices; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr CrcTable table = make_table();
static_assert(table[0][1] == 0x77073096 && table[0][255] == 0x2D02EF8D);

} // namespace

std::uint32_t crc32_update_slicing(std::uint32_t crc, const std::uint8_t* p, std::size_t length)
{
    const CrcTable& t = table;
    while (length >= slices) {
        crc ^= static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        crc = t[15][crc & 0xFF] ^ t[14][(crc >> 8) & 0xFF] ^ t[13][(crc >> 16) & 0xFF] ^ t[12][crc >> 24] ^
              t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^
              t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
        p += slices;
        length -= slices;
    }
    for (std::size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ t[0][(crc ^ p[i]) & 0xFF];
    return crc;
}

std::uint32_t crc32_update_reversed_words_slicing(std::uint32_t crc, const std::uint8_t* p, std::size_t length)
{
    // Undone a block at a time in a copy, which stays in the cache.
    std::uint8_t block[1024];
    while (length >= 4) {
        const std::size_t n = std::min(sizeof block, length & ~std::size_t{3});
        for (std::size_t i = 0; i < n; i += 4)
            for (std::size_t k = 0; k < 4; ++k)
                block[i + k] = p[i + 3 - k];
        crc = crc32_update_slicing(crc, block, n);
        p += n;
        length -= n;
    }
    return crc32_update_slicing(crc, p, length);
}

#ifdef VELMORA_CRC_CLMUL
namespace {

// Folding constants of the reflected polynomial, x^n mod P(x) bit-reflected,
// for folding 512, 128 and 64 bits, and P(x) and its Barrett quotient mu.
alignas(16) constexpr std::uint64_t k1k2[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr std::uint64_t k3k4[2] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr std::uint64_t k5k0[2] = {0x0163cd6124, 0x0000000000};
alignas(16) constexpr std::uint64_t poly_mu[2] = {0x01db710641, 0x01f7011641};

// Folds 128 bits of the register over the next 128 bits of data.
VELMORA_TARGET_CLMUL inline __m128i fold_in(__m128i x, __m128i next, __m128i k)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), next), _mm_clmulepi64_si128(x, k, 0x00));
}

// 16 bytes of data, with the four bytes of each 32-bit word reversed back
// where they are stored reversed.
template <bool reversed>
VELMORA_TARGET_CLMUL inline __m128i load(const std::uint8_t* at)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    if constexpr (reversed)
        return _mm_shuffle_epi8(x, _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    else
        return x;
}

// Folds a multiple of 16 bytes, at least 64, into the register: four lanes of
// 128 bits while 64 bytes remain, then one, then down to 32 bits by Barrett
// reduction.
template <bool reversed>
VELMORA_TARGET_CLMUL std::uint32_t fold(std::uint32_t crc, const std::uint8_t* p, std::size_t length)
{
    __m128i x1 = _mm_xor_si128(load<reversed>(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load<reversed>(p + 16), x3 = load<reversed>(p + 32), x4 = load<reversed>(p + 48);
    p += 64;
    length -= 64;

    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    for (; length >= 64; p += 64, length -= 64) {
        x1 = fold_in(x1, load<reversed>(p), k);
        x2 = fold_in(x2, load<reversed>(p + 16), k);
        x3 = fold_in(x3, load<reversed>(p + 32), k);
        x4 = fold_in(x4, load<reversed>(p + 48), k);
    }

    k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = fold_in(fold_in(fold_in(x1, x2, k), x3, k), x4, k);
    for (; length >= 16; p += 16, length -= 16)
        x1 = fold_in(x1, load<reversed>(p), k);

    // 128 bits to 64, then Barrett reduction to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), _mm_srli_si128(x1, 4));
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly_mu));
    __m128i x2r = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
    x2r = _mm_clmulepi64_si128(_mm_and_si128(x2r, low32), k, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, x2r), 1));
}

// Folds the whole 16-byte blocks where there are at least four of them; the
// rest goes by slicing.
template <bool reversed>
std::uint32_t fold_then_slice(std::uint32_t crc, const std::uint8_t* p, std::size_t length)
{
    if (length >= 64) {
        const std::size_t folded = length & ~std::size_t{15};
        crc = fold<reversed>(crc, p, folded);
        p += folded;
        length -= folded;
    }
    return reversed ? crc32_update_reversed_words_slicing(crc, p, length) : crc32_update_slicing(crc, p, length);
}

} // namespace

bool crc32_folding_available() { return cpu_has_clmul(); }

std::uint32_t crc32_update_folding(std::uint32_t crc, const std::uint8_t* p, std::size_t length)
{
    return fold_then_slice<false>(crc, p, length);
}

std::uint32_t crc32_update_reversed_words_folding(std::uint32_t crc, const std::uint8_t* p, std::size_t length)
{
    return fold_then_slice<true>(crc, p, length);
}
#else
bool crc32_folding_available() { return false; }

std::uint32_t crc32_update_folding(std::uint32_t crc, const std::uint8_t* p, std::size_t length)
{
    return crc32_update_slicing(crc, p, length);
}

std::uint32_t crc32_update_reversed_words_folding(std::uint32_t crc, const std::uint8_t* p, std::size_t length)
{
    return crc32_update_reversed_words_slicing(crc, p, length);
}
#endif

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* p, std::size_t length)
{
    return crc32_folding_available() ? crc32_update_folding(crc, p, length) : crc32_update_slicing(crc, p, length);
}

std::uint32_t crc32_update_reversed_words(std::uint32_t crc, const std::uint8_t* p, std::size_t length)
{
    return crc32_folding_available() ? crc32_update_reversed_words_folding(crc, p, length)
                                     : crc32_update_reversed_words_slicing(crc, p, length);
}

std::uint32_t zip_crc32(const std::uint8_t* data, std::size_t length)
{
    return ~crc32_update(~std::uint32_t{0}, data, length);
}
