// The readers of files with addresses and the writers of Intel HEX and
// S-record, on files written here from the formats' rules.

#include "formats/addressed.h"
#include "formats/elf.h"
#include "formats/intel_hex.h"
#include "formats/srecord.h"

#include "tests/reference/addressed_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::Bytes;

enum class Kind { elf, ihex, srec };

// The verdict on one file. With `error` set, `bytes` stays empty, and after a refusal by the
// reader itself `extent` keeps its {0, 0}, which the seeds test relies on.
struct Outcome {
    std::optional<Error> error;
    Extent extent{0, 0};
    Bytes bytes; // from the lowest address to the highest, gaps 0xFF
};

// Reads a file as the given kind and places what it holds.
Outcome read_as(Kind kind, Bytes file, bool place = true)
{
    std::vector<Piece> pieces;
    auto* p = reinterpret_cast<std::uint8_t*>(file.data());
    const Source source = bytes_source(p, file.size());
    Outcome o;
    o.error = kind == Kind::elf    ? read_elf(source, pieces)
              : kind == Kind::ihex ? read_intel_hex(p, file.size(), pieces)
                                   : read_srecord(p, file.size(), pieces);
    // A file can pass its reader and still be refused here. Both errors land in one field, and the
    // check keeps this step from overwriting the reader's error.
    if (!o.error)
        o.error = extent_of(pieces, o.extent);
    if (!o.error && place) {
        // The buffer starts as zeros, not 0xFF, so the 0xFF that the tests expect in gaps can come
        // from place_pieces alone.
        o.bytes.assign(o.extent.span, '\0');
        EXPECT_TRUE(place_pieces(pieces, source, o.extent, reinterpret_cast<std::uint8_t*>(o.bytes.data())));
    }
    return o;
}

// Two blocks with a gap, out of order, one crossing a 64 KiB boundary.
const std::vector<ref::Block> blocks = {{0x1000FFF8, test::pattern(40, 1)}, {0x10000000, test::pattern(21, 2)}};

// The image both blocks should give. It begins at the lower block, 0x10000000, and ends behind the
// upper one at 0x1000FFF8 + 40 = 0x10010020, so it is 0x10020 bytes long. What lies between the
// two blocks stays 0xFF.
Bytes placed_blocks()
{
    Bytes b(0x10010020 - 0x10000000, '\xFF');
    b.replace(0, 21, blocks[1].bytes);
    b.replace(0xFFF8, 40, blocks[0].bytes);
    return b;
}

// The same two blocks go through four files and must give one image. The higher block stands first
// in `blocks` and in the segment lists, so a reader that took the first address it met for the
// lowest would fail.
TEST(AddressedFiles, EveryFormatGivesTheBytesFromTheLowestAddressWithGapsFilled)
{
    const std::vector<std::pair<Kind, Bytes>> files = {
        {Kind::ihex, ref::ihex_file(blocks)},
        {Kind::srec, ref::srec_file(blocks, 3)},
        {Kind::elf, ref::elf_file(false, {{0x1000FFF8, blocks[0].bytes}, {0x10000000, blocks[1].bytes}})},
        {Kind::elf, ref::elf_file(true, {{0x1000FFF8, blocks[0].bytes}, {0x10000000, blocks[1].bytes}})},
    };
    for (const auto& [kind, file] : files) {
        const Outcome o = read_as(kind, file);
        ASSERT_FALSE(o.error) << o.error->message;
        EXPECT_EQ(o.extent.low, 0x10000000u);
        EXPECT_TRUE(test::same_bytes(placed_blocks(), o.bytes));
    }
}

