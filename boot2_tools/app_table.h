#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// CRC-32/0: the reflected CRC-32 polynomial, register starting at 0, no final
// inversion. Row 0 is the classic 256-entry table; rows 1 to 15 extend it so
// that crc32_update can fold 16 bytes per step with the same result.
inline constexpr std::uint32_t crc32_polynomial = 0xEDB88320;
inline constexpr int crc32_slices = 16;
using CrcTable = std::array<std::array<std::uint32_t, 256>, crc32_slices>;

void crc32_make_table(CrcTable& table);
std::uint32_t crc32_update(const CrcTable& table, std::uint32_t crc,
                           const std::uint8_t* data, std::uint32_t length);

// The application table at image offset 0x2000: two 48-byte entries, the
// checksum of bytes 0..239 at 240, every other byte zero. All numbers are
// stored little-endian.
inline constexpr std::size_t app_table_size = 256;
inline constexpr std::size_t app_entry_size = 48;
inline constexpr std::size_t entry_active_at = 0;
inline constexpr std::size_t entry_attribute_at = 4;
inline constexpr std::size_t entry_crc_at = 8;
inline constexpr std::size_t entry_image_offset_at = 12;
inline constexpr std::size_t entry_size_at = 16;
inline constexpr std::size_t entry_load_address_at = 32;
inline constexpr std::size_t table_checksum_at = 240;
inline constexpr std::size_t table_checksummed_size = 240;
inline constexpr std::uint32_t high_region_marker = 0x00008000;

struct AppEntry {
    std::uint32_t active;
    std::uint32_t attribute;
    std::uint32_t crc;
    std::uint32_t image_offset;
    std::uint32_t size;
    std::uint32_t load_address;
};

struct AppTable {
    std::array<AppEntry, 2> app; // APP1, APP2
    std::uint32_t checksum;
};

// Sets the high-region marker when the load address is at or above
// 0x11000000 and the signed state is greater than 1.
void mark_high_region(AppEntry& entry, std::uint32_t load_address, std::int8_t state);

// Writes the table as its 256 image bytes, field by field.
void encode_app_table(const AppTable& table, std::uint8_t* out);

// The table checksum: CRC-32/0 of the first 240 encoded bytes.
std::uint32_t app_table_checksum(const CrcTable& crc_table, const AppTable& table);
