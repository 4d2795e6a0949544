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

// Writes `size` bytes of an image as `format`, its first byte at `base` (Intel
// HEX and S-record); `name` is what an S-record header names. An image that
// does not fit 32-bit addresses from its base is an error, and nothing goes
// to the sink.
std::optional<Error> write_image(OutputFormat format, std::uint64_t base, std::string_view name,
                                 const std::uint8_t* image, std::size_t size, const TextSink& sink);
