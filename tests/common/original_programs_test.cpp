// What the two original programs share of their file handling (the inputs
// opened, measured and read by common/files, the output written all or
// nothing by common/output_file), run as their own processes: one test per
// case, over a table of the two programs with their arguments, exit statuses
// and console texts.

#include "tests/reference/boot_model.h"
#include "tests/reference/download_model.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

using test::Bytes;
namespace fs = std::filesystem;

// How a run ends: the status main returns, and the console text after what
// the program prints of its arguments.
struct Outcome {
    int status;
    Bytes text;
};

struct Program {
    const char* name;
    std::string path;
    // Its input arguments, in order; those from first_data on hold the
    // test's data (the builder's bootloader stays empty, so that any data fits).
    std::vector<std::string> inputs;
    std::size_t first_data;
    std::vector<std::string> (*args)(const std::vector<std::string>& inputs, const std::string& out);
    // What it prints of its arguments: velmora_boot2_tool counts and echoes
    // them (argv includes the program); Velmboot_tool echoes them after a
    // banner of its build time, which the test checks by its form.
    Bytes (*head)(const std::vector<std::string>& argv);
    bool banner;
    std::uint64_t (*image_size)(std::uint64_t data_size);
    std::uint64_t largest_data; // data that makes an image of hundreds of MiB, or the largest one

    Outcome (*cannot_open_input)(const std::string& name);
    Outcome (*cannot_measure)(const std::string& name);
    Outcome (*cannot_read)(const std::string& name, std::uint64_t size);
    // An input that gives other than the `stated` bytes, as argument `position`.
    Outcome (*misstated)(const std::string& name, std::uint64_t stated, std::size_t position);
    Outcome (*output_is_input)(const std::string& out);
    Outcome (*cannot_open_output)(const std::string& out);
    Outcome (*cannot_write)(const std::string& out, const std::string& input, std::uint64_t size);
    // Sparse data of no_memory_data bytes under an address space limit: no memory for the image.
    std::uint64_t no_memory_data, no_memory_limit;
    Outcome no_memory;
};

std::string hex(std::uint64_t v)
{
    char t[24];
    std::snprintf(t, sizeof t, "0x%llx", static_cast<unsigned long long>(v));
    return t;
}

Outcome builder_fails(const std::string& what, const std::string& name) { return {-1, "\n" + what + name + " \n"}; }

const Program builder{
    "velmora_boot2_tool",
    fs::absolute(BUILDER_PATH).string(),
    {"boot", "app1", "app2"},
    1,
    [](const std::vector<std::string>& in, const std::string& out) {
        return std::vector<std::string>{in[0], in[1], "0", "1", in[2], "0", "1", out};
    },
    [](const std::vector<std::string>& argv) { return ref::run_head(argv, "0x00000000", "0x00000000", 1, 1); },
    false,
    [](std::uint64_t n) { return std::uint64_t{0x3000} + 2 * ref::round_to_sector(n); },
    0x10000000, // a 512 MiB image
    [](const std::string& name) { return builder_fails("Can not open the path: ", name); },
    [](const std::string& name) { return builder_fails("Can not measure the path: ", name); },
    [](const std::string& name, std::uint64_t) { return builder_fails("Can not read the path: ", name); },
    [](const std::string& name, std::uint64_t stated, std::size_t position) {
        if (position == 0 && stated > 0x2000)
            return builder_fails("Bootloader larger than 0x2000 bytes: ", name);
        return builder_fails("Can not read the path: ", name);
    },
    [](const std::string& out) { return builder_fails("Output is an input file: ", out); },
    [](const std::string& out) { return builder_fails("Can not open the path: ", out); },
    [](const std::string& out, const std::string&, std::uint64_t) {
        return builder_fails("Can not write the path: ", out);
    },
    0x30000000, // 768 MiB each, a 1.5 GiB image
    512u << 20,
    {-3, "malloc memory fail !\n"},
};

// Velmboot_tool's failure texts name the tool and one path.
Outcome wrapper_fails(int status, const std::string& before, const std::string& path, const std::string& after)
{
    return {status, before + "\n[Velmboot_tool]: " + path + after};
}

std::string measured(const std::string& input, std::uint64_t size)
{
    return "\nInput file \"" + input + "\" raw size = " + hex(size);
}

