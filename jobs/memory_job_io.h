#pragma once

// A job's files in memory, for every front end that holds its bytes (the
// page, the packages) and for the jobs' tests: inputs by name, or by the
// field they are given as; the report put, the warnings given, every file
// written by its name, and the image handed over with the target it was to be
// written as. Images opened stay for the jobs after, until their bytes go.

#include "jobs/job_io.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

class MemoryJobIo : public JobIo {
public:
    using Bytes = std::string; // bytes, whatever their values

    MemoryJobIo() = default;
    // Files by name; the map must outlive the JobIo.
    explicit MemoryJobIo(const std::map<std::string, Bytes>& files);

    // The bytes of the input `name`, which must outlive the JobIo (or their
    // removal); given for `field`, they answer that field whatever its name,
    // so that two inputs of one name can be told apart.
    void add(const std::string& name, const std::uint8_t* data, std::size_t size, const std::string& field = "");
    // Forgets the inputs of these bytes, and the images opened from them.
    void remove(const std::uint8_t* data);
    // Before the next job: forgets the inputs given by field, and what the
    // last job made, wrote, put and warned of.
    void next_job();

    std::optional<Error> open_input(const std::string& field, const std::string& name, Source& bytes) override;
    const CheckedImage& open_image(const std::string& field, const std::string& name, InputFormat format,
                                   Digests digests) override;
    std::optional<Error> output_is_input(const std::string& output, const std::vector<std::string>& inputs,
                                         const char* what) override;
    void warning(const std::string& message) override { warnings.push_back(message); }
    void put(const std::string& text) override { report += text; }
    std::optional<Error> write(const std::uint8_t* data, std::size_t size, const OutputTarget& to) override;
    void compared(const std::uint8_t* data, std::size_t size) override
    {
        compared_image = Bytes(reinterpret_cast<const char*>(data), size);
    }
    std::optional<Error> open_folder(const std::string& field, const std::string& folder,
                                     const std::vector<std::string>& names, const std::vector<std::string>& inputs,
                                     bool replace) override;
    std::optional<Error> open_file(const std::string& field, const std::string& name, Placement placement, bool replace,
                                   std::unique_ptr<FileSink>& file) override;

    // The image as its target is written: the binary image, or its text.
    const Bytes& output() const { return target.format == OutputFormat::bin ? *image : image_written; }

    // When set, the image as its target is written (the binary image, from
    // the job's own buffer, or its text) goes to it, and `image` and
    // `image_written` stay empty: a binding that makes its result from the
    // bytes holds no copy of them besides. Unset, the image is kept below.
    std::function<void(const std::uint8_t* bytes, std::size_t size)> take_output;

    std::optional<Bytes> image;          // the binary image handed over, if any
    std::optional<Bytes> compared_image; // the image made and compared with --verify, if any
    OutputTarget target;
    Bytes image_written; // the image's text, when its target is Intel HEX or S-record
    std::vector<std::string> warnings;
    std::string report;
    std::map<std::string, Bytes> written; // files written, by name
    std::vector<std::string> folders;     // folders opened, in order

private:
    struct Held {
        const std::uint8_t* data;
        std::size_t size;
    };
    const Held* find(const std::string& field, const std::string& name) const;

    std::map<std::string, Held> by_name_, by_field_;
    // Images opened, by their bytes, format and digests asked.
    std::map<std::tuple<const std::uint8_t*, std::size_t, InputFormat, Digests>, std::unique_ptr<CheckedImage>> opened_;
};
