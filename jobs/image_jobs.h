#pragma once

// The jobs that make images, one function each, for every front end: build
// (a download image) and wrap (a wrapped boot image). A job takes the values
// as the user typed them, named by their options, reads its inputs and hands
// its image over through the front end's JobIo; it prints nothing. A failure
// is one Error that names the file itself and carries the field it concerns
// (the option's name without its dashes: "addr1", "output"; "input" for
// wrap's IN), and ErrorKind::usage for a value that is missing or malformed.

#include "common/error.h"
#include "common/source.h"
#include "formats/download_image.h"
#include "image/assemble.h"
#include "image/input.h"
#include "image/values.h"
#include "jobs/job_io.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How far the bytes of an input may span: build's `boot` its region, `app1`
// and `app2` an image, wrap's `input` a payload.
std::uint64_t input_limit(const std::string& field);

// An input's bytes read as build and wrap read them: as `format` asks (told
// by content when automatic), spanning at most `limit`, its name's claim
// checked. The error names the file as `name`; a file whose bytes lie far
// apart gives `warning` (empty when none).
std::optional<Error> read_named_input(const std::string& name, const Source& bytes, InputFormat format,
                                      std::uint64_t limit, Input& input, std::string& warning);

// An image a job makes goes to `output` (-o), or with `verify` in its place
// is compared with that released image as diff compares two images (its
// report put as text, or JSON with `json`), read in the format that -o would
// write under its name, and nothing is written.
// How --verify's comparison names the image the job made.
inline constexpr char built_image_name[] = "the image built";

struct MadeImage {
    std::optional<bool> identical; // when verified: the same bytes
    // What was made, in words a front end shows: "a download image of 20480
    // bytes", a wrapped boot image's with its payload's data and padding.
    std::string summary;
};

// Every value of build as typed; none when it was not given.
struct BuildValues {
    std::optional<std::string> boot, app1, addr1, state1, app2, addr2, state2;
    std::optional<std::string> output, format, base, input_format;
    std::optional<std::string> verify;
    bool json = false;
    std::vector<std::string> more; // arguments besides the options, refused
};

// What build tells besides its image.
struct BuildResult : MadeImage {
    std::array<std::uint32_t, app_count> load_address{};
};

std::optional<Error> build_job(const BuildValues& values, JobIo& io, BuildResult& result);

// Every value of wrap as typed; none when it was not given.
struct WrapValues {
    std::optional<std::string> input, params, output, format, base, input_format;
    bool no_swap = false;
    std::optional<std::string> verify;
    bool json = false;
    std::vector<std::string> more; // inputs beyond IN, refused
};

std::optional<Error> wrap_job(const WrapValues& values, JobIo& io, MadeImage& result);

// Every value of set as typed; none when it was not given.
struct SetValues {
    std::optional<std::string> image, state1, state2, output, format, base, input_format;
    bool force = false;
    std::vector<std::string> more; // images beyond IMAGE, refused
};

// A download image with new states: each application's active flag and
// high-region marker as build sets them for the state given, and the table
// checksum; every other byte as it was. Refused for a file that is no download
// image, one whose checks fail (unless forced), and --state2 without APP2.
std::optional<Error> set_job(const SetValues& values, JobIo& io, MadeImage& result);