const Program wrapper{
    "Velmboot_tool",
    fs::absolute(WRAPPER_PATH).string(),
    {"in"},
    0,
    [](const std::vector<std::string>& in, const std::string& out) {
        return std::vector<std::string>{in[0], out};
    },
    [](const std::vector<std::string>& argv) {
        return ref::head(std::vector<std::string>(argv.begin() + 1, argv.end()));
    },
    true,
    [](std::uint64_t n) { return 256 + (n + 255) / 256 * 256; },
    0xFFFF00, // the longest payload
    [](const std::string& name) {
        return wrapper_fails(-1, "", "cannot open input image file: \"" + name, " \" for reading.\n");
    },
    [](const std::string& name) {
        return wrapper_fails(-3, "", "cannot tell the size of input image file: \"" + name, " \".\n");
    },
    [](const std::string& name, std::uint64_t size) {
        return wrapper_fails(-1, measured(name, size), "cannot read input image file: \"" + name, " \".\n");
    },
    [](const std::string& name, std::uint64_t stated, std::size_t) {
        // One that states 0 stops at the empty-input check, as every empty input does.
        if (stated == 0)
            return Outcome{-3, measured(name, 0) + "\ninput file \" " + name + " \"  raw size(0) ERROR!"};
        return wrapper_fails(-1, measured(name, stated), "cannot read input image file: \"" + name, " \".\n");
    },
    [](const std::string& out) {
        return wrapper_fails(-2, "", "output image file: \"" + out, " \" is the input image file.\n");
    },
    [](const std::string& out) {
        return wrapper_fails(-2, "", "cannot open output image file: \"" + out, " \" for writing.\n");
    },
    [](const std::string& out, const std::string& input, std::uint64_t size) {
        return wrapper_fails(-2, measured(input, size) + " byte ", "cannot write output image file: \"" + out,
                             " \".\n");
    },
    0xFFFF00,
    10u << 20,
    {-3, measured("in", 0xFFFF00) + "\n[Velmboot_tool]: no memory for the image of input file: \"in \".\n"},
};

// Names the program in a failure's report.
void PrintTo(const Program* program, std::ostream* os) { *os << program->name; }

class OriginalProgram : public test::TempDirTest, public ::testing::WithParamInterface<const Program*> {
protected:
    const Program& program = *GetParam();

    // Writes the program's inputs, returns their names.
    std::vector<std::string> inputs(const Bytes& data) const
    {
        for (std::size_t i = 0; i < program.inputs.size(); ++i)
            test::write_file(path(program.inputs[i]), i < program.first_data ? "" : data);
        return program.inputs;
    }
    // The same with sparse data of `size` bytes.
    std::vector<std::string> sparse_inputs(std::uint64_t size) const
    {
        for (std::size_t i = 0; i < program.inputs.size(); ++i)
            test::make_sparse_file(path(program.inputs[i]), i < program.first_data ? 0 : size);
        return program.inputs;
    }
    const std::string& data_input() const { return program.inputs[program.first_data]; }

    // Runs the program in this test's folder.
    test::RunResult run(const std::vector<std::string>& inputs, const std::string& out, test::RunOptions options = {})
    {
        args_ = program.args(inputs, out);
        return run_here(program.path, args_, options);
    }
    // Whether the last run ended as expected: its status, and its console
    // text, line breaks as the platform writes them.
    ::testing::AssertionResult ended(const Outcome& expected, const test::RunResult& r) const
    {
        if (r.status != test::exit_status(expected.status))
            return ::testing::AssertionFailure() << "status " << r.status << ", expected " << expected.status << "\n"
                                                 << r.out;
        std::vector<std::string> argv{program.path};
        argv.insert(argv.end(), args_.begin(), args_.end());
        Bytes out = r.out;
        if (program.banner) {
            const Bytes banner = out.substr(0, ref::banner_length);
            if (!std::regex_match(banner, std::regex(ref::banner_pattern)))
                return ::testing::AssertionFailure() << "banner: " << banner;
            out.erase(0, banner.size());
        }
        return test::same_bytes(test::console(program.head(argv) + expected.text), out);
    }
    std::vector<std::string> args_; // the last run's arguments
};

