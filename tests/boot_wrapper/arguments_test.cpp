/*
 * Checks that a decimal argument gives two results: a 64-bit value and the low byte of the number
 * as written. Within the int range atoi is the reference; beyond it atoi is undefined, so a table
 * states the results. The value stops at 10^18 in either direction, while the low byte follows all
 * the digits.
 */
#include "boot_wrapper/arguments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(DecimalArgument, ReadsAsAtoiDoes)
{
    // Within the int range the value is atoi's, whatever the text.
    // clang-format off
    const char* const texts[] = {"0", "1", "01", "+1", "1x", " 1", "\t\n-7", "256", "-1",
                                 "300", "0x10", "12abc", "", "word", "- 1", "+-1", "2147483647",
                                 "-2147483648", "  +000000000000000000000000000042"};
    // clang-format on
    for (const char* t : texts) {
        const DecimalArgument d = read_decimal_argument(t);
        EXPECT_EQ(d.value, std::atoi(t)) << '"' << t << '"';
        // 300 gives 0x2C (300 - 256 = 44) and -1 gives 0xFF.
        EXPECT_EQ(d.low_byte, static_cast<std::uint8_t>(std::atoi(t))) << '"' << t << '"';
    }
}

TEST(DecimalArgument, NumbersOfAnySize)
{
    struct Case {
        const char* text;
        std::int64_t value;
        std::uint8_t low_byte; // the low 8 bits of the number as written
    };
    // 10^32 is a multiple of 256, so the last row's low byte is that of -257, which is 0xFF.
    const Case cases[] = {
        {"2147483648", 2147483648, 0x00},
        {"4294967297", 4294967297, 0x01}, // 2^32 + 1 is not 1
        {"-4294967295", -4294967295, 0x01},
        {"999999999999999999", 999999999999999999, 0xFF}, // 10^18 - 1
        {"100000000000000000000000000000001", 1000000000000000000, 0x01},
        {"-100000000000000000000000000000257", -1000000000000000000, 0xFF},
    };
    for (const Case& c : cases) {
        const DecimalArgument d = read_decimal_argument(c.text);
        EXPECT_EQ(d.value, c.value) << c.text;
        EXPECT_EQ(d.low_byte, c.low_byte) << c.text;
    }
    const std::string digits(10000, '9');
    EXPECT_EQ(read_decimal_argument(digits.c_str()).low_byte, 0xFF); // 10^10000 - 1 = -1 mod 256
}

} // namespace
