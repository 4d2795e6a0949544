#pragma once

#include <cstdint>

// Reads a load address or state argument as hexadecimal: an optional 0x or
// 0X is dropped wherever it stands, every other byte that is not a hex digit
// is skipped, and only the last eight significant digits count.
std::uint32_t parse_hex_argument(const char* text);
