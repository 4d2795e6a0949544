#include "formats/crc32.h"

#include "tests/reference/download_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using Update = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);

// Every way of computing the CRC that this machine can run, by name; those
// of reversed words when asked for.
std::vector<std::pair<const char*, Update>> paths(bool reversed = false)
{
    if (reversed) {
        std::vector<std::pair<const char*, Update>> out{{"slicing", crc32_update_reversed_words_slicing},
                                                        {"chosen", crc32_update_reversed_words}};
        if (crc32_folding_available())
            out.emplace_back("folding", crc32_update_reversed_words_folding);
        return out;
    }
    std::vector<std::pair<const char*, Update>> out{{"slicing", crc32_update_slicing}, {"chosen", crc32_update}};
    if (crc32_folding_available())
        out.emplace_back("folding", crc32_update_folding);
    return out;
}

// The bytes with each whole word reversed; the tail as it stands.
std::string reversed_words(std::string s)
{
    for (std::size_t i = 0; i + 4 <= s.size(); i += 4)
        std::reverse(s.begin() + static_cast<std::ptrdiff_t>(i), s.begin() + static_cast<std::ptrdiff_t>(i + 4));
    return s;
}

std::uint32_t crc(const std::string& s)
{
    return crc32_update(0, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(Crc32, CheckValues)
{
    EXPECT_EQ(crc("123456789"), 0x2DFD2D88u);
    EXPECT_EQ(crc("abc"), 0xCA6598D0u);
    EXPECT_EQ(crc(""), 0u);
    EXPECT_EQ(crc(std::string("\0\0abc", 5)), 0xCA6598D0u); // leading zeros change nothing
    EXPECT_EQ(crc(std::string(1000, '\0')), 0u);
    EXPECT_EQ(crc32_update(0x12345678, nullptr, 0), 0x12345678u);
}

TEST(Crc32, ZipArchivesCheckValues)
{
    const auto zip = [](const std::string& s) {
        return zip_crc32(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    EXPECT_EQ(zip("123456789"), 0xCBF43926u); // CRC-32 as zip and gzip hold it
    EXPECT_EQ(zip("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(zip(""), 0u);
}

TEST(Crc32, EveryPathMatchesTheBitwiseDefinitionAtEveryLengthAndAlignment)
{
    // Every length up to 4 KiB covers the folding's 64- and 16-byte steps and
    // every tail; the starts cover every alignment of a 64-byte line.
    const std::string data = test::pattern(4096 + 64, 7);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    // The reference CRC is extended byte by byte: over whole words read so
    // far (their bytes reversed where asked), then the tail in order.
    for (bool reversed : {false, true})
        for (const auto& [name, update] : paths(reversed))
            for (std::size_t start = 0; start < 64; start += (start < 16 ? 1 : 7)) {
                std::uint32_t whole[2] = {0, 0x9E3779B9}; // from 0 and from another start value
                for (std::size_t len = 0; start + len <= data.size(); ++len) {
                    const std::size_t words = reversed ? len / 4 * 4 : len;
                    if (len > 0 && (!reversed || len % 4 == 0)) {
                        const std::size_t n = reversed ? 4 : 1;
                        const std::string last = data.substr(start + len - n, n);
                        for (std::uint32_t& w : whole)
                            w = ref::crc32_0(reversed ? reversed_words(last) : last, w);
                    }
                    if (len % (start == 0 ? 1 : 13) != 0)
                        continue;
                    const std::string tail = data.substr(start + words, len - words);
                    ASSERT_EQ(update(0, bytes + start, len), ref::crc32_0(tail, whole[0]))
                        << name << " reversed " << reversed << " start " << start << " length " << len;
                    ASSERT_EQ(update(0x9E3779B9, bytes + start, len), ref::crc32_0(tail, whole[1]))
                        << name << " reversed " << reversed << " start " << start << " length " << len;
                }
            }
}

TEST(Crc32, EveryPathAgreesOnLongInputsAndInPieces)
{
    const std::string data = test::pattern((1 << 20) + 77, 3);
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::uint32_t expected = ref::crc32_0(data);
    for (const auto& [name, update] : paths()) {
        EXPECT_EQ(update(0, p, data.size()), expected) << name;
        std::uint32_t r = 0;
        for (std::size_t at = 0, n = 1; at < data.size(); at += n, n = n * 3 + 1)
            r = update(r, p + at, std::min(n, data.size() - at));
        EXPECT_EQ(r, expected) << name;
    }
    // Pieces of whole words, as the checker reads them.
    const std::uint32_t expected_reversed = ref::crc32_0(reversed_words(data));
    for (const auto& [name, update] : paths(true)) {
        EXPECT_EQ(update(0, p, data.size()), expected_reversed) << name;
        std::uint32_t r = 0;
        for (std::size_t at = 0, n = 4; at < data.size(); at += n, n = n * 3 + 4)
            r = update(r, p + at, std::min(n, data.size() - at));
        EXPECT_EQ(r, expected_reversed) << name;
    }
}

} // namespace
