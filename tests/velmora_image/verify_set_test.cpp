// velmora_image build/wrap --verify and set, run as their own processes: the
// image made compared with a released one, and a released one's states set.
// Expected images come from the original programs.

#include "tests/reference/addressed_model.h"
#include "tests/reference/download_model.h"
#include "tests/support/json.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Runs the image tool as a separate process beside the original builder and wrapper, and checks
// exit statuses, report text and files made. Each test starts from a fixture that writes a
// bootloader and two applications and has the builder make image.bin with states 1 and 0. The
// tests then build, wrap or set with the tool under test and compare the outcome with that image
// or with a second one from the original programs. Processes get bare file names that must resolve
// in the test's own directory, which is why the program paths are made absolute here.
const std::string image_tool = fs::absolute(IMAGE_PATH).string();
const std::string builder = fs::absolute(BUILDER_PATH).string();
const std::string wrapper = fs::absolute(WRAPPER_PATH).string();

class VerifySet : public test::TempDirTest {
protected:
    // The base SetUp must come first, since path() names files in the directory that the tests
    // share with the processes they start. The application sizes, 5000 and 3001, are chosen so
    // that fill follows each; 3001 is also no multiple of four.
    void SetUp() override
    {
        TempDirTest::SetUp();
        test::write_file(path("boot"), "boot");
        test::write_file(path("app1"), test::pattern(5000, 1));
        test::write_file(path("app2"), test::pattern(3001, 2));
        original("image.bin", "1", "0");
    }
    test::RunResult run(const std::vector<std::string>& args) { return run_here(image_tool, args); }
    // The original builder's image of the two applications with these states.
    void original(const std::string& name, const std::string& state1, const std::string& state2)
    {
        // ASSERT_EQ may only be used in a function returning void, so this helper cannot hand back
        // a value.
        ASSERT_EQ(run_here(builder, {"boot", "app1", "0x10000000", state1, "app2", "0x11000000", state2, name}).status,
                  0);
    }
    // The defaults repeat what SetUp gave the builder, so build("image.bin") has to compare as
    // identical; another state2 makes the table differ while both applications stay the same.
    static std::vector<std::string> build(const std::string& verify, const std::string& state2 = "0")
    {
        return {"build",  "--boot", "boot",    "--app1",     "app1",     "--addr1", "0x10000000", "--state1", "1",
                "--app2", "app2",   "--addr2", "0x11000000", "--state2", state2,    "--verify",   verify};
    }
};