TEST(AddressedFiles, RecordVariants)
{
    // Intel HEX: a segment address record, start addresses, CR LF line ends.
    std::string hex = ref::ihex_record(2, 0, test::from_hex("1000")) + ref::ihex_record(0, 0x10, "ab") +
                      ref::ihex_record(3, 0, test::from_hex("00000000")) +
                      ref::ihex_record(5, 0, test::from_hex("00000000")) + ref::ihex_record(1, 0, "");
    std::string crlf;
    for (char c : hex)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string cr = "\xEF\xBB\xBF";
    for (char c : hex)
        cr += c == '\n' ? '\r' : c;
    // The last variant has blank lines behind the end-of-file record. Those are allowed there,
    // while a further record is an error.
    for (const std::string& text : {hex, crlf, cr, hex + "\n\n \t\n"}) {
        const Outcome o = read_as(Kind::ihex, text);
        ASSERT_FALSE(o.error) << o.error->message;
        // The segment record's 0x1000 counts in units of 16 bytes: 0x1000 * 16 plus the data
        // record's offset 0x10 is 0x10010. The start address records add no bytes and move
        // nothing.
        EXPECT_EQ(o.extent.low, 0x10010u);
        EXPECT_EQ(o.bytes, "ab");
    }
    // S-record: S1 and S2 data, a count record, no line break at the end.
    std::string srec = ref::srec_record(1, 0x1234, "xy") + ref::srec_record(2, 0x1236, "z") +
                       ref::srec_record(5, 2, "") + ref::srec_record(9, 0, "");
    srec.pop_back();
    const Outcome o = read_as(Kind::srec, srec);
    ASSERT_FALSE(o.error) << o.error->message;
    // S1 puts two bytes at 0x1234 and S2 goes on at 0x1236 with a wider address, so the data join
    // without a gap. The count record carries its 2 in the address field, and it matches the two
    // data records.
    EXPECT_EQ(o.extent.low, 0x1234u);
    EXPECT_EQ(o.bytes, "xyz");
}

// Memory without file bytes must not count. If the .bss-only segment at 0x20000000 did, the image
// would span more than 0x18000000 bytes; if the note at 0x08000100 did, it would end in a gap and
// the note.
TEST(AddressedFiles, ElfTakesFileBytesOfLoadableSegmentsOnly)
{
    // 100 is 0x64, so "tail" at 0x08000064 follows the code directly. The code segment's .bss
    // reaches over that address too, which is no overlap, as it has no bytes in the file.
    const Bytes code = test::pattern(100, 3);
    for (bool is64 : {false, true}) {
        const Outcome o = read_as(Kind::elf, ref::elf_file(is64, {
                                                                     {0x20000000, "", 0x400},    // .bss only
                                                                     {0x08000000, code, 0x200},  // .data + .bss
                                                                     {0x08000100, "note", 0, 4}, // not loadable
                                                                     {0x08000064, "tail"},       // right behind
                                                                 }));
        ASSERT_FALSE(o.error) << o.error->message;
        EXPECT_EQ(o.extent.low, 0x08000000u);
        EXPECT_TRUE(test::same_bytes(code + "tail", o.bytes)) << is64;
    }
}

// The image is made of the sections here, not of whole segments. .data shows link and load address
// apart: it is linked to 0x20000000, but its file offset 0x900 is where a segment with the
// physical address 0x10000900 starts, so its bytes go there.
TEST(AddressedFiles, ElfGivesItsAllocatedSectionsAtTheirLoadAddresses)
{
    // As a linker lays out a firmware linked behind a header: the first
    // loadable segment starts at the file's start, so it holds the ELF
    // headers; a configuration block at a fixed address leaves a gap of zeros
    // in the file; initialised data linked to RAM is loaded behind the code.
    const Bytes code = test::pattern(0x40, 1), config = "config", data = "data!", note = "note";
    for (bool is64 : {false, true}) {
        const Bytes file =
            ref::elf_sections_file(is64,
                                   {{0, 0x10000000, 0x10000000, 0x808, 0x808},
                                    {0x900, 0x20000000, 0x10000900, 5, 0x100}, // .data with its .bss behind it
                                    {0x1000, 0x30000000, 0x30000000, 0, 0x10}},
                                   {{".text", 0x10000100, 0x100, code},
                                    {".config", 0x10000800, 0x800, config},
                                    {".data", 0x20000000, 0x900, data},
                                    {".bss", 0x20000005, 0x905, "", 8, 2, 0xFB},  // no contents
                                    {".comment", 0, 0xA00, note, 1, 0},           // not allocated
                                    {".empty", 0x10000700, 0x700, "", 1, 2, 0}}); // no bytes
        const Outcome o = read_as(Kind::elf, file);
        ASSERT_FALSE(o.error) << o.error->message;
        EXPECT_EQ(o.extent.low, 0x10000100u);
        // Covers 0x10000100 up to 0x10000905, the end of .data, so the offsets below are 0x100
        // less: .config at 0x800 goes to 0x700. Bytes of a segment that no section holds are
        // expected as 0xFF, even the two between .config's end at 0x806 and the segment's at
        // 0x808.
        Bytes expected(0x905 - 0x100, '\xFF');
        expected.replace(0, code.size(), code);
        expected.replace(0x700, config.size(), config);
        expected.replace(0x800, data.size(), data);
        EXPECT_TRUE(test::same_bytes(expected, o.bytes)) << is64;
    }
}

