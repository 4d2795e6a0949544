#pragma once

// An image taken apart into the parts that rebuild it byte for byte, and the
// values that rebuild it from them: for a download image the bootloader
// (without its trailing 0xFF bytes) and each application as it was given
// (the size the table records, its word reversal undone) with its load
// address and a state that gives the same table; for a wrapped boot image its
// whole payload in plain order, its parameters and its order.

#include "inspect/inspect.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Part {
    const char* name; // boot.bin, app1.bin, app2.bin or payload.bin
    std::uint64_t offset, size;
    bool reversed, swapped;
};

struct UnpackPlan {
    std::vector<Part> parts;
    std::array<std::uint32_t, app_count> load_address{};
    std::array<int, app_count> state{}; // 0 inactive, 2 active with the marker, 1 any other
    BootParams params{};
    bool swapped = false;
};

// The plan for an image that the checker recognised.
UnpackPlan plan_unpack(const Report& report);

// How many of a part's bytes lie beyond the end of the image.
std::uint64_t missing_bytes(const Source& image, const Part& part);

// A part's bytes as it was given, made from the image's bytes as they
// arrive, in order and in pieces of any size: its word reversal or halfword
// swap undone across the pieces' ends, each whole unit handed to `write` as
// soon as it is there. It takes the image's bytes from begin() to end(): the
// part as far as it lies within the image, and for a swapped part of odd
// length the byte behind it, whose halfword holds its last byte.
using PartWriter = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;
class PartStream {
public:
    PartStream(const Part& part, std::uint64_t image_size, PartWriter write);
    std::uint64_t begin() const { return part_.offset; }
    std::uint64_t end() const { return run_end_; }
    // The next bytes of the image from begin(); false when a write fails.
    bool feed(const std::uint8_t* bytes, std::size_t n);

private:
    Part part_;
    std::uint64_t data_end_, run_end_; // where the part's bytes within the image end, and the bytes it takes
    std::uint64_t at_;                 // where the next byte fed stands
    std::vector<std::uint8_t> held_;   // bytes of a unit not yet whole
    PartWriter write_;
};

// Copies a part's bytes as it was given, as far as they lie within the image,
// to `write` in pieces of at most part_piece_size bytes, so that a part of any
// size costs one piece of memory. False when a read or a write fails.
inline constexpr std::size_t part_piece_size = 1024 * 1024; // a multiple of 4: words reverse piece by piece
bool copy_part(const Source& image, const Part& part, const PartWriter& write);

// A path as a POSIX shell reads it back, quoted where it needs to be.
std::string shell_word(const std::string& s);

// How an image is rebuilt from its parts: the two commands, velmora_image's
// and the original program's, one line each; or, when none can, why not.
// `image_path` names the image as given, `part_paths` its parts in the plan's
// order. An image whose checks hold is rebuilt under its own name, with its
// format and base for a file with addresses (the original programs write a
// binary beside it); one whose checks fail is rebuilt repaired, under
// STEM.repaired.EXT, so that the damaged image stays as it is. No command
// rebuilds an image one of whose parts lies beyond its end, a payload of
// length 0, or applications too large for a download image.
struct Rebuild {
    std::string commands;    // empty when none rebuilds the image
    std::string reason;      // why none does
    std::string output_path; // the image the commands write
    bool repaired = false;
};
Rebuild rebuild_of(const Report& r, const UnpackPlan& plan, const Source& image, const std::string& image_path,
                   const std::vector<std::string>& part_paths);

// What unpack says of an image whose checks do not all hold: refused, or with
// --force taken as its fields describe it.
std::string damaged_image_text(const std::string& image_path, bool forced);
// What it says of how the image is rebuilt: why no command does, or that the
// commands build a repaired image; "" when there is nothing to say.
std::string rebuild_note(const std::string& image_path, const Rebuild& rebuild);