TEST_P(OriginalProgram, AnInputThatCannotBeOpenedIsNamed)
{
    inputs("abc");
    test::write_file(path("out"), "old");
    // The first input that cannot be opened, in reading order, is named.
    for (std::size_t missing = 0; missing < program.inputs.size(); ++missing) {
        std::vector<std::string> in = program.inputs;
        for (std::size_t i = missing; i < in.size(); ++i)
            in[i] = "none" + std::to_string(i + 1);
        const auto r = run(in, "out");
        EXPECT_TRUE(ended(program.cannot_open_input(in[missing]), r));
        EXPECT_EQ(test::read_file(path("out")), "old");
    }
}

TEST_P(OriginalProgram, InputsWithoutALengthAreRefused)
{
    std::vector<std::string> in = inputs("abc");
    test::write_file(path("out"), "old");
    fs::create_directory(path("dir"));
    test::make_sparse_file(path("2g"), 0x80000000);
    std::vector<std::string> bad_inputs{"dir", "2g"};
#ifdef _WIN32
    bad_inputs.insert(bad_inputs.end(), {"NUL", "CON"}); // devices; Windows has no FIFOs in its folders
#else
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    bad_inputs.insert(bad_inputs.end(), {"fifo", "/dev/zero", "/dev/null"});
#endif
    for (const std::string& bad : bad_inputs) {
        for (std::size_t position = 0; position < in.size(); ++position) {
            std::vector<std::string> with_bad = in;
            with_bad[position] = bad;
            const auto r = run(with_bad, "out");
            // Wine gives a program without a console no CON to open: the open fails.
            EXPECT_TRUE(ended(
                bad == "CON" && test::under_wine() ? program.cannot_open_input(bad) : program.cannot_measure(bad), r))
                << bad << " as input " << position;
            EXPECT_EQ(test::read_file(path("out")), "old") << bad;
        }
    }
}

TEST_P(OriginalProgram, AReadErrorIsNamedAndNoImageWritten)
{
    if (!test::can_fail_reads())
        GTEST_SKIP() << "no read can be made to fail here: the fread shim needs Linux's loader "
                        "and no sanitizer, and Wine does not let a file lock fail a read";
    for (const std::string& input : program.inputs)
        test::write_file(path(input), "abc");
    test::write_file(path("out"), "previous image");
    for (bool shrink : {false, true}) { // an I/O error, or a file that shrank since it was measured
        test::RunOptions options;
        options.fail_reads = !shrink;
        options.shrink_reads = shrink;
        const auto r = run(program.inputs, "out", options);
        EXPECT_TRUE(ended(program.cannot_read(program.inputs[0], 3), r)) << (shrink ? "shrunk" : "failed");
        EXPECT_EQ(test::read_file(path("out")), "previous image");
    }
}

TEST_P(OriginalProgram, InputsThatDoNotHoldTheirMeasuredLength)
{
    const auto in = inputs(test::pattern(1000, 1));
    test::write_file(path("out"), "previous image");
    std::vector<std::string> liars{test::file_longer_than_its_bytes(), test::file_shorter_than_its_bytes()};
    std::erase(liars, "");
    if (liars.empty())
        GTEST_SKIP() << "no system files here that misstate their length";
    for (const std::string& liar : liars) {
        for (std::size_t position = 0; position < in.size(); ++position) {
            std::vector<std::string> with_liar = in;
            with_liar[position] = liar;
            const auto r = run(with_liar, "out");
            EXPECT_TRUE(ended(program.misstated(liar, fs::file_size(liar), position), r))
                << liar << " as input " << position;
            EXPECT_EQ(test::read_file(path("out")), "previous image");
        }
    }
}

TEST_P(OriginalProgram, AnOutputThatNamesAnInputIsRefused)
{
    for (const std::string& input : program.inputs)
        test::write_file(path(input), input);
    fs::create_directory(path("sub"));
    for (const std::string& input : program.inputs) {
        std::vector<std::string> spellings{input, "./" + input, "sub/../" + input};
        fs::create_hard_link(path(input), path("hard"));
        spellings.push_back("hard");
        if (test::on_windows()) { // Windows file names ignore case
            std::string upper = input;
            std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
            spellings.push_back(upper);
        }
        std::error_code ec;
        fs::create_symlink(path(input), path("soft"), ec);
        if (!ec) // Wine makes no symbolic links
            spellings.push_back("soft");
        for (const std::string& out : spellings) {
            const auto r = run(program.inputs, out);
            EXPECT_TRUE(ended(program.output_is_input(out), r)) << out;
            for (const std::string& each : program.inputs)
                EXPECT_EQ(test::read_file(path(each)), each) << out;
        }
        fs::remove(path("hard"));
        fs::remove(path("soft"), ec);
    }
}

