/*
 * Gives the commands their shared ground: splitting arguments, printing errors and usage, and
 * serving jobs with files. A command fills an Arguments through split_arguments and asks it
 * through option, value and flag. run_image_job then chooses what a job works on: FileJobIo writes
 * the image, VerifyJobIo compares it with an existing one. In FileJobIo the single output is
 * opened by open_output, filled whole by write or at offsets by the piece writer, and made final
 * by commit_pieces. Failures travel up as optional errors until job_failure turns them into a
 * message and a status.
 */
#include "cli/command_line.h"
#include "image/build_rules.h"

#include "common/files.h"
#include "common/output_file.h"
#include "image/output.h"
#include "inspect/inspect.h"
#include "jobs/inspect_jobs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;

const char* program_name = "velmora_image";

int print_error(int status, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program_name, message.c_str());
    return status;
}

int usage_error(const char* command, const char* usage, const std::string& message)
{
    // An empty command name is left out together with its colon: "info" gives "info: MESSAGE", ""
    // gives the message alone. print_error puts the program's name before either.
    print_error(exit_usage, *command ? std::string(command) + ": " + message : message);
    std::fputs(usage, stderr);
    return exit_usage;
}

int print_usage(const char* usage)
{
    std::fputs(usage, stdout);
    // Buffered text may fail to reach its target only when flushed, so success is known after the
    // close. Nothing can be printed on standard output after this.
    if (!close_stdout())
        return print_error(exit_failed, "cannot write to standard output");
    return exit_ok;
}

// Starts at index 0, so argv must begin after the program's and command's names, or they would
// count as positional. Returns the message of the first error; `out` then keeps what was split
// before it.
std::optional<std::string> split_arguments(int argc, char* const argv[], const std::vector<std::string>& known,
                                           const std::vector<std::string>& flags, Arguments& out)
{
    const auto listed = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    bool options_done = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" and an empty argument are shorter than two characters and so positional.
        // After "--" everything is, even "-x".
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            out.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            out.help = true;
            continue;
        }
        std::string value;
        bool has_value = false;
        // Splits at the first "=", so "--format=a=b" gives "--format" and "a=b". Only names with
        // two dashes are split: "-o=x" is looked up whole.
        if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            has_value = true;
        }
        if (listed(flags, arg)) {
            if (has_value)
                return arg + " takes no value";
            out.options.emplace_back(arg, "");
            continue;
        }
        if (!listed(known, arg))
            return "unknown option " + arg;
        // has_value decides, not the text: "--format=" gives an empty value and leaves the next
        // argument alone. Without "=", the next argument is the value even when it starts with a
        // dash.
        if (!has_value) {
            if (i + 1 >= argc)
                return arg + " needs a value";
            value = argv[++i];
        }
        // Repeats are refused only for options with a value. A repeated flag is stored again,
        // which makes no difference to `flag`.
        if (option(out, arg) != nullptr)
            return arg + " is given twice";
        out.options.emplace_back(arg, value);
    }
    return std::nullopt;
}

// The pointer leads into args.options, so it holds only while args lives and its options are not
// added to. `value` gives a copy for longer use.
const std::string* option(const Arguments& args, const std::string& name)
{
    for (const auto& [n, v] : args.options)
        if (n == name)
            return &v;
    return nullptr;
}

std::optional<std::string> value(const Arguments& args, const std::string& name)
{
    const std::string* v = option(args, name);
    return v ? std::optional<std::string>(*v) : std::nullopt;
}

bool flag(const Arguments& args, const std::string& name) { return option(args, name) != nullptr; }

namespace {

std::string standard_output_text(const std::string& input, const char* what)
{
    return std::string("standard output is the input ") + input + "; " + what + " is never written over its input";
}

} // namespace

std::optional<std::string> output_is_input(const std::string& out_path, const std::vector<std::string>& inputs,
                                           const char* what)
{
    if (out_path == "-")
        return standard_output_is_input(inputs, what);
    // An output that does not exist yet passes, since same_file is true only for existing files.
    for (const std::string& in : inputs)
        if (same_file(out_path.c_str(), in.c_str()))
            return out_path + ": the output is the input " + in + "; " + what + " is never written over its input";
    return std::nullopt;
}

std::optional<std::string> standard_output_is_input(const std::vector<std::string>& inputs, const char* what)
{
    for (const std::string& in : inputs)
        if (standard_output_is(in.c_str()))
            return standard_output_text(in, what);
    return std::nullopt;
}

std::optional<Error> FileJobIo::open_input(const std::string&, const std::string& name, Source& bytes)
{
    File file;
    std::uint64_t size = 0;
    if (auto error = open_input_file(name, file, size))
        return error;
    // The source reads from the raw stream, so its File must stay open in files_. Moving the File
    // into the vector changes the owner, not the stream the source points to.
    bytes = file_source(file.get(), size);
    files_.push_back(std::move(file));
    return std::nullopt;
}

