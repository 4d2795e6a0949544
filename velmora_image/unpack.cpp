// velmora_image unpack: takes a download image or a wrapped boot image apart
// into the files that rebuild it, and prints the commands that do.

#include "command_line.h"
#include "commands.h"
#include "files.h"
#include "inspect.h"
#include "output_file.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char usage[] = "usage: velmora_image unpack IMAGE -d DIR [--force]\n"
                         "Writes the parts of IMAGE into DIR and prints the commands that rebuild IMAGE\n"
                         "from them byte for byte, with velmora_image and with the original program.\n"
                         "  download image:     DIR/boot.bin (the bootloader without its trailing 0xFF\n"
                         "                      bytes), DIR/app1.bin and DIR/app2.bin (as they were given)\n"
                         "  wrapped boot image: DIR/payload.bin (the whole payload in plain order)\n"
                         "  -d DIR    the folder for the parts; made when missing\n"
                         "  --force   take the parts of an image whose checks do not all hold, as far as\n"
                         "            its fields describe them within the file\n"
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
    Unpacker(std::FILE* image, std::uint64_t image_size, std::string dir)
        : image_(image), image_size_(image_size), dir_(std::move(dir))
    {
    }

    // The path of a part as the printed commands name it.
    // A forward slash works on every platform and in every shell.
    std::string part(const char* name) const
    {
        const bool ends_in_separator = !dir_.empty() && (dir_.back() == '/' || dir_.back() == '\\');
        return ends_in_separator ? dir_ + name : dir_ + "/" + name;
    }

    // Writes `size` bytes from `offset` of the image to DIR/name; the part
    // beyond the end of the file is not taken. Undoes a word reversal or a
    // halfword swap on the way.
    void take(const char* name, std::uint64_t offset, std::uint64_t size, bool reversed, bool swapped)
    {
        const std::uint64_t end = offset > image_size_ ? offset : std::min(image_size_, offset + size);
        if (end - offset < size) {
            report(exit_failed, part(name) + ": " + std::to_string(size - (end - offset)) +
                                    " bytes lie beyond the end of the image; they are not taken");
            complete_ = false;
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end - offset));
        if (!bytes.empty() && !read_at(image_, offset, bytes.data(), bytes.size())) {
            report(exit_failed, part(name) + ": the image cannot be read");
            complete_ = false;
            return;
        }
        if (reversed)
            reverse_words(bytes.data(), bytes.size());
        if (swapped)
            swap_halfwords(bytes.data(), bytes.size());
        if (write_output_file(part(name).c_str(), bytes.data(), bytes.size()) != WriteResult::ok) {
            report(exit_failed, part(name) + ": cannot be written");
            complete_ = false;
        }
    }

    bool complete() const { return complete_; }

private:
    std::FILE* image_;
    std::uint64_t image_size_;
    std::string dir_;
    bool complete_ = true;
};

// A number as the checker's reports write it.
std::string hex(std::uint64_t v) { return hex_text(v, 8); }

// The state that gives an entry's active flag and marker back.
int state_of(const AppEntry& e) { return e.active == 0 ? 0 : e.attribute == high_region_marker ? 2 : 1; }

} // namespace

int unpack_command(int argc, char* const argv[])
{
    Arguments args;
    if (auto error = split_arguments(argc, argv, {"-d"}, {"--force"}, args))
        return usage_error("unpack", usage, *error);
    if (args.help)
        return print_usage(usage);
    if (args.positional.size() != 1)
        return usage_error("unpack", usage,
                           args.positional.empty() ? "IMAGE is required" : "one image only: " + args.positional[1]);
    if (!option(args, "-d"))
        return usage_error("unpack", usage, "-d is required");
    const std::string image_path = args.positional[0];
    const std::string dir = *option(args, "-d");
    const bool force = flag(args, "--force");

    const Report r = inspect_file(image_path.c_str());
    if (!r.error.empty())
        return report(exit_failed, r.error);
    if (r.format == Format::unknown)
        return report(exit_failed, image_path + ": neither a download image nor a wrapped boot image");
    if (!image_ok(r) && !force) {
        report(exit_failed, image_path + ": its checks do not all hold; --force takes what its fields describe");
        for (const Check& c : r.checks)
            if (!c.ok)
                std::fprintf(stderr, "  FAIL %s at %s: %s\n", c.field.c_str(), hex(c.offset).c_str(), c.detail.c_str());
        return exit_failed;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec))
        return report(exit_failed, dir + ": cannot be made a folder");
    const File image = open_file(image_path.c_str(), "rb");
    if (!image)
        return report(exit_failed, image_path + ": cannot be opened");
    Unpacker unpacker(image.get(), r.file_size, dir);
    const std::string image_word = shell_word(image_path);

    std::string commands;
    if (r.format == Format::download) {
        const AppTable& t = r.download.table;
        unpacker.take("boot.bin", bootloader_offset, r.download.bootloader_data, false, false);
        const char* names[app_count] = {"app1.bin", "app2.bin"};
        for (std::size_t i = 0; i < app_count; ++i)
            unpacker.take(names[i], t.app[i].image_offset, t.app[i].size, stored_reversed(t.app[i].load_address),
                          false);
        const std::string boot = shell_word(unpacker.part("boot.bin"));
        const std::string app[app_count] = {shell_word(unpacker.part(names[0])), shell_word(unpacker.part(names[1]))};
        commands = "velmora_image build --input-format raw --boot " + boot;
        for (std::size_t i = 0; i < app_count; ++i) {
            const std::string n = std::to_string(i + 1);
            commands += " --app" + n + " " + app[i] + " --addr" + n + " " + hex(t.app[i].load_address) + " --state" +
                        n + " " + std::to_string(state_of(t.app[i]));
        }
        commands += " -o " + image_word + "\n";
        commands += "velmora_boot2_tool " + boot;
        for (std::size_t i = 0; i < app_count; ++i)
            commands += " " + app[i] + " " + hex(t.app[i].load_address) + " " + std::to_string(state_of(t.app[i]));
        commands += " " + image_word + "\n";
    } else {
        const BootHeader& h = r.boot.header;
        unpacker.take("payload.bin", boot_header_size, h.length, false, r.boot.swapped);
        const std::string payload = shell_word(unpacker.part("payload.bin"));
        std::string numbers;
        for (std::size_t i = 0; i < h.params.size(); ++i) {
            if (i > 0)
                numbers += ',';
            numbers += std::to_string(h.params[i]);
        }
        commands = "velmora_image wrap --input-format raw " + payload + " -o " + image_word + " --params " + numbers +
                   (r.boot.swapped ? "" : " --no-swap") + "\n";
        commands += "Velmboot_tool " + payload + " " + image_word;
        for (std::uint8_t p : h.params) {
            commands += ' ';
            commands += std::to_string(p);
        }
        commands += r.boot.swapped ? "\n" : " 1\n";
    }
    std::fputs(commands.c_str(), stdout);
    if (!close_stdout())
        return report(exit_failed, "cannot write the commands");
    return unpacker.complete() ? exit_ok : exit_failed;
}
