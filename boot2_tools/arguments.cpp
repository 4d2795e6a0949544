#include "boot2_tools/arguments.h"

namespace {

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::uint32_t parse_hex_argument(const char* text)
{
    std::uint32_t value = 0;
    // The position is a plain size_t so that arguments of any length are
    // scanned to their end.
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            ++p; // the 0 goes with the x; neither is a digit of the value
            continue;
        }
        int digit = hex_digit_value(*p);
        if (digit >= 0)
            value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}
