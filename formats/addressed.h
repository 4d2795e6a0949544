#pragma once

// Files that carry load addresses (ELF, Intel HEX, S-record), read into
// pieces of bytes at addresses. A piece's bytes stay where they are: in the
// ELF file itself, or in the buffer that the text readers decode them into,
// so that reading a file holds no more than the file and, once placed, the
// image.

#include "common/error.h"
#include "common/source.h"
#include "common/text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The data records of a text file as pieces, each record's bytes decoded one
// after the other from the start of a buffer (next()): one as long as the
// text, or the text's own, where they never overtake the text still to be
// read, as a record line is at least 10 characters longer than twice its
// data (and its gap). A record with no bytes is no data and leaves no trace.
// Both readings of a file go through here, so that they cannot take its
// records two ways:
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
    void add(std::uint64_t address, std::size_t n, std::uint64_t line)
    {
        // Most records follow on from the last one: its piece grows.
        if (!lines_ && !pieces_.empty()) {
            Piece& last = pieces_.back();
            if (last.address + last.size == address && last.offset + last.size == decoded_ &&
                last.size + n <= max_piece_size) {
                last.size = last.size + n;
                decoded_ += n;
                return;
            }
        }
        add_apart(address, n, line);
    }

private:
    void add_apart(std::uint64_t address, std::size_t n, std::uint64_t line);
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

// Lines of records written as the record formats write them, each written
// whole into a block of about 1 MiB that goes to the sink once full: a block
// holds whole lines. A line holds at most max_line characters, which a record
// of 255 bytes keeps within.
class RecordText {
public:
    explicit RecordText(const TextSink& sink) : sink_(sink), out_(block, '\0'), at_(out_.data()) {}
    // Writes `lead`, then the bytes of `head` and of `data` as two upper-case
    // hex digits each, then the checksum that `check` makes of their sum, and
    // a line break.
    template <class Check>
    void line(std::string_view lead, const std::uint8_t* head, std::size_t head_size, const std::uint8_t* data,
              std::size_t n, Check check)
    {
        char* at = at_; // a local, which the character stores cannot change
        std::memcpy(at, lead.data(), lead.size());
        at += lead.size();
        unsigned sum = 0;
        for (std::size_t i = 0; i < head_size; ++i, at += 2) {
            std::memcpy(at, hex_pairs[head[i]].data(), 2);
            sum += head[i];
        }
        for (std::size_t i = 0; i < n; ++i, at += 2) {
            std::memcpy(at, hex_pairs[data[i]].data(), 2);
            sum += data[i];
        }
        std::memcpy(at, hex_pairs[check(sum) & 0xFF].data(), 2);
        at[2] = '\n';
        at_ = at + 3;
        if (used() >= block - max_line) {
            sink_(std::string_view(out_.data(), used()));
            at_ = out_.data();
        }
    }
    // Hands over what is left.
    void finish() { sink_(std::string_view(out_.data(), used())); }

private:
    static constexpr std::size_t block = 1 << 20, max_line = 1024;
    // Each byte's two digits.
    static constexpr auto hex_pairs = [] {
        constexpr char digits[] = "0123456789ABCDEF";
        std::array<std::array<char, 2>, 256> t{};
        for (std::size_t b = 0; b < 256; ++b)
            t[b] = {digits[b >> 4], digits[b & 0xF]};
        return t;
    }();
    std::size_t used() const { return static_cast<std::size_t>(at_ - out_.data()); }
    const TextSink& sink_;
    std::string out_;
    char* at_;
};

