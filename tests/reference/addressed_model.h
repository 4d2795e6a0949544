/*
 * Gives tests a plain counterpart for files that carry addresses. parse_records turns record text
 * into a map from address to byte, while two builders produce ELF files for either word size.
 * elf_file puts segment bytes one after another behind the headers; elf_sections_file starts from
 * its bare header, puts section bytes at the offsets the caller names and appends the section
 * headers. Both builders write numbers through put_le, into a buffer already grown to hold them,
 * and do not check that the layout they are given makes sense.
 */
#pragma once

// ELF, Intel HEX and S-record files written and read here from the formats'
// rules, independent of the code under test.

#include "tests/reference/record_model.h"
#include "tests/support/test_support.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ref {

// ---- Text back to bytes -------------------------------------------------

// The bytes that an Intel HEX or S-record text holds, by address; throws on
// anything malformed.
inline std::map<std::uint64_t, unsigned char> parse_records(const std::string& text)
{
    std::map<std::uint64_t, unsigned char> bytes;
    // The upper address part set by a type 4 record, which holds for the data records after it
    // until another one comes.
    std::uint64_t base = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        // The last line may lack its newline; the loop then ends here.
        at = end == std::string::npos ? text.size() : end + 1;
        // An Intel HEX line has a one-character mark, an S-record two: the S and its type digit.
        // The rest is hex pairs.
        Bytes raw = test::from_hex(line.substr(line[0] == ':' ? 1 : 2));
        unsigned sum = 0;
        for (unsigned char c : raw)
            sum += c;
        if (line[0] == ':') {
            // With the checksum included, the bytes add up to 0 modulo 256. The 5 are the count,
            // two address bytes, type and checksum. For :0100000041BE the sum is 0x100 and there
            // are 6 bytes, 5 + 1.
            if ((sum & 0xFF) != 0 || raw.size() != 5u + static_cast<unsigned char>(raw[0]))
                throw std::runtime_error("bad record " + line);
            const unsigned type = static_cast<unsigned char>(raw[3]);
            const std::uint64_t address = static_cast<unsigned char>(raw[1]) << 8 | static_cast<unsigned char>(raw[2]);
            // The two data bytes are address bits 16 to 31: 10 00 gives a base of 0x10000000.
            if (type == 4)
                base = (std::uint64_t{static_cast<unsigned char>(raw[4])} << 8 | static_cast<unsigned char>(raw[5]))
                       << 16;
            // Data starts at raw[4], and i + 1 leaves out the checksum at the end. Records of
            // other types are checked but store nothing.
            if (type == 0)
                for (std::size_t i = 4; i + 1 < raw.size(); ++i)
                    bytes[base + address + i - 4] = static_cast<unsigned char>(raw[i]);
        } else {
            // An S-record's checksum is the complement of the sum, so the total ends in 0xFF. Its
            // count covers all that follows it, checksum included, hence just 1 more.
            if ((sum & 0xFF) != 0xFF || raw.size() != 1u + static_cast<unsigned char>(raw[0]))
                throw std::runtime_error("bad record " + line);
            const int type = line[1] - '0';
            // Only S3 records, with their four-byte address, yield data; other types are checked
            // and then passed over.
            if (type == 3) {
                std::uint64_t address = 0;
                for (int i = 1; i <= 4; ++i)
                    address = address << 8 | static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]);
                for (std::size_t i = 5; i + 1 < raw.size(); ++i)
                    bytes[address + i - 5] = static_cast<unsigned char>(raw[i]);
            }
        }
    }
    return bytes;
}

// ---- ELF ----------------------------------------------------------------

struct Segment {
    std::uint64_t paddr;
    Bytes bytes;             // in the file
    std::uint64_t memsz = 0; // 0: as many as in the file
    std::uint32_t type = 1;  // PT_LOAD
};

// Overwrites n bytes in place, lowest first: 0x1234 with n = 2 becomes 34 12. The buffer must
// already reach at + n, and n may be at most 8, the width of v.
inline void put_le(Bytes& b, std::size_t at, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// An executable of either class, little-endian: header, program headers, then
// each segment's bytes.
inline Bytes elf_file(bool is64, const std::vector<Segment>& segments)
{
    const std::size_t ehsize = is64 ? 64 : 52, phentsize = is64 ? 56 : 32, word = is64 ? 8 : 4;
    // Zero-filled, so the header fields not set below, such as the entry point, read as 0.
    Bytes b(ehsize + phentsize * segments.size(), '\0');
    // The literal is split because E is a hex digit: in one piece, the escape would run on and
    // take it in.
    b.replace(0, 4,
              "\x7F"
              "ELF");
    b[4] = is64 ? 2 : 1;
    b[5] = 1; // little-endian
    b[6] = 1;
    put_le(b, 16, 2, 2);  // executable
    put_le(b, 18, 40, 2); // ARM
    put_le(b, 20, 1, 4);
    // The program headers follow the file header directly, so their offset equals the header's
    // size.
    put_le(b, is64 ? 32 : 28, ehsize, static_cast<int>(word)); // e_phoff
    put_le(b, is64 ? 52 : 40, ehsize, 2);
    put_le(b, is64 ? 54 : 42, phentsize, 2);
    put_le(b, is64 ? 56 : 44, segments.size(), 2);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        const std::size_t h = ehsize + i * phentsize;
        // Taken before the bytes are appended, so it is where this segment starts in the file.
        const std::size_t offset = b.size();
        b += s.bytes;
        const std::uint64_t memsz = s.memsz ? s.memsz : s.bytes.size();
        put_le(b, h, s.type, 4);
        // The 64-bit entry keeps its flags right after the type, which is why its offset starts at
        // 8 and not at 4. The flags stay 0 in both classes.
        if (is64) {
            put_le(b, h + 8, offset, 8);
            put_le(b, h + 16, s.paddr + 0x1000, 8); // virtual addresses differ: the physical one counts
            put_le(b, h + 24, s.paddr, 8);
            put_le(b, h + 32, s.bytes.size(), 8);
            put_le(b, h + 40, memsz, 8);
        } else {
            put_le(b, h + 4, offset, 4);
            put_le(b, h + 8, s.paddr + 0x1000, 4);
            put_le(b, h + 12, s.paddr, 4);
            put_le(b, h + 16, s.bytes.size(), 4);
            put_le(b, h + 20, memsz, 4);
        }
    }
    return b;
}

