// velmora_image diff: where two images differ. Two download images are
// compared field by field and region by region, two wrapped boot images by
// their header fields and their payload in plain order, anything else byte by
// byte; in pieces, so that images of any size take constant memory.

#include "cli/command.h"
#include "jobs/inspect_jobs.h"
#include "velmora_image/commands.h"

namespace {

constexpr char usage[] = "usage: velmora_image diff A B [--json] [--all] [--input-format F]\n"
                         "Says where two images differ: download images field by field and region by\n"
                         "region (each application in its given byte order), wrapped boot images by\n"
                         "their header fields and their payload in plain order, other files byte by byte.\n"
                         "A and B may be binary, Intel HEX or S-record files, told by content.\n"
                         "  --all    every differing run of bytes in a region, not only the first\n"
                         "  --json   one JSON document\n"
                         "  --input-format F   read A and B as F: auto, raw, elf, ihex or srec\n"
                         "Exit status: 0 the images are identical byte for byte; 1 they differ; 2 a usage\n"
                         "error or a file that cannot be read.\n";

Outcome diff(const Arguments& args, FileJobIo& io)
{
    const std::vector<std::string> more = rest(args, 2);
    const DiffValues values{first(args),
                            args.positional.size() > 1 ? std::optional(args.positional[1]) : std::nullopt,
                            value(args, "--input-format"),
                            flag(args, "--all"),
                            flag(args, "--json"),
                            more};
    bool identical = false;
    if (auto error = diff_job(values, io, identical))
        return {error};
    return {std::nullopt, identical ? exit_ok : exit_failed, "the report"};
}

} // namespace

const Command diff_command{"diff", usage, nullptr, {"--input-format"}, {"--json", "--all"}, diff, exit_usage};
