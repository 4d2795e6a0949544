#include "formats/sha256.h"

#include "common/text.h"
#include "formats/cpu.h"

#include <algorithm>
#include <cstring>

// The processor's SHA-256 instructions: x86's SHA extensions compiled for
// every x86-64 and used where cpuid finds them; AArch64's only where the
// compiler targets them (-march=armv8-a+crypto, Apple's processors), as
// Clang declares them for no other target. WebAssembly and the rest take the
// portable code.
#if defined(__x86_64__) || defined(_M_X64)
#define VELMORA_SHA256_X86 1
#include <immintrin.h>
#ifdef _MSC_VER
#define VELMORA_TARGET_SHA
#else
#define VELMORA_TARGET_SHA __attribute__((target("sha,ssse3,sse4.1")))
#endif
#elif defined(__aarch64__) && defined(__ARM_FEATURE_SHA2)
#define VELMORA_SHA256_ARM 1
#include <arm_neon.h>
#endif

namespace {

using State = std::array<std::uint32_t, 8>;
using Compress = void (*)(State& state, const std::uint8_t* blocks, std::size_t count);
// Compresses the same blocks into two states.
using CompressPair = void (*)(State& a, State& b, const std::uint8_t* blocks, std::size_t count);

alignas(16) constexpr std::array<std::uint32_t, 64> round_constants{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The message length closes the last block in this many bytes.
constexpr std::size_t length_field_size = 8;

constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

std::uint32_t load_be32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The compression function as the standard writes it, a block at a time.
void compress_portable(State& state, const std::uint8_t* blocks, std::size_t count)
{
    for (; count > 0; --count, blocks += sha256_block_size) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = load_be32(blocks + 4 * i);
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 =
                h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + round_constants[i] + w[i];
            const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if defined(VELMORA_SHA256_X86) || defined(VELMORA_SHA256_ARM)
// The instructions take four message words at a time, in one vector, and do
// the 64 rounds in groups of four.
constexpr std::size_t four_words_size = 16;
constexpr int round_groups = 16;
#endif

#ifdef VELMORA_SHA256_X86
// SHA256RNDS2 does two rounds on the state held as ABEF and CDGH (A in the
// top lane), with the two words and constants in the low lanes of a third
// register. SHA256MSG1 and SHA256MSG2 extend the message four words at a
// time.

// Four rounds, with message words 4 * group to 4 * group + 3.
VELMORA_TARGET_SHA inline void four_rounds(__m128i& abef, __m128i& cdgh, __m128i words, int group)
{
    const __m128i wk =
        _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(&round_constants[4 * group])));
    // Two rounds make the old ABEF the new CDGH: each result goes where the
    // state it replaces was, and the next two rounds take the upper words.
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
}

// The next four message words from the sixteen before them, w0 the oldest.
VELMORA_TARGET_SHA inline __m128i next_words(__m128i w0, __m128i w1, __m128i w2, __m128i w3)
{
    return _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4)), w3);
}

// Four message words, which are big-endian.
VELMORA_TARGET_SHA inline __m128i load_words(const std::uint8_t* at)
{
    const __m128i swap_bytes = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), swap_bytes);
}

// A state's A..H as ABEF and CDGH, lanes from the top.
VELMORA_TARGET_SHA inline void load_state(const State& state, __m128i& abef, __m128i& cdgh)
{
    const __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data()));
    const __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data() + 4));
    const __m128i badc = _mm_shuffle_epi32(abcd, 0xB1), hgfe = _mm_shuffle_epi32(efgh, 0x1B);
    abef = _mm_alignr_epi8(badc, hgfe, 8);
    cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);
}

// And back.
VELMORA_TARGET_SHA inline void store_state(__m128i abef, __m128i cdgh, State& state)
{
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B), dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data() + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Two states through the same message's rounds, one block at a time: the
// second state's rounds fill the time the first one's wait on each other.
VELMORA_TARGET_SHA void compress_x86_pair(State& a, State& b, const std::uint8_t* blocks, std::size_t count)
{
    __m128i s[2][2]; // ABEF and CDGH of a, then of b
    load_state(a, s[0][0], s[0][1]);
    load_state(b, s[1][0], s[1][1]);
    for (; count > 0; --count, blocks += sha256_block_size) {
        const __m128i a_abef = s[0][0], a_cdgh = s[0][1], b_abef = s[1][0], b_cdgh = s[1][1];
        __m128i w[4];
        for (int group = 0; group < round_groups; ++group) {
            __m128i& words = w[group % 4];
            words = group < 4 ? load_words(blocks + group * four_words_size)
                              : next_words(w[group % 4], w[(group + 1) % 4], w[(group + 2) % 4], w[(group + 3) % 4]);
            const __m128i wk =
                _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(&round_constants[4 * group])));
            const __m128i wk_high = _mm_shuffle_epi32(wk, 0x0E);
            s[0][1] = _mm_sha256rnds2_epu32(s[0][1], s[0][0], wk);
            s[1][1] = _mm_sha256rnds2_epu32(s[1][1], s[1][0], wk);
            s[0][0] = _mm_sha256rnds2_epu32(s[0][0], s[0][1], wk_high);
            s[1][0] = _mm_sha256rnds2_epu32(s[1][0], s[1][1], wk_high);
        }
        s[0][0] = _mm_add_epi32(s[0][0], a_abef);
        s[0][1] = _mm_add_epi32(s[0][1], a_cdgh);
        s[1][0] = _mm_add_epi32(s[1][0], b_abef);
        s[1][1] = _mm_add_epi32(s[1][1], b_cdgh);
    }
    store_state(s[0][0], s[0][1], a);
    store_state(s[1][0], s[1][1], b);
}

