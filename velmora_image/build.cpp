// velmora_image build: the download image of velmora_boot2_tool, from raw,
// ELF, Intel HEX or S-record inputs, written as a binary, Intel HEX or
// S-record file.

#include "common/files.h"
#include "formats/download_image.h"
#include "image/assemble.h"
#include "image/build_rules.h"
#include "velmora_image/command_line.h"
#include "velmora_image/commands.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr char usage[] = "usage: velmora_image build --boot FILE --app1 FILE [--addr1 ADDR] --state1 N\n"
                         "                           [--app2 FILE [--addr2 ADDR] --state2 N]\n"
                         "                           -o OUT [--format bin|ihex|srec] [--base ADDR]\n"
                         "                           [--input-format auto|raw|elf|ihex|srec]\n"
                         "Lays out the bootloader, the application table and two applications in one\n"
                         "download image, as velmora_boot2_tool does.\n"
                         "  --boot FILE        the bootloader, at most 0x2000 bytes; its addresses are not used\n"
                         "  --appN FILE        application N; without --app2, APP2 is empty, at 0, state 0\n"
                         "  --addrN ADDR       its load address: needed for a raw file; for a file with\n"
                         "                     addresses, if given, it must be the file's lowest address\n"
                         "  --stateN N         its state, 0 to 255: active when not 0; 2 to 0x7F with a load\n"
                         "                     address of 0x11000000 or above sets the high-region marker\n"
                         "  -o OUT             the output file\n"
                         "  --format F         bin, ihex or srec; by default told by OUT's extension\n"
                         "                     (.hex .ihex: ihex; .srec .s19 .s28 .s37 .mot: srec)\n"
                         "  --base ADDR        the address of the image's first byte in ihex and srec (0)\n"
                         "  --input-format F   read every input as F (default auto: told by content)\n"
                         "Numbers are hex after 0x, or decimal; ADDR and N of two or more bare digits are\n"
                         "ambiguous (velmora_boot2_tool reads them as hex) and refused.\n"
                         "Exit status: 0 written; 1 failed; 2 usage.\n";

// One application as given on the command line.
struct AppOptions {
    const std::string* path;
    std::optional<std::uint64_t> address;
    std::uint32_t state;
};

} // namespace

int build_command(int argc, char* const argv[])
{
    Arguments args;
    if (auto error = split_arguments(argc, argv,
                                     {"--boot", "--app1", "--addr1", "--state1", "--app2", "--addr2", "--state2", "-o",
                                      "--format", "--base", "--input-format"},
                                     {}, args))
        return usage_error("build", usage, *error);
    if (args.help)
        return print_usage(usage);
    if (!args.positional.empty())
        return usage_error("build", usage, "no arguments besides options are taken: " + args.positional[0]);
    for (const char* required : {"--boot", "--app1", "--state1", "-o"})
        if (!option(args, required))
            return usage_error("build", usage, std::string(required) + " is required");
    if (!option(args, "--app2") && (option(args, "--addr2") || option(args, "--state2")))
        return usage_error("build", usage, "--addr2 and --state2 go with --app2");
    if (option(args, "--app2") && !option(args, "--state2"))
        return usage_error("build", usage, "--state2 is required with --app2");

    AppOptions apps[app_count] = {};
    for (int i = 0; i < app_count; ++i) {
        const std::string n = std::to_string(i + 1);
        apps[i].path = option(args, "--app" + n);
        if (const std::string* text = option(args, "--addr" + n)) {
            std::uint64_t value = 0;
            if (auto error = parse_address("--addr" + n, *text, 0xFFFFFFFF, value))
                return usage_error("build", usage, *error);
            apps[i].address = value;
        }
        if (const std::string* text = option(args, "--state" + n)) {
            std::uint64_t value = 0;
            if (auto error = parse_address("--state" + n, *text, 0xFF, value))
                return usage_error("build", usage, *error);
            apps[i].state = static_cast<std::uint32_t>(value);
        }
    }
    const std::string out_path = *option(args, "-o");
    ImageOptions options;
    if (auto error = image_options(args, out_path, options))
        return usage_error("build", usage, *error);
    std::vector<std::string> input_paths = {*option(args, "--boot")};
    for (const AppOptions& a : apps)
        if (a.path)
            input_paths.push_back(*a.path);
    if (auto error = output_is_input(out_path, input_paths))
        return print_error(exit_failed, *error);

    // The inputs, their sizes and load addresses, all before the image exists.
    InputFile boot;
    if (auto error = read_input(*option(args, "--boot"), options.input, bootloader_region_size, boot))
        return print_error(exit_failed, *error);
    if (auto error = name_mismatch(boot.path, options.input, boot.input))
        return print_error(exit_failed, error_text(boot.path, *error));
    InputFile app[app_count];
    std::uint32_t load_address[app_count] = {};
    for (int i = 0; i < app_count; ++i) {
        if (!apps[i].path)
            continue;
        const std::string& path = *apps[i].path;
        if (auto error = read_input(path, options.input, max_image_size, app[i]))
            return print_error(exit_failed, *error);
        if (auto error = name_mismatch(path, options.input, app[i].input))
            return print_error(exit_failed, error_text(path, *error));
        const std::string* addr_text = option(args, "--addr" + std::to_string(i + 1));
        if (auto error =
                app_load_address(path, i, app[i].input, apps[i].address, addr_text ? *addr_text : "", load_address[i]))
            return print_error(exit_failed, *error);
    }
    const std::array<std::uint64_t, app_count> sizes = {app[0].input.extent.span, app[1].input.extent.span};
    DownloadLayout layout;
    if (!DownloadAssembly::lay_out(sizes[0], sizes[1], layout))
        return print_error(exit_failed, image_too_large_text({apps[0].path, apps[1].path}, sizes));
    DownloadAssembly image;
    if (!image.allocate(layout, {AppSettings{load_address[0], static_cast<std::int8_t>(apps[0].state)},
                                 AppSettings{load_address[1], static_cast<std::int8_t>(apps[1].state)}}))
        return print_error(exit_failed, "no memory for an image of " + std::to_string(layout.image_size) + " bytes");
    if (auto error = place_input(boot, image.bootloader_region()))
        return print_error(exit_failed, *error);
    for (int i = 0; i < app_count; ++i) {
        if (auto error = place_input(app[i], image.app_region(i)))
            return print_error(exit_failed, *error);
        app[i] = InputFile{}; // its file is no longer needed
        image.store_app(i, static_cast<std::size_t>(sizes[i]));
    }
    image.finish(sizes);

    if (auto error = write_output(out_path, options.output, options.base, image.data(), image.size()))
        return print_error(exit_failed, *error);
    return exit_ok;
}
