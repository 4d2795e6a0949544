// velmora_image unpack: takes a download image or a wrapped boot image apart
// into the files that rebuild it, and prints the commands that do.

#include "unpack.h"
#include "command_line.h"
#include "commands.h"
#include "files.h"
#include "inspect.h"
#include "output_file.h"
#include "report.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char usage[] = "usage: velmora_image unpack IMAGE -d DIR [--force] [--input-format F]\n"
                         "Writes the parts of IMAGE into DIR and prints the commands that rebuild IMAGE\n"
                         "from them byte for byte, with velmora_image and with the original program.\n"
                         "  download image:     DIR/boot.bin (the bootloader without its trailing 0xFF\n"
                         "                      bytes), DIR/app1.bin and DIR/app2.bin (as they were given)\n"
                         "  wrapped boot image: DIR/payload.bin (the whole payload in plain order)\n"
                         "IMAGE may be a binary, Intel HEX or S-record file, told by content.\n"
                         "  -d DIR    the folder for the parts; made when missing\n"
                         "  --force   replace part files that exist, and take the parts of an image whose\n"
                         "            checks do not all hold, as far as its fields describe them\n"
                         "  --input-format F   read IMAGE as F: auto, raw, elf, ihex or srec\n"
                         "Exit status: 0 every part written; 1 an image of neither format, one whose\n"
                         "checks fail (without --force), or a part that could not be taken; 2 usage.\n";

// A path as a POSIX shell reads it back, quoted where it needs to be.
std::string shell_word(const std::string& s)
{
    const bool plain = !s.empty() && s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                         "0123456789_./:=@%+,-") == std::string::npos;
    if (plain)
        return s;
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Takes parts of an image into DIR, one file at a time, and remembers what
// could not be taken.
class Unpacker {
public:
    Unpacker(const Source& image, std::string dir, bool force) : image_(image), dir_(std::move(dir)), force_(force) {}

    // The path of a part as the printed commands name it: a forward slash
    // works on every platform and in every shell, and a folder that starts
    // with '-' is spelled ./-DIR so that no program takes it for an option.
    std::string part(const char* name) const
    {
        const bool ends_in_separator = !dir_.empty() && (dir_.back() == '/' || dir_.back() == '\\');
        return (dir_[0] == '-' ? "./" : "") + dir_ + (ends_in_separator ? "" : "/") + name;
    }

    // Why a part cannot be written under its name, if it cannot: only a new
    // regular file, or with --force an existing one, directly inside DIR, and
    // never the image itself.
    std::optional<std::string> refusal(const char* name, const std::string& image_path) const
    {
        const std::string path = part(name);
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(path, ec);
        if (ec || !fs::exists(st))
            return std::nullopt;
        if (fs::is_symlink(st))
            return path + ": a symbolic link; parts are written only as files of their own";
        if (!fs::is_regular_file(st))
            return path + ": exists and is not a regular file";
        if (same_file(path.c_str(), image_path.c_str()))
            return path + ": is the image being unpacked";
        if (!force_)
            return path + ": exists; --force replaces it";
        return std::nullopt;
    }

    // Writes a part to DIR, as far as it lies within the image.
    void take(const Part& p)
    {
        std::vector<std::uint8_t> bytes;
        std::uint64_t missing = 0;
        if (!take_part(image_, p, bytes, missing)) {
            print_error(exit_failed, part(p.name) + ": the image cannot be read");
            complete_ = false;
            return;
        }
        if (missing > 0) {
            print_error(exit_failed, part(p.name) + ": " + std::to_string(missing) +
                                         " bytes lie beyond the end of the image; they are not taken");
            complete_ = false;
        }
        OutputOptions options;
        options.no_follow = true;
        options.no_replace = !force_;
        OutputFile out;
        if (!out.open(part(p.name).c_str(), options) || !out.write(bytes.data(), bytes.size()) || !out.commit()) {
            print_error(exit_failed, part(p.name) + ": cannot be written: " + out.error());
            complete_ = false;
        }
    }

    bool complete() const { return complete_; }

private:
    const Source& image_;
    std::string dir_;
    bool force_;
    bool complete_ = true;
};

// The name under which the original programs, which write binaries only,
// rebuild an image held in a file with addresses.
std::string binary_name(const std::string& path)
{
    std::string name = fs::path(path).replace_extension(".bin").generic_string();
    return name == path ? name + ".bin" : name;
}

} // namespace

