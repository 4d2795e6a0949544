#include "command_line.h"

#include "files.h"
#include "inspect.h"
#include "intel_hex.h"
#include "output_file.h"
#include "srecord.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

int report(int status, const std::string& message)
{
    std::fprintf(stderr, "velmora_image: %s\n", message.c_str());
    return status;
}

int usage_error(const char* command, const char* usage, const std::string& message)
{
    report(exit_usage, std::string(command) + ": " + message);
    std::fputs(usage, stderr);
    return exit_usage;
}

int print_usage(const char* usage)
{
    std::fputs(usage, stdout);
    if (!close_stdout())
        return report(exit_failed, "cannot write to standard output");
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
        if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            has_value = true;
        }
        if (listed(flags, arg)) {
            if (has_value)
                return arg + " takes no value";
            out.options.emplace_back(arg, "");
            continue;
        }
        if (!listed(known, arg))
            return "unknown option " + arg;
        if (!has_value) {
            if (i + 1 >= argc)
                return arg + " needs a value";
            value = argv[++i];
        }
        if (option(out, arg) != nullptr)
            return arg + " is given twice";
        out.options.emplace_back(arg, value);
    }
    return std::nullopt;
}

const std::string* option(const Arguments& args, const std::string& name)
{
    for (const auto& [n, v] : args.options)
        if (n == name)
            return &v;
    return nullptr;
}

bool flag(const Arguments& args, const std::string& name) { return option(args, name) != nullptr; }

std::optional<std::uint64_t> parse_number(const std::string& text, std::uint64_t max)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::size_t start = hex ? 2 : 0;
    if (text.size() == start)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const int digit = hex ? hex_digit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        const unsigned radix = hex ? 16 : 10;
        if (digit < 0 || value > (max - static_cast<unsigned>(digit)) / radix)
            return std::nullopt;
        value = value * radix + static_cast<unsigned>(digit);
    }
    return value;
}

std::optional<std::string> parse_address_option(const std::string& option, const std::string& text, std::uint64_t max,
                                                std::uint64_t& value)
{
    const bool bare_digits = text.size() >= 2 && text.find_first_not_of("0123456789") == std::string::npos;
    if (bare_digits) {
        // velmora_boot2_tool reads hex and keeps the last eight digits; a
        // state is the low 8 bits of that.
        std::uint64_t as_hex = 0;
        for (char c : text.substr(text.size() > 8 ? text.size() - 8 : 0))
            as_hex = as_hex << 4 | static_cast<unsigned>(c - '0');
        std::string message = option + " " + text + " is ambiguous: write " + hex_text(as_hex & max, 1) +
                              " (as velmora_boot2_tool reads it)";
        if (const auto decimal = parse_number(text, max))
            message += " or " + hex_text(*decimal, 1);
        return message;
    }
    const auto parsed = parse_number(text, max);
    if (!parsed)
        return option +
               (max == 0xFF ? " takes a number from 0 to 255, not " : " takes an address from 0 to 0xFFFFFFFF, not ") +
               text;
    value = *parsed;
    return std::nullopt;
}

std::optional<OutputFormat> parse_output_format(const std::string& text)
{
    if (text == "bin")
        return OutputFormat::bin;
    if (text == "ihex" || text == "hex")
        return OutputFormat::ihex;
    if (text == "srec")
        return OutputFormat::srec;
    return std::nullopt;
}

OutputFormat output_format_of(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".hex" || ext == ".ihex")
        return OutputFormat::ihex;
    for (const char* s : {".srec", ".s19", ".s28", ".s37", ".mot"})
        if (ext == s)
            return OutputFormat::srec;
    return OutputFormat::bin;
}

std::optional<std::string> image_options(const Arguments& args, const std::string& out_path, ImageOptions& out)
{
    if (const std::string* text = option(args, "--base"))
        if (auto error = parse_address_option("--base", *text, 0xFFFFFFFF, out.base))
            return error;
    if (const std::string* text = option(args, "--input-format")) {
        const auto value = parse_input_format(*text);
        if (!value)
            return "--input-format takes auto, raw, elf, ihex or srec, not " + *text;
        out.input = *value;
    }
    out.output = output_format_of(out_path);
    if (const std::string* text = option(args, "--format")) {
        const auto value = parse_output_format(*text);
        if (!value)
            return "--format takes bin, ihex or srec, not " + *text;
        out.output = *value;
    }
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
    input.path = path;
    if (path_kind(path.c_str()) == PathKind::other)
        return path + ": not a regular file";
    input.file = open_file(path.c_str(), "rb");
    if (!input.file)
        return path + ": cannot be opened: " + std::strerror(errno);
    const std::int64_t size = end_position(input.file.get());
    if (size < 0)
        return path + ": cannot tell its size";
    const auto error =
        read_input(file_source(input.file.get(), static_cast<std::uint64_t>(size)), format, limit, input.input);
    if (error)
        return error_text(path, *error);
    if (const auto sparse = sparse_span(input.input))
        report(exit_ok, "warning: " + path + ": its bytes span " + hex_text(sparse->span, 1) + " bytes from " +
                            hex_text(input.input.extent.low, 8) + ", less than 1 % of them data; the largest gap is " +
                            hex_text(sparse->gap_at, 8) + "-" + hex_text(sparse->gap_at + sparse->gap_size - 1, 8));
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
    if (format != OutputFormat::bin && base + size > (std::uint64_t{1} << 32))
        return path + ": an image of " + std::to_string(size) + " bytes from " + hex_text(base, 8) +
               " does not fit 32-bit addresses";
    OutputFile out;
    OutputOptions options;
    options.dash_is_stdout = true;
    if (!out.open(path.c_str(), options))
        return path + ": cannot be opened for writing: " + out.error();
    const TextSink sink = [&out](std::string_view text) { out.write(text.data(), text.size()); };
    switch (format) {
    case OutputFormat::bin:
        out.write(image, size);
        break;
    case OutputFormat::ihex:
        write_intel_hex(image, size, static_cast<std::uint32_t>(base), sink);
        break;
    case OutputFormat::srec:
        write_srecord(image, size, static_cast<std::uint32_t>(base),
                      path == "-" ? std::string("image") : std::filesystem::path(path).filename().string(), sink);
        break;
    }
    if (!out.commit())
        return path + ": cannot be written: " + out.error();
    return std::nullopt;
}
