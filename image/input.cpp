#include "image/input.h"

#include "common/text.h"
#include "formats/elf.h"
#include "formats/intel_hex.h"
#include "formats/srecord.h"
#include "image/file_names.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::uint64_t sparse_span_limit = 16u << 20; // bytes of span that may be mostly gap
constexpr std::uint64_t sparse_percent = 1;            // the least share covered, in per cent

// What a refusal of a file read by its content adds.
constexpr char raw_hint[] = "; --input-format raw takes it as it is";

// Limits are written as the original programs' messages write them.
std::string limit_text(std::uint64_t limit) { return hex_text(limit, 1, true); }

// The first two records, in the order of their addresses, that give one
// address a value: an error naming both lines and both values. `pieces` are
// the records in file order, each with its line.
std::optional<Error> overlapping_records(const std::vector<Piece>& pieces, const std::vector<std::uint64_t>& lines,
                                         const std::uint8_t* decoded)
{
    // Indexes are sorted rather than the pieces, so that each piece still matches its entry in
    // `lines` and an index tells which record came first in the file.
    std::vector<std::size_t> order(pieces.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return pieces[a].address < pieces[b].address; });
    // With the records sorted by start, one that begins before the furthest end so far overlaps an
    // earlier one, so a single comparison per record is enough.
    std::size_t reach = order.empty() ? 0 : order[0]; // the record that reaches furthest so far
    for (std::size_t k = 1; k < order.size(); ++k) {
        const Piece &p = pieces[order[k]], &q = pieces[reach];
        // Touching is allowed: after 16 bytes at 0x100 a record at 0x110 passes, while one at
        // 0x10F clashes at 0x10F.
        if (p.address < q.address + q.size) {
            // Put back in file order, so that the error carries the later line, the one that gives
            // the address again.
            const std::size_t first = std::min(order[k], reach), second = std::max(order[k], reach);
            const std::uint64_t at = p.address;
            // Finds a record's byte for the shared address: if the record at 0x100 was decoded to
            // offset 32, address 0x10F is byte 47.
            const auto value = [&](std::size_t i) {
                return hex_text(decoded[pieces[i].offset + (at - pieces[i].address)], 2);
            };
            return Error{"lines " + std::to_string(lines[first]) + " and " + std::to_string(lines[second]) +
                             " both give the address " + hex_text(at, 8) + " a value: " + value(first) + " and " +
                             value(second),
                         lines[second]};
        }
        if (p.address + p.size > q.address + q.size)
            reach = order[k];
    }
    return std::nullopt;
}

// Reads a record file's text through a window, decoding its records into a
// buffer as long as the text, of which only the `size` bytes decoded take
// memory; `lines` as the readers take it.
std::optional<Error> decode_records(const Source& file, InputFormat format, std::vector<Piece>& pieces,
                                    std::vector<std::uint64_t>* lines, ImageBuffer& decoded, std::size_t& size)
{
    // Keeps the length within size_t and each offset into the decoded bytes within what a piece
    // can hold, as the decoded data is no longer than the text.
    if (file.size > SIZE_MAX / 2 || file.size > max_piece_offset)
        return Error{"too large to be read", 0, ErrorKind::too_large};
    const std::size_t n = static_cast<std::size_t>(file.size);
    // Freed before the new buffer is asked for, so that a second reading does not need memory for
    // both at once.
    decoded.reset(); // the bytes of an earlier reading
    decoded = allocate_image(n);
    // An empty file may get no buffer, which is no error here; it ends up with no pieces.
    if (!decoded && n > 0)
        return Error{"no memory to read it", 0, ErrorKind::memory};
    if (auto error = format == InputFormat::ihex ? read_intel_hex(file, decoded.get(), pieces, lines)
                                                 : read_srecord(file, decoded.get(), pieces, lines))
        return error;
    // The last piece ends where the decoded bytes end, because they are laid down in file order.
    // This is a count of bytes, not a span of addresses.
    size = pieces.empty() ? 0 : static_cast<std::size_t>(pieces.back().offset + pieces.back().size);
    return std::nullopt;
}

