#include "check_command.h"

#include "files.h"
#include "inspect.h"
#include "report.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

enum ExitStatus { exit_ok = 0, exit_check_failed = 1, exit_usage_or_read = 2 };

} // namespace

int run_check_command(const CheckCommand& command, int argc, char* const argv[])
{
    bool json = false;
    std::vector<const char*> paths;
    bool options_done = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            paths.push_back(argv[i]);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(command.usage, stdout);
            return close_stdout() ? exit_ok : exit_usage_or_read;
        } else if (arg == "--version") {
            std::fputs(command.version, stdout);
            return close_stdout() ? exit_ok : exit_usage_or_read;
        } else {
            std::fprintf(stderr, "%s: unknown option %s\n%s", command.program, argv[i], command.usage);
            return exit_usage_or_read;
        }
    }
    if (paths.empty()) {
        std::fputs(command.usage, stderr);
        return exit_usage_or_read;
    }

    int status = exit_ok;
    std::vector<Report> reports;
    for (const char* path : paths) {
        Report r = inspect_file(path);
        if (!r.error.empty()) {
            std::fprintf(stderr, "%s: %s\n", command.program, r.error.c_str());
            status = exit_usage_or_read;
        } else if (!image_ok(r) && status == exit_ok) {
            status = exit_check_failed;
        }
        if (json)
            reports.push_back(std::move(r));
        else
            std::fputs(report_text(r).c_str(), stdout);
    }
    if (json)
        std::fputs(report_json(reports.data(), reports.size()).c_str(), stdout);
    // A report that did not reach its reader must not pass for one that did.
    if (!close_stdout()) {
        std::fprintf(stderr, "%s: cannot write the report\n", command.program);
        return exit_usage_or_read;
    }
    return status;
}
