/*
 * Runs the measuring, reading and writing of whole files against real files, folders and devices.
 * Measuring gives 0 for a missing or empty file and -1 for something without a usable length.
 * Reading and writing take a byte count from the caller and report through FileResult whether the
 * open or the transfer failed.
 */
#include "whole_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <string>

namespace {

using test::Bytes;
namespace fs = std::filesystem;

class WholeFile : public test::TempDirTest {
protected:
    // The returned string is a temporary that lives to the end of the full expression, so its
    // c_str() stays valid during the call it is passed to.
    std::string at(const std::string& name) const { return path(name).string(); }
};

TEST_F(WholeFile, SizeOf)
{
    test::write_file(path("empty"), "");
    test::write_file(path("five"), "12345");
    // These two sparse files lie on either side of the largest signed 32-bit size without filling
    // 2 GiB of disk each.
    test::make_sparse_file(path("max"), 0x7FFFFFFF);
    test::make_sparse_file(path("2g"), 0x80000000);
    fs::create_directory(path("dir"));

    // A missing file measures the same as an empty one; only a later open tells them apart.
    EXPECT_EQ(file_size_of(at("missing").c_str()), 0);
    EXPECT_EQ(file_size_of(""), 0);
    EXPECT_EQ(file_size_of(at("empty").c_str()), 0);
    EXPECT_EQ(file_size_of(at("five").c_str()), 5);
    EXPECT_EQ(file_size_of(at("max").c_str()), 0x7FFFFFFF);
    EXPECT_EQ(file_size_of(at("2g").c_str()), -1);
    EXPECT_EQ(file_size_of(at("dir").c_str()), -1);
#ifdef _WIN32
    EXPECT_EQ(file_size_of("NUL"), -1);
    // Wine gives a program without a console no CON to open: it measures 0.
    EXPECT_EQ(file_size_of("CON"), test::under_wine() ? 0 : -1);
#else
    // Opening a FIFO for reading normally waits for a writer, and there is none here.
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(file_size_of(at("fifo").c_str()), -1); // and does not block
    EXPECT_EQ(file_size_of("/dev/zero"), -1);
#endif
}

TEST_F(WholeFile, ReadKeepsBytesAndFill)
{
    // Text mode on Windows would change these bytes: it turns CR LF into LF and takes 0x1A as the
    // end of the file. The length is given because the zero byte would otherwise end the literal.
    const Bytes data("\r\n\x1a\0\n\r\x1a", 7);
    test::write_file(path("in"), data);
    Bytes buf(10, '\xFF');
    auto* p = reinterpret_cast<std::uint8_t*>(buf.data());

    EXPECT_EQ(read_whole_file(at("in").c_str(), p, 0), FileResult::ok);
    EXPECT_EQ(buf, Bytes(10, '\xFF'));
    // A file shorter than the count leaves the rest of the region alone.
    EXPECT_EQ(read_whole_file(at("in").c_str(), p, 9), FileResult::ok);
    EXPECT_TRUE(test::same_bytes(data + "\xFF\xFF\xFF", buf));
    // A longer file gives only the count.
    buf.assign(10, '\xFF');
    // Without the refill the seven bytes of the read before would still be there and hide a read
    // past the count.
    EXPECT_EQ(read_whole_file(at("in").c_str(), p, 3), FileResult::ok);
    EXPECT_TRUE(test::same_bytes(data.substr(0, 3) + Bytes(7, '\xFF'), buf));

    EXPECT_EQ(read_whole_file(at("missing").c_str(), p, 3), FileResult::open_failed);
    EXPECT_EQ(read_whole_file("", p, 3), FileResult::open_failed);
}

TEST_F(WholeFile, ReadErrorIsReported)
{
    if (test::on_windows())
        GTEST_SKIP() << "Windows does not open a directory as a file, so it gives no read error";
    // Reading a directory opens but fails with an I/O error.
    fs::create_directory(path("dir"));
    Bytes buf(4, '\xFF');
    EXPECT_EQ(read_whole_file(at("dir").c_str(), reinterpret_cast<std::uint8_t*>(buf.data()), 4),
              FileResult::read_failed);
    EXPECT_EQ(buf, Bytes(4, '\xFF'));
}

TEST_F(WholeFile, WriteReplacesTheWholeFile)
{
    // The old content is longer than the new, so an open that did not truncate would leave 96 old
    // bytes behind.
    test::write_file(path("out"), Bytes(100, 'x'));
    const Bytes data("\r\n\x1a\0", 4);
    EXPECT_EQ(write_whole_file(at("out").c_str(), reinterpret_cast<const std::uint8_t*>(data.data()), 4),
              FileResult::ok);
    EXPECT_TRUE(test::same_bytes(data, test::read_file(path("out"))));

    // Missing parent folders are not created.
    EXPECT_EQ(write_whole_file(at("no/such/dir").c_str(), reinterpret_cast<const std::uint8_t*>(data.data()), 4),
              FileResult::open_failed);
}

TEST_F(WholeFile, FailedWriteIsReportedAndNoDeviceRemoved)
{
    const std::string full = test::full_device();
    if (full.empty())
        GTEST_SKIP() << "no device here that fails every write";
    const Bytes data(8192, 'a');
    EXPECT_EQ(write_whole_file(full.c_str(), reinterpret_cast<const std::uint8_t*>(data.data()), 8192),
              FileResult::write_failed);
    // Cleaning up after a failed write by deleting the output path could take the device node with
    // it.
    if (!test::on_windows()) { // Wine shows the device to Windows programs as no file at all
        EXPECT_TRUE(fs::exists(full));
    }
}

} // namespace
