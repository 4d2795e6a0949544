// The wrapper run as its own process: console bytes, exit status, files.

#include "tests/reference/boot_model.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <regex>
#include <string>
#include <vector>

namespace {

using test::Bytes;
using test::exit_status;
namespace fs = std::filesystem;

const std::string wrapper = fs::absolute(WRAPPER_PATH).string();

const std::uint8_t no_params[4] = {};

class Wrapper : public test::TempDirTest {
protected:
    // Runs the wrapper in this test's folder.
    test::RunResult wrap(const std::vector<std::string>& args, test::RunOptions options = {})
    {
        args_ = args;
        return run_here(wrapper, args, options);
    }
    // Compares the console text after the banner, whose date and time are
    // checked by their form; line breaks as the platform writes them.
    static ::testing::AssertionResult printed(const Bytes& text, const test::RunResult& r)
    {
        const Bytes banner = r.out.substr(0, ref::banner_length);
        if (!std::regex_match(banner, std::regex(ref::banner_pattern)))
            return ::testing::AssertionFailure() << "banner: " << banner;
        return test::same_bytes(test::console(text), r.out.substr(banner.size()));
    }
    // The usage line and argument echo of the last run.
    Bytes head() const { return ref::head(args_); }
    std::vector<std::string> args_;
};

TEST_F(Wrapper, WorkedExampleInBothOrders)
{
    const Bytes input = test::pattern(0x1234, 1);
    test::write_file(path("in"), input);
    const std::uint8_t params[4] = {1, 2, 3, 4};

    auto r = wrap({"in", "out", "1", "2", "3", "4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(printed(head() + "\nInput file \"in\" raw size = 0x1234 byte \n -): ", r));
    Bytes out = test::read_file(path("out"));
    EXPECT_EQ(out.substr(0, 16), test::from_hex("00 55 00 13 02 01 04 03 6C 56 31 6D FF FF FF FF"));
    EXPECT_EQ(out.substr(0x100, 2), (Bytes{input[1], input[0]}));
    EXPECT_EQ(out.substr(0x1332, 2), (Bytes{input[0x1233], input[0x1232]}));
    EXPECT_TRUE(test::same_bytes(ref::boot_image(input, params, true), out));

    r = wrap({"in", "out", "1", "2", "3", "4", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(printed(head() + "\nInput file \"in\" raw size = 0x1234\n -): ", r));
    out = test::read_file(path("out"));
    EXPECT_EQ(out.substr(0, 16), test::from_hex("55 00 13 00 01 02 03 04 56 6C 6D 31 FF FF FF FF"));
    EXPECT_TRUE(test::same_bytes(ref::boot_image(input, params, false), out));
    EXPECT_EQ(out.substr(0x100, 0x1234), input);

    // The same input and arguments give the same file.
    ASSERT_EQ(wrap({"in", "again", "1", "2", "3", "4", "1"}).status, 0);
    EXPECT_EQ(test::read_file(path("again")), out);
}

TEST_F(Wrapper, InputLengths)
{
    for (std::size_t n : {1u, 2u, 3u, 255u, 256u, 257u, 0x1000u, 0x1001u}) {
        const Bytes input = test::pattern(n, static_cast<unsigned>(n));
        test::write_file(path("in"), input);
        for (bool swapped : {true, false}) {
            std::vector<std::string> args{"in", "out"};
            if (!swapped)
                args.insert(args.end(), {"0", "0", "0", "0", "1"});
            const auto r = wrap(args);
            ASSERT_EQ(r.status, 0) << n;
            const Bytes out = test::read_file(path("out"));
            EXPECT_EQ(out.size(), 256 + (n + 255) / 256 * 256);
            EXPECT_TRUE(test::same_bytes(ref::boot_image(input, no_params, swapped), out))
                << "length " << n << (swapped ? " swapped" : " plain");
        }
    }
    // One byte: in swapped order the fill byte comes first.
    test::write_file(path("in"), "\xAB");
    ASSERT_EQ(wrap({"in", "out"}).status, 0);
    EXPECT_EQ(test::read_file(path("out")).substr(0, 4), test::from_hex("00 55 00 01"));
    EXPECT_EQ(test::read_file(path("out")).substr(256, 2), "\xFF\xAB");
}

TEST_F(Wrapper, LargestPayloadAndBeyond)
{
    test::make_sparse_file(path("max"), 0xFFFF00);
    auto r = wrap({"max", "out"});
    ASSERT_EQ(r.status, 0);
    const Bytes out = test::read_file(path("out"));
    EXPECT_EQ(out.size(), 0x1000000u);
    EXPECT_EQ(out.substr(0, 4), test::from_hex("FF 55 00 FF"));
    EXPECT_TRUE(test::same_bytes(ref::boot_image(Bytes(0xFFFF00, '\0'), no_params, true), out));

    // 24 bits cannot describe a longer payload: refused, the output left as it was.
    test::make_sparse_file(path("over"), 0xFFFF01);
    test::write_file(path("out"), "previous image");
    r = wrap({"over", "out"});
    EXPECT_EQ(r.status, exit_status(-3));
    EXPECT_TRUE(printed(head() + "\nInput file \"over\" raw size = 0xffff01"
                                 "\n[Velmboot_tool]: input image file: \"over \" is larger than 0xFFFF00 bytes.\n",
                        r));
    EXPECT_EQ(test::read_file(path("out")), "previous image");
}

TEST_F(Wrapper, SwapSwitchAndParameters)
{
    struct Case {
        std::vector<std::string> args; // after IN OUT
        std::uint8_t params[4];
        bool swapped;
    };
    const Case cases[] = {
        {{}, {0, 0, 0, 0}, true},
        {{"5", "6", "7", "8"}, {5, 6, 7, 8}, true}, // six arguments: swapped
        {{"256", "-1", "300", "abc"}, {0x00, 0xFF, 0x2C, 0x00}, true},
        {{"0x10", "12abc", " 9", "+7", "1"}, {0, 12, 9, 7}, false},
        {{"0", "0", "0", "0", "01"}, {0, 0, 0, 0}, false},
        {{"0", "0", "0", "0", "+1"}, {0, 0, 0, 0}, false},
        {{"0", "0", "0", "0", "1abc"}, {0, 0, 0, 0}, false},
        {{"0", "0", "0", "0", "0"}, {0, 0, 0, 0}, true},
        {{"0", "0", "0", "0", "2"}, {0, 0, 0, 0}, true},
        {{"0", "0", "0", "0", "10"}, {0, 0, 0, 0}, true},
        {{"0", "0", "0", "0", ""}, {0, 0, 0, 0}, true},
        {{"0", "0", "0", "0", "word"}, {0, 0, 0, 0}, true},
        {{"0", "0", "0", "0", "4294967297"}, {0, 0, 0, 0}, true},
        {{"99999999999999999999", "4294967297", "0", "0", "1", "more", "1"}, {0xFF, 0x01, 0, 0}, false},
    };
    const Bytes input = test::pattern(0x301, 2);
    test::write_file(path("in"), input);
    for (const Case& c : cases) {
        std::vector<std::string> args{"in", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = wrap(args);
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(
            printed(head() + "\nInput file \"in\" raw size = 0x301" + (c.swapped ? " byte " : "") + "\n -): ", r));
        EXPECT_TRUE(test::same_bytes(ref::boot_image(input, c.params, c.swapped), test::read_file(path("out"))));
    }
}

TEST_F(Wrapper, TooFewArguments)
{
    auto r = wrap({});
    EXPECT_EQ(r.status, exit_status(-1));
    EXPECT_TRUE(printed(head() + "\n===Input ERROR!", r));
    r = wrap({"in"});
    EXPECT_EQ(r.status, exit_status(-1));
    EXPECT_TRUE(printed(head() + "\n===Input ERROR!", r));
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Wrapper, InputThatCannotBeOpened)
{
    test::write_file(path("out"), "old");
    const auto r = wrap({"missing", "out"});
    EXPECT_EQ(r.status, exit_status(-1));
    EXPECT_TRUE(printed(head() + "\n[Velmboot_tool]: cannot open input image file: \"missing \" for reading.\n", r));
    EXPECT_EQ(test::read_file(path("out")), "old");
}

TEST_F(Wrapper, OutputThatCannotBeOpened)
{
    test::write_file(path("in"), "abc");
    const auto r = wrap({"in", "no/such/out"});
    EXPECT_EQ(r.status, exit_status(-2));
    EXPECT_TRUE(
        printed(head() + "\n[Velmboot_tool]: cannot open output image file: \"no/such/out \" for writing.\n", r));
    EXPECT_EQ(test::read_file(path("in")), "abc");
}

TEST_F(Wrapper, EmptyInputLeavesTheOutputAsItWas)
{
    test::write_file(path("in"), "");
    test::write_file(path("out"), "old content");
    for (const char* out : {"out", "new"}) {
        const auto r = wrap({"in", out});
        EXPECT_EQ(r.status, exit_status(-3));
        EXPECT_TRUE(printed(head() + "\nInput file \"in\" raw size = 0x0\ninput file \" in \"  raw size(0) ERROR!", r));
    }
    EXPECT_EQ(test::read_file(path("out")), "old content");
    EXPECT_EQ(test::names_in(dir_), (std::vector<std::string>{"in", "out"}));
}

TEST_F(Wrapper, SameFileIsRefusedBeforeTheOutputIsOpened)
{
    const Bytes input = test::pattern(1000, 3);
    test::write_file(path("in"), input);
    fs::create_directory(path("sub"));
    fs::create_hard_link(path("in"), path("hard"));
    std::vector<std::string> others{"in", "./in", "sub/../in", "hard"};
    if (test::on_windows())
        others.push_back("IN"); // Windows file names ignore case
    std::error_code ec;
    fs::create_symlink(path("in"), path("soft"), ec);
    if (!ec) // Wine makes no symbolic links
        others.push_back("soft");
    for (const std::string& other : others) {
        const auto r = wrap({"in", other});
        EXPECT_EQ(r.status, exit_status(-2)) << other;
        EXPECT_TRUE(
            printed(head() + "\n[Velmboot_tool]: output image file: \"" + other + " \" is the input image file.\n", r));
        EXPECT_EQ(test::read_file(path("in")), input) << other;
    }
}

TEST_F(Wrapper, InputsWithoutALength)
{
    fs::create_directory(path("dir"));
    test::make_sparse_file(path("2g"), 0x80000000);
    std::vector<std::string> inputs{"dir", "2g"};
#ifdef _WIN32
    inputs.insert(inputs.end(), {"NUL", "CON"}); // devices; Windows has no FIFOs in its folders
#else
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    inputs.insert(inputs.end(), {"fifo", "/dev/zero", "/dev/null"});
#endif
    for (const std::string& bad : inputs) {
        test::write_file(path("out"), "old");
        const auto r = wrap({bad, "out"});
        if (bad == "CON" && test::under_wine()) {
            // Wine gives a program without a console no CON to open.
            EXPECT_EQ(r.status, exit_status(-1));
            EXPECT_TRUE(
                printed(head() + "\n[Velmboot_tool]: cannot open input image file: \"CON \" for reading.\n", r));
            EXPECT_EQ(test::read_file(path("out")), "old");
            continue;
        }
        EXPECT_EQ(r.status, exit_status(-3)) << bad;
        EXPECT_TRUE(
            printed(head() + "\n[Velmboot_tool]: cannot tell the size of input image file: \"" + bad + " \".\n", r));
        EXPECT_EQ(test::read_file(path("out")), "old") << bad;
    }
}

TEST_F(Wrapper, ReadErrorWritesNoImage)
{
    if (!test::can_fail_reads())
        GTEST_SKIP() << "no read can be made to fail here: the fread shim needs Linux's loader "
                        "and no sanitizer, and Wine does not let a file lock fail a read";
    test::write_file(path("in"), "abc");
    test::write_file(path("out"), "previous image");
    for (bool shrink : {false, true}) { // an I/O error, or a file that shrank since it was measured
        test::RunOptions options;
        options.fail_reads = !shrink;
        options.shrink_reads = shrink;
        const auto r = wrap({"in", "out"}, options);
        EXPECT_EQ(r.status, exit_status(-1));
        EXPECT_TRUE(printed(head() + "\nInput file \"in\" raw size = 0x3"
                                     "\n[Velmboot_tool]: cannot read input image file: \"in \".\n",
                            r));
        EXPECT_EQ(test::read_file(path("out")), "previous image");
    }
}

TEST_F(Wrapper, InputsThatDoNotHoldTheirMeasuredLength)
{
    test::write_file(path("out"), "previous image");
    // A file that states more than it gives fails its read.
    if (const std::string longer = test::file_longer_than_its_bytes(); !longer.empty()) {
        char size[16];
        std::snprintf(size, sizeof size, "0x%x", static_cast<unsigned>(fs::file_size(longer)));
        const auto r = wrap({longer, "out"});
        EXPECT_EQ(r.status, exit_status(-1));
        EXPECT_TRUE(printed(head() + "\nInput file \"" + longer + "\" raw size = " + size +
                                "\n[Velmboot_tool]: cannot read input image file: \"" + longer + " \".\n",
                            r));
    }
    // One that states 0 stops at the empty-input check, as every empty input does.
    if (const std::string shorter = test::file_shorter_than_its_bytes(); !shorter.empty()) {
        const auto r = wrap({shorter, "out"});
        EXPECT_EQ(r.status, exit_status(-3));
        EXPECT_TRUE(printed(head() + "\nInput file \"" + shorter + "\" raw size = 0x0\ninput file \" " + shorter +
                                " \"  raw size(0) ERROR!",
                            r));
    }
    EXPECT_EQ(test::read_file(path("out")), "previous image");
}

TEST_F(Wrapper, AFailedOrKilledWriteLeavesThePreviousImage)
{
    if (test::on_windows())
        GTEST_SKIP() << "no limit on a child's file size here (RLIMIT_FSIZE is POSIX)";
    test::write_file(path("in"), test::pattern(0x10000, 4));
    constexpr auto bits = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
    for (bool killed : {false, true}) {
        for (bool existed : {true, false}) {
            fs::remove(path("out"));
            if (existed) {
                test::write_file(path("out"), "previous image");
                fs::permissions(path("out"), bits);
            }
            test::RunOptions options;
            options.file_size_limit = 0x8000;
            options.file_size_signal = killed;
            const auto r = wrap({"in", "out"}, options);
            if (killed) {
                EXPECT_EQ(r.status, -1000); // SIGXFSZ
            } else {
                EXPECT_EQ(r.status, exit_status(-2));
                EXPECT_TRUE(printed(head() + "\nInput file \"in\" raw size = 0x10000 byte "
                                             "\n[Velmboot_tool]: cannot write output image file: \"out \".\n",
                                    r));
                EXPECT_EQ(test::names_in(dir_).size(), existed ? 2u : 1u);
            }
            EXPECT_EQ(fs::exists(path("out")), existed);
            if (existed) {
                EXPECT_EQ(test::read_file(path("out")), "previous image");
                EXPECT_EQ(fs::status(path("out")).permissions(), bits);
            }
        }
    }
}

TEST_F(Wrapper, AFullFilesystemLeavesThePreviousImage)
{
    test::SmallFilesystem small(path("small"), 0x10000);
    if (!small.mounted())
        GTEST_SKIP() << "no small file system can be mounted here (needs root and a mount namespace that allows it)";
    test::write_file(path("in"), test::pattern(0x8000, 4));
    test::write_file(path("small/out"), Bytes(0x9000, 'p'));
    const auto r = wrap({"in", "small/out"});
    EXPECT_EQ(r.status, exit_status(-2));
    EXPECT_TRUE(printed(head() + "\nInput file \"in\" raw size = 0x8000 byte "
                                 "\n[Velmboot_tool]: cannot write output image file: \"small/out \".\n",
                        r));
    EXPECT_EQ(test::read_file(path("small/out")), Bytes(0x9000, 'p'));
    EXPECT_EQ(test::names_in(path("small")), std::vector<std::string>{"out"});
}

TEST_F(Wrapper, InterruptedLeavesNoTemporaryFile)
{
    if (test::on_windows())
        GTEST_SKIP() << "no Ctrl+C can be sent to a child without a console here";
    test::make_sparse_file(path("in"), 0xFFFF00);
    test::write_file(path("out"), "previous image");
    test::RunOptions options;
    options.cwd = dir_;
    test::Child child = test::start_program(wrapper, {"in", "out"}, options);
    bool open = false;
    for (int i = 0; i < 20000 && !open; ++i) {
        for (const std::string& name : test::names_in(dir_))
            open = open || name.rfind(".out.tmp-", 0) == 0;
        open = open || test::has_unnamed_file_in(child, dir_);
        if (!open && !test::still_running(child, 0))
            break;
    }
    test::interrupt(child);
    const auto r = test::finish_program(child);
    EXPECT_EQ(test::names_in(dir_), (std::vector<std::string>{"in", "out"}));
    if (r.status == -1000) { // else the image was whole before the signal came
        EXPECT_EQ(test::read_file(path("out")), "previous image");
    } else {
        EXPECT_EQ(fs::file_size(path("out")), 0x1000000u);
    }
}

TEST_F(Wrapper, AnOpenDescriptorAsOutputIsWrittenAsItIs)
{
    if (test::on_windows())
        GTEST_SKIP() << "/dev/stdout is POSIX";
    const Bytes input = test::pattern(0x100, 5);
    test::write_file(path("in"), input);
    const Bytes image = ref::boot_image(input, no_params, true);
    const Bytes tail = "\nInput file \"in\" raw size = 0x100 byte \n -): ";
    // Standard output into a pipe, or a file that `>>` opened: the image
    // comes between the text printed before and after it, after what the
    // file held. "-" is a file name to the original programs.
    struct Case {
        const char* output;
        bool appended;
    };
    for (const Case& c : {Case{"/dev/stdout", false}, Case{"/dev/stdout", true}, Case{"-", false}}) {
        SCOPED_TRACE(std::string(c.output) + (c.appended ? " >>" : ""));
        test::write_file(path("log"), "previous text\n");
        test::RunOptions options;
        if (c.appended) {
            options.stdout_path = path("log").string();
            options.stdout_append = true;
        }
        auto r = wrap({"in", c.output}, options);
        EXPECT_EQ(r.status, 0);
        const bool to_stdout = c.output != std::string("-");
        if (c.appended) {
            const Bytes log = test::read_file(path("log"));
            EXPECT_EQ(log.substr(0, 14), "previous text\n");
            r.out = log.substr(14);
        }
        EXPECT_TRUE(printed(head() + (to_stdout ? image : "") + tail, r));
        if (!to_stdout) {
            EXPECT_EQ(test::read_file(path("-")), image);
        }
        fs::remove(path("-"));
    }
}

TEST_F(Wrapper, ASymbolicLinkOutputStaysALink)
{
    if (!make_linked_output())
        GTEST_SKIP() << "no symbolic links here (Wine makes none)";
    test::write_file(path("in"), test::pattern(0x10000, 4));
    test::write_file(path("empty"), "");
    EXPECT_EQ(wrap({"empty", "link"}).status, exit_status(-3));
    EXPECT_EQ(test::read_file(path("sub/target")), "previous image");
    EXPECT_EQ(wrap({"in", "link"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(fs::file_size(path("sub/target")), 0x10100u);
    EXPECT_EQ(test::names_in(path("sub")), std::vector<std::string>{"target"});
}

TEST_F(Wrapper, WriteToAFullDeviceFailsAndTheDeviceStays)
{
    const std::string full = test::full_device();
    if (full.empty())
        GTEST_SKIP() << "no device here that fails every write";
    test::write_file(path("in"), "abc");
    const auto r = wrap({"in", full});
    EXPECT_EQ(r.status, exit_status(-2));
    EXPECT_TRUE(printed(head() +
                            "\nInput file \"in\" raw size = 0x3 byte "
                            "\n[Velmboot_tool]: cannot write output image file: \"" +
                            full + " \".\n",
                        r));
    if (!test::on_windows()) { // Wine shows the device to Windows programs as no file at all
        EXPECT_TRUE(fs::exists(full));
        EXPECT_EQ(wrap({"in", "/dev/null"}).status, 0);
        EXPECT_TRUE(fs::exists("/dev/null"));
    }
}

TEST_F(Wrapper, NoMemoryForTheImage)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    if (test::on_windows())
        GTEST_SKIP() << "no limit on a child's address space here (RLIMIT_AS is POSIX)";
    test::make_sparse_file(path("in"), 0xFFFF00);
    test::RunOptions options;
    options.address_space_limit = 10u << 20;
    const auto r = wrap({"in", "out"}, options);
    EXPECT_EQ(r.status, exit_status(-3));
    EXPECT_TRUE(printed(head() + "\nInput file \"in\" raw size = 0xffff00"
                                 "\n[Velmboot_tool]: no memory for the image of input file: \"in \".\n",
                        r));
    EXPECT_FALSE(fs::exists(path("out")));
}

TEST_F(Wrapper, NeverReadsStandardInput)
{
    test::write_file(path("in"), "abc");
    test::RunOptions options;
    options.stdin_source = test::Stdin::pipe; // stays open: a read would hang
    const auto r = wrap({"in", "out"}, options);
    EXPECT_EQ(r.status, 0);
}

} // namespace
