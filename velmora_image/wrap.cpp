// velmora_image wrap: the wrapped boot image of Velmboot_tool, from a raw,
// ELF, Intel HEX or S-record input, written as a binary, Intel HEX or
// S-record file.

#include "common/files.h"
#include "image/assemble.h"
#include "image/build_rules.h"
#include "velmora_image/command_line.h"
#include "velmora_image/commands.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char usage[] = "usage: velmora_image wrap IN -o OUT [--params P1,P2,P3,P4] [--no-swap]\n"
                         "                          [--format bin|ihex|srec] [--base ADDR]\n"
                         "                          [--input-format auto|raw|elf|ihex|srec]\n"
                         "Puts IN behind a 256-byte boot header, pads it with 0xFF to a multiple of 256\n"
                         "bytes and swaps the bytes of every halfword, as Velmboot_tool does.\n"
                         "  --params P,...     up to four parameter bytes, 0 to 255 each; missing ones are 0\n"
                         "  --no-swap          keep the plain byte order\n"
                         "  -o OUT             the output file\n"
                         "  --format F         bin, ihex or srec; by default told by OUT's extension\n"
                         "                     (.hex .ihex: ihex; .srec .s19 .s28 .s37 .mot: srec)\n"
                         "  --base ADDR        the address of the image's first byte in ihex and srec (0)\n"
                         "  --input-format F   read IN as F (default auto: told by content)\n"
                         "Numbers are decimal, or hex after 0x. Exit status: 0 written; 1 failed; 2 usage.\n";

} // namespace

int wrap_command(int argc, char* const argv[])
{
    Arguments args;
    if (auto error = split_arguments(argc, argv, {"-o", "--params", "--format", "--base", "--input-format"},
                                     {"--no-swap"}, args))
        return usage_error("wrap", usage, *error);
    if (args.help)
        return print_usage(usage);
    if (args.positional.size() != 1)
        return usage_error("wrap", usage,
                           args.positional.empty() ? "IN is required" : "one input only: " + args.positional[1]);
    if (!option(args, "-o"))
        return usage_error("wrap", usage, "-o is required");
    BootParams params{};
    if (const std::string* text = option(args, "--params"))
        if (auto error = parse_params("--params", *text, params))
            return usage_error("wrap", usage, *error);
    const std::string& in_path = args.positional[0];
    const std::string out_path = *option(args, "-o");
    ImageOptions options;
    if (auto error = image_options(args, out_path, options))
        return usage_error("wrap", usage, *error);

    if (auto error = output_is_input(out_path, {in_path}))
        return print_error(exit_failed, *error);
    InputFile input;
    if (auto error = read_input(in_path, options.input, max_payload_length, input))
        return print_error(exit_failed, *error);
    if (auto error = name_mismatch(in_path, options.input, input.input))
        return print_error(exit_failed, error_text(in_path, *error));
    const std::uint64_t payload_size = input.input.extent.span;
    if (payload_size == 0)
        return print_error(exit_failed, nothing_to_wrap_text(in_path));

    BootAssembly image;
    if (!image.allocate(payload_size, params))
        return print_error(exit_failed, "no memory for an image of " +
                                            std::to_string(boot_header_size + payload_length(payload_size)) + " bytes");
    if (auto error = place_input(input, image.payload_region()))
        return print_error(exit_failed, *error);
    image.finish(!flag(args, "--no-swap"));

    if (auto error = write_output(out_path, options.output, options.base, image.data(), image.size()))
        return print_error(exit_failed, *error);
    return exit_ok;
}
