// The Intel HEX and S-record writers against records written from the
// formats' rules and read back by objcopy and srec_cat; the readers on lines
// whose byte counts do not match their length.

#include "formats/intel_hex.h"
#include "formats/srecord.h"

#include "tests/reference/record_model.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using test::Bytes;

constexpr std::size_t data_per_record = 32; // the writers' record size
constexpr std::uint64_t segment = 0x10000;  // what a 16-bit Intel HEX address reaches

const std::uint8_t* bytes_of(const Bytes& b) { return reinterpret_cast<const std::uint8_t*>(b.data()); }

std::string ihex_written(const Bytes& image, std::uint32_t base)
{
    std::string text;
    write_intel_hex(bytes_of(image), image.size(), base, [&](std::string_view t) { text += t; });
    return text;
}

std::string srec_written(const Bytes& image, std::uint32_t base, std::string_view header)
{
    std::string text;
    write_srecord(bytes_of(image), image.size(), base, header, [&](std::string_view t) { text += t; });
    return text;
}

// Intel HEX of an image: data records of 32 bytes from its first, each ending
// early at a 64 KiB boundary, an extended linear address record before each
// record whose upper 16 address bits differ from the last one's (so before
// the first), and an end-of-file record.
std::string expected_ihex(const Bytes& image, std::uint32_t base)
{
    std::string text;
    std::uint64_t upper = ~std::uint64_t{0};
    for (std::size_t at = 0; at < image.size();) {
        const std::uint64_t address = std::uint64_t{base} + at;
        if (address >> 16 != upper) {
            upper = address >> 16;
            text += ref::ihex_record(4, 0, Bytes{static_cast<char>(upper >> 8), static_cast<char>(upper)});
        }
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>({data_per_record, image.size() - at, segment - address % segment}));
        text += ref::ihex_record(0, static_cast<unsigned>(address % segment), image.substr(at, n));
        at += n;
    }
    return text + ref::ihex_record(1, 0, "");
}

// S-records of an image: a header record of at most 64 bytes of the header,
// S3 data records of 32 bytes whatever the addresses, an S7 record naming the
// base.
std::string expected_srec(const Bytes& image, std::uint32_t base, const std::string& header)
{
    std::string text = ref::srec_record(0, 0, header.substr(0, 64));
    for (std::size_t at = 0; at < image.size(); at += data_per_record)
        text += ref::srec_record(3, base + static_cast<std::uint32_t>(at), image.substr(at, data_per_record));
    return text + ref::srec_record(7, base, "");
}

// Images whose bytes include runs of 0xFF and 0x00, which the writers write
// as any others.
Bytes image_of(std::size_t size, unsigned seed)
{
    Bytes b = test::pattern(size, seed);
    for (std::size_t i = size / 3; i < size / 3 + std::min<std::size_t>(size / 4, 70); ++i)
        b[i] = i % 2 ? '\xFF' : '\0';
    return b;
}

struct WriteCase {
    std::uint32_t base;
    std::size_t size;
};

const WriteCase write_cases[] = {
    {0, 0},
    {0x08000000, 0},
    {0, 1},
    {0x08000000, 31},
    {0x08000000, 32},
    {0x08000000, 33},
    {0x08000000, 64},
    {0x08000001, 3 * 32 + 31},
    {0x0800FFF0, 33},               // split at the 64 KiB boundary
    {0x0800FFE1, 100},              // records not aligned to it
    {0x0001FFE0, 2 * segment + 32}, // through two boundaries on a record's end
    {0x00FFFFF0, 40},               // across 16 MiB: still S3
    {0x0000FFFF, 2},                // a record of one byte each side
    {0xFFFFFFE0, 32},               // up to 2^32
    {0xFFFEFFB3, segment + 77},
};

TEST(RecordWriters, WriteTheRecordsThatTheFormatsRulesGive)
{
    const std::string header = "image.srec";
    unsigned seed = 1;
    for (const WriteCase& c : write_cases) {
        const Bytes image = image_of(c.size, seed++);
        EXPECT_TRUE(test::same_bytes(expected_ihex(image, c.base), ihex_written(image, c.base)))
            << std::hex << c.base << " " << c.size;
        EXPECT_TRUE(test::same_bytes(expected_srec(image, c.base, header), srec_written(image, c.base, header)))
            << std::hex << c.base << " " << c.size;
    }
    // An empty image: nothing but the closing records.
    EXPECT_EQ(ihex_written("", 0x08000000), ":00000001FF\n");
    EXPECT_EQ(srec_written("", 0x08000000, "h"), "S00400006893\nS70508000000F2\n");
    // A header of more than 64 bytes is cut to 64.
    const std::string long_header(70, 'h');
    EXPECT_TRUE(test::same_bytes(expected_srec("x", 16, long_header), srec_written("x", 16, long_header)));
}

