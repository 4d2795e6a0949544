// libFuzzer target: any bytes as an input of velmora_image, its format told by
// content as the programs tell it, read and, where the span is small enough
// to hold, placed.

#include "image/input.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Source file = bytes_source(data, size);
    Input input;
    if (read_input(file, InputFormat::automatic, 1u << 20, input))
        return 0;
    if (input.extent.span > (1u << 20))
        __builtin_trap(); // a span beyond the limit passed
    std::vector<std::uint8_t> placed(static_cast<std::size_t>(input.extent.span));
    if (!input.place(placed.data()))
        __builtin_trap(); // the reader gave pieces that its own file does not hold
    return 0;
}
