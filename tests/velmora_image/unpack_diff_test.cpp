// velmora_image unpack and diff run as their own processes: every image that
// unpack takes apart is rebuilt byte for byte by the commands it prints, and
// diff says where two images differ.

#include "tests/support/json.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using test::Bytes;
namespace fs = std::filesystem;

// run_line picks one of these three programs by the first word of a printed command; their paths
// are made absolute before any test runs.
const std::string image_tool = fs::absolute(IMAGE_PATH).string();
const std::string builder = fs::absolute(BUILDER_PATH).string();
const std::string wrapper = fs::absolute(WRAPPER_PATH).string();

// The words of a command line as a POSIX shell splits them: blanks between
// words, single quotes around a word that needs them.
std::vector<std::string> shell_words(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    // `any` records that the word had quotes, so '' counts as an empty word while several blanks
    // in a row give none. For example, a 'b c' '' becomes three words: a, b c and an empty one.
    bool quoted = false, any = false;
    for (char c : line) {
        // A quote does not end the word: a'b c'd gives the single word ab cd. Backslashes and
        // double quotes have no special meaning here and are kept as ordinary characters.
        if (c == '\'') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !word.empty())
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    // The last word has no blank after it, so it is added here under the same condition as inside
    // the loop.
    if (any || !word.empty())
        words.push_back(word);
    return words;
}

// The tests build an image with the separate builder or wrapper, or with build, unpack it with
// velmora_image, and then run what unpack printed. expect_round_trip joins these steps: lines_of
// splits the output, run_line splits a line into words and starts the program, and the rebuilt
// file is compared with the bytes read at the beginning.
class Unpack : public test::TempDirTest {
protected:
    test::RunResult run(const std::vector<std::string>& args) { return run_here(image_tool, args); }

    // The lines that unpack printed.
    static std::vector<std::string> lines_of(const std::string& out)
    {
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < out.size();) {
            const std::size_t end = out.find('\n', at);
            std::string line = out.substr(at, end - at);
            // Where lines end in "\r\n", the '\r' would otherwise stick to the last word, which
            // can be the output's name.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            at = end + 1;
        }
        return lines;
    }

    // Runs one printed command line with the program it names.
    int run_line(const std::string& line)
    {
        std::vector<std::string> words = shell_words(line);
        // Two names are matched and whatever else comes first runs the wrapper, so a new program
        // in unpack's output needs its own branch here. The line must hold at least one word.
        const std::string program = words[0] == "velmora_image"        ? image_tool
                                    : words[0] == "velmora_boot2_tool" ? builder
                                                                       : wrapper;
        // run_here gets the program separately, so its name must not be passed again as the first
        // argument.
        words.erase(words.begin());
        return run_here(program, words).status;
    }

    // Unpacks `name` into `dir`, then runs each printed command, which must
    // write `name` again with the same bytes.
    void expect_round_trip(const std::string& name, const std::string& dir)
    {
        // Read before anything else, because the loop below deletes the file.
        const Bytes original = test::read_file(path(name));
        fs::remove_all(path(dir)); // parts are never replaced without --force
        const auto r = run({"unpack", name, "-d", dir});
        // An ASSERT in a helper leaves the helper only; the calling test goes on with its next
        // step.
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.out);
        // Two commands are expected for either kind of image, and both must give the same result
        // on their own.
        ASSERT_EQ(lines.size(), 2u) << r.out;
        for (const std::string& line : lines) {
            // Without this, the second command could pass on the file that the first one wrote, or
            // a command that writes nothing could pass on the original.
            fs::remove(path(name));
            ASSERT_EQ(run_line(line), 0) << line;
            EXPECT_TRUE(test::same_bytes(original, test::read_file(path(name)))) << line;
        }
    }
};

