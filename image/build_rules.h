#pragma once

// The rules by which build and wrap take their inputs, with their messages,
// for every front end: an application's load address from its file or as
// given, the image that would be too large, a sparse input's warning, a
// misaligned load address's warning, an empty payload. A message names the input as the front end names it.

#include "common/error.h"
#include "formats/boot_image.h"
#include "formats/download_image.h"
#include "image/input.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The load address of application `app` (0 or 1), read as `input` from the
// file `name`: a file with addresses gives its lowest address (an address
// given must equal it, and its bytes must lie within 32-bit addresses); a raw
// binary needs the address given. `address_text` is that address as the user
// spelled it. The error concerns the address given, or the file.
std::optional<Error> app_load_address(const std::string& name, int app, const Input& input,
                                      const std::optional<std::uint64_t>& address, const std::string& address_text,
                                      std::uint32_t& load);

// The error when applications of these sizes make an image larger than
// max_image_size; `names` are the applications given (null for none).
std::string image_too_large_text(const std::array<const std::string*, app_count>& names,
                                 const std::array<std::uint64_t, app_count>& sizes);

// The warning for an input whose bytes lie far apart.
std::string sparse_warning_text(const std::string& name, const Input& input, const SparseSpan& sparse);

// What is said of application `app`'s load address when it is not
// sector_aligned: the sentence of build's warning and of the checker's note.
std::string misaligned_load_text(int app, std::uint32_t load);

// The warning when the application `app` read from the file `name` has a
// load address that is not sector_aligned.
std::string misaligned_load_warning(const std::string& name, int app, std::uint32_t load);

// The error for a payload of no bytes.
std::string nothing_to_wrap_text(const std::string& name);

// What was made, as a front end tells it: "a download image of 20480 bytes";
// a wrapped boot image's size with its payload's data and the 0xFF padding
// to a multiple of 256, or that there is none.
std::string made_download_text(std::uint64_t image_size);
std::string made_boot_text(std::uint64_t payload_data);
