/*
 * Places two applications in whole sectors of the image, and reverses the bytes of each word in a
 * region. The two functions share no state.
 */
#include "layout.h"

#include <cstring>
#include <limits>

namespace {

std::int64_t sectors_for(std::int64_t size)
{
    // Rounds up: 0 bytes take 0 sectors, 1 and 4096 take 1, 4097 take 2.
    return (size + sector_size - 1) / sector_size;
}

} // namespace

bool compute_layout(std::int32_t app1_size, std::int32_t app2_size, Layout& layout)
{
    if (app1_size < 0 || app2_size < 0)
        return false;
    // Worked in 64 bits so that the image size can be tested, never wrapped.
    const std::int64_t app1_sectors = sectors_for(app1_size);
    const std::int64_t app2_sectors = sectors_for(app2_size);
    // An APP1 of 0x1801 bytes takes 2 sectors, which puts APP2 at 0x5000; an empty APP1 puts it at
    // 0x3000.
    const std::int64_t app2_offset = app1_offset + app1_sectors * sector_size;
    const std::int64_t image_size = app2_offset + app2_sectors * sector_size;
    if (image_size > std::numeric_limits<std::int32_t>::max())
        return false;
    // None of these values exceeds image_size, so the check above covers all four casts.
    layout.app1_sectors = static_cast<std::int32_t>(app1_sectors);
    layout.app2_sectors = static_cast<std::int32_t>(app2_sectors);
    layout.app2_offset = static_cast<std::int32_t>(app2_offset);
    layout.image_size = static_cast<std::int32_t>(image_size);
    return true;
}

void reverse_words(std::uint8_t* region, std::int32_t size)
{
    const std::size_t words = size > 0 ? static_cast<std::size_t>(size) / 4 : 0;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint32_t w;
        // memcpy allows a region at any alignment.
        std::memcpy(&w, region + 4 * i, 4);
        // 0x11223344 becomes 0x44332211; a second pass restores it.
        w = (w >> 24) | ((w >> 8) & 0x0000FF00u) | ((w << 8) & 0x00FF0000u) | (w << 24);
        std::memcpy(region + 4 * i, &w, 4);
    }
}
