// The jobs that read images back (info, diff, map, unpack), run in process on
// files held in memory: what each gives through its JobIo, and the field of
// each refusal. Images come from the reference models.

#include "jobs/inspect_jobs.h"

#include "jobs/memory_job_io.h"
#include "tests/reference/addressed_model.h"
#include "tests/reference/boot_model.h"
#include "tests/reference/download_model.h"
#include "tests/support/json.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using test::Bytes;

const Bytes boot = "boot";
const Bytes app1 = test::pattern(100, 1);
const Bytes app2 = test::pattern(5000, 2);
// 301 is not a multiple of 256, so the wrapped image has to pad it, and the unpack test relies on
// that padding.
const Bytes payload = test::pattern(301, 3);
const std::uint8_t params[4] = {1, 2, 3, 4};

Bytes download_image() { return ref::image(boot, {app1, 0x10000000, 1, false}, {app2, 0x11000000, 1, true}); }

// Holds the files that the jobs read. damaged.bin differs from image.bin in one byte of APP1, and
// image.hex holds image.bin's bytes from address 0x10000000, so the tests can tell a change of
// content from a change of file format.
class InspectJobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        Bytes damaged = download_image();
        damaged[0x3000] ^= 1; // APP1's CRC fails
        files_ = {
            {"image.bin", download_image()}, {"image.hex", ref::ihex_file({{0x10000000, download_image()}})},
            {"damaged.bin", damaged},        {"boot.img", ref::boot_image(payload, params, true)},
            {"notes.txt", "not an image"},
        };
    }

    std::map<std::string, Bytes> files_;
};

// A refusal's field and kind.
void expect_refusal(const std::optional<Error>& error, const std::string& field, ErrorKind kind)
{
    // A failed ASSERT leaves this helper before the optional is dereferenced, but it leaves only
    // the helper; the calling test goes on.
    ASSERT_TRUE(error.has_value()) << "no refusal; expected one of " << field;
    EXPECT_EQ(error->field, field) << error->message;
    EXPECT_EQ(error->kind, kind) << error->message;
}

// A file that cannot be read does not fail the job: info_job returns no error and puts the failure
// in that file's own report, so the reports stay in step with the names given. A bad value, such
// as an empty list of files or an unknown format name, is refused as a whole.
TEST_F(InspectJobs, InfoReportsEveryFileInOrderPastOneThatCannotBeRead)
{
    MemoryJobIo io(files_);
    std::vector<Report> reports;
    ASSERT_FALSE(
        info_job(InfoValues{{"image.hex", "missing", "boot.img", "damaged.bin"}, std::nullopt, false}, io, reports));
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].format, Format::download);
    EXPECT_EQ(reports[0].file_format, InputFormat::ihex);
    EXPECT_EQ(reports[0].base, 0x10000000u);
    EXPECT_TRUE(image_ok(reports[0]));
    EXPECT_FALSE(reports[0].digests.has_value());
    ASSERT_TRUE(reports[1].error);
    EXPECT_EQ(reports[1].error->message, "missing: no such file");
    EXPECT_EQ(reports[1].error->kind, ErrorKind::read) << "a report keeps its file's failure as an error";
    EXPECT_EQ(reports[2].format, Format::boot);
    EXPECT_FALSE(image_ok(reports[3]));

    // Emptied so that reports[0] below comes from the next run and not from this one.
    reports.clear();
    ASSERT_FALSE(info_job(InfoValues{{"image.bin"}, std::string("raw"), true}, io, reports));
    EXPECT_TRUE(reports[0].digests.has_value());

    expect_refusal(info_job(InfoValues{{}, std::nullopt, false}, io, reports), "file", ErrorKind::usage);
    expect_refusal(info_job(InfoValues{{"image.bin"}, std::string("hexx"), false}, io, reports), "input-format",
                   ErrorKind::usage);
}

TEST_F(InspectJobs, DiffSaysWhetherTwoImagesAreTheSameAndWhere)
{
    MemoryJobIo io(files_);
    // Starts false, so the true expected of the first comparison must come from the job, and the
    // false expected next must be written over it.
    bool identical = false;
    // A binary and the Intel HEX file of the same image hold the same bytes.
    ASSERT_FALSE(diff_job(DiffValues{"image.bin", "image.hex", std::nullopt, false, false, {}}, io, identical));
    EXPECT_TRUE(identical);
    EXPECT_EQ(io.report, "image.bin / image.hex: download images\n  identical\n");

    io.report.clear();
    ASSERT_FALSE(diff_job(DiffValues{"image.bin", "damaged.bin", std::nullopt, true, true, {}}, io, identical));
    EXPECT_FALSE(identical);
    const test::Json json = test::parse_json(io.report);
    EXPECT_FALSE(json.at("identical").boolean);
    EXPECT_EQ(json.at("compared_as").text, "download images");
    EXPECT_EQ(json.at("differences[0].what").text, "APP1");
    EXPECT_EQ(json.at("differences[0].count").integer(), 1u);

    // One comparison gives the text and, beside it, the same JSON document.
    const std::string json_alone = io.report;
    io.report.clear();
    std::string beside;
    ASSERT_FALSE(
        diff_job(DiffValues{"image.bin", "damaged.bin", std::nullopt, true, false, {}}, io, identical, &beside));
    EXPECT_EQ(io.report.rfind("image.bin / damaged.bin: download images\n  APP1", 0), 0u) << io.report;
    EXPECT_EQ(beside, json_alone);

    // A name that leads to no file is a read error, while a second name not given at all is a
    // usage error.
    expect_refusal(diff_job(DiffValues{"image.bin", "missing", std::nullopt, false, false, {}}, io, identical), "b",
                   ErrorKind::read);
    expect_refusal(diff_job(DiffValues{"image.bin", std::nullopt, std::nullopt, false, false, {}}, io, identical), "b",
                   ErrorKind::usage);
}

