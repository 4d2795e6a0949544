#include "formats/addressed.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

std::optional<Error> extent_of(std::vector<Piece>& pieces, Extent& extent)
{
    // Once sorted, a piece needs comparing only with the end of the one before it. A line list
    // filled by RecordPieces is not sorted along, so its indexes no longer match afterwards.
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.address < b.address; });
    extent = Extent{0, 0};
    if (pieces.empty())
        return std::nullopt;
    std::uint64_t end = pieces[0].address;
    for (const Piece& p : pieces) {
        // Pieces at 0x100 and 0x108 of 16 bytes each: end is 0x110, so the error names 0x00000108.
        // The extent then stays {0, 0}.
        if (p.address < end)
            return Error{"two pieces cover the address " + hex_text(p.address, 8)};
        end = p.address + p.size;
    }
    extent = Extent{pieces.front().address, end - pieces.front().address};
    return std::nullopt;
}

bool place_pieces(const std::vector<Piece>& pieces, const Source& bytes, const Extent& extent, std::uint8_t* dest)
{
    // `at` is the first address not yet written. With 16 bytes at 0x100 and a piece at 0x120, the
    // second round fills 16 bytes from dest + 0x10 before it reads.
    std::uint64_t at = extent.low;
    for (const Piece& p : pieces) {
        std::memset(dest + (at - extent.low), 0xFF, static_cast<std::size_t>(p.address - at));
        if (!bytes.read(p.offset, dest + (p.address - extent.low), static_cast<std::size_t>(p.size)))
            return false;
        at = p.address + p.size;
    }
    return true;
}

Source pieces_source(const std::vector<Piece>& sorted_pieces, const Source& bytes, const Extent& extent)
{
    const Piece* const first = sorted_pieces.data();
    const Piece* const last = first + sorted_pieces.size();
    Source s{extent.span, [first, last, bytes, low = extent.low, span = extent.span](std::uint64_t offset,
                                                                                     std::uint8_t* out, std::size_t n) {
                 if (offset > span || n > span - offset)
                     return false;
                 std::uint64_t at = low + offset;
                 const std::uint64_t end = at + n;
                 // The first piece that ends behind `at`.
                 const Piece* p = std::upper_bound(
                     first, last, at, [](std::uint64_t a, const Piece& q) { return a < q.address + q.size; });
                 for (; at < end; ++p) {
                     const std::uint64_t from = p == last ? end : std::max(at, std::min(end, p->address));
                     std::memset(out, 0xFF, static_cast<std::size_t>(from - at)); // the gap before it
                     out += from - at;
                     at = from;
                     if (at == end)
                         break;
                     const std::uint64_t to = std::min(end, p->address + p->size);
                     if (!bytes.read(p->offset + (at - p->address), out, static_cast<std::size_t>(to - at)))
                         return false;
                     out += to - at;
                     at = to;
                 }
                 return true;
             }};
    s.failure = bytes.failure;
    return s;
}

Coverage coverage_of(const std::vector<Piece>& sorted_pieces)
{
    Coverage c{0, 0, 0};
    for (std::size_t i = 0; i < sorted_pieces.size(); ++i) {
        const Piece& p = sorted_pieces[i];
        c.covered += p.size;
        if (i + 1 < sorted_pieces.size()) {
            const std::uint64_t end = p.address + p.size, gap = sorted_pieces[i + 1].address - end;
            // Strictly greater, so the lowest of several equally large gaps is reported.
            if (gap > c.gap_size)
                c = Coverage{c.covered, end, gap};
        }
    }
    return c;
}

