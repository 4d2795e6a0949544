#pragma once

// The jobs that read images back, one function each, for every front end:
// info (each file checked), diff (two images compared), map (images drawn)
// and unpack (an image taken apart). Like build and wrap they take the values
// as typed, read through the front end's JobIo and print nothing; a failure is
// one Error that names the file and carries the field it concerns.

#include "common/error.h"
#include "formats/sha256.h"
#include "inspect/diff.h"
#include "inspect/inspect.h"
#include "inspect/map.h"
#include "inspect/unpack.h"
#include "jobs/job_io.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Every value of info as typed.
struct InfoValues {
    std::vector<std::string> files;
    std::optional<std::string> input_format;
    bool digests = false; // --json or --sha256
};

// Each file's report, in the order given; a file that cannot be read has its
// error in its report, and the others are read all the same.
std::optional<Error> info_job(const InfoValues& values, JobIo& io, std::vector<Report>& reports);

// Every value of diff as typed.
struct DiffValues {
    std::optional<std::string> a, b, input_format;
    bool all = false;              // every differing run, not only the first of a region
    bool json = false;             // one JSON document
    std::vector<std::string> more; // files beyond B, refused
};

// Where two images differ, put through the JobIo as text or JSON; `identical`
// tells whether they are the same byte for byte. With `json_beside`, the
// same comparison also gives its JSON document there (the page shows both).
std::optional<Error> diff_job(const DiffValues& values, JobIo& io, bool& identical, std::string* json_beside = nullptr);

// Two images read already compared as diff compares them; also for an image
// made and compared with one released (--verify).
std::optional<Error> compare_images(const std::string& name_a, const DiffImage& a, const std::string& name_b,
                                    const DiffImage& b, bool all, bool json, JobIo& io, bool& identical,
                                    std::string* json_beside = nullptr);

// Every value of map as typed.
struct MapValues {
    std::vector<std::string> images;
    std::optional<std::string> output, format, input_format;
    MapLayout layout = MapLayout::wide; // narrow for a pane about 320 px wide (the page)
};

// The flash map of one or two images, written to `output` as SVG or HTML
// (--format, or the output's extension).
std::optional<Error> map_job(const MapValues& values, JobIo& io);

// Every value of unpack as typed.
struct UnpackValues {
    std::optional<std::string> image, dir, input_format;
    bool force = false;            // replace parts, take the parts of an image whose checks fail
    bool digests = false;          // each part's SHA-256 as written
    std::vector<std::string> more; // images beyond IMAGE, refused
};

// A part written: its path, as the commands name it, its size and the SHA-256
// of its bytes as written (when asked), and how many of its bytes lay beyond
// the end of the image.
struct WrittenPart {
    std::string name; // boot.bin, app1.bin, app2.bin or payload.bin
    std::string path;
    std::uint64_t size = 0;
    Sha256Digest sha256{};
    std::uint64_t missing = 0;
};

struct UnpackResult {
    Format format = Format::unknown;
    std::vector<WrittenPart> parts;
    Rebuild rebuild;
    bool complete = true; // every part written whole; the commands are good only then
};

// The image's parts written into the folder, and the commands that rebuild it
// from them. Parts that could not be taken are warnings, and leave the result
// incomplete.
std::optional<Error> unpack_job(const UnpackValues& values, JobIo& io, UnpackResult& result);

// What unpack wrote and how the image is rebuilt, as one JSON document.
std::string unpack_json(const std::string& image_path, const UnpackResult& result);
