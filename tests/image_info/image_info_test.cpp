// velmora_image_info run as its own process on images that the builder and
// the wrapper made, whole and with one byte changed.

#include "tests/support/json.h"
#include "tests/support/test_support.h"

#include "tests/reference/addressed_model.h"
#include "tests/reference/download_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Runs the checker as a process and compares its exit status and output with what the layout rules
// give. The fixture first has the builder or the wrapper make an image from patterned files in a
// temporary directory; a test may then change one byte, and the checker is run on the result. The
// tools run with that directory as their own, so file names in arguments are relative to it, and
// the tool paths are made absolute here to stay valid there. Sizes, offsets and digests expected
// in the tests follow from the pattern sizes chosen in make_download and make_boot, so a change
// there has to be carried through them.
const std::string builder = fs::absolute(BUILDER_PATH).string();
const std::string wrapper = fs::absolute(WRAPPER_PATH).string();
const std::string info = fs::absolute(INFO_PATH).string();

class ImageInfo : public test::TempDirTest {
protected:
    test::RunResult run(const std::vector<std::string>& args) { return run_here(info, args); }
    // The download image of the layout example: APP1 in file order, APP2
    // high and marked, so that its words are stored reversed.
    void make_download(const std::string& name)
    {
        // The sizes fix the offsets used in the tests. APP1 starts at 0x3000 and its 0x5001 bytes
        // end at 0x8001, so APP2 starts at the next 0x1000 boundary, 0x9000. Its 0x2003 bytes end
        // at 0xB003 and the image is filled up to 0xC000. Neither size is a multiple of a sector
        // or a word, so fill follows both applications.
        test::write_file(path("boot"), test::pattern(0x1234, 1));
        test::write_file(path("app1"), test::pattern(0x5001, 2));
        test::write_file(path("app2"), test::pattern(0x2003, 3));
        // A failed assertion leaves this helper only, not the test that called it. The form that
        // stops needs a function returning void, as all three helpers are.
        ASSERT_EQ(run_here(builder, {"boot", "app1", "0x10000000", "1", "app2", "0x11000000", "2", name}).status, 0);
    }
    void make_boot(const std::string& name, bool swapped)
    {
        // 0x1234 bytes are filled up to 0x1300, the value of the length field; with the 0x100-byte
        // header the file has 0x1400 bytes.
        test::write_file(path("raw"), test::pattern(0x1234, 4));
        std::vector<std::string> args{"raw", name, "1", "2", "3", "4"};
        // The seventh argument asks for plain order; without it the wrapper swaps the bytes of
        // each halfword.
        if (!swapped)
            args.push_back("1");
        ASSERT_EQ(run_here(wrapper, args).status, 0);
    }
    void change_byte(const std::string& name, std::size_t offset, char value)
    {
        Bytes b = test::read_file(path(name));
        // If the byte already had the new value, the image would stay whole and the caller would
        // be testing nothing. The new value therefore has to differ from what the pattern or the
        // layout puts there.
        ASSERT_NE(b[offset], value);
        b[offset] = value;
        test::write_file(path(name), b);
    }
};

