// The text rules every report and message shares: JSON strings, sizes.

#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Text, JsonStringIsValidJsonForAnyBytes)
{
    // Expected texts by JSON's and UTF-8's rules: quotes and backslashes
    // escaped, control characters as \u00XX, well-formed UTF-8 kept, every
    // byte of an ill-formed sequence one U+FFFD.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", "\"\""},
        {"a \"b\" \\c/", "\"a \\\"b\\\" \\\\c/\""},
        {std::string("\x00\x01\n\x1f\x7f", 5), "\"\\u0000\\u0001\\u000a\\u001f\x7f\""},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""}, // é € 😀
        {"\xC0\xAF", "\"" + fffd + fffd + "\""},                                              // overlong
        {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},                                   // a surrogate
        {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},                        // beyond U+10FFFF
        {"a\xE2\x82", "\"a" + fffd + fffd + "\""},                                            // cut short
        {"\xFF", "\"" + fffd + "\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_string(c.in), c.out) << c.in;
}

TEST(Text, SizesSayByteOrBytes)
{
    EXPECT_EQ(size_text(0), "0 bytes (0x0)");
    EXPECT_EQ(size_text(1), "1 byte (0x1)");
    EXPECT_EQ(size_text(0x1000), "4096 bytes (0x1000)");
    EXPECT_EQ(hex_text(0x2000, 8), "0x00002000");
}

} // namespace
