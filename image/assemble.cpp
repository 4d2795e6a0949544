/*
 * Builds two kinds of image, a download image of a bootloader, apps and an app table, and a boot
 * image of a header and a payload, each either whole in memory or as a stream. In memory,
 * allocate() comes first, then the regions are filled, and finish() runs last because it needs the
 * finished contents. The stream functions produce an image through one reused piece buffer and a
 * writer that takes offsets. An app's CRC is carried from piece to piece, so its pieces must come
 * in order.
 */
#include "image/assemble.h"

#include "common/files.h"

#include <algorithm>
#include <cstring>
#include <vector>

// The layout is filled in even when the result is false, so the caller can still see the size that
// went past the limit.
bool DownloadAssembly::lay_out(std::uint64_t app1_size, std::uint64_t app2_size, DownloadLayout& layout)
{
    layout = download_layout(app1_size, app2_size);
    return layout.image_size <= max_image_size;
}

bool DownloadAssembly::allocate(const DownloadLayout& layout, const std::array<AppSettings, app_count>& apps)
{
    layout_ = layout;
    apps_ = apps;
    crc_ = {};
    buffer_ = allocate_image(size());
    if (!buffer_)
        return false;
    // Whatever no later step writes, such as the gap behind a short app, keeps this fill.
    std::memset(buffer_.get(), fill_byte, size());
    return true;
}

// Continues the app's running CRC. Each app has its own, so pieces of different apps may
// alternate.
void DownloadAssembly::store_app_piece(int app, std::uint8_t* piece, std::size_t size)
{
    const auto i = static_cast<std::size_t>(app);
    crc_[i] = ::store_app_piece(piece, size, crc_[i], apps_[i].load_address);
}

void DownloadAssembly::store_app(int app, std::size_t size)
{
    hand_over(app_region(app), size,
              [this, app](std::uint8_t* piece, std::size_t n) { store_app_piece(app, piece, n); });
}

// An empty handler or a size of 0 makes no calls. Two and a half pieces' worth of bytes makes
// three calls, the last with half a piece.
void hand_over(std::uint8_t* region, std::size_t size, const PieceHandler& arrived)
{
    if (arrived)
        for (std::size_t at = 0; at < size; at += read_piece_size)
            arrived(region + at, std::min(read_piece_size, size - at));
}

// A failed read is reported with the input's number: 0 for the bootloader, i + 1 for app i.
StepResult make_download(DownloadAssembly& image, const DownloadLayout& layout,
                         const std::array<AppSettings, app_count>& apps, std::uint64_t boot_size,
                         const std::array<std::uint64_t, app_count>& app_sizes, const RegionReader& read)
{
    if (!image.allocate(layout, apps))
        return {StepResult::no_memory};
    if (!read(0, image.bootloader_region(), static_cast<std::size_t>(boot_size), {}))
        return {StepResult::read_failed, 0};
    // The table's CRCs come solely from these handler calls, so the reader has to pass on every
    // byte of an app.
    for (int i = 0; i < app_count; ++i)
        if (!read(i + 1, image.app_region(i), static_cast<std::size_t>(app_sizes[static_cast<std::size_t>(i)]),
                  [&image, i](std::uint8_t* piece, std::size_t n) { image.store_app_piece(i, piece, n); }))
            return {StepResult::read_failed, i + 1};
    image.finish(app_sizes);
    return {};
}

StepResult make_boot(BootAssembly& image, std::uint64_t payload_size, const BootParams& params, bool swap,
                     const RegionReader& read)
{
    if (!image.allocate(payload_size, params))
        return {StepResult::no_memory};
    if (!read(0, image.payload_region(), static_cast<std::size_t>(payload_size), {}))
        return {StepResult::read_failed, 0};
    image.finish(swap);
    return {};
}

void DownloadAssembly::finish(const std::array<std::uint64_t, app_count>& app_sizes)
{
    AppTable table{};
    for (std::size_t i = 0; i < app_count; ++i)
        table.app[i] =
            make_app_entry(apps_[i].load_address, apps_[i].state, crc_[i], layout_.app_offset[i], app_sizes[i]);
    // Taken over the filled entries, so it follows the loop.
    table.checksum = app_table_checksum(table);
    encode_app_table(table, buffer_.get() + app_table_offset);
}

