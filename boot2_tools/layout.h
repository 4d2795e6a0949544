#pragma once

#include <cstddef>
#include <cstdint>

// Fixed places of the download image.
inline constexpr std::int32_t sector_size = 0x1000;
inline constexpr std::int32_t bootloader_offset = 0x0000;
inline constexpr std::int32_t bootloader_region_size = 0x2000;
inline constexpr std::int32_t app_table_offset = 0x2000;
inline constexpr std::int32_t app1_offset = 0x3000;
inline constexpr std::uint8_t fill_byte = 0xFF;

// Applications loaded at or above this address are stored word-reversed.
inline constexpr std::uint32_t high_region_start = 0x11000000;

struct Layout {
    std::int32_t app1_sectors;
    std::int32_t app2_sectors;
    std::int32_t app2_offset;
    std::int32_t image_size;
};

// Places APP1 at 0x3000 and APP2 on the next sector boundary after it.
// Returns false when the sizes are negative or the image would not fit a
// signed 32-bit size; the layout is then left unset.
bool compute_layout(std::int32_t app1_size, std::int32_t app2_size, Layout& layout);

// Reverses the four bytes of each whole 32-bit word of an application region;
// the last size % 4 bytes stay as they are.
void reverse_words(std::uint8_t* region, std::int32_t size);
