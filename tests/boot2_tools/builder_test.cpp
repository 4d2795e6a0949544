// The builder run as its own process: console bytes, exit status, files.

#include "tests/reference/download_model.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using test::Bytes;
using test::exit_status;
namespace fs = std::filesystem;

// Made absolute at startup, because each run works in the test's own folder, where a relative path
// would no longer lead to the program.
const std::string builder = fs::absolute(BUILDER_PATH).string();

// Fixture for runs in a temporary folder. build() records the arguments it passes, and the
// expected console text is made from that record, so head() and argv_ are meaningful only after a
// build() and describe the latest one.
class Builder : public test::TempDirTest {
protected:
    // Runs the builder in this test's folder.
    test::RunResult build(const std::vector<std::string>& args, test::RunOptions options = {})
    {
        // Started afresh for each run; a test that builds twice would otherwise expect both
        // argument lists echoed.
        argv_ = {builder};
        argv_.insert(argv_.end(), args.begin(), args.end());
        return run_here(builder, args, options);
    }
    // The console text of the last run, line breaks as the platform writes them.
    static ::testing::AssertionResult printed(const Bytes& text, const test::RunResult& r)
    {
        // Compares the whole output, not a part of it, so an additional line fails the test too.
        return test::same_bytes(test::console(text), r.out);
    }
    // What the last run printed up to its outcome, for addresses and states
    // that all read as 0x0 and 1.
    Bytes head() const { return ref::run_head(argv_, "0x00000000", "0x00000000", 1, 1); }
    std::vector<std::string> argv_; // the last run's argument vector, program first
};

TEST_F(Builder, CheckValueExample)
{
    const Bytes boot = test::pattern(0x1234, 1);
    test::write_file(path("boot"), boot);
    test::write_file(path("app1"), "123456789");
    test::write_file(path("app2"), "abc");

    const auto r = build({"boot", "app1", "0x10000000", "1", "app2", "0x11000000", "2", "out.bin"});

    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(printed(ref::run_head(argv_, "0x10000000", "0x11000000", 1, 2) + "updata file success !\n", r));

    // The bootloader region and table end at 0x3000. Nine bytes of APP1 and three of APP2 each
    // take a full 0x1000, which gives 0x5000, and whatever no part covers stays 0xFF.
    Bytes expected(0x5000, '\xFF');
    expected.replace(0, boot.size(), boot);
    // The table's 256 bytes are zero where no field is set, unlike the 0xFF that fills the rest of
    // its region.
    expected.replace(0x2000, 256, Bytes(256, '\0'));
    expected.replace(0x2000, 24, test::from_hex("01000000 00000000 882dfd2d 00300000 09000000 00000000"));
    expected.replace(0x2020, 4, test::from_hex("00000010"));
    // The second word is 0x8000 for APP2 alone, as it has both an address of 0x11000000 and state
    // 2. The fourth word, 0x4000, is where its bytes start in the image.
    expected.replace(0x2030, 24, test::from_hex("01000000 00800000 d09865ca 00400000 03000000 00000000"));
    expected.replace(0x2050, 4, test::from_hex("00000011"));
    expected.replace(0x20F0, 4, test::from_hex("fae597e1"));
    // APP1 has the address 0x10000000, below the limit for reversing, so its bytes stay in order.
    expected.replace(0x3000, 9, "123456789");
    expected.replace(0x4000, 3, "abc"); // fewer than four bytes: nothing to reverse
    EXPECT_TRUE(test::same_bytes(expected, test::read_file(path("out.bin"))));
}

TEST_F(Builder, WorkedLayoutExampleWithReversedApp1)
{
    const Bytes boot = test::pattern(0x1234, 2);
    const ref::App app1{test::pattern(0x5001, 3), 0x11000000, 1, false};
    const ref::App app2{test::pattern(0x2000, 4), 0x10000000, 0, false};
    test::write_file(path("boot"), boot);
    test::write_file(path("app1"), app1.bytes);
    test::write_file(path("app2"), app2.bytes);

    const auto r = build({"boot", "app1", "11000000", "1", "app2", "0x10000000", "0", "out"});

    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes out = test::read_file(path("out"));
    // APP1's 0x5001 bytes from 0x3000 end at 0x8001 and are rounded up to 0x9000; APP2 adds
    // 0x2000, giving 0xB000.
    ASSERT_EQ(out.size(), 0xB000u);
    EXPECT_TRUE(test::same_bytes(ref::image(boot, app1, app2), out));
    // The single byte behind the last whole word stays as read.
    EXPECT_EQ(out[0x8000], app1.bytes[0x5000]);
    // Bytes are reversed within each four-byte word, so the first word in the image is APP1's
    // bytes 3, 2, 1, 0.
    EXPECT_EQ(out.substr(0x3000, 4), (Bytes{app1.bytes[3], app1.bytes[2], app1.bytes[1], app1.bytes[0]}));
}

