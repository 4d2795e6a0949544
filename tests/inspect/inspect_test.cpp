// The checker called directly on images built here from the formats' rules.

#include "inspect/inspect.h"
#include "tests/reference/memory_source.h"

#include "tests/reference/boot_model.h"
#include "tests/reference/download_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

using test::Bytes;

// The fields of the failed checks, in order.
std::vector<std::string> failed(const Report& r)
{
    std::vector<std::string> out;
    for (const Check& c : r.checks)
        if (!c.ok)
            out.push_back(c.field);
    return out;
}

// The sizes are uneven on purpose: both applications end inside a sector, so each is followed by a
// fill. The expected values come from the reference model and the layout's arithmetic, never from
// the checker's own report.
TEST(InspectDownload, ReportsEveryFieldByTheRules)
{
    const Bytes boot = test::pattern(0x1234, 1);
    const ref::App app1{test::pattern(0x5001, 2), 0x10000000, 1, false};
    const ref::App app2{test::pattern(0x2003, 3), 0x11000000, 1, true};
    const Bytes image = ref::image(boot, app1, app2);

    const Report r = inspect_image(memory_source(image));

    ASSERT_EQ(r.format, Format::download);
    EXPECT_TRUE(image_ok(r)) << testing::PrintToString(failed(r));
    // APP1 starts at 0x3000 and ends at 0x8001, so APP2 goes to the next sector, 0x9000. APP2 ends
    // at 0xB003 and its fill takes the file to 0xC000.
    EXPECT_EQ(r.file_size, 0xC000u);
    // The index of the last byte other than 0xFF, plus one, is the bootloader's length without the
    // 0xFF bytes behind it.
    EXPECT_EQ(r.download.bootloader_data, boot.find_last_not_of('\xFF') + 1);
    // The checksum stands directly behind the 240 bytes it covers: 0x2000 + 240 = 0x20F0.
    const std::uint32_t checksum = ref::get32(image, 0x20F0);
    EXPECT_EQ(r.download.table.checksum, checksum);
    EXPECT_EQ(r.download.computed_checksum, ref::crc32_0(image.substr(0x2000, 240)));
    const ref::App* apps[2] = {&app1, &app2};
    const std::uint32_t offsets[2] = {0x3000, 0x9000};
    for (int i = 0; i < 2; ++i) {
        const AppEntry& a = r.download.table.app[static_cast<std::size_t>(i)];
        const auto& computed_crc = r.download.computed_crc[static_cast<std::size_t>(i)];
        EXPECT_EQ(a.active, 1u);
        EXPECT_EQ(a.attribute, apps[i]->marker ? 0x8000u : 0u);
        EXPECT_EQ(a.crc, ref::crc32_0(apps[i]->bytes));
        // An ASSERT, since the next line dereferences the optional; a region that was not read
        // leaves it empty.
        ASSERT_TRUE(computed_crc.has_value());
        EXPECT_EQ(*computed_crc, ref::crc32_0(apps[i]->bytes)); // the reversal undone
        EXPECT_EQ(a.image_offset, offsets[i]);
        EXPECT_EQ(a.size, apps[i]->bytes.size());
        EXPECT_EQ(a.load_address, apps[i]->load_address);
        // Whether the words are stored reversed is told by the load address alone: 0x10000000 is
        // not, 0x11000000 and above are.
        EXPECT_EQ(stored_reversed(a.load_address), apps[i]->load_address >= 0x11000000);
    }
}

TEST(InspectDownload, SmallestAndEmptyApplications)
{
    // Both applications are empty and inactive. APP2's address 0xFFFFFFFF lies in the range that
    // is stored reversed, so the reversal also has to cope with no bytes at all.
    const Bytes image = ref::image("", {"", 0, 0, false}, {"", 0xFFFFFFFF, 0, false});
    const Report r = inspect_image(memory_source(image));
    ASSERT_EQ(r.format, Format::download);
    EXPECT_TRUE(image_ok(r)) << testing::PrintToString(failed(r));
    EXPECT_EQ(r.download.bootloader_data, 0u);
}

