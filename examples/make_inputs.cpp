// Writes the quick start's example inputs into the current folder: a
// bootloader, APP1 as an ELF executable and APP2 as Intel HEX, each also as a
// raw binary for the original builder.

#include "formats/intel_hex.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace {

// n bytes of a repeated line.
std::string lines(const std::string& line, std::size_t n)
{
    std::string s;
    while (s.size() < n)
        s += line + "\n";
    return s.substr(0, n);
}

void write(const std::string& name, const std::string& bytes)
{
    std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void put(std::string& b, std::size_t at, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// A 32-bit little-endian ARM executable: the code in one loadable segment at
// `address`, and a segment of zeroed memory (.bss) that has no bytes in the file.
std::string elf_executable(const std::string& code, std::uint32_t address)
{
    std::string b(52 + 2 * 32, '\0');
    b.replace(0, 7,
              "\x7F"
              "ELF\x01\x01\x01");
    put(b, 16, 2, 2);  // an executable
    put(b, 18, 40, 2); // for ARM
    put(b, 20, 1, 4);
    put(b, 24, address, 4); // entry
    put(b, 28, 52, 4);      // program headers right behind this header
    put(b, 40, 52, 2);
    put(b, 42, 32, 2);
    put(b, 44, 2, 2);
    const std::uint32_t segments[2][4] = {
        {static_cast<std::uint32_t>(b.size()), address, static_cast<std::uint32_t>(code.size()), 5},
        {0, 0x20000000, 0, 6}};
    for (int i = 0; i < 2; ++i) {
        const std::size_t h = 52 + 32 * static_cast<std::size_t>(i);
        put(b, h, 1, 4); // loadable
        put(b, h + 4, segments[i][0], 4);
        put(b, h + 8, segments[i][1], 4);
        put(b, h + 12, segments[i][1], 4);
        put(b, h + 16, segments[i][2], 4);
        put(b, h + 20, i == 0 ? segments[i][2] : 0x400, 4);
        put(b, h + 24, segments[i][3], 4);
    }
    return b + code;
}

} // namespace

int main()
{
    const std::string boot = lines("velmora second-stage bootloader", 3000);
    const std::string app1 = lines("APP1 runs from 0x10000000", 5000);
    const std::string app2 = lines("APP2 runs from 0x11000000", 2051);
    write("boot2.bin", boot);
    write("s1.bin", app1);
    write("s2.bin", app2);
    write("s1.elf", elf_executable(app1, 0x10000000));
    std::string hex;
    write_intel_hex(reinterpret_cast<const std::uint8_t*>(app2.data()), app2.size(), 0x11000000,
                    [&hex](std::string_view text) { hex += text; });
    write("s2.hex", hex);
    return 0;
}
