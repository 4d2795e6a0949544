#pragma once

// Files that carry load addresses (ELF, Intel HEX, S-record), read into
// pieces of bytes at addresses. A piece's bytes stay where they are: in the
// ELF file itself, or in the text file's buffer (the text readers decode them
// in place), so that reading a file holds no more than the file and, once
// placed, the image.

#include "common/error.h"
#include "common/source.h"
#include "common/text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A piece takes 16 bytes, as a file of many short records holds millions of
// them: its offset and size share one word. A longer run of bytes is more
// than one piece (add_piece splits it), and no offset reaches 2^44 (16 TiB).
inline constexpr int piece_offset_bits = 44, piece_size_bits = 20;
inline constexpr std::uint64_t max_piece_offset = (std::uint64_t{1} << piece_offset_bits) - 1;
inline constexpr std::uint64_t max_piece_size = (std::uint64_t{1} << piece_size_bits) - 1;

struct Piece {
    Piece(std::uint64_t at, std::uint64_t from, std::uint64_t n) : address(at), offset(from), size(n) {}
    std::uint64_t address;
    std::uint64_t offset : piece_offset_bits; // where its bytes stand in the file or the text's buffer
    std::uint64_t size : piece_size_bits;
};

// What a file's pieces cover: from the lowest address, span bytes.
struct Extent {
    std::uint64_t low;
    std::uint64_t span;
};

// Sorts the pieces by address and finds their extent. Two pieces that cover
// the same address are an error naming that address.
std::optional<Error> extent_of(std::vector<Piece>& pieces, Extent& extent);

// Copies the pieces' bytes, read from `bytes`, to dest, the extent's first
// byte; the gaps between them become 0xFF. False when a read fails.
bool place_pieces(const std::vector<Piece>& pieces, const Source& bytes, const Extent& extent, std::uint8_t* dest);

// The extent's bytes read on demand through the sorted pieces, `bytes` where
// their offsets point; the gaps read as 0xFF. The source keeps the pieces'
// storage, not the vector: it stays valid while the vector is moved, not
// while it changes.
Source pieces_source(const std::vector<Piece>& sorted_pieces, const Source& bytes, const Extent& extent);

// Adds a piece, joining it to the last one where it follows on directly, in
// parts of at most max_piece_size bytes. `offset` + `size` must not pass
// max_piece_offset.
void add_piece(std::vector<Piece>& pieces, std::uint64_t address, std::uint64_t offset, std::uint64_t size);

// The data records of a text file as pieces, each record's bytes decoded in
// place at the start of the text's buffer (next()), so that they never
// overtake the text still to be read: a record line is at least 10
// characters longer than twice its data. A record with no bytes is no data
// and leaves no trace. Both readings of a file go through here, so that they
// cannot take its records two ways:
// - without `lines`, a short gap (at most max_filled_gap bytes) behind the
//   last piece is filled with 0xFF in the decoded bytes, moving the record's
//   bytes on, so that a file of short records with short gaps between them is
//   a few pieces, not one for each record. A later record within a filled gap
//   then overlaps it, and the caller reads the file again...
// - ...with `lines`: each record a piece of its own, its line number in
//   `lines`, to tell which records overlap.
inline constexpr std::uint64_t max_filled_gap = 8;
class RecordPieces {
public:
    RecordPieces(std::uint8_t* text, std::vector<Piece>& pieces, std::vector<std::uint64_t>* lines)
        : text_(text), pieces_(pieces), lines_(lines)
    {
    }
    // Where the next record's bytes are decoded.
    std::uint8_t* next() const { return text_ + decoded_; }
    // The n bytes decoded at next(), to stand at `address`, from line `line`.
    void add(std::uint64_t address, std::size_t n, std::uint64_t line);

private:
    std::uint8_t* text_;
    std::vector<Piece>& pieces_;
    std::vector<std::uint64_t>* lines_;
    std::size_t decoded_ = 0;
};

// The bytes that the pieces hold, and the largest gap between two of them
// (its first address and length; length 0 when there is none).
struct Coverage {
    std::uint64_t covered;
    std::uint64_t gap_at, gap_size;
};
Coverage coverage_of(const std::vector<Piece>& sorted_pieces);

// Where text goes as it is written, a block at a time.
using TextSink = std::function<void(std::string_view text)>;

// Lines of records written as the record formats write them: a lead, then
// bytes as two upper-case hex digits each, summed for the checksum; handed to
// the sink in blocks of about 1 MiB.
class RecordText {
public:
    explicit RecordText(const TextSink& sink) : sink_(sink) { out_.reserve(block); }
    // Starts a line with its lead (":" or "S7", say) and a sum of 0.
    void start(std::string_view lead)
    {
        out_ += lead;
        sum_ = 0;
    }
    void byte(unsigned b)
    {
        static constexpr char digits[] = "0123456789ABCDEF";
        out_ += digits[b >> 4 & 0xF];
        out_ += digits[b & 0xF];
        sum_ += b;
    }
    unsigned sum() const { return sum_; }
    // Ends the line; a full block goes to the sink.
    void end()
    {
        out_ += '\n';
        if (out_.size() >= block - 1024) {
            sink_(out_);
            out_.clear();
        }
    }
    // Hands over what is left.
    void finish() { sink_(out_); }

private:
    static constexpr std::size_t block = 1 << 20;
    const TextSink& sink_;
    std::string out_;
    unsigned sum_ = 0;
};

// The UTF-8 byte order mark that some editors put before a text.
inline constexpr std::uint8_t utf8_bom[3] = {0xEF, 0xBB, 0xBF};
// Bytes that old tools append behind the last line as end-of-file padding:
// Ctrl-Z (the DOS end-of-file mark) and NUL.
inline constexpr std::uint8_t ctrl_z = 0x1A;

// The length of a text without the padding behind its last line.
std::size_t trim_padding(const std::uint8_t* text, std::size_t size);

// The length of the text line from `at`, without its line break (LF, CR LF
// or CR alone); `next` is where the next line starts.
std::size_t line_length(const std::uint8_t* text, std::size_t size, std::size_t at, std::size_t& next);

// Where a text's first line that holds more than white space starts: behind
// a byte order mark and blank lines. `line` is given its number (from 1).
std::size_t first_line(const std::uint8_t* text, std::size_t size, std::uint64_t& line);

// The first line of a text as first_line finds it, padding trimmed. Only its
// start tells a record file: a stray byte further on is damage that the
// reader reports with its line.
std::string_view first_text_line(const std::uint8_t* text, std::size_t size);

// The number of the first line from `at` (line number `line`) to the end of
// the text that holds more than white space; 0 when there is none.
std::uint64_t line_with_text(const std::uint8_t* text, std::size_t size, std::size_t at, std::uint64_t line);

// Hexadecimal digits as the text formats hold them; -1 for any other byte.
inline constexpr auto hex_digit_values = [] {
    std::array<signed char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                                         : -1);
    return t;
}();

inline int hex_digit(char c) { return hex_digit_values[static_cast<unsigned char>(c)]; }

// Two hex digits as a byte; -1 when they are not.
inline int hex_byte(const char* p)
{
    const int hi = hex_digit(p[0]), lo = hex_digit(p[1]);
    return (hi | lo) < 0 ? -1 : hi << 4 | lo;
}
