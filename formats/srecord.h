#pragma once

// Motorola S-record: lines "S<type><count><address><data><checksum>", the
// count covering address, data and checksum, the checksum the ones'
// complement of the low byte of their sum. S0 header, S1/S2/S3 data with 16-,
// 24- and 32-bit addresses, S5/S6 record counts, S7/S8/S9 termination.

#include "formats/addressed.h"
#include "formats/intel_hex.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// True when the first line of a file's head (behind a UTF-8 byte order mark
// and blank lines, if any) begins like an S-record:
// 'S', a digit and a hex digit. Such a file is read as S-records, so that any
// damage is an error naming its line.
bool looks_like_srecord(const std::uint8_t* head, std::size_t size);

// Reads every record up to the termination record, after which nothing but
// white space may follow; a file without one may have been cut short and is
// an error. Data records become pieces, their bytes decoded one after the
// other from the start of `decoded`, which holds as many bytes as the file.
// A count record must count the data records before it. Lines end in LF,
// CR LF or CR; blank lines may lead, and Ctrl-Z and NUL bytes may pad the
// end. A data record without bytes is skipped. `lines` as RecordPieces takes
// it. The file is read through a window of `window` bytes (RecordLines), never whole.
std::optional<Error> read_srecord(const Source& file, std::uint8_t* decoded, std::vector<Piece>& pieces,
                                  std::vector<std::uint64_t>* lines = nullptr,
                                  std::size_t window = RecordLines::window_size);
// The same of a text in memory, its bytes decoded in place at its start.
std::optional<Error> read_srecord(std::uint8_t* text, std::size_t size, std::vector<Piece>& pieces,
                                  std::vector<std::uint64_t>* lines = nullptr);

// Writes bytes whose first one stands at `base` as S-records: a header record
// naming `header`, S3 data records of 32 bytes, an S7 termination record with
// `base` as the start address. base + size must not pass 2^32.
void write_srecord(const std::uint8_t* bytes, std::size_t size, std::uint32_t base, std::string_view header,
                   const TextSink& sink);