TEST_F(VerifySet, VerifyComparesTheImageMadeWithAReleasedOne)
{
    const Bytes image = test::read_file(path("image.bin"));
    test::write_file(path("image.hex"), ref::ihex_file({{0, image}})); // the same image in Intel HEX
    struct Change {
        std::size_t at;
        const char* line; // the report's line for it
    };
    // One changed byte per part of the image: bootloader, table, APP1, APP2 and the fill. APP1's
    // offset 17 is reported as +0x11, just as stored. APP2, at the high load address, is reported
    // in its given order: stored byte 4 comes out as +0x7, as when each group of four bytes is
    // reversed. Offset 3001 + 2 lies past APP2's last byte, 3000, so it counts as fill.
    const Change changes[] = {
        {0x2, "  bootloader region at 0x00000000 / 0x00000000: 1 byte differs"},
        {0x2010, "  APP1 size at 0x00002010"},
        {0x3000 + 17, "  APP1 at 0x00003000 / 0x00003000: 1 byte differs, the first at +0x11"},
        {0x5000 + 4, "  APP2 at 0x00005000 / 0x00005000: 1 byte differs, the first at +0x7"}, // in its given order
        {0x5000 + 3001 + 2, "APP2 fill"},
    };
    for (const Change& c : changes) {
        Bytes changed = image;
        // XOR with a nonzero mask changes the byte whatever it held, so each round has exactly one
        // differing byte.
        changed[c.at] ^= 0x40;
        test::write_file(path("changed.bin"), changed);
        const auto r = run(build("changed.bin"));
        EXPECT_EQ(r.status, 1) << c.line << r.err;
        EXPECT_NE(r.out.find(c.line), Bytes::npos) << r.out;
        EXPECT_NE(r.out.find("  they differ"), Bytes::npos) << r.out;
    }

    // The whole output is compared, not searched, so any extra line fails. The Intel HEX file
    // starts at address 0, which is also the default base.
    for (const char* name : {"image.bin", "image.hex"}) {
        const auto r = run(build(name));
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.out, test::console(std::string(name) + " / the image built: download images\n  identical\n"));
    }
    // image.bin has state 0 for APP2 and this build asks for 2, so the flag reads 0 on the
    // released side and 1 on the built side: IMAGE is always the first of the two values.
    auto r = run(build("image.bin", "2"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("APP2 active flag at 0x00002030: 0x00000000 / 0x00000001"), Bytes::npos) << r.out;
    std::vector<std::string> args = build("image.bin", "2");
    args.push_back("--json");
    r = run(args);
    EXPECT_EQ(r.status, 1);
    const test::Json doc = test::parse_json(r.out);
    EXPECT_EQ(doc.at("a").text, "image.bin");
    EXPECT_EQ(doc.at("b").text, "the image built");
    EXPECT_EQ(doc.at("compared_as").text, "download images");
    EXPECT_FALSE(doc.at("identical").boolean);
    EXPECT_EQ(doc.at("differences[0].what").text, "APP2 active flag");
    EXPECT_EQ(doc.at("differences[0].offset_a").integer(), 0x2030u);
    EXPECT_EQ(doc.at("differences[0].a").text, "0x00000000");
    EXPECT_EQ(doc.at("differences[0].b").text, "0x00000001");
    args = build("image.bin");
    args.push_back("--json");
    r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(test::parse_json(r.out).at("identical").boolean);
    EXPECT_TRUE(test::parse_json(r.out).at("differences").items.empty());

    // An input as IMAGE: compared, nothing written. Wrap verifies alike.
    r = run({"wrap", "app1", "--verify", "app1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::read_file(path("app1")), test::pattern(5000, 1));
    // The wrapper takes its two parameters as separate arguments, the tool as one list, "1,2";
    // boot.img is also needed by the refusals below.
    ASSERT_EQ(run_here(wrapper, {"app1", "boot.img", "1", "2"}).status, 0);
    EXPECT_EQ(run({"wrap", "app1", "--params", "1,2", "--verify", "boot.img"}).status, 0);

    // What stops a comparison: status 2, and nothing written.
    struct Refusal {
        std::vector<std::string> args;
        const char* message;
    };
    const Refusal refusals[] = {
        {{"wrap", "missing", "--verify", "boot.img"},
         "velmora_image: missing: cannot be opened: No such file or directory"},
        {{"wrap", "app1", "--verify", "missing"},
         "velmora_image: missing: cannot be opened: No such file or directory"},
        {{"wrap", "app1", "--verify", "boot.img", "-o", "x"},
         "velmora_image: wrap: -o and --verify exclude each other"},
        {{"wrap", "app1", "-o", "x", "--json"}, "velmora_image: wrap: --json goes with --verify"},
    };
    for (const Refusal& f : refusals) {
        r = run(f.args);
        EXPECT_EQ(r.status, 2) << f.message;
        // rfind with position 0 is a prefix test: the message must open the error output, and
        // usage text may follow it.
        EXPECT_EQ(r.err.rfind(test::console(std::string(f.message) + "\n"), 0), 0u) << r.err; // its first line
        EXPECT_FALSE(fs::exists(path("x")));
    }
}

TEST_F(VerifySet, SetGivesTheOriginalBuildersImageOfTheNewStates)
{
    // Each state by the builder's rules, at a low and a high load address:
    // the image equals the original builder's of the same states.
    struct Case {
        const char *state1, *state2;
    };
    // The marker for the high region needs a state from 2 to 0x7F and a load address of 0x11000000
    // or above. APP2 gets 1, 2, 0x80 and 0x7F, both ends of that range and the values just outside
    // it; APP1, at 0x10000000, gets 2 and 0x7F, which must not set it there.
    for (const Case& c : {Case{"0", "1"}, Case{"1", "2"}, Case{"2", "0x80"}, Case{"0x7F", "0x7F"}}) {
        const auto r = run({"set", "image.bin", "--state1", c.state1, "--state2", c.state2, "-o", "set.bin"});
        ASSERT_EQ(r.status, 0) << r.err;
        original("expected.bin", c.state1, c.state2);
        EXPECT_TRUE(test::same_bytes(test::read_file(path("expected.bin")), test::read_file(path("set.bin"))))
            << c.state1 << " " << c.state2;
    }
    // One state alone, into Intel HEX; diff shows exactly the fields set.
    auto r = run({"set", "image.bin", "--state2", "2", "-o", "set.hex"});
    ASSERT_EQ(r.status, 0) << r.err;
    original("expected.bin", "1", "2");
    char checksums[64];
    // The checksums are taken from the two builder images, so the expected text needs no fixed
    // numbers; the text is 23 characters long and fits the buffer.
    std::snprintf(checksums, sizeof checksums, "0x%08x / 0x%08x",
                  ref::get32(test::read_file(path("image.bin")), 0x20f0),
                  ref::get32(test::read_file(path("expected.bin")), 0x20f0));
    r = run({"diff", "image.bin", "set.hex"});
    // State 2 at 0x11000000 changes the active flag to 1 and the attribute to 0x8000, and the
    // checksum follows from them. Comparing the full report proves that no other field or region
    // moved.
    EXPECT_EQ(r.out, test::console("image.bin / set.hex: download images\n"
                                   "  APP2 active flag at 0x00002030: 0x00000000 / 0x00000001\n"
                                   "  APP2 attribute at 0x00002034: 0x00000000 / 0x00008000\n"
                                   "  table checksum at 0x000020f0: " +
                                   std::string(checksums) + "\n  they differ\n"))
        << r.err;
}

TEST_F(VerifySet, SetRefusesWhatItCannotSet)
{
    Bytes damaged = test::read_file(path("image.bin"));
    damaged[0x3000] ^= 1; // APP1's CRC fails
    test::write_file(path("damaged.bin"), damaged);
    test::write_file(path("empty"), "");
    // The builder's arguments go by position, so an image without APP2 is made with an empty file,
    // address 0 and state 0.
    ASSERT_EQ(run_here(builder, {"boot", "app1", "0x10000000", "1", "empty", "0", "0", "one.bin"}).status, 0);
    ASSERT_EQ(run_here(wrapper, {"app1", "boot.img"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"set", "boot.img", "--state1", "1", "-o", "x"},
         1,
         "velmora_image: boot.img: not a download image; only a download image has states"},
        {{"set", "damaged.bin", "--state1", "1", "-o", "x"},
         1,
         "velmora_image: damaged.bin: its checks do not all hold; --force sets the states all the same"},
        {{"set", "one.bin", "--state2", "1", "-o", "x"},
         1,
         "velmora_image: one.bin: has no APP2 (its size is 0); --state2 has nothing to set"},
        {{"set", "image.bin", "--state1", "1", "-o", "image.bin"},
         1,
         "velmora_image: image.bin: the output is the input image.bin; an image is never written over its input"},
    };
    for (const Case& c : cases) {
        // args[1] is the input image in each case. Its bytes are kept because the last case names
        // it as the output too, where looking for x would show nothing.
        const Bytes before = test::read_file(path(c.args[1]));
        const auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_EQ(r.err.rfind(test::console(std::string(c.message) + "\n"), 0), 0u) << r.err; // its first line
        EXPECT_FALSE(fs::exists(path("x")));
        EXPECT_EQ(test::read_file(path(c.args[1])), before);
    }
    // This has to stay after the loop: it creates x, whose absence the loop checks.
    EXPECT_EQ(run({"set", "damaged.bin", "--state1", "0", "-o", "x", "--force"}).status, 0);
}

} // namespace
