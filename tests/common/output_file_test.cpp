// The all-or-nothing output writer, driven directly through its failure paths,
// and the modern programs' outputs under a file size limit, run as their own
// processes.

#include "common/output_file.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using test::Bytes;
namespace fs = std::filesystem;

class Output : public test::TempDirTest {
protected:
    std::string at(const std::string& name) const { return path(name).string(); }
    // The names in the test's folder, to see that no temporary file is left.
    std::vector<std::string> names() const { return test::names_in(dir_); }
    static fs::perms perms(const fs::path& p) { return fs::status(p).permissions(); }
    // Everything in the test's folder: names, bytes and link targets, to see
    // that a failure left it all as it was.
    std::vector<std::string> everything(const fs::path& folder = {}) const
    {
        std::vector<std::string> all;
        for (const auto& e : fs::directory_iterator(dir_ / folder)) {
            const fs::path name = folder / e.path().filename();
            const fs::file_status status = fs::symlink_status(e.path());
            if (fs::is_symlink(status))
                all.push_back(name.generic_string() + " -> " + fs::read_symlink(e.path()).generic_string());
            else if (fs::is_directory(status))
                for (const std::string& inside : everything(name))
                    all.push_back(inside);
            else
                all.push_back(name.generic_string() + " = " + test::read_file(e.path()));
        }
        std::sort(all.begin(), all.end());
        return all;
    }
    // Whether temporary files here have no name until the commit (O_TMPFILE).
    bool unnamed_temp_files() const
    {
#ifdef O_TMPFILE
        const int fd = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY, 0600);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
#else
        return false;
#endif
    }
    // The system's reason as POSIX words it; under Wine only that there is one.
    static void expect_reason(const std::string& error, const std::string& posix_reason)
    {
        if (test::on_windows())
            EXPECT_FALSE(error.empty());
        else
            EXPECT_EQ(error, posix_reason);
    }
};

TEST_F(Output, WritesANewFileAndReplacesAnOldOne)
{
    const Bytes data("\r\n\x1a\0", 4);
    ASSERT_EQ(write_output_file(at("out").c_str(), data.data(), data.size()), WriteResult::ok);
    EXPECT_TRUE(test::same_bytes(data, test::read_file(path("out"))));
    test::write_file(path("old"), Bytes(100, 'x'));
    ASSERT_EQ(write_output_file(at("old").c_str(), data.data(), data.size()), WriteResult::ok);
    EXPECT_TRUE(test::same_bytes(data, test::read_file(path("old"))));
    EXPECT_EQ(names(), (std::vector<std::string>{"old", "out"}));
}

#ifndef _WIN32
TEST_F(Output, PermissionBitsAreThoseOfADirectCreationOrOfTheReplacedFile)
{
    const mode_t mask = umask(022);
    ASSERT_EQ(write_output_file(at("new").c_str(), "a", 1), WriteResult::ok);
    std::ofstream(path("direct")).put('a');
    EXPECT_EQ(perms(path("new")), perms(path("direct"))); // 0666 less the umask, not 0600
    test::write_file(path("old"), "old");
    fs::permissions(path("old"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_exec);
    const fs::perms before = perms(path("old"));
    ASSERT_EQ(write_output_file(at("old").c_str(), "a", 1), WriteResult::ok);
    EXPECT_EQ(perms(path("old")), before);
    umask(mask);
}

TEST_F(Output, FailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    // Writes beyond a file size limit fail with an error once SIGXFSZ is ignored.
    test::write_file(path("out"), "old");
    const Bytes data(0x20000, 'a');
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = 0x8000;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const WriteResult result = write_output_file(at("out").c_str(), data.data(), data.size(), {}, &error);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, WriteResult::write_failed);
    EXPECT_EQ(error, "File too large");
    EXPECT_EQ(test::read_file(path("out")), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"out"});
}
#endif