TEST_F(Unpack, DownloadImagesRebuildByteForByte)
{
    struct Case {
        Bytes boot;
        std::size_t app1, app2;
        const char *addr1, *state1, *addr2, *state2;
    };
    // The larger sizes lie on and just past 0x1000: 4096, 4097 (0x1001), 4099 and 5001. Together
    // with empty and very short parts they cover applications that end on a 4096-byte boundary as
    // well as those that need filling.
    const Case cases[] = {
        {"", 0, 0, "0", "0", "0", "0"},                                                  // empty applications
        {"boot\xFF\xFF", 5001, 3, "0x10000000", "1", "0x11000000", "2"},                 // both markers
        {Bytes(0x2000, '\xFF'), 4096, 4099, "0x11000000", "0x80", "0xFFFFFFFF", "0x7F"}, // boot all 0xFF
        {"b", 7, 0x1001, "0x10FFFFFF", "2", "0x11000001", "1"},
    };
    for (const Case& c : cases) {
        test::write_file(path("boot"), c.boot);
        test::write_file(path("app1"), test::pattern(c.app1, 1));
        test::write_file(path("app2"), test::pattern(c.app2, 2));
        ASSERT_EQ(run_here(builder, {"boot", "app1", c.addr1, c.state1, "app2", c.addr2, c.state2, "image.bin"}).status,
                  0);
        // image.bin is rebuilt by the second command before this returns, and the next row's
        // builder then overwrites it.
        expect_round_trip("image.bin", "parts");
        // The round trip shows only that the parts and the commands fit together; this row also
        // looks into the part files. The two 0xFF bytes can be left out of boot.bin because the
        // builder fills the space after the bootloader with the same value.
        if (c.boot == "boot\xFF\xFF") {
            EXPECT_EQ(test::read_file(path("parts/boot.bin")), "boot"); // the trailing 0xFF bytes left out
            EXPECT_EQ(test::read_file(path("parts/app1.bin")), test::pattern(c.app1, 1));
            EXPECT_EQ(test::read_file(path("parts/app2.bin")), test::pattern(c.app2, 2)); // reversal undone
        }
    }
}

TEST_F(Unpack, WrappedImagesRebuildByteForByte)
{
    test::write_file(path("raw"), test::pattern(0x1235, 3));
    // The first element spells out its type because the bare braces after it give the compiler
    // nothing to deduce one from. The three rows are no parameters, four parameters, and four with
    // a fifth argument that selects the plain order.
    for (const std::vector<std::string>& params :
         {std::vector<std::string>{}, {"1", "2", "3", "255"}, {"1", "2", "3", "4", "1"}}) {
        std::vector<std::string> args{"raw", "image.img"};
        args.insert(args.end(), params.begin(), params.end());
        ASSERT_EQ(run_here(wrapper, args).status, 0);
        // The blank forces quotes into the printed commands, which shell_words has to take off
        // again before the part can be found.
        expect_round_trip("image.img", "my parts"); // a folder name that needs quoting
        // 0x1235 bytes are filled up to the next multiple of 0x100, here 0x1300, with 203 bytes of
        // 0xFF. Unlike a bootloader's trailing 0xFF, this fill stays in the part.
        Bytes payload = test::pattern(0x1235, 3) + Bytes(0x1300 - 0x1235, '\xFF');
        EXPECT_TRUE(test::same_bytes(payload, test::read_file(path("my parts/payload.bin"))));
    }
}

TEST_F(Unpack, JsonGivesEachPartWrittenWithItsSha256)
{
    test::write_file(path("boot"), "boot\xFF");
    test::write_file(path("app1"), test::pattern(5001, 1));
    test::write_file(path("app2"), test::pattern(3, 2));
    test::write_file(path("raw"), test::pattern(0x1235, 3));
    ASSERT_EQ(run_here(builder, {"boot", "app1", "0x10000000", "1", "app2", "0x11000000", "2", "image.bin"}).status, 0);
    ASSERT_EQ(run_here(wrapper, {"raw", "image.img"}).status, 0);
    // Kept for the comparison at the end of the command loop, which removes image.bin before each
    // rebuild.
    const Bytes image = test::read_file(path("image.bin"));

    // The parts as written: the applications as given (APP2's reversal
    // undone), the bootloader without its 0xFF, the payload padded.
    const auto d = run({"unpack", "image.bin", "-d", "parts", "--json"});
    ASSERT_EQ(d.status, 0) << d.err;
    const test::Json doc = test::parse_json(d.out);
    EXPECT_EQ(doc.at("image").text, "image.bin");
    struct Part {
        const char* path;
        Bytes bytes;
    };
    const Part parts[] = {{"parts/boot.bin", "boot"},
                          {"parts/app1.bin", test::pattern(5001, 1)},
                          {"parts/app2.bin", test::pattern(3, 2)}};
    // Stops the test on a wrong count, since the loop uses one index for both lists.
    ASSERT_EQ(doc.at("parts").items.size(), std::size(parts));
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        const test::Json& part = doc.at("parts").items[i];
        EXPECT_EQ(part.at("path").text, parts[i].path);
        EXPECT_EQ(test::read_file(path(parts[i].path)), parts[i].bytes) << parts[i].path;
        EXPECT_EQ(part.at("size").integer(), parts[i].bytes.size()) << parts[i].path;
        const std::string sum = part.at("sha256").text;
        // 32 bytes of hash make 64 hex digits. The length is checked everywhere, the value where a
        // sha256sum program is there to compute it independently.
        EXPECT_EQ(sum.size(), 64u);
        if (test::have_sha256sum()) {
            EXPECT_EQ(sum, test::sha256sum(path("sum"), parts[i].bytes)) << parts[i].path;
        }
    }
    EXPECT_EQ(doc.at("rebuilds").text, "image.bin");
    EXPECT_FALSE(doc.at("repaired").boolean);
    // The reason is null here because commands are given; text and JSON alike describe an
    // undamaged image as not repaired.
    EXPECT_EQ(doc.at("no_commands_because").type, test::Json::Type::null);
    // Each command, as a shell reads it, writes the image again.
    ASSERT_EQ(doc.at("commands").items.size(), 2u);
    // The first command uses velmora_image itself and the second the separate builder. Only their
    // beginnings are fixed here; running them below tests the rest.
    EXPECT_EQ(doc.at("commands[0]").text.rfind("velmora_image build --input-format raw --boot parts/boot.bin", 0), 0u);
    EXPECT_EQ(doc.at("commands[1]").text.rfind("velmora_boot2_tool parts/boot.bin", 0), 0u);
    for (const test::Json& command : doc.at("commands").items) {
        fs::remove(path("image.bin"));
        ASSERT_EQ(run_line(command.text), 0) << command.text;
        EXPECT_TRUE(test::same_bytes(image, test::read_file(path("image.bin")))) << command.text;
    }

    const auto w = run({"unpack", "image.img", "-d", "wrapped", "--json"});
    ASSERT_EQ(w.status, 0) << w.err;
    const test::Json wrapped = test::parse_json(w.out);
    const Bytes payload = test::pattern(0x1235, 3) + Bytes(0x1300 - 0x1235, '\xFF');
    EXPECT_EQ(wrapped.at("parts[0].path").text, "wrapped/payload.bin");
    // The size counts the payload with its fill, 0x1300, and not the 0x1235 bytes that were given
    // to the wrapper.
    EXPECT_EQ(wrapped.at("parts[0].size").integer(), 0x1300u);
    if (test::have_sha256sum()) {
        EXPECT_EQ(wrapped.at("parts[0].sha256").text, test::sha256sum(path("sum"), payload));
    }
    EXPECT_EQ(wrapped.at("commands").items.size(), 2u);
}

