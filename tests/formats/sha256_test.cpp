#include "formats/sha256.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The message fed in pieces of the given sizes, round and round; whole when
// there are none.
std::string digest_of(const std::string& s, Sha256Path path = Sha256Path::portable,
                      const std::vector<std::size_t>& sizes = {})
{
    Sha256 hash(path);
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    if (sizes.empty())
        hash.update(p, s.size());
    for (std::size_t at = 0, i = 0; !sizes.empty() && at < s.size(); ++i) {
        const std::size_t n = std::min(sizes[i % sizes.size()], s.size() - at);
        hash.update(p + at, n);
        at += n;
    }
    return sha256_text(hash.finish());
}

std::string path_name(const ::testing::TestParamInfo<Sha256Path>& info)
{
    switch (info.param) {
    case Sha256Path::portable:
        return "portable";
    case Sha256Path::x86_sha:
        return "x86_sha";
    case Sha256Path::arm_sha:
        return "arm_sha";
    }
    return "unknown";
}

// Every path's tests; those of a path this processor lacks are skipped.
class Sha256Paths : public ::testing::TestWithParam<Sha256Path> {
protected:
    void SetUp() override
    {
        if (!sha256_path_available(GetParam()))
            GTEST_SKIP() << "not on this processor";
    }
};

TEST_P(Sha256Paths, StandardExamples)
{
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digest_of(c.message, GetParam()), c.digest) << c.message.size() << " bytes";
        // Pieces smaller than a block, a block, and more, each straddling blocks.
        EXPECT_EQ(digest_of(c.message, GetParam(), {1, 63, 64, 65, 1000, 4096}), c.digest)
            << c.message.size() << " bytes in pieces";
    }
}

TEST_P(Sha256Paths, NothingFedChangesNothing)
{
    Sha256 hash(GetParam());
    hash.update(nullptr, 0);
    hash.update(reinterpret_cast<const std::uint8_t*>("abc"), 3);
    hash.update(nullptr, 0);
    EXPECT_EQ(sha256_text(hash.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The portable code, itself held to the examples and to sha256sum, gives the
// digests the others must give.
TEST_P(Sha256Paths, AgreesWithThePortableCodeAtAnyLengthInAnyPieces)
{
    const std::string data = test::pattern(5000, 11);
    // Every length over the first blocks, each from a start that is not
    // aligned: the padding's every case and the blocks' every count there.
    for (std::size_t length = 0; length <= 5 * sha256_block_size; ++length) {
        const std::string message = data.substr(1 + length % 15, length);
        ASSERT_EQ(digest_of(message, GetParam()), digest_of(message)) << length << " bytes";
    }
    // Longer ones in pieces of random sizes, most near a block's: each piece
    // leaves a different part of a block waiting for the next.
    std::mt19937 random(2024);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 300; ++round) {
        const std::string message = data.substr(below(16), below(4500));
        std::vector<std::size_t> sizes(1 + below(8));
        for (std::size_t& size : sizes) // half within 4 of a block, the rest tiny or up to 700
            size = below(2) ? sha256_block_size - 4 + below(9) : below(3) ? below(8) : below(700);
        if (std::all_of(sizes.begin(), sizes.end(), [](std::size_t size) { return size == 0; }))
            sizes.push_back(1);
        ASSERT_EQ(digest_of(message, GetParam(), sizes), digest_of(message))
            << message.size() << " bytes in pieces of " << ::testing::PrintToString(sizes);
    }
}

// Two hashes fed together give what each gives alone: from the same place in
// a block (where the x86 path pairs their rounds) and from different ones.
TEST_P(Sha256Paths, TwoFedTogetherAsEachAlone)
{
    const std::string data = test::pattern(3000, 12);
    const auto bytes = [&](std::size_t at) { return reinterpret_cast<const std::uint8_t*>(data.data()) + at; };
    std::mt19937 random(7);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 200; ++round) {
        // b starts with the same bytes as a, or a few of its own first.
        const std::size_t own = below(2) ? 0 : below(2) ? sha256_block_size : below(70);
        Sha256 a(GetParam()), b(GetParam());
        b.update(bytes(2000), own);
        std::string fed; // what both were given together
        for (int piece = 0; piece < 4; ++piece) {
            const std::size_t at = below(1000), n = below(2) ? below(9) : below(600);
            update_both(a, b, bytes(at), n);
            fed += data.substr(at, n);
        }
        ASSERT_EQ(sha256_text(a.finish()), digest_of(fed)) << round;
        ASSERT_EQ(sha256_text(b.finish()), digest_of(data.substr(2000, own) + fed)) << round;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, Sha256Paths,
                         ::testing::Values(Sha256Path::portable, Sha256Path::x86_sha, Sha256Path::arm_sha), path_name);

class Sha256File : public test::TempDirTest, public ::testing::WithParamInterface<Sha256Path> {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        if (!sha256_path_available(GetParam()))
            GTEST_SKIP() << "not on this processor";
        if (!test::have_sha256sum())
            GTEST_SKIP() << "no sha256sum here";
    }
};

// The lengths where the padding changes: the length field fits in the last
// block up to 55 bytes, needs a block of its own from 56, and whole blocks;
// and runs of many blocks.
TEST_P(Sha256File, EqualsSha256sumAroundEveryPaddingBoundary)
{
    const std::vector<std::size_t> lengths{1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 4096 + 55, 100003};
    for (std::size_t length : lengths) {
        const test::Bytes bytes = test::pattern(length, static_cast<unsigned>(length));
        const std::string expected = test::sha256sum(path("bytes.bin"), bytes);
        EXPECT_EQ(digest_of(bytes, GetParam()), expected) << length << " bytes";
        EXPECT_EQ(digest_of(bytes, GetParam(), {7, 64, 1, 200}), expected) << length << " bytes in pieces";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, Sha256File,
                         ::testing::Values(Sha256Path::portable, Sha256Path::x86_sha, Sha256Path::arm_sha), path_name);

#if defined(__linux__) && defined(__x86_64__)
// A wrong cpuid bit would leave the instructions unused, and their tests
// skipped, with nothing failing.
TEST(Sha256, ADigestReadBackFromItsText)
{
    const Sha256Digest abc = sha256(reinterpret_cast<const std::uint8_t*>("abc"), 3);
    EXPECT_EQ(sha256_from_text(sha256_text(abc)), abc);
    EXPECT_EQ(sha256_from_text("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"), abc);
    const std::string hex = sha256_text(abc);
    std::string not_hex = hex;
    not_hex[0] = 'g';
    const std::string refused[] = {"", hex.substr(1), hex + "0", not_hex, std::string(64, ' ')};
    for (const std::string& text : refused)
        EXPECT_FALSE(sha256_from_text(text)) << text;
}

TEST(Sha256, TheX86PathIsAvailableWhereLinuxListsItsInstructions)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::set<std::string> flags;
    for (std::string line; flags.empty() && std::getline(cpuinfo, line);)
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            for (std::string word; words >> word;)
                flags.insert(word);
        }
    if (flags.empty())
        GTEST_SKIP() << "no flags in /proc/cpuinfo";
    const bool listed = flags.count("sha_ni") && flags.count("ssse3") && flags.count("sse4_1");
    EXPECT_EQ(sha256_path_available(Sha256Path::x86_sha), listed);
}
#endif

} // namespace
