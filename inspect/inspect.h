#pragma once

// Recognises a download image or a wrapped boot image and checks everything
// that its format fixes. Reads through a Source in bounded pieces, so that
// files of any size and any bytes are handled in constant memory.

#include "common/files.h"
#include "common/image_buffer.h"
#include "common/source.h"
#include "common/text.h"
#include "formats/boot_image.h"
#include "formats/download_image.h"
#include "formats/sha256.h"
#include "image/input.h"
#include "inspect/pass.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One check: the field, where it stands, what the format or the file's
// bytes give, what is stored there, and the two said as one sentence.
struct Check {
    std::string field;
    std::uint64_t offset;
    std::string expected;
    std::string found;
    bool ok;
    std::string detail;
};

struct DownloadInfo {
    std::uint32_t bootloader_data; // bytes up to the last one that is not 0xFF
    AppTable table;                // as stored
    std::uint32_t computed_checksum;
    // Each application's CRC in file order; none when its region lies outside the file.
    std::array<std::optional<std::uint32_t>, app_count> computed_crc;
};

struct BootInfo {
    bool swapped;
    BootHeader header;
};

enum class Format { unknown, download, boot };

// The SHA-256 of the image's bytes (a file with addresses: of the binary image
// it places) and of each region's bytes as the image stores them, word-reversed
// or swapped where it holds them so. A region not within the image has none.
struct ImageDigests {
    std::optional<Sha256Digest> image;
    std::optional<Sha256Digest> bootloader;                 // its data, as bootloader_data counts it
    std::array<std::optional<Sha256Digest>, app_count> app; // the bytes that each size field covers
    std::optional<Sha256Digest> payload;                    // the bytes that the length field covers
};

// The bytes of a region whose digest is taken, within an image of `size`
// bytes, and where its digest goes: the regions of a report's format that lie
// within the image (they never overlap), the whole image not among them.
struct DigestSpan {
    std::uint64_t begin, end;
    std::optional<Sha256Digest> ImageDigests::*single; // bootloader or payload; none for an application
    int app;                                           // the application, where single is none
};

// Whether an inspection takes the digests too (a pass over every byte).
enum class Digests { skip, sha256 };

// What is known of one file. An error (it cannot be opened, or a read
// failed) leaves the report incomplete.
struct Report {
    std::string path;
    std::optional<Error> error;
    Format format = Format::unknown;
    InputFormat file_format = InputFormat::raw; // how the file holds the image
    std::uint64_t base = 0;                     // the address of its first byte, in a file with addresses
    std::uint64_t file_size = 0;                // the image's size
    DownloadInfo download{};
    BootInfo boot{};
    std::vector<Check> checks;
    // Checks not made, as they depend on a field that cannot be right.
    std::vector<std::string> not_checked;
    std::string not_checked_because;
    // What no check of the format covers but a person should know (a load
    // address off a sector boundary); the checks still hold.
    std::vector<std::string> notes;
    std::optional<ImageDigests> digests; // when asked for; all none after a failed read
};

Report inspect_image(const Source& source, Digests digests = Digests::skip);

// Runs of an image's bytes that a caller takes in the pass that inspects it,
// so that what it does with them (unpack copies its parts) costs no read of
// its own. Asked for once the image's head is decoded, of the report as the
// head tells it (its format and fields, no check of the bytes after it yet);
// none for a file of neither format. Each run's consumer gets its bytes in
// order, in pieces that start at the run's start and may end anywhere; it
// returns false to take no more.
struct ExtraRun {
    std::uint64_t begin, end;
    std::function<bool(const std::uint8_t* bytes, std::size_t n)> consumer;
};
using ExtraRuns = std::function<std::vector<ExtraRun>(const Report& head)>;
// `threads` other than large are for tests: the pass of an image of any
// size on two threads, or on one.
Report inspect_image(const Source& source, Digests digests, const ExtraRuns& extra,
                     Pass::Threads threads = Pass::Threads::large);

// The spans of a report's regions in its image of `size` bytes, and where a
// span's digest goes: what inspect_image hashes beside the whole image, for a
// front end that takes the digests another way (the page, with the browser's
// own SHA-256).
std::vector<DigestSpan> digest_spans(const Report& report, std::uint64_t size);
// The digests of an image inspected without them, in a pass of their own.
void take_digests(const Source& source, Report& report);
std::optional<Sha256Digest>& digest_of(ImageDigests& digests, const DigestSpan& span);

// An image file opened for reading: a binary through the file, in pieces (so
// that a file of any size takes constant memory); a file with addresses (Intel
// HEX, S-record, ELF) read into pieces at addresses, its bytes from its lowest
// to its highest address read through them, gaps 0xFF, so that its memory is
// that of its data, however far apart. The format is told by content unless
// forced; a file whose name says ELF, Intel HEX or S-record must be one.
struct ImageFile {
    std::optional<Error> error; // why it cannot be read; none when it can
    InputFormat format = InputFormat::raw;
    std::uint64_t base = 0;
    Source source; // the image's bytes
    Input input;   // a file with addresses
};
// Reads the image that `file` holds (a file's bytes, or bytes in memory) into
// `image`; `name` names it in errors. A binary image's source reads through
// `file`, which must outlive it.
void open_image_source(const std::string& name, const Source& file, InputFormat format, ImageFile& image);

// Inspects an image file opened so; a report with its error when it cannot
// be read.
Report inspect_file(const char* path, const ImageFile& image, Digests digests = Digests::skip,
                    const ExtraRuns& extra = {});

// A boot magic as reports write it: in quotes, bytes that are not printable
// as \xHH.
std::string magic_text(const std::array<std::uint8_t, 4>& magic);

// True when the file is an image of a known format and every check holds.
bool image_ok(const Report& report);
