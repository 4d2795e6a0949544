#pragma once

// Files that carry load addresses (ELF, Intel HEX, S-record), read into
// pieces of bytes at addresses. A piece's bytes stay in the file's own buffer
// (the text readers decode them in place), so that reading a file holds
// nothing but the file and, once placed, the image.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Piece {
    std::uint64_t address;
    std::size_t offset; // where its bytes stand in the file's buffer
    std::size_t size;
};

// Why a file cannot be read; line 0 when no line is concerned.
struct ReadError {
    std::string message;
    std::uint64_t line = 0;
};

// What a file's pieces cover: from the lowest address, span bytes.
struct Extent {
    std::uint64_t low;
    std::uint64_t span;
};

// Sorts the pieces by address and finds their extent. Two pieces that cover
// the same address are an error naming that address.
std::optional<ReadError> extent_of(std::vector<Piece>& pieces, Extent& extent);

// Copies the pieces' bytes to dest, the extent's first byte; the gaps between
// them become 0xFF.
void place_pieces(const std::vector<Piece>& pieces, const std::uint8_t* buffer, const Extent& extent,
                  std::uint8_t* dest);

// Adds a piece, joining it to the last one where it follows on directly.
void add_piece(std::vector<Piece>& pieces, std::uint64_t address, std::size_t offset, std::size_t size);

// The length of the text line from `at`, without its line break (LF or CR
// LF); `next` is where the next line starts.
std::size_t line_length(const std::uint8_t* text, std::size_t size, std::size_t at, std::size_t& next);

// An address as messages name it: 0x and eight or more hex digits.
std::string address_text(std::uint64_t address);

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