VELMORA_TARGET_SHA void compress_x86(State& state, const std::uint8_t* blocks, std::size_t count)
{
    __m128i abef, cdgh;
    load_state(state, abef, cdgh);

    for (; count > 0; --count, blocks += sha256_block_size) {
        const __m128i abef_before = abef, cdgh_before = cdgh;
        __m128i w0 = load_words(blocks), w1 = load_words(blocks + four_words_size);
        __m128i w2 = load_words(blocks + 2 * four_words_size), w3 = load_words(blocks + 3 * four_words_size);
        four_rounds(abef, cdgh, w0, 0);
        four_rounds(abef, cdgh, w1, 1);
        four_rounds(abef, cdgh, w2, 2);
        four_rounds(abef, cdgh, w3, 3);
        for (int group = 4; group < round_groups; group += 4) {
            w0 = next_words(w0, w1, w2, w3);
            four_rounds(abef, cdgh, w0, group);
            w1 = next_words(w1, w2, w3, w0);
            four_rounds(abef, cdgh, w1, group + 1);
            w2 = next_words(w2, w3, w0, w1);
            four_rounds(abef, cdgh, w2, group + 2);
            w3 = next_words(w3, w0, w1, w2);
            four_rounds(abef, cdgh, w3, group + 3);
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }

    store_state(abef, cdgh, state);
}
#endif

#ifdef VELMORA_SHA256_ARM
// SHA256H and SHA256H2 do four rounds on the state held as ABCD and EFGH;
// SHA256SU0 and SHA256SU1 extend the message four words at a time.

// Four rounds, with message words 4 * group to 4 * group + 3.
inline void four_rounds(uint32x4_t& abcd, uint32x4_t& efgh, uint32x4_t words, int group)
{
    const uint32x4_t wk = vaddq_u32(words, vld1q_u32(&round_constants[4 * group]));
    const uint32x4_t abcd_before = abcd;
    abcd = vsha256hq_u32(abcd, efgh, wk);
    efgh = vsha256h2q_u32(efgh, abcd_before, wk);
}

// The next four message words from the sixteen before them, w0 the oldest.
inline uint32x4_t next_words(uint32x4_t w0, uint32x4_t w1, uint32x4_t w2, uint32x4_t w3)
{
    return vsha256su1q_u32(vsha256su0q_u32(w0, w1), w2, w3);
}

// Four message words, which are big-endian.
inline uint32x4_t load_words(const std::uint8_t* at) { return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(at))); }

void compress_arm(State& state, const std::uint8_t* blocks, std::size_t count)
{
    uint32x4_t abcd = vld1q_u32(state.data()), efgh = vld1q_u32(state.data() + 4);
    for (; count > 0; --count, blocks += sha256_block_size) {
        const uint32x4_t abcd_before = abcd, efgh_before = efgh;
        uint32x4_t w0 = load_words(blocks), w1 = load_words(blocks + four_words_size);
        uint32x4_t w2 = load_words(blocks + 2 * four_words_size), w3 = load_words(blocks + 3 * four_words_size);
        four_rounds(abcd, efgh, w0, 0);
        four_rounds(abcd, efgh, w1, 1);
        four_rounds(abcd, efgh, w2, 2);
        four_rounds(abcd, efgh, w3, 3);
        for (int group = 4; group < round_groups; group += 4) {
            w0 = next_words(w0, w1, w2, w3);
            four_rounds(abcd, efgh, w0, group);
            w1 = next_words(w1, w2, w3, w0);
            four_rounds(abcd, efgh, w1, group + 1);
            w2 = next_words(w2, w3, w0, w1);
            four_rounds(abcd, efgh, w2, group + 2);
            w3 = next_words(w3, w0, w1, w2);
            four_rounds(abcd, efgh, w3, group + 3);
        }
        abcd = vaddq_u32(abcd, abcd_before);
        efgh = vaddq_u32(efgh, efgh_before);
    }
    vst1q_u32(state.data(), abcd);
    vst1q_u32(state.data() + 4, efgh);
}
#endif

