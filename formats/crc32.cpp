#include "crc32.h"

#include <array>

namespace {

constexpr int slices = 16;
using CrcTable = std::array<std::array<std::uint32_t, 256>, slices>;

// Row 0 is the classic 256-entry table; row k folds a byte that stands k
// bytes ahead of the register's end, so that 16 bytes fold in one step.
constexpr CrcTable make_table()
{
    CrcTable t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t a = i;
        for (int bit = 0; bit < 8; ++bit)
            a = (a & 1) ? (a >> 1) ^ crc32_polynomial : a >> 1;
        t[0][i] = a;
    }
    for (int k = 1; k < slices; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr CrcTable table = make_table();
static_assert(table[0][1] == 0x77073096 && table[0][255] == 0x2D02EF8D);

} // namespace

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* p, std::size_t length)
{
    const CrcTable& t = table;
    while (length >= slices) {
        crc ^= static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        crc = t[15][crc & 0xFF] ^ t[14][(crc >> 8) & 0xFF] ^ t[13][(crc >> 16) & 0xFF] ^ t[12][crc >> 24] ^
              t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^
              t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
        p += slices;
        length -= slices;
    }
    for (std::size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ t[0][(crc ^ p[i]) & 0xFF];
    return crc;
}
