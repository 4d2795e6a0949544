// velmora_image wrap: the wrapped boot image of Velmboot_tool, from a raw,
// ELF, Intel HEX or S-record input, written as a binary, Intel HEX or
// S-record file.

#include "boot_image.h"
#include "command_line.h"
#include "commands.h"
#include "files.h"
#include "image_buffer.h"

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

int usage_error(const std::string& message)
{
    report(exit_usage, "wrap: " + message);
    std::fputs(usage, stderr);
    return exit_usage;
}

} // namespace

int wrap_command(int argc, char* const argv[])
{
    Arguments args;
    if (auto error = split_arguments(argc, argv, {"-o", "--params", "--format", "--base", "--input-format"},
                                     {"--no-swap"}, args))
        return usage_error(*error);
    if (args.help) {
        std::fputs(usage, stdout);
        return close_stdout() ? exit_ok : exit_failed;
    }
    if (args.positional.size() != 1)
        return usage_error(args.positional.empty() ? "IN is required" : "one input only: " + args.positional[1]);
    if (!option(args, "-o"))
        return usage_error("-o is required");
    BootParams params{};
    if (const std::string* text = option(args, "--params")) {
        std::size_t count = 0;
        for (std::size_t start = 0;; ++count) {
            const std::size_t comma = text->find(',', start);
            const auto value =
                count < params.size() ? parse_number(text->substr(start, comma - start), 0xFF) : std::nullopt;
            if (!value)
                return usage_error("--params takes up to four numbers from 0 to 255, not " + *text);
            params[count] = static_cast<std::uint8_t>(*value);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    std::uint64_t base = 0;
    if (const std::string* text = option(args, "--base")) {
        const auto value = parse_number(*text, 0xFFFFFFFF);
        if (!value)
            return usage_error("--base takes an address from 0 to 0xFFFFFFFF, not " + *text);
        base = *value;
    }
    InputFormat input_format = InputFormat::automatic;
    if (const std::string* text = option(args, "--input-format")) {
        const auto value = parse_input_format(*text);
        if (!value)
            return usage_error("--input-format takes auto, raw, elf, ihex or srec, not " + *text);
        input_format = *value;
    }
    const std::string& in_path = args.positional[0];
    const std::string out_path = *option(args, "-o");
    OutputFormat output_format = output_format_of(out_path);
    if (const std::string* text = option(args, "--format")) {
        const auto value = parse_output_format(*text);
        if (!value)
            return usage_error("--format takes bin, ihex or srec, not " + *text);
        output_format = *value;
    }

    Input input;
    if (auto error = read_input(in_path, input_format, input))
        return report(exit_failed, *error);
    const std::uint64_t payload_size = input.extent.span;
    if (payload_size == 0)
        return report(exit_failed, in_path + ": empty; there is nothing to wrap");
    if (payload_size > max_payload_length)
        return report(exit_failed, in_path + ": " + std::to_string(payload_size) +
                                       " bytes; the length field holds at most 0xFFFF00");

    const std::size_t image_size = boot_header_size + static_cast<std::size_t>(payload_length(payload_size));
    const ImageBuffer buffer = allocate_image(image_size);
    if (!buffer)
        return report(exit_failed, "no memory for an image of " + std::to_string(image_size) + " bytes");
    std::uint8_t* const image = buffer.get();
    std::memset(image, boot_fill_byte, image_size);
    write_boot_header(image, image_size - boot_header_size, params);
    input.place(image + boot_header_size);
    if (!flag(args, "--no-swap"))
        swap_halfwords(image, image_size);

    if (auto error = write_output(out_path, output_format, base, image, image_size))
        return report(exit_failed, *error);
    return exit_ok;
}