// Clearing files_ closes the streams, so no source from open_input may be read after this call.
void FileJobIo::close_inputs()
{
    JobIo::close_inputs();
    files_.clear();
}

std::optional<Error> FileJobIo::output_is_input(const std::string& output, const std::vector<std::string>& inputs,
                                                const char* what)
{
    // The leading :: calls the free function; without it the name would find this member. The kind
    // `output` makes job_failure print the message without the usage text.
    if (auto error = ::output_is_input(output, inputs, what))
        return Error{*error, 0, ErrorKind::output};
    return std::nullopt;
}

// Reads errno as the failed read left it, so it must be called before another library call can
// change it. file_source sets EIO for a file whose end has moved.
std::string FileJobIo::read_failure() { return std::strerror(errno); }

void FileJobIo::warning(const std::string& message) { print_error(exit_ok, message); }

void FileJobIo::put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

namespace {

// A file written all or nothing through the output writer.
class OutputFileSink : public FileSink {
public:
    // Takes over the opened output; the path is kept to name the file when commit fails. failure()
    // gives the reason alone, without the path.
    OutputFileSink(std::string path, std::unique_ptr<OutputFile> out) : path_(std::move(path)), out_(std::move(out)) {}
    bool write(const std::uint8_t* bytes, std::size_t size) override { return out_->write(bytes, size); }
    std::optional<Error> commit() override
    {
        if (!out_->commit())
            return Error{path_ + ": cannot be written: " + out_->error(), 0, ErrorKind::output};
        return std::nullopt;
    }
    std::string failure() override { return out_->error(); }

private:
    std::string path_;
    std::unique_ptr<OutputFile> out_;
};

} // namespace

std::optional<Error> FileJobIo::open_folder(const std::string& field, const std::string& folder,
                                            const std::vector<std::string>& names,
                                            const std::vector<std::string>& inputs, bool replace)
{
    // Only a new regular file, or when replacing an existing one, directly
    // inside the folder, and never an input.
    const auto refused = [&field](const std::string& message) { return Error{message, 0, ErrorKind::output, field}; };
    // All names are checked before the folder is made, so a refusal here creates nothing. They are
    // used as paths just as given, not joined to `folder`.
    for (const std::string& path : names) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(path, ec);
        if (ec || !fs::exists(st))
            continue;
        // symlink_status looks at the link itself; with status, a link to a regular file would
        // pass the next test and the part could land elsewhere.
        if (fs::is_symlink(st))
            return refused(path + ": a symbolic link; parts are written only as files of their own");
        if (!fs::is_regular_file(st))
            return refused(path + ": exists and is not a regular file");
        for (const std::string& in : inputs)
            if (same_file(path.c_str(), in.c_str()))
                return refused(path + ": is the image being unpacked");
        // This test comes last, so that asking to replace files does not get round the tests for
        // links, other kinds of file and inputs.
        if (!replace)
            return refused(path + ": exists; --force replaces it");
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    // What counts is whether a folder stands there in the end: create_directories also returns
    // false when the folder already existed.
    if (!fs::is_directory(folder, ec))
        return refused(folder + ": cannot be made a folder" + (ec ? ": " + ec.message() : std::string()));
    return std::nullopt;
}

// The placement sets the rules: a name given for itself may be "-" for standard output, while a
// part in a folder is opened with no_follow, in line with open_folder's refusal of links. `file`
// is set only on success.
std::optional<Error> FileJobIo::open_file(const std::string& field, const std::string& name, Placement placement,
                                          bool replace, std::unique_ptr<FileSink>& file)
{
    auto out = std::make_unique<OutputFile>();
    OutputOptions options;
    options.dash_is_stdout = placement == Placement::named;
    options.no_follow = placement == Placement::in_folder;
    options.no_replace = !replace;
    if (!out->open(name.c_str(), options))
        return Error{
            name + (placement == Placement::named ? ": cannot be opened for writing: " : ": cannot be written: ") +
                out->error(),
            0, ErrorKind::output, field};
    file = std::make_unique<OutputFileSink>(name, std::move(out));
    return std::nullopt;
}

int job_failure(const char* command, const char* usage, const Error& error, int status)
{
    return error.kind == ErrorKind::usage ? usage_error(command, usage, error.message)
                                          : print_error(status, error.message);
}

// A failed close replaces `status`, even one that already told of a failed check. The message can
// still be printed because it goes to standard error.
int report_written(int status, int failed, const char* what)
{
    // A report that did not reach its reader must not pass for one that did.
    if (!close_stdout())
        return print_error(failed, std::string("cannot write ") + what + " to standard output");
    return status;
}

// The message must bring its own ": ", as it is joined directly to the path. open_output sets
// out_path_ before its first chance to fail, so the path is there for every caller.
Error FileJobIo::output_failure(const std::string& message) const
{
    return Error{out_path_ + message, 0, ErrorKind::output, "output"};
}

