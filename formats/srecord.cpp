/*
 * Turns S-record text into pieces of addressed bytes, and bytes back into such text. Reading goes
 * line by line through a RecordLines window: each record is checked while its bytes are decoded to
 * the output's next place, and only data records are then added as pieces. The first fault ends
 * the read with an error naming a line, and a read succeeds only by reaching a termination record.
 * Writing sends a header, data records and a termination record through one RecordText.
 */
#include "formats/srecord.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t data_per_record = 32;

// Address bytes of each record type; 0 for S4, which has no meaning.
constexpr std::size_t address_bytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

// A record that has passed its checks. In S5 and S6 the address holds a count of data records, in
// S7 to S9 a start address.
struct Record {
    int type;
    std::uint64_t address;
    std::size_t count; // data bytes
};

// Sets r only on success, though out may hold some decoded bytes after a failure.
std::optional<std::string> parse_record(const std::uint8_t* line, std::size_t length, Record& r, std::uint8_t* out)
{
    const char* p = reinterpret_cast<const char*>(line);
    if (length < 4 || p[0] != 'S' || p[1] < '0' || p[1] > '9')
        return "not an S-record";
    const int type = p[1] - '0';
    const std::size_t address_size = address_bytes[type];
    if (address_size == 0)
        return "an S4 record, which has no meaning";
    const int count = hex_byte(p + 2);
    if (count < 0)
        return "a character that is not a hex digit";
    // This check and the next keep the reads below inside the line and n from wrapping below zero.
    // S9030000FC has count 3, so it must be 4 + 2 * 3 = 10 characters long, and n is 3 - 2 - 1 =
    // 0.
    if (length != 4 + 2 * static_cast<std::size_t>(count))
        return "the record's length does not match its byte count";
    if (static_cast<std::size_t>(count) < address_size + 1)
        return "a record too short for its address";
    unsigned sum = static_cast<unsigned>(count);
    const std::size_t n = static_cast<std::size_t>(count) - address_size - 1;
    std::uint64_t address = 0;
    bool digits = true;
    for (std::size_t i = 0; i < address_size; ++i) {
        std::uint8_t b;
        digits &= decode_hex(line + 4 + 2 * i, 1, &b, sum);
        address = address << 8 | b;
    }
    std::uint8_t checksum;
    if (!digits || !decode_hex(line + 4 + 2 * address_size, n, out, sum) ||
        !decode_hex(line + 4 + 2 * (address_size + n), 1, &checksum, sum))
        return "a character that is not a hex digit";
    // The sum includes the checksum, the complement of all the rest, so its low byte must be 0xFF:
    // in S9030000FC, 3 + 0 + 0 + 0xFC.
    if ((sum & 0xFF) != 0xFF)
        return "checksum mismatch";
    r = Record{type, address, n};
    return std::nullopt;
}

// Parses the current line, setting `next` to where the next one starts:
// at the length that its byte count says where it can, as Intel HEX's
// read_record does.
std::optional<std::string> read_record(RecordLines& text, std::size_t& next, Record& r, std::uint8_t* out)
{
    // Returns early only for a record without fault. Otherwise the whole line is parsed afresh
    // into the same out, and that second parse gives the message.
    if (text.available() >= 4) {
        const int count = hex_byte(reinterpret_cast<const char*>(text.line() + 2));
        const std::size_t length = 4 + 2 * static_cast<std::size_t>(count);
        if (count >= 0 && line_ends_at(text.line(), text.available(), 0, length, next) &&
            !parse_record(text.line(), length, r, out))
            return std::nullopt;
    }
    text.whole_line();
    return parse_record(text.line(), line_length(text.line(), text.available(), 0, next), r, out);
}

std::optional<Error> read_lines(RecordLines& text, RecordPieces& out)
{
    std::uint64_t data_records = 0;
    for (std::size_t next = 0; !text.at_end(); text.advance(next)) {
        const std::uint64_t line = text.number();
        Record r;
        if (auto error = read_record(text, next, r, out.next()))
            return Error{*error, line};
        if (r.type >= 1 && r.type <= 3) {
            out.add(r.address, r.count, line);
            // Records without bytes count too. An S0, or a count record that matches, takes none
            // of these branches and is passed over.
            ++data_records;
        } else if ((r.type == 5 || r.type == 6) && r.address != data_records) {
            return Error{"a count record of " + std::to_string(r.address) + " data records after " +
                             std::to_string(data_records),
                         line};
        } else if (r.type >= 7) {
            if (r.count != 0)
                return Error{"a termination record with data", line};
            // The return below skips the loop's own advance, so the termination line must be left
            // here before looking for text after it.
            text.advance(next);
            if (const std::uint64_t after = text.line_with_text())
                return Error{"a record after the termination record", after};
            return std::nullopt;
        }
    }
    return Error{"no termination record (S7, S8 or S9); the file may have been cut short", text.number() - 1};
}

} // namespace

bool looks_like_srecord(const std::uint8_t* head, std::size_t size)
{
    const std::string_view line = first_text_line(head, size);
    // S4 passes here too; reading then refuses it with an error.
    return line.size() >= 3 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9' && hex_digit(line[2]) >= 0;
}

std::optional<Error> read_srecord(const Source& file, std::uint8_t* decoded, std::vector<Piece>& pieces,
                                  std::vector<std::uint64_t>* lines, std::size_t window)
{
    RecordLines text(file, window);
    RecordPieces out(decoded, pieces, lines);
    return text.outcome(read_lines(text, out));
}

std::optional<Error> read_srecord(std::uint8_t* text, std::size_t size, std::vector<Piece>& pieces,
                                  std::vector<std::uint64_t>* lines)
{
    // Source and destination are the same memory. A record with n data bytes takes at least 2n +
    // 10 characters, so the decoded bytes stay behind the text they come from.
    return read_srecord(bytes_source(text, size), text, pieces, lines);
}

void write_srecord(const std::uint8_t* bytes, std::size_t size, std::uint32_t base, std::string_view header,
                   const TextSink& sink)
{
    RecordText text(sink);
    // The count covers address, data and checksum: a full S3 record has 4 + 32 + 1 = 37, written
    // 25 in hex.
    const auto record = [&](int type, std::uint32_t address, const std::uint8_t* d, std::size_t n) {
        const std::size_t a = address_bytes[type];
        std::uint8_t head[5] = {static_cast<std::uint8_t>(a + n + 1)}; // the count, then the address
        for (std::size_t i = 0; i < a; ++i)
            head[1 + i] = static_cast<std::uint8_t>(address >> (8 * (a - 1 - i)));
        const char lead[2] = {'S', static_cast<char>('0' + type)};
        text.line(std::string_view(lead, 2), head, a + 1, d, n, [](unsigned sum) { return ~sum; });
    };

    const std::size_t header_size = std::min<std::size_t>(header.size(), 64);
    record(0, 0, reinterpret_cast<const std::uint8_t*>(header.data()), header_size);
    // With size 0 only the header and termination records are written.
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min(data_per_record, size - at);
        record(3, static_cast<std::uint32_t>(base + at), bytes + at, n);
        at += n;
    }
    record(7, base, nullptr, 0);
    text.finish();
}
