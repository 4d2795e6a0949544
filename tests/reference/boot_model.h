#pragma once

// The wrapped boot image built in the test from its rules.

#include "tests/support/test_support.h"

#include <cstdint>
#include <string>

namespace ref {

using test::Bytes;

inline Bytes boot_image(const Bytes& input, const std::uint8_t (&params)[4], bool swapped)
{
    const std::size_t length = (input.size() + 255) / 256 * 256;
    Bytes img(256 + length, '\xFF');
    img[0] = '\x55';
    img[1] = static_cast<char>(length >> 16);
    img[2] = static_cast<char>(length >> 8);
    img[3] = static_cast<char>(length);
    for (int i = 0; i < 4; ++i)
        img[4 + static_cast<std::size_t>(i)] = static_cast<char>(params[i]);
    img.replace(8, 4, "Vlm1");
    img.replace(256, input.size(), input);
    if (swapped)
        for (std::size_t i = 0; i < img.size(); i += 2)
            std::swap(img[i], img[i + 1]);
    return img;
}

// The banner's date and time change with every build; the rest is fixed.
// "Velm v3.1 build Mar 19 2019 23:08:55" is 36 bytes.
inline constexpr std::size_t banner_length = 36;
inline constexpr char banner_pattern[] =
    "Velm v3\\.1 build [A-Z][a-z][a-z] [ 1-3][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]";

inline Bytes head(const std::vector<std::string>& args)
{
    Bytes out = "\nUSAGE: [Velmboot_tool] <input FILE> <output FILE> \nInput: ";
    for (const auto& a : args)
        out += a + " ";
    return out;
}

} // namespace ref