std::optional<Error> FileJobIo::open_output(const OutputTarget& target)
{
    // Both open_pieces and write come through here. When open_pieces has opened the output but
    // returned no writer, write goes on with that same output instead of opening it again.
    if (out_)
        return std::nullopt;
    out_ = std::make_unique<OutputFile>();
    out_path_ = target.name;
    OutputOptions options;
    options.dash_is_stdout = true;
    if (!out_->open(target.name.c_str(), options))
        return output_failure(": cannot be opened for writing: " + out_->error());
    return std::nullopt;
}

// write_image turns the image into target.format and hands it over in chunks, each passed on to
// out_. An error from it returns before the commit, so a partly made output is not committed.
std::optional<Error> FileJobIo::write(const std::uint8_t* image, std::size_t size, const OutputTarget& target)
{
    if (auto error = open_output(target))
        return error;
    if (const auto error = write_image(target.format, target.base, image, size,
                                       [this](std::string_view text) { out_->write(text.data(), text.size()); }))
        return output_failure(": " + error->message);
    return commit_pieces();
}

// Three outcomes: a writer; no writer with `error` set, a failure; no writer and no error, where
// the image can still go through write as a whole.
std::optional<PieceWriter> FileJobIo::open_pieces(const OutputTarget& target, std::optional<Error>& error)
{
    // Only a binary image goes in pieces, and only into a regular file: its
    // temporary file takes bytes at any offset.
    if (target.format != OutputFormat::bin || target.name == "-" || path_kind(target.name.c_str()) == PathKind::other)
        return std::nullopt;
    if ((error = open_output(target)) || !out_->positioned())
        return std::nullopt; // a descriptor such as /dev/stdout takes the image whole, in order
    // The writer captures `this`, so it must not be used after this object is gone. Its bytes
    // become final only with commit_pieces.
    return [this](std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
        return out_->write_at(offset, bytes, size);
    };
}

// Needs an output that open_output has opened, by way of write or open_pieces: out_ is used here
// without a test.
std::optional<Error> FileJobIo::commit_pieces()
{
    if (!out_->commit())
        return output_failure(": cannot be written: " + out_->error());
    return std::nullopt;
}

namespace {

// The image a job makes compared with IMAGE (target.name), read in the format
// that -o IMAGE would write (by --format or IMAGE's name, never by content), so
// that whatever the job writes verifies against the same options; nothing is
// written.
class VerifyJobIo : public FileJobIo {
public:
    explicit VerifyJobIo(bool json) : json_(json) {}
    // IMAGE is only read when verifying, so it may well be one of the job's inputs; the rule
    // against writing over an input does not apply.
    std::optional<Error> output_is_input(const std::string&, const std::vector<std::string>&, const char*) override
    {
        return std::nullopt;
    }
    std::optional<PieceWriter> open_pieces(const OutputTarget&, std::optional<Error>&) override
    {
        return std::nullopt; // the image is compared whole, and nothing is written
    }
    // Takes the place of writing: IMAGE is opened and the built bytes are inspected as a source of
    // their own, so that compare_images gets a report and bytes for both sides. An IMAGE that
    // cannot be used gives an error of kind `read`, not a difference.
    std::optional<Error> write(const std::uint8_t* image, std::size_t size, const OutputTarget& target) override
    {
        const CheckedImage& released = open_image("verify", target.name, format_written(target.format), Digests::skip);
        if (!released.report.error.empty())
            return Error{released.report.error, 0, ErrorKind::read, "verify"};
        const Source made = bytes_source(image, size);
        const Report built = inspect_image(made);
        return compare_images(target.name, DiffImage{released.report, released.image.source}, built_name,
                              DiffImage{built, made}, false, json_, *this, identical_);
    }
    bool identical() const { return identical_; }

    static constexpr char built_name[] = "the image built";

private:
    bool json_;
    // False until compare_images says otherwise, so a job that ends without calling write is not
    // taken for a match.
    bool identical_ = false;
};

} // namespace

int run_image_job(const char* command, const char* usage, const Arguments& args, std::optional<std::string>& output,
                  const std::function<std::optional<Error>(JobIo& io)>& job)
{
    const std::optional<std::string> verify = value(args, "--verify");
    if (verify && option(args, "-o"))
        return usage_error(command, usage, "-o and --verify exclude each other");
    if (flag(args, "--json") && !verify)
        return usage_error(command, usage, "--json goes with --verify");
    // Set before the job runs, so that a job that refers to `output` finds the name there, whether
    // it is to be written or compared.
    output = verify ? verify : value(args, "-o");
    if (!verify) {
        FileJobIo io;
        const auto error = job(io);
        return error ? job_failure(command, usage, *error, exit_failed) : exit_ok;
    }
    VerifyJobIo io(flag(args, "--json"));
    // When verifying, status 1 is taken by images that differ, so a job that fails returns 2. When
    // writing, 1 is free to mean the failure itself.
    if (const auto error = job(io))
        return job_failure(command, usage, *error, exit_usage);
    return report_written(io.identical() ? exit_ok : exit_failed, exit_usage, "the report");
}
