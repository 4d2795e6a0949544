#include "common/files.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using test::Bytes;
namespace fs = std::filesystem;

class Files : public test::TempDirTest {
protected:
    std::string at(const std::string& name) const { return path(name).string(); }
};

TEST_F(Files, SizeOf)
{
    test::write_file(path("empty"), "");
    test::write_file(path("five"), "12345");
    test::make_sparse_file(path("max"), 0x7FFFFFFF);
    test::make_sparse_file(path("2g"), 0x80000000);
    fs::create_directory(path("dir"));

    EXPECT_EQ(file_size_of(at("missing").c_str()), 0);
    EXPECT_EQ(file_size_of(""), 0);
    EXPECT_EQ(file_size_of(at("empty").c_str()), 0);
    EXPECT_EQ(file_size_of(at("five").c_str()), 5);
    EXPECT_EQ(file_size_of(at("max").c_str()), 0x7FFFFFFF);
    EXPECT_EQ(file_size_of(at("2g").c_str()), 0x80000000);
    EXPECT_EQ(file_size_of(at("dir").c_str()), -1);
#ifdef _WIN32
    EXPECT_EQ(file_size_of("NUL"), -1);
    // Wine gives a program without a console no CON to open: it measures 0.
    EXPECT_EQ(file_size_of("CON"), test::under_wine() ? 0 : -1);
#else
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(file_size_of(at("fifo").c_str()), -1); // and does not block
    EXPECT_EQ(file_size_of("/dev/zero"), -1);
#endif
}

TEST_F(Files, ReadTakesExactlyTheMeasuredLength)
{
    const Bytes data("\r\n\x1a\0\n\r\x1a", 7);
    test::write_file(path("in"), data);
    test::write_file(path("empty"), "");
    Bytes buf(10, '\xFF');
    auto* p = reinterpret_cast<std::uint8_t*>(buf.data());
    EXPECT_EQ(read_whole_file(at("in").c_str(), p, 7), ReadResult::ok);
    EXPECT_TRUE(test::same_bytes(data + "\xFF\xFF\xFF", buf));
    EXPECT_EQ(read_whole_file(at("empty").c_str(), p, 0), ReadResult::ok);
    // A file that holds fewer or more bytes than measured has changed.
    for (std::size_t count : {0u, 3u, 6u, 8u, 9u})
        EXPECT_EQ(read_whole_file(at("in").c_str(), p, count), ReadResult::read_failed) << count;
    EXPECT_EQ(read_whole_file(at("missing").c_str(), p, 3), ReadResult::open_failed);
    EXPECT_EQ(read_whole_file("", p, 3), ReadResult::open_failed);
}

TEST_F(Files, ReadErrorIsReported)
{
    if (test::on_windows())
        GTEST_SKIP() << "Windows does not open a directory as a file, so it gives no read error";
    // Reading a directory opens but fails with an I/O error.
    fs::create_directory(path("dir"));
    Bytes buf(4, '\xFF');
    EXPECT_EQ(read_whole_file(at("dir").c_str(), reinterpret_cast<std::uint8_t*>(buf.data()), 4),
              ReadResult::read_failed);
    EXPECT_EQ(buf, Bytes(4, '\xFF'));
}

TEST_F(Files, ASystemFileThatTellsNoSizeIsRefused)
{
    // Files of /proc tell 0 and make their bytes as they are read.
    const std::string status = "/proc/self/status";
    std::error_code ec;
    if (test::on_windows() || fs::file_size(status, ec) != 0 || ec)
        GTEST_SKIP() << "no /proc here (Linux only)";
    File file;
    std::uint64_t told = 0;
    const auto error = open_input_file(status, file, told);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, status + ": holds more bytes than its size tells (a file of the system, such as "
                                       "/proc): copy it to a regular file first");
    EXPECT_EQ(error->kind, ErrorKind::read);

    // As an application, not an empty one: refused as any unreadable input.
    test::write_file(path("boot.bin"), "boot");
    const auto r = run_here(IMAGE_PATH, {"build", "--boot", "boot.bin", "--app1", status, "--addr1", "0x10000000",
                                         "--state1", "1", "-o", "x.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmora_image: " + error->message + "\n");
    EXPECT_EQ(test::names_in(dir_), std::vector<std::string>{"boot.bin"});
}

TEST_F(Files, AFileThatChangesAfterItWasOpenedFailsTheReadOfItsEnd)
{
    // Opened at 8 bytes, then grown or cut. A read that stops short of the
    // told end cannot tell; one that reaches it, or passes the new end, fails
    // with EIO.
    const Bytes data = "abcdefgh";
    struct Read {
        std::uint64_t offset;
        std::size_t n;
    };
    static constexpr Read reads[] = {{0, 4}, {4, 4}, {0, 8}, {7, 1}, {0, 6}};
    struct Case {
        const char* change;
        Bytes now; // the file's bytes when read
        bool ok[std::size(reads)];
    };
    const Case cases[] = {
        {"unchanged", data, {true, true, true, true, true}},
        {"grown", data + "i", {true, false, false, false, true}},
        {"cut", data.substr(0, 6), {true, false, false, false, true}},
    };
    for (const Case& c : cases) {
        test::write_file(path("in"), data);
        File file;
        std::uint64_t told = 0;
        ASSERT_EQ(open_input_file(at("in"), file, told), std::nullopt);
        ASSERT_EQ(told, data.size());
        const Source source = file_source(file.get(), told);
        if (c.now.size() > data.size())
            std::ofstream(path("in"), std::ios::binary | std::ios::app) << c.now.substr(data.size());
        else
            fs::resize_file(path("in"), c.now.size());
        for (std::size_t i = 0; i < std::size(reads); ++i) {
            const Read& read = reads[i];
            SCOPED_TRACE(std::string(c.change) + ", " + std::to_string(read.n) + " at " + std::to_string(read.offset));
            Bytes got(read.n, '\0');
            const bool ok = source.read(read.offset, reinterpret_cast<std::uint8_t*>(got.data()), read.n);
            EXPECT_EQ(ok, c.ok[i]);
            if (ok) {
                EXPECT_EQ(got, data.substr(read.offset, read.n));
            } else {
                EXPECT_EQ(source.failure(), changed_text) << "the reason is told where the read fails";
            }
        }
    }
    // An empty file that gains a byte: the read of its nothing sees it.
    test::write_file(path("empty"), "");
    File file;
    std::uint64_t told = 1;
    ASSERT_EQ(open_input_file(at("empty"), file, told), std::nullopt);
    ASSERT_EQ(told, 0u);
    test::write_file(path("empty"), "x");
    std::uint8_t none = 0;
    EXPECT_FALSE(file_source(file.get(), 0).read(0, &none, 0));
}

} // namespace