// The given path's code, or the portable code where this build has none.
Compress compress_of(Sha256Path path)
{
#ifdef VELMORA_SHA256_X86
    if (path == Sha256Path::x86_sha)
        return compress_x86;
#endif
#ifdef VELMORA_SHA256_ARM
    if (path == Sha256Path::arm_sha)
        return compress_arm;
#endif
    (void)path;
    return compress_portable;
}

Sha256Path fastest_path()
{
    if (sha256_path_available(Sha256Path::x86_sha))
        return Sha256Path::x86_sha;
    if (sha256_path_available(Sha256Path::arm_sha))
        return Sha256Path::arm_sha;
    return Sha256Path::portable;
}

} // namespace

bool sha256_path_available(Sha256Path path)
{
    switch (path) {
    case Sha256Path::portable:
        return true;
    case Sha256Path::x86_sha:
#ifdef VELMORA_SHA256_X86
        return cpu_has_sha();
#else
        return false;
#endif
    case Sha256Path::arm_sha:
#ifdef VELMORA_SHA256_ARM
        return true;
#else
        return false;
#endif
    }
    return false;
}

Sha256::Sha256() : Sha256(fastest_path()) {}

Sha256::Sha256(Sha256Path path) : compress_(compress_of(path)) {}

void Sha256::update(const std::uint8_t* data, std::size_t length)
{
    if (length == 0)
        return;
    length_ += length;
    if (held_ > 0) {
        const std::size_t n = std::min(length, sha256_block_size - held_);
        std::memcpy(block_.data() + held_, data, n);
        held_ += n;
        data += n;
        length -= n;
        if (held_ < sha256_block_size)
            return;
        compress_(state_, block_.data(), 1);
        held_ = 0;
    }
    // Whole blocks straight from the caller's bytes, all in one call.
    const std::size_t whole = length / sha256_block_size;
    if (whole > 0) {
        compress_(state_, data, whole);
        data += whole * sha256_block_size;
        length -= whole * sha256_block_size;
    }
    if (length > 0)
        std::memcpy(block_.data(), data, length);
    held_ = length;
}

Sha256Digest Sha256::finish()
{
    // A 1 bit, zeros, and the length in bits, to a whole block.
    const std::uint64_t bits = length_ * 8;
    block_[held_++] = 0x80;
    if (held_ > sha256_block_size - length_field_size) {
        std::memset(block_.data() + held_, 0, sha256_block_size - held_);
        compress_(state_, block_.data(), 1);
        held_ = 0;
    }
    std::memset(block_.data() + held_, 0, sha256_block_size - length_field_size - held_);
    for (std::size_t i = 0; i < length_field_size; ++i)
        block_[sha256_block_size - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    compress_(state_, block_.data(), 1);

    Sha256Digest digest;
    for (std::size_t i = 0; i < state_.size(); ++i)
        for (std::size_t j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    return digest;
}

void update_both(Sha256& a, Sha256& b, const std::uint8_t* data, std::size_t length)
{
    CompressPair pair = nullptr;
#ifdef VELMORA_SHA256_X86
    if (a.compress_ == compress_x86 && b.compress_ == compress_x86)
        pair = compress_x86_pair;
#endif
    if (!pair || a.held_ != b.held_) {
        a.update(data, length);
        b.update(data, length);
        return;
    }
    // Up to the end of the block both stand in, then whole blocks together.
    const std::size_t head = std::min(length, (sha256_block_size - a.held_) % sha256_block_size);
    a.update(data, head);
    b.update(data, head);
    data += head;
    length -= head;
    const std::size_t whole = length / sha256_block_size;
    if (whole > 0) {
        pair(a.state_, b.state_, data, whole);
        a.length_ += whole * sha256_block_size;
        b.length_ += whole * sha256_block_size;
        data += whole * sha256_block_size;
        length -= whole * sha256_block_size;
    }
    a.update(data, length);
    b.update(data, length);
}

Sha256Digest sha256(const std::uint8_t* data, std::size_t length)
{
    Sha256 hash;
    hash.update(data, length);
    return hash.finish();
}

std::string sha256_text(const Sha256Digest& digest) { return hex_bytes(digest.data(), digest.size()); }

std::optional<Sha256Digest> sha256_from_text(std::string_view text)
{
    if (text.size() != 2 * sha256_size)
        return std::nullopt;
    const auto digit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    Sha256Digest d{};
    for (std::size_t i = 0; i < d.size(); ++i) {
        const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        d[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return d;
}
