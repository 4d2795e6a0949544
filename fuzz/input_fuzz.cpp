// libFuzzer target: any bytes as an input of velmora_image, its format told by
// content as the programs tell it, read, its name's claim checked, and, where
// the span is small enough to hold, placed whole and read through its pieces:
// the two must give the same bytes.

#include "image/input.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Source file = bytes_source(data, size);
    Input input;
    if (read_input(file, InputFormat::automatic, 1u << 20, input))
        return 0;
    static const char* const names[] = {"in.hex", "in.s19", "in.elf", "in.bin"};
    name_mismatch(names[size % 4], InputFormat::automatic, input);
    if (input.extent.span > (1u << 20))
        __builtin_trap(); // a span beyond the limit passed
    std::vector<std::uint8_t> placed(static_cast<std::size_t>(input.extent.span));
    if (!input.place(placed.data()))
        __builtin_trap(); // the reader gave pieces that its own file does not hold
    const Source image = input.image();
    if (image.size != placed.size())
        __builtin_trap();
    std::vector<std::uint8_t> piece(4099); // not a power of two, so that reads start anywhere
    for (std::size_t at = 0; at < placed.size(); at += piece.size()) {
        const std::size_t n = std::min(piece.size(), placed.size() - at);
        if (!image.read(at, piece.data(), n) || std::memcmp(piece.data(), placed.data() + at, n) != 0)
            __builtin_trap(); // the pieces read other bytes than the placed image holds
    }
    return 0;
}