TEST(AddressedFiles, ElfLoadsEachSectionThroughTheFirstSegmentThatHoldsIt)
{
    // A segment holds a section when it holds its bytes in the file and its
    // address range in memory; the section is loaded at the first such
    // segment's physical address plus its offset in that segment's file
    // bytes. Segment offsets here lie past the program headers, which 70
    // more fill when `padded`.
    struct Case {
        const char* rule;
        std::vector<ref::ElfSegment> segments;
        std::vector<ref::ElfSection> sections;
        // Zero marks a case that must fail, so a case that loads at address 0 cannot be written in
        // this table.
        std::uint64_t low;
        Bytes bytes; // from `low`, gaps 0xFF; the error message when `low` is 0
    };
    // 7 is the segment type PT_TLS; 0x402 joins the section flags SHF_ALLOC (0x2) and SHF_TLS
    // (0x400). In the first thread-local case both segments share file bytes and memory but not
    // the physical address, so .tdata goes to 0x08000100 through one and .data to 0x08000010
    // through the other, with 0xEC bytes of filler between them.
    const std::uint32_t tls = 7, tls_flags = 0x402;
    // In the second case .a is linked at 0x20000800, but its file offset 0x1010 lies 0x10 into a
    // segment that starts at 0x1000, so it loads at 0x08000000 + 0x10. By the same sum .c goes to
    // 0x08000020 and .b to 0x08000080, hence the 12 and 0x5C filler bytes. In the third case .t
    // ends at 0x20000102, past the segment's memory end at 0x20000100, so no segment holds it.
    const Case cases[] = {
        {"where the segment maps it",
         {{0x1000, 0x20000000, 0x08000000, 0x100, 0x100}},
         {{".t", 0x20000010, 0x1010, "abcd"}},
         0x08000010,
         "abcd"},
        {"linked elsewhere in the segment's memory: by its place in the file bytes",
         {{0x1000, 0x20000000, 0x08000000, 0x100, 0x1000}},
         {{".a", 0x20000800, 0x1010, "abcd"}, {".b", 0x20000000, 0x1080, "efgh"}, {".c", 0x200000FC, 0x1020, "ijkl"}},
         0x08000010,
         "abcd" + Bytes(12, '\xFF') + "ijkl" + Bytes(0x5C, '\xFF') + "efgh"},
        {"its memory outside the segment's, before or behind it",
         {{0x1000, 0x20000000, 0x08000000, 0x100, 0x100}},
         {{".t", 0x200000FE, 0x1010, "abcd"}},
         0,
         "section .t at 0x200000fe lies in no loadable segment"},
        {"",
         {{0x1000, 0x20000000, 0x08000000, 0x100, 0x100}},
         {{".t", 0x1FFFFFFE, 0x1010, "abcd"}},
         0,
         "section .t at 0x1ffffffe lies in no loadable segment"},
        {"a segment that holds its bytes but not its memory is passed over",
         {{0x1000, 0x30000000, 0x09000000, 0x100, 0x100}, {0x1000, 0x20000000, 0x08000000, 0x100, 0x100}},
         {{".t", 0x20000010, 0x1010, "abcd"}},
         0x08000010,
         "abcd"},
        {"segments that agree: the first",
         {{0x1080, 0x20000080, 0x08000080, 0x10, 0x10}, {0x1000, 0x20000000, 0x08000000, 0x100, 0x100}},
         {{".t", 0x20000080, 0x1080, "abcd"}},
         0x08000080,
         "abcd"},
        // The pair named is the first disagreement in a walk from the greatest
        // file offset down: the segment there against the one of the least
        // index walked before it.
        {"two that disagree, named as the walk down the offsets meets them",
         {{0x1000, 0x20000000, 0x08000000, 0x100, 0x100},
          {0x1040, 0x20000040, 0x08000040, 0x80, 0x80},
          {0x1070, 0x20000070, 0x09000070, 0x20, 0x20},
          {0x1080, 0x20000080, 0x08000080, 0x10, 0x10}},
         {{".t", 0x20000080, 0x1080, "abcd"}},
         0,
         "section .t lies in segments 2 and 3, which load it at different addresses"},
        {"",
         {{0x1060, 0x20000060, 0x09000060, 0x30, 0x30},
          {0x1080, 0x20000080, 0x08000080, 0x10, 0x10},
          {0x1000, 0x20000000, 0x08000000, 0x100, 0x100},
          {0x1070, 0x20000070, 0x08000070, 0x20, 0x20}},
         {{".t", 0x20000080, 0x1080, "abcd"}},
         0,
         "section .t lies in segments 0 and 1, which load it at different addresses"},
        {"thread-local sections are held by PT_TLS segments, the others by PT_LOAD ones",
         {{0x1000, 0x20000000, 0x08000000, 0x100, 0x100}, {0x1000, 0x20000000, 0x08000100, 0x100, 0x100, tls}},
         {{".tdata", 0x20000000, 0x1000, "tls!", 1, tls_flags}, {".data", 0x20000010, 0x1010, "data"}},
         0x08000010,
         "data" + Bytes(0xEC, '\xFF') + "tls!"},
        {"",
         {{0x1000, 0x20000000, 0x08000000, 0x100, 0x100}},
         {{".tdata", 0x20000000, 0x1000, "tls!", 1, tls_flags}},
         0,
         "section .tdata at 0x20000000 lies in no loadable segment"},
        {"the first section in the table with an error names it",
         {{0x1000, 0x20000000, 0x08000000, 0x100, 0x100}},
         {{".orphan", 0x30000000, 0x1010, "abcd"}, {".odd", 0x20000020, 0x1020, "efgh", 12}},
         0,
         "section .orphan at 0x30000000 lies in no loadable segment"},
        {"",
         {{0x1000, 0x20000000, 0x08000000, 0x100, 0x100}},
         {{".odd", 0x20000020, 0x1020, "efgh", 12}, {".orphan", 0x30000000, 0x1010, "abcd"}},
         0,
         "section .odd is of the unknown type 0x0000000c"},
    };
    // Segments that hold every byte of the file but no section's memory,
    // behind the others: each section's walk through the segments that
    // hold it in the file is long, and the search for many answers.
    const std::vector<ref::ElfSegment> padding(70, {0, 0x70000000, 0x70000000, 0x10000, 0x10000});
    const char* rule = "";
    for (const Case& c : cases) {
        rule = *c.rule ? c.rule : rule;
        for (bool padded : {false, true}) {
            // A copy, since the case is const and read twice. The padding goes behind the case's
            // own segments, which so keep the indexes that the messages name.
            std::vector<ref::ElfSegment> segments = c.segments;
            if (padded)
                segments.insert(segments.end(), padding.begin(), padding.end());
            const Outcome o = read_as(Kind::elf, ref::elf_sections_file(false, segments, c.sections));
            if (c.low == 0) {
                ASSERT_TRUE(o.error) << rule;
                // Compared whole, so the segment numbers count. In the second disagreement the
                // walk meets segment 1 at offset 0x1080, then 3 at 0x1070, both loading .t at
                // 0x08000080, then 0 at 0x1060, which gives 0x09000060 + 0x20 = 0x09000080. Of 1
                // and 3, walked before it, 1 is the least index, hence "segments 0 and 1".
                EXPECT_EQ(o.error->message, c.bytes) << rule << (padded ? ", padded" : "");
                continue;
            }
            ASSERT_FALSE(o.error) << rule << ": " << o.error->message;
            EXPECT_EQ(o.extent.low, c.low) << rule;
            EXPECT_TRUE(test::same_bytes(c.bytes, o.bytes)) << rule << (padded ? ", padded" : "");
        }
    }
}

