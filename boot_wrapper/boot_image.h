#pragma once

// The wrapped boot image: a 256-byte boot header, then the payload padded with
// 0xFF to a multiple of 256 bytes; by default every halfword byte-swapped.

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t boot_header_size = 256;
inline constexpr std::size_t payload_unit = 256;
inline constexpr std::int64_t max_payload_length = 0xFFFF00; // what 24 bits hold
inline constexpr std::uint8_t boot_sync_byte = 0x55;
inline constexpr char boot_magic[4] = {'V', 'l', 'm', '1'};
inline constexpr std::size_t sync_at = 0;
inline constexpr std::size_t length_at = 1;  // 24 bits, most significant byte first
inline constexpr std::size_t params_at = 4;  // four parameter bytes
inline constexpr std::size_t magic_at = 8;
inline constexpr int boot_param_count = 4;
inline constexpr std::uint8_t boot_fill_byte = 0xFF;

// The input length rounded up to a multiple of 256.
std::size_t payload_length(std::size_t input_length);

// Writes sync byte, length field, parameter bytes and magic at the start of a
// 0xFF-filled image.
void write_boot_header(std::uint8_t* image, std::size_t payload_len,
                       const std::uint8_t (&params)[boot_param_count]);

// Exchanges the two bytes of every 16-bit halfword; size must be even.
void swap_halfwords(std::uint8_t* image, std::size_t size);

// A number argument read as atoi reads it: leading white space, one optional
// sign, then decimal digits up to the first other character; no digits read
// as 0. Numbers of any length are read without overflow: the value stays
// exact up to 18 digits and saturates beyond, while its low 8 bits stay exact
// at every length.
struct DecimalArgument {
    std::int64_t value;
    std::uint8_t low_byte;
};
DecimalArgument read_decimal_argument(const char* text);
