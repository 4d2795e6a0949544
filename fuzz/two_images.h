#pragma once

// Two images from one fuzz input: its first 4 bytes (little-endian) give the
// first image's length, cut to what follows; the rest is the second image.

#include <algorithm>
#include <cstddef>
#include <cstdint>

struct TwoImages {
    const std::uint8_t *a, *b;
    std::size_t a_size, b_size;
};

inline TwoImages two_images(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t header = 4;
    if (size < header)
        return {data, data, 0, 0};
    std::size_t a_size = 0;
    for (std::size_t i = 0; i < header; ++i)
        a_size |= std::size_t{data[i]} << (8 * i);
    a_size = std::min(a_size, size - header);
    return {data + header, data + header + a_size, a_size, size - header - a_size};
}