TEST_P(OriginalProgram, AnOutputThatCannotBeOpened)
{
    const auto in = inputs("abc");
    const auto r = run(in, "no/such/out");
    EXPECT_TRUE(ended(program.cannot_open_output("no/such/out"), r));
    EXPECT_EQ(test::read_file(path(data_input())), "abc");
}

TEST_P(OriginalProgram, NoMemoryForTheImage)
{
    SKIP_WITHOUT_ADDRESS_SPACE_LIMIT();
    const auto in = sparse_inputs(program.no_memory_data);
    test::RunOptions options;
    options.address_space_limit = program.no_memory_limit;
    const auto r = run(in, "out", options);
    EXPECT_TRUE(ended(program.no_memory, r));
    EXPECT_FALSE(fs::exists(path("out")));
}

TEST_P(OriginalProgram, AWritePastTheFileSizeLimitFailsAndLeavesThePreviousImage)
{
    if (test::on_windows())
        GTEST_SKIP() << "no limit on a child's file size here (RLIMIT_FSIZE is POSIX)";
    const auto in = inputs(test::pattern(0x10000, 1));
    ASSERT_GT(program.image_size(0x10000), 0x8000u);
    constexpr auto bits =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    // SIGXFSZ at its default, as a shell's `ulimit -f` leaves it, or ignored
    // from the start: the write fails either way, as on a full disk, and no
    // temporary file stays, named or not.
    for (bool signal_ignored : {false, true}) {
        for (bool named : {false, true}) {
            for (bool existed : {true, false}) {
                SCOPED_TRACE(std::string(signal_ignored ? "SIGXFSZ ignored" : "SIGXFSZ default") +
                             (named ? ", named temporary file" : "") + (existed ? ", over a file" : ", a new file"));
                if (named && !test::can_fail_reads())
                    continue; // no shim can refuse O_TMPFILE here
                fs::remove(path("out"));
                if (existed) {
                    test::write_file(path("out"), "previous image");
                    fs::permissions(path("out"), bits);
                }
                test::RunOptions options;
                options.file_size_limit = 0x8000;
                options.file_size_signal = !signal_ignored;
                options.named_temp_files = named;
                const auto r = run(in, "out", options);
                EXPECT_TRUE(ended(program.cannot_write("out", data_input(), 0x10000), r));
                EXPECT_EQ(test::names_in(dir_).size(), program.inputs.size() + (existed ? 1 : 0));
                EXPECT_EQ(fs::exists(path("out")), existed);
                if (existed) {
                    EXPECT_EQ(test::read_file(path("out")), "previous image");
                    EXPECT_EQ(fs::status(path("out")).permissions(), bits);
                }
            }
        }
    }
}

TEST_P(OriginalProgram, AFullFilesystemLeavesThePreviousImage)
{
    test::SmallFilesystem small(path("small"), 0x10000);
    if (!small.mounted())
        GTEST_SKIP() << "no small file system can be mounted here (needs root and a mount namespace that allows it)";
    const auto in = inputs(test::pattern(0x8000, 1));
    test::write_file(path("small/out"), Bytes(0x9000, 'p'));
    const auto r = run(in, "small/out");
    EXPECT_TRUE(ended(program.cannot_write("small/out", data_input(), 0x8000), r));
    EXPECT_EQ(test::read_file(path("small/out")), Bytes(0x9000, 'p'));
    EXPECT_EQ(test::names_in(path("small")), std::vector<std::string>{"out"});
}

