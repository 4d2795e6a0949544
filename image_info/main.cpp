// velmora_image_info: reads back download images and wrapped boot images,
// reports what they hold and checks everything their formats fix.
//
//   velmora_image_info [--json] FILE...

#include "files.h"
#include "inspect.h"
#include "report.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

enum ExitStatus { exit_ok = 0, exit_check_failed = 1, exit_usage_or_read = 2 };

constexpr char version_text[] = "velmora_image_info 1.0\n";
constexpr char usage_text[] = "usage: velmora_image_info [--json] FILE...\n"
                              "Reports what each download image or wrapped boot image holds and checks it.\n"
                              "  --json     one JSON document for all files\n"
                              "  -h, --help this text\n"
                              "  --version  the version\n"
                              "Exit status: 0 all files are images whose checks hold; 1 a check failed or a\n"
                              "file is of neither format; 2 a usage error or a file that cannot be read.\n";

} // namespace

int main(int argc, char* argv[])
{
    bool json = false;
    std::vector<const char*> paths;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            paths.push_back(argv[i]);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            return close_stdout() ? exit_ok : exit_usage_or_read;
        } else if (arg == "--version") {
            std::fputs(version_text, stdout);
            return close_stdout() ? exit_ok : exit_usage_or_read;
        } else {
            std::fprintf(stderr, "velmora_image_info: unknown option %s\n%s", argv[i], usage_text);
            return exit_usage_or_read;
        }
    }
    if (paths.empty()) {
        std::fputs(usage_text, stderr);
        return exit_usage_or_read;
    }

    int status = exit_ok;
    std::vector<Report> reports;
    for (const char* path : paths) {
        Report r = inspect_file(path);
        if (!r.error.empty()) {
            std::fprintf(stderr, "velmora_image_info: %s\n", r.error.c_str());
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
        std::fprintf(stderr, "velmora_image_info: cannot write the report\n");
        return exit_usage_or_read;
    }
    return status;
}
