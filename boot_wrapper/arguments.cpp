/*
 * Parses a decimal argument in one scan that carries two results side by side: a saturating 64-bit
 * value and a low byte reduced at every digit.
 */
#include "boot_wrapper/arguments.h"

DecimalArgument read_decimal_argument(const char* text)
{
    constexpr std::int64_t saturated = 1000000000000000000; // 10^18
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    std::int64_t magnitude = 0;
    unsigned low = 0; // the magnitude modulo 256
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        magnitude = magnitude > saturated / 10 ? saturated : magnitude * 10 + digit;
        low = (low * 10 + static_cast<unsigned>(digit)) % 256;
    }
    // "300" gives low byte 44, "-1" gives 255; the outer modulo keeps -0 at 0.
    return DecimalArgument{negative ? -magnitude : magnitude,
                           static_cast<std::uint8_t>(negative ? (256 - low) % 256 : low)};
}