TEST_P(OriginalProgram, InterruptedWhileWritingLeavesNoTemporaryFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "no Ctrl+C can be sent to a child without a console here";
#else
    // Where the shim works, the program stops itself halfway through writing
    // its image and the signal comes then. Elsewhere the image is hundreds of
    // MiB, and the signal comes as soon as its temporary file is seen.
    const bool held = test::can_fail_reads();
    const std::uint64_t data = held ? 0x10000 : program.largest_data;
    const auto in = sparse_inputs(data);
    // Every signal that ends the process and can be caught removes a named
    // temporary file (SIGXCPU: the CPU time limit reached); an unnamed one
    // (Linux) leaves nothing even after SIGKILL.
    struct Case {
        int signal;
        bool named; // O_TMPFILE refused, as on a file system without it
    };
    const Case cases[] = {{SIGINT, false}, {SIGKILL, false}, {SIGHUP, true},  {SIGINT, true},
                          {SIGQUIT, true}, {SIGTERM, true},  {SIGPIPE, true}, {SIGXCPU, true}};
    std::vector<std::string> names = program.inputs;
    names.push_back("out");
    std::sort(names.begin(), names.end());
    for (const Case& c : cases) {
        SCOPED_TRACE("signal " + std::to_string(c.signal) + (c.named ? ", named" : ""));
        if (c.named && !held)
            continue; // no shim can refuse O_TMPFILE here
        test::write_file(path("out"), "previous image");
        test::RunOptions options;
        options.cwd = dir_;
        options.named_temp_files = c.named;
        options.stop_mid_write = held;
        test::Child child = test::start_program(program.path, program.args(in, "out"), options);
        // The temporary file appears when the writing starts.
        bool named = false, unnamed = false;
        if (held) {
            EXPECT_TRUE(test::wait_until_stopped(child));
        }
        for (int i = 0; i < 20000 && !named && !unnamed; ++i) {
            for (const std::string& name : test::names_in(dir_)) {
                if (name.rfind(".out.tmp-", 0) != 0)
                    continue;
                named = true;
                if (held) { // stopped with half of the image written
                    EXPECT_EQ(fs::file_size(path(name)), program.image_size(data) / 2);
                }
            }
            unnamed = !named && test::has_unnamed_file_in(child, dir_);
            if (!named && !unnamed && !test::still_running(child, 1))
                break;
        }
        ASSERT_TRUE(named || unnamed);
        EXPECT_EQ(named, c.named);
        // Where the file system has no unnamed files, SIGKILL would leave the named one.
        test::send_signal(child, c.signal != SIGKILL || unnamed ? c.signal : SIGINT);
        if (held)
            test::send_signal(child, SIGCONT);
        const auto r = test::finish_program(child);
        EXPECT_EQ(test::names_in(dir_), names);
        if (held || r.status == -1000) { // else the image may have been whole before the signal came
            EXPECT_EQ(r.status, -1000);
            EXPECT_EQ(test::read_file(path("out")), "previous image");
        } else {
            EXPECT_EQ(fs::file_size(path("out")), program.image_size(data));
        }
    }
#endif
}

TEST_P(OriginalProgram, ASymbolicLinkOutputStaysALink)
{
    if (!make_linked_output())
        GTEST_SKIP() << "no symbolic links here (Wine makes none)";
    const auto in = inputs(test::pattern(0x10000, 1));
    test::RunOptions options;
    options.file_size_limit = 0x8000;
    auto r = run(in, "link", options);
    EXPECT_TRUE(ended(program.cannot_write("link", data_input(), 0x10000), r));
    EXPECT_EQ(test::read_file(path("sub/target")), "previous image");
    EXPECT_TRUE(fs::is_symlink(path("link")));

    r = run(in, "link");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(fs::file_size(path("sub/target")), program.image_size(0x10000));
    EXPECT_EQ(test::names_in(path("sub")), std::vector<std::string>{"target"});
}

TEST_P(OriginalProgram, WriteToAFullDeviceFailsAndTheDeviceStays)
{
    const std::string full = test::full_device();
    if (full.empty())
        GTEST_SKIP() << "no device here that fails every write";
    const auto in = inputs("abc");
    const auto r = run(in, full);
    EXPECT_TRUE(ended(program.cannot_write(full, data_input(), 3), r));
    if (!test::on_windows()) { // Wine shows the device to Windows programs as no file at all
        EXPECT_TRUE(fs::exists(full));
        EXPECT_EQ(run(in, "/dev/null").status, 0);
        EXPECT_TRUE(fs::exists("/dev/null"));
    }
}

INSTANTIATE_TEST_SUITE_P(Originals, OriginalProgram, ::testing::Values(&builder, &wrapper),
                         [](const ::testing::TestParamInfo<const Program*>& info) { return info.param->name; });

} // namespace
