#include "formats/elf.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::uint8_t elf_magic[4] = {0x7F, 'E', 'L', 'F'};
constexpr std::size_t ident_class = 4, ident_data = 5;
constexpr std::uint8_t class_32 = 1, class_64 = 2, data_little_endian = 1, data_big_endian = 2;
constexpr std::uint32_t segment_load = 1;
constexpr std::uint32_t section_nobits = 8;
constexpr std::uint64_t section_alloc = 0x2;
constexpr std::uint64_t section_index_extended = 0xFFFF; // e_shstrndx held in section 0's sh_link
constexpr std::size_t max_name = 64;                     // of a section, as messages show it

// Where the fields stand in each class.
struct Layout {
    std::size_t header_size, word;
    std::size_t phoff_at, shoff_at, phentsize_at, phnum_at, shentsize_at, shnum_at, shstrndx_at;
    // Program header
    std::size_t ph_size, p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz;
    // Section header
    std::size_t sh_size_of, sh_name, sh_type, sh_flags, sh_addr, sh_offset, sh_size, sh_link;
};
constexpr Layout layout_32{52, 4, 28, 32, 42, 44, 46, 48, 50, 32, 0, 4, 8, 12, 16, 20, 40, 0, 4, 8, 12, 16, 20, 24};
constexpr Layout layout_64{64, 8, 32, 40, 54, 56, 58, 60, 62, 56, 0, 8, 16, 24, 32, 40, 64, 0, 4, 8, 16, 24, 32, 40};

std::uint64_t le(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t i = n; i > 0; --i)
        v = v << 8 | p[i - 1];
    return v;
}

struct Segment {
    std::uint64_t offset, vaddr, paddr, filesz, memsz;
};

struct Section {
    std::uint64_t name, address, offset, size;
};

// True when [at, at + n) lies within [begin, begin + size).
bool within(std::uint64_t at, std::uint64_t n, std::uint64_t begin, std::uint64_t size)
{
    return at >= begin && at - begin <= size && n <= size - (at - begin);
}

class Reader {
public:
    Reader(const Source& file, const Layout& f) : file_(file), f_(f) {}

    std::optional<Error> read(std::vector<Piece>& pieces)
    {
        std::uint8_t h[64];
        if (!file_.read(0, h, f_.header_size))
            return Error{"cannot be read"};
        if (auto e = read_segments(h))
            return e;
        const std::uint64_t shoff = le(h + f_.shoff_at, f_.word);
        std::uint64_t shnum = le(h + f_.shnum_at, 2);
        const std::uint64_t shentsize = le(h + f_.shentsize_at, 2);
        std::uint64_t shstrndx = le(h + f_.shstrndx_at, 2);
        if (shoff == 0)
            return segments_as_pieces(pieces);
        if (shentsize < f_.sh_size_of)
            return Error{"section headers of " + std::to_string(shentsize) + " bytes, too small"};
        // More sections than 16 bits count, or a string table index beyond
        // them, are held in section 0.
        std::uint8_t s0[64];
        if (!within(shoff, f_.sh_size_of, 0, file_.size) || !file_.read(shoff, s0, f_.sh_size_of))
            return Error{"section headers that reach past the end of the file"};
        if (shnum == 0)
            shnum = le(s0 + f_.sh_size, f_.word);
        if (shstrndx == section_index_extended)
            shstrndx = le(s0 + f_.sh_link, 4);
        if (shnum == 0)
            return segments_as_pieces(pieces);
        if (shnum > (file_.size - shoff) / shentsize)
            return Error{"section headers that reach past the end of the file"};
        if (shstrndx < shnum) {
            std::uint8_t s[64];
            if (!file_.read(shoff + shstrndx * shentsize, s, f_.sh_size_of))
                return Error{"cannot be read"};
            names_ = Section{0, 0, le(s + f_.sh_offset, f_.word), le(s + f_.sh_size, f_.word)};
        }
        return sections_as_pieces(shoff, shnum, shentsize, pieces);
    }

private:
    std::optional<Error> read_segments(const std::uint8_t* h)
    {
        const std::uint64_t phoff = le(h + f_.phoff_at, f_.word);
        const std::uint64_t phentsize = le(h + f_.phentsize_at, 2);
        const std::uint64_t phnum = le(h + f_.phnum_at, 2);
        if (phnum > 0 && phentsize < f_.ph_size)
            return Error{"program headers of " + std::to_string(phentsize) + " bytes, too small"};
        if (phoff > file_.size || phnum * phentsize > file_.size - phoff)
            return Error{"program headers that reach past the end of the file"};
        for (std::uint64_t i = 0; i < phnum; ++i) {
            std::uint8_t p[64];
            if (!file_.read(phoff + i * phentsize, p, f_.ph_size))
                return Error{"cannot be read"};
            if (le(p + f_.p_type, 4) != segment_load)
                continue;
            const Segment s{le(p + f_.p_offset, f_.word), le(p + f_.p_vaddr, f_.word), le(p + f_.p_paddr, f_.word),
                            le(p + f_.p_filesz, f_.word), le(p + f_.p_memsz, f_.word)};
            const std::string name = "segment " + std::to_string(i) + " at " + hex_text(s.paddr, 8);
            if (s.filesz > s.memsz)
                return Error{name + " holds more bytes in the file than in memory"};
            if (s.paddr + s.filesz < s.paddr || s.vaddr + s.memsz < s.vaddr)
                return Error{name + " reaches past the end of the address space"};
            segments_.push_back(s);
            indices_.push_back(i);
        }
        return std::nullopt;
    }

