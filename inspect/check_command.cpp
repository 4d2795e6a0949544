/*
 * Runs a checker from its command line: it parses the options, inspects the paths in order, and
 * prints text file by file or one JSON document at the end. Parsing is finished before a file is
 * inspected, so a bad option yields no partial report. A file that cannot be read does not stop
 * the others, and the exit status sums up the whole run.
 */
#include "inspect/check_command.h"

#include "common/exit_status.h"
#include "common/files.h"
#include "image/values.h"
#include "inspect/inspect.h"
#include "inspect/report.h"

#include <cstdio>
#include <string>
#include <vector>

int run_check_command(const CheckCommand& command, int argc, char* const argv[])
{
    bool json = false;
    bool sha256 = false;
    InputFormat format = InputFormat::automatic;
    std::vector<const char*> paths;
    bool options_done = false;
    // Output may sit in a buffer until the stream is closed, so success is decided by the close
    // and not by fputs.
    const auto print = [&](const char* text) {
        std::fputs(text, stdout);
        if (close_stdout())
            return exit_ok;
        std::fprintf(stderr, "%s: cannot write to standard output\n", command.program);
        return exit_usage;
    };
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty argument count as paths. After "--" everything does, so "-- -x"
        // names a file called "-x".
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            paths.push_back(argv[i]);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--sha256") {
            sha256 = true;
        } else if (arg == "--input-format" || arg.rfind("--input-format=", 0) == 0) {
            // "--input-format=raw" carries its value behind the first "=", while "--input-format
            // raw" takes the next argument and moves i past it. The bounds test below must come
            // before that step.
            const bool joined = arg != "--input-format";
            if (!joined && i + 1 >= argc) {
                std::fprintf(stderr, "%s: --input-format needs a value\n%s", command.program, command.usage);
                return exit_usage;
            }
            const std::string value = joined ? arg.substr(arg.find('=') + 1) : argv[++i];
            if (const auto error = parse_input_format("--input-format", value, format)) {
                std::fprintf(stderr, "%s: %s\n%s", command.program, error->c_str(), command.usage);
                return exit_usage;
            }
        } else if (arg == "--help" || arg == "-h") {
            return print(command.usage);
        } else if (arg == "--version") {
            return print(command.version);
        } else {
            std::fprintf(stderr, "%s: unknown option %s\n%s", command.program, argv[i], command.usage);
            return exit_usage;
        }
    }
    if (paths.empty()) {
        std::fputs(command.usage, stderr);
        return exit_usage;
    }

    // Every path is tested before the first inspection, so no report text goes out if a later path
    // turns out to be the output.
    for (const char* path : paths)
        if (standard_output_is(path)) {
            std::fprintf(stderr, "%s: standard output is the input %s; a report is never written over its input\n",
                         command.program, path);
            return exit_usage;
        }

    int status = exit_ok;
    std::vector<Report> reports;
    for (const char* path : paths) {
        Report r = inspect_file(path, format, json || sha256 ? Digests::sha256 : Digests::skip);
        // A failed check is recorded only while the status is still exit_ok, but an unreadable
        // file overwrites it. A failed check and an unreadable file thus give exit_usage in either
        // order.
        if (!r.error.empty()) {
            std::fprintf(stderr, "%s: %s\n", command.program, r.error.c_str());
            status = exit_usage;
        } else if (!image_ok(r) && status == exit_ok) {
            status = exit_failed;
        }
        // The JSON document covers all files, so reports are kept until the loop ends. The move
        // empties r, which is why the status is settled first.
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
        return exit_usage;
    }
    return status;
}
