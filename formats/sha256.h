#pragma once

// SHA-256, fed in pieces of any size: update() as the bytes come, finish()
// once for the digest. "abc" gives ba7816bf...f20015ad.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t sha256_size = 32;       // bytes of a digest
inline constexpr std::size_t sha256_block_size = 64; // bytes compressed at a time

using Sha256Digest = std::array<std::uint8_t, sha256_size>;

// The ways of compressing blocks, each giving the same digests: portable C++
// anywhere, or the processor's own SHA-256 instructions (x86's SHA
// extensions, found at run time; AArch64's SHA-2 instructions, where the
// compiler targets them).
enum class Sha256Path { portable, x86_sha, arm_sha };

// Whether this processor can run a path; the portable one always.
bool sha256_path_available(Sha256Path path);

class Sha256 {
public:
    // Compresses by the fastest path this processor has.
    Sha256();
    // Compresses by the given path, for tests and benchmarks; only an
    // available one.
    explicit Sha256(Sha256Path path);

    void update(const std::uint8_t* data, std::size_t length);
    // The digest of every byte given; the object is then spent.
    Sha256Digest finish();

    // Gives the same bytes to two hashes, as a.update() and b.update() would.
    // Where both take the same path and stand at the same place in their
    // blocks, each block's message is worked out once and the two states go
    // through their rounds side by side: on the x86 path, whose rounds wait on
    // one another, that costs little more than one hash.
    friend void update_both(Sha256& a, Sha256& b, const std::uint8_t* data, std::size_t length);

private:
    using State = std::array<std::uint32_t, 8>;
    // Compresses `count` whole blocks into the state.
    using Compress = void (*)(State& state, const std::uint8_t* blocks, std::size_t count);

    Compress compress_;
    State state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, sha256_block_size> block_{};
    std::size_t held_ = 0;     // bytes waiting in block_
    std::uint64_t length_ = 0; // bytes given in all
};

// The digest of one run of bytes.
Sha256Digest sha256(const std::uint8_t* data, std::size_t length);

// A digest as sha256sum writes it: 64 lowercase hex digits.
std::string sha256_text(const Sha256Digest& digest);
// A digest from its 64 hex digits (either case); none for any other text.
std::optional<Sha256Digest> sha256_from_text(std::string_view text);
