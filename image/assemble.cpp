#include "image/assemble.h"

#include "common/files.h"

#include <algorithm>
#include <cstring>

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
    std::memset(buffer_.get(), fill_byte, size());
    return true;
}

void DownloadAssembly::store_app_piece(int app, std::uint8_t* piece, std::size_t size)
{
    const auto i = static_cast<std::size_t>(app);
    crc_[i] = ::store_app_piece(piece, size, crc_[i], apps_[i].load_address);
}

void DownloadAssembly::store_app(int app, std::size_t size)
{
    std::uint8_t* const region = app_region(app);
    for (std::size_t at = 0; at < size; at += read_piece_size)
        store_app_piece(app, region + at, std::min(read_piece_size, size - at));
}

void DownloadAssembly::finish(const std::array<std::uint64_t, app_count>& app_sizes)
{
    AppTable table{};
    for (std::size_t i = 0; i < app_count; ++i)
        table.app[i] =
            make_app_entry(apps_[i].load_address, apps_[i].state, crc_[i], layout_.app_offset[i], app_sizes[i]);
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
    write_boot_header(buffer_.get(), size_ - boot_header_size, params);
    return true;
}

void BootAssembly::finish(bool swap)
{
    if (swap)
        swap_halfwords(buffer_.get(), size_);
}