TEST(AddressedFiles, MalformedFilesNameTheirFaultAndLine)
{
    const std::string good = ref::ihex_record(0, 0, "abc");
    std::string bad_sum = good;
    // The last character is the line break, so this changes the checksum's last digit. The sum
    // here is 0xD7, and flipping the lowest bit turns 7 into 6, still a hex digit, so the reader
    // meets a wrong sum and not a bad digit. An 'F' would have become 'G'.
    bad_sum[bad_sum.size() - 2] ^= 1;
    std::string s_bad_sum = ref::srec_record(1, 0, "abc");
    s_bad_sum[s_bad_sum.size() - 2] ^= 1;
    struct Case {
        Kind kind;
        Bytes file;
        const char* message;
        // Counted from 1, blank lines included; 0 for the ELF files and for faults of no single
        // line, such as two records that cover one address.
        std::uint64_t line;
    };
    Bytes big_endian = ref::elf_file(false, {{0, "x"}});
    // Byte 5 of an ELF file gives its byte order, 2 for big-endian. Byte 4, changed below, gives
    // its class, where 3 is not defined.
    big_endian[5] = 2;
    Bytes other_class = ref::elf_file(false, {{0, "x"}});
    other_class[4] = 3;
    Bytes past_end = ref::elf_file(true, {{0, "xyz"}});
    past_end.pop_back();
    // A 32-bit ELF header takes 52 bytes and a program header 32, so two need 52 + 64 = 116. At 92
    // the cut falls inside the second one.
    const Bytes headers_cut = ref::elf_file(false, {{0, ""}, {0, ""}}).substr(0, 52 + 40);
    const ref::ElfSegment flash{0x100, 0x1000, 0x1000, 0x10, 0x10};
    // No program headers, and an entry size of 0 for them.
    Bytes no_segments = ref::elf_sections_file(false, {}, {{".t", 0x1000, 0x100, "x"}});
    // Offset 42 of a 32-bit ELF header is the program headers' entry size. With no entries to
    // read, a 0 there must pass, so that the file is refused for its section and not for its
    // header.
    ref::put_le(no_segments, 42, 0, 2);
    const Case cases[] = {
        {Kind::ihex, good + bad_sum + ref::ihex_record(1, 0, ""), "checksum mismatch", 2},
        {Kind::ihex, good + ref::ihex_record(1, 0, "") + "\n" + good, "a record after the end-of-file record", 4},
        {Kind::srec, ref::srec_record(1, 0, "abc") + ref::srec_record(9, 0, "") + "  \n" + ref::srec_record(1, 9, "d"),
         "a record after the termination record", 4},
        {Kind::srec, ref::srec_record(1, 0, "abc") + ref::srec_record(9, 0, "x"), "a termination record with data", 2},
        {Kind::srec, ref::srec_record(1, 0, "abc") + ref::srec_record(5, 2, ""),
         "a count record of 2 data records after 1", 2},
        {Kind::elf, ref::elf_sections_file(false, {flash}, {{".orphan", 0x2000, 0x100, "x"}}),
         "section .orphan at 0x00002000 lies in no loadable segment", 0},
        {Kind::elf, no_segments, "section .t at 0x00001000 lies in no loadable segment", 0},
        {Kind::elf, ref::elf_sections_file(false, {flash}, {{".a", 0x1000, 0x100, "abcd"}, {".b", 0x1002, 0x102, "e"}}),
         "sections .a and .b overlap at the load address 0x00001002", 0},
        {Kind::elf, ref::elf_sections_file(true, {flash}, {{".big", 0x1000, 0x100, "abcd", 1, 2, 1u << 20}}),
         "section .big reaches past the end of the file", 0},
        {Kind::elf, ref::elf_sections_file(false, {{0x100, 0x1000, 0x1000, 0x10, 0x8}}, {{".t", 0x1000, 0x100, "x"}}),
         "segment 0 at 0x00001000 holds more bytes in the file than in memory", 0},
        {Kind::ihex, good + ":03000000ab" + "\n", "length does not match", 2},
        {Kind::ihex, good + ":0300000061G263E9\n" + ref::ihex_record(1, 0, ""), "not a hex digit", 2},
        {Kind::ihex, good + ref::ihex_record(6, 0, "") + ref::ihex_record(1, 0, ""), "unknown record type 6", 2},
        {Kind::ihex, good + "\n" + ref::ihex_record(1, 0, ""), "not an Intel HEX record", 2},
        {Kind::ihex, good + ref::ihex_record(1, 0, "x"), "end-of-file record with data", 2},
        {Kind::ihex, good + ref::ihex_record(4, 0, "x") + ref::ihex_record(1, 0, ""), "without two bytes", 2},
        {Kind::ihex, good + good, "no end-of-file record", 2},
        {Kind::ihex, good + ref::ihex_record(0, 2, "d") + ref::ihex_record(1, 0, ""), "cover the address 0x00000002",
         0},
        {Kind::srec, ref::srec_record(1, 0, "abc") + s_bad_sum, "checksum mismatch", 2},
        {Kind::srec, ref::srec_record(1, 0, "abc") + "S4030000FC\n", "S4", 2},
        {Kind::srec, "S1050000\n", "length does not match", 1},
        {Kind::srec, "S101FE\n", "too short", 1},
        {Kind::srec, ref::srec_record(1, 0, "ab") + ref::srec_record(1, 1, "c") + ref::srec_record(9, 0, ""),
         "cover the address 0x00000001", 0},
        {Kind::elf, big_endian, "big-endian", 0},
        {Kind::elf, other_class, "unknown class 3", 0},
        {Kind::elf, past_end, "segment 0 at 0x00000000 reaches past the end of the file", 0},
        {Kind::elf, headers_cut, "program headers that reach past the end", 0},
        {Kind::elf,
         Bytes("\x7F"
               "ELF\x01\x01",
               6),
         "header cut short", 0},
    };
    for (const Case& c : cases) {
        const Outcome o = read_as(c.kind, c.file);
        ASSERT_TRUE(o.error) << c.message;
        EXPECT_NE(o.error->message.find(c.message), std::string::npos) << o.error->message;
        EXPECT_EQ(o.error->line, c.line) << c.message;
    }
}