TEST(InspectDownload, ALoadAddressOffASectorBoundaryIsANoteNotAFailure)
{
    const std::string off = " is not a multiple of 4096 (0x1000), the size of a flash sector";
    struct Case {
        std::uint32_t addr1, addr2;
        std::vector<std::string> notes;
    };
    // 0xFFFFF000 is the highest address that is still a multiple of 4096. 0x00000FFF is one below
    // a boundary and 0x11000800 is in the middle of a sector. The last case has both addresses
    // off, which fixes the order of the notes: APP1 before APP2.
    const Case cases[] = {
        {0x10000000, 0x11000000, {}},
        {0, 0xFFFFF000, {}},
        {0x10000100, 0x11000000, {"APP1 load address 0x10000100" + off}},
        {0x10000000, 0xFFFFFFFF, {"APP2 load address 0xffffffff" + off}}, // stored word-reversed
        {0x00000FFF, 0x11000800, {"APP1 load address 0x00000fff" + off, "APP2 load address 0x11000800" + off}},
    };
    for (const Case& c : cases) {
        // An inactive, empty APP2 is named all the same: the table stores its address.
        const Bytes image = ref::image("boot", {"APP1 bytes", c.addr1, 1, false}, {"", c.addr2, 0, false});
        const Report r = inspect_image(memory_source(image));
        ASSERT_EQ(r.format, Format::download);
        EXPECT_TRUE(image_ok(r)) << testing::PrintToString(failed(r));
        EXPECT_EQ(r.notes, c.notes) << c.addr1 << " " << c.addr2;
    }
}

TEST(InspectDownload, RegionsOutsideTheFileAreNotRead)
{
    // A table that claims an APP2 far beyond the end of the file.
    Bytes image = ref::image("", {"abc", 0, 1, false}, {"", 0, 0, false});
    // APP2's entry starts 48 bytes into the table and its size is 16 bytes into the entry: 0x2000
    // + 48 + 16 = 0x2040.
    ref::put32(image, 0x2040, 0xFFFFFFFF);
    // The checksum is made anew over the changed table. Otherwise it would fail too, and the list
    // of failed checks below would not be the size alone.
    ref::put32(image, 0x20F0, ref::crc32_0(image.substr(0x2000, 240)));
    const Report r = inspect_image(memory_source(image));
    ASSERT_EQ(r.format, Format::download);
    EXPECT_FALSE(r.download.computed_crc[1].has_value());
    EXPECT_EQ(failed(r), std::vector<std::string>{"APP2 size"});
    // What depends on a size that the file cannot hold is listed as not checked, not as failed. A
    // read outside the file would have stopped the test in memory_source.
    EXPECT_EQ(r.not_checked, (std::vector<std::string>{"file size", "APP2 CRC", "APP2 fill"}));
}

TEST(InspectBoot, BothOrders)
{
    const Bytes input = test::pattern(0x1234, 4);
    const std::uint8_t params[4] = {1, 2, 3, 4};
    for (bool swapped : {false, true}) {
        // The Source keeps a reference to the bytes, not a copy. The temporary image lives until
        // the end of this full expression, so it outlasts the call that reads it; a Source kept in
        // a variable would need a named image.
        const Report r = inspect_image(memory_source(ref::boot_image(input, params, swapped)));
        ASSERT_EQ(r.format, Format::boot);
        EXPECT_TRUE(image_ok(r)) << testing::PrintToString(failed(r));
        EXPECT_EQ(r.boot.swapped, swapped);
        // The input's 0x1234 bytes are rounded up to the next multiple of 0x100, 0x1300. The
        // header's 0x100 bytes make the file 0x1400.
        EXPECT_EQ(r.boot.header.length, 0x1300u);
        EXPECT_EQ(Bytes(r.boot.header.params.begin(), r.boot.header.params.end()), test::from_hex("01 02 03 04"));
        EXPECT_EQ(Bytes(r.boot.header.magic.begin(), r.boot.header.magic.end()), "Vlm1");
        EXPECT_EQ(r.file_size, 0x1400u);
    }
}

TEST(Inspect, NeitherFormat)
{
    // Lengths from none through one byte short of a boot header to more than the 0x3000 bytes in
    // front of APP1, with erased, zero and pattern contents, so that neither the length nor
    // uniform bytes alone pass for a format.
    for (const Bytes& bytes : {Bytes(), Bytes("\x55"), Bytes(255, '\xFF'), test::pattern(0x2100, 5),
                               test::pattern(0x3000, 6), Bytes(0x3000, '\0'), Bytes(0x4000, '\0')}) {
        const Report r = inspect_image(memory_source(bytes));
        EXPECT_EQ(r.format, Format::unknown) << bytes.size();
        EXPECT_FALSE(image_ok(r));
    }
}

TEST(Inspect, EveryTruncationOfAnImageIsHandled)
{
    // Cuts at every length around the places the checker reads.
    const Bytes image =
        ref::image("boot", {test::pattern(0x1001, 7), 0x11000000, 1, false}, {"xyz", 0x10000000, 1, false});
    // One byte at a time up to 0x2200, past the table and its checksum, then in steps of 61 to
    // keep the run short. As 61 is odd, the later cuts fall at varying places within a sector.
    for (std::size_t n = 0; n <= image.size(); n += (n < 0x2200 ? 1 : 61)) {
        // A named copy, because the Source refers to these bytes while the checker reads them.
        const Bytes cut = image.substr(0, n);
        const Report r = inspect_image(memory_source(cut));
        EXPECT_EQ(image_ok(r), n == image.size()) << n;
    }
}

} // namespace

