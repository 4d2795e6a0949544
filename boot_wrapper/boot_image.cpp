/*
 * Builds the parts of a wrapped boot image and parses its number arguments. payload_length gives
 * the padded length that write_boot_header stores; swap_halfwords works in place on bytes already
 * written, so a swap that is to include the header must come after it.
 */
#include "boot_image.h"

#include <cstring>

std::size_t payload_length(std::size_t input_length)
{
    // 1 and 256 both give 256, 257 gives 512, and 0 stays 0.
    return (input_length + payload_unit - 1) / payload_unit * payload_unit;
}

void write_boot_header(std::uint8_t* image, std::size_t payload_len,
                       const std::uint8_t (&params)[boot_param_count])
{
    image[sync_at] = boot_sync_byte;
    // 0x012300 is stored as 01 23 00; bits above the 24th would be dropped.
    image[length_at] = static_cast<std::uint8_t>(payload_len >> 16);
    image[length_at + 1] = static_cast<std::uint8_t>(payload_len >> 8);
    image[length_at + 2] = static_cast<std::uint8_t>(payload_len);
    std::memcpy(image + params_at, params, boot_param_count);
    std::memcpy(image + magic_at, boot_magic, sizeof boot_magic);
}

void swap_halfwords(std::uint8_t* image, std::size_t size)
{
    // Comparing i + 1 avoids the wraparound that size - 1 would have at size 0.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        std::uint16_t h;
        std::memcpy(&h, image + i, 2);
        h = static_cast<std::uint16_t>(h << 8 | h >> 8);
        std::memcpy(image + i, &h, 2);
    }
}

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
        // The test comes before the multiplication, so the product cannot overflow.
        magnitude = magnitude > saturated / 10 ? saturated : magnitude * 10 + digit;
        low = (low * 10 + static_cast<unsigned>(digit)) % 256;
    }
    return DecimalArgument{negative ? -magnitude : magnitude,
                           static_cast<std::uint8_t>(negative ? (256 - low) % 256 : low)};
}