void add_piece(std::vector<Piece>& pieces, std::uint64_t address, std::uint64_t offset, std::uint64_t size)
{
    if (size > 0 && !pieces.empty()) {
        Piece& last = pieces.back();
        // Both the address and the offset must follow on; bytes adjacent in memory but apart in
        // the buffer stay separate pieces.
        if (last.address + last.size == address && last.offset + last.size == offset && last.size < max_piece_size) {
            // Never grows past max_piece_size, which would wrap the 20-bit field.
            const std::uint64_t n = std::min<std::uint64_t>(size, max_piece_size - last.size);
            last.size = last.size + n;
            address += n;
            offset += n;
            size -= n;
        }
    }
    for (; size > 0;) {
        // 3,000,000 new bytes become pieces of 1,048,575, 1,048,575 and 902,850.
        const std::uint64_t n = std::min(size, max_piece_size);
        pieces.emplace_back(address, offset, n);
        address += n;
        offset += n;
        size -= n;
    }
}

void RecordPieces::add_apart(std::uint64_t address, std::size_t n, std::uint64_t line)
{
    if (n == 0)
        return;
    // Nothing is joined or filled here, so pieces_[i] comes from line (*lines_)[i].
    if (lines_) {
        pieces_.emplace_back(address, decoded_, n);
        lines_->push_back(line);
        decoded_ += n;
        return;
    }
    if (!pieces_.empty()) {
        const Piece& last = pieces_.back();
        const std::uint64_t end = last.address + last.size;
        if (last.offset + last.size == decoded_ && address > end && address - end <= max_filled_gap) {
            const std::size_t gap = static_cast<std::size_t>(address - end);
            // The record was decoded right behind the last piece. It has to move up before the
            // filler overwrites its place, and the two ranges may overlap.
            std::memmove(text_ + decoded_ + gap, text_ + decoded_, n);
            std::memset(text_ + decoded_, 0xFF, gap);
            add_piece(pieces_, end, decoded_, gap);
            // decoded_ points at the record's bytes again, and the filler ends at `address`, so
            // the add_piece below can join the record to the same piece.
            decoded_ += gap;
        }
    }
    add_piece(pieces_, address, decoded_, n);
    decoded_ += n;
}

std::size_t trim_padding(const std::uint8_t* text, std::size_t size)
{
    while (size > 0 && (text[size - 1] == ctrl_z || text[size - 1] == 0))
        --size;
    return size;
}

std::size_t line_length(const std::uint8_t* text, std::size_t size, std::size_t at, std::size_t& next)
{
    // The first LF or CR, eight bytes at a time: a byte equal to the pattern
    // leaves a zero byte in v ^ pattern, which the borrow of (x - ones) marks.
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const auto holds = [](std::uint64_t v, std::uint64_t pattern) {
        const std::uint64_t x = v ^ pattern;
        // Nonzero exactly when some byte of x is zero. A borrow may also mark a byte above the
        // true match, so the result tells only that there is one; the byte loop below finds where.
        return (x - ones) & ~x & highs;
    };
    std::size_t end = at;
    for (std::uint64_t v; end + 8 <= size; end += 8) {
        std::memcpy(&v, text + end, 8);
        if (holds(v, '\n' * ones) | holds(v, '\r' * ones))
            break;
    }
    // Also covers the last bytes, fewer than eight.
    while (end < size && text[end] != '\n' && text[end] != '\r')
        ++end;
    // In "ab\r\ncd" from 0 the length is 2 and `next` is 4.
    next = end == size ? size : text[end] == '\r' && end + 1 < size && text[end + 1] == '\n' ? end + 2 : end + 1;
    return end - at;
}

namespace {

bool blank(const std::uint8_t* text, std::size_t n)
{
    // An empty line counts as blank.
    return std::all_of(text, text + n, [](std::uint8_t c) { return c == ' ' || c == '\t'; });
}

} // namespace

std::size_t first_line(const std::uint8_t* text, std::size_t size, std::uint64_t& line)
{
    std::size_t at = size >= sizeof utf8_bom && std::memcmp(text, utf8_bom, sizeof utf8_bom) == 0 ? sizeof utf8_bom : 0;
    line = 1;
    // line_length sets `next` before the loop steps to it. If all lines are blank, `at` ends up at
    // `size`.
    for (std::size_t next = at; at < size && blank(text + at, line_length(text, size, at, next)); at = next)
        ++line;
    return at;
}

