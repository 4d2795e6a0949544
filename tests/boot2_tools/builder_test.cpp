// The builder run as its own process: console bytes, exit status, files.

#include "tests/reference/download_model.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using test::Bytes;
using test::exit_status;
namespace fs = std::filesystem;

const std::string builder = fs::absolute(BUILDER_PATH).string();

class Builder : public test::TempDirTest {
protected:
    // Runs the builder in this test's folder.
    test::RunResult build(const std::vector<std::string>& args, test::RunOptions options = {})
    {
        argv_ = {builder};
        argv_.insert(argv_.end(), args.begin(), args.end());
        return run_here(builder, args, options);
    }
    // The console text of the last run, line breaks as the platform writes them.
    static ::testing::AssertionResult printed(const Bytes& text, const test::RunResult& r)
    {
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

    Bytes expected(0x5000, '\xFF');
    expected.replace(0, boot.size(), boot);
    expected.replace(0x2000, 256, Bytes(256, '\0'));
    expected.replace(0x2000, 24, test::from_hex("01000000 00000000 882dfd2d 00300000 09000000 00000000"));
    expected.replace(0x2020, 4, test::from_hex("00000010"));
    expected.replace(0x2030, 24, test::from_hex("01000000 00800000 d09865ca 00400000 03000000 00000000"));
    expected.replace(0x2050, 4, test::from_hex("00000011"));
    expected.replace(0x20F0, 4, test::from_hex("fae597e1"));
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
    ASSERT_EQ(out.size(), 0xB000u);
    EXPECT_TRUE(test::same_bytes(ref::image(boot, app1, app2), out));
    // The single byte behind the last whole word stays as read.
    EXPECT_EQ(out[0x8000], app1.bytes[0x5000]);
    EXPECT_EQ(out.substr(0x3000, 4), (Bytes{app1.bytes[3], app1.bytes[2], app1.bytes[1], app1.bytes[0]}));
}

TEST_F(Builder, ImagesAcrossSizes)
{
    struct Case {
        std::size_t boot, app1, app2;
        std::uint32_t addr1, addr2;
    };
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
        const auto r = build({"boot", "app", c.address, c.state, "app", c.address, c.state, "out"});
        ASSERT_EQ(r.status, 0) << r.out;
        const Bytes out = test::read_file(path("out"));
        for (std::size_t entry : {0x2000u, 0x2030u}) {
            EXPECT_EQ(ref::get32(out, entry), c.active) << c.state << " " << c.address;
            EXPECT_EQ(ref::get32(out, entry + 4), c.attribute) << c.state << " " << c.address;
            EXPECT_EQ(ref::get32(out, entry + 8), ref::crc32_0("12345"));
            EXPECT_EQ(ref::get32(out, entry + 16), 5u);
        }
        const bool high = std::stoul(c.address, nullptr, 16) >= 0x11000000;
        EXPECT_EQ(out.substr(0x3000, 6), high ? "43215\xFF" : "12345\xFF") << c.address;
        const std::string echoed = std::to_string(c.echoed);
        EXPECT_NE(r.out.find(test::console("status1=" + echoed + "\nstatus2=" + echoed + "\n")), Bytes::npos) << r.out;
    }
}

