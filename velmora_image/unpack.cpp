// velmora_image unpack: takes a download image or a wrapped boot image apart
// into the files that rebuild it, and prints the commands that do.

#include "inspect/unpack.h"
#include "cli/command_line.h"
#include "common/files.h"
#include "common/output_file.h"
#include "common/text.h"
#include "formats/sha256.h"
#include "inspect/inspect.h"
#include "inspect/report.h"
#include "velmora_image/commands.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char usage[] = "usage: velmora_image unpack IMAGE -d DIR [--force] [--json] [--input-format F]\n"
                         "Writes the parts of IMAGE into DIR and prints the commands that rebuild IMAGE\n"
                         "from them byte for byte, with velmora_image and with the original program.\n"
                         "  download image:     DIR/boot.bin (the bootloader without its trailing 0xFF\n"
                         "                      bytes), DIR/app1.bin and DIR/app2.bin (as they were given)\n"
                         "  wrapped boot image: DIR/payload.bin (the whole payload in plain order)\n"
                         "IMAGE may be a binary, Intel HEX or S-record file, told by content.\n"
                         "  -d DIR    the folder for the parts; made when missing\n"
                         "  --force   replace part files that exist, and take the parts of an image whose\n"
                         "            checks do not all hold, as far as its fields describe them; the\n"
                         "            commands then build a repaired image, IMAGE's name with .repaired\n"
                         "            before its extension, never over IMAGE\n"
                         "  --json    the parts written, each with its size and SHA-256, and the\n"
                         "            commands, as one JSON document\n"
                         "  --input-format F   read IMAGE as F: auto, raw, elf, ihex or srec\n"
                         "Exit status: 0 every part written; 1 an image of neither format, one whose\n"
                         "checks fail (without --force), or a part that could not be taken; 2 usage.\n";

// A part written: its path, as the commands name it, its size and the SHA-256
// of its bytes as written.
struct WrittenPart {
    std::string path;
    std::uint64_t size;
    Sha256Digest sha256;
};

// Takes parts of an image into DIR, one file at a time, and remembers what
// was written and what could not be taken.
class Unpacker {
public:
    // `digests`: each part is hashed as it is copied (for --json).
    Unpacker(const Source& image, std::string dir, bool force, bool digests)
        : image_(image), dir_(std::move(dir)), force_(force), digests_(digests)
    {
    }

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

    // Writes a part to DIR, as far as it lies within the image, piece by piece.
    void take(const Part& p)
    {
        OutputOptions options;
        options.no_follow = true;
        options.no_replace = !force_;
        OutputFile out;
        Sha256 digest;
        std::uint64_t size = 0;
        bool written = out.open(part(p.name).c_str(), options);
        const bool read = written && copy_part(image_, p, [&](const std::uint8_t* bytes, std::size_t n) {
                              if (digests_)
                                  digest.update(bytes, n);
                              size += n;
                              return written = out.write(bytes, n);
                          });
        if (!written || (read && !out.commit())) {
            print_error(exit_failed, part(p.name) + ": cannot be written: " + out.error());
            complete_ = false;
        } else if (!read) {
            print_error(exit_failed, part(p.name) + ": the image cannot be read");
            complete_ = false;
        } else {
            if (const std::uint64_t missing = missing_bytes(image_, p); missing > 0) {
                print_error(exit_failed, part(p.name) + ": " + std::to_string(missing) +
                                             " bytes lie beyond the end of the image; they are not taken");
                complete_ = false;
            }
            written_.push_back(WrittenPart{part(p.name), size, digest.finish()});
        }
    }

    bool complete() const { return complete_; }
    const std::vector<WrittenPart>& written() const { return written_; }

private:
    const Source& image_;
    std::string dir_;
    bool force_;
    bool digests_;
    bool complete_ = true;
    std::vector<WrittenPart> written_;
};

// Each check that fails, one line each, on standard error.
void print_failed_checks(const Report& r)
{
    for (const Check& c : r.checks)
        if (!c.ok)
            std::fputs(failed_check_line(c).c_str(), stderr);
}

// The parts written and how the image is rebuilt from them (the commands, one
// a line, and the image they write; or why none does) as one JSON document.
std::string unpack_json(const std::string& image_path, const std::vector<WrittenPart>& parts, const Rebuild& rebuild)
{
    std::vector<std::string> written, commands;
    for (const WrittenPart& p : parts)
        written.push_back(
            JsonObject().str("path", p.path).num("size", p.size).str("sha256", sha256_text(p.sha256)).text());
    for (std::size_t at = 0, end; (end = rebuild.commands.find('\n', at)) != std::string::npos; at = end + 1)
        commands.push_back(json_string(rebuild.commands.substr(at, end - at)));
    const bool none = rebuild.commands.empty();
    return JsonObject()
               .str("image", image_path)
               .raw("parts", json_array(written))
               .raw("commands", json_array(commands))
               .raw("rebuilds", none ? "null" : json_string(rebuild.output_path))
               .flag("repaired", rebuild.repaired)
               .raw("no_commands_because", none ? json_string(rebuild.reason) : "null")
               .text() +
           "\n";
}

} // namespace

int unpack_command(int argc, char* const argv[])
{
    Arguments args;
    if (auto error = split_arguments(argc, argv, {"-d", "--input-format"}, {"--force", "--json"}, args))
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

    // The commands go to standard output: never onto the image itself.
    if (auto error = standard_output_is_input({image_path}, "a command"))
        return print_error(exit_failed, *error);

    const ImageFile image = open_image(image_path.c_str(), format);
    const Report r = inspect_file(image_path.c_str(), image);
    if (!r.error.empty())
        return print_error(exit_failed, r.error);
    if (r.format == Format::unknown)
        return print_error(exit_failed, image_path + ": neither a download image nor a wrapped boot image");
    const bool damaged = !image_ok(r);
    if (damaged && !force) {
        print_error(exit_failed, damaged_image_text(image_path, false));
        print_failed_checks(r);
        return exit_failed;
    }

    const UnpackPlan plan = plan_unpack(r);
    Unpacker unpacker(image.source, dir, force, flag(args, "--json"));
    for (const Part& p : plan.parts)
        if (const auto refusal = unpacker.refusal(p.name, image_path))
            return print_error(exit_failed, *refusal);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec))
        return print_error(exit_failed, dir + ": cannot be made a folder" + (ec ? ": " + ec.message() : std::string()));
    for (const Part& p : plan.parts)
        unpacker.take(p);

    if (damaged) {
        print_error(exit_ok, damaged_image_text(image_path, true));
        print_failed_checks(r);
    }
    std::vector<std::string> part;
    for (const Part& p : plan.parts)
        part.push_back(unpacker.part(p.name));
    const Rebuild rebuild = rebuild_of(r, plan, image.source, image_path, part);
    // Commands that name parts not all written would not rebuild the image.
    if (!unpacker.complete()) {
        if (rebuild.commands.empty())
            print_error(exit_failed, rebuild_note(image_path, rebuild));
        return exit_failed;
    }
    if (const std::string note = rebuild_note(image_path, rebuild); !note.empty())
        print_error(exit_ok, note);
    const std::string out =
        flag(args, "--json") ? unpack_json(image_path, unpacker.written(), rebuild) : rebuild.commands;
    std::fputs(out.c_str(), stdout);
    if (!close_stdout())
        return print_error(exit_failed, "cannot write the commands to standard output");
    return exit_ok;
}
