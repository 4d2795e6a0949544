/*
 * Checks the CRC routines against known numbers and a second implementation, then the encoding of
 * a whole application table and the attribute marker of one entry. The CRC tests come first
 * because the table's checksum is itself a CRC over the encoded bytes. The tests share one lookup
 * table, built on first use.
 */
#include "app_table.h"

#include "reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

const CrcTable& table()
{
    static CrcTable t = [] {
        CrcTable made{};
        crc32_make_table(made);
        return made;
    }();
    return t;
}

// Starts the register at 0 and returns it as it stands, which is why leading zero bytes leave the
// result unchanged.
std::uint32_t crc(const std::string& s)
{
    return crc32_update(table(), 0, reinterpret_cast<const std::uint8_t*>(s.data()),
                        static_cast<std::uint32_t>(s.size()));
}

TEST(Crc32, ClassicTableEntries)
{
    EXPECT_EQ(table()[0][0], 0u);
    EXPECT_EQ(table()[0][1], 0x77073096u);
    // Index 128 has its single set bit shifted out only at the eighth step, so this entry is the
    // reflected polynomial itself.
    EXPECT_EQ(table()[0][128], 0xEDB88320u);
    EXPECT_EQ(table()[0][255], 0x2D02EF8Du);
}

TEST(Crc32, CheckValues)
{
    EXPECT_EQ(crc("123456789"), 0x2DFD2D88u);
    EXPECT_EQ(crc("abc"), 0xCA6598D0u);
    EXPECT_EQ(crc(""), 0u);
    EXPECT_EQ(crc(std::string("\0\0abc", 5)), 0xCA6598D0u); // leading zeros change nothing
    EXPECT_EQ(crc(std::string(1000, '\0')), 0u);
    // With a length of 0 the register passed in comes back and the null pointer is not read.
    EXPECT_EQ(crc32_update(table(), 0x12345678, nullptr, 0), 0x12345678u);
}

TEST(Crc32, MatchesBitwiseCrcAtEveryLengthAndAlignment)
{
    // Covers the 16-byte steps, the byte tail, and unaligned starts.
    const std::string data = test::pattern(600, 7);
    // Lengths 0 to 40 are tried one by one, then 77, 114 and on by 37, an odd step that keeps
    // changing the remainder against 16.
    for (std::size_t start = 0; start < 17; ++start)
        for (std::size_t len = 0; start + len <= data.size(); len += (len < 40 ? 1 : 37)) {
            const std::string piece = data.substr(start, len);
            ASSERT_EQ(crc(piece), ref::crc32_0(piece)) << "start " << start << " length " << len;
        }
}

TEST(Crc32, UpdatesInPiecesLikeInOne)
{
    const std::string data = test::pattern(1000, 3);
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    // 333 is 20 * 16 + 13, so the first call ends in a byte tail and the second must resume from
    // the register it returned.
    std::uint32_t r = crc32_update(table(), 0, p, 333);
    r = crc32_update(table(), r, p + 333, 667);
    EXPECT_EQ(r, crc(data));
}

TEST(AppTable, EncodesCheckValueExampleFieldByField)
{
    AppTable t{};
    t.app[0] = AppEntry{1, 0, 0x2DFD2D88, 0x3000, 9, 0x10000000};
    t.app[1] = AppEntry{1, 0x8000, 0xCA6598D0, 0x4000, 3, 0x11000000};
    t.checksum = app_table_checksum(table(), t);
    EXPECT_EQ(t.checksum, 0xE197E5FAu);

    // The 0x55 filling shows up any byte the encoder leaves unwritten, since the expected gaps are
    // zeros.
    std::string bytes(app_table_size, '\x55');
    encode_app_table(t, reinterpret_cast<std::uint8_t*>(bytes.data()));
    std::string expected(256, '\0');
    expected.replace(0x00, 24, test::from_hex("01000000 00000000 882dfd2d 00300000 09000000 00000000"));
    expected.replace(0x20, 4, test::from_hex("00000010"));
    expected.replace(0x30, 24, test::from_hex("01000000 00800000 d09865ca 00400000 03000000 00000000"));
    expected.replace(0x50, 4, test::from_hex("00000011"));
    expected.replace(0xF0, 4, test::from_hex("fae597e1"));
    EXPECT_TRUE(test::same_bytes(expected, bytes));
    // 244 bytes reach through the checksum at 0xF0 to 0xF3.
    EXPECT_EQ(ref::crc32_0(bytes.substr(0, 244)), 0u); // checksum included, the CRC is 0
}

TEST(AppTable, HighRegionMarker)
{
    struct Case {
        std::uint32_t load_address;
        std::int8_t state;
        bool marker;
    };
    // The address counts as unsigned, from 0x11000000 up, and the state as signed, from 2 up: -128
    // read as unsigned would be 128 and wrongly give the marker.
    const Case cases[] = {
        {0x11000000, 2, true},   {0x10FFFFFF, 2, false}, {0x11000000, 1, false},
        {0xFFFFFFFF, 2, true},   {0x11000000, 0x7F, true}, {0x11000000, -128, false},
        {0x11000000, -1, false}, {0x11000000, 0, false},
    };
    for (const Case& c : cases) {
        AppEntry e{};
        mark_high_region(e, c.load_address, c.state);
        EXPECT_EQ(e.attribute, c.marker ? 0x8000u : 0u)
            << std::hex << c.load_address << " state " << int{c.state};
    }
}

} // namespace
