#pragma once

// Images put together in memory, step by step, so that each front end can
// read its inputs its own way and in its own order: a download image from a
// bootloader and two applications, a wrapped boot image from one payload.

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

// The same images written in pieces, never held whole, for an output that
// takes bytes at any offset (a regular file): each piece of at most
// stream_piece_size bytes is read, worked on and written while it is in the
// cache. A download image's table, which needs the applications' CRCs, is
// written last, with the bootloader region.
inline constexpr std::size_t stream_piece_size = 1024 * 1024; // a multiple of 4 and of 256

// Writes bytes at an offset of the output; false when it fails.
using PieceWriter = std::function<bool(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size)>;

// How streaming ended, and which input a read failed in (0 the bootloader or
// the payload, 1 APP1, 2 APP2).
struct StreamResult {
    enum { ok, read_failed, write_failed } outcome = ok;
    int input = 0;
};

// The download image of `layout`: the bootloader's bytes from `boot`, each
// application's from `app` (their sizes are the layout's), as
// DownloadAssembly makes it.
StreamResult stream_download(const DownloadLayout& layout, const std::array<AppSettings, app_count>& apps,
                             const Source& boot, const std::array<std::uint64_t, app_count>& sizes,
                             const std::array<Source, app_count>& app, const PieceWriter& write);

// The wrapped boot image of `payload`, as BootAssembly makes it.
StreamResult stream_boot(const Source& payload, const BootParams& params, bool swap, const PieceWriter& write);
