/*
 * Pins down the building blocks of the download image with literal expectations. An AppTable is
 * filled in, checksummed, encoded to bytes and decoded again, and a second table shows which of
 * those bytes belong to no field. The remaining tests take plain values: a load address and state
 * decide reversal and the attribute marker, two sizes decide the offsets, and a buffer is reversed
 * in place. The tests share no state, so their order does not matter.
 */
#include "formats/download_image.h"

#include "tests/reference/download_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(AppTable, EncodesCheckValueExampleFieldByFieldAndDecodesBack)
{
    AppTable t{};
    t.app[0] = AppEntry{1, 0, 0x2DFD2D88, 0x3000, 9, 0x10000000};
    t.app[1] = AppEntry{1, 0x8000, 0xCA6598D0, 0x4000, 3, 0x11000000};
    t.checksum = app_table_checksum(t);
    EXPECT_EQ(t.checksum, 0xE197E5FAu);
    // Filled with 0x55 rather than zeros, so a reserved byte that the encoder left unwritten would
    // differ from the zeros expected below.
    std::string bytes(app_table_size, '\x55');
    encode_app_table(t, reinterpret_cast<std::uint8_t*>(bytes.data()));
    std::string expected(256, '\0');
    // Fields are little-endian: the CRC 0x2DFD2D88 becomes 88 2d fd 2d. The load address is not
    // next to the size, which ends at 0x18, but at 0x20; the second entry starts 0x30 after the
    // first.
    expected.replace(0x00, 24, test::from_hex("01000000 00000000 882dfd2d 00300000 09000000 00000000"));
    expected.replace(0x20, 4, test::from_hex("00000010"));
    expected.replace(0x30, 24, test::from_hex("01000000 00800000 d09865ca 00400000 03000000 00000000"));
    expected.replace(0x50, 4, test::from_hex("00000011"));
    expected.replace(0xF0, 4, test::from_hex("fae597e1"));
    EXPECT_TRUE(test::same_bytes(expected, bytes));
    // 244 is 0xF0 + 4, the end of the checksum field.
    EXPECT_EQ(ref::crc32_0(bytes.substr(0, 244)), 0u); // checksum included, the CRC is 0

    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    EXPECT_EQ(app_table_checksum(b), t.checksum);
    const AppTable back = decode_app_table(b);
    for (std::size_t i = 0; i < 2; ++i) {
        const AppEntry &x = back.app[i], &y = t.app[i];
        EXPECT_EQ(std::vector<std::uint32_t>({x.active, x.attribute, x.crc, x.image_offset, x.size, x.load_address}),
                  std::vector<std::uint32_t>({y.active, y.attribute, y.crc, y.image_offset, y.size, y.load_address}));
    }
    EXPECT_EQ(back.checksum, t.checksum);
}

TEST(AppTable, ReservedRangesAreTheBytesNoFieldUses)
{
    AppTable t{};
    for (AppEntry& e : t.app)
        e = AppEntry{~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    // Set directly, not computed: a real checksum could contain a zero byte, which would pass for
    // a reserved one.
    t.checksum = ~0u;
    std::string bytes(app_table_size, '\0');
    encode_app_table(t, reinterpret_cast<std::uint8_t*>(bytes.data()));
    for (std::size_t i = 0; i < app_table_size; ++i) {
        bool reserved = false;
        for (const ByteRange& r : reserved_table_ranges)
            reserved = reserved || (i >= r.begin && i < r.end);
        // Fails both ways: for a field byte listed as reserved and for an unused byte missing from
        // the ranges.
        EXPECT_EQ(bytes[i] == '\0', reserved) << i;
    }
}

TEST(HighRegionRule, ReversalByAddressMarkerByAddressAndState)
{
    struct Case {
        std::uint32_t load_address;
        std::int8_t state;
        bool reversed, marker;
    };
    // The marker needs an address of at least 0x11000000 and a state of at least 2, compared as
    // signed: -128 read as unsigned would be 128 and wrongly qualify.
    const Case cases[] = {
        {0x11000000, 2, true, true},   {0x10FFFFFF, 2, false, false},  {0x11000000, 1, true, false},
        {0xFFFFFFFF, 2, true, true},   {0x11000000, 0x7F, true, true}, {0x11000000, -128, true, false},
        {0x11000000, -1, true, false}, {0x11000000, 0, true, false},   {0, 2, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stored_reversed(c.load_address), c.reversed) << std::hex << c.load_address;
        EXPECT_EQ(app_attribute(c.load_address, c.state), c.marker ? 0x8000u : 0u)
            << std::hex << c.load_address << " state " << int{c.state};
    }
}

TEST(DownloadLayout, RoundsToSectorsAndPlacesApp2AfterApp1)
{
    struct Case {
        std::uint64_t app1_size, app2_size, app2_offset, image_size;
    };
    // Each size is rounded up to 0x1000: 0x5001 takes 0x6000, so APP2 starts at 0x3000 + 0x6000 =
    // 0x9000, and its 0x2000 bytes end the image at 0xB000.
    const Case cases[] = {
        {0, 0, 0x3000, 0x3000},
        {0, 1, 0x3000, 0x4000},      // empty APP1: APP2 at 0x3000
        {0x1000, 0, 0x4000, 0x4000}, // exactly one sector
        {0x1001, 0x1000, 0x5000, 0x6000},
        {0x5001, 0x2000, 0x9000, 0xB000}, // the worked example
        {1, 4096, 0x4000, 0x5000},
        {0x7FFFC000, 0, 0x7FFFF000, 0x7FFFF000}, // the largest image of a signed 32-bit size
        {0x7FFFC001, 0, 0x80000000, 0x80000000}, // too large, told without wrapping
        {0xFFFFFFFF, 0xFFFFFFFF, 0x100003000, 0x200003000},
    };
    for (const Case& c : cases) {
        const DownloadLayout l = download_layout(c.app1_size, c.app2_size);
        EXPECT_EQ(l.app_offset[0], 0x3000u);
        EXPECT_EQ(l.app_offset[1], c.app2_offset) << c.app1_size << ", " << c.app2_size;
        EXPECT_EQ(l.image_size, c.image_size) << c.app1_size << ", " << c.app2_size;
    }
}

TEST(ReverseWords, ReversesWholeWordsAndLeavesTheTail)
{
    // The trailing 0xFF lies beyond the size passed and must survive, which shows that nothing
    // past the end is touched.
    std::vector<std::uint8_t> five{0x11, 0x22, 0x33, 0x44, 0x55, 0xFF};
    reverse_words(five.data(), 5);
    EXPECT_EQ(five, (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11, 0x55, 0xFF}));
    std::vector<std::uint8_t> nine{1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF, 0xFF, 0xFF};
    reverse_words(nine.data(), 9);
    EXPECT_EQ(nine, (std::vector<std::uint8_t>{4, 3, 2, 1, 8, 7, 6, 5, 9, 0xFF, 0xFF, 0xFF}));
    // Below four bytes there is no whole word, so nothing moves.
    for (std::size_t size = 0; size < 4; ++size) {
        std::vector<std::uint8_t> small{1, 2, 3, 0xFF};
        reverse_words(small.data(), size);
        EXPECT_EQ(small, (std::vector<std::uint8_t>{1, 2, 3, 0xFF})) << size;
    }
}

} // namespace
