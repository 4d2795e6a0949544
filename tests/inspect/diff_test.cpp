// Two images compared on bytes in memory: what the sink is told, bounded by
// the bytes that exist, and a read that fails half-way.

#include "inspect/diff.h"
#include "tests/reference/memory_source.h"

#include "tests/reference/download_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::Bytes;

// Everything the sink is told, one line each.
class Record : public DiffSink {
public:
    void field(const FieldDifference& d) override { lines.push_back("field " + d.what + " " + d.a + " " + d.b); }
    void region(const RegionDifference& d) override
    {
        lines.push_back("region " + d.what + " count " + std::to_string(d.count) + " first " + std::to_string(d.first) +
                        " runs " + std::to_string(d.runs));
    }
    void run(std::uint64_t start, std::uint64_t n) override
    {
        lines.push_back("run " + std::to_string(start) + " " + std::to_string(n));
    }
    void region_end() override { lines.push_back("end"); }
    std::vector<std::string> lines;
};

struct Compared {
    bool ok;
    std::vector<std::string> lines;
};

// Inspects both images before comparing them, since a DiffImage pairs a report with its source.
// The bytes behind both sources must outlive the call, because memory_source keeps a reference to
// them.
Compared compare(const Source& a, const Source& b, bool all)
{
    const Report ra = inspect_image(a), rb = inspect_image(b);
    Record sink;
    const bool ok = diff_images(DiffImage{ra, a}, DiffImage{rb, b}, all, sink);
    return {ok, sink.lines};
}

// Three bytes longer than a 0x1000 sector, so the difference at 0x1001 falls in the second sector
// of the application.
const Bytes app = test::pattern(0x1003, 6);

Bytes image(const Bytes& app2)
{
    // APP1's five bytes fill one sector at 0x3000, which puts APP2 at 0x4000.
    return ref::image("boot", {"first", 0x10000000, 1, false}, {app2, 0x11000000, 1, true});
}

TEST(DiffImages, FieldsRegionsAndRuns)
{
    Bytes changed = app;
    // 0x11 and 0x12 are neighbours and make one run, "17 2"; 0x1001 makes the second, "4097 1".
    // Hence count 3, runs 2.
    changed[0x11] ^= 1;
    changed[0x12] ^= 1;
    changed[0x1001] ^= 1;
    const Bytes a = image(app), b = image(changed);
    const std::string crc_a = hex_text(ref::crc32_0(app), 8), crc_b = hex_text(ref::crc32_0(changed), 8);
    const auto first = compare(memory_source(a), memory_source(b), false);
    ASSERT_TRUE(first.ok);
    // The changed CRC lies in the 240 bytes that the table checksum covers, so the checksum
    // differs too and comes last.
    EXPECT_EQ(first.lines.size(), 4u);
    EXPECT_EQ(first.lines[0], "field APP2 CRC " + crc_a + " " + crc_b);
    EXPECT_EQ(first.lines[1], "region APP2 count 3 first 17 runs 2");
    EXPECT_EQ(first.lines[2], "end");
    EXPECT_EQ(first.lines[3].rfind("field table checksum ", 0), 0u);
    const auto all = compare(memory_source(a), memory_source(b), true);
    // With `all` set, the runs arrive between the region line and its end; the slice leaves out
    // the CRC line before them.
    EXPECT_EQ(std::vector<std::string>(all.lines.begin() + 1, all.lines.begin() + 5),
              (std::vector<std::string>{"region APP2 count 3 first 17 runs 2", "run 17 2", "run 4097 1", "end"}));
    EXPECT_EQ(same_bytes(memory_source(a), memory_source(a)), std::optional<bool>(true));
    EXPECT_EQ(same_bytes(memory_source(a), memory_source(b)), std::optional<bool>(false));
}

TEST(DiffImages, AReadThatFailsHalfWayIsAFailure)
{
    const Bytes a = image(app), b = image(test::pattern(0x1003, 7));
    const Source inner = memory_source(b);
    const Source failing{inner.size, [&](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                             // The limit is where APP2 starts: the head and APP1 can be read, APP2
                             // cannot.
                             return offset + n <= 0x4000 && inner.read(offset, out, n);
                         }};
    EXPECT_FALSE(compare(memory_source(a), failing, false).ok);
    // A failed read gives no answer at all, which must stay distinct from false, the answer for
    // images that differ.
    EXPECT_EQ(same_bytes(memory_source(a), failing), std::nullopt);
}

} // namespace
