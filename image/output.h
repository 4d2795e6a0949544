#pragma once

// An image written out as a binary, Intel HEX or S-record file, into a sink
// a block at a time.

#include "common/error.h"
#include "formats/intel_hex.h"
#include "image/values.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The text of an S-record output's header record: the same whatever the
// output is named, so that one image always gives one file.
inline constexpr std::string_view srecord_header_text = "velmora flash image";

// Writes `size` bytes of an image as `format`, its first byte at `base` (Intel
// HEX and S-record). An image that does not fit 32-bit addresses from its
// base is an error, and nothing goes to the sink.
std::optional<Error> write_image(OutputFormat format, std::uint64_t base, const std::uint8_t* image, std::size_t size,
                                 const TextSink& sink);
