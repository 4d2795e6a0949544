/*
 * Lets a test run a job without touching the disk and then look at what the job did. A job reads
 * its inputs through open_input, and its results gather in public members that the test inspects
 * once the job returns. Single files go through open_folder and open_file, whose Sink appends
 * straight into the map of written files. Nothing is reset between jobs, so a test takes a new
 * object or clears the member it is about to read.
 */
#pragma once

// A job's files in memory, for the jobs' tests: inputs by name; the image
// handed over kept with the target it was to be written as; the report put,
// the warnings given, and every file written, by name.

#include "jobs/job_io.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MemoryJobIo : public JobIo {
public:
    explicit MemoryJobIo(const std::map<std::string, test::Bytes>& files) : files_(files) {}

    std::optional<Error> open_input(const std::string&, const std::string& name, Source& bytes) override
    {
        const auto file = files_.find(name);
        if (file == files_.end())
            return Error{name + ": no such file", 0, ErrorKind::read}; // the job names the field
        // The source is given a pointer into the map's own entry, so the entry must stay in place
        // and unchanged while the job reads.
        bytes = bytes_source(reinterpret_cast<const std::uint8_t*>(file->second.data()), file->second.size());
        return std::nullopt;
    }
    std::optional<Error> output_is_input(const std::string& output, const std::vector<std::string>& inputs,
                                         const char*) override
    {
        // Names are compared as spelled: "./image.bin" would not count as the input "image.bin".
        if (std::find(inputs.begin(), inputs.end(), output) != inputs.end())
            return Error{output + ": is an input", 0, ErrorKind::output};
        return std::nullopt;
    }
    std::string read_failure() override { return ""; }
    void warning(const std::string& message) override { warnings.push_back(message); }
    void put(const std::string& text) override { report += text; }
    std::optional<Error> write(const std::uint8_t* data, std::size_t size, const OutputTarget& to) override
    {
        // A later call replaces the image and target of an earlier one.
        image = test::Bytes(reinterpret_cast<const char*>(data), size);
        target = to;
        return std::nullopt;
    }
    std::optional<Error> open_folder(const std::string&, const std::string& folder,
                                     const std::vector<std::string>& names, const std::vector<std::string>&,
                                     bool replace) override
    {
        // Recorded before the check below, so a refused folder is listed too.
        folders.push_back(folder);
        // The names are looked up as they stand among the files already written, so they must be
        // spelled as open_file will get them. Here the error carries its field, "dir", unlike the
        // two above.
        for (const std::string& name : names)
            if (written.count(name) && !replace)
                return Error{name + ": exists", 0, ErrorKind::output, "dir"};
        return std::nullopt;
    }
    std::optional<Error> open_file(const std::string&, const std::string& name, Placement, bool,
                                   std::unique_ptr<FileSink>& file) override
    {
        // operator[] creates the entry, so a file counts as written from the moment it is opened.
        // References to std::map values survive later insertions, so several sinks can be open
        // together.
        file = std::make_unique<Sink>(written[name]);
        return std::nullopt;
    }

    std::optional<test::Bytes> image; // the binary image handed over, if any
    OutputTarget target;
    std::vector<std::string> warnings;
    std::string report;
    std::map<std::string, test::Bytes> written;
    std::vector<std::string> folders;

private:
    class Sink : public FileSink {
    public:
        // Opening a name again starts it from empty.
        explicit Sink(test::Bytes& out) : out_(out) { out_.clear(); }
        bool write(const std::uint8_t* bytes, std::size_t size) override
        {
            out_.append(reinterpret_cast<const char*>(bytes), size);
            return true;
        }
        // The bytes are already in the map by now, so nothing is left to do; uncommitted bytes
        // show there as well.
        std::optional<Error> commit() override { return std::nullopt; }
        std::string failure() override { return ""; }

    private:
        test::Bytes& out_;
    };

    // A reference, not a copy: the map passed in must outlive this object, so a temporary will not
    // do.
    const std::map<std::string, test::Bytes>& files_;
};
