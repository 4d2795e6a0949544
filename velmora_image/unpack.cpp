// velmora_image unpack: takes a download image or a wrapped boot image apart
// into the files that rebuild it, and prints the commands that do.

#include "cli/command.h"
#include "jobs/inspect_jobs.h"
#include "velmora_image/commands.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Adapts parsed command-line arguments to unpack_job, which does the work through the FileJobIo it
// is handed. The command object at the end ties this text, the option lists and the handler
// together. The handler prints only after the job has returned without an error and marked its
// result complete, so stdout carries either the whole answer or nothing from here.
constexpr char usage[] = "usage: velmora_image unpack IMAGE -d DIR [--force] [--json] [--input-format F]\n"
                         "Writes the parts of IMAGE into DIR and prints the commands that rebuild IMAGE\n"
                         "from them byte for byte, with velmora_image and with the original program.\n"
                         "  download image:     DIR/boot.bin (the bootloader without its trailing 0xFF\n"
                         "                      bytes), DIR/app1.bin and DIR/app2.bin (as they were given)\n"
                         "  wrapped boot image: DIR/payload.bin (the whole payload in plain order)\n"
                         "IMAGE may be a binary, Intel HEX or S-record file, told by content.\n"
                         "  -d DIR    the folder for the parts; made when missing\n"
                         "  --force   replace part files that exist, and take the parts of an image whose\n"
                         "            checks do not all hold, as far as its fields describe them; the\n"
                         "            commands then build a repaired image, IMAGE's name with .repaired\n"
                         "            before its extension, never over IMAGE\n"
                         "  --json    the parts written, each with its size and SHA-256, and the\n"
                         "            commands, as one JSON document\n"
                         "  --input-format F   read IMAGE as F: auto, raw, elf, ihex or srec\n"
                         "Exit status: 0 every part written; 1 an image of neither format, one whose\n"
                         "checks fail (without --force), or a part that could not be taken; 2 usage.\n";

Outcome unpack(const Arguments& args, FileJobIo& io)
{
    const bool json = flag(args, "--json");
    // Filled by position: force and json are neighbouring switches, so swapping them would still
    // compile.
    const UnpackValues values{first(args), value(args, "-d"), value(args, "--input-format"), flag(args, "--force"),
                              json,        rest(args)};
    UnpackResult result;
    if (auto error = unpack_job(values, io, result))
        return {error};
    // A job can return no error and still leave parts untaken; that ends with the failure status
    // and prints no commands, not even the JSON document.
    if (!result.complete)
        return {std::nullopt, exit_failed};
    // The conditional yields a temporary string that lives until fputs returns, so the pointer
    // stays valid. Dereferencing values.image needs IMAGE to be present, hence its place after the
    // job's error check.
    std::fputs((json ? unpack_json(*values.image, result) : result.rebuild.commands).c_str(), stdout);
    return {std::nullopt, exit_ok, "the commands"};
}

} // namespace

// Options that take a value come first, bare switches second; a new option must join the list that
// matches its reading by value() or flag().
const Command unpack_command{"unpack", usage,      nullptr, {"-d", "--input-format"}, {"--force", "--json"},
                             unpack,   exit_failed};
