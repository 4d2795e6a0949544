#pragma once

// The wrapped boot image: a 256-byte boot header, then the payload padded with
// 0xFF to a multiple of 256 bytes. On disk it stands in plain order, or in
// swapped order with the two bytes of every halfword of the whole file
// exchanged.

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t boot_header_size = 256;
inline constexpr std::size_t payload_unit = 256;
inline constexpr std::uint64_t max_payload_length = 0xFFFF00; // what 24 bits hold
inline constexpr int boot_param_count = 4;
inline constexpr std::uint8_t boot_sync_byte = 0x55;
inline constexpr std::array<std::uint8_t, 4> boot_magic = {'V', 'l', 'm', '1'};
inline constexpr std::uint8_t boot_fill_byte = 0xFF;

// Plain-order offsets of the header fields.
inline constexpr std::size_t sync_at = 0;
inline constexpr std::size_t length_at = 1; // 24 bits, most significant byte first
inline constexpr std::size_t params_at = 4;
inline constexpr std::size_t magic_at = 8;
inline constexpr std::size_t header_fill_at = magic_at + boot_magic.size();

using BootParams = std::array<std::uint8_t, boot_param_count>;

// The header's fields in plain order.
struct BootHeader {
    std::uint8_t sync;
    std::uint32_t length; // the 24-bit length field
    BootParams params;
    std::array<std::uint8_t, 4> magic;
};

// Where a plain-order byte stands in a file of the given order.
constexpr std::size_t stored_at(std::size_t plain_offset, bool swapped)
{
    return swapped ? plain_offset ^ 1 : plain_offset;
}

// The input length rounded up to a multiple of 256.
std::uint64_t payload_length(std::uint64_t input_length);

// Writes sync byte, length field, parameter bytes and magic, in plain order, at
// the start of a 0xFF-filled image.
void write_boot_header(std::uint8_t* image, std::uint64_t payload_len, const BootParams& params);

// Reads the header fields from the first 256 bytes of a file in either order.
BootHeader read_boot_header(const std::uint8_t* file_bytes, bool swapped);

// Exchanges the two bytes of every 16-bit halfword; its own inverse. A last
// odd byte stays.
void swap_halfwords(std::uint8_t* bytes, std::size_t size);