#ifndef _WIN32
TEST_F(Output, ProgramsReportAWritePastTheFileSizeLimitAndLeaveNothing)
{
    // SIGXFSZ at its default, as a shell's `ulimit -f` leaves it: each way an
    // output is written (a binary image in pieces, a text image whole, a part
    // in a folder, a report on standard output) fails with the system's
    // reason, and no output or temporary file is left.
    constexpr std::uint64_t limit = 0x1000;
    const std::vector<std::string> build = {"build",   "--boot",     "boot.bin", "--app1", "app.bin",
                                            "--addr1", "0x10000000", "--state1", "1",      "-o"};
    const auto with = [](std::vector<std::string> args, const std::string& last) {
        args.push_back(last);
        return args;
    };
    test::write_file(path("boot.bin"), "boot");
    test::write_file(path("app.bin"), test::pattern(0x10000, 1));
    ASSERT_EQ(run_here(IMAGE_PATH, with(build, "in.bin")).status, 0);
    test::write_file(path("report.json"), "");
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* output; // the file that must not appear; nullptr for standard output
        int status;
        const char* message;
    };
    const Case cases[] = {
        {IMAGE_PATH, with(build, "out.bin"), "out.bin", 1,
         "velmora_image: out.bin: cannot be written: File too large\n"},
        {IMAGE_PATH, with(build, "out.hex"), "out.hex", 1,
         "velmora_image: out.hex: cannot be written: File too large\n"},
        {IMAGE_PATH,
         {"unpack", "in.bin", "-d", "parts"},
         "parts/app1.bin",
         1,
         "velmora_image: parts/app1.bin: cannot be written: File too large\n"},
        {INFO_PATH,
         {"--json", "in.bin", "in.bin"},
         nullptr,
         2,
         "velmora_image_info: cannot write the report to standard output\n"},
    };
    for (const bool named : {false, true}) {
        if (named && !test::can_fail_reads())
            continue; // no shim can refuse O_TMPFILE here
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.output != nullptr ? c.output : "standard output") + (named ? ", named" : ""));
            test::RunOptions options;
            options.file_size_limit = limit;
            options.file_size_signal = true;
            options.named_temp_files = named;
            if (c.output == nullptr)
                options.stdout_path = at("report.json");
            const auto r = run_here(c.program, c.args, options);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.message);
            if (c.output != nullptr) {
                EXPECT_FALSE(fs::exists(path(c.output)));
            }
            for (const auto& e : fs::recursive_directory_iterator(dir_))
                EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
            fs::remove_all(path("parts"));
        }
    }
}
#endif

TEST_F(Output, FailedRenameLeavesNoTemporaryFile)
{
    OutputFile out;
    ASSERT_TRUE(out.open(at("out").c_str()));
    ASSERT_TRUE(out.write("abc", 3));
    // Something else takes the name meanwhile: a folder cannot be replaced.
    fs::create_directory(path("out"));
    test::write_file(path("out") / "inside", "x");
    EXPECT_FALSE(out.commit());
    expect_reason(out.error(), "Is a directory");
    EXPECT_EQ(names(), std::vector<std::string>{"out"});
    EXPECT_EQ(test::read_file(path("out") / "inside"), "x");
}

TEST_F(Output, AnOutputNotCommittedLeavesNoTrace)
{
    test::write_file(path("old"), "old");
    {
        OutputFile a, b;
        ASSERT_TRUE(a.open(at("old").c_str()));
        ASSERT_TRUE(b.open(at("new").c_str()));
        a.write("abc", 3);
        b.write("abc", 3);
        // The old file and two temporary files, where they have names.
        EXPECT_EQ(names().size(), unnamed_temp_files() ? 1u : 3u);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"old"});
    EXPECT_EQ(test::read_file(path("old")), "old");
}

TEST_F(Output, OutputsThatCannotBeOpened)
{
    fs::create_directory(path("dir"));
    test::write_file(path("file"), "file");
    const bool links = make_linked_output();
    if (links) {
        fs::create_symlink("loop2", path("loop"));
        fs::create_symlink("loop", path("loop2"));
        fs::create_symlink("chain", path("dangling"));
        fs::create_symlink("missing", path("chain"));
    }
    OutputOptions no_follow, no_replace;
    no_follow.no_follow = true;
    no_replace.no_replace = true;
    struct Case {
        std::string path;
        OutputOptions options;
        const char* reason; // as POSIX words it
        bool needs_links;
    };
    const Case cases[] = {
        {at("dir"), {}, "Is a directory", false},
        {at("no/such/dir/out"), {}, "No such file or directory", false},
        {"", {}, "No such file or directory", false},
        {at("file/out"), {}, "Not a directory", false},
        {at(std::string(256, 'n')), {}, "File name too long", false},
        {at("file"), no_replace, "File exists", false},
        {at("loop"), {}, "Too many levels of symbolic links", true},
        {at("dangling"), {}, "No such file or directory", true},
        {at("link"), no_follow, "Too many levels of symbolic links", true},
    };
    const std::vector<std::string> before = everything();
    for (const Case& c : cases) {
        if (c.needs_links && !links)
            continue; // Wine makes no symbolic links
        OutputFile out;
        EXPECT_FALSE(out.open(c.path.c_str(), c.options)) << c.path;
        expect_reason(out.error(), c.reason);
        EXPECT_EQ(everything(), before) << c.path;
    }

    // A read-only file is refused, not replaced behind its back.
    test::write_file(path("ro"), "old");
    fs::permissions(path("ro"), fs::perms::owner_read);
    if (std::ofstream(path("ro"), std::ios::app))
        GTEST_SKIP() << "this user may write read-only files (root)";
    std::string error;
    EXPECT_EQ(write_output_file(at("ro").c_str(), "a", 1, {}, &error), WriteResult::open_failed);
    expect_reason(error, "Permission denied");
    EXPECT_EQ(test::read_file(path("ro")), "old");
    fs::permissions(path("ro"), fs::perms::owner_all);
}

