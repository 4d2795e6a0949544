/*
 * Checks the steps that make up a boot image, each on its own: rounding the payload length,
 * writing the header, exchanging the bytes of each halfword, and reading the decimal arguments.
 * Expected bytes are written out by hand or derived from an untouched copy of the input.
 */
#include "boot_image.h"

#include "reference.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

TEST(PayloadLength, RoundsUpTo256)
{
    // 0x1234 becomes 0x1300, and a multiple of 256 stays as it is. The last row gives 0x1000000,
    // which no longer fits in 24 bits: the rounding itself does not refuse it.
    const std::size_t cases[][2] = {{1, 0x100},       {0xFF, 0x100},     {0x100, 0x100},
                                    {0x101, 0x200},   {0x1234, 0x1300},  {0xFFFF00, 0xFFFF00},
                                    {0xFFFF01, 0x1000000}};
    for (const auto& c : cases)
        EXPECT_EQ(payload_length(c[0]), c[1]) << std::hex << c[0];
}

TEST(BootHeader, FieldsInPlainOrder)
{
    // The 0xFF fill shows that the header touches only the first 12 bytes.
    test::Bytes image(0x1400, '\xFF');
    const std::uint8_t params[4] = {1, 2, 3, 4};
    // The length follows the 0x55 as three bytes, highest first: 0x1300 is stored as 00 13 00. The
    // four parameters come next.
    write_boot_header(reinterpret_cast<std::uint8_t*>(image.data()), 0x1300, params);
    EXPECT_TRUE(test::same_bytes(test::from_hex("55 00 13 00 01 02 03 04 56 6C 6D 31") +
                                     test::Bytes(0x1400 - 12, '\xFF'),
                                 image));

    const std::uint8_t none[4] = {};
    // This writes over the first header, so the zero parameters must really be stored, not
    // skipped.
    write_boot_header(reinterpret_cast<std::uint8_t*>(image.data()), 0xFFFF00, none);
    EXPECT_EQ(image.substr(0, 12), test::from_hex("55 FF FF 00 00 00 00 00 56 6C 6D 31"));
}

TEST(SwapHalfwords, ExchangesEveryPair)
{
    test::Bytes b = test::from_hex("00 01 02 03 04 05");
    swap_halfwords(reinterpret_cast<std::uint8_t*>(b.data()), b.size());
    EXPECT_EQ(b, test::from_hex("01 00 03 02 05 04"));

    // 4098 is no multiple of 4 or of any larger vector width, so a loop that takes wide steps must
    // still handle a last single pair.
    const test::Bytes data = test::pattern(4096 + 2, 11); // long enough for any vector loop
    test::Bytes swapped = data;
    swap_halfwords(reinterpret_cast<std::uint8_t*>(swapped.data()), swapped.size());
    for (std::size_t i = 0; i < data.size(); i += 2) {
        ASSERT_EQ(swapped[i], data[i + 1]) << i;
        ASSERT_EQ(swapped[i + 1], data[i]) << i;
    }
}

TEST(DecimalArgument, ReadsAsAtoiDoes)
{
    // Within the int range the value is atoi's, whatever the text.
    const char* const texts[] = {"0", "1", "01", "+1", "1x", " 1", "\t\n-7", "256", "-1",
                                 "300", "0x10", "12abc", "", "word", "- 1", "+-1", "2147483647",
                                 "-2147483648", "  +000000000000000000000000000042"};
    // Reading stops at the first character that is no digit: "0x10" gives 0 and "12abc" gives 12.
    // A sign must stand directly before the digits, so "- 1" and "+-1" give 0.
    for (const char* t : texts) {
        const DecimalArgument d = read_decimal_argument(t);
        EXPECT_EQ(d.value, std::atoi(t)) << '"' << t << '"';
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
    // The low byte is taken modulo 256, also for negative numbers: -4294967295 is 1 - 2^32, hence
    // 0x01.
    const Case cases[] = {
        {"2147483648", 2147483648, 0x00},
        {"4294967297", 4294967297, 0x01},         // 2^32 + 1 is not 1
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
    // So many digits overflow any integer type, so the low byte must be carried along digit by
    // digit.
    const std::string digits(10000, '9');
    EXPECT_EQ(read_decimal_argument(digits.c_str()).low_byte, 0xFF); // 10^10000 - 1 = -1 mod 256
}

} // namespace
