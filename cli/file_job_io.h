#pragma once

// A job's files on the command line: inputs opened by path and held open
// until the job returns, an output written all or nothing (`-` is standard
// output) and never over an input, reports on standard output (never onto an
// input), warnings on standard error.

#include "common/files.h"
#include "common/output_file.h"
#include "jobs/job_io.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class FileJobIo : public JobIo {
public:
    std::optional<Error> open_input(const std::string& field, const std::string& name, Source& bytes) override;
    void close_inputs() override;
    std::optional<Error> output_is_input(const std::string& output, const std::vector<std::string>& inputs,
                                         const char* what) override;
    std::optional<Error> report_is_input(const std::vector<std::string>& inputs, const char* what) override;
    void warning(const std::string& message) override;
    void put(const std::string& text) override;
    std::optional<Error> write(const std::uint8_t* image, std::size_t size, const OutputTarget& target) override;
    std::optional<PieceWriter> open_pieces(const OutputTarget& target, std::optional<Error>& error) override;
    std::optional<Error> commit_pieces() override;
    std::optional<Error> open_folder(const std::string& field, const std::string& folder,
                                     const std::vector<std::string>& names, const std::vector<std::string>& inputs,
                                     bool replace) override;
    void abandon_folder() override;
    std::optional<Error> open_file(const std::string& field, const std::string& name, Placement placement, bool replace,
                                   std::unique_ptr<FileSink>& file) override;

private:
    // Opens the output once; the error when it cannot be.
    std::optional<Error> open_output(const OutputTarget& target);
    Error output_failure(const std::string& message) const;

    std::vector<std::string> made_folders_; // by open_folder, the innermost first
    std::vector<File> files_;
    std::unique_ptr<OutputFile> out_;
    std::string out_path_;
};
