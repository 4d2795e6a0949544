/*
 * Table-driven checks of how two application sizes turn into sector counts, an offset and an image
 * size, and of how bytes are reversed in place in groups of four. Sizes round up to 0x1000-byte
 * sectors, APP1 begins at 0x3000 and APP2 follows its last sector. A layout is refused when a size
 * is negative or the end of the image does not fit a signed 32-bit integer.
 */
#include "layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

struct LayoutCase {
    std::int32_t app1_size, app2_size;
    std::int32_t app1_sectors, app2_sectors, app2_offset, image_size;
};

TEST(ComputeLayout, RoundsToSectorsAndPlacesApp2AfterApp1)
{
    const LayoutCase cases[] = {
        {0, 0, 0, 0, 0x3000, 0x3000},
        {0, 1, 0, 1, 0x3000, 0x4000},          // empty APP1: APP2 at 0x3000
        {0x1000, 0, 1, 0, 0x4000, 0x4000},     // exactly one sector
        {0x1001, 0x1000, 2, 1, 0x5000, 0x6000},
        {0x5001, 0x2000, 6, 2, 0x9000, 0xB000},  // the worked example
        {1, 4096, 1, 1, 0x4000, 0x5000},
        // The largest image that a signed 32-bit size holds.
        {0x7FFFC000, 0, 0x7FFFC, 0, 0x7FFFF000, 0x7FFFF000},
    };
    for (const LayoutCase& c : cases) {
        Layout l{};
        ASSERT_TRUE(compute_layout(c.app1_size, c.app2_size, l)) << c.app1_size << ", " << c.app2_size;
        EXPECT_EQ(l.app1_sectors, c.app1_sectors);
        EXPECT_EQ(l.app2_sectors, c.app2_sectors);
        EXPECT_EQ(l.app2_offset, c.app2_offset);
        EXPECT_EQ(l.image_size, c.image_size);
    }
}

TEST(ComputeLayout, RefusesWhatASigned32BitSizeCannotHold)
{
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    // 0x7FFFC001 rounds up to 0x7FFFD000, and the 0x3000 in front makes 0x80000000, one past the
    // maximum. Two sizes of 0x40000000 fit singly but not together.
    const std::int32_t cases[][2] = {
        {0x7FFFC001, 0}, {0, 0x7FFFC001}, {max, max}, {0x40000000, 0x40000000}, {-1, 0}, {0, -1},
    };
    for (const auto& c : cases) {
        Layout l{};
        EXPECT_FALSE(compute_layout(c[0], c[1], l)) << c[0] << ", " << c[1];
    }
}

TEST(ReverseWords, ReversesWholeWordsAndLeavesTheTail)
{
    // The 0xFF lies past the size given, so a write beyond it would show.
    std::vector<std::uint8_t> five{0x11, 0x22, 0x33, 0x44, 0x55, 0xFF};
    reverse_words(five.data(), 5);
    EXPECT_EQ(five, (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11, 0x55, 0xFF}));

    std::vector<std::uint8_t> nine{1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF, 0xFF, 0xFF};
    reverse_words(nine.data(), 9);
    EXPECT_EQ(nine, (std::vector<std::uint8_t>{4, 3, 2, 1, 8, 7, 6, 5, 9, 0xFF, 0xFF, 0xFF}));

    // Sizes 0 to 3 hold no whole word, so nothing may move.
    for (std::int32_t size = 0; size < 4; ++size) {
        std::vector<std::uint8_t> small{1, 2, 3, 0xFF};
        reverse_words(small.data(), size);
        EXPECT_EQ(small, (std::vector<std::uint8_t>{1, 2, 3, 0xFF})) << size;
    }
}

} // namespace
