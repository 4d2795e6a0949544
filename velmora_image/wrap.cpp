// velmora_image wrap: the wrapped boot image of Velmboot_tool, from a raw,
// ELF, Intel HEX or S-record input, written as a binary, Intel HEX or
// S-record file.

#include "cli/command.h"
#include "jobs/image_jobs.h"
#include "velmora_image/commands.h"

#include <optional>
#include <string>

namespace {

// Collects the options of one invocation, has wrap_job make or compare the image, and lets
// made_outcome turn the error or result into the command's outcome. The handler itself reads no
// file, parses no number and prints nothing. By this text a 1000-byte IN becomes 1280 bytes: 256
// of header, 1000 of input and 24 of padding.
constexpr char usage[] = "usage: velmora_image wrap IN -o OUT [--params P1,P2,P3,P4] [--no-swap]\n"
                         "                          [--format bin|ihex|srec] [--base ADDR]\n"
                         "                          [--input-format auto|raw|elf|ihex|srec]\n"
                         "       velmora_image wrap ... --verify IMAGE [--json]   (in place of -o OUT)\n"
                         "Puts IN behind a 256-byte boot header, pads it with 0xFF to a multiple of 256\n"
                         "bytes and swaps the bytes of every halfword, as Velmboot_tool does.\n"
                         "  --params P,...     up to four parameter bytes, 0 to 255 each; missing ones are 0\n"
                         "  --no-swap          keep the plain byte order\n"
                         "  -o OUT             the output file\n"
                         "  --format F         bin, ihex or srec; by default told by OUT's extension\n"
                         "                     (.hex .ihex: ihex; .srec .s19 .s28 .s37 .mot: srec)\n"
                         "  --base ADDR        the address of the image's first byte in ihex and srec (0)\n"
                         "  --input-format F   read IN as F (default auto: told by content)\n"
                         "  --verify IMAGE     in place of -o: compare the image with IMAGE, read in the\n"
                         "                     format -o IMAGE would write, as diff does; write nothing\n"
                         "  --json             with --verify, the comparison as diff --json gives it\n"
                         "Numbers are decimal, or hex after 0x. Exit status: 0 written; 1 failed; 2 usage.\n"
                         "With --verify: 0 the same bytes; 1 they differ; 2 usage, or no comparison made.\n";

Outcome wrap(const Arguments& args, FileJobIo& io)
{
    // Values pass on as typed, so --params and --base reach the job as text, and -o and --verify
    // both go through without a choice between them here. vm_wrap in the browser binding fills the
    // same structure for the same job, so a changed member order must be followed there too.
    const WrapValues values{first(args),
                            value(args, "--params"),
                            value(args, "-o"),
                            value(args, "--format"),
                            value(args, "--base"),
                            value(args, "--input-format"),
                            flag(args, "--no-swap"),
                            value(args, "--verify"),
                            flag(args, "--json"),
                            rest(args)};
    MadeImage result;
    // C++ does not fix the order in which these two arguments are evaluated; made_outcome sees
    // what wrap_job stored only if it takes result by reference.
    return made_outcome(wrap_job(values, io, result), result);
}

} // namespace

// The first list holds the options the handler reads with value(), the second those it reads with
// flag(). --verify belongs to the first because it names the image to compare with.
const Command wrap_command{"wrap",
                           usage,
                           nullptr,
                           {"-o", "--params", "--format", "--base", "--input-format", "--verify"},
                           {"--no-swap", "--json"},
                           wrap,
                           exit_failed};
