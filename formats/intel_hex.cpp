#include "formats/intel_hex.h"

#include <cstring>
#include <string>

namespace {

enum RecordType {
    data = 0,
    end_of_file = 1,
    segment_address = 2,
    start_segment = 3,
    linear_address = 4,
    start_linear = 5
};
constexpr std::size_t record_overhead = 11; // ':', count, address, type, checksum
constexpr std::size_t data_per_record = 32;
constexpr std::uint64_t segment_size = 0x10000; // bytes that a 16-bit record address reaches

struct Record {
    int type;
    std::uint32_t address; // the 16-bit field
    std::size_t count;
};

// Parses one line (without its line break); data bytes go to `out`.
std::optional<std::string> parse_record(const std::uint8_t* line, std::size_t length, Record& r, std::uint8_t* out)
{
    const char* p = reinterpret_cast<const char*>(line);
    if (length < record_overhead || p[0] != ':')
        return "not an Intel HEX record";
    const int count = hex_byte(p + 1);
    if (count < 0)
        return "not an Intel HEX record";
    const std::size_t n = static_cast<std::size_t>(count);
    if (length != record_overhead + 2 * n)
        return "the record's length does not match its byte count";
    unsigned sum = static_cast<unsigned>(n);
    std::uint8_t head[3], checksum; // address, type
    if (!decode_hex(line + 3, 3, head, sum) || !decode_hex(line + 9, n, out, sum) ||
        !decode_hex(line + 9 + 2 * n, 1, &checksum, sum))
        return "a character that is not a hex digit";
    if ((sum & 0xFF) != 0)
        return "checksum mismatch";
    r = Record{head[2], static_cast<std::uint32_t>(head[0] << 8 | head[1]), n};
    switch (r.type) {
    case data:
        return std::nullopt;
    case end_of_file:
        return count == 0 ? std::nullopt : std::optional<std::string>("an end-of-file record with data");
    case segment_address:
    case linear_address:
        return count == 2 ? std::nullopt : std::optional<std::string>("an address record without two bytes");
    case start_segment:
    case start_linear:
        return count == 4 ? std::nullopt : std::optional<std::string>("a start address record without four bytes");
    default:
        return "an unknown record type " + std::to_string(r.type);
    }
}

// Parses the current line, setting `next` to where the next one starts.
// Most lines are as long as their byte count says, and are taken at that
// length without a search for their line break when one stands there: a
// record that parses at that length holds no line break, so it is the whole
// line. Any other is parsed again up to its line break, for its error.
std::optional<std::string> read_record(RecordLines& text, std::size_t& next, Record& r, std::uint8_t* out)
{
    if (text.available() >= record_overhead) {
        const int count = hex_byte(reinterpret_cast<const char*>(text.line() + 1));
        const std::size_t length = record_overhead + 2 * static_cast<std::size_t>(count);
        if (count >= 0 && line_ends_at(text.line(), text.available(), 0, length, next) &&
            !parse_record(text.line(), length, r, out))
            return std::nullopt;
    }
    text.whole_line();
    return parse_record(text.line(), line_length(text.line(), text.available(), 0, next), r, out);
}

std::optional<Error> read_lines(RecordLines& text, RecordPieces& out)
{
    std::uint64_t base = 0;
    bool segmented = false; // base set by a segment address record
    for (std::size_t next = 0; !text.at_end(); text.advance(next)) {
        const std::uint64_t line = text.number();
        Record r;
        if (auto error = read_record(text, next, r, out.next()))
            return Error{*error, line};
        if (r.type == data) {
            // Past the end of its segment, a record wraps to the segment's
            // start by the format's definition and runs straight on in many
            // tools: it cannot be read one way.
            if (segmented && r.address + r.count > segment_size)
                return Error{"a data record that runs past the end of the segment at " + hex_text(base, 8) +
                                 ", which tools read two ways",
                             line};
            out.add(base + r.address, r.count, line);
        } else if (r.type == segment_address || r.type == linear_address) {
            const std::uint8_t* value_bytes = out.next();
            const std::uint64_t value = static_cast<std::uint64_t>(value_bytes[0]) << 8 | value_bytes[1];
            base = r.type == segment_address ? value << 4 : value << 16;
            segmented = r.type == segment_address;
        } else if (r.type == end_of_file) {
            text.advance(next);
            if (const std::uint64_t after = text.line_with_text())
                return Error{"a record after the end-of-file record", after};
            return std::nullopt;
        }
    }
    return Error{"no end-of-file record; the file may have been cut short", text.number() - 1};
}

} // namespace

bool looks_like_intel_hex(const std::uint8_t* head, std::size_t size)
{
    const std::string_view line = first_text_line(head, size);
    return line.size() >= 2 && line[0] == ':' && hex_digit(line[1]) >= 0;
}

std::optional<Error> read_intel_hex(const Source& file, std::uint8_t* decoded, std::vector<Piece>& pieces,
                                    std::vector<std::uint64_t>* lines, std::size_t window)
{
    RecordLines text(file, window);
    RecordPieces out(decoded, pieces, lines);
    return text.outcome(read_lines(text, out));
}

std::optional<Error> read_intel_hex(std::uint8_t* text, std::size_t size, std::vector<Piece>& pieces,
                                    std::vector<std::uint64_t>* lines)
{
    return read_intel_hex(bytes_source(text, size), text, pieces, lines);
}

void write_intel_hex(const std::uint8_t* bytes, std::size_t size, std::uint32_t base, const TextSink& sink)
{
    RecordText text(sink);
    const auto record = [&](unsigned type, unsigned address, const std::uint8_t* d, std::size_t n) {
        const std::uint8_t head[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(address >> 8),
                                      static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(type)};
        text.line(":", head, sizeof head, d, n, [](unsigned sum) { return 0x100 - (sum & 0xFF); });
    };

    std::uint64_t upper = ~std::uint64_t{0};
    for (std::size_t at = 0; at < size;) {
        const std::uint64_t address = std::uint64_t{base} + at;
        if (address >> 16 != upper) {
            upper = address >> 16;
            const std::uint8_t value[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
            record(linear_address, 0, value, 2);
        }
        // A record stays within its 64 KiB segment.
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>({data_per_record, size - at, 0x10000 - (address & 0xFFFF)}));
        record(data, static_cast<unsigned>(address & 0xFFFF), bytes + at, n);
        at += n;
    }
    record(end_of_file, 0, nullptr, 0);
    text.finish();
}
