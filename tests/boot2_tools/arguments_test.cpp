/*
 * Checks how an argument's text becomes a 32-bit number and, through its low byte, a signed state.
 * A table of short texts covers prefixes, stray characters and overflow; a separate test uses long
 * texts, where only the last eight digits can remain in the value.
 */
#include "boot2_tools/arguments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// `state` is the low byte of `value` read as signed: 0xFF gives -1, and 0x23456789 ends in 0x89,
// which is 137 - 256 = -119.
struct HexCase {
    const char* text;
    std::uint32_t value;
    std::int8_t state;
};

// GoogleTest finds this overload by the argument's type and uses it to print a case. Bytes of 0x80
// and above become '?', so the printed text stays plain ASCII.
void PrintTo(const HexCase& c, std::ostream* os)
{
    *os << "text ";
    for (const char* p = c.text; *p != '\0'; ++p)
        *os << ((*p & 0x80) != 0 ? '?' : *p);
}

class ParseHexArgument : public ::testing::TestWithParam<HexCase> {};

// A 0x drops out as a pair even between digits: "120x34" gives 0x1234, where counting its 0 as a
// digit would give 0x12034.
TEST_P(ParseHexArgument, ReadsValueAndStateByte)
{
    const HexCase& c = GetParam();
    const std::uint32_t value = parse_hex_argument(c.text);
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(static_cast<std::int8_t>(value), c.state) << '"' << c.text << '"';
}

// clang-format off: one case a line
INSTANTIATE_TEST_SUITE_P(Examples, ParseHexArgument,
                         ::testing::Values(HexCase{"0x10000000", 0x10000000, 0}, HexCase{"11000000", 0x11000000, 0},
                                           HexCase{"0X2000", 0x2000, 0}, HexCase{"1", 0x1, 1}, HexCase{"2", 0x2, 2},
                                           HexCase{"10", 0x10, 16}, HexCase{"FF", 0xFF, -1}, HexCase{"80", 0x80, -128},
                                           HexCase{"100", 0x100, 0}, HexCase{"120x34", 0x1234, 52},
                                           HexCase{"00x1", 0x1, 1}, HexCase{"0x0x10", 0x10, 16},
                                           HexCase{"12g4", 0x124, 36}, HexCase{"0x1_0000", 0x10000, 0},
                                           HexCase{"-1", 0x1, 1}, HexCase{"123456789", 0x23456789, -119},
                                           HexCase{"", 0x0, 0}, HexCase{"0xFFFFFFFF", 0xFFFFFFFF, -1},
                                           HexCase{"aBcDeF", 0xABCDEF, -17},
                                           HexCase{"0", 0x0, 0}, // a lone 0 is a digit, not a prefix
                                           HexCase{"0x", 0x0, 0}, HexCase{"x0", 0x0, 0},
                                           HexCase{"\xb5\xda"
                                                   "7",
                                                   0x7, 7})); // bytes of 0x80 and above are skipped
// clang-format on

TEST(ParseHexArgumentLong, ScansPastTheFirst255Characters)
{
    // Digits beyond position 255 still count: only the last eight matter.
    std::string text(300, '_');
    // The 300 underscores add nothing to the value, so the eight digits after them make up all of
    // it.
    text += "12345678";
    EXPECT_EQ(parse_hex_argument(text.c_str()), 0x12345678u);

    // 999 digits f and a closing 0: the earlier ones overflow out of the top, leaving seven f and
    // the 0.
    std::string digits(1000, 'f');
    digits.back() = '0';
    EXPECT_EQ(parse_hex_argument(digits.c_str()), 0xFFFFFFF0u);
}

} // namespace
