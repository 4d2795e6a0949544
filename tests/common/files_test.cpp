#include "common/files.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <string>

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

} // namespace
