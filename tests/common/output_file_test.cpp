// The all-or-nothing output writer, driven directly through its failure paths.

#include "output_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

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
    const WriteResult result = write_output_file(at("out").c_str(), data.data(), data.size());
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, WriteResult::write_failed);
    EXPECT_EQ(test::read_file(path("out")), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"out"});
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
        EXPECT_EQ(names().size(), 3u); // the old file and two temporary files
    }
    EXPECT_EQ(names(), std::vector<std::string>{"old"});
    EXPECT_EQ(test::read_file(path("old")), "old");
}

TEST_F(Output, OutputsThatCannotBeOpened)
{
    fs::create_directory(path("dir"));
    for (const std::string& bad : {at("dir"), at("no/such/dir"), std::string()})
        EXPECT_EQ(write_output_file(bad.c_str(), "a", 1), WriteResult::open_failed) << bad;

    // A read-only file is refused, not replaced behind its back.
    test::write_file(path("ro"), "old");
    fs::permissions(path("ro"), fs::perms::owner_read);
    if (std::ofstream(path("ro"), std::ios::app))
        GTEST_SKIP() << "this user may write read-only files (root)";
    EXPECT_EQ(write_output_file(at("ro").c_str(), "a", 1), WriteResult::open_failed);
    EXPECT_EQ(test::read_file(path("ro")), "old");
    fs::permissions(path("ro"), fs::perms::owner_all);
}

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
    EXPECT_EQ(write_output_file(full.c_str(), data.data(), data.size()), WriteResult::write_failed);
    if (!test::on_windows()) { // Wine shows the device to Windows programs as no file at all
        EXPECT_TRUE(fs::exists(full));
        EXPECT_EQ(write_output_file("/dev/null", data.data(), data.size()), WriteResult::ok);
        EXPECT_TRUE(fs::exists("/dev/null"));
    }
}

} // namespace