// A record file: its text is never held whole, so that it costs the memory
// of its data and pieces.
std::optional<Error> read_records(const Source& file, InputFormat format, Input& input)
{
    std::size_t size = 0;
    if (auto error = decode_records(file, format, input.pieces, nullptr, input.text, size))
        return error;
    // Most of the cost of line numbers is avoided by asking for them only after a failure. The
    // error of this first check is dropped, as it knows pieces but no lines.
    if (extent_of(input.pieces, input.extent)) {
        // Two records at one address, or a record within a gap that was
        // filled: read again, each record a piece with its line, to tell.
        std::vector<std::uint64_t> lines;
        // Emptied so that the pieces of the second reading match `lines` index for index.
        input.pieces.clear();
        if (auto error = decode_records(file, format, input.pieces, &lines, input.text, size))
            return error;
        if (auto error = overlapping_records(input.pieces, lines, input.text.get()))
            return error;
        // No two records overlap, so the pieces as now split decide: either they give an extent,
        // or this error stands.
        if (auto error = extent_of(input.pieces, input.extent))
            return error;
    }
    input.pieces.shrink_to_fit();
    // From here on offsets count in the decoded bytes, not in the file's text, so input.text has
    // to be kept with the Input.
    input.bytes = bytes_source(input.text.get(), size);
    return std::nullopt;
}

} // namespace

std::optional<InputFormat> input_format_named(std::string_view name)
{
    // Matched exactly, case included. "hex" is a second spelling of "ihex"; format_option gives
    // back only the latter.
    static const std::pair<std::string_view, InputFormat> names[] = {
        {"auto", InputFormat::automatic}, {"raw", InputFormat::raw},  {"elf", InputFormat::elf},
        {"ihex", InputFormat::ihex},      {"hex", InputFormat::ihex}, {"srec", InputFormat::srec}};
    for (const auto& [n, format] : names)
        if (name == n)
            return format;
    return std::nullopt;
}

const char* format_name(InputFormat format)
{
    switch (format) {
    case InputFormat::elf:
        return "ELF";
    case InputFormat::ihex:
        return "Intel HEX";
    case InputFormat::srec:
        return "S-record";
    default:
        return "binary";
    }
}

// Each name given here is read back by input_format_named as the same format, so the two lists
// must change together.
const char* format_option(InputFormat format)
{
    switch (format) {
    case InputFormat::elf:
        return "elf";
    case InputFormat::ihex:
        return "ihex";
    case InputFormat::srec:
        return "srec";
    case InputFormat::automatic:
        return "auto";
    default:
        return "raw";
    }
}

InputFormat sniff_format(const std::uint8_t* head, std::size_t size)
{
    // The first match wins, and raw is what remains when none does, so sniffing itself never
    // refuses a file.
    return looks_like_elf(head, size)         ? InputFormat::elf
           : looks_like_intel_hex(head, size) ? InputFormat::ihex
           : looks_like_srecord(head, size)   ? InputFormat::srec
                                              : InputFormat::raw;
}

// `dest` must have room for extent.span bytes.
bool Input::place(std::uint8_t* dest) const { return place_pieces(pieces, bytes, extent, dest); }

Source Input::image() const { return pieces_source(pieces, bytes, extent); }

InputFormat format_named_by(std::string_view name)
{
    // HTML is no input format, so such a name claims as little as one with an unknown extension.
    switch (named_format(name)) {
    case NamedFormat::elf:
        return InputFormat::elf;
    case NamedFormat::ihex:
        return InputFormat::ihex;
    case NamedFormat::srec:
        return InputFormat::srec;
    default:
        return InputFormat::automatic;
    }
}

