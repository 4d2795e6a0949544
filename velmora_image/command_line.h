#pragma once

// What the commands of velmora_image share: their exit statuses, messages,
// options and numbers, and the input and output files with their formats.

#include "files.h"
#include "input.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum ExitStatus { exit_ok = 0, exit_failed = 1, exit_usage = 2 };

// Prints "velmora_image: " and the message on standard error; returns status.
int report(int status, const std::string& message);

// A usage error of a command: its message, then the command's usage text, on
// standard error; returns exit_usage.
int usage_error(const char* command, const char* usage, const std::string& message);

// A command's --help: its usage text on standard output.
int print_usage(const char* usage);

// The options of one command as NAME VALUE pairs and positional arguments.
// `flags` take no value; every other option takes one, also as --NAME=VALUE.
struct Arguments {
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> positional;
    bool help = false;
};
std::optional<std::string> split_arguments(int argc, char* const argv[], const std::vector<std::string>& known,
                                           const std::vector<std::string>& flags, Arguments& out);
// The value of an option given once; none when it is not given.
const std::string* option(const Arguments& args, const std::string& name);
bool flag(const Arguments& args, const std::string& name);

// A number: 0x or 0X and hex digits, or decimal digits, from 0 to max.
std::optional<std::uint64_t> parse_number(const std::string& text, std::uint64_t max);

// A load address, state or base address: as parse_number, but bare digits,
// two or more of them, are ambiguous, as velmora_boot2_tool reads them as
// hex. The usage error of a bad one names the option and says the spellings.
std::optional<std::string> parse_address_option(const std::string& option, const std::string& text, std::uint64_t max,
                                                std::uint64_t& value);

enum class OutputFormat { bin, ihex, srec };
std::optional<OutputFormat> parse_output_format(const std::string& text);
// The format that the output name's extension asks for.
OutputFormat output_format_of(const std::string& path);

// The options that build and wrap share: --base, --input-format, and
// --format or else the output name's extension.
struct ImageOptions {
    std::uint64_t base = 0;
    InputFormat input = InputFormat::automatic;
    OutputFormat output = OutputFormat::bin;
};
// The usage error of a bad one, if any.
std::optional<std::string> image_options(const Arguments& args, const std::string& out_path, ImageOptions& out);

// An error when the output names one of the inputs, however spelled or
// linked: an image is never written over its own input.
std::optional<std::string> output_is_input(const std::string& out_path, const std::vector<std::string>& inputs);

// An input file, open while its bytes are needed: read as its format asks,
// pieces at addresses, its bytes placed on demand.
struct InputFile {
    std::string path;
    File file;
    Input input;
};
// Opens and reads an input; `limit` is the most bytes its content may span.
// The error names the file, and the line where one is concerned. A file with
// addresses whose data lie far apart gives a warning on standard error.
std::optional<std::string> read_input(const std::string& path, InputFormat format, std::uint64_t limit,
                                      InputFile& input);
// Places the input's bytes; an error naming the file when a read fails.
std::optional<std::string> place_input(const InputFile& input, std::uint8_t* dest);

// Writes an image of `size` bytes as the output format asks, its first byte at
// `base`, all or nothing; `-` is standard output.
std::optional<std::string> write_output(const std::string& path, OutputFormat format, std::uint64_t base,
                                        const std::uint8_t* image, std::size_t size);
