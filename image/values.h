#pragma once

// The values that a user gives every front end (load addresses, states,
// parameters, file formats), read by one set of rules with one set of
// messages. A message names the option as the command line spells it; the
// error is a usage error whose field is the option's name without dashes.

#include "common/error.h"
#include "formats/boot_image.h"
#include "image/input.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A number: 0x or 0X and hex digits, or decimal digits, from 0 to max.
std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t max);

// A load address, state or base address (max 0xFFFFFFFF or 0xFF): as
// parse_number, but bare digits, two or more of them, are ambiguous, as
// velmora_boot2_tool reads them as hex. The message says the spellings.
std::optional<Error> parse_address(std::string_view option, std::string_view text, std::uint64_t max,
                                   std::uint64_t& value);

// Up to four parameter bytes, "P1,P2,P3,P4", each decimal or 0x; those not
// given are 0.
std::optional<Error> parse_params(std::string_view option, std::string_view text, BootParams& params);

// The input format an option names (auto, raw, elf, ihex or hex, srec).
std::optional<Error> parse_input_format(std::string_view option, std::string_view text, InputFormat& format);

enum class OutputFormat { bin, ihex, srec };
// The output format an option names (bin, ihex or hex, srec).
std::optional<Error> parse_output_format(std::string_view option, std::string_view text, OutputFormat& format);
// The format an output is written in by its name (named_format): Intel HEX
// or S-record where the name says so, binary where it says neither. A name
// that says ELF is refused, as no ELF file is written: --format then says
// what to write under it.
// The error's field is "output".
std::optional<Error> output_format_for(std::string_view file_name, OutputFormat& format);
// The format in which an output written as `format` is read back.
InputFormat format_written(OutputFormat format);
