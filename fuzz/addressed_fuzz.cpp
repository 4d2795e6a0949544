// libFuzzer targets: any bytes through one reader of files with addresses
// (FUZZ_ELF, FUZZ_INTEL_HEX or FUZZ_SRECORD), then placed, as velmora_image
// places them, where the span is small enough to hold.

#include "formats/addressed.h"
#include "formats/elf.h"
#include "formats/intel_hex.h"
#include "formats/srecord.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> file(data, data + size); // the text readers decode in place
    std::vector<Piece> pieces;
    const Source source = bytes_source(file.data(), file.size());
#if defined(FUZZ_ELF)
    auto error = read_elf(source, pieces);
#elif defined(FUZZ_INTEL_HEX)
    looks_like_intel_hex(file.data(), file.size());
    auto error = read_intel_hex(file.data(), file.size(), pieces);
#else
    looks_like_srecord(file.data(), file.size());
    auto error = read_srecord(file.data(), file.size(), pieces);
#endif
    Extent extent{};
    if (!error)
        error = extent_of(pieces, extent);
    if (!error && extent.span <= (1u << 20)) {
        for (const Piece& p : pieces)
            if (p.offset > file.size() || p.size > file.size() - p.offset)
                __builtin_trap(); // a piece that points outside the file
        std::vector<std::uint8_t> placed(extent.span);
        if (!place_pieces(pieces, source, extent, placed.data()))
            __builtin_trap(); // the reader gave pieces that its own file does not hold
    }
    return 0;
}