TEST_F(ImageInfo, ImagesOfBothToolsPassEveryCheck)
{
    make_download("download.bin");
    make_boot("swapped.img", true);
    make_boot("plain.img", false);
    // An image of the smallest kind: nothing but the first three sectors.
    test::write_file(path("empty"), "");
    // One empty file serves as bootloader and as both applications. What remains is the bootloader
    // area up to 0x2000 and the table sector up to 0x3000, the 12288 bytes checked below.
    ASSERT_EQ(run_here(builder, {"empty", "empty", "0", "0", "empty", "0xFFFFFFFF", "0", "small.bin"}).status, 0);

    // One run over four files: status 0 means that all of them passed.
    const auto r = run({"download.bin", "swapped.img", "plain.img", "small.bin"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(test::console("download.bin: download image, 49152 bytes (0xc000)\n")), Bytes::npos);
    EXPECT_NE(r.out.find(test::console("swapped.img: wrapped boot image in swapped order, 5120 bytes (0x1400)\n"
                                       "  length field 0x001300, parameter bytes 01 02 03 04\n")),
              Bytes::npos);
    EXPECT_NE(r.out.find("plain.img: wrapped boot image in plain order"), Bytes::npos);
    EXPECT_NE(r.out.find("small.bin: download image, 12288 bytes (0x3000)"), Bytes::npos);
    // The output is searched as a whole, so a failed check in any of the four reports would be
    // found.
    EXPECT_EQ(r.out.find("FAIL"), Bytes::npos) << r.out;
    // The CRCs it reports are those of the applications as their files hold them.
    char crc[64];
    // This is APP2, whose words the image stores reversed. The CRC is taken over its file in file
    // order, so the checker has to undo the reversal before it computes. The text is 42 characters
    // long and fits the buffer.
    std::snprintf(crc, sizeof crc, "CRC stored 0x%08x, computed 0x%08x",
                  static_cast<unsigned>(ref::crc32_0(test::pattern(0x2003, 3))),
                  static_cast<unsigned>(ref::crc32_0(test::pattern(0x2003, 3))));
    EXPECT_NE(r.out.find(crc), Bytes::npos) << r.out;
}

TEST_F(ImageInfo, OneChangedByteFailsTheCheckThatNamesIt)
{
    struct Case {
        const char* what;
        std::size_t offset;
        char value;
        const char* check; // the failure line it must print
    };
    // The table starts at 0x2000 with APP1, and APP2's fields follow 0x30 bytes later: the CRCs
    // are at 0x2008 and 0x2038. A failure in a field names the field's first byte, so a change at
    // 0x2012 is reported at 0x2010. A failure in the fill names the changed byte itself: 0x8001
    // and 0xB003 are the first bytes after the applications' data.
    const Case download_cases[] = {
        {"an application byte", 0x4000, '\x00', "FAIL APP1 CRC at 0x00002008"},
        {"a reversed word", 0x9001, '\x00', "FAIL APP2 CRC at 0x00002038"},
        {"a CRC", 0x2008, '\x00', "FAIL APP1 CRC at 0x00002008"},
        {"the checksum", 0x20F1, '\x00', "FAIL table checksum at 0x000020f0"},
        {"a size", 0x2012, '\x01', "FAIL APP1 size at 0x00002010"},
        {"an offset", 0x203D, '\x00', "FAIL APP2 image offset at 0x0000203c"},
        {"the fill behind APP1", 0x8001, '\x00', "FAIL APP1 fill at 0x00008001"},
        {"the fill behind APP2", 0xB003, '\x00', "FAIL APP2 fill at 0x0000b003"},
        {"the table sector fill", 0x2FFF, '\x00', "FAIL table sector fill at 0x00002fff"},
        {"a reserved byte", 0x2060, '\x01', "FAIL reserved table bytes at 0x00002060"},
        {"an active flag", 0x2000, '\x02', "FAIL APP1 active flag at 0x00002000"},
        {"an attribute word", 0x2036, '\x01', "FAIL APP2 attribute at 0x00002034"},
        {"a marker on a low address", 0x2005, '\x80', "FAIL APP1 high-region marker at 0x00002004"},
    };
    for (const Case& c : download_cases) {
        // The image is made anew for each case, so that no earlier change is left in it.
        make_download("image.bin");
        change_byte("image.bin", c.offset, c.value);
        const auto r = run({"image.bin"});
        EXPECT_EQ(r.status, 1) << c.what;
        // One wrong byte must not keep the file from being recognised as a download image, or the
        // report could not name the failed check.
        EXPECT_NE(r.out.find("image.bin: download image"), Bytes::npos) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.check), Bytes::npos) << c.what << "\n" << r.out;
    }

    // In swapped order the file's byte 1 is the header's first, and the length 0x001300 has its
    // 0x13 at offset 3 and its low 0x00 at offset 2. Setting offset 3 to 0x14 gives 0x1400, a
    // length that no longer fits the file's size; setting offset 2 to 0x01 gives 0x1301, which is
    // refused as a length.
    const Case boot_cases[] = {
        {"the sync byte", 1, '\x54', "FAIL sync byte at 0x00000001"},
        {"the magic", 8, 'X', "FAIL magic at 0x00000008"},
        {"the length field's low byte", 2, '\x01', "FAIL length field at 0x00000000"},
        {"the length field", 3, '\x14', "FAIL file size at 0x00000000"},
        {"the header fill", 0x80, '\x00', "FAIL header fill at 0x00000080"},
    };
    for (const Case& c : boot_cases) {
        make_boot("image.img", true);
        change_byte("image.img", c.offset, c.value);
        const auto r = run({"image.img"});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.out.find("image.img: wrapped boot image in swapped order"), Bytes::npos) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.check), Bytes::npos) << c.what << "\n" << r.out;
    }
}