std::optional<Error> name_mismatch(std::string_view name, InputFormat asked, const Input& input)
{
    const InputFormat named = format_named_by(name);
    if (asked != InputFormat::automatic || input.format != InputFormat::raw || named == InputFormat::automatic)
        return std::nullopt;
    const std::string says = std::string("its name says ") + format_name(named) + ", but ";
    if (named == InputFormat::elf)
        return Error{says + "it does not begin with the ELF magic" + raw_hint};
    std::uint8_t head[sniff_size];
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(input.bytes.size, sizeof head));
    if (!input.bytes.read(0, head, n))
        return read_error(input.bytes.failure());
    std::uint64_t line = 0;
    const std::size_t size = trim_padding(head, n);
    if (first_line(head, size, line) == size && n < sizeof head)
        return Error{says + "it holds no records" + raw_hint, 0, ErrorKind::no_data};
    return Error{says + "line " + std::to_string(line) + " is not " +
                 (named == InputFormat::ihex ? "an Intel HEX record" : "an S-record") + raw_hint};
}

namespace {

std::optional<Error> read_as(const Source& file, InputFormat format, std::uint64_t limit, Input& input)
{
    input = Input{};
    if (format == InputFormat::automatic) {
        std::uint8_t head[sniff_size];
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(file.size, sizeof head));
        if (!file.read(0, head, n))
            return read_error(file.failure());
        format = sniff_format(head, n);
    }
    input.format = format;
    const auto too_large = [limit](std::uint64_t span) {
        return Error{std::to_string(span) + " bytes; the image holds at most " + limit_text(limit), 0,
                     ErrorKind::too_large};
    };

    std::optional<Error> error;
    switch (format) {
    case InputFormat::raw:
        if (file.size > limit)
            return too_large(file.size);
        input.bytes = file;
        if (file.size > 0)
            add_piece(input.pieces, 0, 0, file.size);
        input.extent = Extent{0, file.size};
        return std::nullopt;
    case InputFormat::elf:
        input.bytes = file;
        error = read_elf(file, input.pieces);
        if (!error)
            error = extent_of(input.pieces, input.extent);
        break;
    default:
        error = read_records(file, format, input);
        break;
    }
    if (error)
        return error;
    if (input.pieces.empty())
        return Error{std::string("holds no data (") + format_name(format) +
                         (format == InputFormat::elf ? " with no allocated section that has contents)"
                                                     : " with no data record)"),
                     0, ErrorKind::no_data};
    if (input.extent.span > limit)
        return Error{"its bytes span " + hex_text(input.extent.span) + " bytes from " + hex_text(input.extent.low, 8) +
                         " to " + hex_text(input.extent.low + input.extent.span - 1, 8) + "; the image holds at most " +
                         limit_text(limit),
                     0, ErrorKind::too_large};
    return std::nullopt;
}

} // namespace

std::optional<Error> read_input(const Source& file, InputFormat format, std::uint64_t limit, Input& input)
{
    // `format` stays what the caller asked for, while input.format tells what was found; the hint
    // is added only when the two show that a guess was made.
    auto error = read_as(file, format, limit, input);
    // A file taken for a format by its content may be a raw binary that only
    // begins like one.
    if (error && format == InputFormat::automatic && input.format != InputFormat::raw &&
        (error->kind == ErrorKind::malformed || error->kind == ErrorKind::no_data))
        error->message += raw_hint;
    return error;
}

std::optional<SparseSpan> sparse_span(const Input& input)
{
    if (!input.addressed() || input.extent.span <= sparse_span_limit)
        return std::nullopt;
    const Coverage c = coverage_of(input.pieces);
    // Multiplied rather than divided, so nothing is rounded away: of a 32 MiB span, 335544 bytes
    // covered count as sparse and 335545 do not.
    if (c.covered * 100 >= input.extent.span * sparse_percent)
        return std::nullopt;
    return SparseSpan{input.extent.span, c.gap_at, c.gap_size};
}

std::string error_text(const std::string& path, const Error& error)
{
    std::string text = path;
    if (error.line != 0) {
        text += ':';
        text += std::to_string(error.line);
    }
    text += ": ";
    return text += error.message;
}

Error named_error(const std::string& path, Error error)
{
    error.message = error_text(path, error);
    return error;
}
