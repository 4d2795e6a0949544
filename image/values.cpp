/*
 * Turns the text of options into numbers, boot parameters and file formats, and maps output
 * formats from file names and to input formats. A parser that is given an option's name returns
 * nothing on success and leaves its result in the reference; a rejected text comes back as a usage
 * error built by one helper, so that all name the field alike. The number reader under them knows
 * no options and reports failure as an empty optional, which leaves the message to its caller.
 */
#include "image/values.h"

#include "common/text.h"
#include "formats/addressed.h"
#include "image/file_names.h"

#include <string>

namespace {

// A value's usage error; its field is the option without its dashes.
Error value_error(std::string_view option, std::string message)
{
    // "--base" gives the field "base". A name of dashes alone gives an empty field; without the
    // npos case substr would throw.
    const std::size_t name = option.find_first_not_of('-');
    return Error{std::move(message), 0, ErrorKind::usage,
                 std::string(option.substr(name == std::string_view::npos ? option.size() : name))};
}

} // namespace

std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t max)
{
    // "0x" alone is too short to count as hex, so it is read as decimal and fails at the 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::size_t start = hex ? 2 : 0;
    if (text.size() == start)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const int digit = hex ? hex_digit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        const unsigned radix = hex ? 16 : 10;
        // Tested before the multiplication, so that value never passes max or wraps. With max 255,
        // "256" gets to 25, and 25 > (255 - 6) / 10 = 24 refuses it. The subtraction is unsigned,
        // so max must not be less than a digit.
        if (digit < 0 || value > (max - static_cast<unsigned>(digit)) / radix)
            return std::nullopt;
        value = value * radix + static_cast<unsigned>(digit);
    }
    return value;
}

std::optional<Error> parse_address(std::string_view option, std::string_view text, std::uint64_t max,
                                   std::uint64_t& value)
{
    const std::string name(option), given(text);
    // One digit means the same in both bases and passes. "10" could be 0x10 or 0x0A and is refused
    // here, though parse_number would take it.
    if (text.size() >= 2 && text.find_first_not_of("0123456789") == std::string_view::npos) {
        // velmora_boot2_tool reads hex and keeps the last eight digits; a
        // state is the low 8 bits of that.
        std::uint64_t as_hex = 0;
        for (char c : text.substr(text.size() > 8 ? text.size() - 8 : 0))
            as_hex = as_hex << 4 | static_cast<unsigned>(c - '0');
        std::string message =
            name + " " + given + " is ambiguous: write " + hex_text(as_hex & max) + " (as velmora_boot2_tool reads it)";
        // The decimal reading is offered only if it is within max.
        if (const auto decimal = parse_number(text, max))
            message += " or " + hex_text(*decimal);
        return value_error(option, message);
    }
    const auto parsed = parse_number(text, max);
    if (!parsed)
        return value_error(option, name +
                                       (max == 0xFF ? " takes a number from 0 to 255, not "
                                                    : " takes an address from 0 to 0xFFFFFFFF, not ") +
                                       given);
    value = *parsed;
    return std::nullopt;
}

std::optional<Error> parse_params(std::string_view option, std::string_view text, BootParams& params)
{
    params = {};
    std::size_t count = 0;
    for (std::size_t start = 0;; ++count) {
        const std::size_t comma = text.find(',', start);
        // The count test refuses a fifth value before params is indexed. "1,0x20" gives 1, 32, 0,
        // 0; an empty piece, as in "1,,2" or after a last comma, fails in parse_number. Without a
        // comma the length is huge and substr stops at the end of the text.
        const auto value = count < params.size() ? parse_number(text.substr(start, comma - start), 0xFF) : std::nullopt;
        if (!value)
            return value_error(option, std::string(option) + " takes up to four numbers from 0 to 255, not " +
                                           std::string(text));
        params[count] = static_cast<std::uint8_t>(*value);
        if (comma == std::string_view::npos)
            return std::nullopt;
        start = comma + 1;
    }
}

std::optional<Error> parse_input_format(std::string_view option, std::string_view text, InputFormat& format)
{
    const auto value = input_format_named(text);
    if (!value)
        return value_error(option,
                           std::string(option) + " takes auto, raw, elf, ihex or srec, not " + std::string(text));
    format = *value;
    return std::nullopt;
}

std::optional<Error> parse_output_format(std::string_view option, std::string_view text, OutputFormat& format)
{
    if (text == "bin")
        format = OutputFormat::bin;
    else if (text == "ihex" || text == "hex")
        format = OutputFormat::ihex;
    else if (text == "srec")
        format = OutputFormat::srec;
    else
        return value_error(option, std::string(option) + " takes bin, ihex or srec, not " + std::string(text));
    return std::nullopt;
}

std::optional<Error> output_format_for(std::string_view file_name, OutputFormat& format)
{
    switch (named_format(file_name)) {
    case NamedFormat::ihex:
        format = OutputFormat::ihex;
        return std::nullopt;
    case NamedFormat::srec:
        format = OutputFormat::srec;
        return std::nullopt;
    case NamedFormat::elf:
        return Error{std::string(file_name) +
                         ": its name says ELF, which is not written; --format bin, ihex or srec writes an image "
                         "under that name",
                     0, ErrorKind::usage, "output"};
    // A name that says no format also ends here.
    default:
        format = OutputFormat::bin;
        return std::nullopt;
    }
}

InputFormat format_written(OutputFormat format)
{
    switch (format) {
    case OutputFormat::ihex:
        return InputFormat::ihex;
    case OutputFormat::srec:
        return InputFormat::srec;
    default:
        return InputFormat::raw;
    }
}