TEST_F(InspectJobs, MapWritesOnePictureOrNothing)
{
    {
        MemoryJobIo io(files_);
        ASSERT_FALSE(map_job(
            MapValues{{"image.bin", "boot.img"}, std::string("map.HTML"), std::nullopt, std::nullopt, MapLayout::wide},
            io));
        ASSERT_EQ(io.written.size(), 1u);
        EXPECT_EQ(io.written["map.HTML"].rfind("<!DOCTYPE html>", 0), 0u) << "the name's extension asks for html";
    }
    {
        MemoryJobIo io(files_);
        ASSERT_FALSE(map_job(
            MapValues{{"image.bin"}, std::string("map.html"), std::string("svg"), std::nullopt, MapLayout::wide}, io));
        EXPECT_EQ(io.written["map.html"].rfind("<?xml", 0), 0u) << "--format svg rules over the name";
    }
    struct Row {
        MapValues values;
        const char* field;
        ErrorKind kind;
    };
    // The layout is left out and takes its default. One image or two are accepted, so none and
    // three are both refused on image, while a fault in the second file is reported on image2. The
    // last row is well formed but would write the picture over its input.
    const Row rows[] = {
        {{{}, std::string("map.svg"), std::nullopt, std::nullopt}, "image", ErrorKind::usage},
        {{{"image.bin", "boot.img", "image.hex"}, std::string("map.svg"), std::nullopt, std::nullopt},
         "image",
         ErrorKind::usage},
        {{{"image.bin"}, std::nullopt, std::nullopt, std::nullopt}, "output", ErrorKind::usage},
        {{{"image.bin"}, std::string("map.svg"), std::string("png"), std::nullopt}, "format", ErrorKind::usage},
        {{{"image.bin", "notes.txt"}, std::string("map.svg"), std::nullopt, std::nullopt},
         "image2",
         ErrorKind::malformed},
        {{{"image.bin", "missing"}, std::string("map.svg"), std::nullopt, std::nullopt}, "image2", ErrorKind::read},
        {{{"image.bin"}, std::string("image.bin"), std::nullopt, std::nullopt}, "output", ErrorKind::output},
    };
    for (const Row& row : rows) {
        MemoryJobIo io(files_);
        SCOPED_TRACE(row.field);
        expect_refusal(map_job(row.values, io), row.field, row.kind);
        // Nothing may be written even where the first image is good and the second is not.
        EXPECT_TRUE(io.written.empty());
    }
}

TEST_F(InspectJobs, UnpackWritesThePartsThatRebuildTheImage)
{
    MemoryJobIo io(files_);
    UnpackResult result;
    ASSERT_FALSE(unpack_job(UnpackValues{"image.hex", "-parts/", std::nullopt, false, true, {}}, io, result));
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(io.folders, std::vector<std::string>{"-parts/"});
    // A folder that starts with '-' is spelled so that no program takes it for
    // an option; the bootloader loses its trailing 0xFF bytes.
    const std::map<std::string, Bytes> parts = {
        {"./-parts/boot.bin", boot}, {"./-parts/app1.bin", app1}, {"./-parts/app2.bin", app2}};
    // Compares the whole map, so a part too many fails as well as a wrong one. app1 must come out
    // at its own 100 bytes, without the rest of its 4096-byte sector.
    EXPECT_TRUE(io.written == parts);
    EXPECT_NE(result.rebuild.commands.find("--app1 ./-parts/app1.bin --addr1 0x10000000 --state1 1"), std::string::npos)
        << result.rebuild.commands;
    // This image passes its checks, so the rebuild keeps the input's name; one taken by force gets
    // another name, as the last test shows.
    EXPECT_EQ(result.rebuild.output_path, "image.hex");
    const test::Json json = test::parse_json(unpack_json("image.hex", result));
    EXPECT_EQ(json.at("parts[2].path").text, "./-parts/app2.bin");
    EXPECT_EQ(json.at("parts[2].size").integer(), app2.size());
    EXPECT_EQ(json.at("rebuilds").text, "image.hex");
    EXPECT_TRUE(io.warnings.empty());

    MemoryJobIo boot_io(files_);
    ASSERT_FALSE(unpack_job(UnpackValues{"boot.img", "out", std::nullopt, false, false, {}}, boot_io, result));
    // The whole payload the length field covers, its padding too, in plain order.
    const Bytes padded = payload + Bytes(512 - payload.size(), '\xFF');
    // 301 bytes round up to 512, the next multiple of 256, which adds 211 bytes of 0xFF.
    EXPECT_TRUE(boot_io.written == (std::map<std::string, Bytes>{{"out/payload.bin", padded}}));
}

