#pragma once

// CRC-32/0: the reflected CRC-32 polynomial with a register that starts at 0
// and no final inversion. "123456789" gives 0x2DFD2D88.

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t crc32_polynomial = 0xEDB88320;

// Continues a CRC over more bytes; crc32_update(0, p, n) is the CRC of p.
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t length);
