#pragma once

// What the commands of velmora_image share: their exit statuses, messages,
// options and numbers, and the input and output files with their formats.

#include "common/exit_status.h"
#include "common/files.h"
#include "common/output_file.h"
#include "image/input.h"
#include "image/values.h"
#include "jobs/image_jobs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The program that messages name: velmora_image unless its main says else.
extern const char* program_name;

// Prints the program's name and the message on standard error; returns status.
int print_error(int status, const std::string& message);

// A usage error of a command ("" for a program of one command): its message,
// then the command's usage text, on standard error; returns exit_usage.
int usage_error(const char* command, const char* usage, const std::string& message);

// A command's --help: its usage text on standard output.
int print_usage(const char* usage);

// The options of one command as NAME VALUE pairs and positional arguments.
// `flags` take no value; every other option takes one, also as --NAME=VALUE.
struct Arguments {
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> positional;
    bool help = false;
};
std::optional<std::string> split_arguments(int argc, char* const argv[], const std::vector<std::string>& known,
                                           const std::vector<std::string>& flags, Arguments& out);
// The value of an option given once; none when it is not given.
const std::string* option(const Arguments& args, const std::string& name);
bool flag(const Arguments& args, const std::string& name);
// The value of an option given once, as a copy; none when it is not given.
std::optional<std::string> value(const Arguments& args, const std::string& name);

// An error when the output names one of the inputs, however spelled or
// linked, or is `-` and standard output is one of them: an image is never
// written over its own input.
std::optional<std::string> output_is_input(const std::string& out_path, const std::vector<std::string>& inputs,
                                           const char* what = "an image");
// An error when standard output is one of the inputs, by whatever route it was
// opened; `what` is what would be written there ("a report", say).
std::optional<std::string> standard_output_is_input(const std::vector<std::string>& inputs, const char* what);

// A job's files on the command line: inputs opened by path and held open
// until the job returns, an output written all or nothing (`-` is standard
// output) and never over an input, warnings on standard error.
class FileJobIo : public JobIo {
public:
    std::optional<Error> open_input(const std::string& field, const std::string& name, Source& bytes) override;
    void close_inputs() override;
    std::optional<Error> output_is_input(const std::string& output, const std::vector<std::string>& inputs,
                                         const char* what) override;
    std::string read_failure() override;
    void warning(const std::string& message) override;
    void put(const std::string& text) override;
    std::optional<Error> write(const std::uint8_t* image, std::size_t size, const OutputTarget& target) override;
    std::optional<PieceWriter> open_pieces(const OutputTarget& target, std::optional<Error>& error) override;
    std::optional<Error> commit_pieces() override;
    std::optional<Error> open_folder(const std::string& field, const std::string& folder,
                                     const std::vector<std::string>& names, const std::vector<std::string>& inputs,
                                     bool replace) override;
    std::optional<Error> open_file(const std::string& field, const std::string& name, Placement placement, bool replace,
                                   std::unique_ptr<FileSink>& file) override;

private:
    // Opens the output once; false with the error when it cannot be.
    std::optional<Error> open_output(const OutputTarget& target);
    Error output_failure(const std::string& message) const;

    std::vector<File> files_;
    std::unique_ptr<OutputFile> out_;
    std::string out_path_;
};

// A job's failure as a command reports it: a usage error with the command's
// usage text (status 2), anything else with `status`.
int job_failure(const char* command, const char* usage, const Error& error, int status);

// Standard output closed once a report is written; `status`, or 2 in `failed`
// with the message when the report did not reach its reader.
int report_written(int status, int failed, const char* what);

// Runs a job that makes an image (build, wrap, set) as its command's options
// ask: the image written to `-o OUT`; or, with `--verify IMAGE` in place of
// `-o`, compared with IMAGE as diff compares two images (text, or JSON with
// --json), nothing written. Sets `output` from -o or --verify. Returns the
// status: written 0, failed 1; verified 0 the same bytes, 1 different, 2 for
// a usage error or a job that could not be compared. Messages on standard
// error, usage errors with the command's usage text.
int run_image_job(const char* command, const char* usage, const Arguments& args, std::optional<std::string>& output,
                  const std::function<std::optional<Error>(JobIo& io)>& job);