TEST_F(InspectJobs, UnpackReadsTheImageOnceForItsChecksPartsAndDigests)
{
    // Every byte read counted: the image once, and its head (the bootloader
    // region and the table's sector) a second time at most.
    struct Counting : MemoryJobIo {
        using MemoryJobIo::MemoryJobIo;
        std::optional<Error> open_input(const std::string& field, const std::string& name, Source& bytes) override
        {
            auto error = MemoryJobIo::open_input(field, name, bytes);
            // inner copies the base class's function before bytes.read is replaced; calling
            // bytes.read itself from here would recurse without end. The new function holds this,
            // so it must not be used after the Counting object is gone.
            bytes.read = [inner = bytes.read, this](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                read += n;
                return inner(offset, out, n);
            };
            return error;
        }
        std::uint64_t read = 0;
    };
    // Applications far larger than the head, so that a second read of them shows.
    const std::map<std::string, Bytes> files = {
        {"big.bin", ref::image("boot", {test::pattern(0x20000, 1), 0x10000000, 1, false},
                               {test::pattern(0x20001, 2), 0x11000000, 1, true})}};
    Counting io(files);
    UnpackResult result;
    ASSERT_FALSE(unpack_job(UnpackValues{"big.bin", "parts", std::nullopt, false, true, {}}, io, result));
    ASSERT_EQ(io.written.size(), 3u);
    // The image is 0x3000 + 0x20000 + 0x21000 = 0x44000 bytes, since 0x20001 rounds up to 33
    // sectors. The 0x3000 allowed on top is 0x2000 of bootloader region and 0x1000 for the table's
    // sector, so a second read of APP1's 0x20000 bytes would go past the limit.
    EXPECT_LE(io.read, files.at("big.bin").size() + 0x3000);
    // Hashes what was written and compares it with the digest the job gave, so a digest taken over
    // the wrong bytes fails even if the read count holds.
    for (const WrittenPart& p : result.parts)
        EXPECT_EQ(sha256_text(p.sha256),
                  sha256_text(sha256(reinterpret_cast<const std::uint8_t*>(io.written[p.path].data()),
                                     io.written[p.path].size())))
            << p.path;
}

// Without force, failed checks stop the job before it writes anything. With force the parts are
// written, with a warning, and the rebuild is marked as a repair.
TEST_F(InspectJobs, UnpackOfAnImageWhoseChecksFail)
{
    MemoryJobIo refused(files_);
    UnpackResult result;
    const auto error =
        unpack_job(UnpackValues{"damaged.bin", "parts", std::nullopt, false, false, {}}, refused, result);
    expect_refusal(error, "image", ErrorKind::malformed);
    // Fixes just the first line of the message; the newline shows that more follows, and the
    // failing check is looked for separately.
    EXPECT_EQ(
        error->message.rfind("damaged.bin: its checks do not all hold; --force takes what its fields describe\n", 0),
        0u)
        << error->message;
    EXPECT_NE(error->message.find("APP1"), std::string::npos) << "the failing check is named";
    EXPECT_TRUE(refused.written.empty());

    MemoryJobIo forced(files_);
    ASSERT_FALSE(unpack_job(UnpackValues{"damaged.bin", "parts", std::nullopt, true, false, {}}, forced, result));
    EXPECT_EQ(forced.written.size(), 3u);
    EXPECT_TRUE(result.rebuild.repaired);
    // The addition goes before the extension, so the rebuilt image does not take the name of
    // damaged.bin.
    EXPECT_EQ(result.rebuild.output_path, "damaged.repaired.bin");
    ASSERT_FALSE(forced.warnings.empty());
    EXPECT_EQ(forced.warnings[0].rfind("damaged.bin: its checks do not all hold; its parts are taken", 0), 0u);

    // A file that can be read but is no image is malformed, and one that is not there is a read
    // error. The name is compared with a string, since == on two char pointers would compare
    // addresses.
    for (const char* name : {"notes.txt", "missing"}) {
        MemoryJobIo io(files_);
        expect_refusal(unpack_job(UnpackValues{name, "parts", std::nullopt, false, false, {}}, io, result), "image",
                       name == std::string("missing") ? ErrorKind::read : ErrorKind::malformed);
    }
    MemoryJobIo io(files_);
    expect_refusal(unpack_job(UnpackValues{"image.bin", std::nullopt, std::nullopt, false, false, {}}, io, result),
                   "dir", ErrorKind::usage);
}

} // namespace
