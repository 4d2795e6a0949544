// velmora_image: one command for build pipelines. Builds download images and
// wrapped boot images from raw, ELF, Intel HEX or S-record files, writes them
// as binary, Intel HEX or S-record files, and checks images.
//
//   velmora_image build|wrap|info|unpack|diff|map|set ...

#include "velmora_image/commands.h"

#include <string>

namespace {

// Printed to standard output for --help and to standard error after a usage error. The command
// list is kept by hand beside the comparisons in run, so a new command needs a line in both.
constexpr char usage_text[] = "usage: velmora_image COMMAND [OPTIONS]\n"
                              "  build   a download image from a bootloader and two applications\n"
                              "  wrap    a wrapped boot image from one image\n"
                              "  info    what images hold, and whether their checks hold\n"
                              "  unpack  an image taken apart into the files that rebuild it\n"
                              "  diff    where two images differ, field by field\n"
                              "  map     a picture of images' regions, to scale, as SVG or HTML\n"
                              "  set     a download image with new application states\n"
                              "Inputs may be raw binaries, ELF, Intel HEX or S-record files, told by content;\n"
                              "outputs binaries, Intel HEX or S-record files. 'velmora_image COMMAND --help'\n"
                              "tells a command's options. Messages go to standard error; the exit status is 0\n"
                              "when the job is done, 1 when it failed, 2 for a usage error.\n";

const Command* const commands[] = {&build_command, &wrap_command, &info_command, &unpack_command,
                                   &diff_command,  &map_command,  &set_command};

int run(const std::string& command, int argc, char* argv[])
{
    for (const Command* c : commands)
        if (command == c->name)
            return run_command(*c, argc - 2, argv + 2);
    if (command == "--help" || command == "-h" || command == "--version")
        return print_usage(command == "--version" ? velmora_image_version : usage_text);
    if (command.empty())
        return usage_error("", usage_text, "a command is required");
    return usage_error("", usage_text, "unknown command " + command);
}

} // namespace

int main(int argc, char* argv[]) { return run(argc > 1 ? argv[1] : "", argc, argv); }
