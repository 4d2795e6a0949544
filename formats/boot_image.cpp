/*
 * Lays out and reads back the 256-byte header that precedes the padded payload. The writer works
 * in plain order and leaves swapping to swap_halfwords, while the reader maps each offset through
 * stored_at, so a swapped file is read without being changed.
 */
#include "formats/boot_image.h"

#include <algorithm>
#include <cstring>

std::uint64_t payload_length(std::uint64_t input_length)
{
    // Integer division after adding 255 rounds up: 1 gives 256, 256 stays 256, and 0 stays 0.
    return (input_length + payload_unit - 1) / payload_unit * payload_unit;
}

void write_boot_header(std::uint8_t* image, std::uint64_t payload_len, const BootParams& params)
{
    image[sync_at] = boot_sync_byte;
    // Three bytes hold only the low 24 bits, so payload_len must not exceed max_payload_length;
    // 0x012300 is stored as 01 23 00.
    image[length_at] = static_cast<std::uint8_t>(payload_len >> 16);
    image[length_at + 1] = static_cast<std::uint8_t>(payload_len >> 8);
    image[length_at + 2] = static_cast<std::uint8_t>(payload_len);
    std::copy(params.begin(), params.end(), image + params_at);
    std::copy(boot_magic.begin(), boot_magic.end(), image + magic_at);
}

BootHeader read_boot_header(const std::uint8_t* file_bytes, bool swapped)
{
    const auto at = [&](std::size_t plain) { return file_bytes[stored_at(plain, swapped)]; };
    BootHeader h;
    h.sync = at(sync_at);
    h.length = static_cast<std::uint32_t>(at(length_at)) << 16 | static_cast<std::uint32_t>(at(length_at + 1)) << 8 |
               at(length_at + 2);
    for (std::size_t i = 0; i < h.params.size(); ++i)
        h.params[i] = at(params_at + i);
    for (std::size_t i = 0; i < h.magic.size(); ++i)
        h.magic[i] = at(magic_at + i);
    return h;
}

void swap_halfwords(std::uint8_t* bytes, std::size_t size)
{
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        std::uint16_t h;
        std::memcpy(&h, bytes + i, 2);
        h = static_cast<std::uint16_t>(h << 8 | h >> 8);
        std::memcpy(bytes + i, &h, 2);
    }
}
