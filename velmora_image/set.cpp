// velmora_image set: a download image with new application states, its table
// checksum made again, every other byte as it was.

#include "cli/command.h"
#include "jobs/image_jobs.h"
#include "velmora_image/commands.h"

#include <optional>
#include <string>

namespace {

constexpr char usage[] = "usage: velmora_image set IMAGE [--state1 N] [--state2 N] -o OUT [--force]\n"
                         "                         [--format bin|ihex|srec] [--base ADDR] [--input-format F]\n"
                         "Writes IMAGE with new states: each application's active flag and high-region\n"
                         "marker as build sets them for state N, and the table checksum made again.\n"
                         "Every other byte stays as it was. IMAGE may be a binary, Intel HEX or S-record\n"
                         "file, told by content.\n"
                         "  --stateN N         the new state of application N, 0 to 255 (at least one)\n"
                         "  -o OUT             the output file, never IMAGE\n"
                         "  --force            set the states of an image whose checks do not all hold\n"
                         "  --format F         bin, ihex or srec; by default told by OUT's extension\n"
                         "  --base ADDR        the address of the image's first byte in ihex and srec (0)\n"
                         "  --input-format F   read IMAGE as F: auto, raw, elf, ihex or srec\n"
                         "Exit status: 0 written; 1 failed (IMAGE is no download image, its checks fail,\n"
                         "or it has no APP2 for --state2); 2 usage.\n";

Outcome set(const Arguments& args, FileJobIo& io)
{
    const SetValues values{first(args),
                           value(args, "--state1"),
                           value(args, "--state2"),
                           value(args, "-o"),
                           value(args, "--format"),
                           value(args, "--base"),
                           value(args, "--input-format"),
                           flag(args, "--force"),
                           rest(args)};
    MadeImage made;
    return {set_job(values, io, made)};
}

} // namespace

const Command set_command{
    "set",       usage, nullptr,    {"--state1", "--state2", "-o", "--format", "--base", "--input-format"},
    {"--force"}, set,   exit_failed};