namespace {

TEST(Inspect, AReadThatFailsIsAFailedCheck)
{
    // Every read from APP1's fill on fails: its CRC is computed, its fill
    // cannot be checked, and neither passes for one that holds.
    const Bytes image = ref::image("boot", {test::pattern(0x1001, 2), 0x10000000, 1, false}, {"", 0, 0, false});
    // APP1's 0x1001 bytes end at 0x4001, and its sector's fill runs from there to 0x5000.
    const std::uint64_t fill_at = 0x3000 + 0x1001;
    const Source inner = memory_source(image);
    // A read fails as a whole when its end passes fill_at, even if it starts before it. The CRC
    // can therefore be computed only when the application and its fill are not asked for in one
    // read.
    const Source failing{inner.size, [&](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                             return offset + n <= fill_at && inner.read(offset, out, n);
                         }};
    const Report r = inspect_image(failing);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind, ErrorKind::read);
    EXPECT_FALSE(image_ok(r));
    const auto fill =
        std::find_if(r.checks.begin(), r.checks.end(), [](const Check& c) { return c.field == "APP1 fill"; });
    ASSERT_NE(fill, r.checks.end());
    EXPECT_FALSE(fill->ok);
    EXPECT_EQ(fill->detail, "the bytes 0x00004001-0x00004fff cannot be read");
    // The CRC check is not in the list, so it held; the empty APP2 has no bytes behind the failure
    // that could add to it.
    EXPECT_EQ(failed(r), std::vector<std::string>{"APP1 fill"});
}

} // namespace