// Detection is looser than reading: it has to accept damaged Intel HEX files, so that the reader
// can name the line, and still turn away text and binaries that happen to begin with a colon or an
// S.
TEST(AddressedFiles, TheFirstLineTellsTheFormat)
{
    const auto p = [](const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); };
    const std::string hex = ref::ihex_file(blocks), srec = ref::srec_file(blocks);
    EXPECT_TRUE(looks_like_intel_hex(p(hex), hex.size()));
    EXPECT_FALSE(looks_like_intel_hex(p(srec), srec.size()));
    EXPECT_TRUE(looks_like_srecord(p(srec), srec.size()));
    EXPECT_FALSE(looks_like_srecord(p(hex), hex.size()));
    // A fitting first character is not enough: plain text behind it, a mark that stands alone and
    // empty input are refused by both functions.
    for (const std::string& other : {std::string(":not a record\n"), std::string("S9 is not one\n"), std::string(":"),
                                     std::string("S"), std::string()}) {
        EXPECT_FALSE(looks_like_intel_hex(p(other), other.size())) << other;
        EXPECT_FALSE(looks_like_srecord(p(other), other.size())) << other;
    }
    const Bytes elf = ref::elf_file(false, {});
    EXPECT_TRUE(looks_like_elf(p(elf), elf.size()));
    EXPECT_FALSE(looks_like_elf(p(hex), hex.size()));
    // A damaged first line, a byte order mark, blank lines or CR line ends
    // still read as records, so that the damage is reported with its line.
    for (const std::string& text : {std::string(":10000000ZZ\n"), "\xEF\xBB\xBF" + hex, std::string(":0\r:1\r"),
                                    "\n \t\r\n" + hex, std::string(":10\x00\x01\x02", 6)})
        EXPECT_TRUE(looks_like_intel_hex(p(text), text.size())) << text;
    // "S1zz" is the one refused, as no hex digit follows its type, while ":10000000ZZ" passes
    // above on its good start. "S30" shows that a single digit before a lone CR is enough.
    for (const std::string& text : {std::string("S1zz\n"), "\xEF\xBB\xBF" + srec, std::string("S30\r")})
        EXPECT_EQ(looks_like_srecord(p(text), text.size()), text != "S1zz\n") << text;
    const std::string binary(":\x01\x02", 3), binary_s("S1\x80", 3);
    EXPECT_FALSE(looks_like_intel_hex(p(binary), binary.size()));
    EXPECT_FALSE(looks_like_srecord(p(binary_s), binary_s.size()));
}