TEST_F(Unpack, ImagesWhoseChecksFailNeedForce)
{
    test::write_file(path("app"), test::pattern(100, 4));
    ASSERT_EQ(run_here(builder, {"app", "app", "0x10000000", "1", "app", "0x11000000", "2", "image.bin"}).status, 0);
    Bytes image = test::read_file(path("image.bin"));
    // 0x3000 is where APP1 starts. One flipped bit in its data, with the stored CRC left alone,
    // makes that check fail and keeps the sizes true.
    image[0x3000] ^= 1; // APP1's CRC fails
    test::write_file(path("crc.bin"), image);
    image = test::read_file(path("image.bin"));
    // APP2's size is a little-endian field at 0x2040 holding 100, or 0x64. Setting its third byte
    // makes it 0x10064, or 65636, in a file that ends at 0x5000.
    image[0x2042] = 1; // APP2's size reaches far beyond the file
    test::write_file(path("size.bin"), image);

    auto r = run({"unpack", "crc.bin", "-d", "parts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("its checks do not all hold"), Bytes::npos) << r.err;
    EXPECT_NE(r.err.find("FAIL APP1 CRC at 0x00002008"), Bytes::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("parts")));
    // The parts are written in the pass that finds the damage: the folders
    // made for them go again, a folder that was there stays.
    EXPECT_EQ(run({"unpack", "crc.bin", "-d", "new/deeper"}).status, 1);
    // Both folder levels were made by this run, so both have to go; checking the upper one covers
    // the lower.
    EXPECT_FALSE(fs::exists(path("new")));
    fs::create_directory(path("kept"));
    EXPECT_EQ(run({"unpack", "crc.bin", "-d", "kept/parts"}).status, 1);
    // The counterpart: `kept` existed before the run, so only the folder inside it is removed.
    EXPECT_TRUE(fs::is_empty(path("kept")));

    // With --force: the parts, the failing checks, and commands that build a
    // repaired image beside the damaged one, which stays as it is.
    r = run({"unpack", "crc.bin", "-d", "parts", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("crc.bin: its checks do not all hold; its parts are taken as its fields describe them"),
              Bytes::npos)
        << r.err;
    EXPECT_NE(r.err.find("FAIL APP1 CRC at 0x00002008"), Bytes::npos) << r.err;
    EXPECT_NE(r.err.find("the commands build a repaired image, crc.repaired.bin, not crc.bin"), Bytes::npos) << r.err;
    // The part holds the damaged data as found: its first byte still has the flipped bit and the
    // other 99 are unchanged. Nothing is restored.
    EXPECT_EQ(test::read_file(path("parts/app1.bin")),
              Bytes(1, static_cast<char>(test::pattern(100, 4)[0] ^ 1)) + test::pattern(100, 4).substr(1));
    const Bytes damaged = test::read_file(path("crc.bin"));
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    for (const std::string& line : lines) {
        fs::remove(path("crc.repaired.bin"));
        EXPECT_EQ(run_line(line), 0) << line;
        // The rebuilt image gets a CRC computed over app1.bin as it is, so the flipped bit stays
        // and the checks agree with it. "Repaired" refers to the fields, not to the data.
        EXPECT_EQ(run({"info", "crc.repaired.bin"}).status, 0) << line;
        EXPECT_EQ(test::read_file(path("crc.bin")), damaged) << line;
    }

    // No command where none can rebuild the image: a part cut short, a
    // payload length of 0.
    r = run({"unpack", "size.bin", "-d", "forced", "--force"});
    // Status 1 in spite of --force, because a part is incomplete; the files are written all the
    // same, as the checks below show.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("forced/app2.bin: "), Bytes::npos) << r.err;
    EXPECT_NE(r.err.find("bytes lie beyond the end of the image; they are not taken"), Bytes::npos) << r.err;
    EXPECT_NE(r.err.find("no command rebuilds size.bin: app2.bin is cut short by the image's end"), Bytes::npos)
        << r.err;
    // Standard output stays empty when no command can work, so a caller that runs the printed
    // lines has nothing to run.
    EXPECT_EQ(r.out, "");
    // What lies within the file: APP2, its reversal undone, then the fill.
    const Bytes app2 = test::read_file(path("forced/app2.bin"));
    // APP2 begins at 0x4000 and the file ends at 0x5000, which leaves 0x1000 bytes of the 65636
    // claimed.
    EXPECT_EQ(app2.size(), 0x1000u);
    EXPECT_EQ(app2.substr(0, 100), test::pattern(100, 4));
    EXPECT_EQ(test::names_in(path("forced")), (std::vector<std::string>{"app1.bin", "app2.bin", "boot.bin"}));

    ASSERT_EQ(run_here(wrapper, {"app", "boot.img", "0", "0", "0", "0", "1"}).status, 0);
    Bytes boot = test::read_file(path("boot.img"));
    // The 100 bytes are filled up to 0x100, so this is the only byte of the length that is not
    // zero.
    boot[2] = 0; // the length field of a 100-byte payload is 0x000100: now 0
    test::write_file(path("boot.img"), boot);
    r = run({"unpack", "boot.img", "-d", "zero", "--force"});
    // Status 0, unlike the part cut short above: an empty payload is exactly what the field
    // describes, and payload.bin is written with no bytes in it.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no command rebuilds boot.img: the payload length field is 0, and an empty payload is "
                         "never wrapped"),
              Bytes::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::read_file(path("zero/payload.bin")), "");
}

