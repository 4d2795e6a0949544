#include "inspect/unpack.h"
#include "image/assemble.h"

#include <algorithm>
#include <filesystem>

namespace {

// The state that gives an entry's active flag and marker back.
int state_of(const AppEntry& e) { return e.active == 0 ? 0 : e.attribute == high_region_marker ? 2 : 1; }

// The name under which the original programs, which write binaries only,
// rebuild an image held in a file with addresses.
std::string binary_name(const std::string& path)
{
    // fw.hex becomes fw.bin. A path that comes back unchanged ends in .bin already and gets a
    // second one, fw.bin.bin, so that the result differs from the path given.
    std::string name = std::filesystem::path(path).replace_extension(".bin").generic_string();
    return name == path ? name + ".bin" : name;
}

// Why the parts of an image cannot rebuild it, if they cannot.
std::string unrebuildable_reason(const Source& image, const UnpackPlan& plan)
{
    // The first short part in the plan's order gives the reason; later ones are not named.
    for (const Part& p : plan.parts)
        if (missing_bytes(image, p) > 0)
            return std::string(p.name) + " is cut short by the image's end";
    // A plan of one part is a wrapped boot image's payload; a download image has one part for the
    // bootloader and one for each application.
    if (plan.parts.size() == 1 && plan.parts[0].size == 0)
        return "the payload length field is 0, and an empty payload is never wrapped";
    // lay_out is called for its verdict alone and the layout is dropped. The part count is tested
    // first, so parts 1 and 2 exist when their sizes are read.
    DownloadLayout layout;
    if (plan.parts.size() == 1 + app_count &&
        !DownloadAssembly::lay_out(plan.parts[1].size, plan.parts[2].size, layout))
        return "the applications' sizes make an image larger than a download image can be";
    // An empty reason is what lets rebuild_of go on to compose the commands.
    return {};
}

// An image rebuilt from a damaged one's parts goes beside it: STEM.repaired.EXT.
std::string repaired_name(const std::string& image_path)
{
    // out/fw.hex gives out/fw.repaired.hex; the folder is kept, as only the last component is
    // replaced.
    const std::filesystem::path path(image_path);
    std::filesystem::path name = path;
    name.replace_filename(path.stem().string() + ".repaired" + path.extension().string());
    return name.generic_string();
}

// The two commands that write the image at image_path from its parts.
std::string rebuild_commands(const Report& r, const UnpackPlan& plan, const std::string& image_path,
                             const std::vector<std::string>& part_paths)
{
    // The image again: as it was given, with the same format and base for a
    // file with addresses; the original programs write binaries.
    std::string output = " -o " + shell_word(image_path);
    if (r.file_format == InputFormat::ihex || r.file_format == InputFormat::srec)
        output += std::string(" --format ") + format_option(r.file_format) + " --base " + hex_text(r.base, 8);
    else if (r.file_format != InputFormat::raw)
        output = " -o " + shell_word(binary_name(image_path)); // an ELF file is never written
    const std::string original_output =
        shell_word(r.file_format == InputFormat::raw ? image_path : binary_name(image_path));

    // Quoted once here, because both commands name the same parts.
    std::vector<std::string> part;
    for (const std::string& p : part_paths)
        part.push_back(shell_word(p));
    std::string commands;
    if (r.format == Format::download) {
        std::string velmora = "velmora_image build --input-format raw --boot " + part[0];
        std::string original = "velmora_boot2_tool " + part[0];
        // part[0] is the bootloader, so application i is part[i + 1], and the options count from
        // 1. Both applications are named even when one has size 0, since the plan lists both.
        for (std::size_t i = 0; i < app_count; ++i) {
            const std::string n = std::to_string(i + 1), address = hex_text(plan.load_address[i], 8),
                              state = std::to_string(plan.state[i]);
            velmora += " --app" + n + " " + part[i + 1] + " --addr" + n + " " + address + " --state" + n + " " + state;
            original += " " + part[i + 1] + " " + address + " " + state;
        }
        commands = velmora + output + "\n" + original + " " + original_output + "\n";
    } else {
        // The same parameters in two spellings: values 1, 2 and 3 become "1,2,3" for --params and
        // " 1 2 3" as separate arguments.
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
        // A trailing 1 stands where the other command has --no-swap.
        commands += "Velmboot_tool " + part[0] + " " + original_output + positional + (plan.swapped ? "\n" : " 1\n");
    }
    return commands;
}

} // namespace

std::string shell_word(const std::string& s)
{
    // An empty string must be quoted too, or the word would vanish from the command. Any character
    // outside this list, such as a space, $ or ~, sends the string to the quoting below.
    const bool plain = !s.empty() && s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                         "0123456789_./:=@%+,-") == std::string::npos;
    if (plain)
        return s;
    // Between single quotes a POSIX shell takes every character literally except the quote itself,
    // which has to be written outside them: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A report of any other format gives a plan without parts, which rebuild_of cannot use, as its