TEST(AddressedFiles, WrittenRecordsParseBackToTheBytesAtTheirAddresses)
{
    const Bytes image = test::pattern(0x10000 + 77, 9);
    // 0x0800FFF0 lies 16 bytes before a 64 KiB boundary, so the image crosses two of them.
    // 0xFFFEFFB3 + 0x1004D is 0x100000000, so there the last byte lies at 0xFFFFFFFF, and an end
    // address kept in 32 bits would wrap to 0.
    for (std::uint32_t base : {0u, 0x0800FFF0u, 0xFFFEFFB3u}) {
        std::string hex, srec;
        write_intel_hex(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), base,
                        [&](std::string_view t) { hex += t; });
        write_srecord(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), base, "image.srec",
                      [&](std::string_view t) { srec += t; });
        for (const std::string* text : {&hex, &srec}) {
            const auto bytes = ref::parse_records(*text);
            ASSERT_EQ(bytes.size(), image.size());
            EXPECT_EQ(bytes.begin()->first, base);
            std::size_t i = 0;
            for (const auto& [address, value] : bytes) {
                ASSERT_EQ(address, std::uint64_t{base} + i);
                // Plain char may be signed; without the cast a byte such as 0x80 would compare as
                // a negative number.
                ASSERT_EQ(value, static_cast<unsigned char>(image[i])) << i;
                ++i;
            }
        }
        EXPECT_EQ(hex.substr(hex.size() - 12), ":00000001FF\n");
        EXPECT_EQ(srec.substr(0, 2), "S0");
        // 'S' is no hex digit, so rfind can match only where a record starts. Comparing through to
        // the end shows that the S7 record comes last and carries the base as its address.
        EXPECT_EQ(srec.substr(srec.rfind("S7")), ref::srec_record(7, base, ""));
        // And they read back through the readers.
        for (const auto& [kind, text] : {std::pair{Kind::ihex, hex}, std::pair{Kind::srec, srec}}) {
            const Outcome o = read_as(kind, text);
            ASSERT_FALSE(o.error) << o.error->message;
            EXPECT_EQ(o.extent.low, base);
            EXPECT_TRUE(test::same_bytes(image, o.bytes));
        }
    }
}

