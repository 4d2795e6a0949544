#include "formats/sha256.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string digest_of(const std::string& s)
{
    return sha256_text(sha256(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// The message fed in pieces of the given sizes, round and round.
std::string digest_in_pieces(const std::string& s, const std::vector<std::size_t>& sizes)
{
    Sha256 hash;
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    for (std::size_t at = 0, i = 0; at < s.size(); ++i) {
        const std::size_t n = std::min(sizes[i % sizes.size()], s.size() - at);
        hash.update(p + at, n);
        at += n;
    }
    return sha256_text(hash.finish());
}

TEST(Sha256, StandardExamples)
{
    EXPECT_EQ(digest_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(
        digest_of("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
                  "mnopqrstnopqrstu"),
        "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    const std::string million(1000000, 'a');
    EXPECT_EQ(digest_of(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Pieces smaller than a block, a block, and more, each straddling blocks.
    EXPECT_EQ(digest_in_pieces(million, {1, 63, 64, 65, 1000, 4096}),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, NothingFedChangesNothing)
{
    Sha256 hash;
    hash.update(nullptr, 0);
    hash.update(reinterpret_cast<const std::uint8_t*>("abc"), 3);
    hash.update(nullptr, 0);
    EXPECT_EQ(sha256_text(hash.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class Sha256File : public test::TempDirTest {};

// The lengths where the padding changes: the length field fits in the last
// block up to 55 bytes, needs a block of its own from 56, and whole blocks.
TEST_F(Sha256File, EqualsSha256sumAroundEveryPaddingBoundary)
{
    if (!test::have_sha256sum())
        GTEST_SKIP() << "no sha256sum here";
    const std::vector<std::size_t> lengths{1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 4096 + 55, 100003};
    for (std::size_t length : lengths) {
        const test::Bytes bytes = test::pattern(length, static_cast<unsigned>(length));
        const std::string expected = test::sha256sum(path("bytes.bin"), bytes);
        EXPECT_EQ(digest_of(bytes), expected) << length << " bytes";
        EXPECT_EQ(digest_in_pieces(bytes, {7, 64, 1, 200}), expected) << length << " bytes in pieces";
    }
}

} // namespace