// The text of a record file a line at a time, read from `file` through a
// window, so that reading a large file touches little more memory than its
// decoded bytes. The text ends behind its last line, without the padding
// (trim_padding); a UTF-8 byte order mark and the blank lines before its
// first line are passed over, as first_line does. A failed read ends the
// text: outcome() then tells the file cannot be read.
class RecordLines {
public:
    // Starts at the text's first line; `window` bytes at a time (at least
    // max_record_line).
    explicit RecordLines(const Source& file, std::size_t window = window_size);
    bool at_end() const { return offset_ + at_ == end_; }
    // The current line's number and first byte; available() bytes of the
    // text from there are at hand: at least max_record_line, or the rest of
    // the text (more than the longest record line, so that a line that ends
    // beyond them is no record).
    std::uint64_t number() const { return line_; }
    const std::uint8_t* line() const { return window_.data() + at_; }
    std::size_t available() const { return held_ - at_; }
    // Makes the whole current line available, and the byte behind it, to
    // tell CR LF from CR; or the rest of the text.
    void whole_line();
    // Moves to the line that starts `next` bytes after the current one.
    void advance(std::size_t next)
    {
        at_ += next;
        ++line_;
        if (available() < max_record_line)
            fill(max_record_line);
    }
    // The number of the first line from the current one that holds more
    // than white space; 0 when there is none.
    std::uint64_t line_with_text();
    // What a reader found, unless a read failed: then the file cannot be
    // read, whatever it holds. A file refused for its content is read to its
    // end first, to tell.
    std::optional<Error> outcome(std::optional<Error> found);

    static constexpr std::size_t max_record_line = 1024; // 255 bytes of data take at most 522 characters
    static constexpr std::size_t window_size = 256 * 1024;

private:
    // Makes at least n bytes from the current line available, or the rest.
    void fill(std::size_t n);
    const Source& file_;
    std::vector<std::uint8_t> window_;
    std::uint64_t offset_ = 0; // of the window's first byte in the file
    std::size_t at_ = 0;       // the current line's first byte in the window
    std::size_t held_ = 0;     // bytes in the window
    std::uint64_t end_ = 0;    // the text's end in the file
    std::uint64_t line_ = 1;
    bool failed_ = false;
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

// True when the line from `at` is `length` bytes long as far as its end
// tells: a line break or the text's end stands there; `next` is then where
// the next line starts. Whether a line break comes before it is the
// caller's to know: a record that parses holds none.
inline bool line_ends_at(const std::uint8_t* text, std::size_t size, std::size_t at, std::size_t length,
                         std::size_t& next)
{
    if (length > size - at)
        return false;
    const std::size_t end = at + length;
    if (end < size && text[end] != '\n' && text[end] != '\r')
        return false;
    next = end == size ? size : text[end] == '\r' && end + 1 < size && text[end + 1] == '\n' ? end + 2 : end + 1;
    return true;
}

// Where a text's first line that holds more than white space starts: behind
// a byte order mark and blank lines. `line` is given its number (from 1).
std::size_t first_line(const std::uint8_t* text, std::size_t size, std::uint64_t& line);

// The first line of a text as first_line finds it, padding trimmed. Only its
// start tells a record file: a stray byte further on is damage that the
// reader reports with its line.
std::string_view first_text_line(const std::uint8_t* text, std::size_t size);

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

// Two characters, as a 16-bit index in the machine's byte order, the byte
// that their two hex digits give; 0x100 when they are not two hex digits.
// Made on first use: 128 KiB, more than a constant expression may compute.
inline const std::uint16_t* hex_pair_values()
{
    static const std::vector<std::uint16_t> values = [] {
        std::vector<std::uint16_t> v(0x10000, 0x100);
        for (int hi = 0; hi < 256; ++hi)
            for (int lo = 0; lo < 256; ++lo) {
                const unsigned char pair[2] = {static_cast<unsigned char>(hi), static_cast<unsigned char>(lo)};
                std::uint16_t at;
                std::memcpy(&at, pair, 2);
                if ((hex_digit_values[pair[0]] | hex_digit_values[pair[1]]) >= 0)
                    v[at] = static_cast<std::uint16_t>(hex_digit_values[pair[0]] << 4 | hex_digit_values[pair[1]]);
            }
        return v;
    }();
    return values.data();
}

// Decodes n bytes from their 2n hex digits to `out`, adding them to `sum`.
// False when a character is not a hex digit; `out` and `sum` then hold
// garbage.
inline bool decode_hex(const std::uint8_t* digits, std::size_t n, std::uint8_t* out, unsigned& sum)
{
    const std::uint16_t* pairs = hex_pair_values();
    unsigned s = sum, bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t at;
        std::memcpy(&at, digits + 2 * i, 2);
        const unsigned v = pairs[at];
        bad |= v;
        out[i] = static_cast<std::uint8_t>(v);
        s += v;
    }
    sum = s;
    return bad <= 0xFF;
}