std::string_view first_text_line(const std::uint8_t* text, std::size_t size)
{
    size = trim_padding(text, size);
    std::uint64_t line = 0;
    std::size_t next = 0;
    const std::size_t at = first_line(text, size, line), n = line_length(text, size, at, next);
    // The view points into `text` and lives no longer than it; a text with only blank lines gives
    // an empty view.
    return std::string_view(reinterpret_cast<const char*>(text + at), n);
}

RecordLines::RecordLines(const Source& file, std::size_t window)
    : file_(file), window_(static_cast<std::size_t>(
                       std::clamp<std::uint64_t>(file.size, max_record_line, std::max(window, max_record_line))))
{
    // The text's end: behind the padding, read from the file's end a window
    // at a time (at least once, so that an empty file that is not is seen).
    end_ = file.size;
    for (bool first = true; first || end_ > 0; first = false) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end_, window_.size()));
        if (!file_.read(end_ - n, window_.data(), n)) {
            failed_ = true;
            // With offset_ and at_ still 0, this makes at_end() true at once.
            end_ = 0;
            return;
        }
        const std::size_t kept = trim_padding(window_.data(), n);
        // A window of nothing but padding is dropped whole, and the round before it in the file is
        // read next.
        end_ -= n - kept;
        if (kept > 0)
            break;
    }
    // The window still holds the file's tail, but held_ is 0, so this loads the text from its
    // start.
    fill(max_record_line);
    if (available() >= sizeof utf8_bom && std::memcmp(line(), utf8_bom, sizeof utf8_bom) == 0)
        at_ += sizeof utf8_bom;
    for (std::size_t next = 0; !at_end(); advance(next)) {
        whole_line();
        if (!blank(line(), line_length(line(), available(), 0, next)))
            break;
    }
}

void RecordLines::fill(std::size_t n)
{
    if (available() >= n || offset_ + held_ == end_)
        return;
    // The current line to the window's start, then as much of the text
    // behind it as the window holds; the window grows for a longer line.
    std::memmove(window_.data(), line(), available());
    // offset_ + at_ stays the same, so the position in the file, and at_end(), do not change.
    // Pointers taken from line() earlier are no longer valid, as the bytes move and resize may
    // move the storage.
    offset_ += at_;
    held_ -= at_;
    at_ = 0;
    if (window_.size() < n)
        window_.resize(n);
    // Stops at end_, so the trimmed padding never gets into the window.
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(window_.size() - held_, end_ - offset_ - held_));
    if (!file_.read(offset_ + held_, window_.data() + held_, count)) {
        failed_ = true;
        // The text now ends behind the bytes already held: their lines can still be read, and
        // loops that wait for at_end() finish.
        end_ = offset_ + held_;
        return;
    }
    held_ += count;
}

void RecordLines::whole_line()
{
    for (std::size_t next = 0; offset_ + held_ < end_;) {
        const std::size_t length = line_length(line(), available(), 0, next);
        // The line break and one byte behind it are at hand. Without a line break, length equals
        // available() and the test fails.
        if (length + 1 < available())
            return;
        // Doubling keeps the repeated scans of a very long line in proportion to its length.
        fill(std::max(2 * available(), max_record_line));
    }
}

std::uint64_t RecordLines::line_with_text()
{
    // Stops on the line found, so line() and number() then describe it.
    for (std::size_t next = 0; !at_end(); advance(next)) {
        whole_line();
        if (!blank(line(), line_length(line(), available(), 0, next)))
            return line_;
    }
    return 0;
}

std::optional<Error> RecordLines::outcome(std::optional<Error> found)
{
    if (found && found->kind == ErrorKind::malformed)
        while (!at_end()) {
            at_ = held_;
            fill(max_record_line);
        }
    if (failed_)
        return read_error(file_.failure());
    return found;
}
