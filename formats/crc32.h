#pragma once

// CRC-32/0: the reflected CRC-32 polynomial with a register that starts at 0
// and no final inversion. "123456789" gives 0x2DFD2D88.

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t crc32_polynomial = 0xEDB88320;

// Continues a CRC over more bytes; crc32_update(0, p, n) is the CRC of p.
// Folds with carry-less multiplication where the processor has it (chosen
// once, at the first call), else by slicing by 16.
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t length);

// The CRC of bytes whose 32-bit words are stored with their four bytes
// reversed, taken as if the reversal were undone: the whole words from the
// start read back to front, a last 1 to 3 bytes as they stand. Saves undoing
// the reversal in a pass of its own.
std::uint32_t crc32_update_reversed_words(std::uint32_t crc, const std::uint8_t* data, std::size_t length);

// The CRC-32 that zip archives hold (the same polynomial, a register that
// starts at 0xFFFFFFFF and is inverted at the end). "123456789" gives
// 0xCBF43926.
std::uint32_t zip_crc32(const std::uint8_t* data, std::size_t length);

// The ways behind the two, for tests and benchmarks: each gives the same
// result. The folding ones may only be called where folding is available.
bool crc32_folding_available();
std::uint32_t crc32_update_slicing(std::uint32_t crc, const std::uint8_t* data, std::size_t length);
std::uint32_t crc32_update_folding(std::uint32_t crc, const std::uint8_t* data, std::size_t length);
std::uint32_t crc32_update_reversed_words_slicing(std::uint32_t crc, const std::uint8_t* data, std::size_t length);
std::uint32_t crc32_update_reversed_words_folding(std::uint32_t crc, const std::uint8_t* data, std::size_t length);
