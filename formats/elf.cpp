#include "elf.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::uint8_t elf_magic[4] = {0x7F, 'E', 'L', 'F'};
constexpr std::size_t ident_class = 4, ident_data = 5;
constexpr std::uint8_t class_32 = 1, class_64 = 2, data_little_endian = 1, data_big_endian = 2;
constexpr std::uint32_t segment_load = 1;

// Where the fields stand in each class.
struct Layout {
    std::size_t header_size, phoff_at, phentsize_at, phnum_at;
    std::size_t entry_size, type_at, offset_at, paddr_at, filesz_at, word;
};
constexpr Layout layout_32{52, 28, 42, 44, 32, 0, 4, 12, 16, 4};
constexpr Layout layout_64{64, 32, 54, 56, 56, 0, 8, 24, 32, 8};

std::uint64_t le(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t i = n; i > 0; --i)
        v = v << 8 | p[i - 1];
    return v;
}

} // namespace

bool looks_like_elf(const std::uint8_t* file, std::size_t size)
{
    return size >= 4 && std::equal(elf_magic, elf_magic + 4, file);
}

std::optional<ReadError> read_elf(const std::uint8_t* file, std::size_t size, std::vector<Piece>& pieces)
{
    if (!looks_like_elf(file, size) || size <= ident_data)
        return ReadError{"not an ELF file"};
    if (file[ident_data] == data_big_endian)
        return ReadError{"a big-endian ELF file; only little-endian ones are read"};
    if (file[ident_data] != data_little_endian)
        return ReadError{"an ELF file of unknown byte order " + std::to_string(file[ident_data])};
    if (file[ident_class] != class_32 && file[ident_class] != class_64)
        return ReadError{"an ELF file of unknown class " + std::to_string(file[ident_class])};
    const Layout& f = file[ident_class] == class_32 ? layout_32 : layout_64;
    if (size < f.header_size)
        return ReadError{"an ELF header cut short"};

    const std::uint64_t phoff = le(file + f.phoff_at, f.word);
    const std::uint64_t phentsize = le(file + f.phentsize_at, 2);
    const std::uint64_t phnum = le(file + f.phnum_at, 2);
    if (phnum > 0 && phentsize < f.entry_size)
        return ReadError{"program headers of " + std::to_string(phentsize) + " bytes, too small"};
    if (phoff > size || phnum * phentsize > size - phoff)
        return ReadError{"program headers that reach past the end of the file"};

    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::uint8_t* h = file + phoff + i * phentsize;
        if (le(h + f.type_at, 4) != segment_load)
            continue;
        const std::uint64_t offset = le(h + f.offset_at, f.word);
        const std::uint64_t filesz = le(h + f.filesz_at, f.word);
        const std::uint64_t paddr = le(h + f.paddr_at, f.word);
        if (filesz == 0)
            continue;
        if (offset > size || filesz > size - offset)
            return ReadError{"segment " + std::to_string(i) + " at " + address_text(paddr) +
                             " reaches past the end of the file"};
        if (paddr + filesz < paddr)
            return ReadError{"segment " + std::to_string(i) + " at " + address_text(paddr) +
                             " reaches past the end of the address space"};
        pieces.push_back(Piece{paddr, static_cast<std::size_t>(offset), static_cast<std::size_t>(filesz)});
    }
    return std::nullopt;
}
