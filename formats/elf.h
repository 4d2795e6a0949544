#pragma once

// ELF executables, 32- or 64-bit little-endian: every loadable segment with
// bytes in the file, at its physical address. Bytes that are only in memory
// (.bss) are not part of the image, as in objcopy's binary output.

#include "addressed.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// True when the file starts with the ELF magic.
bool looks_like_elf(const std::uint8_t* file, std::size_t size);

// Reads the program headers; each loadable segment's file bytes become a
// piece that points into the file. Other classes and byte orders, and
// segments or tables that reach past the end of the file, are errors.
std::optional<ReadError> read_elf(const std::uint8_t* file, std::size_t size, std::vector<Piece>& pieces);