// commands read the first part's path.
UnpackPlan plan_unpack(const Report& r)
{
    UnpackPlan plan;
    if (r.format == Format::download) {
        const AppTable& t = r.download.table;
        plan.parts.push_back(Part{"boot.bin", bootloader_offset, r.download.bootloader_data, false, false});
        const char* names[app_count] = {"app1.bin", "app2.bin"};
        for (std::size_t i = 0; i < app_count; ++i) {
            const AppEntry& e = t.app[i];
            // Whether the words are stored reversed follows from the load address alone; the
            // table's size and offset are taken as they stand.
            plan.parts.push_back(Part{names[i], e.image_offset, e.size, stored_reversed(e.load_address), false});
            plan.load_address[i] = e.load_address;
            plan.state[i] = state_of(e);
        }
    } else if (r.format == Format::boot) {
        plan.parts.push_back(Part{"payload.bin", boot_header_size, r.boot.header.length, false, r.boot.swapped});
        plan.params = r.boot.header.params;
        plan.swapped = r.boot.swapped;
    }
    return plan;
}

namespace {

// Where a part's bytes end within an image of `size` bytes.
std::uint64_t part_end_within(const Part& part, std::uint64_t size)
{
    return part.offset > size ? part.offset : std::min(size, part.offset + part.size);
}

} // namespace

std::uint64_t missing_bytes(const Source& image, const Part& part)
{
    return part.size - (part_end_within(part, image.size) - part.offset);
}

PartStream::PartStream(const Part& part, std::uint64_t image_size, PartWriter write)
    : part_(part), at_(part.offset), write_(std::move(write))
{
    data_end_ = part_end_within(part, image_size);
    run_end_ = data_end_ + (part.swapped && part.size % 2 != 0 && data_end_ < image_size ? 1 : 0);
}

bool PartStream::feed(const std::uint8_t* bytes, std::size_t n)
{
    // A part in its own order goes out as it comes: it takes no byte behind it.
    if (!part_.reversed && !part_.swapped) {
        at_ += n;
        return n == 0 || write_(bytes, n);
    }
    held_.insert(held_.end(), bytes, bytes + n);
    at_ += n;
    // Whole words (or halfwords) only, but at the end, where a last 1 to 3
    // bytes stand as they are.
    const std::size_t unit = part_.reversed ? 4 : part_.swapped ? 2 : 1;
    const std::size_t take = at_ >= run_end_ ? held_.size() : held_.size() - held_.size() % unit;
    if (part_.reversed)
        reverse_words(held_.data(), take);
    if (part_.swapped)
        swap_halfwords(held_.data(), take);
    // The byte behind a swapped part of odd length is not the part's.
    const std::uint64_t written = at_ - held_.size() - part_.offset;
    const std::size_t keep = static_cast<std::size_t>(
        std::min<std::uint64_t>(take, data_end_ - part_.offset - std::min(written, data_end_ - part_.offset)));
    if (keep > 0 && !write_(held_.data(), keep))
        return false;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(take));
    return true;
}

bool copy_part(const Source& image, const Part& part, const PartWriter& write)
{
    PartStream stream(part, image.size, write);
    std::vector<std::uint8_t> piece(part_piece_size);
    for (std::uint64_t at = stream.begin(); at < stream.end();) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(part_piece_size, stream.end() - at));
        if (!image.read(at, piece.data(), n) || !stream.feed(piece.data(), n))
            return false;
        at += n;
    }
    return true;
}

Rebuild rebuild_of(const Report& r, const UnpackPlan& plan, const Source& image, const std::string& image_path,
                   const std::vector<std::string>& part_paths)
{
    Rebuild rebuild;
    rebuild.repaired = !image_ok(r);
    rebuild.output_path = rebuild.repaired ? repaired_name(image_path) : image_path;
    rebuild.reason = unrebuildable_reason(image, plan);
    // Exactly one of reason and commands ends up filled. The repaired flag and the output path are
    // set either way, from the checks alone.
    if (rebuild.reason.empty())
        rebuild.commands = rebuild_commands(r, plan, rebuild.output_path, part_paths);
    return rebuild;
}

std::string damaged_image_text(const std::string& image_path, bool forced)
{
    return image_path + ": its checks do not all hold; " +
           (forced ? "its parts are taken as its fields describe them" : "--force takes what its fields describe");
}

std::string rebuild_note(const std::string& image_path, const Rebuild& rebuild)
{
    // Tested before the repaired case: a damaged image that cannot be rebuilt gets its reason, not
    // the promise of a repaired file.
    if (rebuild.commands.empty())
        return "no command rebuilds " + image_path + ": " + rebuild.reason;
    if (rebuild.repaired)
        return "the commands build a repaired image, " + rebuild.output_path + ", not " + image_path;
    return {};
}
