#pragma once

// An input of any format (raw binary, ELF, Intel HEX, S-record) read into
// pieces of bytes at addresses, its format told by content unless forced.
// Works on a Source, so that it reads a file or bytes already held alike, and
// reads an ELF file by its headers and the contents it needs, never whole.

#include "common/image_buffer.h"
#include "common/source.h"
#include "formats/addressed.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class InputFormat { automatic, raw, elf, ihex, srec };

// The names that --input-format takes (auto, raw, elf, ihex, srec; hex for
// ihex), and the name of each format as reports say it.
std::optional<InputFormat> input_format_named(std::string_view name);
const char* format_name(InputFormat format);
// The name that --input-format takes for a format (raw, elf, ihex, srec).
const char* format_option(InputFormat format);

// The format that the head of a file shows: the ELF magic; a first line
// (behind a UTF-8 byte order mark and blank lines, if any) that begins with
// ':' and a hex digit, or with 'S', a digit and a hex digit; anything else is
// a raw binary.
inline constexpr std::size_t sniff_size = 1024;
InputFormat sniff_format(const std::uint8_t* head, std::size_t size);

// The input format that a file's name says (named_format); automatic for a
// name that says none.
InputFormat format_named_by(std::string_view name);

struct Input {
    InputFormat format = InputFormat::raw;
    std::vector<Piece> pieces; // sorted by address; a raw file is its bytes from 0
    Extent extent{0, 0};       // from the lowest address; a raw file from 0
    Source bytes;              // where the pieces' offsets point: the file, or `text`
    ImageBuffer text;          // a record file's data, decoded (its text is not kept)

    bool addressed() const { return format != InputFormat::raw; }
    // Writes extent.span bytes to dest: the pieces, gaps 0xFF. False when a
    // read of the file fails.
    bool place(std::uint8_t* dest) const;
    // The same bytes read on demand, never held whole: the memory of an input
    // whose data lie far apart stays that of its data. The input must outlive
    // the source and stay unchanged; moving it is fine.
    Source image() const;
};

// Reads `file` as `format` (automatic: told by content). An input whose bytes
// would span more than `limit` is refused, a raw file before it is read; a
// file with addresses that holds no data is refused too. The file must stay
// readable until the input is placed. A refusal of a file whose format its
// content told (not raw) says that --input-format raw takes it as it is.
std::optional<Error> read_input(const Source& file, InputFormat format, std::uint64_t limit, Input& input);

// An input read by content (`asked` automatic) as a raw binary whose name
// says ELF, Intel HEX or S-record: an error that names the format and what
// the file holds instead, as such a file is most likely damaged or not what
// was meant. None for every other input.
std::optional<Error> name_mismatch(std::string_view name, InputFormat asked, const Input& input);

// An error as messages give it: "PATH: MESSAGE", or "PATH:LINE: MESSAGE".
std::string error_text(const std::string& path, const Error& error);
// The error with its message so, its line, kind and field kept.
Error named_error(const std::string& path, Error error);

// A file with addresses whose pieces lie far apart makes a large image of
// little data: more than 16 MiB of span with less than 1 % of it covered.
// Then its largest gap.
struct SparseSpan {
    std::uint64_t span, gap_at, gap_size;
};
std::optional<SparseSpan> sparse_span(const Input& input);