TEST_F(Builder, ImagesAcrossSizes)
{
    struct Case {
        std::size_t boot, app1, app2;
        std::uint32_t addr1, addr2;
    };
    // The sizes aim at the edges: 4098 and 4097 leave two and one bytes behind the last whole
    // word, 0x80007 leaves three. The addresses include 0x10FFFFFF, the last value that does not
    // reverse, next to 0x11000000, the first that does.
    const Case cases[] = {
        {0, 0, 0, 0x10000000, 0x10000000},           // smallest image: 0x3000 bytes
        {0x2000, 0, 0x1001, 0x11000000, 0xFFFFFFFF}, // full bootloader region, empty APP1
        {5, 0x1000, 5, 0x10FFFFFF, 0x11000000},
        {1, 4098, 4097, 0x11000000, 0x11000000},
        {7, 0x80007, 0x40001, 0x11000000, 0x10000000}, // read in several pieces, an odd tail
    };
    for (const Case& c : cases) {
        const Bytes boot = test::pattern(c.boot, 5);
        const ref::App app1{test::pattern(c.app1, 6), c.addr1, 1, false};
        const ref::App app2{test::pattern(c.app2, 7), c.addr2, 1, false};
        test::write_file(path("boot"), boot);
        test::write_file(path("app1"), app1.bytes);
        test::write_file(path("app2"), app2.bytes);
        // "0x" and eight digits with the closing zero take 11 of the 16 characters.
        char a1[16], a2[16];
        std::snprintf(a1, sizeof a1, "0x%08x", static_cast<unsigned>(c.addr1));
        std::snprintf(a2, sizeof a2, "0x%08x", static_cast<unsigned>(c.addr2));

        const auto r = build({"boot", "app1", a1, "1", "app2", a2, "1", "out"});

        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(test::same_bytes(ref::image(boot, app1, app2), test::read_file(path("out"))))
            << "sizes " << c.boot << ", " << c.app1 << ", " << c.app2;
    }
}

TEST_F(Builder, StatesGiveActiveFlagAndMarker)
{
    struct Case {
        const char* state;
        const char* address;
        int echoed;
        std::uint32_t active, attribute;
    };
    // The state is read as hexadecimal and cut to a signed byte: 0x102 becomes 2 and gets the
    // marker, while 0x100 becomes 0 and is inactive. A negative state such as 0x80 is active,
    // being nonzero, yet gets no marker because it is below 2.
    const Case cases[] = {
        {"2", "0x11000000", 2, 1, 0x8000},      {"1", "0x11000000", 1, 1, 0},
        {"2", "0x10FFFFFF", 2, 1, 0},           {"2", "0xFFFFFFFF", 2, 1, 0x8000},
        {"0x7F", "0x11000000", 127, 1, 0x8000}, {"0x80", "0x11000000", -128, 1, 0},
        {"FF", "0x11000000", -1, 1, 0},         {"0x100", "0x11000000", 0, 0, 0},
        {"0x102", "0x11000000", 2, 1, 0x8000},  {"0", "0x11000000", 0, 0, 0},
    };
    test::write_file(path("boot"), "");
    test::write_file(path("app"), "12345"); // reversed by the address alone
    for (const Case& c : cases) {
        // One file, address and state serve both applications, so the two table entries must agree
        // in the fields checked below.
        const auto r = build({"boot", "app", c.address, c.state, "app", c.address, c.state, "out"});
        ASSERT_EQ(r.status, 0) << r.out;
        const Bytes out = test::read_file(path("out"));
        for (std::size_t entry : {0x2000u, 0x2030u}) {
            EXPECT_EQ(ref::get32(out, entry), c.active) << c.state << " " << c.address;
            EXPECT_EQ(ref::get32(out, entry + 4), c.attribute) << c.state << " " << c.address;
            // The checksum covers the file's bytes as read, even where the image holds them
            // reversed.
            EXPECT_EQ(ref::get32(out, entry + 8), ref::crc32_0("12345"));
            EXPECT_EQ(ref::get32(out, entry + 16), 5u);
        }
        // Base 16 lets stoul accept the 0x prefix, and the unsigned comparison puts 0xFFFFFFFF
        // among the high addresses.
        const bool high = std::stoul(c.address, nullptr, 16) >= 0x11000000;
        // Only the word "1234" turns round; the fifth byte stays, and the 0xFF after it shows
        // where the filling begins.
        EXPECT_EQ(out.substr(0x3000, 6), high ? "43215\xFF" : "12345\xFF") << c.address;
        const std::string echoed = std::to_string(c.echoed);
        EXPECT_NE(r.out.find(test::console("status1=" + echoed + "\nstatus2=" + echoed + "\n")), Bytes::npos) << r.out;
    }
}

