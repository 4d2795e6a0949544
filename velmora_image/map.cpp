// velmora_image map: the flash map of one image, or of two side by side with
// their differences marked, written as SVG or as an HTML page that holds it.

#include "cli/command_line.h"
#include "jobs/inspect_jobs.h"
#include "velmora_image/commands.h"

namespace {

constexpr char usage[] = "usage: velmora_image map IMAGE [IMAGE2] -o OUT [--format svg|html] [--input-format F]\n"
                         "Draws each image as a flash map to scale, its regions labelled with their\n"
                         "fields and checks; two images side by side, with the regions and fields where\n"
                         "they differ marked. An image may be a binary, Intel HEX or S-record file, told\n"
                         "by content. One or two images; not more.\n"
                         "  -o OUT     the picture; '-' is standard output\n"
                         "  --format F svg (an SVG image) or html (a page that holds it); else the\n"
                         "             name's extension: .html and .htm give html, anything else svg\n"
                         "  --input-format F   read every image as F: auto, raw, elf, ihex or srec\n"
                         "Exit status: 0 the map was written; 1 an image of neither format, a read or a\n"
                         "write that failed; 2 a usage error.\n";

} // namespace

// Only splits the arguments and passes them on: the number of images and a missing -o are not
// tested here but left to map_job, whose error becomes the message and the exit status.
int map_command(int argc, char* const argv[])
{
    Arguments args;
    // The first list holds the options that take a value, the second the plain switches, of which
    // map has none. An error in the split is tested before args.help, so it wins when both are
    // set.
    if (auto error = split_arguments(argc, argv, {"-o", "--format", "--input-format"}, {}, args))
        return usage_error("map", usage, *error);
    if (args.help)
        return print_usage(usage);
    // The order must follow the members of MapValues: the last three are optional strings alike,
    // so a swapped pair would still compile.
    const MapValues values{args.positional, value(args, "-o"), value(args, "--format"), value(args, "--input-format")};
    FileJobIo io;
    // The job returns an error or nothing, so a true result here means failure.
    if (const auto error = map_job(values, io))
        return job_failure("map", usage, *error, exit_failed);
    return exit_ok;
}