namespace {

// What a digest should be: of these bytes, or none.
using Expected = std::optional<Bytes>;

// Nothing and no bytes are different here: an absent value gives no digest, while an empty string
// gives the SHA-256 of zero bytes.
std::optional<Sha256Digest> digest_of(const Expected& bytes)
{
    if (!bytes)
        return std::nullopt;
    return sha256(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
}

// Text lets a missing digest be compared like any other, as "none", and shows both sides readably
// when a comparison fails.
std::string text_of(const std::optional<Sha256Digest>& digest) { return digest ? sha256_text(*digest) : "none"; }

// The pass with a second thread (where this machine has a second core) and
// without one.
constexpr Pass::Threads every_threads[] = {Pass::Threads::any, Pass::Threads::none};

// The CRCs, the fills and the digests come from one read of the image: no
// byte is read twice but those of the head, which tells the format.
TEST(InspectDigests, OneReadForEveryFigure)
{
    // APP1 takes 0x26000 bytes in whole sectors and APP2 0x13000, both far more than the head, so
    // a second read of either would go over the limits below.
    const Bytes download = ref::image(test::pattern(0x1234, 1), {test::pattern(0x25001, 2), 0x10000000, 1, false},
                                      {test::pattern(0x12003, 3), 0x11000000, 1, true});
    const Bytes boot = ref::boot_image(download, {1, 2, 3, 4}, true);
    const std::uint64_t head = 0x3000;
    for (const Bytes* image : {&download, &boot}) {
        const Source inner = memory_source(*image);
        std::uint64_t read = 0;
        // Counts the bytes asked for and passes the read on, so bytes that are read twice count
        // twice.
        const Source counted{inner.size, [&](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                                 read += n;
                                 return inner.read(offset, out, n);
                             }};
        for (const Pass::Threads threads : every_threads) {
            read = 0;
            const Report with = inspect_image(counted, Digests::sha256, {}, threads);
            ASSERT_TRUE(with.digests && with.digests->image && image_ok(with));
            EXPECT_LE(read, image->size() + head);
        }
        read = 0;
        const Report without = inspect_image(counted);
        EXPECT_TRUE(image_ok(without));
        // Without digests a boot image needs no read beyond the head, and a download image none of
        // the bootloader's bytes beyond it.
        EXPECT_LE(read, image == &download ? head + 0x26000 + 0x13000 : head); // the head, the applications' sectors
    }
}

TEST(InspectDigests, EachRegionAsStoredAndNoneWhereItIsNotWithinTheFile)
{
    const Bytes boot = test::pattern(0x1234, 1);
    const ref::App app1{test::pattern(0x5001, 2), 0x10000000, 1, false};
    const ref::App app2{test::pattern(0x2003, 3), 0x11000000, 1, true};
    const Bytes download = ref::image(boot, app1, app2);
    // The regions by the layout's rules: APP1 at 0x3000, APP2 at the next
    // sector after it; APP2's words stored reversed.
    const Bytes boot_data = download.substr(0, download.find_last_not_of('\xFF', 0x1FFF) + 1);
    const Bytes app1_stored = download.substr(0x3000, 0x5001), app2_stored = download.substr(0x9000, 0x2003);
    // Makes sure that the reversal changed the bytes; if it had not, a digest of the wrong order
    // would pass unnoticed.
    ASSERT_NE(app2_stored, app2.bytes);
    Bytes app1_lies = download, app2_lies = download;
    // APP1 would now end at 0x3000 + 0x10000 = 0x13000, beyond the file's 0xC000.
    ref::put32(app1_lies, 0x2010, 0x10000);
    // One byte too many: 0x9000 + 0x3001 = 0xC001.
    ref::put32(app2_lies, 0x2040, 0x3001);
    const std::uint8_t params[4] = {1, 2, 3, 4};
    const Bytes boot_image = ref::boot_image(test::pattern(0x1234, 4), params, true);

    struct Case {
        const char* name;
        Bytes image;
        Expected bootloader, app1, app2, payload;
    };
    // An empty pair of braces means that no digest is expected, Bytes() that of an empty region. A
    // false APP1 size leaves APP2 without a digest as well.
    const Case cases[] = {
        {"download image", download, boot_data, app1_stored, app2_stored, {}},
        {"cut in APP2", download.substr(0, 0xA000), boot_data, app1_stored, {}, {}},
        {"APP1 size beyond the file", app1_lies, boot_data, {}, {}, {}},
        {"APP2 size beyond the file", app2_lies, boot_data, app1_stored, {}, {}},
        {"empty applications", ref::image("", {"", 0, 0, false}, {"", 0, 0, false}), Bytes(), Bytes(), Bytes(), {}},
        {"boot image", boot_image, {}, {}, {}, boot_image.substr(0x100)},
        {"boot image cut short", boot_image.substr(0, 0x1300), {}, {}, {}, {}},
        {"neither format", "abc", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        // Declared outside the loop, as the last pass's report is compared with the spans' digests
        // further down.
        Report r;
        for (const Pass::Threads threads : every_threads) { // the image's digest on a thread of its own, or paired
            r = inspect_image(memory_source(c.image), Digests::sha256, {}, threads);
            ASSERT_TRUE(r.digests) << c.name;
            const ImageDigests& d = *r.digests;
            EXPECT_EQ(text_of(d.image), text_of(digest_of(c.image))) << c.name;
            EXPECT_EQ(text_of(d.bootloader), text_of(digest_of(c.bootloader))) << c.name;
            EXPECT_EQ(text_of(d.app[0]), text_of(digest_of(c.app1))) << c.name;
            EXPECT_EQ(text_of(d.app[1]), text_of(digest_of(c.app2))) << c.name;
            EXPECT_EQ(text_of(d.payload), text_of(digest_of(c.payload))) << c.name;
        }
        const ImageDigests& d = *r.digests;
        EXPECT_FALSE(inspect_image(memory_source(c.image)).digests) << c.name << ": only when asked for";

        // The spans that a front end hashes itself (the page, with the
        // browser's SHA-256) give the same digests.
        Report spanned = inspect_image(memory_source(c.image));
        ImageDigests& taken = spanned.digests.emplace();
        taken.image = digest_of(c.image);
        // The leading :: picks the function outside this namespace, which gives the digest that a
        // span belongs to; the unqualified name is the helper above, which hashes. A span's end is
        // exclusive.
        for (const DigestSpan& span : digest_spans(spanned, c.image.size()))
            ::digest_of(taken, span) = digest_of(c.image.substr(span.begin, span.end - span.begin));
        EXPECT_EQ(text_of(taken.bootloader), text_of(d.bootloader)) << c.name;
        EXPECT_EQ(text_of(taken.app[0]), text_of(d.app[0])) << c.name;
        EXPECT_EQ(text_of(taken.app[1]), text_of(d.app[1])) << c.name;
        EXPECT_EQ(text_of(taken.payload), text_of(d.payload)) << c.name;
    }
}

TEST(InspectDigests, NoneAfterAFailedRead)
{
    const Bytes image = ref::image("boot", {test::pattern(0x1001, 2), 0x10000000, 1, false}, {"", 0, 0, false});
    const Source inner = memory_source(image);
    const Source failing{inner.size,
                         [&](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                             return offset + n <= 0x4000 && inner.read(offset, out, n);
                         },
                         [] { return std::string("Input/output error"); }};
    const Report r = inspect_image(failing, Digests::sha256);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message, "the image: cannot be read: Input/output error") << "the reason told where it failed";
    ASSERT_TRUE(r.digests);
    // All or nothing: the bootloader lies wholly in front of the failure at 0x4000, and still gets
    // no digest.
    EXPECT_FALSE(r.digests->image || r.digests->bootloader || r.digests->app[0] || r.digests->app[1]);
}

} // namespace