TEST_F(Builder, TooFewArgumentsGiveUsage)
{
    // Eight arguments are needed, so 7 is the largest count that still gives the usage text.
    for (std::size_t n : {0u, 1u, 7u}) {
        const auto r = build(std::vector<std::string>(n, "x"));
        EXPECT_EQ(r.status, exit_status(-1));
        // The printed count includes the program's own name, hence one more than was passed.
        EXPECT_TRUE(printed(ref::count_line(static_cast<int>(n) + 1) + ref::usage_text(), r));
    }
    EXPECT_TRUE(fs::is_empty(dir_)); // nothing opened or created
}

TEST_F(Builder, ExtraArgumentsAreCountedAndIgnored)
{
    test::write_file(path("boot"), "");
    test::write_file(path("app"), "");
    const auto r = build({"boot", "app", "0", "0", "app", "0", "0", "out", "extra", "more"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(printed(ref::run_head(argv_, "0x00000000", "0x00000000", 0, 0) + "updata file success !\n", r));
    // Ten arguments and the program make 11: the two extra ones are counted although they are not
    // used.
    EXPECT_EQ(r.out.substr(0, test::console(ref::count_line(11)).size()), test::console(ref::count_line(11)));
    EXPECT_FALSE(fs::exists(path("extra")));
}

TEST_F(Builder, KeystrokeWaitHoldsUntilACharacterArrives)
{
    // Started by hand because build() returns only once the program has ended, and here it must be
    // seen waiting.
    test::RunOptions options;
    options.stdin_source = test::Stdin::pipe; // stays open until the test writes
    options.cwd = dir_;
    test::Child child = test::start_program(builder, {}, options);
    // Has to come before the write: a builder that did not wait for a key would have ended
    // already.
    EXPECT_TRUE(test::still_running(child, 300));
    test::write_stdin(child, "\n");
    const auto r = test::finish_program(child);
    // No arguments were given, so the status is that of the usage case, returned once the
    // character has arrived.
    EXPECT_EQ(r.status, exit_status(-1));
}

TEST_F(Builder, EmptyPathsCannotBeOpened)
{
    const auto r = build({"", "", "0", "1", "", "0", "1", "out"});
    EXPECT_EQ(r.status, exit_status(-1));
    // The empty path stands between the message's two blanks, which is why two spaces come before
    // the line break. Addresses of 0 and states of 1 are passed so that head() fits.
    EXPECT_TRUE(printed(head() + "\nCan not open the path:  \n", r));
    EXPECT_FALSE(fs::exists(path("out")));
}

TEST_F(Builder, OutputReplacesAnOlderFile)
{
    const ref::App app{"abcdefgh", 0x10000000, 1, false};
    test::write_file(path("app"), app.bytes);
    test::write_file(path("boot"), "boot");
    // The old file's 0x10000 bytes are longer than the new image's 0x5000, so an overwrite without
    // truncation would leave a tail of 'x' and fail the comparison.
    test::write_file(path("out"), Bytes(0x10000, 'x'));
    ASSERT_EQ(build({"boot", "app", "0x10000000", "1", "app", "0x10000000", "1", "out"}).status, 0);
    EXPECT_TRUE(test::same_bytes(ref::image("boot", app, app), test::read_file(path("out"))));
    // The list of names also shows that no temporary file is left beside the output.
    EXPECT_EQ(test::names_in(dir_), (std::vector<std::string>{"app", "boot", "out"}));
}

TEST_F(Builder, BootloaderLimitIs0x2000Bytes)
{
    test::write_file(path("app"), "");
    // The table starts at 0x2000, so a bootloader one byte longer would run into it.
    test::write_file(path("boot"), test::pattern(0x2001, 9));
    auto r = build({"boot", "app", "0", "1", "app", "0", "1", "out"});
    EXPECT_EQ(r.status, exit_status(-1));
    EXPECT_TRUE(printed(head() + "\nBootloader larger than 0x2000 bytes: boot \n", r));
    // Checked before the second run, which creates this file.
    EXPECT_FALSE(fs::exists(path("out")));

    test::write_file(path("boot"), test::pattern(0x2000, 9));
    r = build({"boot", "app", "0", "1", "app", "0", "1", "out"});
    EXPECT_EQ(r.status, 0);
    // A bootloader that fills its region exactly is taken whole, with no filling before the table.
    EXPECT_EQ(test::read_file(path("out")).substr(0, 0x2000), test::pattern(0x2000, 9));
}

TEST_F(Builder, ImageBeyondA32BitSizeIsRefused)
{
    test::write_file(path("boot"), "");
    // Used for both applications: 2 * 0x40000000 + 0x3000 is 0x80003000, beyond 0x7fffffff, though
    // one of them alone would fit. A sparse file gives the size without writing the data.
    test::make_sparse_file(path("big"), 0x40000000);
    test::write_file(path("out"), "old");
    const auto r = build({"boot", "big", "0", "1", "big", "0", "1", "out"});
    EXPECT_EQ(r.status, exit_status(-3));
    EXPECT_TRUE(printed(head() + "image larger than 0x7fffffff bytes fail !\n", r));
    // The refusal must come before the output is touched, so the older file keeps its content.
    EXPECT_EQ(test::read_file(path("out")), "old");
}

} // namespace
