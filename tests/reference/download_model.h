/*
 * Lays out a boot image and two applications as one download image, and writes the console text
 * expected from a run that builds it. image() puts the boot at 0, the table from table_bytes() at
 * 0x2000, the first application at 0x3000 and the second at the next sector boundary after it. The
 * table describes the applications as App holds them, while stored_app() gives the bytes as they
 * stand in the image. run_head() joins the count line, one echo line per position and the parsed
 * values in the order of the output.
 */
#pragma once

// The download image built in the test from its rules, independent of the
// code under test: a bitwise CRC-32/0, the table field by field, the regions
// and the word byte reversal.

#include "tests/support/test_support.h"

#include <cstdint>

namespace ref {

using test::Bytes;

// CRC-32/0 bit by bit, continuing from a register value.
inline std::uint32_t crc32_0(const Bytes& data, std::uint32_t crc = 0)
{
    // The register starts at 0 and is not inverted at the end, unlike the common CRC-32. So a CRC
    // can be continued: passing the result for one part as crc with the next part gives the CRC of
    // both together.
    for (unsigned char b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// Least significant byte first: 0x11000000 is stored as 00 00 00 11. The four bytes must already
// exist, as indexing does not grow the string.
inline void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}

inline std::uint32_t get32(const Bytes& b, std::size_t at)
{
    std::uint32_t v = 0;
    // Starts at the highest byte to undo put32(). The cast to unsigned char keeps a byte from 0x80
    // up from being sign-extended over the rest.
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

struct App {
    Bytes bytes;
    std::uint32_t load_address;
    std::uint32_t active;
    bool marker;
};

// 0 stays 0, 1 becomes 0x1000, 0x1000 stays and 0x1001 becomes 0x2000.
inline std::size_t round_to_sector(std::size_t n) { return (n + 0xFFF) / 0x1000 * 0x1000; }

inline Bytes table_bytes(const App& app1, const App& app2)
{
    Bytes t(256, '\0');
    const App* apps[2] = {&app1, &app2};
    // Must agree with app2_at in image(). With 0x1234 bytes in app1 the second offset is 0x3000 +
    // 0x2000 = 0x5000.
    const std::uint32_t offsets[2] = {0x3000, static_cast<std::uint32_t>(0x3000 + round_to_sector(app1.bytes.size()))};
    for (int i = 0; i < 2; ++i) {
        // Entries are 48 bytes apart; the bytes of an entry that no put32() writes stay zero.
        const std::size_t e = 48 * static_cast<std::size_t>(i);
        put32(t, e + 0, apps[i]->active);
        put32(t, e + 4, apps[i]->marker ? 0x8000 : 0);
        // Taken over the bytes before any word reversal, so it can differ from a CRC over the
        // stored region.
        put32(t, e + 8, crc32_0(apps[i]->bytes));
        put32(t, e + 12, offsets[i]);
        put32(t, e + 16, static_cast<std::uint32_t>(apps[i]->bytes.size()));
        put32(t, e + 32, apps[i]->load_address);
    }
    // Has to come after both entries are filled, since it covers them. It stands right behind the
    // 240 bytes it covers.
    put32(t, 240, crc32_0(t.substr(0, 240)));
    return t;
}

inline Bytes stored_app(const App& app)
{
    Bytes b = app.bytes;
    // The limit itself is included: 0x11000000 is reversed, 0x10FFFFFF is not. One to three bytes
    // after the last whole word keep their order, so 01 02 03 04 05 06 becomes 04 03 02 01 05 06.
    if (app.load_address >= 0x11000000)
        for (std::size_t i = 0; i + 4 <= b.size(); i += 4)
            std::swap(b[i], b[i + 3]), std::swap(b[i + 1], b[i + 2]);
    return b;
}

inline Bytes image(const Bytes& boot, const App& app1, const App& app2)
{
    const std::size_t app2_at = 0x3000 + round_to_sector(app1.bytes.size());
    Bytes img(app2_at + round_to_sector(app2.bytes.size()), '\xFF');
    // The boot should not exceed 0x2000 bytes, because the table is written over whatever reaches
    // its place.
    img.replace(0, boot.size(), boot);
    img.replace(0x2000, 256, table_bytes(app1, app2));
    img.replace(0x3000, app1.bytes.size(), stored_app(app1));
    img.replace(app2_at, app2.bytes.size(), stored_app(app2));
    return img;
}

// The builder's console texts, with the Chinese parts as GBK bytes.
inline Bytes count_line(int count)
{
    return test::from_hex("d7dcd3d0") + std::to_string(count) + test::from_hex("b8f6 c3fcc1ee d0d0 b2ce cafd") + "\n";
}

inline Bytes usage_text()
{
    return test::from_hex("c3fc c1ee b2ce cafd d6d0 c7eb bcd3 c9cf d4b4 cec4 bcfe c3fb a1a2"
                          "bcd3 d4d8 d3f2 b5d8 d6b7 a1a2 d7b4 ccac bacd c4bf b5c4 cec4"
                          "bcfe c3fb a3ac b1c8 c8e7 a3ba") +
           "velmora_boot2_tool.exe boot2 s1.bin 0x10000000 1 s2.bin 0x11000000 0  download.bin\n";
}

// "第N个命令行参数" for N = 1..8, then the bracket of that position.
inline Bytes echo_line(int position, const std::string& arg)
{
    static const char* const ordinal[9] = {"", "d2bb", "b6fe", "c8fd", "cbc4", "cee5", "c1f9", "c6df", "b0cb"};
    static const char* const bracket[9] = {"",
                                           "[bootloader program ]",
                                           "[APP1 program]",
                                           "[load_addr: sector align]",
                                           "[1:active,0:invalid]",
                                           "[APP2 program]",
                                           "[load_addr: sector align]",
                                           "[1:active,0:invalid]",
                                           ""};
    if (position == 0)
        return test::from_hex("bfc9 20 d6b4 20 d0d0 cec4 20 bcfe 20 c3fb") + ":" + arg + "\n";
    // Position must be 1 to 8 here, the range of both arrays; their entry 0 is only a filler.
    Bytes label = test::from_hex(std::string("b5da") + ordinal[position] + "b8f6 c3fc c1ee d0d0 b2ce cafd");
    if (position == 8)
        label += '[' + test::from_hex("c9fa b3c9 b5c4 d7ee d6d5") + "bin]";
    else
        label += bracket[position];
    return label + ":" + arg + "\n";
}

// Count line, echo and parsed values of a run with at least eight arguments.
inline Bytes run_head(const std::vector<std::string>& argv, const std::string& addr1, const std::string& addr2,
                      int status1, int status2)
{
    Bytes out = count_line(static_cast<int>(argv.size()));
    // Reads argv[0] to argv[8], so the program name and eight arguments must be there; the count
    // above includes the name.
    for (int i = 0; i < 9; ++i)
        out += echo_line(i, argv[static_cast<std::size_t>(i)]);
    out += "src1=" + argv[1] + "\nsrc2=" + argv[2] + "\nsrc3=" + argv[5] + "\ndes=" + argv[8] +
           "\nlaod_addr1=" + addr1 + "\nlaod_addr2=" + addr2 + "\nstatus1=" + std::to_string(status1) +
           "\nstatus2=" + std::to_string(status2) + "\n";
    return out;
}

} // namespace ref