TEST(RecordWriters, TextGoesToTheSinkInBlocksOfWholeLines)
{
    // 1 MiB of data is about 3 MiB of text: blocks of at most 1 MiB, each of
    // whole lines, which together are the file.
    const Bytes image = test::pattern(1u << 20, 5);
    for (bool ihex : {true, false}) {
        std::vector<std::string> blocks;
        const auto sink = [&](std::string_view t) { blocks.emplace_back(t); };
        if (ihex)
            write_intel_hex(bytes_of(image), image.size(), 0x10000000, sink);
        else
            write_srecord(bytes_of(image), image.size(), 0x10000000, "h", sink);
        std::string whole;
        for (const std::string& b : blocks) {
            EXPECT_LE(b.size(), std::size_t{1} << 20);
            EXPECT_EQ(b.back(), '\n');
            whole += b;
        }
        EXPECT_GE(blocks.size(), 3u);
        EXPECT_TRUE(
            test::same_bytes(ihex ? expected_ihex(image, 0x10000000) : expected_srec(image, 0x10000000, "h"), whole));
    }
}

// A program on the PATH; empty when there is none.
std::filesystem::path on_path(const std::string& name)
{
#ifdef _WIN32
    constexpr char separator = ';';
#else
    constexpr char separator = ':';
#endif
    const char* path = std::getenv("PATH");
    for (std::string dirs = path ? path : ""; !dirs.empty();) {
        const std::size_t end = std::min(dirs.find(separator), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(0, end)) / name;
        std::error_code ec;
        if (end > 0 && std::filesystem::is_regular_file(candidate, ec))
            return candidate;
        dirs.erase(0, end + 1);
    }
    return {};
}

class RecordFilesRead : public test::TempDirTest {};

TEST_F(RecordFilesRead, ByObjcopyAndSrecCat)
{
    const std::filesystem::path objcopy = on_path("objcopy"), srec_cat = on_path("srec_cat");
    if (objcopy.empty() || srec_cat.empty())
        GTEST_SKIP() << "objcopy or srec_cat not found on the PATH (apt-get install binutils srecord)";
    for (const WriteCase& c : write_cases) {
        if (c.size == 0)
            continue; // neither tool writes an empty binary for no data
        const Bytes image = image_of(c.size, c.base);
        test::write_file(path("image.hex"), ihex_written(image, c.base));
        test::write_file(path("image.srec"), srec_written(image, c.base, "image.srec"));
        // srec_cat places bytes at their addresses from 0: moved down by the base.
        const std::string down = "-0x" + ref::hex2(c.base >> 24) + ref::hex2(c.base >> 16 & 0xFF) +
                                 ref::hex2(c.base >> 8 & 0xFF) + ref::hex2(c.base & 0xFF);
        const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
            {objcopy.string(), {"-I", "ihex", "-O", "binary", "image.hex", "out.bin"}},
            {objcopy.string(), {"-I", "srec", "-O", "binary", "image.srec", "out.bin"}},
            {srec_cat.string(), {"image.hex", "-Intel", "-offset", down, "-o", "out.bin", "-binary"}},
            {srec_cat.string(), {"image.srec", "-Motorola", "-offset", down, "-o", "out.bin", "-binary"}},
        };
        for (const auto& [program, args] : runs) {
            std::filesystem::remove(path("out.bin"));
            const test::RunResult r = run_here(program, args);
            ASSERT_EQ(r.status, 0) << program << " " << args[0] << ": " << r.err;
            EXPECT_TRUE(test::same_bytes(image, test::read_file(path("out.bin"))))
                << program << " " << args[0] << " at " << std::hex << c.base;
        }
    }
}

