#include "image/input.h"

#include "formats/elf.h"
#include "formats/intel_hex.h"
#include "formats/srecord.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr std::uint64_t sparse_span_limit = 16u << 20; // bytes of span that may be mostly gap
constexpr std::uint64_t sparse_percent = 1;            // the least share covered, in per cent

// Limits are written as the original programs' messages write them.
std::string limit_text(std::uint64_t limit) { return hex_text(limit, 1, true); }

} // namespace

std::optional<InputFormat> input_format_named(std::string_view name)
{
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
    return looks_like_elf(head, size)         ? InputFormat::elf
           : looks_like_intel_hex(head, size) ? InputFormat::ihex
           : looks_like_srecord(head, size)   ? InputFormat::srec
                                              : InputFormat::raw;
}

bool Input::place(std::uint8_t* dest) const { return place_pieces(pieces, bytes, extent, dest); }

std::optional<Error> read_input(const Source& file, InputFormat format, std::uint64_t limit, Input& input)
{
    input = Input{};
    if (format == InputFormat::automatic) {
        std::uint8_t head[sniff_size];
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(file.size, sizeof head));
        if (!file.read(0, head, n))
            return Error{"cannot be read", 0, ErrorKind::read};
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
            input.pieces.push_back(Piece{0, 0, file.size});
        input.extent = Extent{0, file.size};
        return std::nullopt;
    case InputFormat::elf:
        input.bytes = file;
        error = read_elf(file, input.pieces);
        break;
    default: {
        // A record file is read whole and decoded in place.
        if (file.size > SIZE_MAX / 2)
            return Error{"too large to be read", 0, ErrorKind::too_large};
        const std::size_t n = static_cast<std::size_t>(file.size);
        input.text = allocate_image(n);
        if (!input.text && n > 0)
            return Error{"no memory to read it", 0, ErrorKind::memory};
        if (!file.read(0, input.text.get(), n))
            return Error{"cannot be read", 0, ErrorKind::read};
        error = format == InputFormat::ihex ? read_intel_hex(input.text.get(), n, input.pieces)
                                            : read_srecord(input.text.get(), n, input.pieces);
        input.bytes = bytes_source(input.text.get(), n);
        break;
    }
    }
    if (!error)
        error = extent_of(input.pieces, input.extent);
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

std::optional<SparseSpan> sparse_span(const Input& input)
{
    if (!input.addressed() || input.extent.span <= sparse_span_limit)
        return std::nullopt;
    const Coverage c = coverage_of(input.pieces);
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
