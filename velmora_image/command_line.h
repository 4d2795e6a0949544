#pragma once

// What the commands of velmora_image share: their exit statuses, messages,
// options and numbers, and the input and output files with their formats.

#include "common/exit_status.h"
#include "common/files.h"
#include "image/input.h"
#include "image/values.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Prints "velmora_image: " and the message on standard error; returns status.
int print_error(int status, const std::string& message);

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

// The options that build and wrap share: --base, --input-format, and
// --format or else the output name's extension.
struct ImageOptions {
    std::uint64_t base = 0;
    InputFormat input = InputFormat::automatic;
    OutputFormat output = OutputFormat::bin;
};
// The usage error of a bad one, if any.
std::optional<std::string> image_options(const Arguments& args, const std::string& out_path, ImageOptions& out);

// --input-format of info, unpack and diff; the usage error of a bad one.
std::optional<std::string> input_format_option(const Arguments& args, InputFormat& format);

// An error when the output names one of the inputs, however spelled or
// linked, or is `-` and standard output is one of them: an image is never
// written over its own input.
std::optional<std::string> output_is_input(const std::string& out_path, const std::vector<std::string>& inputs,
                                           const char* what = "an image");
// An error when standard output is one of the inputs, by whatever route it was
// opened; `what` is what would be written there ("a report", say).
std::optional<std::string> standard_output_is_input(const std::vector<std::string>& inputs, const char* what);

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