// The readers take a record's line at the length that its byte count gives
// when it parses at that length, else at its line break: a count that lies
// must be reported as the line it is.
TEST(RecordReaders, LinesWhoseCountDoesNotMatchTheirLength)
{
    enum Kind { ihex, srec };
    const std::string ela = ref::ihex_record(4, 0, Bytes("\x08\x00", 2)), eof = ref::ihex_record(1, 0, "");
    const std::string s0 = ref::srec_record(0, 0, "h"), s9 = ref::srec_record(9, 0, "");
    // Records of 4 bytes whose count says 10 (Intel HEX) and 13 (S-record):
    // where the count puts their end stands a later line's line break.
    const std::string says_10 = ":0A000000616263646C\n", s_says_13 = "S10D0000616263640E\r\n";
    struct Case {
        Kind kind;
        Bytes text;
        const char* message; // empty when it reads
        std::uint64_t line;
        Bytes bytes;
    };
    const Case cases[] = {
        {ihex, ela + says_10 + eof, "the record's length does not match its byte count", 2, ""},
        {ihex, ela + says_10, "the record's length does not match its byte count", 2, ""},
        {ihex, ela + ":0100000061\n" + eof, "the record's length does not match its byte count", 2, ""},
        {ihex, ela + ":FF0000006162\n" + eof, "the record's length does not match its byte count", 2, ""},
        {ihex, ela + ":04000000616263647\n" + eof, "the record's length does not match its byte count", 2, ""},
        {ihex, ela + ":040000006162636472" + Bytes(1, '\0') + eof, "the record's length does not match its byte count",
         2, ""},
        // The first record decodes its bytes over its own line.
        {ihex, ":0400000061626364FF\n" + eof, "checksum mismatch", 1, ""},
        {ihex, ela + ":0400000061626364FF\n" + eof, "checksum mismatch", 2, ""},
        {ihex, ela + ":04000000616263G472\n" + eof, "a character that is not a hex digit", 2, ""},
        {ihex, ela + ":040000006162636472\r\n\r\n" + eof, "not an Intel HEX record", 3, ""},
        {ihex, ela + ":040000006162636472\r" + eof + ":00000001FF", "a record after the end-of-file record", 4, ""},
        {ihex, ela + ":0400000061626364720\n" + eof, "the record's length does not match its byte count", 2, ""},
        {ihex, ela + ":040000006162636472\r\n" + eof + "\x1A\x1A", "", 0, "abcd"},
        {ihex, ela + ":040000006162636472\r" + ":04000400656667685e\r" + eof, "", 0, "abcdefgh"},
        {srec, s0 + s_says_13 + s9, "the record's length does not match its byte count", 2, ""},
        {srec, s0 + "S102FFFE\n" + s9, "a record too short for its address", 2, ""},
        {srec, "S107000061626364C6\n" + s9, "checksum mismatch", 1, ""},
        {srec, s0 + "S107000061626364C6\n" + s9, "checksum mismatch", 2, ""},
        {srec, s0 + "S1070000616263G46E\n" + s9, "a character that is not a hex digit", 2, ""},
        {srec, s0 + "S107000061626364E\n" + s9, "the record's length does not match its byte count", 2, ""},
        {srec, s0 + "S107000061626364" + Bytes(1, '\0') + s9, "the record's length does not match its byte count", 2,
         ""},
        {srec, s0 + "S107000061626364" + "6e\r\n" + s9 + "\r\nS9", "a record after the termination record", 5, ""},
        {srec, s0 + "S1070000616263646e\r" + "S2080000046566676859\r\n" + s9 + Bytes(1, '\0'), "", 0, "abcdefgh"},
    };
    for (const Case& c : cases) {
        Bytes text = c.text;
        std::vector<Piece> pieces;
        auto* p = reinterpret_cast<std::uint8_t*>(text.data());
        std::optional<Error> error =
            c.kind == ihex ? read_intel_hex(p, text.size(), pieces) : read_srecord(p, text.size(), pieces);
        Extent extent{0, 0};
        if (!error)
            error = extent_of(pieces, extent);
        if (*c.message) {
            ASSERT_TRUE(error) << c.text;
            EXPECT_EQ(error->message, c.message) << c.text;
            EXPECT_EQ(error->line, c.line) << c.text;
            continue;
        }
        ASSERT_FALSE(error) << error->message << " in " << c.text;
        Bytes placed(extent.span, '\0');
        ASSERT_TRUE(
            place_pieces(pieces, bytes_source(p, text.size()), extent, reinterpret_cast<std::uint8_t*>(placed.data())));
        EXPECT_EQ(placed, c.bytes) << c.text;
    }
}

