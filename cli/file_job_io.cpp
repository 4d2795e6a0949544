#include "cli/file_job_io.h"

#include "cli/messages.h"
#include "image/output.h"

#include <filesystem>

namespace fs = std::filesystem;

std::optional<Error> FileJobIo::open_input(const std::string&, const std::string& name, Source& bytes)
{
    File file;
    std::uint64_t size = 0;
    if (auto error = open_input_file(name, file, size))
        return error;
    bytes = file_source(file.get(), size);
    files_.push_back(std::move(file));
    return std::nullopt;
}

void FileJobIo::close_inputs()
{
    JobIo::close_inputs();
    files_.clear();
}

std::optional<Error> FileJobIo::output_is_input(const std::string& output, const std::vector<std::string>& inputs,
                                                const char* what)
{
    if (output == "-")
        return report_is_input(inputs, what);
    for (const std::string& in : inputs)
        if (same_file(output.c_str(), in.c_str()))
            return Error{output + ": the output is the input " + in + "; " + what + " is never written over its input",
                         0, ErrorKind::output, "output"};
    return std::nullopt;
}

std::optional<Error> FileJobIo::report_is_input(const std::vector<std::string>& inputs, const char* what)
{
    for (const std::string& in : inputs)
        if (standard_output_is(in.c_str()))
            return Error{"standard output is the input " + in + "; " + what + " is never written over its input", 0,
                         ErrorKind::output};
    return std::nullopt;
}

void FileJobIo::warning(const std::string& message) { print_error(exit_ok, message); }

void FileJobIo::put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

namespace {

// A file written all or nothing through the output writer.
class OutputFileSink : public FileSink {
public:
    OutputFileSink(std::string path, std::unique_ptr<OutputFile> out) : path_(std::move(path)), out_(std::move(out)) {}
    std::optional<Error> write(const std::uint8_t* bytes, std::size_t size) override
    {
        if (!out_->write(bytes, size))
            return failure();
        return std::nullopt;
    }
    std::optional<Error> commit() override
    {
        if (!out_->commit())
            return failure();
        return std::nullopt;
    }

private:
    Error failure() const { return Error{path_ + ": cannot be written: " + out_->error(), 0, ErrorKind::output}; }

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
    for (const std::string& path : names) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(path, ec);
        if (ec || !fs::exists(st))
            continue;
        if (fs::is_symlink(st))
            return refused(path + ": a symbolic link; parts are written only as files of their own");
        if (!fs::is_regular_file(st))
            return refused(path + ": exists and is not a regular file");
        for (const std::string& in : inputs)
            if (same_file(path.c_str(), in.c_str()))
                return refused(path + ": is the image being unpacked");
        if (!replace)
            return refused(path + ": exists; --force replaces it");
    }
    std::error_code ec;
    made_folders_.clear();
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        made_folders_.push_back(p.string());
        if (p == p.parent_path())
            break;
    }
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec))
        return refused(folder + ": cannot be made a folder" + (ec ? ": " + ec.message() : std::string()));
    return std::nullopt;
}

void FileJobIo::abandon_folder()
{
    // Only what open_folder made, and only while it is empty.
    std::error_code ec;
    for (const std::string& p : made_folders_)
        if (!fs::remove(p, ec))
            break;
    made_folders_.clear();
}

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

Error FileJobIo::output_failure(const std::string& message) const
{
    return Error{out_path_ + message, 0, ErrorKind::output, "output"};
}

std::optional<Error> FileJobIo::open_output(const OutputTarget& target)
{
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

std::optional<Error> FileJobIo::write(const std::uint8_t* image, std::size_t size, const OutputTarget& target)
{
    if (auto error = open_output(target))
        return error;
    if (const auto error = write_image(target.format, target.base, image, size,
                                       [this](std::string_view text) { out_->write(text.data(), text.size()); }))
        return output_failure(": " + error->message);
    return commit_pieces();
}

std::optional<PieceWriter> FileJobIo::open_pieces(const OutputTarget& target, std::optional<Error>& error)
{
    // Only a binary image goes in pieces, and only into a regular file: its
    // temporary file takes bytes at any offset.
    if (target.format != OutputFormat::bin || target.name == "-" || path_kind(target.name.c_str()) == PathKind::other)
        return std::nullopt;
    if ((error = open_output(target)) || !out_->positioned())
        return std::nullopt; // a descriptor such as /dev/stdout takes the image whole, in order
    return [this](std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
        return out_->write_at(offset, bytes, size);
    };
}

std::optional<Error> FileJobIo::commit_pieces()
{
    if (!out_->commit())
        return output_failure(": cannot be written: " + out_->error());
    return std::nullopt;
}
