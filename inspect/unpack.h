#pragma once

// An image taken apart into the parts that rebuild it byte for byte, and the
// values that rebuild it from them: for a download image the bootloader
// (without its trailing 0xFF bytes) and each application as it was given
// (the size the table records, its word reversal undone) with its load
// address and a state that gives the same table; for a wrapped boot image its
// whole payload in plain order, its parameters and its order.

#include "inspect/inspect.h"

#include <cstdint>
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

// A part's bytes as it was given, as far as they lie within the image;
// `missing` says how many lie beyond its end. False when a read fails.
bool take_part(const Source& image, const Part& part, std::vector<std::uint8_t>& bytes, std::uint64_t& missing);

// A path as a POSIX shell reads it back, quoted where it needs to be.
std::string shell_word(const std::string& s);

// The two commands that rebuild the image from its parts, one line each:
// velmora_image's, and the original program's. `image_path` names the image
// as given, `part_paths` its parts in the plan's order; an image in Intel HEX
// or S-record is rebuilt with its format and base, and the original programs
// write a binary beside it.
std::string rebuild_commands(const Report& r, const UnpackPlan& plan, const std::string& image_path,
                             const std::vector<std::string>& part_paths);
