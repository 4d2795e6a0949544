// The text rules every report and message shares: JSON strings and documents,
// sizes, bytes in hex.

#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

TEST(Text, JsonObjectsAndArrays)
{
    EXPECT_EQ(JsonObject().text(), "{}");
    EXPECT_EQ(JsonObject()
                  .str("s", "a\"b")
                  .num("n", 0xFFFFFFFFFFFFFFFF)
                  .num("some", std::optional<std::uint64_t>(7))
                  .num("none", std::nullopt)
                  .flag("f", false)
                  .null("z")
                  .raw("r", "[1]")
                  .text(),
              "{\"s\": \"a\\\"b\", \"n\": 18446744073709551615, \"some\": 7, \"none\": null, \"f\": false, "
              "\"z\": null, \"r\": [1]}");

    EXPECT_EQ(json_array({}), "[]");
    EXPECT_EQ(json_array({"1", "\"a\"", "{}"}), "[1, \"a\", {}]");
    EXPECT_EQ(json_array({}, JsonArray::a_line_each), "[\n]");
    EXPECT_EQ(json_array({"1"}, JsonArray::a_line_each), "[\n  1\n]");
    EXPECT_EQ(json_array({"1", "2", "3"}, JsonArray::a_line_each), "[\n  1,\n  2,\n  3\n]");

    // A document written in pieces, as diff streams it: an object whose last
    // member is an array of objects, each left open for an array of its own.
    JsonArray outer(JsonArray::a_line_each), inner;
    std::string doc = JsonObject().flag("ok", true).open("list") + JsonArray::open;
    doc += outer.add(JsonObject().open("runs") + JsonArray::open);
    doc += inner.add("[1, 2]");
    doc += inner.add("[5, 1]");
    doc += inner.close() + JsonObject::close;
    doc += outer.add(JsonObject().num("n", 1).text());
    doc += outer.close() + JsonObject::close;
    EXPECT_EQ(doc, "{\"ok\": true, \"list\": [\n  {\"runs\": [[1, 2], [5, 1]]},\n  {\"n\": 1}\n]}");
}

TEST(Text, BytesInHex)
{
    const std::uint8_t bytes[] = {0x00, 0x0a, 0x7f, 0xa0, 0xff};
    EXPECT_EQ(hex_bytes(bytes, 5), "000a7fa0ff");
    EXPECT_EQ(hex_bytes(bytes, 5, " "), "00 0a 7f a0 ff");
    EXPECT_EQ(hex_bytes(bytes, 1, " "), "00");
    EXPECT_EQ(hex_bytes(bytes, 0, " "), "");
}

TEST(Text, HexDumpLinesUpItsColumns)
{
    std::vector<std::uint8_t> bytes;
    for (char c : std::string("ABCDEFGHIJKLMNOPQRS"))
        bytes.push_back(static_cast<std::uint8_t>(c));
    // A full line, then a short one: its ASCII column where a full line's is.
    EXPECT_EQ(hex_dump(0, bytes.data(), bytes.size()),
              "0x00000000  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\n"
              "0x00000010  51 52 53                                          QRS\n");

    // Bytes that are not printable ASCII as dots; a line of up to eight bytes
    // still keeps the space between the halves.
    const std::uint8_t odd[] = {0x00, 0x1f, 0x20, 0x7e, 0x7f, 0x80, 0xff, 0x0a, 0x41};
    EXPECT_EQ(hex_dump(0x100, odd, 9), "0x00000100  00 1f 20 7e 7f 80 ff 0a  41                       .. ~....A\n");
    EXPECT_EQ(hex_dump(0x100, odd, 8), "0x00000100  00 1f 20 7e 7f 80 ff 0a                           .. ~....\n");

    // An offset beyond 4 GiB takes more digits; lines count on from it.
    EXPECT_EQ(hex_dump(0x1FFFFFFF8, bytes.data(), 17),
              "0x1fffffff8  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\n"
              "0x200000008  51                                                Q\n");
    EXPECT_EQ(hex_dump(0, bytes.data(), 0), "");

    // Fewer bytes a line, for a narrow window: each line whole, its ASCII
    // column where a full line's is; groups of eight keep their space.
    EXPECT_EQ(hex_dump(0x100, odd, 9, 4), "0x00000100  00 1f 20 7e  .. ~\n"
                                          "0x00000104  7f 80 ff 0a  ....\n"
                                          "0x00000108  41           A\n");
    EXPECT_EQ(hex_dump(0, bytes.data(), 19, 8), "0x00000000  41 42 43 44 45 46 47 48  ABCDEFGH\n"
                                                "0x00000008  49 4a 4b 4c 4d 4e 4f 50  IJKLMNOP\n"
                                                "0x00000010  51 52 53                 QRS\n");
    EXPECT_EQ(hex_dump(0, bytes.data(), 19, 12), "0x00000000  41 42 43 44 45 46 47 48  49 4a 4b 4c  ABCDEFGHIJKL\n"
                                                 "0x0000000c  4d 4e 4f 50 51 52 53                  MNOPQRS\n");
}

// The extension that names a file's format, and where a name has none.
TEST(Text, FileExtensionsInLowerCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"boot.HEX", ".hex"}, {"out/app.S19", ".s19"}, {"a.tar.Html", ".html"}, {"dir\\x.srec", ".srec"}, {"plain", ""},
        {"dir.d/plain", ""},  {"dir.d\\plain", ""},    {".hex", ".hex"},        {"trailing.", "."},
    };
    for (const auto& [name, extension] : cases)
        EXPECT_EQ(file_extension(name), extension) << name;
}

} // namespace
