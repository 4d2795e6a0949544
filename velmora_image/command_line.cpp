/*
 * Splits a command's words into options and positional arguments, turns option texts into formats
 * and addresses, and carries files in and out. Failures travel as an optional string: no value
 * means success, and a text is the message, which the caller prints and pairs with an exit status.
 * An input passes through two steps, read_input and then place_input, and its file must stay open
 * between them. Output is opened, written and committed in that order.
 */
#include "velmora_image/command_line.h"
#include "image/build_rules.h"

#include "common/files.h"
#include "common/output_file.h"
#include "image/output.h"
#include "inspect/inspect.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

// Handing the status back lets a caller print and return in one statement. It need not be a
// failure: read_input passes exit_ok to print a warning and goes on.
int print_error(int status, const std::string& message)
{
    std::fprintf(stderr, "velmora_image: %s\n", message.c_str());
    return status;
}

int usage_error(const char* command, const char* usage, const std::string& message)
{
    print_error(exit_usage, std::string(command) + ": " + message);
    std::fputs(usage, stderr);
    return exit_usage;
}

int print_usage(const char* usage)
{
    std::fputs(usage, stdout);
    // Standard output is buffered, so a full disk or closed pipe may show only on closing; without
    // this check --help could report success for text that was lost.
    if (!close_stdout())
        return print_error(exit_failed, "cannot write to standard output");
    return exit_ok;
}

std::optional<std::string> split_arguments(int argc, char* const argv[], const std::vector<std::string>& known,
                                           const std::vector<std::string>& flags, Arguments& out)
{
    const auto listed = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    bool options_done = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is shorter than two characters and so counts as positional, as does
        // everything after "--", even words that start with a dash.
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            out.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            out.help = true;
            continue;
        }
        std::string value;
        bool has_value = false;
        // Only names with two dashes are split, and at the first '=': "--base=0x10" gives "--base"
        // and "0x10", and a later '=' stays in the value. "-o=x" is left whole and ends as an
        // unknown option.
        if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            has_value = true;
        }
        if (listed(flags, arg)) {
            if (has_value)
                return arg + " takes no value";
            // Flags skip the check for repeats below, so giving one twice is harmless; flag() asks
            // only whether it is there.
            out.options.emplace_back(arg, "");
            continue;
        }
        if (!listed(known, arg))
            return "unknown option " + arg;
        if (!has_value) {
            if (i + 1 >= argc)
                return arg + " needs a value";
            // The next word is taken whatever it looks like, so "-o -" works, and "-o --json"
            // makes "--json" the value. The increment keeps the loop from reading it again.
            value = argv[++i];
        }
        // Looked up before it is added, or each option would find itself and be refused.
        if (option(out, arg) != nullptr)
            return arg + " is given twice";
        out.options.emplace_back(arg, value);
    }
    return std::nullopt;
}

// The pointer leads into args.options, so it holds only while args lives and gets no further
// options. An option given an empty value, as in "--base=", yields a pointer to an empty string,
// not null.
const std::string* option(const Arguments& args, const std::string& name)
{
    for (const auto& [n, v] : args.options)
        if (n == name)
            return &v;
    return nullptr;
}

bool flag(const Arguments& args, const std::string& name) { return option(args, name) != nullptr; }

std::optional<std::string> image_options(const Arguments& args, const std::string& out_path, ImageOptions& out)
{
    if (const std::string* text = option(args, "--base"))
        if (auto error = parse_address("--base", *text, 0xFFFFFFFF, out.base))
            return error;
    if (auto error = input_format_option(args, out.input))
        return error;
    // The name's extension sets the format first, and --format then overrides it.
    out.output = output_format_for(out_path);
    if (const std::string* text = option(args, "--format"))
        return parse_output_format("--format", *text, out.output);
    return std::nullopt;
}

std::optional<std::string> input_format_option(const Arguments& args, InputFormat& format)
{
    if (const std::string* text = option(args, "--input-format"))
        return parse_input_format("--input-format", *text, format);
    return std::nullopt;
}

std::optional<std::string> output_is_input(const std::string& out_path, const std::vector<std::string>& inputs)
{
    for (const std::string& in : inputs)
        if (same_file(out_path.c_str(), in.c_str()))
            return out_path + ": the output is the input " + in + "; an image is never written over its input";
    return std::nullopt;
}

std::optional<std::string> read_input(const std::string& path, InputFormat format, std::uint64_t limit,
                                      InputFile& input)
{
    // Set before anything can fail, as place_input needs the path for its message.
    input.path = path;
    if (path_kind(path.c_str()) == PathKind::other)
        return path + ": not a regular file";
    input.file = open_file(path.c_str(), "rb");
    if (!input.file)
        return path + ": cannot be opened: " + std::strerror(errno);
    const std::int64_t size = end_position(input.file.get());
    if (size < 0)
        return path + ": cannot tell its size";
    // The end position just found bounds the source; the format reader gets the caller's limit
    // separately.
    const auto error =
        read_input(file_source(input.file.get(), static_cast<std::uint64_t>(size)), format, limit, input.input);
    if (error)
        return error_text(path, *error);
    // Widely scattered data are no error: the warning is printed and the input is still accepted.
    if (const auto sparse = sparse_span(input.input))
        print_error(exit_ok, sparse_warning_text(path, input.input, *sparse));
    return std::nullopt;
}

std::optional<std::string> place_input(const InputFile& input, std::uint8_t* dest)
{
    if (!input.input.place(dest))
        return input.path + ": cannot be read: " + std::strerror(errno);
    return std::nullopt;
}

std::optional<std::string> write_output(const std::string& path, OutputFormat format, std::uint64_t base,
                                        const std::uint8_t* image, std::size_t size)
{
    OutputFile out;
    OutputOptions options;
    options.dash_is_stdout = true;
    if (!out.open(path.c_str(), options))
        return path + ": cannot be opened for writing: " + out.error();
    // The callback returns nothing, so a failed write is not seen here; it is left for commit() to
    // report.
    if (const auto error = write_image(format, base, image, size,
                                       [&out](std::string_view text) { out.write(text.data(), text.size()); }))
        return path + ": " + error->message;
    // Each return above this leaves the output uncommitted, so the commit has to stay last, after
    // the whole image is written.
    if (!out.commit())
        return path + ": cannot be written: " + out.error();
    return std::nullopt;
}