// ---- ELF with section headers -------------------------------------------

struct ElfSegment {
    std::uint64_t offset, vaddr, paddr, filesz, memsz;
    std::uint32_t type = 1; // PT_LOAD
};

struct ElfSection {
    std::string name;
    std::uint64_t addr, offset;
    Bytes bytes;             // written at offset; none for NOBITS
    std::uint32_t type = 1;  // SHT_PROGBITS; 8 is SHT_NOBITS
    std::uint64_t flags = 2; // SHF_ALLOC
    // Needed for a NOBITS section, which takes up memory but brings no bytes.
    std::uint64_t size = 0;  // 0: as many as bytes
};

// An executable as a linker lays it out: header and program headers at the
// start, each section's bytes at its file offset (zeros between them), then
// the section name table and the section headers.
inline Bytes elf_sections_file(bool is64, const std::vector<ElfSegment>& segments,
                               const std::vector<ElfSection>& sections)
{
    const std::size_t ehsize = is64 ? 64 : 52, phentsize = is64 ? 56 : 32, shentsize = is64 ? 64 : 40,
                      word = is64 ? 8 : 4;
    // Called without segments for the file header alone; the segment count, 0 so far, is set again
    // below once there is room for the entries.
    Bytes b = elf_file(is64, {});
    b.resize(ehsize + phentsize * segments.size(), '\0');
    put_le(b, is64 ? 56 : 44, segments.size(), 2);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const ElfSegment& g = segments[i];
        const std::size_t h = ehsize + i * phentsize;
        put_le(b, h, g.type, 4);
        // Where each field of v lies within a program header, in the same order.
        const std::size_t at[5] = {is64 ? 8u : 4u, is64 ? 16u : 8u, is64 ? 24u : 12u, is64 ? 32u : 16u,
                                   is64 ? 40u : 20u};
        const std::uint64_t v[5] = {g.offset, g.vaddr, g.paddr, g.filesz, g.memsz};
        for (int k = 0; k < 5; ++k)
            put_le(b, h + at[k], v[k], static_cast<int>(word));
    }
    for (const ElfSection& s : sections) {
        // Grows the file but never shrinks it, so sections may come in any order of offset. Even
        // one without bytes needs this, as replace throws when its position is past the end.
        if (b.size() < s.offset + s.bytes.size())
            b.resize(s.offset + s.bytes.size(), '\0');
        b.replace(s.offset, s.bytes.size(), s.bytes);
    }
    // Starts with a NUL, so that name offset 0 is the empty name. A first section .text then lies
    // at 1 and the next name at 7.
    std::string names(1, '\0');
    std::vector<std::size_t> name_at;
    for (const ElfSection& s : sections) {
        name_at.push_back(names.size());
        names += s.name + '\0';
    }
    const std::size_t names_at = b.size();
    name_at.push_back(names.size());
    names += std::string(".shstrtab") + '\0';
    b += names;
    const std::size_t shoff = b.size();
    // Two more than the sections: entry 0, which ELF reserves and which stays all zeros, and the
    // name table's own entry.
    b.resize(shoff + shentsize * (sections.size() + 2), '\0');
    // Fills one section header; the fields it does not set, such as link and alignment, stay 0.
    const auto header = [&](std::size_t index, std::size_t name, std::uint32_t type, std::uint64_t flags,
                            std::uint64_t addr, std::uint64_t offset, std::uint64_t size) {
        const std::size_t h = shoff + index * shentsize;
        put_le(b, h, name, 4);
        put_le(b, h + 4, type, 4);
        put_le(b, h + 8, flags, static_cast<int>(word));
        put_le(b, h + (is64 ? 16 : 12), addr, static_cast<int>(word));
        put_le(b, h + (is64 ? 24 : 16), offset, static_cast<int>(word));
        put_le(b, h + (is64 ? 32 : 20), size, static_cast<int>(word));
    };
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const ElfSection& s = sections[i];
        header(i + 1, name_at[i], s.type, s.flags, s.addr, s.offset, s.size ? s.size : s.bytes.size());
    }
    // Type 3 is SHT_STRTAB. The table has no address, since it is not loaded.
    header(sections.size() + 1, name_at.back(), 3, 0, 0, names_at, names.size());
    // These fields wait until now because the table's place depends on all the bytes before it.
    // With three sections there are 5 entries, and the name table is number 4.
    put_le(b, is64 ? 40 : 32, shoff, static_cast<int>(word));
    put_le(b, is64 ? 58 : 46, shentsize, 2);
    put_le(b, is64 ? 60 : 48, sections.size() + 2, 2);
    put_le(b, is64 ? 62 : 50, sections.size() + 1, 2);
    return b;
}

} // namespace ref
