#include "formats/sha256.h"

#include "common/text.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::array<std::uint32_t, 64> round_constants{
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

} // namespace

void Sha256::compress(const std::uint8_t* block)
{
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = load_be32(block + 4 * i);
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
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
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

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
        compress(block_.data());
        held_ = 0;
    }
    // Whole blocks straight from the caller's bytes.
    for (; length >= sha256_block_size; data += sha256_block_size, length -= sha256_block_size)
        compress(data);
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
        compress(block_.data());
        held_ = 0;
    }
    std::memset(block_.data() + held_, 0, sha256_block_size - length_field_size - held_);
    for (std::size_t i = 0; i < length_field_size; ++i)
        block_[sha256_block_size - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    compress(block_.data());

    Sha256Digest digest;
    for (std::size_t i = 0; i < state_.size(); ++i)
        for (std::size_t j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    return digest;
}

Sha256Digest sha256(const std::uint8_t* data, std::size_t length)
{
    Sha256 hash;
    hash.update(data, length);
    return hash.finish();
}

std::string sha256_text(const Sha256Digest& digest) { return hex_bytes(digest.data(), digest.size()); }
