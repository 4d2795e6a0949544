// The tests' JSON reader: every kind of value, looked up by path, and the
// documents it must refuse.

#include "tests/support/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test::Json;

// One document holds all the kinds, so the lookups exercise nested paths as well as the values.
TEST(JsonReader, ReadsEveryKindOfValue)
{
    // A doubled backslash reaches the reader as a JSON escape, while \xC3\xA9 puts raw UTF-8 bytes
    // into the text. The leading blank, the \r\n and the final newline check that blanks are
    // skipped around values.
    const Json doc = test::parse_json(
        " {\"files\": [{\"n\": 0, \"big\": 18446744073709551615, \"neg\": -12.5e-1, \"exp\": 1E+2},\r\n"
        "  {\"s\": \"q\\\" b\\\\ s\\/ \\b\\f\\n\\r\\t \\u0041\\u00e9\\u20ac\\ud83d\\ude00 \xC3\xA9\",\n"
        "   \"t\": true, \"f\": false, \"z\": null, \"e\": [], \"o\": {}, \"a\": [[1], [2, [3]]]}]}\n");
    ASSERT_EQ(doc.type, Json::Type::object);
    EXPECT_EQ(doc.at("files[0].n").integer(), 0u);
    // A double cannot hold 2^64-1, so this passes only if integer() reads the digits as written.
    EXPECT_EQ(doc.at("files[0].big").integer(), 18446744073709551615u);
    EXPECT_EQ(doc.at("files[0].neg").text, "-12.5e-1");
    EXPECT_EQ(doc.at("files[0].neg").number, -1.25);
    EXPECT_EQ(doc.at("files[0].exp").number, 100.0);
    // The escaped and the raw é must both come out as C3 A9, and the surrogate pair as one
    // character of four bytes.
    EXPECT_EQ(doc.at("files[1].s").text, "q\" b\\ s/ \b\f\n\r\t A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xC3\xA9");
    EXPECT_TRUE(doc.at("files[1].t").boolean);
    EXPECT_EQ(doc.at("files[1].f").type, Json::Type::boolean);
    EXPECT_FALSE(doc.at("files[1].f").boolean);
    EXPECT_EQ(doc.at("files[1].z").type, Json::Type::null);
    EXPECT_TRUE(doc.at("files[1].e").items.empty());
    EXPECT_EQ(doc.at("files[1].e").type, Json::Type::array);
    EXPECT_EQ(doc.at("files[1].o").type, Json::Type::object);
    EXPECT_EQ(doc.at("files[1].a[1][1][0]").integer(), 3u);
    EXPECT_EQ(doc.at("files").items.size(), 2u);
    EXPECT_EQ(doc.at("files[1]").members[1].first, "t"); // in their order
    // Compares addresses: an empty path must return the same object, not an equal one.
    EXPECT_EQ(&doc.at(""), &doc);
    EXPECT_EQ(test::parse_json("7").integer(), 7u);
    EXPECT_EQ(test::parse_json("\"\"").text, "");

    // In order: an index past the end, a missing name, a name on an array, an index on an object,
    // an unclosed bracket and a missing top-level name.
    for (const char* path : {"files[2]", "files[0].m", "files.n", "files[0][0]", "files[1].a[1", "nothing"})
        EXPECT_THROW(doc.at(path), std::out_of_range) << path;
    // These paths exist, as the checks above show, so the exception comes from integer().
    for (const char* path : {"files[0].neg", "files[0].exp", "files[1].s", "files[1].t"})
        EXPECT_THROW(doc.at(path).integer(), std::out_of_range) << path;
}

TEST(JsonReader, RefusesWhatIsNotOneJsonValue)
{
    // A comment after an entry names the group that ends there. Among the UTF-8 cases, C0 AF and
    // E0 80 AF are overlong forms of '/', ED A0 80 encodes a surrogate and F4 90 80 80 is
    // 0x110000, just past the last code point.
    for (const char* text : {
             "",
             " ",
             "{",
             "}",
             "[1,]",
             "[1 2]",
             "{\"a\": 1,}",
             "{\"a\" 1}",
             "{a: 1}",
             "{\"a\": 1, \"a\": 2}",
             "[1] x",
             "{} {}",
             "1 2",
             "'a'", // structure
             "01",
             "-01",
             "1.",
             ".5",
             "+1",
             "-",
             "1e",
             "1e+",
             "0x10",
             "NaN",
             "Infinity", // numbers
             "tru",
             "nul",
             "True",
             "nulls", // words
             "\"abc",
             "\"a\\x\"",
             "\"\\u12\"",
             "\"\\u12g4\"",
             "\"\\",
             "\"a\nb\"",
             "\"\t\"", // strings
             "\"\\ud800\"",
             "\"\\ud800\\u0041\"",
             "\"\\udc00\"", // surrogates
             "\"\xFF\"",
             "\"\x80\"",
             "\"\xC3\"",
             "\"\xC0\xAF\"",
             "\"\xE0\x80\xAF\"", // not UTF-8
             "\"\xED\xA0\x80\"",
             "\"\xF4\x90\x80\x80\"",
             "\"\xFC\x80\x80\x80\"",
         }) {
        EXPECT_THROW(test::parse_json(text), std::runtime_error) << text;
    }
}

} // namespace