int unpack_command(int argc, char* const argv[])
{
    Arguments args;
    if (auto error = split_arguments(argc, argv, {"-d", "--input-format"}, {"--force"}, args))
        return usage_error("unpack", usage, *error);
    if (args.help)
        return print_usage(usage);
    if (args.positional.size() != 1)
        return usage_error("unpack", usage,
                           args.positional.empty() ? "IMAGE is required" : "one image only: " + args.positional[1]);
    if (!option(args, "-d") || option(args, "-d")->empty())
        return usage_error("unpack", usage, "-d is required");
    InputFormat format = InputFormat::automatic;
    if (auto error = input_format_option(args, format))
        return usage_error("unpack", usage, *error);
    const std::string image_path = args.positional[0];
    const std::string dir = *option(args, "-d");
    const bool force = flag(args, "--force");

    const ImageFile image = open_image(image_path.c_str(), format);
    const Report r = inspect_file(image_path.c_str(), image);
    if (!r.error.empty())
        return print_error(exit_failed, r.error);
    if (r.format == Format::unknown)
        return print_error(exit_failed, image_path + ": neither a download image nor a wrapped boot image");
    if (!image_ok(r) && !force) {
        print_error(exit_failed, image_path + ": its checks do not all hold; --force takes what its fields describe");
        for (const Check& c : r.checks)
            if (!c.ok)
                std::fputs(failed_check_line(c).c_str(), stderr);
        return exit_failed;
    }

    const UnpackPlan plan = plan_unpack(r);
    Unpacker unpacker(image.source, dir, force);
    for (const Part& p : plan.parts)
        if (const auto refusal = unpacker.refusal(p.name, image_path))
            return print_error(exit_failed, *refusal);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec))
        return print_error(exit_failed, dir + ": cannot be made a folder" + (ec ? ": " + ec.message() : std::string()));
    for (const Part& p : plan.parts)
        unpacker.take(p);

    // The image again: as it was given, with the same format and base for a
    // file with addresses; the original programs write binaries.
    std::string output = " -o " + shell_word(image_path);
    if (r.file_format == InputFormat::ihex || r.file_format == InputFormat::srec)
        output += std::string(" --format ") + format_option(r.file_format) + " --base " + hex_text(r.base, 8);
    else if (r.file_format != InputFormat::raw)
        output = " -o " + shell_word(binary_name(image_path)); // an ELF file is never written
    const std::string original_output =
        shell_word(r.file_format == InputFormat::raw ? image_path : binary_name(image_path));

    std::vector<std::string> part;
    for (const Part& p : plan.parts)
        part.push_back(shell_word(unpacker.part(p.name)));
    std::string commands;
    if (r.format == Format::download) {
        std::string velmora = "velmora_image build --input-format raw --boot " + part[0];
        std::string original = "velmora_boot2_tool " + part[0];
        for (std::size_t i = 0; i < app_count; ++i) {
            const std::string n = std::to_string(i + 1), address = hex_text(plan.load_address[i], 8),
                              state = std::to_string(plan.state[i]);
            velmora += " --app" + n + " " + part[i + 1] + " --addr" + n + " " + address + " --state" + n + " " + state;
            original += " " + part[i + 1] + " " + address + " " + state;
        }
        commands = velmora + output + "\n" + original + " " + original_output + "\n";
    } else {
        std::string numbers, positional;
        for (std::size_t i = 0; i < plan.params.size(); ++i) {
            const std::string p = std::to_string(plan.params[i]);
            if (i > 0)
                numbers += ',';
            numbers += p;
            positional += ' ';
            positional += p;
        }
        commands = "velmora_image wrap --input-format raw " + part[0] + output + " --params " + numbers +
                   (plan.swapped ? "" : " --no-swap") + "\n";
        commands += "Velmboot_tool " + part[0] + " " + original_output + positional + (plan.swapped ? "\n" : " 1\n");
    }
    // Commands that name parts not all written would not rebuild the image.
    if (!unpacker.complete())
        return exit_failed;
    std::fputs(commands.c_str(), stdout);
    if (!close_stdout())
        return print_error(exit_failed, "cannot write the commands to standard output");
    return exit_ok;
}