    // A file without section headers: the loadable segments' file bytes.
    std::optional<Error> segments_as_pieces(std::vector<Piece>& pieces) const
    {
        for (std::size_t i = 0; i < segments_.size(); ++i) {
            const Segment& s = segments_[i];
            if (s.filesz == 0)
                continue;
            if (!within(s.offset, s.filesz, 0, file_.size))
                return Error{"segment " + std::to_string(indices_[i]) + " at " + hex_text(s.paddr, 8) +
                             " reaches past the end of the file"};
            pieces.push_back(Piece{s.paddr, s.offset, s.filesz});
        }
        std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.address < b.address; });
        return std::nullopt;
    }

    std::optional<Error> sections_as_pieces(std::uint64_t shoff, std::uint64_t shnum, std::uint64_t shentsize,
                                            std::vector<Piece>& pieces)
    {
        std::vector<Section> sections;
        for (std::uint64_t i = 0; i < shnum; ++i) {
            std::uint8_t s[64];
            if (!file_.read(shoff + i * shentsize, s, f_.sh_size_of))
                return Error{"cannot be read"};
            const std::uint64_t size = le(s + f_.sh_size, f_.word);
            if ((le(s + f_.sh_flags, f_.word) & section_alloc) == 0 || le(s + f_.sh_type, 4) == section_nobits ||
                size == 0)
                continue;
            const Section section{le(s + f_.sh_name, 4), le(s + f_.sh_addr, f_.word), le(s + f_.sh_offset, f_.word),
                                  size};
            if (!within(section.offset, size, 0, file_.size))
                return Error{"section " + name_of(section) + " reaches past the end of the file"};
            // The loadable segment that holds the section, in the file and in memory.
            const auto holder = std::find_if(segments_.begin(), segments_.end(), [&](const Segment& g) {
                return within(section.offset, size, g.offset, g.filesz) &&
                       within(section.address, size, g.vaddr, g.memsz);
            });
            if (holder == segments_.end())
                return Error{"section " + name_of(section) + " at " + hex_text(section.address, 8) +
                             " lies in no loadable segment"};
            const std::uint64_t load = section.address - holder->vaddr + holder->paddr;
            if (load + size < load)
                return Error{"section " + name_of(section) + " reaches past the end of the address space"};
            sections.push_back(Section{section.name, load, section.offset, size});
        }
        std::sort(sections.begin(), sections.end(),
                  [](const Section& a, const Section& b) { return a.address < b.address; });
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const Section& s = sections[i];
            if (i > 0 && s.address < sections[i - 1].address + sections[i - 1].size)
                return Error{"sections " + name_of(sections[i - 1]) + " and " + name_of(s) +
                             " overlap at the load address " + hex_text(s.address, 8)};
            add_piece(pieces, s.address, s.offset, s.size);
        }
        return std::nullopt;
    }

    // A section's name from the string table, as far as it can be read.
    std::string name_of(const Section& s) const
    {
        std::uint8_t text[max_name];
        std::size_t n = 0;
        if (s.name < names_.size && within(names_.offset, names_.size, 0, file_.size)) {
            n = static_cast<std::size_t>(std::min<std::uint64_t>(max_name, names_.size - s.name));
            if (!file_.read(names_.offset + s.name, text, n))
                n = 0;
        }
        const std::size_t length = static_cast<std::size_t>(std::find(text, text + n, 0) - text);
        std::string name(reinterpret_cast<const char*>(text), length);
        const bool printable =
            !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
        return printable ? name : "at file offset " + hex_text(s.offset, 8);
    }

    const Source& file_;
    const Layout& f_;
    std::vector<Segment> segments_;
    std::vector<std::uint64_t> indices_; // each loadable segment's place among the program headers
    Section names_{0, 0, 0, 0};          // the section name string table
};

} // namespace

bool looks_like_elf(const std::uint8_t* head, std::size_t size)
{
    return size >= 4 && std::equal(elf_magic, elf_magic + 4, head);
}

std::optional<Error> read_elf(const Source& file, std::vector<Piece>& pieces)
{
    std::uint8_t ident[ident_data + 1];
    if (file.size < sizeof ident || !file.read(0, ident, sizeof ident) || !looks_like_elf(ident, sizeof ident))
        return Error{"not an ELF file"};
    if (ident[ident_data] == data_big_endian)
        return Error{"a big-endian ELF file; only little-endian ones are read"};
    if (ident[ident_data] != data_little_endian)
        return Error{"an ELF file of unknown byte order " + std::to_string(ident[ident_data])};
    if (ident[ident_class] != class_32 && ident[ident_class] != class_64)
        return Error{"an ELF file of unknown class " + std::to_string(ident[ident_class])};
    const Layout& f = ident[ident_class] == class_32 ? layout_32 : layout_64;
    if (file.size < f.header_size)
        return Error{"an ELF header cut short"};
    return Reader(file, f).read(pieces);
}
