#include "command_line.h"

#include "elf.h"
#include "files.h"
#include "intel_hex.h"
#include "output_file.h"
#include "srecord.h"

#include <algorithm>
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
    return close_stdout() ? exit_ok : exit_failed;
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

std::optional<InputFormat> parse_input_format(const std::string& text)
{
    static const std::pair<const char*, InputFormat> names[] = {{"auto", InputFormat::automatic},
                                                                {"raw", InputFormat::raw},
                                                                {"elf", InputFormat::elf},
                                                                {"ihex", InputFormat::ihex},
                                                                {"srec", InputFormat::srec}};
    for (const auto& [name, format] : names)
        if (text == name)
            return format;
    return std::nullopt;
}

std::optional<OutputFormat> parse_output_format(const std::string& text)
{
    if (text == "bin")
        return OutputFormat::bin;
    if (text == "ihex")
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
    if (const std::string* text = option(args, "--base")) {
        const auto value = parse_number(*text, 0xFFFFFFFF);
        if (!value)
            return "--base takes an address from 0 to 0xFFFFFFFF, not " + *text;
        out.base = *value;
    }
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

void Input::place(std::uint8_t* dest) const
{
    if (addressed)
        place_pieces(pieces, file.get(), extent, dest);
    else if (file_size > 0)
        std::memcpy(dest, file.get(), file_size);
}

std::string too_large(const std::string& path, std::uint64_t size, std::uint64_t limit)
{
    char most[24];
    std::snprintf(most, sizeof most, "0x%llX", static_cast<unsigned long long>(limit));
    return path + ": " + std::to_string(size) + " bytes; the image holds at most " + most;
}

std::optional<std::string> read_input(const std::string& path, InputFormat format, std::uint64_t raw_limit,
                                      Input& input)
{
    if (path_kind(path.c_str()) != PathKind::regular)
        return path + ": " + (path_kind(path.c_str()) == PathKind::missing ? "no such file" : "not a regular file");
    const File f = open_file(path.c_str(), "rb");
    const std::int64_t size = f ? end_position(f.get()) : -1;
    if (!f || size < 0 || !seek_to(f.get(), 0))
        return path + ": cannot be opened";
    if (static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max() / 2)
        return path + ": too large to be read";
    const std::size_t n = static_cast<std::size_t>(size);

    // The format shows in the first line, which a valid record keeps short;
    // a raw file too large for the image is refused before it is read.
    if (format == InputFormat::automatic) {
        std::uint8_t head[1024];
        const std::size_t held = std::fread(head, 1, std::min(n, sizeof head), f.get());
        format = looks_like_elf(head, held)         ? InputFormat::elf
                 : looks_like_intel_hex(head, held) ? InputFormat::ihex
                 : looks_like_srecord(head, held)   ? InputFormat::srec
                                                    : InputFormat::raw;
        if (!seek_to(f.get(), 0))
            return path + ": cannot be read";
    }
    if (format == InputFormat::raw && n > raw_limit)
        return too_large(path, n, raw_limit);

    input.file_size = n;
    input.file = allocate_image(n);
    if (!input.file)
        return path + ": no memory to read it";
    if (!read_exactly(f.get(), input.file.get(), n))
        return path + ": cannot be read whole (it changed while read, or an I/O error)";

    std::uint8_t* const bytes = input.file.get();
    input.addressed = format != InputFormat::raw;
    if (!input.addressed) {
        input.extent = Extent{0, n};
        return std::nullopt;
    }
    std::optional<ReadError> error = format == InputFormat::elf    ? read_elf(bytes, n, input.pieces)
                                     : format == InputFormat::ihex ? read_intel_hex(bytes, n, input.pieces)
                                                                   : read_srecord(bytes, n, input.pieces);
    if (!error)
        error = extent_of(input.pieces, input.extent);
    if (!error)
        return std::nullopt;
    std::string message = path;
    if (error->line != 0)
        message += ':' + std::to_string(error->line);
    return message + ": " + error->message;
}

std::optional<std::string> write_output(const std::string& path, OutputFormat format, std::uint64_t base,
                                        const std::uint8_t* image, std::size_t size)
{
    if (format != OutputFormat::bin && base + size > (std::uint64_t{1} << 32))
        return path + ": an image of " + std::to_string(size) + " bytes from " + address_text(base) +
               " does not fit 32-bit addresses";
    OutputFile out;
    if (!out.open(path.c_str()))
        return path + ": cannot be opened for writing";
    const TextSink sink = [&out](std::string_view text) { out.write(text.data(), text.size()); };
    switch (format) {
    case OutputFormat::bin:
        out.write(image, size);
        break;
    case OutputFormat::ihex:
        write_intel_hex(image, size, static_cast<std::uint32_t>(base), sink);
        break;
    case OutputFormat::srec:
        write_srecord(image, size, static_cast<std::uint32_t>(base), std::filesystem::path(path).filename().string(),
                      sink);
        break;
    }
    if (!out.commit())
        return path + ": cannot be written";
    return std::nullopt;
}
