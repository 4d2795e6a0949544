/*
 * Builds the CRC tables, runs the CRC over bytes, and turns an AppTable into its stored form.
 * crc32_make_table must have filled the table before crc32_update or app_table_checksum reads it.
 * The checksum is taken over the output of encode_app_table, so it covers the same bytes that are
 * stored; entries, including the high-region marker, must therefore be final before it is
 * computed.
 */
#include "app_table.h"

#include "layout.h"

#include <cstring>

void crc32_make_table(CrcTable& table)
{
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t a = i;
        // For i = 128, seven steps only shift the bit down to 1, and the eighth gives the
        // polynomial itself, 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit)
            a = (a & 1) ? (a >> 1) ^ crc32_polynomial : a >> 1;
        table[0][i] = a;
    }
    // Row k folds a byte that stands k bytes ahead of the register's end.
    for (int k = 1; k < crc32_slices; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            table[k][i] = (table[k - 1][i] >> 8) ^ table[0][table[k - 1][i] & 0xFF];
}

std::uint32_t crc32_update(const CrcTable& t, std::uint32_t crc,
                           const std::uint8_t* p, std::uint32_t length)
{
    while (length >= 16) {
        // The register overlaps only the first four bytes of the block. Shifts build the word, so
        // host byte order and alignment do not matter.
        crc ^= static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        // p[0] has 15 bytes after it in the block and so uses row 15; p[15] has none and uses row
        // 0.
        crc = t[15][crc & 0xFF] ^ t[14][(crc >> 8) & 0xFF] ^ t[13][(crc >> 16) & 0xFF] ^
              t[12][crc >> 24] ^ t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^
              t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^
              t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
        p += 16;
        length -= 16;
    }
    // At most 15 bytes remain here. With length 0 the register comes back unchanged, and a
    // returned value can be passed in again to continue.
    for (std::uint32_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ t[0][(crc ^ p[i]) & 0xFF];
    return crc;
}

void mark_high_region(AppEntry& entry, std::uint32_t load_address, std::int8_t state)
{
    // The state is signed, so a byte of 0xFF is -1 and sets nothing; 1 sets nothing either, 2
    // does.
    if (load_address >= high_region_start && state > 1)
        entry.attribute |= high_region_marker;
}

namespace {

void put_le32(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

} // namespace

void encode_app_table(const AppTable& table, std::uint8_t* out)
{
    // The gaps between fields are inside the checksummed range, so they must be zeroed first.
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
    put_le32(out + table_checksum_at, table.checksum);
}

std::uint32_t app_table_checksum(const CrcTable& crc_table, const AppTable& table)
{
    std::uint8_t bytes[app_table_size];
    encode_app_table(table, bytes);
    // The checksum field starts right after the summed bytes, so the value in table.checksum does
    // not affect the result.
    return crc32_update(crc_table, 0, bytes, table_checksummed_size);
}
