/*
 * Hands an image held in memory to the writer for the chosen format, after a range check that
 * comes before the first call of the sink.
 */
#include "image/output.h"

#include "common/text.h"
#include "formats/srecord.h"

#include <string>

std::optional<Error> write_image(OutputFormat format, std::uint64_t base, const std::uint8_t* image, std::size_t size,
                                 const TextSink& sink)
{
    // The end may equal 2^32: 0x100 bytes from 0xFFFFFF00 pass, 0x101 do not. A binary carries no
    // addresses, so base plays no part in it.
    if (format != OutputFormat::bin && base + size > (std::uint64_t{1} << 32))
        return Error{"an image of " + std::to_string(size) + " bytes from " + hex_text(base, 8) +
                         " does not fit 32-bit addresses",
                     0, ErrorKind::too_large};
    switch (format) {
    case OutputFormat::bin:
        sink(std::string_view(reinterpret_cast<const char*>(image), size));
        break;
    case OutputFormat::ihex:
        write_intel_hex(image, size, static_cast<std::uint32_t>(base), sink);
        break;
    case OutputFormat::srec:
        write_srecord(image, size, static_cast<std::uint32_t>(base), srecord_header_text, sink);
        break;
    }
    return std::nullopt;
}
