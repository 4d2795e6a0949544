// velmora_image diff: where two images differ. Two download images are
// compared field by field and region by region, two wrapped boot images by
// their header fields and their payload in plain order, anything else byte by
// byte; in pieces, so that images of any size take constant memory.

#include "inspect/diff.h"
#include "cli/command_line.h"
#include "cli/compare.h"
#include "common/files.h"
#include "inspect/inspect.h"
#include "inspect/report.h"
#include "velmora_image/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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
    InputFormat format = InputFormat::automatic;
    if (auto error = input_format_option(args, format))
        return usage_error("diff", usage, *error);
    const std::string &path_a = args.positional[0], &path_b = args.positional[1];
    if (auto error = standard_output_is_input(args.positional, "a report"))
        return print_error(exit_usage, *error);
    const ImageFile fa = open_image(path_a.c_str(), format), fb = open_image(path_b.c_str(), format);
    const Report ra = inspect_file(path_a.c_str(), fa), rb = inspect_file(path_b.c_str(), fb);
    for (const Report* r : {&ra, &rb})
        if (!r->error.empty())
            return print_error(exit_usage, r->error);

    return print_comparison(path_a, DiffImage{ra, fa.source}, path_b, DiffImage{rb, fb.source}, flag(args, "--all"),
                            flag(args, "--json"));
}
