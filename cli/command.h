#pragma once

// One row for each command of the modern programs: its name, usage text,
// options, the adapter that gives its job the values and prints the results,
// and the status of each kind of failure. run_command parses, runs and turns
// the outcome into the exit status, memory that runs out included.

#include "cli/arguments.h"
#include "cli/file_job_io.h"
#include "cli/messages.h"
#include "common/error.h"
#include "jobs/image_jobs.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a command's job gave: its failure, or the status its result tells (0
// done; 1 a check failed, the images differ), and what it printed on standard
// output, which must reach its reader.
struct Outcome {
    std::optional<Error> error;
    int status = exit_ok;
    const char* printed = nullptr; // "the report", "the commands"; none when nothing
};

struct Command {
    const char* name;    // as messages name the command ("build"); "" for a program of one command
    const char* usage;   // the text of --help and of usage errors
    const char* version; // the text of --version; none when the command takes none
    std::vector<std::string> options, flags;
    Outcome (*job)(const Arguments& args, FileJobIo& io);
    // The status of a job that failed, memory that ran out included (a usage
    // error is always exit_usage), and of one that compared with --verify.
    int failed;
    int failed_verifying = exit_usage;
};

int run_command(const Command& command, int argc, char* const argv[]);

// The outcome of a job that makes an image: written (0); or compared with
// --verify (0 the same bytes, 1 they differ), its report on standard output.
inline Outcome made_outcome(std::optional<Error> error, const MadeImage& made)
{
    if (error)
        return {std::move(error)};
    if (!made.identical)
        return {};
    return {std::nullopt, *made.identical ? exit_ok : exit_failed, "the report"};
}
