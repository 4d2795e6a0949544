// The pass over an image's bytes, with the beside lane in a thread of its own
// and fed by the reader: every run gets its bytes whole and in order, and no
// more once it has seen enough or a read fails.

#include "inspect/pass.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::Bytes;
using Lane = Pass::Lane;

constexpr std::uint64_t piece = Pass::piece_size;

struct Case {
    const char* name;
    std::uint64_t size;
    bool whole;
    std::uint64_t fail_at; // the first byte whose read fails; size when none does
    struct Taken {
        std::uint64_t begin, end;
        Lane lane;
        std::uint64_t wants; // bytes after which it returns false
    };
    std::vector<Taken> runs;
};

constexpr std::uint64_t all = ~std::uint64_t{0};
// Ten pieces and a bit: the thread's ring goes round more than once.
constexpr std::uint64_t big = 10 * piece + 77;

const Case cases[] = {
    {"one run a lane over every byte", big, true, big, {{0, big, Lane::beside, all}, {0, big, Lane::reader, all}}},
    {"runs inside, apart and overlapping",
     big,
     false,
     big,
     {{3, 2 * piece + 5, Lane::beside, all},
      {piece, 4 * piece, Lane::reader, all},
      {5 * piece + 1, 5 * piece + 2, Lane::beside, all},
      {8 * piece, big, Lane::reader, all}}},
    {"a run that has seen enough",
     big,
     true,
     big,
     {{0, big, Lane::beside, 3 * piece + 1}, {7, big, Lane::reader, 5}, {0, big, Lane::beside, all}}},
    {"a read that fails",
     big,
     true,
     6 * piece + 9,
     {{0, big, Lane::beside, all}, {piece, 2 * piece, Lane::reader, all}, {7 * piece, big, Lane::reader, all}}},
    {"an empty source and empty runs", 0, true, 0, {{0, 0, Lane::beside, all}}},
    {"only beside runs, shorter than a piece", 100, false, 100, {{10, 90, Lane::beside, all}}},
};

class PassCases : public ::testing::TestWithParam<Pass::Threads> {};

TEST_P(PassCases, EveryRunGetsItsBytesInOrder)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = test::pattern(static_cast<std::size_t>(c.size), 5);
        std::uint64_t read_from = c.size, read_to = 0, read_bytes = 0; // touched by the reader only
        const Source source{c.size, [&](std::uint64_t at, std::uint8_t* out, std::size_t n) {
                                if (at + n > c.fail_at)
                                    return false;
                                read_from = std::min(read_from, at);
                                read_to = std::max(read_to, at + n);
                                read_bytes += n;
                                std::copy_n(bytes.data() + at, n, out);
                                return true;
                            }};
        std::vector<Bytes> got(c.runs.size());
        std::vector<char> oversized(c.runs.size(), false); // not vector<bool>: two threads write it
        Pass pass(c.size, GetParam());
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            const Case::Taken& run = c.runs[i];
            pass.add(
                run.begin, run.end,
                [&got, &oversized, i, wants = run.wants](const std::uint8_t* at, std::size_t n) {
                    got[i].append(reinterpret_cast<const char*>(at), n);
                    oversized[i] = oversized[i] || n > piece;
                    return got[i].size() < wants;
                },
                run.lane);
        }
        EXPECT_EQ(pass.run(source, c.whole), c.fail_at == c.size);

        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            const Case::Taken& run = c.runs[i];
            // Its bytes, up to the piece whose read failed (which starts on a
            // piece boundary in every case here).
            const std::uint64_t failed_piece = c.fail_at < c.size ? c.fail_at / piece * piece : c.size;
            const std::uint64_t fed = std::min(run.end, std::max(run.begin, failed_piece)) - run.begin;
            EXPECT_TRUE(got[i] == bytes.substr(run.begin, std::min<std::uint64_t>(got[i].size(), fed))) << "run " << i;
            if (run.wants == all) {
                EXPECT_EQ(got[i].size(), fed) << "run " << i;
            } else { // and no piece after the one that gave it enough
                EXPECT_GE(got[i].size(), std::min(run.wants, fed)) << "run " << i;
                EXPECT_LT(got[i].size(), run.wants + piece) << "run " << i;
            }
            EXPECT_FALSE(oversized[i]) << "run " << i;
        }
        if (c.whole && c.fail_at == c.size) {
            EXPECT_EQ(read_bytes, c.size);
        }
        if (!c.whole) { // only the runs' bytes, each once
            EXPECT_LE(read_bytes, read_to - read_from);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, PassCases, ::testing::Values(Pass::Threads::any, Pass::Threads::none),
                         [](const auto& info) {
                             return info.param == Pass::Threads::none ? std::string("none") : "any";
                         });

} // namespace
