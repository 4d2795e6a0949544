// velmora_image diff: where two images differ. Two download images are
// compared field by field and region by region, two wrapped boot images by
// their header fields and their payload in plain order, anything else byte by
// byte; in pieces, so that images of any size take constant memory.

#include "cli/command_line.h"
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

} // namespace

int diff_command(int argc, char* const argv[])
{
    Arguments args;
    if (auto error = split_arguments(argc, argv, {"--input-format"}, {"--json", "--all"}, args))
        return usage_error("diff", usage, *error);
    if (args.help)
        return print_usage(usage);
    if (args.positional.size() != 2)
        return usage_error("diff", usage, "two files are compared");
    if (auto error = standard_output_is_input(args.positional, "a report"))
        return print_error(exit_usage, *error);
    const DiffValues values{args.positional[0], args.positional[1], value(args, "--input-format"), flag(args, "--all"),
                            flag(args, "--json")};
    FileJobIo io;
    bool identical = false;
    if (const auto error = diff_job(values, io, identical))
        return job_failure("diff", usage, *error, exit_usage);
    return report_written(identical ? exit_ok : exit_failed, exit_usage, "the report");
}
