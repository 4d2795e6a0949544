#include "formats/addressed.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

std::optional<Error> extent_of(std::vector<Piece>& pieces, Extent& extent)
{
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.address < b.address; });
    extent = Extent{0, 0};
    if (pieces.empty())
        return std::nullopt;
    std::uint64_t end = pieces[0].address;
    for (const Piece& p : pieces) {
        if (p.address < end)
            return Error{"two pieces cover the address " + hex_text(p.address, 8)};
        end = p.address + p.size;
    }
    extent = Extent{pieces.front().address, end - pieces.front().address};
    return std::nullopt;
}

bool place_pieces(const std::vector<Piece>& pieces, const Source& bytes, const Extent& extent, std::uint8_t* dest)
{
    std::uint64_t at = extent.low;
    for (const Piece& p : pieces) {
        std::memset(dest + (at - extent.low), 0xFF, static_cast<std::size_t>(p.address - at));
        if (!bytes.read(p.offset, dest + (p.address - extent.low), static_cast<std::size_t>(p.size)))
            return false;
        at = p.address + p.size;
    }
    return true;
}

Coverage coverage_of(const std::vector<Piece>& sorted_pieces)
{
    Coverage c{0, 0, 0};
    for (std::size_t i = 0; i < sorted_pieces.size(); ++i) {
        const Piece& p = sorted_pieces[i];
        c.covered += p.size;
        if (i + 1 < sorted_pieces.size()) {
            const std::uint64_t end = p.address + p.size, gap = sorted_pieces[i + 1].address - end;
            if (gap > c.gap_size)
                c = Coverage{c.covered, end, gap};
        }
    }
    return c;
}

void add_piece(std::vector<Piece>& pieces, std::uint64_t address, std::uint64_t offset, std::uint64_t size)
{
    if (size == 0)
        return;
    if (!pieces.empty()) {
        Piece& last = pieces.back();
        if (last.address + last.size == address && last.offset + last.size == offset) {
            last.size += size;
            return;
        }
    }
    pieces.push_back(Piece{address, offset, size});
}

std::size_t text_start(const std::uint8_t* text, std::size_t size)
{
    return size >= sizeof utf8_bom && std::memcmp(text, utf8_bom, sizeof utf8_bom) == 0 ? sizeof utf8_bom : 0;
}

std::size_t line_length(const std::uint8_t* text, std::size_t size, std::size_t at, std::size_t& next)
{
    // The first LF or CR, eight bytes at a time: a byte equal to the pattern
    // leaves a zero byte in v ^ pattern, which the borrow of (x - ones) marks.
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const auto holds = [](std::uint64_t v, std::uint64_t pattern) {
        const std::uint64_t x = v ^ pattern;
        return (x - ones) & ~x & highs;
    };
    std::size_t end = at;
    for (std::uint64_t v; end + 8 <= size; end += 8) {
        std::memcpy(&v, text + end, 8);
        if (holds(v, '\n' * ones) | holds(v, '\r' * ones))
            break;
    }
    while (end < size && text[end] != '\n' && text[end] != '\r')
        ++end;
    next = end == size ? size : text[end] == '\r' && end + 1 < size && text[end + 1] == '\n' ? end + 2 : end + 1;
    return end - at;
}

bool printable_text(const std::uint8_t* text, std::size_t size)
{
    return std::all_of(text, text + size,
                       [](std::uint8_t c) { return (c >= ' ' && c <= '~') || c == '\t' || c == '\r' || c == '\n'; });
}

std::uint64_t line_with_text(const std::uint8_t* text, std::size_t size, std::size_t at, std::uint64_t line)
{
    for (std::size_t next = at; at < size; at = next, ++line) {
        const std::size_t n = line_length(text, size, at, next);
        if (!std::all_of(text + at, text + at + n, [](std::uint8_t c) { return c == ' ' || c == '\t'; }))
            return line;
    }
    return 0;
}
