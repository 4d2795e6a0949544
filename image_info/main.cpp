// velmora_image_info: reads back download images and wrapped boot images,
// reports what they hold and checks everything their formats fix.
//
//   velmora_image_info [--json] [--sha256] FILE...

#include "cli/check_command.h"

namespace {

// Adjacent literals join into one string, so each line needs its own \n. The exit statuses
// promised here are produced by run_command, not by this text, so the two must change together.
constexpr char usage_text[] = "usage: velmora_image_info [--json] [--sha256] [--input-format F] FILE...\n"
                              "Reports what each download image or wrapped boot image holds and checks it.\n"
                              "An image may be a binary, Intel HEX or S-record file, told by content.\n"
                              "  --json     one JSON document for all files, with the digests\n"
                              "  --sha256   the SHA-256 of each image and of its regions as stored\n"
                              "  --input-format F  read every file as F: auto, raw, elf, ihex or srec\n"
                              "  -h, --help this text\n"
                              "  --version  the version\n"
                              "Exit status: 0 all files are images whose checks hold; 1 a check failed or a\n"
                              "file is of neither format; 2 a usage error, a file that cannot be read, or a\n"
                              "report that cannot be written.\n";

} // namespace

int main(int argc, char* argv[])
{
    // Set before run_command, so that whatever reads the name during the run finds this tool's.
    program_name = "velmora_image_info";
    // VELMORA_VERSION_TEXT must expand to a string literal, as it is joined to its neighbours at
    // compile time.
    const Command checker{
        "",        usage_text, "velmora_image_info " VELMORA_VERSION_TEXT "\n", check_options, check_flags,
        check_job, exit_usage};
    // Drops the program's own name: for "velmora_image_info --json a.bin" argc 3 becomes 2 and the
    // first argument is "--json". The result is the process's exit status.
    return run_command(checker, argc - 1, argv + 1);
}
