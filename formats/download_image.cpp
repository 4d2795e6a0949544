/*
 * Places two applications in the download image, converts their bytes to the stored form and keeps
 * the table that describes them. The layout gives the offsets, store_app_piece yields the CRC, and
 * make_app_entry joins both into an entry for encode_app_table. The checksum covers encoded bytes,
 * so it must be computed after the last change to them. Numbers pass through put_le32 and
 * get_le32, which makes the format independent of the host's byte order.
 */
#include "formats/download_image.h"

#include "formats/crc32.h"

#include <cstring>

namespace {

void put_le32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_le32(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

} // namespace

std::uint64_t sectors_for(std::uint64_t size) { return (size + sector_size - 1) / sector_size; }

DownloadLayout download_layout(std::uint64_t app1_size, std::uint64_t app2_size)
{
    DownloadLayout layout;
    layout.app_offset[0] = app1_offset;
    // For sizes 0x1001 and 1, APP1 takes two sectors, so APP2 starts at 0x5000 and the image ends
    // at 0x6000. An empty APP1 takes no sector, and both offsets are then 0x3000.
    layout.app_offset[1] = app1_offset + sectors_for(app1_size) * sector_size;
    layout.image_size = layout.app_offset[1] + sectors_for(app2_size) * sector_size;
    return layout;
}

AppEntry make_app_entry(std::uint32_t load_address, std::int8_t state, std::uint32_t crc, std::uint64_t image_offset,
                        std::uint64_t size)
{
    // Offset and size are narrowed to 32 bits here, so the caller must have tested them against
    // the image limit first.
    return AppEntry{
        .active = app_active(state),
        .attribute = app_attribute(load_address, state),
        .crc = crc,
        .image_offset = static_cast<std::uint32_t>(image_offset),
        .size = static_cast<std::uint32_t>(size),
        .load_address = load_address,
    };
}

std::uint32_t store_app_piece(std::uint8_t* piece, std::size_t size, std::uint32_t crc, std::uint32_t load_address)
{
    // The CRC has to come before the reversal, which changes the bytes in place. An earlier piece
    // of odd length would leave its tail unreversed and shift the word boundaries of the next one.
    crc = crc32_update(crc, piece, size);
    if (stored_reversed(load_address))
        reverse_words(piece, size);
    return crc;
}

void encode_app_table(const AppTable& table, std::uint8_t* out)
{
    // Clears the bytes that no field uses; those below 240 count in the checksum, so leftovers
    // would change it.
    std::memset(out, 0, app_table_size);
    for (std::size_t i = 0; i < table.app.size(); ++i) {
        const AppEntry& e = table.app[i];
        std::uint8_t* entry = out + i * app_entry_size;
        put_le32(entry + entry_active_at, e.active);
        put_le32(entry + entry_attribute_at, e.attribute);
        put_le32(entry + entry_crc_at, e.crc);
        put_le32(entry + entry_image_offset_at, e.image_offset);
        put_le32(entry + entry_size_at, e.size);
        put_le32(entry + entry_load_address_at, e.load_address);
    }
    // Written as the table holds it, not recomputed.
    put_le32(out + table_checksum_at, table.checksum);
}

AppTable decode_app_table(const std::uint8_t* bytes)
{
    AppTable table;
    for (std::size_t i = 0; i < table.app.size(); ++i) {
        const std::uint8_t* entry = bytes + i * app_entry_size;
        table.app[i] = AppEntry{
            .active = get_le32(entry + entry_active_at),
            .attribute = get_le32(entry + entry_attribute_at),
            .crc = get_le32(entry + entry_crc_at),
            .image_offset = get_le32(entry + entry_image_offset_at),
            .size = get_le32(entry + entry_size_at),
            .load_address = get_le32(entry + entry_load_address_at),
        };
    }
    table.checksum = get_le32(bytes + table_checksum_at);
    return table;
}

std::uint32_t app_table_checksum(const std::uint8_t* bytes) { return crc32_update(0, bytes, table_checksummed_size); }

std::uint32_t app_table_checksum(const AppTable& table)
{
    std::uint8_t bytes[app_table_size];
    // The checksum field lies at 240, just past the summed bytes, so its value does not affect the
    // result.
    encode_app_table(table, bytes);
    return app_table_checksum(bytes);
}

void set_app_state(std::uint8_t* table, int app, std::int8_t state)
{
    std::uint8_t* entry = table + static_cast<std::size_t>(app) * app_entry_size;
    put_le32(entry + entry_active_at, app_active(state));
    // At load address 0x11000000, state 2 gives the marker 0x8000 and state 1 gives 0; a negative
    // state is active but carries no marker.
    put_le32(entry + entry_attribute_at, app_attribute(get_le32(entry + entry_load_address_at), state));
    // Comes last because it sums the two fields just written.
    put_le32(table + table_checksum_at, app_table_checksum(table));
}

void reverse_words(std::uint8_t* region, std::size_t size)
{
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::uint32_t w;
        // memcpy lets the region start at any alignment; 0x11223344 becomes 0x44332211.
        std::memcpy(&w, region + i, 4);
        w = (w >> 24) | ((w >> 8) & 0x0000FF00u) | ((w << 8) & 0x00FF0000u) | (w << 24);
        std::memcpy(region + i, &w, 4);
    }
}
