#include "crc32.h"

#include "download_model.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

TEST(Crc32, MatchesBitwiseCrcAtEveryLengthAndAlignment)
{
    // Covers the 16-byte steps, the byte tail, and unaligned starts.
    const std::string data = test::pattern(600, 7);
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
    std::uint32_t r = crc32_update(0, p, 333);
    r = crc32_update(r, p + 333, 667);
    EXPECT_EQ(r, crc(data));
}

} // namespace
