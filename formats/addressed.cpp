#include "addressed.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

std::optional<ReadError> extent_of(std::vector<Piece>& pieces, Extent& extent)
{
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.address < b.address; });
    extent = Extent{0, 0};
    if (pieces.empty())
        return std::nullopt;
    std::uint64_t end = pieces[0].address;
    for (const Piece& p : pieces) {
        if (p.address < end)
            return ReadError{"two pieces cover the address " + address_text(p.address)};
        end = p.address + p.size;
    }
    extent = Extent{pieces.front().address, end - pieces.front().address};
    return std::nullopt;
}

void place_pieces(const std::vector<Piece>& pieces, const std::uint8_t* buffer, const Extent& extent,
                  std::uint8_t* dest)
{
    std::uint64_t at = extent.low;
    for (const Piece& p : pieces) {
        std::memset(dest + (at - extent.low), 0xFF, static_cast<std::size_t>(p.address - at));
        std::memcpy(dest + (p.address - extent.low), buffer + p.offset, p.size);
        at = p.address + p.size;
    }
}

void add_piece(std::vector<Piece>& pieces, std::uint64_t address, std::size_t offset, std::size_t size)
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

std::size_t line_length(const std::uint8_t* text, std::size_t size, std::size_t at, std::size_t& next)
{
    const void* nl = std::memchr(text + at, '\n', size - at);
    const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nl) - text) : size;
    next = nl ? end + 1 : size;
    return end > at && text[end - 1] == '\r' ? end - 1 - at : end - at;
}

std::string address_text(std::uint64_t address)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(address));
    return text;
}
