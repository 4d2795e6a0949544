#include "cli/check_command.h"
#include "cli/command_line.h"

#include "common/files.h"
#include "inspect/inspect.h"
#include "inspect/report.h"

#include <cstdio>
#include <string>
#include <vector>

int run_check_command(const CheckCommand& command, int argc, char* const argv[])
{
    Arguments args;
    if (auto error = split_arguments(argc, argv, {"--input-format"}, {"--json", "--sha256", "--version"}, args))
        return usage_error(command.name, command.usage, *error);
    if (args.help)
        return print_usage(command.usage);
    if (flag(args, "--version"))
        return print_usage(command.version);
    InputFormat format = InputFormat::automatic;
    if (auto error = input_format_option(args, format))
        return usage_error(command.name, command.usage, *error);
    if (args.positional.empty())
        return usage_error(command.name, command.usage, "FILE is required");
    if (auto error = standard_output_is_input(args.positional, "a report"))
        return print_error(exit_usage, *error);

    const bool json = flag(args, "--json"), sha256 = flag(args, "--sha256");
    int status = exit_ok;
    std::vector<Report> reports;
    for (const std::string& path : args.positional) {
        Report r = inspect_file(path.c_str(), format, json || sha256 ? Digests::sha256 : Digests::skip);
        if (!r.error.empty())
            status = print_error(exit_usage, r.error);
        else if (!image_ok(r) && status == exit_ok)
            status = exit_failed;
        if (json)
            reports.push_back(std::move(r));
        else
            std::fputs(report_text(r).c_str(), stdout);
    }
    if (json)
        std::fputs(report_json(reports.data(), reports.size()).c_str(), stdout);
    // A report that did not reach its reader must not pass for one that did.
    if (!close_stdout())
        return print_error(exit_usage, "cannot write the report");
    return status;
}
