#pragma once

// What the commands of velmora_image share: their exit statuses, messages,
// options and numbers, and the input and output files with their formats.

#include "addressed.h"
#include "image_buffer.h"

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

enum class InputFormat { automatic, raw, elf, ihex, srec };
enum class OutputFormat { bin, ihex, srec };
std::optional<InputFormat> parse_input_format(const std::string& text);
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

// An input file read whole, its format told by content unless forced: the
// bytes from its lowest to its highest address, gaps 0xFF, and that lowest
// address; a raw file's bytes as they are, with no address.
struct Input {
    ImageBuffer file; // the file's bytes, in a buffer that fresh pages fill fast
    std::size_t file_size = 0;
    std::vector<Piece> pieces; // empty for a raw file
    Extent extent{0, 0};
    bool addressed = false;
    // Copies the bytes from the lowest to the highest address to dest.
    void place(std::uint8_t* dest) const;
};
// The refusal of an input of more bytes than the image holds.
std::string too_large(const std::string& path, std::uint64_t size, std::uint64_t limit);

// A raw file of more than raw_limit bytes is refused before it is read. The
// error names the file, and the line where one is concerned.
std::optional<std::string> read_input(const std::string& path, InputFormat format, std::uint64_t raw_limit,
                                      Input& input);

// Writes an image of `size` bytes as the output format asks, its first byte at
// `base`, all or nothing.
std::optional<std::string> write_output(const std::string& path, OutputFormat format, std::uint64_t base,
                                        const std::uint8_t* image, std::size_t size);
