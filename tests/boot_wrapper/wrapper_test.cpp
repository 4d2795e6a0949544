// The wrapper run as its own process: console bytes, exit status, files.

#include "tests/reference/boot_model.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using test::Bytes;
using test::exit_status;
namespace fs = std::filesystem;

// Made absolute because the wrapper runs in the test's own folder, where a relative path would no
// longer lead to it.
const std::string wrapper = fs::absolute(WRAPPER_PATH).string();

const std::uint8_t no_params[4] = {};

// Each test writes its files, calls wrap() and compares the result with the reference model.
// wrap() remembers its arguments and head() builds the expected start of the console text from
// them, so the text of one run must be checked before the next wrap().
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
        // The substr clamps to the text there is, so a run that printed too little fails the
        // pattern below instead of throwing.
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
    // The header 55 00 13 00 has the bytes of each pair exchanged, and so has everything after it.
    // The length is 0x1300 because 0x1234 rounds up to a multiple of 256.
    EXPECT_EQ(out.substr(0, 16), test::from_hex("00 55 00 13 02 01 04 03 6C 56 31 6D FF FF FF FF"));
    EXPECT_EQ(out.substr(0x100, 2), (Bytes{input[1], input[0]}));
    // The payload starts at 0x100, so the input's last pair, 0x1232 and 0x1233, lands at 0x1332.
    EXPECT_EQ(out.substr(0x1332, 2), (Bytes{input[0x1233], input[0x1232]}));
    EXPECT_TRUE(test::same_bytes(ref::boot_image(input, params, true), out));

    // A seventh argument of 1 keeps the plain order, and the size line then lacks the word "byte".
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
    // The lengths lie around the 256-byte step and include odd ones, whose last byte is paired
    // with a fill byte.
    for (std::size_t n : {1u, 2u, 3u, 255u, 256u, 257u, 0x1000u, 0x1001u}) {
        const Bytes input = test::pattern(n, static_cast<unsigned>(n));
        test::write_file(path("in"), input);
        for (bool swapped : {true, false}) {
            std::vector<std::string> args{"in", "out"};
            // The switch comes after the four parameters, so these must be given too. They are
            // zeros, as when left out, so both orders are compared with no_params.
            if (!swapped)
                args.insert(args.end(), {"0", "0", "0", "0", "1"});
            const auto r = wrap(args);
            ASSERT_EQ(r.status, 0) << n;
            const Bytes out = test::read_file(path("out"));
            // 256 bytes for the header, then the rounded payload: 257 bytes of input give 256 +
            // 512 = 768.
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
    // 0xFFFF00 is the largest multiple of 256 that fits the header's 24-bit length. With the
    // header the image is exactly 0x1000000 bytes.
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
    // POSIX keeps only the low eight bits of an exit status, so -3 arrives as 253; exit_status()
    // gives the number to expect.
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
    // The parameters keep only the low byte of each number (300 becomes 0x2C), but the switch
    // compares the whole value. 4294967297 is 2^32 + 1: as a parameter it gives 0x01, as the
    // switch it is not 1 and the image stays swapped. "01", "+1" and "1abc" all read as 1.
    // Arguments after the switch have no effect.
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
        std::string words;
        for (const std::string& a : args)
            words += " '" + a + "'";
        // The quotes make an empty argument visible in a failure report.
        SCOPED_TRACE("Velmboot_tool" + words);
        const auto r = wrap(args);
        ASSERT_EQ(r.status, 0) << "standard output:\n" << r.out << "\nstandard error:\n" << r.err;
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
    // There is no file "in" here, yet the message is about the arguments: their count is checked
    // before any file is opened.
    r = wrap({"in"});
    EXPECT_EQ(r.status, exit_status(-1));
    EXPECT_TRUE(printed(head() + "\n===Input ERROR!", r));
    // Neither run may create anything in the folder.
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Wrapper, EmptyInputLeavesTheOutputAsItWas)
{
    test::write_file(path("in"), "");
    test::write_file(path("out"), "old content");
    // One output exists and one does not. The first must keep its content, and the second must not
    // appear, which the list of names below shows.
    for (const char* out : {"out", "new"}) {
        const auto r = wrap({"in", out});
        EXPECT_EQ(r.status, exit_status(-3));
        EXPECT_TRUE(printed(head() + "\nInput file \"in\" raw size = 0x0\ninput file \" in \"  raw size(0) ERROR!", r));
    }
    EXPECT_EQ(test::read_file(path("out")), "old content");
    EXPECT_EQ(test::names_in(dir_), (std::vector<std::string>{"in", "out"}));
    // Through a symbolic link, too: the file it names stays as it was.
    if (make_linked_output()) {
        EXPECT_EQ(wrap({"in", "link"}).status, exit_status(-3));
        EXPECT_EQ(test::read_file(path("sub/target")), "previous image");
        EXPECT_TRUE(fs::is_symlink(path("link")));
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
        // With the output appended to a file, the console text is taken from that file further
        // down instead of from the captured output.
        if (c.appended) {
            options.stdout_path = path("log").string();
            options.stdout_append = true;
        }
        auto r = wrap({"in", c.output}, options);
        EXPECT_EQ(r.status, 0);
        // The std::string makes this a comparison of text; two char pointers would be compared by
        // address.
        const bool to_stdout = c.output != std::string("-");
        if (c.appended) {
            const Bytes log = test::read_file(path("log"));
            // "previous text\n" is 14 characters long. Opening the output anew with truncation, or
            // writing from offset 0, would destroy it.
            EXPECT_EQ(log.substr(0, 14), "previous text\n");
            r.out = log.substr(14);
        }
        // The image must stand exactly between the two texts. Text still held in a buffer while
        // the image is written directly would come out after it.
        EXPECT_TRUE(printed(head() + (to_stdout ? image : "") + tail, r));
        if (!to_stdout) {
            EXPECT_EQ(test::read_file(path("-")), image);
        }
        // Removing a file that does not exist is no error, so this also serves the rounds that
        // wrote no "-".
        fs::remove(path("-"));
    }
}

TEST_F(Wrapper, NeverReadsStandardInput)
{
    test::write_file(path("in"), "abc");
    test::RunOptions options;
    options.stdin_source = test::Stdin::pipe; // stays open: a read would hang
    // That the run ends at all is the real check; the status only confirms that it ended well.
    const auto r = wrap({"in", "out"}, options);
    EXPECT_EQ(r.status, 0);
}

} // namespace
