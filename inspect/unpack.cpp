#include "inspect/unpack.h"

#include <algorithm>
#include <filesystem>

namespace {

// The state that gives an entry's active flag and marker back.
int state_of(const AppEntry& e) { return e.active == 0 ? 0 : e.attribute == high_region_marker ? 2 : 1; }

// The name under which the original programs, which write binaries only,
// rebuild an image held in a file with addresses.
std::string binary_name(const std::string& path)
{
    std::string name = std::filesystem::path(path).replace_extension(".bin").generic_string();
    return name == path ? name + ".bin" : name;
}

} // namespace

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

UnpackPlan plan_unpack(const Report& r)
{
    UnpackPlan plan;
    if (r.format == Format::download) {
        const AppTable& t = r.download.table;
        plan.parts.push_back(Part{"boot.bin", bootloader_offset, r.download.bootloader_data, false, false});
        const char* names[app_count] = {"app1.bin", "app2.bin"};
        for (std::size_t i = 0; i < app_count; ++i) {
            const AppEntry& e = t.app[i];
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

bool take_part(const Source& image, const Part& part, std::vector<std::uint8_t>& bytes, std::uint64_t& missing)
{
    const std::uint64_t end = part.offset > image.size ? part.offset : std::min(image.size, part.offset + part.size);
    missing = part.size - (end - part.offset);
    bytes.assign(static_cast<std::size_t>(end - part.offset), 0);
    if (!bytes.empty() && !image.read(part.offset, bytes.data(), bytes.size()))
        return false;
    if (part.reversed)
        reverse_words(bytes.data(), bytes.size());
    if (part.swapped)
        swap_halfwords(bytes.data(), bytes.size());
    return true;
}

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

    std::vector<std::string> part;
    for (const std::string& p : part_paths)
        part.push_back(shell_word(p));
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
    return commands;
}
