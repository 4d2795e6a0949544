#pragma once

// Intel HEX: lines of records ":LLAAAATT<data>CC", each a byte count, a
// 16-bit address, a type and a checksum that makes the bytes sum to 0.
// Types 00 data, 01 end of file, 02 extended segment address (base = value
// x 16), 03 start segment address, 04 extended linear address (base = value
// x 65536), 05 start linear address.

#include "formats/addressed.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// True when the first line of a file's head (behind a UTF-8 byte order mark
// and blank lines, if any) begins like Intel HEX: ':'
// and a hex digit. Such a file is read as Intel HEX, so that any damage is an
// error naming its line.
bool looks_like_intel_hex(const std::uint8_t* head, std::size_t size);

// Reads every record up to the end-of-file record, after which nothing but
// white space may follow; data records become pieces, their bytes decoded
// one after the other from the start of `decoded`, which holds as many bytes
// as the file. Start addresses are ignored. Lines end in LF, CR LF or CR;
// blank lines may lead, and Ctrl-Z and NUL bytes may pad the end. A data
// record without bytes is skipped. `lines` as RecordPieces takes it. The file
// is read through a window of `window` bytes (RecordLines), never whole.
std::optional<Error> read_intel_hex(const Source& file, std::uint8_t* decoded, std::vector<Piece>& pieces,
                                    std::vector<std::uint64_t>* lines = nullptr,
                                    std::size_t window = RecordLines::window_size);
// The same of a text in memory, its bytes decoded in place at its start.
std::optional<Error> read_intel_hex(std::uint8_t* text, std::size_t size, std::vector<Piece>& pieces,
                                    std::vector<std::uint64_t>* lines = nullptr);

// Writes bytes whose first one stands at `base` as Intel HEX: extended linear
// address records, data records of 32 bytes, an end-of-file record. The text
// goes to `sink` a block at a time. base + size must not pass 2^32.
void write_intel_hex(const std::uint8_t* bytes, std::size_t size, std::uint32_t base, const TextSink& sink);
