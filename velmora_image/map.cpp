// velmora_image map: the flash map of one image, or of two side by side with
// their differences marked, written as SVG or as an HTML page that holds it.

#include "cli/command.h"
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

Outcome map(const Arguments& args, FileJobIo& io)
{
    return {map_job(MapValues{args.positional, value(args, "-o"), value(args, "--format"),
                              value(args, "--input-format"), MapLayout::wide},
                    io)};
}

} // namespace

const Command map_command{"map", usage, nullptr, {"-o", "--format", "--input-format"}, {}, map, exit_failed};
