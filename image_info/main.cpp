// velmora_image_info: reads back download images and wrapped boot images,
// reports what they hold and checks everything their formats fix.
//
//   velmora_image_info [--json] FILE...

#include "files.h"
#include "inspect.h"
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum ExitStatus { exit_ok = 0, exit_check_failed = 1, exit_usage_or_read = 2 };

constexpr char version_text[] = "velmora_image_info 1.0\n";
constexpr char usage_text[] =
    "usage: velmora_image_info [--json] FILE...\n"
    "Reports what each download image or wrapped boot image holds and checks it.\n"
    "  --json     one JSON document for all files\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "Exit status: 0 all files are images whose checks hold; 1 a check failed or a\n"
    "file is of neither format; 2 a usage error or a file that cannot be read.\n";

// Reports one file; a file that cannot be opened or measured is unreadable.
FileReport inspect_file(const char* path)
{
    FileReport f{path, false, "", {}};
    const PathKind kind = path_kind(path);
    if (kind != PathKind::regular) {
        f.error = kind == PathKind::missing ? "cannot open it" : "not a regular file";
        return f;
    }
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        f.error = std::strerror(errno);
        return f;
    }
    const std::int64_t size = end_position(in);
    if (size < 0) {
        f.error = "cannot tell its size";
        std::fclose(in);
        return f;
    }
    const Source source{static_cast<std::uint64_t>(size),
                        [in](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                            return seek_to(in, static_cast<std::int64_t>(offset)) &&
                                   std::fread(out, 1, n, in) == n;
                        }};
    f.report = inspect_image(source);
    std::fclose(in);
    f.readable = !f.report.read_failed;
    if (!f.readable)
        f.error = "a read failed";
    return f;
}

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
        } else if (arg == "--help") {
            std::fputs(usage_text, stdout);
            return std::fflush(stdout) == 0 ? exit_ok : exit_usage_or_read;
        } else if (arg == "--version") {
            std::fputs(version_text, stdout);
            return std::fflush(stdout) == 0 ? exit_ok : exit_usage_or_read;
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
    std::vector<FileReport> reports;
    for (const char* path : paths) {
        FileReport f = inspect_file(path);
        if (!f.readable) {
            std::fprintf(stderr, "velmora_image_info: %s: %s\n", path, f.error.c_str());
            status = exit_usage_or_read;
        } else if (!image_ok(f.report) && status == exit_ok) {
            status = exit_check_failed;
        }
        if (json)
            reports.push_back(std::move(f));
        else
            std::fputs(report_text(f).c_str(), stdout);
    }
    if (json)
        std::fputs(report_json(reports.data(), reports.size()).c_str(), stdout);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "velmora_image_info: cannot write the report\n");
        return exit_usage_or_read;
    }
    return status;
}
