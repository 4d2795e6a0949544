#pragma once

// The download image: the bootloader region, the application table and two
// applications on sector boundaries; every byte that no input covers is 0xFF.
// The layout is worked in 64 bits so that a size is tested, never wrapped.

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::uint64_t sector_size = 0x1000;
inline constexpr std::uint64_t bootloader_offset = 0x0000;
inline constexpr std::uint64_t bootloader_region_size = 0x2000;
inline constexpr std::uint64_t app_table_offset = 0x2000;
inline constexpr std::uint64_t app1_offset = 0x3000; // also the end of the table's sector
inline constexpr std::uint64_t max_image_size = 0x7FFFFFFF;
inline constexpr std::uint8_t fill_byte = 0xFF;
inline constexpr int app_count = 2;

// Applications loaded at or above this address are stored with the four
// bytes of each whole 32-bit word reversed.
inline constexpr std::uint32_t high_region_start = 0x11000000;
inline constexpr std::uint32_t high_region_marker = 0x00008000;

// The application table: one 48-byte entry per application, the checksum of
// bytes 0..239 at 240, every other byte zero; numbers little-endian.
inline constexpr std::size_t app_table_size = 256;
inline constexpr std::size_t app_entry_size = 48;
inline constexpr std::size_t entry_active_at = 0;
inline constexpr std::size_t entry_attribute_at = 4;
inline constexpr std::size_t entry_crc_at = 8;
inline constexpr std::size_t entry_image_offset_at = 12;
inline constexpr std::size_t entry_size_at = 16;
inline constexpr std::size_t entry_load_address_at = 32;
inline constexpr std::size_t app_entries_end = app_count * app_entry_size;
inline constexpr std::size_t table_checksum_at = 240;
inline constexpr std::size_t table_checksummed_size = table_checksum_at;
inline constexpr std::uint64_t app_table_end = app_table_offset + app_table_size;

struct ByteRange {
    std::size_t begin, end;
};

// The table bytes that no field uses.
inline constexpr ByteRange reserved_table_ranges[] = {
    {entry_size_at + 4, entry_load_address_at},
    {entry_load_address_at + 4, app_entry_size},
    {app_entry_size + entry_size_at + 4, app_entry_size + entry_load_address_at},
    {app_entry_size + entry_load_address_at + 4, app_entries_end},
    {app_entries_end, table_checksum_at},
    {table_checksum_at + 4, app_table_size},
};

struct AppEntry {
    std::uint32_t active;
    std::uint32_t attribute;
    std::uint32_t crc;
    std::uint32_t image_offset;
    std::uint32_t size;
    std::uint32_t load_address;
};

struct AppTable {
    std::array<AppEntry, app_count> app; // APP1, APP2
    std::uint32_t checksum;
};

// The high-region rule: an application loaded at or above 0x11000000 is
// stored word-reversed, and with a state above 1 it carries the marker.
constexpr bool stored_reversed(std::uint32_t load_address) { return load_address >= high_region_start; }
// A load address on a sector boundary, as the original builder's argument
// labels ask for; any other is still written as given, and named.
constexpr bool sector_aligned(std::uint32_t load_address) { return load_address % sector_size == 0; }
constexpr std::uint32_t app_attribute(std::uint32_t load_address, std::int8_t state)
{
    return stored_reversed(load_address) && state > 1 ? high_region_marker : 0;
}

// The active flag of an application of this state: any state but 0 is active.
constexpr std::uint32_t app_active(std::int8_t state) { return state != 0 ? 1u : 0u; }

// The table entry of an application as the builder makes it.
AppEntry make_app_entry(std::uint32_t load_address, std::int8_t state, std::uint32_t crc, std::uint64_t image_offset,
                        std::uint64_t size);

// Takes a piece of an application, in its region, as the image stores it:
// into the CRC as given, then its words reversed where the load address asks
// for it. Pieces come in order, each a multiple of 4 bytes but the last;
// returns the CRC so far.
std::uint32_t store_app_piece(std::uint8_t* piece, std::size_t size, std::uint32_t crc, std::uint32_t load_address);

// Where each application's region starts and how long the image is.
struct DownloadLayout {
    std::array<std::uint64_t, app_count> app_offset;
    std::uint64_t image_size;
};
std::uint64_t sectors_for(std::uint64_t size);
DownloadLayout download_layout(std::uint64_t app1_size, std::uint64_t app2_size);

// The table as its 256 image bytes, and back.
void encode_app_table(const AppTable& table, std::uint8_t* out);
AppTable decode_app_table(const std::uint8_t* bytes);

// Sets the state of application `app` (0 for APP1, 1 for APP2) in a table
// held as its 256 image bytes: its active flag and high-region marker as the
// builder sets them for its load address, then the table checksum. Every
// other byte stays as it is.
void set_app_state(std::uint8_t* table, int app, std::int8_t state);

// CRC-32/0 of the first 240 table bytes, as encoded or as stored.
std::uint32_t app_table_checksum(const AppTable& table);
std::uint32_t app_table_checksum(const std::uint8_t* bytes);

// Reverses the four bytes of each whole 32-bit word; the last size % 4 bytes
// stay as they are. Its own inverse.
void reverse_words(std::uint8_t* region, std::size_t size);