TEST(AddressedFiles, FuzzSeedsGetTheirVerdicts)
{
    // Extents as the formats' rules give them (and, for the files that the
    // GNU toolchain made, as objcopy's gap-filled binary is long).
    struct Seed {
        Kind kind;
        const char* name;
        bool ok;
        Extent extent;
    };
    const Seed seeds[] = {
        {Kind::elf, "elf/arm32.elf", true, {0x08000000, 0x20}},
        {Kind::elf, "elf/two64.elf", true, {0x10000000, 0x109}},
        {Kind::elf, "elf/arm-gaps.elf", true, {0x10000000, 2280}},
        {Kind::elf, "elf/arm-offset.elf", true, {0x10000100, 252}},
        // 72 segments over the whole file, each section in all of them.
        {Kind::elf, "elf/overlapping.elf", true, {0x08000934, 71}},
        // A record that crosses the end of its type-02 segment.
        {Kind::ihex, "intel_hex/two-blocks.hex", false, {0, 0}},
        {Kind::ihex, "intel_hex/bad-checksum.hex", false, {0, 0}},
        {Kind::srec, "srecord/all-types.srec", true, {0x100, 0x08000020 - 0x100}},
    };
    for (const Seed& s : seeds) {
        // Placing is turned off, since the extent is all that is compared and all-types.srec alone
        // spans 0x08000020 - 0x100 bytes, nearly 128 MiB.
        const Outcome o = read_as(s.kind, test::read_file(std::string(FUZZ_CORPUS_DIR) + "/" + s.name), false);
        EXPECT_EQ(!o.error, s.ok) << s.name << (o.error ? ": " + o.error->message : "");
        EXPECT_EQ(o.extent.low, s.extent.low) << s.name;
        EXPECT_EQ(o.extent.span, s.extent.span) << s.name;
    }
}

} // namespace