// A text read through windows as small as a record line allows gives what
// it gives read whole: line breaks, padding and blank lines that straddle a
// window's end, and lines longer than a window.
TEST(RecordReaders, TextsReadThroughSmallWindows)
{
    enum Kind { ihex, srec };
    const Bytes image = test::pattern(3000, 7);
    const std::string hex = ihex_written(image, 0x08000000), s = srec_written(image, 0x08000000, "h");
    const auto with_breaks = [](std::string text, const std::string& line_break) {
        std::string out;
        for (char c : text)
            out += c == '\n' ? line_break : std::string(1, c);
        return out;
    };
    const auto lines = [](const std::string& text) {
        return std::uint64_t(std::count(text.begin(), text.end(), '\n'));
    };
    const std::string long_blank(3000, ' '), long_line = ":" + std::string(5000, '0');
    struct Case {
        Kind kind;
        Bytes text;
        const char* message; // empty when it reads as `image`
        std::uint64_t line;
    };
    std::vector<Case> cases = {
        {ihex, with_breaks(hex, "\r"), "", 0},
        {srec, with_breaks(s, "\r\n"), "", 0},
        {ihex, "\xEF\xBB\xBF" + long_blank + "\n\t\n" + hex + long_blank + "\r\n" + Bytes(3000, '\0'), "", 0},
        {srec, s + Bytes(2500, '\x1A') + "\0", "", 0},
        {ihex, hex.substr(0, 4000) + long_line + "\n" + hex.substr(4000),
         "the record's length does not match its byte count", lines(hex.substr(0, 4000)) + 1},
        {ihex, long_blank + "x\n" + hex, "not an Intel HEX record", 1},
        {srec, s + long_blank + "\n" + long_blank + "S9", "a record after the termination record", lines(s) + 2},
        {ihex, hex.substr(0, hex.size() - 12), "no end-of-file record; the file may have been cut short",
         lines(hex) - 1},
    };
    // Blank lines before the records move every line break across the
    // windows' ends.
    for (std::size_t k = 0; k < 40; ++k)
        cases.push_back({ihex, Bytes(k % 3, ' ') + std::string(k, '\r') + with_breaks(hex, "\r\n"), "", 0});
    for (const Case& c : cases) {
        for (const std::size_t window : {std::size_t{0}, RecordLines::max_record_line, std::size_t{1500}}) {
            Bytes text = c.text;
            std::vector<Piece> pieces;
            auto* p = reinterpret_cast<std::uint8_t*>(text.data());
            Bytes decoded(text.size(), '\0');
            auto* d = reinterpret_cast<std::uint8_t*>(decoded.data());
            const Source source = bytes_source(p, text.size());
            // Window 0: the text read whole, decoded in place.
            std::optional<Error> error = window == 0      ? c.kind == ihex ? read_intel_hex(p, text.size(), pieces)
                                                                           : read_srecord(p, text.size(), pieces)
                                              : c.kind == ihex ? read_intel_hex(source, d, pieces, nullptr, window)
                                                          : read_srecord(source, d, pieces, nullptr, window);
            Extent extent{0, 0};
            if (!error)
                error = extent_of(pieces, extent);
            const std::string what = c.text.substr(0, 40) + " through " + std::to_string(window);
            if (*c.message) {
                ASSERT_TRUE(error) << what;
                EXPECT_EQ(error->message, c.message) << what;
                EXPECT_EQ(error->line, c.line) << what;
                continue;
            }
            ASSERT_FALSE(error) << error->message << " " << error->line << ": " << what;
            Bytes placed(extent.span, '\0');
            ASSERT_TRUE(place_pieces(pieces, bytes_source(window == 0 ? p : d, text.size()), extent,
                                     reinterpret_cast<std::uint8_t*>(placed.data())));
            EXPECT_EQ(extent.low, 0x08000000u) << what;
            EXPECT_TRUE(test::same_bytes(image, placed)) << what;
        }
    }
}

// A read that fails is the error, whatever the text holds before it.
TEST(RecordReaders, AFailedReadIsTheError)
{
    const Bytes image = test::pattern(3000, 8);
    Bytes hex = ihex_written(image, 0);
    hex[100] = 'x'; // a damaged second line
    for (const std::uint64_t fails_from : {std::uint64_t{0}, std::uint64_t{5000}, hex.size() - 1}) {
        const Source good = bytes_source(reinterpret_cast<const std::uint8_t*>(hex.data()), hex.size());
        const Source failing{good.size, [&](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                                 return offset + n <= fails_from && good.read(offset, out, n);
                             }};
        Bytes decoded(hex.size(), '\0');
        std::vector<Piece> pieces;
        const auto error =
            read_intel_hex(failing, reinterpret_cast<std::uint8_t*>(decoded.data()), pieces, nullptr, 1024);
        ASSERT_TRUE(error) << fails_from;
        EXPECT_EQ(error->message, "cannot be read") << fails_from;
        EXPECT_EQ(error->kind, ErrorKind::read) << fails_from;
    }
}

} // namespace
