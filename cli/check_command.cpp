/*
 * Checks the files named on a command line: info_job fills a report for each, the loop prints them
 * and folds them into one exit status. Help, version and usage errors return before a file is
 * opened as input. JSON is written once after the loop, text as the loop goes, and report_written
 * closes standard output last.
 */
#include "cli/check_command.h"
#include "cli/command_line.h"

#include "common/files.h"
#include "inspect/report.h"
#include "jobs/inspect_jobs.h"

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
    if (auto error = standard_output_is_input(args.positional, "a report"))
        return print_error(exit_usage, *error);

    const bool json = flag(args, "--json"), sha256 = flag(args, "--sha256");
    const InfoValues values{args.positional, value(args, "--input-format"), json || sha256};
    FileJobIo io;
    std::vector<Report> reports;
    if (const auto error = info_job(values, io, reports))
        return job_failure(command.name, command.usage, *error, exit_usage);
    int status = exit_ok;
    for (const Report& r : reports) {
        // A file with an error outranks a failed check: 2 is set whatever came before, 1 only over
        // 0. Failed, error, failed thus ends as 2.
        if (!r.error.empty())
            status = print_error(exit_usage, r.error);
        else if (!image_ok(r) && status == exit_ok)
            status = exit_failed;
        if (!json)
            std::fputs(report_text(r).c_str(), stdout);
    }
    if (json)
        std::fputs(report_json(reports.data(), reports.size()).c_str(), stdout);
    return report_written(status, exit_usage, "the report");
}
