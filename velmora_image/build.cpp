// velmora_image build: the download image of velmora_boot2_tool, from raw,
// ELF, Intel HEX or S-record inputs, written as a binary, Intel HEX or
// S-record file.

#include "cli/command.h"
#include "jobs/image_jobs.h"
#include "velmora_image/commands.h"

#include <optional>
#include <string>

namespace {

// Turns the words after "build" into a set of option texts and hands them to the image job.
// Arguments are split first, then help and stray words are dealt with, and only then are the
// values gathered; nothing is opened before that. The numbers and formats are still plain text
// when they leave here, so their checking belongs to the job. The job runner receives the
// arguments as well as the values, and the build itself runs as a callback with the runner's
// JobIo.
constexpr char usage[] = "usage: velmora_image build --boot FILE --app1 FILE [--addr1 ADDR] --state1 N\n"
                         "                           [--app2 FILE [--addr2 ADDR] --state2 N]\n"
                         "                           -o OUT [--format bin|ihex|srec] [--base ADDR]\n"
                         "                           [--input-format auto|raw|elf|ihex|srec]\n"
                         "       velmora_image build ... --verify IMAGE [--json]   (in place of -o OUT)\n"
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
                         "  --verify IMAGE     in place of -o: compare the image with IMAGE, read in the\n"
                         "                     format -o IMAGE would write, as diff does; write nothing\n"
                         "  --json             with --verify, the comparison as diff --json gives it\n"
                         "Exit status: 0 written; 1 failed; 2 usage.\n"
                         "With --verify: 0 the same bytes; 1 they differ; 2 usage, or no comparison made.\n";

Outcome build(const Arguments& args, FileJobIo& io)
{
    const BuildValues values{
        value(args, "--boot"),   value(args, "--app1"),  value(args, "--addr1"),        value(args, "--state1"),
        value(args, "--app2"),   value(args, "--addr2"), value(args, "--state2"),       value(args, "-o"),
        value(args, "--format"), value(args, "--base"),  value(args, "--input-format"), value(args, "--verify"),
        flag(args, "--json"),    args.positional};
    BuildResult result;
    return made_outcome(build_job(values, io, result), result);
}

} // namespace

const Command build_command{"build",
                            usage,
                            nullptr,
                            {"--boot", "--app1", "--addr1", "--state1", "--app2", "--addr2", "--state2", "-o",
                             "--format", "--base", "--input-format", "--verify"},
                            {"--json"},
                            build,
                            exit_failed};
