#pragma once

// ELF executables, 32- or 64-bit little-endian, read as objcopy's binary,
// Intel HEX and S-record outputs read them: the contents of every allocated
// section that has contents (not SHT_NULL, SHT_NOBITS or SHT_SHLIB), at its
// load address: the physical address of the loadable segment that holds it
// plus its offset within the segment's file bytes, so that initialised data
// linked to RAM stands where its flash copy is. Nothing else of the file is
// part of the image: not the headers, not the bytes between sections, not
// .bss. A file without section headers gives its loadable segments' file
// bytes at their physical addresses.

#include "formats/addressed.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// True when the bytes start with the ELF magic.
bool looks_like_elf(const std::uint8_t* head, std::size_t size);

// Reads the headers through `file`, never the whole file; each section's
// contents become a piece whose offset is where they stand in the file, sorted
// by address. Other classes and byte orders, headers or contents that reach
// past the end of the file, a section that no loadable segment holds, one
// that tools would place two ways (two segments that load it at different
// addresses; every physical address 0, where objcopy takes the section's own
// address), one of a type objcopy does not know, and two sections at one
// address are errors naming what they concern. The header tables are read
// in blocks, and the segments that hold each section are found by a binary
// search and a short walk, or, where many segments overlap, for all sections
// at once: the time is O(n log^2 n) for n sections and segments, however
// these overlap.
std::optional<Error> read_elf(const Source& file, std::vector<Piece>& pieces);