TEST_F(ImageInfo, ExitStatuses)
{
    make_boot("good.img", true);
    test::write_file(path("other"), test::pattern(5000, 9));
    fs::create_directory(path("dir"));

    auto r = run({"good.img"});
    EXPECT_EQ(r.status, 0);
    // A file that was read but is no image gives 1, even beside a good one.
    r = run({"good.img", "other"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("other: neither a download image nor a wrapped boot image"), Bytes::npos);
    // A file that cannot be opened gives 2, which outranks the 1 that "other" would give.
    r = run({"good.img", "missing", "other"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("other: neither"), Bytes::npos); // the other files are still reported
    // A directory, no arguments and an unknown option share status 2 with the missing file.
    EXPECT_EQ(run({"dir"}).status, 2);
    EXPECT_EQ(run({}).status, 2);
    EXPECT_EQ(run({"--bogus", "good.img"}).status, 2);

    r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the output begins with the usage line.
    EXPECT_EQ(r.out.rfind("usage: velmora_image_info [--json] [--sha256] [--input-format F] FILE...", 0), 0u) << r.out;
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    const std::string commit = VELMORA_COMMIT; // empty outside a git checkout
    EXPECT_EQ(r.out, test::console("velmora_image_info " VELMORA_PROJECT_VERSION +
                                   (commit.empty() ? "" : " (commit " + commit + ")") + "\n"));
    // After --, a name that starts with a dash is a file.
    fs::copy_file(path("good.img"), path("--json"));
    // The copy is named like an option. Status 0 needs it to be opened as a file, since a run
    // without any file gives 2.
    EXPECT_EQ(run({"--", "--json"}).status, 0);
}

TEST_F(ImageInfo, NeverWaitsForStandardInput)
{
    make_boot("good.img", true);
    test::RunOptions options;
    // Standard input is a pipe here, and the checker has to finish with status 0 all the same.
    options.stdin_source = test::Stdin::pipe;
    EXPECT_EQ(run_here(info, {"good.img"}, options).status, 0);
}

TEST_F(ImageInfo, Json)
{
    make_download("download.bin");
    make_boot("boot.img", true);
    test::write_file(path("other"), "abc");
    const auto r = run({"--json", "download.bin", "boot.img", "other"});
    // The third file is no image, so the run gives 1 and the document's own "ok" is false, while
    // each file keeps its own result.
    EXPECT_EQ(r.status, 1);
    const test::Json doc = test::parse_json(r.out);
    ASSERT_EQ(doc.at("files").items.size(), 3u);
    EXPECT_FALSE(doc.at("ok").boolean);

    const test::Json& download = doc.at("files[0]");
    EXPECT_EQ(download.at("path").text, "download.bin");
    EXPECT_EQ(download.at("format").text, "download");
    EXPECT_TRUE(download.at("ok").boolean);
    EXPECT_EQ(download.at("size").integer(), 49152u);
    // The bootloader's data are counted up to the last byte that is not fill, which gives the
    // pattern's size back and not the 0x2000 bytes of its area.
    EXPECT_EQ(download.at("download.bootloader_data").integer(), 0x1234u);
    EXPECT_EQ(download.at("download.apps[0].stored_crc").integer(), ref::crc32_0(test::pattern(0x5001, 2)));
    EXPECT_EQ(download.at("download.apps[0].load_address").integer(), 0x10000000u);
    EXPECT_EQ(download.at("download.apps[1].name").text, "APP2");
    EXPECT_EQ(download.at("download.apps[1].active").integer(), 1u);
    EXPECT_EQ(download.at("download.apps[1].attribute").integer(), 0x8000u);
    EXPECT_TRUE(download.at("download.apps[1].high_region_marker").boolean);
    // 0x3000 + 0x5001 is 0x8001, rounded up to the next sector.
    EXPECT_EQ(download.at("download.apps[1].image_offset").integer(), 0x9000u);
    EXPECT_EQ(download.at("download.apps[1].size").integer(), 0x2003u);
    EXPECT_EQ(download.at("download.apps[1].load_address").integer(), 0x11000000u);
    EXPECT_TRUE(download.at("download.apps[1].reversed").boolean);
    // Set when the check is met by its name, so that the loop cannot pass on a list that is empty
    // or lacks it.
    bool table_checked = false;
    for (const test::Json& check : download.at("checks").items) {
        EXPECT_TRUE(check.at("ok").boolean) << check.at("field").text;
        if (check.at("field").text == "table checksum") {
            table_checked = true;
            EXPECT_EQ(check.at("offset").integer(), 0x20F0u);
            EXPECT_EQ(check.at("expected").text, check.at("found").text);
        }
    }
    EXPECT_TRUE(table_checked);

    const test::Json& boot = doc.at("files[1]");
    EXPECT_EQ(boot.at("format").text, "boot");
    EXPECT_EQ(boot.at("boot.order").text, "swapped");
    EXPECT_EQ(boot.at("boot.length").integer(), 0x1300u);
    EXPECT_EQ(boot.at("boot.magic").text, "Vlm1");
    ASSERT_EQ(boot.at("boot.parameters").items.size(), 4u);
    // make_boot passes 1, 2, 3 and 4, so each value is its index plus one. The order is that of
    // the command line, although the file stores the halfwords swapped.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(boot.at("boot.parameters[" + std::to_string(i) + "]").integer(), i + 1);

    EXPECT_EQ(doc.at("files[2].path").text, "other");
    // An unrecognised file still has an entry with its path and size; its format is null.
    EXPECT_EQ(doc.at("files[2].format").type, test::Json::Type::null);
    EXPECT_FALSE(doc.at("files[2].ok").boolean);
    EXPECT_EQ(doc.at("files[2].size").integer(), 3u);
}

TEST_F(ImageInfo, DigestsEqualSha256sumOfTheBytesTheyCover)
{
    if (!test::have_sha256sum())
        GTEST_SKIP() << "no sha256sum here";
    make_download("download.bin");
    make_boot("boot.img", true);
    const Bytes image = test::read_file(path("download.bin"));
    const Bytes wrapped = test::read_file(path("boot.img"));
    // The same image as Intel HEX, based at 0x08000000. Its digest has to be that of the binary
    // image inside it, equal to the one for download.bin, and not that of the hex text.
    test::write_file(path("download.hex"), ref::ihex_file({{0x08000000, image}}));
    // The regions by the layout's rules: the bootloader up to its last byte
    // that is not 0xFF, APP1 (0x5001 bytes) at 0x3000, APP2 (0x2003 bytes,
    // its words reversed) at the sector after APP1's last, the payload after
    // the 256-byte header.
    const std::string image_sum = test::sha256sum(path("download.bin"));
    // The search runs backwards from 0x1FFF, the last byte before the table, and adding one turns
    // the position into a length. The file "part" is used again for each region, which works
    // because the digests are kept as strings.
    const std::string boot_sum =
        test::sha256sum(path("part"), image.substr(0, image.find_last_not_of('\xFF', 0x1FFF) + 1));
    const std::string app1_sum = test::sha256sum(path("part"), image.substr(0x3000, 0x5001));
    const std::string app2_sum = test::sha256sum(path("part"), image.substr(0x9000, 0x2003));
    const std::string wrapped_sum = test::sha256sum(path("boot.img"));
    const std::string payload_sum = test::sha256sum(path("part"), wrapped.substr(0x100));
    // The image holds APP2 reversed, so its digest is not its file's.
    EXPECT_NE(app2_sum, test::sha256sum(path("app2")));

    const auto j = run({"--json", "download.bin", "download.hex", "boot.img"});
    EXPECT_EQ(j.status, 0) << j.err;
    // JSON gives the digests without --sha256. The base 134217728 is 0x08000000, and "sha256_of"
    // tells a raw file's digest from that of an image taken out of a record file.
    for (const std::string& part :
         {"\"file_format\": \"raw\", \"base\": 0, \"sha256\": \"" + image_sum + "\", \"sha256_of\": \"file\"",
          "\"file_format\": \"ihex\", \"base\": 134217728, \"sha256\": \"" + image_sum +
              "\", \"sha256_of\": \"binary image\"",
          "\"bootloader_sha256\": \"" + boot_sum + "\"", "\"reversed\": false, \"sha256\": \"" + app1_sum + "\"}",
          "\"reversed\": true, \"sha256\": \"" + app2_sum + "\"}",
          "\"sha256\": \"" + wrapped_sum + "\", \"sha256_of\": \"file\"",
          "\"payload_sha256\": \"" + payload_sum + "\""})
        EXPECT_NE(j.out.find(part), Bytes::npos) << part << "\n" << j.out;
    // The text report needs the option, and it says for each region whether its bytes are stored
    // reversed or swapped.
    const auto t = run({"--sha256", "download.bin", "download.hex", "boot.img"});
    EXPECT_EQ(t.status, 0) << t.err;
    for (const std::string& line :
         {"  SHA-256 of the file: " + image_sum + "\n", "  SHA-256 of the binary image: " + image_sum + "\n",
          "        SHA-256 of the data: " + boot_sum + "\n",
          "        SHA-256 of its bytes as stored: " + app1_sum + "\n",
          "        SHA-256 of its bytes as stored, words byte-reversed: " + app2_sum + "\n",
          "  SHA-256 of the file: " + wrapped_sum + "\n",
          "  SHA-256 of the payload as stored, halfwords swapped: " + payload_sum + "\n"})
        EXPECT_NE(t.out.find(test::console(line)), Bytes::npos) << line << t.out;
    // Without the option the text report must not mention digests at all.
    EXPECT_EQ(run({"download.bin", "boot.img"}).out.find("SHA-256"), Bytes::npos) << "only when asked for";
}

TEST_F(ImageInfo, FilesOf2GiBAndMoreAreCheckedWithoutReadingThemWhole)
{
    // A sparse file past 4 GiB whose first sectors are a valid small image.
    make_download("image.bin");
    const Bytes head = test::read_file(path("image.bin"));
    // 0x100003000 is 4 GiB and 0x3000 bytes. Kept in 32 bits it would become 0x3000, so the size
    // printed below also shows that it is carried in full.
    test::make_sparse_file(path("huge"), 0x100003000ULL);
    {
        // Opening for both input and output keeps the file's length, where output alone would cut
        // it to nothing. The block closes the stream, so the sectors are written out before the
        // checker opens the file.
        std::fstream f(path("huge"), std::ios::binary | std::ios::in | std::ios::out);
        f.write(head.data(), static_cast<std::streamsize>(head.size()));
    }
    const auto r = run({"huge"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("huge: download image, 4294979584 bytes (0x100003000)"), Bytes::npos) << r.out;
    // The applications end the image at 0xC000, so the rest of the file is too much and this check
    // has to fail.
    EXPECT_NE(r.out.find("FAIL file size at 0x00000000: the file holds 0x100003000 bytes, the application sizes "
                         "lay out 0x0000c000"),
              Bytes::npos)
        << r.out;
}

} // namespace

namespace {

TEST_F(ImageInfo, AReportThatCannotBeWrittenIsAnError)
{
    // An empty name means that the platform has no such device, and the test is then skipped.
    const std::string full = test::full_device();
    if (full.empty())
        GTEST_SKIP() << "no device here that fails every write";
    make_boot("boot.img", true);
    // Many files make a report larger than any stream buffer, so that the
    // failure comes while writing, not only at the end.
    std::vector<std::string> many(100, "boot.img");
    // One file gives a short report, which may fail no earlier than the final flush; a hundred
    // fail during the writing. Both must end alike, in text and in JSON.
    for (const auto& files : {std::vector<std::string>{"boot.img"}, many})
        for (bool json : {false, true}) {
            std::vector<std::string> args = files;
            if (json)
                args.insert(args.begin(), "--json");
            test::RunOptions options;
            options.stdout_path = full;
            const auto r = run_here(info, args, options);
            // The image itself is good and would give 0, so the 2 comes from the lost report.
            EXPECT_EQ(r.status, 2) << files.size() << " files, json " << json;
            EXPECT_EQ(r.err, test::console("velmora_image_info: cannot write the report to standard output\n"));
        }
}

} // namespace