bool BootAssembly::allocate(std::uint64_t payload_size, const BootParams& params)
{
    size_ = boot_header_size + static_cast<std::size_t>(payload_length(payload_size));
    buffer_ = allocate_image(size_);
    if (!buffer_)
        return false;
    std::memset(buffer_.get(), boot_fill_byte, size_);
    // The header gets the length from payload_length(), not the payload's own size.
    write_boot_header(buffer_.get(), size_ - boot_header_size, params);
    return true;
}

void BootAssembly::finish(bool swap)
{
    // Covers header and payload together, so the payload must already be in place.
    if (swap)
        swap_halfwords(buffer_.get(), size_);
}

// Writes the apps first and offset 0 last, since the table there needs their CRCs; the writer must
// accept that order.
StepResult stream_download(const DownloadLayout& layout, const std::array<AppSettings, app_count>& apps,
                           const Source& boot, const std::array<std::uint64_t, app_count>& sizes,
                           const std::array<Source, app_count>& app, const PieceWriter& write)
{
    std::vector<std::uint8_t> piece(stream_piece_size);
    AppTable table{};
    for (std::size_t i = 0; i < app_count; ++i) {
        const std::uint64_t start = layout.app_offset[i];
        // A region runs to the next app's start, or to the image's end for the last, so the gap is
        // written too.
        const std::uint64_t end = i + 1 < app_count ? layout.app_offset[i + 1] : layout.image_size;
        std::uint32_t crc = 0;
        for (std::uint64_t at = 0; at < end - start; at += piece.size()) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end - start - at));
            // With pieces of 100, an app of 250 in a region of 400 gives 100, 100, 50 and 0 bytes
            // of data, the rest fill.
            const auto data = at < sizes[i] ? static_cast<std::size_t>(std::min<std::uint64_t>(n, sizes[i] - at)) : 0;
            std::memset(piece.data() + data, fill_byte, n - data);
            if (data > 0 && !app[i].read(at, piece.data(), data))
                return {StepResult::read_failed, static_cast<int>(i) + 1};
            crc = store_app_piece(piece.data(), data, crc, apps[i].load_address);
            if (!write(start + at, piece.data(), n))
                return {StepResult::write_failed};
        }
        table.app[i] = make_app_entry(apps[i].load_address, apps[i].state, crc, start, sizes[i]);
    }
    // The bootloader region and the table's sector, the table now known.
    std::memset(piece.data(), fill_byte, app1_offset);
    if (boot.size > 0 && !boot.read(0, piece.data(), static_cast<std::size_t>(boot.size)))
        return {StepResult::read_failed, 0};
    table.checksum = app_table_checksum(table);
    // Encoded after the bootloader is read, so that the read can't overwrite it.
    encode_app_table(table, piece.data() + app_table_offset);
    if (!write(0, piece.data(), app1_offset))
        return {StepResult::write_failed};
    return {};
}

// Runs front to back, as the header depends only on the length and the parameters.
StepResult stream_boot(const Source& payload, const BootParams& params, bool swap, const PieceWriter& write)
{
    const std::uint64_t length = payload_length(payload.size);
    std::vector<std::uint8_t> piece(stream_piece_size);
    std::memset(piece.data(), boot_fill_byte, boot_header_size);
    write_boot_header(piece.data(), length, params);
    if (swap)
        swap_halfwords(piece.data(), boot_header_size);
    if (!write(0, piece.data(), boot_header_size))
        return {StepResult::write_failed};
    for (std::uint64_t at = 0; at < length; at += piece.size()) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), length - at));
        const auto data =
            at < payload.size ? static_cast<std::size_t>(std::min<std::uint64_t>(n, payload.size - at)) : 0;
        std::memset(piece.data() + data, boot_fill_byte, n - data);
        if (data > 0 && !payload.read(at, piece.data(), data))
            return {StepResult::read_failed, 0};
        // Comes after the fill, so padding is swapped as well.
        if (swap)
            swap_halfwords(piece.data(), n);
        if (!write(boot_header_size + at, piece.data(), n))
            return {StepResult::write_failed};
    }
    return {};
}