TEST_F(Output, NamesUpToTheSystemsLimit)
{
    // The temporary name is 12 bytes longer than the output's; it is cut
    // where it would pass the limit, never inside a character.
    std::vector<std::string> names_to_write = {"a", std::string(243, 'n'), std::string(244, 'n'),
                                               std::string(255, 'n')};
    if (!test::on_windows()) { // names are bytes in UTF-8 here
        std::string accented;
        for (int i = 0; i < 127; ++i)
            accented += "\xC3\xA9";
        names_to_write.push_back(accented);
    }
    for (const std::string& name : names_to_write) {
        std::string error;
        EXPECT_EQ(write_output_file(at(name).c_str(), name.data(), name.size(), {}, &error), WriteResult::ok)
            << name.size() << ": " << error;
        EXPECT_EQ(names(), std::vector<std::string>{name});
        EXPECT_EQ(test::read_file(path(name)), name);
        fs::remove(path(name));
    }
}

TEST_F(Output, NoReplaceHoldsUntilTheCommit)
{
    // A file that takes the name between open and commit stays, or is
    // replaced as any existing output is.
    for (bool no_replace : {true, false}) {
        OutputOptions options;
        options.no_replace = no_replace;
        OutputFile out;
        ASSERT_TRUE(out.open(at("part").c_str(), options));
        ASSERT_TRUE(out.write("new", 3));
        test::write_file(path("part"), "taken");
        EXPECT_EQ(out.commit(), !no_replace);
        EXPECT_EQ(test::read_file(path("part")), no_replace ? "taken" : "new");
        if (no_replace)
            expect_reason(out.error(), "File exists");
        EXPECT_EQ(names(), std::vector<std::string>{"part"});
        fs::remove(path("part"));
    }
}

#ifndef _WIN32
TEST_F(Output, OpenDescriptorsAreWrittenAsTheyAre)
{
    // A `>>` redirection keeps appending and a pipe gets the bytes, however
    // the descriptor is named: it is never reopened nor replaced.
    OutputOptions dash;
    dash.dash_is_stdout = true;
    for (const bool to_pipe : {false, true}) {
        for (const std::string spelling : {"/dev/fd/", "/dev/stdout", "-"}) {
            int ends[2] = {-1, -1}; // read, write
            if (to_pipe) {
                ASSERT_EQ(pipe(ends), 0);
            } else {
                test::write_file(path("log"), "old ");
                ends[1] = ::open(at("log").c_str(), O_WRONLY | O_APPEND);
            }
            const bool as_stdout = spelling != "/dev/fd/";
            const std::string name = as_stdout ? spelling : spelling + std::to_string(ends[1]);
            std::fflush(stdout);
            const int saved_stdout = dup(1);
            if (as_stdout)
                dup2(ends[1], 1);
            std::string error;
            const WriteResult result = write_output_file(name.c_str(), "new", 3, dash, &error);
            dup2(saved_stdout, 1);
            ::close(saved_stdout);
            ::close(ends[1]);
            Bytes written = to_pipe ? Bytes(16, '\0') : test::read_file(path("log"));
            fs::remove(path("log"));
            if (to_pipe) {
                const ssize_t n = ::read(ends[0], written.data(), written.size());
                written.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
                ::close(ends[0]);
            }
            EXPECT_EQ(result, WriteResult::ok) << name << ": " << error;
            EXPECT_EQ(written, to_pipe ? "new" : "old new") << name;
            EXPECT_EQ(names(), std::vector<std::string>{});
        }
    }
    std::string error;
    EXPECT_EQ(write_output_file("/dev/fd/999", "new", 3, {}, &error), WriteResult::open_failed);
    EXPECT_EQ(error, "Bad file descriptor");
}
#endif

TEST_F(Output, ASymbolicLinkStaysALinkToTheNewBytes)
{
    if (!make_linked_output())
        GTEST_SKIP() << "no symbolic links here (Wine makes none)";
    ASSERT_EQ(write_output_file(at("link").c_str(), "new", 3), WriteResult::ok);
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(test::read_file(path("sub/target")), "new");
    EXPECT_EQ(names(), (std::vector<std::string>{"link", "sub"}));
}

TEST_F(Output, DevicesAreWrittenDirectlyAndStay)
{
    const std::string full = test::full_device();
    if (full.empty())
        GTEST_SKIP() << "no device here that fails every write";
    const Bytes data(8192, 'a');
    std::string error;
    EXPECT_EQ(write_output_file(full.c_str(), data.data(), data.size(), {}, &error), WriteResult::write_failed);
    expect_reason(error, "No space left on device");
    if (!test::on_windows()) { // Wine shows the device to Windows programs as no file at all
        EXPECT_TRUE(fs::exists(full));
        EXPECT_EQ(write_output_file("/dev/null", data.data(), data.size()), WriteResult::ok);
        EXPECT_TRUE(fs::exists("/dev/null"));
    }
}

} // namespace
