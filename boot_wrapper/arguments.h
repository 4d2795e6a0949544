#pragma once

#include <cstdint>

// A number argument read as atoi reads it: leading white space, one optional
// sign, then decimal digits up to the first other character; no digits read
// as 0. Numbers of any length are read without overflow: the value stays
// exact up to 18 digits and saturates beyond, while its low 8 bits stay exact
// at every length.
struct DecimalArgument {
    std::int64_t value;
    std::uint8_t low_byte;
};
DecimalArgument read_decimal_argument(const char* text);