TEST_F(Unpack, APartOfAnySizeInBoundedMemory)
{
    SKIP_WITHOUT_ADDRESS_SPACE_LIMIT();
    // A valid image of 300 MiB, its APP1 zeros, unpacked under a limit of
    // 256 MiB: the part is copied in pieces.
    const std::uint64_t app_size = 300u << 20;
    // A sparse file has its full length without its zeros being stored on disk, so the input costs
    // little to make.
    test::make_sparse_file(path("app"), app_size);
    test::write_file(path("boot"), "boot");
    // The builder runs without the limit; the options below apply to unpack alone.
    ASSERT_EQ(run_here(builder, {"boot", "app", "0x10000000", "1", "boot", "0x11000000", "1", "image.bin"}).status, 0);
    test::RunOptions options;
    options.address_space_limit = 256u << 20;
    const auto r = run_here(image_tool, {"unpack", "image.bin", "-d", "parts"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    // The length is compared instead of the content, which spares the test from loading 300 MiB
    // itself.
    EXPECT_EQ(fs::file_size(path("parts/app1.bin")), app_size);
    EXPECT_EQ(lines_of(r.out).size(), 2u) << r.out;
}

TEST_F(Unpack, RefusalsAndUsage)
{
    test::write_file(path("notes.txt"), "not an image");
    auto r = run({"unpack", "notes.txt", "-d", "parts"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, test::console("velmora_image: notes.txt: neither a download image nor a wrapped boot image\n"));
    // Four wrong command lines: no folder, no image, two images, and a value given to --force,
    // which takes none.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"unpack", "notes.txt"},
                                                 {"unpack", "-d", "parts"},
                                                 {"unpack", "a", "b", "-d", "parts"},
                                                 {"unpack", "notes.txt", "-d", "parts", "--force=yes"}}) {
        r = run(args);
        EXPECT_EQ(r.status, 2) << args.size();
    }
    // The exact list shows that the folder `parts` was not created either, neither by the refused
    // file nor by the usage errors.
    EXPECT_EQ(test::names_in(dir_), std::vector<std::string>{"notes.txt"}); // nothing written
}

// The tests compare two files and check the status, the text and the JSON. Status 0 means
// identical, 1 means different, and 2 means that the comparison could not be made.
class Diff : public test::TempDirTest {
protected:
    test::RunResult run(const std::vector<std::string>& args) { return run_here(image_tool, args); }
    // The bootloader and APP1 are the same in every image built here, so two images can differ
    // only through APP2's bytes and state, and through the fields computed from them.
    void build(const std::string& name, const Bytes& app2, const char* state2 = "2")
    {
        test::write_file(path("boot"), "boot");
        test::write_file(path("app1"), test::pattern(100, 5));
        test::write_file(path("app2"), app2);
        ASSERT_EQ(run_here(builder, {"boot", "app1", "0x10000000", "1", "app2", "0x11000000", state2, name}).status, 0);
    }
};

TEST_F(Diff, DownloadImagesFieldByFieldAndRegionByRegion)
{
    const Bytes app2 = test::pattern(0x1003, 6);
    build("a.bin", app2);
    auto r = run({"diff", "a.bin", "a.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, test::console("a.bin / a.bin: download images\n  identical\n"));

    Bytes changed = app2;
    // Two neighbouring bytes and a distant one make two runs with three differing bytes in total.
    // Flipping a bit guarantees a difference whatever the pattern holds.
    changed[0x11] ^= 1;
    changed[0x12] ^= 1;
    changed[0x1001] ^= 1;
    build("b.bin", changed, "1");
    r = run({"diff", "a.bin", "b.bin"});
    EXPECT_EQ(r.status, 1);
    const Bytes head = "a.bin / b.bin: download images\n"
                       "  APP2 attribute at 0x00002034: 0x00008000 / 0x00000000\n";
    // The field that was changed directly is reported first, right after the heading, so the
    // beginning of the output can be compared exactly.
    EXPECT_EQ(r.out.substr(0, test::console(head).size()), test::console(head)) << r.out;
    // The application compared in its given order: the reversal undone.
    EXPECT_NE(r.out.find(test::console("  APP2 at 0x00004000 / 0x00004000: 3 bytes differ, the first at +0x11; "
                                       "sizes 4099 / 4099\n")),
              Bytes::npos)
        << r.out;
    // The CRC and the table checksum were not edited by the test; they differ because the builder
    // computed them from other data.
    EXPECT_NE(r.out.find("APP2 CRC at 0x00002038"), Bytes::npos);
    EXPECT_NE(r.out.find("table checksum at 0x000020f0"), Bytes::npos);

    r = run({"diff", "a.bin", "b.bin", "--all"});
    // A run is written as first and last offset, both included, with its length in brackets: 0x11
    // to 0x12 is 2 bytes and 0x1001 to 0x1001 is 1.
    EXPECT_NE(r.out.find(test::console("    +0x11-+0x12 (2)\n    +0x1001-+0x1001 (1)\n")), Bytes::npos) << r.out;
    r = run({"diff", "--json", "a.bin", "b.bin"});
    EXPECT_EQ(r.status, 1);
    const test::Json doc = test::parse_json(r.out);
    EXPECT_EQ(doc.at("a").text, "a.bin");
    EXPECT_EQ(doc.at("b").text, "b.bin");
    EXPECT_EQ(doc.at("compared_as").text, "download images");
    EXPECT_FALSE(doc.at("identical").boolean);
    // The same differences as the text, in its order.
    std::vector<std::string> what;
    for (const test::Json& d : doc.at("differences").items)
        what.push_back(d.at("what").text);
    // The region stands between its CRC and the table checksum, and the indexes used below, 0 for
    // the attribute and 2 for APP2, rely on this order.
    EXPECT_EQ(what, (std::vector<std::string>{"APP2 attribute", "APP2 CRC", "APP2", "table checksum"}));
    EXPECT_EQ(doc.at("differences[0].kind").text, "field");
    // Offsets and counts are JSON numbers, while the values of a field are strings in the form
    // that the text output uses.
    EXPECT_EQ(doc.at("differences[0].offset_a").integer(), 0x2034u);
    EXPECT_EQ(doc.at("differences[0].a").text, "0x00008000");
    EXPECT_EQ(doc.at("differences[0].b").text, "0x00000000");
    const test::Json& region = doc.at("differences[2]");
    EXPECT_EQ(region.at("kind").text, "region");
    EXPECT_EQ(region.at("offset_a").integer(), 0x4000u);
    EXPECT_EQ(region.at("offset_b").integer(), 0x4000u);
    EXPECT_EQ(region.at("first").integer(), 0x11u);
    // `count` covers the whole region, 2 + 1 bytes, even though the list of runs below stops after
    // the first.
    EXPECT_EQ(region.at("count").integer(), 3u);
    EXPECT_EQ(region.at("size_a").integer(), 4099u);
    EXPECT_EQ(region.at("size_b").integer(), 4099u);
    ASSERT_EQ(region.at("runs").items.size(), 1u); // the first run only, without --all
    // A run in JSON is a pair of first offset and length, so [17, 2] here, where the text output
    // gives first and last offset.
    EXPECT_EQ(region.at("runs[0][0]").integer(), 0x11u);
    EXPECT_EQ(region.at("runs[0][1]").integer(), 2u);
}

TEST_F(Diff, WrappedImagesAndOtherFiles)
{
    test::write_file(path("raw"), test::pattern(600, 7));
    ASSERT_EQ(run_here(wrapper, {"raw", "a.img", "1", "2", "3", "4"}).status, 0);
    // Same payload, but another last parameter and, through the fifth argument, the plain order.
    // The expected output lists no payload difference, so the payloads are compared with the order
    // undone.
    ASSERT_EQ(run_here(wrapper, {"raw", "b.img", "1", "2", "3", "5", "1"}).status, 0);
    auto r = run({"diff", "a.img", "b.img"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, test::console("a.img / b.img: wrapped boot images\n"
                                   "  order at 0x00000000: swapped / plain\n"
                                   "  parameters at 0x00000004: 01 02 03 04 / 01 02 03 05\n"
                                   "  they differ\n"));
    test::write_file(path("x"), "abcdef");
    // Against "abcdef", one byte differs at offset 2, and the two bytes past the shorter file's
    // end count as well: 1 + 2 = 3.
    test::write_file(path("y"), "abXdefgh");
    r = run({"diff", "x", "y"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, test::console("x / y: bytes\n  bytes at 0x00000000 / 0x00000000: 3 bytes differ, the first at "
                                   "+0x2; sizes 6 / 8\n  they differ\n"));
    r = run({"diff", "x", "missing"});
    // A missing file gives 2, because 1 already means that the files differ.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, test::console("velmora_image: missing: cannot be opened: No such file or directory\n"));
    EXPECT_EQ(run({"diff", "x"}).status, 2);
}

TEST_F(Diff, ImagesOf2GiBAreComparedInPieces)
{
    SKIP_WITHOUT_ADDRESS_SPACE_LIMIT();
    test::make_sparse_file(path("a"), 0x80000000);
    test::make_sparse_file(path("b"), 0x80000000);
    {
        // Opening with both `in` and `out` keeps the existing content; `out` alone would cut the
        // file to nothing. The block closes the stream, so the byte is written before diff starts.
        std::fstream f(path("b"), std::ios::binary | std::ios::in | std::ios::out);
        // 16 bytes before the end of the 2 GiB: the difference is found only if the comparison
        // reaches the last stretch of the file.
        f.seekp(0x7FFFFFF0);
        f.put('x');
    }
    test::RunOptions options;
    options.address_space_limit = 256u << 20;
    const auto r = run_here(image_tool, {"diff", "a", "b"}, options);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, test::console("a / b: bytes\n  bytes at 0x00000000 / 0x00000000: 1 byte differs, the first at "
                                   "+0x7ffffff0; sizes 2147483648 / 2147483648\n  they differ\n"));
}

} // namespace

namespace {

TEST_F(Unpack, RecordImagesRebuildWithTheirFormatAndBase)
{
    test::write_file(path("boot"), "boot");
    test::write_file(path("app"), test::pattern(300, 7));
    // The same parts are built twice, as S-records with a base address and as a plain binary,
    // because the two printed commands produce different files.
    ASSERT_EQ(run({"build", "--boot", "boot", "--app1", "app", "--addr1", "0x11000000", "--state1", "2", "-o",
                   "image.srec", "--base", "0x08000000"})
                  .status,
              0);
    ASSERT_EQ(
        run({"build", "--boot", "boot", "--app1", "app", "--addr1", "0x11000000", "--state1", "2", "-o", "plain.bin"})
            .status,
        0);
    const Bytes original = test::read_file(path("image.srec"));
    const auto r = run({"unpack", "image.srec", "-d", "parts"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Format and base cannot be recovered from the parts, so the command has to carry them along.
    EXPECT_NE(r.out.find(test::console(" -o image.srec --format srec --base 0x08000000\n")), Bytes::npos) << r.out;
    EXPECT_NE(r.out.find(test::console(" image.bin\n")), Bytes::npos) << r.out; // the original builder writes a binary
    const std::size_t first_end = r.out.find('\n');
    // The second piece is whatever follows the first line feed, its own line end included.
    for (const std::string& line : {r.out.substr(0, first_end), r.out.substr(first_end + 1)}) {
        // Strips the line end, '\r' included, so that it does not become part of the last
        // argument.
        std::vector<std::string> words = shell_words(line.substr(0, line.find_last_not_of("\r\n") + 1));
        const std::string program = words[0] == "velmora_image" ? image_tool : builder;
        words.erase(words.begin());
        ASSERT_EQ(run_here(program, words).status, 0) << line;
    }
    EXPECT_EQ(test::read_file(path("image.srec")), original);
    // plain.bin is the independent reference: it was built directly from the inputs and did not
    // pass through unpack.
    EXPECT_EQ(test::read_file(path("image.bin")), test::read_file(path("plain.bin")));
}

TEST_F(Unpack, PartsAreNewFilesDirectlyInTheFolder)
{
    test::write_file(path("app"), test::pattern(100, 4));
    fs::create_directories(path("u"));
    fs::create_directories(path("out"));
    // The image carries the name that unpack would give to a part, so unpacking it into its own
    // folder would overwrite the input.
    ASSERT_EQ(run_here(builder, {"app", "app", "0x10000000", "1", "app", "0x11000000", "2", "u/app1.bin"}).status, 0);
    ASSERT_EQ(run_here(builder, {"app", "app", "0x10000000", "1", "app", "0x11000000", "2", "image.bin"}).status, 0);
    const Bytes image = test::read_file(path("image.bin"));
    test::write_file(path("out/v.txt"), "victim");
    std::error_code ec;
    fs::create_directories(path("l"));
    // The target is relative to the link's own folder, hence the "..". With an error_code, a
    // system that refuses symbolic links causes no exception; the link case is then left out.
    fs::create_symlink("../out/v.txt", path("l/boot.bin"), ec);
    const bool links = !ec;
    fs::create_directories(path("e"));
    // Only the last of the three parts is in the way, so boot.bin and app1.bin would appear beside
    // it if the names were checked one at a time while writing.
    test::write_file(path("e/app2.bin"), "mine");

    struct Case {
        std::vector<std::string> args;
        const char* error; // empty: it succeeds
    };
    // --force permits replacing an older part and nothing more: it neither allows the image itself
    // to be overwritten nor a link to be followed.
    std::vector<Case> cases = {
        {{"unpack", "u/app1.bin", "-d", "u"}, "u/app1.bin: is the image being unpacked"},
        {{"unpack", "u/app1.bin", "-d", "u", "--force"}, "u/app1.bin: is the image being unpacked"},
        {{"unpack", "image.bin", "-d", "e"}, "e/app2.bin: exists; --force replaces it"},
    };
    if (links)
        cases.push_back({{"unpack", "image.bin", "-d", "l", "--force"},
                         "l/boot.bin: a symbolic link; parts are written only as files of their own"});
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.error;
        EXPECT_EQ(r.err, test::console("velmora_image: " + std::string(c.error) + "\n"));
        EXPECT_TRUE(r.out.empty()) << c.error;
    }
    // Nothing was written anywhere.
    EXPECT_EQ(test::names_in(path("u")), std::vector<std::string>{"app1.bin"});
    // app2.bin alone: the refusal came before the first part was written.
    EXPECT_EQ(test::names_in(path("e")), std::vector<std::string>{"app2.bin"});
    EXPECT_EQ(test::read_file(path("e/app2.bin")), "mine");
    // Writing through the link would have changed this file, which lies outside the chosen folder.
    EXPECT_EQ(test::read_file(path("out/v.txt")), "victim");
    if (links) {
        // The link itself has to survive too; replacing it with a regular file would also count as
        // a change.
        EXPECT_TRUE(fs::is_symlink(path("l/boot.bin")));
    }
    // --force replaces a part file; a folder that starts with '-' is spelled
    // so that the commands still work.
    EXPECT_EQ(run({"unpack", "image.bin", "-d", "e", "--force"}).status, 0);
    EXPECT_EQ(test::read_file(path("e/app2.bin")), test::pattern(100, 4));
    const auto r = run({"unpack", "image.bin", "-d", "-parts"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A bare -parts/boot.bin could be read as an option by build; the leading "./" makes it a
    // path.
    EXPECT_NE(r.out.find(" --boot ./-parts/boot.bin "), Bytes::npos) << r.out;
    fs::remove(path("image.bin"));
    // Takes the first line, the velmora_image command, up to its line end, and runs it without the
    // program's name.
    std::vector<std::string> words = shell_words(r.out.substr(0, r.out.find_first_of("\r\n")));
    words.erase(words.begin());
    ASSERT_EQ(run(words).status, 0);
    EXPECT_EQ(test::read_file(path("image.bin")), image);
}

TEST_F(Unpack, NoCommandsWhenAPartCannotBeWritten)
{
    test::write_file(path("boot"), "boot");
    // 20000 bytes exceed the 16384 of the small file system by themselves, so writing APP1 must
    // fail whatever space the file system needs for its own use.
    test::write_file(path("app"), test::pattern(20000, 4));
    ASSERT_EQ(run_here(builder, {"boot", "app", "0x10000000", "1", "app", "0x11000000", "2", "image.bin"}).status, 0);
    test::SmallFilesystem small(path("small"), 16 * 1024);
    if (!small.mounted())
        GTEST_SKIP() << "no small file system can be mounted here";
    const auto r = run({"unpack", "image.bin", "-d", "small"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot be written: No space left on device"), Bytes::npos) << r.err;
    // The commands would refer to a part that is incomplete, so none may be printed.
    EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST_F(Diff, BoundedByTheBytesTheFilesHold)
{
    // A table that claims sizes of 0xFFFFFFFF in a file of 28 KiB.
    build("a.bin", test::pattern(0x4000, 6));
    Bytes claims = test::read_file(path("a.bin"));
    // These are the size fields of APP1 and APP2. The CRCs and the table checksum are left as they
    // were, and diff still has to compare the images.
    for (std::size_t at : {0x2010u, 0x2040u})
        claims.replace(at, 4, "\xFF\xFF\xFF\xFF");
    test::write_file(path("claims.bin"), claims);
    test::RunOptions options;
    if (!test::on_windows())
        options.address_space_limit = 256u << 20;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves far more address space than the limit allows, so the tool could
    // not start under it; 0 stands for no limit.
    options.address_space_limit = 0;
#endif
    auto r = run_here(image_tool, {"diff", "claims.bin", "claims.bin"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, test::console("claims.bin / claims.bin: download images\n  identical\n"));
    // 0x5000 is 0x2000 past APP1's start at 0x3000. That is well beyond its real 100 bytes but
    // within the claimed size, so the difference is reported under APP1.
    claims[0x5000] ^= 1;
    test::write_file(path("other.bin"), claims);
    r = run_here(image_tool, {"diff", "--all", "claims.bin", "other.bin"}, options);
    EXPECT_EQ(r.status, 1);
    // With a single run, --all adds no line of its own: the summary already gives its place and
    // length.
    EXPECT_EQ(r.out, test::console("claims.bin / other.bin: download images\n  APP1 at 0x00003000 / 0x00003000: 1 "
                                   "byte differs, the first at +0x2000; sizes 4294967295 / 4294967295\n  they "
                                   "differ\n"));
}

TEST_F(Diff, EveryRunInConstantMemory)
{
    SKIP_WITHOUT_ADDRESS_SPACE_LIMIT();
    // Two files of 8 MiB that differ at every other byte: 4 Mi runs, which
    // held in memory would pass the limit.
    Bytes a(8u << 20, '\0'), b = a;
    // An equal byte after each differing one keeps neighbours from merging: 8388608 / 2 = 4194304
    // runs of length 1, the last at 8388606.
    for (std::size_t i = 0; i < b.size(); i += 2)
        b[i] = 1;
    test::write_file(path("a"), a);
    test::write_file(path("b"), b);
    // The first round simply gives --all twice; the second combines it with --json.
    for (const char* json : {"--all", "--json"}) {
        test::RunOptions options;
        options.address_space_limit = 128u << 20;
        test::write_file(path("report"), ""); // standard output goes to an existing file
        options.stdout_path = path("report").string();
        const auto r = run_here(image_tool, {"diff", "--all", json, "a", "b"}, options);
        EXPECT_EQ(r.status, 1) << r.err;
        const Bytes report = test::read_file(path("report"));
        // Both strings describe the last run, 8388606 being 0x7ffffe, so a report that stops early
        // fails. The JSON form also includes the brackets that close the list.
        EXPECT_NE(report.find(std::string(json) == "--json" ? "[8388606, 1]]}" : "+0x7ffffe-+0x7ffffe (1)\n"),
                  Bytes::npos);
    }
}

TEST_F(Diff, JsonIsValidUtf8)
{
    if (test::on_windows())
        GTEST_SKIP() << "file names are UTF-16 there: every name is valid";
    // The byte 0xFF cannot occur in valid UTF-8, so this name cannot be copied into JSON
    // unchanged.
    test::write_file(path("a\xFF.bin"), "x");
    test::write_file(path("b"), "y");
    const auto r = run({"diff", "--json", "a\xFF.bin", "b"});
    EXPECT_EQ(r.status, 1);
    const test::Json doc = test::parse_json(r.out); // which refuses text that is not UTF-8
    // The bad byte comes back as EF BF BD, the UTF-8 form of the replacement character U+FFFD, and
    // the rest of the name is kept.
    EXPECT_EQ(doc.at("a").text, "a\xEF\xBF\xBD.bin");
    EXPECT_EQ(doc.at("b").text, "b");
    EXPECT_EQ(doc.at("compared_as").text, "bytes");
}

} // namespace
