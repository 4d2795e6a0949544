#pragma once

// Where two images differ: two download images field by field and region by
// region (each application in its given byte order, the fills), two wrapped
// boot images by their header fields and their payload in plain order, any
// other pair byte by byte. Each difference goes to a sink as it is found, so
// that any number of them takes constant memory, and the work is bounded by
// the bytes the images hold, whatever their fields claim.

#include "inspect/inspect.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Where a region stands in one image, and how its bytes are stored there.
struct Region {
    std::uint64_t offset, size;
    bool reversed = false, swapped = false;
};

// A field whose two values differ; the values as reports write them.
struct FieldDifference {
    std::string what;
    std::uint64_t offset;
    std::string a, b;
};

// A region whose bytes differ: how many, the first of them (from the region's
// start) and the length of its run, and how many runs there are.
struct RegionDifference {
    std::string what;
    Region a, b;
    std::uint64_t count, first, first_length, runs;
};

class DiffSink {
public:
    virtual ~DiffSink() = default;
    virtual void field(const FieldDifference& d) = 0;
    // A region, then (when every run is asked for and there is more than
    // one) each run from the region's start, then its end.
    virtual void region(const RegionDifference& d) = 0;
    virtual void run(std::uint64_t start, std::uint64_t length) = 0;
    virtual void region_end() = 0;
};

// An image as compared: what the checker made of it, and its bytes.
struct DiffImage {
    const Report& report;
    const Source& bytes;
};

enum class Comparison { download, boot, bytes };
Comparison comparison_of(const Report& a, const Report& b);
const char* comparison_name(Comparison c); // "download images", "wrapped boot images", "bytes"

// Whether the images hold the same bytes; none when a read fails.
std::optional<bool> same_bytes(const Source& a, const Source& b);

// Tells the sink every difference. With `all`, every run of each region;
// else its first. Two images that differ where no field or region looks are
// compared byte for byte. False when a read fails.
bool diff_images(const DiffImage& a, const DiffImage& b, bool all, DiffSink& sink);
