// velmora_image info: what images hold, and whether every check of their
// format holds, as velmora_image_info reports it.

#include "cli/check_command.h"
#include "velmora_image/commands.h"

namespace {

constexpr char usage[] = "usage: velmora_image info [--json] [--sha256] [--input-format F] FILE...\n"
                         "Reports what each download image or wrapped boot image holds and checks it,\n"
                         "as velmora_image_info does. An image may be a binary, Intel HEX or S-record\n"
                         "file, told by content.\n"
                         "  --json     one JSON document for all files, with the digests\n"
                         "  --sha256   the SHA-256 of each image and of its regions as stored\n"
                         "  --input-format F  read every file as F: auto, raw, elf, ihex or srec\n"
                         "Exit status: 0 all files are images whose checks hold; 1 a check failed or a\n"
                         "file is of neither format; 2 a usage error, a file that cannot be read, or a\n"
                         "report that cannot be written.\n";

} // namespace

const Command info_command{"info", usage, velmora_image_version, check_options, check_flags, check_job, exit_usage};
