#include "formats/srecord.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t data_per_record = 32;

// Address bytes of each record type; 0 for S4, which has no meaning.
constexpr std::size_t address_bytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

struct Record {
    int type;
    std::uint64_t address;
    std::size_t count; // data bytes
};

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
    if (length != 4 + 2 * static_cast<std::size_t>(count))
        return "the record's length does not match its byte count";
    if (static_cast<std::size_t>(count) < address_size + 1)
        return "a record too short for its address";
    unsigned sum = static_cast<unsigned>(count);
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < address_size; ++i) {
        const int b = hex_byte(p + 4 + 2 * i);
        if (b < 0)
            return "a character that is not a hex digit";
        address = address << 8 | static_cast<unsigned>(b);
        sum += static_cast<unsigned>(b);
    }
    const std::size_t n = static_cast<std::size_t>(count) - address_size - 1;
    const char* d = p + 4 + 2 * address_size;
    for (std::size_t i = 0; i < n; ++i) {
        const int b = hex_byte(d + 2 * i);
        if (b < 0)
            return "a character that is not a hex digit";
        out[i] = static_cast<std::uint8_t>(b);
        sum += static_cast<unsigned>(b);
    }
    const int checksum = hex_byte(d + 2 * n);
    if (checksum < 0)
        return "a character that is not a hex digit";
    if (((sum + static_cast<unsigned>(checksum)) & 0xFF) != 0xFF)
        return "checksum mismatch";
    r = Record{type, address, n};
    return std::nullopt;
}

} // namespace

bool looks_like_srecord(const std::uint8_t* head, std::size_t size)
{
    const std::string_view line = first_text_line(head, size);
    return line.size() >= 3 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9' && hex_digit(line[2]) >= 0;
}

std::optional<Error> read_srecord(std::uint8_t* text, std::size_t size, std::vector<Piece>& pieces,
                                  std::vector<std::uint64_t>* lines)
{
    size = trim_padding(text, size);
    RecordPieces out(text, pieces, lines);
    std::uint64_t line = 0, data_records = 0;
    for (std::size_t at = first_line(text, size, line), next = 0; at < size; at = next, ++line) {
        const std::size_t length = line_length(text, size, at, next);
        Record r;
        if (auto error = parse_record(text + at, length, r, out.next()))
            return Error{*error, line};
        if (r.type >= 1 && r.type <= 3) {
            out.add(r.address, r.count, line);
            ++data_records;
        } else if ((r.type == 5 || r.type == 6) && r.address != data_records) {
            return Error{"a count record of " + std::to_string(r.address) + " data records after " +
                             std::to_string(data_records),
                         line};
        } else if (r.type >= 7) {
            if (r.count != 0)
                return Error{"a termination record with data", line};
            if (const std::uint64_t after = line_with_text(text, size, next, line + 1))
                return Error{"a record after the termination record", after};
            return std::nullopt;
        }
    }
    return Error{"no termination record (S7, S8 or S9); the file may have been cut short", line - 1};
}

void write_srecord(const std::uint8_t* bytes, std::size_t size, std::uint32_t base, std::string_view header,
                   const TextSink& sink)
{
    RecordText text(sink);
    const auto record = [&](int type, std::uint32_t address, const std::uint8_t* d, std::size_t n) {
        const std::size_t a = address_bytes[type];
        const char lead[3] = {'S', static_cast<char>('0' + type), '\0'};
        text.start(lead);
        text.byte(static_cast<unsigned>(a + n + 1));
        for (std::size_t i = a; i > 0; --i)
            text.byte(address >> (8 * (i - 1)) & 0xFF);
        for (std::size_t i = 0; i < n; ++i)
            text.byte(d[i]);
        text.byte(~text.sum() & 0xFF);
        text.end();
    };

    const std::size_t header_size = std::min<std::size_t>(header.size(), 64);
    record(0, 0, reinterpret_cast<const std::uint8_t*>(header.data()), header_size);
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min(data_per_record, size - at);
        record(3, static_cast<std::uint32_t>(base + at), bytes + at, n);
        at += n;
    }
    record(7, base, nullptr, 0);
    text.finish();
}
