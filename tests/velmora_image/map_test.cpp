// velmora_image map run as its own process: the picture written whole under
// its name in the format asked for, or nothing at all, and its usage errors.

#include "tests/support/test_support.h"

#include "tests/reference/boot_model.h"
#include "tests/reference/download_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Resolved while the test program starts, so a relative IMAGE_PATH is taken from its starting
// folder and stays valid wherever run_here starts the tool.
const std::string image_tool = fs::absolute(IMAGE_PATH).string();

// Each test starts with three inputs in its own temporary folder: a download image, a wrapped boot
// image and a text that is neither. The images come from the ref models, so most checks here need
// no other command of the tool; the Intel HEX case alone uses build.
class Map : public test::TempDirTest {
protected:
    void SetUp() override
    {
        // The override hides the base version, so the base setup has to be called by hand, before
        // files are written through path().
        TempDirTest::SetUp();
        test::write_file(path("download.bin"),
                         ref::image(test::pattern(3000, 1), {test::pattern(5000, 2), 0x10000000, 1, false},
                                    {test::pattern(2051, 3), 0x11000000, 1, true}));
        const std::uint8_t params[4] = {1, 2, 3, 4};
        test::write_file(path("boot.img"), ref::boot_image(test::pattern(1000, 4), params, true));
        // Refused as an input of map, yet good enough as the bootloader of made.hex, where build
        // takes its bytes as they are.
        test::write_file(path("notes.txt"), "not an image");
    }
    test::RunResult run(const std::vector<std::string>& args) { return run_here(image_tool, args); }
};

bool is_svg(const Bytes& b)
{
    // rfind with position 0 looks at the start alone. The last seven bytes must be the closing tag
    // and a line feed, so a picture cut off midway fails; the size test keeps b.size() - 7 from
    // wrapping around.
    return b.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0) == 0 && b.size() > 7 &&
           b.substr(b.size() - 7) == "</svg>\n";
}
// The page is known by its first line and by an SVG drawn inside it; its end is not looked at.
bool is_html(const Bytes& b) { return b.rfind("<!DOCTYPE html>\n", 0) == 0 && b.find("<svg ") != Bytes::npos; }