TEST_F(Builder, TooFewArgumentsGiveUsage)
{
    for (std::size_t n : {0u, 1u, 7u}) {
        const auto r = build(std::vector<std::string>(n, "x"));
        EXPECT_EQ(r.status, exit_status(-1));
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
    EXPECT_EQ(r.out.substr(0, test::console(ref::count_line(11)).size()), test::console(ref::count_line(11)));
    EXPECT_FALSE(fs::exists(path("extra")));
}

TEST_F(Builder, KeystrokeWaitHoldsUntilACharacterArrives)
{
    test::RunOptions options;
    options.stdin_source = test::Stdin::pipe; // stays open until the test writes
    options.cwd = dir_;
    test::Child child = test::start_program(builder, {}, options);
    EXPECT_TRUE(test::still_running(child, 300));
    test::write_stdin(child, "\n");
    const auto r = test::finish_program(child);
    EXPECT_EQ(r.status, exit_status(-1));
}

TEST_F(Builder, MissingInputIsNamedAndNoOutputWritten)
{
    test::write_file(path("boot"), "b");
    test::write_file(path("app"), "a");
    test::write_file(path("out"), "old");
    // The first input that cannot be opened, in reading order, is named.
    const char* const cases[][4] = {
        {"none1", "none2", "none3", "none1"},
        {"boot", "none2", "none3", "none2"},
        {"boot", "app", "none3", "none3"},
    };
    for (const auto& c : cases) {
        const auto r = build({c[0], c[1], "0", "1", c[2], "0", "1", "out"});
        EXPECT_EQ(r.status, exit_status(-1));
        EXPECT_TRUE(printed(head() + "\nCan not open the path: " + c[3] + " \n", r));
        EXPECT_EQ(test::read_file(path("out")), "old");
    }
}

TEST_F(Builder, EmptyPathsCannotBeOpened)
{
    const auto r = build({"", "", "0", "1", "", "0", "1", "out"});
    EXPECT_EQ(r.status, exit_status(-1));
    EXPECT_TRUE(printed(head() + "\nCan not open the path:  \n", r));
    EXPECT_FALSE(fs::exists(path("out")));
}

TEST_F(Builder, OutputThatCannotBeOpened)
{
    test::write_file(path("boot"), "");
    const auto r = build({"boot", "boot", "0", "1", "boot", "0", "1", "no/such/out"});
    EXPECT_EQ(r.status, exit_status(-1));
    EXPECT_TRUE(printed(head() + "\nCan not open the path: no/such/out \n", r));
}

TEST_F(Builder, OutputReplacesAnOlderFile)
{
    const ref::App app{"abcdefgh", 0x10000000, 1, false};
    test::write_file(path("app"), app.bytes);
    test::write_file(path("boot"), "boot");
    test::write_file(path("out"), Bytes(0x10000, 'x'));
    ASSERT_EQ(build({"boot", "app", "0x10000000", "1", "app", "0x10000000", "1", "out"}).status, 0);
    EXPECT_TRUE(test::same_bytes(ref::image("boot", app, app), test::read_file(path("out"))));
    EXPECT_EQ(test::names_in(dir_), (std::vector<std::string>{"app", "boot", "out"}));
}

TEST_F(Builder, OutputThatNamesAnInputIsRefused)
{
    test::write_file(path("boot"), "boot");
    test::write_file(path("app1"), "app1");
    test::write_file(path("app2"), "app2");
    fs::create_directory(path("sub"));
    for (const char* input : {"boot", "app1", "app2"}) {
        std::vector<std::string> spellings{input, std::string("./") + input, std::string("sub/../") + input};
        fs::create_hard_link(path(input), path("hard"));
        spellings.push_back("hard");
        if (test::on_windows())
            spellings.push_back(std::string(1, static_cast<char>(std::toupper(input[0]))) + (input + 1));
        std::error_code ec;
        fs::create_symlink(path(input), path("soft"), ec);
        if (!ec) // Wine makes no symbolic links
            spellings.push_back("soft");
        for (const std::string& out : spellings) {
            const auto r = build({"boot", "app1", "0", "1", "app2", "0", "1", out});
            EXPECT_EQ(r.status, exit_status(-1)) << out;
            EXPECT_TRUE(printed(head() + "\nOutput is an input file: " + out + " \n", r)) << out;
            EXPECT_EQ(test::read_file(path("boot")), "boot");
            EXPECT_EQ(test::read_file(path("app1")), "app1");
            EXPECT_EQ(test::read_file(path("app2")), "app2");
        }
        fs::remove(path("hard"));
        fs::remove(path("soft"), ec);
    }
}

TEST_F(Builder, InputsWithoutALengthAreRefusedBeforeOutput)
{
    test::write_file(path("boot"), "");
    test::write_file(path("out"), "old");
    fs::create_directory(path("dir"));
    test::make_sparse_file(path("2g"), 0x80000000);
    std::vector<std::string> inputs{"dir", "2g"};
#ifdef _WIN32
    inputs.insert(inputs.end(), {"NUL", "CON"}); // devices; Windows has no FIFOs in its folders
#else
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    inputs.insert(inputs.end(), {"fifo", "/dev/zero"});
#endif
    for (const std::string& bad : inputs) {
        const std::vector<std::string> cases[] = {
            {bad, "boot", "0", "1", "boot", "0", "1", "out"},
            {"boot", bad, "0", "1", "boot", "0", "1", "out"},
            {"boot", "boot", "0", "1", bad, "0", "1", "out"},
        };
        // Wine gives a program without a console no CON to open: the open fails.
        const char* message =
            bad == "CON" && test::under_wine() ? "\nCan not open the path: " : "\nCan not measure the path: ";
        for (const auto& args : cases) {
            const auto r = build(args);
            EXPECT_EQ(r.status, exit_status(-1)) << bad;
            EXPECT_TRUE(printed(head() + message + bad + " \n", r));
            EXPECT_EQ(test::read_file(path("out")), "old");
        }
    }
}

TEST_F(Builder, ReadErrorIsNamedAndNoOutputWritten)
{
    if (!test::can_fail_reads())
        GTEST_SKIP() << "no read can be made to fail here: the fread shim needs Linux's loader "
                        "and no sanitizer, and Wine does not let a file lock fail a read";
    test::write_file(path("boot"), "boot");
    test::write_file(path("out"), "old");
    test::RunOptions options;
    options.fail_reads = true;
    const auto r = build({"boot", "boot", "0", "1", "boot", "0", "1", "out"}, options);
    EXPECT_EQ(r.status, exit_status(-1));
    EXPECT_TRUE(printed(head() + "\nCan not read the path: boot \n", r));
    EXPECT_EQ(test::read_file(path("out")), "old");
}

TEST_F(Builder, BootloaderLimitIs0x2000Bytes)
{
    test::write_file(path("app"), "");
    test::write_file(path("boot"), test::pattern(0x2001, 9));
    auto r = build({"boot", "app", "0", "1", "app", "0", "1", "out"});
    EXPECT_EQ(r.status, exit_status(-1));
    EXPECT_TRUE(printed(head() + "\nBootloader larger than 0x2000 bytes: boot \n", r));
    EXPECT_FALSE(fs::exists(path("out")));

    test::write_file(path("boot"), test::pattern(0x2000, 9));
    r = build({"boot", "app", "0", "1", "app", "0", "1", "out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(test::read_file(path("out")).substr(0, 0x2000), test::pattern(0x2000, 9));
}

TEST_F(Builder, ImageBeyondA32BitSizeIsRefused)
{
    test::write_file(path("boot"), "");
    test::make_sparse_file(path("big"), 0x40000000);
    test::write_file(path("out"), "old");
    const auto r = build({"boot", "big", "0", "1", "big", "0", "1", "out"});
    EXPECT_EQ(r.status, exit_status(-3));
    EXPECT_TRUE(printed(head() + "image larger than 0x7fffffff bytes fail !\n", r));
    EXPECT_EQ(test::read_file(path("out")), "old");
}

TEST_F(Builder, AllocationFailure)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    if (test::on_windows())
        GTEST_SKIP() << "no limit on a child's address space here (RLIMIT_AS is POSIX)";
    test::write_file(path("boot"), "");
    test::make_sparse_file(path("big"), 0x30000000); // 768 MiB each, a 1.5 GiB image
    test::RunOptions options;
    options.address_space_limit = 512u << 20;
    const auto r = build({"boot", "big", "0", "1", "big", "0", "1", "out"}, options);
    EXPECT_EQ(r.status, exit_status(-3));
    EXPECT_TRUE(printed(head() + "malloc memory fail !\n", r));
    EXPECT_FALSE(fs::exists(path("out")));
}

TEST_F(Builder, AFailedOrKilledWriteLeavesThePreviousImage)
{
    if (test::on_windows())
        GTEST_SKIP() << "no limit on a child's file size here (RLIMIT_FSIZE is POSIX)";
    test::write_file(path("boot"), "");
    test::write_file(path("app"), test::pattern(0x10000, 1));
    for (bool killed : {false, true}) {
        for (bool existed : {true, false}) {
            fs::remove(path("out"));
            if (existed) {
                test::write_file(path("out"), "previous image");
                fs::permissions(path("out"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            }
            test::RunOptions options;
            options.file_size_limit = 0x8000; // the image is 0x23000 bytes
            options.file_size_signal = killed;
            const auto r = build({"boot", "app", "0", "1", "app", "0", "1", "out"}, options);
            if (killed) {
                EXPECT_EQ(r.status, -1000); // SIGXFSZ
            } else {
                EXPECT_EQ(r.status, exit_status(-1));
                EXPECT_TRUE(printed(head() + "\nCan not write the path: out \n", r));
            }
            EXPECT_EQ(fs::exists(path("out")), existed) << killed;
            if (existed) {
                EXPECT_EQ(test::read_file(path("out")), "previous image") << killed;
                EXPECT_EQ(fs::status(path("out")).permissions(),
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            }
            if (!killed) { // a hard kill may leave the temporary file, never under the output name
                EXPECT_EQ(test::names_in(dir_).size(), existed ? 3u : 2u);
            }
        }
    }
}

TEST_F(Builder, AFullFilesystemLeavesThePreviousImage)
{
    test::SmallFilesystem small(path("small"), 0x10000);
    if (!small.mounted())
        GTEST_SKIP() << "no small file system can be mounted here (needs root and a mount namespace that allows it)";
    test::write_file(path("boot"), "");
    test::write_file(path("app"), test::pattern(0x8000, 1));
    test::write_file(path("small/out"), Bytes(0x9000, 'p'));
    const auto r = build({"boot", "app", "0", "1", "app", "0", "1", "small/out"});
    EXPECT_EQ(r.status, exit_status(-1));
    EXPECT_TRUE(printed(head() + "\nCan not write the path: small/out \n", r));
    EXPECT_EQ(test::read_file(path("small/out")), Bytes(0x9000, 'p'));
    EXPECT_EQ(test::names_in(path("small")), std::vector<std::string>{"out"});
}

TEST_F(Builder, InterruptedWhileWritingLeavesNoTemporaryFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "no Ctrl+C can be sent to a child without a console here";
#else
    test::write_file(path("boot"), "");
    test::make_sparse_file(path("big"), 0x10000000); // a 512 MiB image
    // Every signal that ends the process and can be caught removes a named
    // temporary file; an unnamed one (Linux) leaves nothing even after SIGKILL.
    struct Case {
        int signal;
        bool named; // O_TMPFILE refused, as on a file system without it
    };
    const Case cases[] = {{SIGINT, false}, {SIGKILL, false}, {SIGHUP, true}, {SIGINT, true},
                          {SIGQUIT, true}, {SIGTERM, true},  {SIGPIPE, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("signal " + std::to_string(c.signal) + (c.named ? ", named" : ""));
        if (c.named && !test::can_fail_reads())
            continue; // no shim can refuse O_TMPFILE here
        test::write_file(path("out"), "previous image");
        test::RunOptions options;
        options.cwd = dir_;
        options.named_temp_files = c.named;
        test::Child child = test::start_program(builder, {"boot", "big", "0", "1", "big", "0", "1", "out"}, options);
        // The temporary file appears when the writing starts.
        bool named = false, unnamed = false;
        for (int i = 0; i < 20000 && !named && !unnamed; ++i) {
            for (const std::string& name : test::names_in(dir_))
                named = named || name.rfind(".out.tmp-", 0) == 0;
            unnamed = !named && test::has_unnamed_file_in(child, dir_);
            if (!named && !unnamed && !test::still_running(child, 1))
                break;
        }
        ASSERT_TRUE(named || unnamed);
        EXPECT_EQ(named, c.named);
        // Where the file system has no unnamed files, SIGKILL would leave the named one.
        test::send_signal(child, c.signal != SIGKILL || unnamed ? c.signal : SIGINT);
        const auto r = test::finish_program(child);
        EXPECT_EQ(test::names_in(dir_), (std::vector<std::string>{"big", "boot", "out"}));
        if (r.status == -1000) { // else the image was whole before the signal came
            EXPECT_EQ(test::read_file(path("out")), "previous image");
        } else {
            EXPECT_EQ(fs::file_size(path("out")), 0x20003000u);
        }
    }
#endif
}

TEST_F(Builder, ASymbolicLinkOutputStaysALink)
{
    if (!make_linked_output())
        GTEST_SKIP() << "no symbolic links here (Wine makes none)";
    test::write_file(path("boot"), "");
    test::write_file(path("app"), test::pattern(0x10000, 1));
    test::RunOptions options;
    options.file_size_limit = 0x8000;
    auto r = build({"boot", "app", "0", "1", "app", "0", "1", "link"}, options);
    EXPECT_EQ(r.status, exit_status(-1));
    EXPECT_EQ(test::read_file(path("sub/target")), "previous image");
    EXPECT_TRUE(fs::is_symlink(path("link")));

    r = build({"boot", "app", "0", "1", "app", "0", "1", "link"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(fs::file_size(path("sub/target")), 0x23000u);
    EXPECT_EQ(test::names_in(path("sub")), std::vector<std::string>{"target"});
}

TEST_F(Builder, InputsThatDoNotHoldTheirMeasuredLength)
{
    test::write_file(path("boot"), "boot");
    test::write_file(path("app"), test::pattern(1000, 1));
    test::write_file(path("out"), "previous image");
    std::vector<std::string> liars{test::file_longer_than_its_bytes(), test::file_shorter_than_its_bytes()};
    std::erase(liars, "");
    if (liars.empty())
        GTEST_SKIP() << "no system files here that misstate their length";
    for (const std::string& liar : liars) {
        const std::vector<std::string> cases[] = {
            {liar, "app", "0", "1", "app", "0", "1", "out"},
            {"boot", liar, "0", "1", "app", "0", "1", "out"},
            {"boot", "app", "0", "1", liar, "0", "1", "out"},
        };
        for (const auto& args : cases) {
            const auto r = build(args);
            if (args[0] == liar && fs::file_size(liar) > 0x2000) {
                EXPECT_EQ(r.status, exit_status(-1));
                continue; // too large a bootloader to be read at all
            }
            EXPECT_EQ(r.status, exit_status(-1)) << liar;
            EXPECT_TRUE(printed(head() + "\nCan not read the path: " + liar + " \n", r)) << liar;
            EXPECT_EQ(test::read_file(path("out")), "previous image");
        }
    }
}

TEST_F(Builder, AnInputThatShrinksWhileReadIsAReadFailure)
{
    if (!test::can_fail_reads())
        GTEST_SKIP() << "no read can be made short here: the fread shim needs Linux's loader and no sanitizer";
    test::write_file(path("boot"), "boot");
    test::write_file(path("out"), "previous image");
    test::RunOptions options;
    options.shrink_reads = true;
    const auto r = build({"boot", "boot", "0", "1", "boot", "0", "1", "out"}, options);
    EXPECT_EQ(r.status, exit_status(-1));
    EXPECT_TRUE(printed(head() + "\nCan not read the path: boot \n", r));
    EXPECT_EQ(test::read_file(path("out")), "previous image");
}

TEST_F(Builder, WriteToAFullDeviceFailsAndTheDeviceStays)
{
    const std::string full = test::full_device();
    if (full.empty())
        GTEST_SKIP() << "no device here that fails every write";
    test::write_file(path("boot"), "");
    const auto r = build({"boot", "boot", "0", "1", "boot", "0", "1", full});
    EXPECT_EQ(r.status, exit_status(-1));
    EXPECT_TRUE(printed(
        ref::run_head(argv_, "0x00000000", "0x00000000", 1, 1) + "\nCan not write the path: " + full + " \n", r));
    if (!test::on_windows()) { // Wine shows the device to Windows programs as no file at all
        EXPECT_TRUE(fs::exists(full));
        EXPECT_EQ(build({"boot", "boot", "0", "1", "boot", "0", "1", "/dev/null"}).status, 0);
        EXPECT_TRUE(fs::exists("/dev/null"));
    }
}

} // namespace
