#pragma once

// What a front end gives a job: its inputs by name, the places its outputs
// go, and where its reports and warnings go. The command line gives files and
// standard output; the page, the bytes it holds and its answer.

#include "common/error.h"
#include "common/source.h"
#include "image/assemble.h"
#include "image/values.h"
#include "inspect/inspect.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// How an image is to be written: its format, its base address in Intel HEX
// and S-record, and its name (which an S-record header and the extension
// rule use).
struct OutputTarget {
    std::string name;
    OutputFormat format = OutputFormat::bin;
    std::uint64_t base = 0;
};

// An image file read as info reads it, and its report (with its error when it
// cannot be read).
struct CheckedImage {
    ImageFile image;
    Report report;
};

// A file a job writes all or nothing: its bytes in order, then put under its
// name.
class FileSink {
public:
    virtual ~FileSink() = default;
    // An error naming the file, with the system's reason, when the write
    // failed; the file is then never put in place.
    virtual std::optional<Error> write(const std::uint8_t* bytes, std::size_t size) = 0;
    // Puts the file under its name; the error names it.
    virtual std::optional<Error> commit() = 0;
};

// Where a file a job writes stands: under a name the user gave (which may be a
// link, a device or `-` for standard output), or as a file of its own in a
// folder the job fills.
enum class Placement { named, in_folder };

class JobIo {
public:
    virtual ~JobIo() = default;
    // The bytes of the input named `name`, given as `field`; an error naming
    // it when it cannot be opened. They stay readable until the job returns.
    virtual std::optional<Error> open_input(const std::string& field, const std::string& name, Source& bytes) = 0;
    // The image named `name`, given as `field`, read as `format` asks and
    // checked (its digests taken when asked); the report carries the error
    // when it cannot be read. It stays until the job returns.
    virtual const CheckedImage& open_image(const std::string& field, const std::string& name, InputFormat format,
                                           Digests digests);
    // Closes every input opened so far: a job that reads files one after the
    // other holds one at a time.
    virtual void close_inputs() { images_.clear(); }
    // Before any input is read: an error when the output would be one of the
    // inputs, by whatever route; `what` is what would be written over it.
    virtual std::optional<Error> output_is_input(const std::string& output, const std::vector<std::string>& inputs,
                                                 const char* what) = 0;
    // Before any input is read: an error when the report that put() makes
    // would go onto one of the inputs (standard output opened onto it).
    virtual std::optional<Error> report_is_input(const std::vector<std::string>&, const char*) { return std::nullopt; }
    // A warning the job gives and goes on (an input whose bytes lie far apart,
    // a part not taken).
    virtual void warning(const std::string& message) = 0;
    // A report as the job makes it, a piece at a time.
    virtual void put(const std::string& text) = 0;
    // The finished image, in binary, to be written as `target` says (with
    // write_image); an error names the output.
    virtual std::optional<Error> write(const std::uint8_t* image, std::size_t size, const OutputTarget& target) = 0;
    // The image a job made and compared with a released one (--verify), for
    // a front end that shows it; nothing is written.
    virtual void compared(const std::uint8_t*, std::size_t) {}
    // Where the output takes the binary image in pieces at their offsets (a
    // regular file), opens it and returns the writer, so that the image is
    // never held whole. None where the image is made whole and handed to
    // write (standard output, Intel HEX, S-record, the page); none with
    // `error` set when the output cannot be opened.
    virtual std::optional<PieceWriter> open_pieces(const OutputTarget&, std::optional<Error>&) { return std::nullopt; }
    // Puts the output written in pieces under its name; the error names it.
    virtual std::optional<Error> commit_pieces() { return std::nullopt; }
    // Before a job writes files into `folder` (given as `field`): an error
    // when one of `names` could not be written there (it exists and may not be
    // replaced, it is no file of its own, it is one of `inputs`) or the folder
    // cannot be made.
    virtual std::optional<Error> open_folder(const std::string& field, const std::string& folder,
                                             const std::vector<std::string>& names,
                                             const std::vector<std::string>& inputs, bool replace) = 0;
    // After open_folder, when the job writes nothing there after all: the
    // folder goes again if open_folder made it and it holds nothing.
    virtual void abandon_folder() {}
    // A file `name` to be written all or nothing; an error naming it when it
    // cannot be opened. In a folder, an existing file is replaced only when
    // `replace` says so.
    virtual std::optional<Error> open_file(const std::string& field, const std::string& name, Placement placement,
                                           bool replace, std::unique_ptr<FileSink>& file) = 0;

private:
    std::deque<CheckedImage> images_;
};