TEST_F(Map, WritesTheFormatAskedForOrTheNamesExtension)
{
    // `out` is the file expected to appear and `html` its expected content. The rows show that
    // .HTM in capitals counts as HTML, that --format wins over the extension (map.html holding
    // SVG), that a name without extension works with --format, and that one file may be given
    // twice.
    const struct {
        std::vector<std::string> args;
        std::string out;
        bool html;
    } cases[] = {
        {{"download.bin", "-o", "map.svg"}, "map.svg", false},
        {{"boot.img", "-o", "map.html"}, "map.html", true},
        {{"boot.img", "-o", "MAP.HTM"}, "MAP.HTM", true},
        {{"download.bin", "-o", "map.html", "--format", "svg"}, "map.html", false},
        {{"download.bin", "boot.img", "-o", "pair", "--format=html"}, "pair", true},
        {{"--input-format", "raw", "download.bin", "download.bin", "-o", "same.svg"}, "same.svg", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"map"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run(args);
        EXPECT_EQ(r.status, 0) << c.out << r.err;
        // The picture goes to the file, so a successful run leaves both console streams empty.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        const Bytes written = test::read_file(path(c.out));
        EXPECT_TRUE(c.html ? is_html(written) : is_svg(written)) << c.out;
        // Two rows write map.html in different formats; removing it makes the later row create its
        // own.
        fs::remove(path(c.out));
    }
    // Two images side by side; the same map on standard output.
    auto r = run({"map", "download.bin", "boot.img", "-o", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    // "-" has no extension and no --format is given, so SVG is the default. As is_svg checks both
    // ends, no message may be mixed into standard output.
    EXPECT_TRUE(is_svg(r.out));
    EXPECT_NE(r.out.find("data-name=\"download.bin\""), Bytes::npos);
    EXPECT_NE(r.out.find("data-name=\"boot.img\""), Bytes::npos);
    // An image in Intel HEX draws as its binary does, and says how it was read.
    ASSERT_EQ(run({"build", "--boot", "notes.txt", "--app1", "boot.img", "--addr1", "0x10000000", "--state1", "1", "-o",
                   "made.hex"})
                  .status,
              0);
    // No --input-format here: the tool has to recognise the Intel HEX records by itself.
    r = run({"map", "made.hex", "-o", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("read from Intel HEX"), Bytes::npos);
}

// A failure leaves no picture, and an existing one as it was.
TEST_F(Map, AllOrNothing)
{
    // A known text stands in the output's place, so a file opened for writing too early would show
    // as emptied or changed.
    test::write_file(path("map.svg"), "previous picture");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"notes.txt", "-o", "map.svg"},
         1,
         "velmora_image: notes.txt: neither a download image nor a wrapped boot image\n"},
        {{"download.bin", "notes.txt", "-o", "map.svg"},
         1,
         "velmora_image: notes.txt: neither a download image nor a wrapped boot image\n"},
        {{"download.bin", "missing.bin", "-o", "map.svg"},
         1,
         "velmora_image: missing.bin: cannot be opened: No such file or directory\n"},
        {{"download.bin", "-o", "download.bin"}, 1, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"map"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run(args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        // An empty `err` marks the row whose output is its own input, where a fragment of the
        // message is enough; the other messages are compared whole.
        if (!c.err.empty())
            EXPECT_EQ(r.err, test::console(c.err));
        else
            EXPECT_NE(r.err.find("the output is the input"), Bytes::npos) << r.err;
        EXPECT_EQ(test::read_file(path("map.svg")), "previous picture");
    }
    // The exact list of names also rules out a temporary file left behind by a failed run.
    EXPECT_EQ(test::names_in(dir_), (std::vector<std::string>{"boot.img", "download.bin", "map.svg", "notes.txt"}));
    // A folder cannot take the picture's name.
    fs::create_directory(path("folder"));
    const auto r = run({"map", "download.bin", "-o", "folder"});
    EXPECT_EQ(r.status, 1);
    // The comparison stops after "for writing: ", which leaves the system's own reason open.
    EXPECT_EQ(r.err.rfind("velmora_image: folder: cannot be opened for writing: ", 0), 0u) << r.err;
    // An empty name means that this system has no such device. Where there is one, opening works
    // and writing fails, which must end in status 1 too.
    if (!test::full_device().empty()) {
        const auto full = run({"map", "download.bin", "-o", test::full_device()});
        EXPECT_EQ(full.status, 1);
        EXPECT_NE(full.err.find("cannot be written"), Bytes::npos) << full.err;
    }
}

TEST_F(Map, UsageErrors)
{
    // Here `args` holds the whole command line, "map" included, and `message` is a fragment that
    // must occur in the error text.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"map", "-o", "map.svg"}, "IMAGE is required"},
        {{"map", "download.bin", "boot.img", "download.bin", "-o", "map.svg"}, "one or two images: download.bin"},
        {{"map", "download.bin"}, "-o is required"},
        {{"map", "download.bin", "-o", "map.svg", "--format", "png"}, "--format png: svg or html"},
        {{"map", "download.bin", "-o", "map.svg", "--input-format", "pdf"}, "--input-format"},
        {{"map", "download.bin", "-o", "map.svg", "--json"}, "--json"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        // Status 2 sets a wrong command line apart from status 1, which AllOrNothing expects when
        // the files themselves cause the failure.
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err.rfind("velmora_image: map: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), Bytes::npos) << r.err;
        EXPECT_NE(r.err.find("usage: velmora_image map IMAGE [IMAGE2] -o OUT"), Bytes::npos);
    }
    // Checked once after the loop: map.svg is named in nearly all rows, so one run that wrote
    // despite its error would show here.
    EXPECT_FALSE(fs::exists(path("map.svg")));
    const auto help = run({"map", "--help"});
    EXPECT_EQ(help.status, 0);
    // Help that was asked for goes to standard output with status 0, whereas the same usage line
    // after an error goes to standard error.
    EXPECT_EQ(help.out.rfind(test::console("usage: velmora_image map IMAGE [IMAGE2] -o OUT"), 0), 0u);
    // The blanks around the name match the command's row in the general help, not the word "map"
    // within a sentence.
    EXPECT_NE(run({"--help"}).out.find("  map     "), Bytes::npos);
}

} // namespace
