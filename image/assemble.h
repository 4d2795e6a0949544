#pragma once

// Images put together in memory, step by step, so that each front end can
// read its inputs its own way and in its own order: a download image from a
// bootloader and two applications, a wrapped boot image from one payload.

#include "common/files.h"
#include "common/image_buffer.h"
#include "common/source.h"
#include "formats/boot_image.h"
#include "formats/download_image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

// One application as the builder takes it.
struct AppSettings {
    std::uint32_t load_address;
    std::int8_t state; // the low 8 bits of the state as a signed number
};

// A download image: laid out from the applications' sizes, every byte 0xFF,
// then the bootloader and the applications read into their regions, then the
// table. Each application goes into its CRC and has its words reversed where
// its load address asks for it, piece by piece as it arrives, so that a piece
// is worked on while it is in the cache.
class DownloadAssembly {
public:
    // The layout for applications of these sizes; false when the image would
    // be larger than max_image_size.
    static bool lay_out(std::uint64_t app1_size, std::uint64_t app2_size, DownloadLayout& layout);

    // Takes the image buffer, filled with 0xFF; false when no memory.
    bool allocate(const DownloadLayout& layout, const std::array<AppSettings, app_count>& apps);

    std::uint8_t* bootloader_region() { return buffer_.get() + bootloader_offset; }
    std::uint8_t* app_region(int app) { return buffer_.get() + layout_.app_offset[static_cast<std::size_t>(app)]; }

    // A piece of an application that has arrived in its region, in order; each
    // piece a multiple of 4 bytes but the last.
    void store_app_piece(int app, std::uint8_t* piece, std::size_t size);
    // An application placed whole in its region: stored piece by piece.
    void store_app(int app, std::size_t size);

    // Writes the table, its entries made from the applications' sizes, CRCs
    // and settings, and its checksum.
    void finish(const std::array<std::uint64_t, app_count>& app_sizes);

    const std::uint8_t* data() const { return buffer_.get(); }
    std::size_t size() const { return static_cast<std::size_t>(layout_.image_size); }

private:
    DownloadLayout layout_{};
    std::array<AppSettings, app_count> apps_{};
    std::array<std::uint32_t, app_count> crc_{};
    ImageBuffer buffer_;
};

// A wrapped boot image: the header and the 0xFF padding, then the payload read
// in behind the header, then the halfword swap unless the plain order is asked.
class BootAssembly {
public:
    // Takes the image buffer for a payload of this size (at most
    // max_payload_length), with the header written; false when no memory.
    bool allocate(std::uint64_t payload_size, const BootParams& params);

    std::uint8_t* payload_region() { return buffer_.get() + boot_header_size; }

    void finish(bool swap);

    const std::uint8_t* data() const { return buffer_.get(); }
    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
    ImageBuffer buffer_;
};

// How the steps of an image ended, and which input a read failed in (0 the
// bootloader or the payload, 1 APP1, 2 APP2).
struct StepResult {
    enum { ok, no_memory, read_failed, write_failed } outcome = ok;
    int input = 0;
};

// Reads input `input` (as StepResult numbers them) into its region of
// `size` bytes, handing each piece to `arrived` (when given) as it arrives,
// in order; false when it cannot be read.
using RegionReader =
    std::function<bool(int input, std::uint8_t* region, std::size_t size, const PieceHandler& arrived)>;

// A region read whole handed to `arrived` in pieces of read_piece_size, so
// that each is worked on while it is in the cache.
void hand_over(std::uint8_t* region, std::size_t size, const PieceHandler& arrived);

// The steps of a download image in memory, in the builder's order, for every
// front end: the buffer filled with 0xFF; the bootloader; each application,
// its CRC taken and its words reversed where its load address asks, piece by
// piece as it arrives; then the table.
StepResult make_download(DownloadAssembly& image, const DownloadLayout& layout,
                         const std::array<AppSettings, app_count>& apps, std::uint64_t boot_size,
                         const std::array<std::uint64_t, app_count>& app_sizes, const RegionReader& read);

// The steps of a wrapped boot image in memory: the buffer with its header and
// 0xFF padding, the payload read in behind the header, the halfword swap.
StepResult make_boot(BootAssembly& image, std::uint64_t payload_size, const BootParams& params, bool swap,
                     const RegionReader& read);

// The same images written in pieces, never held whole, for an output that
// takes bytes at any offset (a regular file): each piece of at most
// stream_piece_size bytes is read, worked on and written while it is in the
// cache. A download image's table, which needs the applications' CRCs, is
// written last, with the bootloader region.
inline constexpr std::size_t stream_piece_size = 1024 * 1024; // a multiple of 4 and of 256

// Writes bytes at an offset of the output; false when it fails.
using PieceWriter = std::function<bool(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size)>;

// The download image of `layout`: the bootloader's bytes from `boot`, each
// application's from `app` (their sizes are the layout's), as
// DownloadAssembly makes it.
StepResult stream_download(const DownloadLayout& layout, const std::array<AppSettings, app_count>& apps,
                           const Source& boot, const std::array<std::uint64_t, app_count>& sizes,
                           const std::array<Source, app_count>& app, const PieceWriter& write);

// The wrapped boot image of `payload`, as BootAssembly makes it.
StepResult stream_boot(const Source& payload, const BootParams& params, bool swap, const PieceWriter& write);
