// Inputs of every format read through the image library, on bytes in memory:
// the format told by content, what counts as no data, the limits, the warning
// of a sparse input, and an ELF file read by its headers only.

#include "image/input.h"

#include "formats/intel_hex.h"
#include "formats/srecord.h"
#include "image/file_names.h"
#include "image/values.h"

#include "tests/reference/addressed_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using test::Bytes;

// Feeds byte strings to read_input and compares the format, lowest address, placed bytes or error
// with values worked out from the fixtures. The usual path is read(), which wraps the bytes in a
// source, reads them and lets the Input place its bytes in a buffer; `placed` stays empty after an
// error or for a span above 1 MiB. Tables of cases go through it in loops. Other tests go beneath
// it, with a source that counts what is asked of it, the two record readers called directly, or
// the functions that judge a file by its name. The constants `hex` and `hint` are shared between
// tests.
struct Read {
    std::optional<Error> error;
    Input input;
    Bytes placed;
};

// `file` is handed on as a pointer and a size, so it has to outlive the reading. Callers often
// pass a temporary, which is why the bytes are placed before this returns. An error is handed back
// unchecked, so a caller tests `error` before it looks at the other fields.
Read read(const Bytes& file, InputFormat format = InputFormat::automatic, std::uint64_t limit = 1u << 30)
{
    Read r;
    r.error = read_input(bytes_source(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), format, limit,
                         r.input);
    // A larger span is not placed: the sparse file below spans 0x18000004 bytes, about 384 MiB,
    // for 12 bytes of data. Tests of such inputs must not compare `placed`, which is then empty.
    if (!r.error && r.input.extent.span <= (1u << 20)) {
        // Zeros, not 0xFF, so that a gap which place() left unwritten would show. Data "a" at 0x10
        // and "c" at 0x12 must come out as a, 0xFF, c.
        r.placed.assign(r.input.extent.span, '\0');
        EXPECT_TRUE(r.input.place(reinterpret_cast<std::uint8_t*>(r.placed.data())));
    }
    return r;
}

// An Intel HEX data record holds 16 bits of address, so 0x10000000 needs an extended address
// record before the data. The data record itself then starts with ":04000000": four bytes, offset
// 0, type 0.
const Bytes hex = ref::ihex_file({{0x10000000, "abcd"}});
// What a refusal of a file whose format its content told adds.
const Bytes hint = "; --input-format raw takes it as it is";

TEST(Input, TheContentTellsTheFormat)
{
    const Bytes bom = "\xEF\xBB\xBF";
    Bytes cr_only = bom;
    // Every line feed becomes a carriage return, so the lines can be told apart by that alone, and
    // the byte order mark has to be passed over before the first colon is seen.
    for (char c : hex)
        cr_only += c == '\n' ? '\r' : c;
    struct Case {
        Bytes file;
        InputFormat format;
        std::uint64_t low;
        Bytes bytes;
    };
    // A leading colon is not enough for Intel HEX: the line ":\x01\x02 binary" falls back to raw
    // and keeps all its bytes. A file of no bytes is raw as well, with a span of 0 and no error.
    // Raw data start at address 0.
    const Case cases[] = {
        {hex, InputFormat::ihex, 0x10000000, "abcd"},
        {cr_only, InputFormat::ihex, 0x10000000, "abcd"},
        {ref::srec_file({{0x20, "xy"}}), InputFormat::srec, 0x20, "xy"},
        {bom + ref::srec_file({{0x20, "xy"}}), InputFormat::srec, 0x20, "xy"},
        {ref::elf_file(false, {{0x400, "elf"}}), InputFormat::elf, 0x400, "elf"},
        {":\x01\x02 binary", InputFormat::raw, 0, ":\x01\x02 binary"},
        {"Some notes\n", InputFormat::raw, 0, "Some notes\n"},
        {"", InputFormat::raw, 0, ""},
    };
    for (const Case& c : cases) {
        const Read r = read(c.file);
        // The text after the assertion is evaluated only when it fails, so r.error is dereferenced
        // only when it holds an error. The later loops rely on the same.
        ASSERT_FALSE(r.error) << c.file << ": " << r.error->message;
        EXPECT_EQ(r.input.format, c.format) << c.file;
        EXPECT_EQ(r.input.extent.low, c.low) << c.file;
        EXPECT_EQ(r.placed, c.bytes) << c.file;
    }
    // --input-format raw packs anything as it is.
    const Read raw = read(hex, InputFormat::raw);
    ASSERT_FALSE(raw.error);
    // The same bytes that gave "abcd" above now come back as their own text, colons and line ends
    // included.
    EXPECT_EQ(raw.placed, hex);
}

TEST(Input, DamageAnEmptyFileAndLimitsAreErrors)
{
    Bytes bad_first = hex;
    // Flipping the lowest bit turns the digit into its neighbour, as 7 into 6, so the line still
    // parses as a record and fails by its checksum: 04 + 61 + 62 + 63 + 64 is 0x18E in hex, which
    // asks for the checksum 0x72.
    bad_first[bad_first.size() - 15] ^= 1; // a data digit of the first record: was raw once
    struct Case {
        Bytes file;
        std::uint64_t limit;
        Bytes message;
        std::uint64_t line;
    };
    const Case cases[] = {
        {bad_first.substr(bad_first.find(":04000000")), 1u << 30, "checksum mismatch" + hint, 1},
        {ref::ihex_record(1, 0, ""), 1u << 30, "holds no data (Intel HEX with no data record)" + hint, 0},
        {ref::srec_record(0, 0, "hdr") + ref::srec_record(9, 0, ""), 1u << 30,
         "holds no data (S-record with no data record)" + hint, 0},
        {ref::elf_sections_file(false, {{0x100, 0, 0, 4, 4}}, {{".comment", 0, 0x100, "note", 1, 0}}), 1u << 30,
         "holds no data (ELF with no allocated section that has contents)" + hint, 0},
        {Bytes(9, 'r'), 8, "9 bytes; the image holds at most 0x8", 0},
        {ref::ihex_file({{0, "a"}, {0x100, "b"}}), 0x100,
         "its bytes span 0x101 bytes from 0x00000000 to 0x00000100; the image holds at most 0x100", 0},
    };
    for (const Case& c : cases) {
        const Read r = read(c.file, InputFormat::automatic, c.limit);
        // This has to stop the test, since the next lines dereference the error.
        ASSERT_TRUE(r.error) << c.message;
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_EQ(r.error->line, c.line) << c.message;
    }
    EXPECT_EQ(error_text("a.hex", Error{"checksum mismatch", 7}), "a.hex:7: checksum mismatch");
    EXPECT_EQ(error_text("a.elf", Error{"holds no data", 0}), "a.elf: holds no data");
}

TEST(Input, SparseInputsNameTheirLargestGap)
{
    // The data end at 0x20000004, so the span from 0x08000000 is 0x18000004. Of the two gaps, the
    // first runs from 0x08000004 to 0x08000100, 0xFC bytes; the second starts at 0x08000104, is
    // 0x17FFFEFC bytes long and is the one to be named.
    const Read sparse = read(ref::ihex_file({{0x08000000, "code"}, {0x08000100, "more"}, {0x20000000, "data"}}));
    ASSERT_FALSE(sparse.error);
    const auto s = sparse_span(sparse.input);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->span, 0x18000004u);
    EXPECT_EQ(s->gap_at, 0x08000104u);
    EXPECT_EQ(s->gap_size, 0x20000000u - 0x08000104u);
    // 16 MiB of span, or 1 % of it covered, is no warning.
    const Read wide = read(ref::ihex_file({{0, "a"}, {0xFFFFFF, "b"}}));
    // Addresses 0 to 0xFFFFFF make 0x1000000 bytes, exactly 16 MiB. Two bytes are far below 1 % of
    // that, so it is the span that keeps this input from a warning.
    EXPECT_FALSE(sparse_span(wide.input));
    EXPECT_FALSE(sparse_span(read(Bytes(100, 'r')).input));
}

TEST(Input, AnElfFileIsReadByItsHeadersOnly)
{
    // 3 GiB that begin like an ELF file, its section headers at the end: the
    // reader asks for no more than its headers, whatever the size.
    const std::uint64_t size = 3ull << 30;
    Bytes header = ref::elf_file(false, {});
    // In a 32-bit ELF header these three fields are the offset of the section headers, the size of
    // one and their number. Four headers of 40 bytes put the table 160 bytes before the end, at
    // 0xBFFFFF60, which still fits the 4-byte field.
    ref::put_le(header, 32, size - 4 * 40, 4); // e_shoff
    ref::put_le(header, 46, 40, 2);
    ref::put_le(header, 48, 4, 2);
    std::uint64_t asked = 0;
    // The source makes its bytes up: the header where it reaches, zeros everywhere else. The four
    // section headers are therefore all zero, which is type SHT_NULL without the allocated flag,
    // and the reader finds no data. The lambda holds `header` and `asked` by reference, so both
    // must outlive `huge`.
    const Source huge{size, [&](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                          asked += n;
                          std::memset(out, 0, n);
                          // Without this test, header.size() - offset would wrap around for reads
                          // near the end of the file and the copy would run far past the header.
                          if (offset < header.size())
                              std::memcpy(out, header.data() + offset,
                                          std::min<std::size_t>(n, header.size() - static_cast<std::size_t>(offset)));
                          return true;
                      }};
    Input input;
    const auto error = read_input(huge, InputFormat::automatic, 1u << 30, input);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "holds no data (ELF with no allocated section that has contents)" + hint);
    // The ELF header takes 52 bytes and the section headers 160, so the bound leaves room to read
    // them more than once, while a scan of the contents would soon pass it.
    EXPECT_LT(asked, 4096u);
}

} // namespace

namespace {

TEST(Input, FuzzSeedsAreRead)
{
    // The iterator throws when the directory cannot be opened, which fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(FUZZ_CORPUS_DIR) + "/input")) {
        const Read r = read(test::read_file(entry.path()));
        EXPECT_FALSE(r.error) << entry.path() << ": " << r.error->message;
        // An empty raw file reads without an error but has a span of 0, so each seed must also
        // hold data.
        EXPECT_GT(r.input.extent.span, 0u) << entry.path();
    }
}

} // namespace

namespace {

// The rules by which an input's bytes are read, one fixture each: what the
// file is named, what it holds, and the bytes from its lowest address or the
// error (its text and line).
TEST(Input, TheInputRules)
{
    const Bytes hex_ab = ref::ihex_record(0, 0x10, "ab") + ref::ihex_record(1, 0, "");
    const Bytes srec_ab = ref::srec_record(1, 0x10, "ab") + ref::srec_record(9, 0, "");
    // File bytes from 0x1000, 0x20 of them, are loaded at 0x08000000. A section's place follows
    // from its file offset: .data at 0x1004 lands at 0x08000004, not at its own address
    // 0x08000100, so the case below expects "codeDATA" with no gap.
    const ref::ElfSegment flash{0x1000, 0x08000000, 0x08000000, 0x20, 0x200};
    // One segment, counted in section 0 as a count of 0xFFFF or more is.
    Bytes extended = ref::elf_sections_file(false, {flash}, {{".text", 0x08000000, 0x1000, "code"}});
    // 0xFFFF in the header's segment count says that the true count is in the sh_info field of
    // section 0, at byte 28 of that section header. It is set to 1 below.
    ref::put_le(extended, 44, 0xFFFF, 2);
    // Rebuilt from the header's little-endian bytes, 35 down to 32, so the highest comes first: 34
    // 00 10 00 in the file gives 0x00100034. The cast to unsigned char keeps bytes of 0x80 and
    // more from being sign-extended.
    std::size_t shoff = 0;
    for (std::size_t k = 4; k > 0; --k)
        shoff = shoff << 8 | static_cast<unsigned char>(extended[32 + k - 1]);
    ref::put_le(extended, shoff + 28, 1, 4);
    struct Case {
        const char* rule;
        const char* name;
        Bytes file;
        std::uint64_t low; // or the error's line
        Bytes bytes;       // or the error's text
        bool ok = true;
    };
    // Some literals are split because an escape would swallow the hex or octal digits after it,
    // and the one with a NUL is given its length, 15, since it would otherwise end there. In the
    // type-02 cases segment 0x1000 starts at 0x10000, so offset 0xFFFE is address 0x1FFFE: two
    // bytes end exactly at the segment's last address, a third would cross it. In the overlap case
    // "abcd" at 0 puts c, 0x63, at address 2, where the third record puts Z, 0x5a.
    const Case cases[] = {
        {"Ctrl-Z and NUL after the last line are padding", "a.hex", hex_ab + "\x1A\x1A" + Bytes(3, '\0'), 0x10, "ab"},
        {"padding behind a last line without its break", "a.s19", srec_ab.substr(0, srec_ab.size() - 1) + "\x1A", 0x10,
         "ab"},
        {"blank lines before the first record", "a.hex", "\n  \r\n" + hex_ab, 0x10, "ab"},
        {"a Ctrl-Z between records", "a.hex", ref::ihex_record(0, 0x10, "ab") + "\x1A\n" + ref::ihex_record(1, 0, ""),
         2, "not an Intel HEX record" + hint, false},
        {"a NUL within a record", "a.srec",
         Bytes("S1050010\0"
               "162E9\n",
               15) +
             ref::srec_record(9, 0, ""),
         1, "a character that is not a hex digit" + hint, false},
        {"a stray byte in the first line's record", "a.bin",
         ":0200100061\x01"
         "62CB\n:00000001FF\n",
         1, "the record's length does not match its byte count" + hint, false},
        {"content decides among the formats", "a.srec", hex_ab, 0x10, "ab"},
        {"a name that says no format: raw", "notes.bin", "# notes\n" + hex_ab, 0, "# notes\n" + hex_ab},
        {"a name that says Intel HEX", "A3LOAD.HEX", "# notes\n" + hex_ab, 0,
         "its name says Intel HEX, but line 1 is not an Intel HEX record; --input-format raw takes it as it is", false},
        {"a name that says S-record", "a.mot", "\n\nnot records\n", 0,
         "its name says S-record, but line 3 is not an S-record; --input-format raw takes it as it is", false},
        {"a name that says ELF", "a.axf",
         "\x7F"
         "ELV",
         0, "its name says ELF, but it does not begin with the ELF magic; --input-format raw takes it as it is", false},
        {"an S-record file cut short", "a.s19", ref::srec_record(1, 0x10, "ab") + ref::srec_record(1, 0x12, "cd"), 2,
         "no termination record (S7, S8 or S9); the file may have been cut short" + hint, false},
        {"an Intel HEX file cut short", "a.hex", ref::ihex_record(0, 0x10, "ab"), 1,
         "no end-of-file record; the file may have been cut short" + hint, false},
        {"two records give one address", "a.hex",
         ref::ihex_record(0, 0, "abcd") + ref::ihex_record(0, 8, "x") + ref::ihex_record(0, 2, "Z") +
             ref::ihex_record(1, 0, ""),
         3, "lines 1 and 3 both give the address 0x00000002 a value: 0x63 and 0x5a" + hint, false},
        {"a short gap between records", "a.hex",
         ref::ihex_record(0, 0x10, "a") + ref::ihex_record(0, 0x12, "c") + ref::ihex_record(1, 0, ""), 0x10,
         "a\xFF"
         "c"},
        {"a record within a short gap", "a.hex",
         ref::ihex_record(0, 0x10, "a") + ref::ihex_record(0, 0x12, "c") + ref::ihex_record(0, 0x11, "b") +
             ref::ihex_record(1, 0, ""),
         0x10, "abc"},
        {"two records within a short gap", "a.srec",
         ref::srec_record(1, 0x10, "a") + ref::srec_record(1, 0x12, "c") + ref::srec_record(1, 0x11, "b") +
             ref::srec_record(1, 0x11, "x") + ref::srec_record(9, 0, ""),
         4, "lines 3 and 4 both give the address 0x00000011 a value: 0x62 and 0x78" + hint, false},
        {"a record that crosses its type-02 segment", "a.hex",
         ref::ihex_record(2, 0, test::from_hex("1000")) + ref::ihex_record(0, 0xFFFE, "abc") +
             ref::ihex_record(1, 0, ""),
         2, "a data record that runs past the end of the segment at 0x00010000, which tools read two ways" + hint,
         false},
        {"a record that ends its type-02 segment", "a.hex",
         ref::ihex_record(2, 0, test::from_hex("1000")) + ref::ihex_record(0, 0xFFFE, "ab") +
             ref::ihex_record(1, 0, ""),
         0x1FFFE, "ab"},
        {"ELF: a section at its offset in the segment's file bytes", "a.elf",
         ref::elf_sections_file(false, {flash},
                                {{".text", 0x08000000, 0x1000, "code"}, {".data", 0x08000100, 0x1004, "DATA"}}),
         0x08000000, "codeDATA"},
        {"ELF: allocated sections of type SHT_NULL left out", "a.elf",
         ref::elf_sections_file(false, {flash},
                                {{".text", 0x08000000, 0x1000, "code"}, {".null", 0x08000004, 0x1004, "NULL", 0}}),
         0x08000000, "code"},
        {"ELF: the number of segments in section 0", "a.elf", extended, 0x08000000, "code"},
        {"ELF: a section of an unknown type", "a.elf",
         ref::elf_sections_file(false, {flash}, {{".odd", 0x08000000, 0x1000, "code", 12}}), 0,
         "section .odd is of the unknown type 0x0000000c" + hint, false},
        {"ELF: two segments that load a section at different addresses", "a.elf",
         ref::elf_sections_file(false, {flash, {0x1000, 0x08000000, 0x09000000, 0x20, 0x20}},
                                {{".text", 0x08000000, 0x1000, "code"}}),
         0, "section .text lies in segments 0 and 1, which load it at different addresses" + hint, false},
        {"ELF: every physical address 0, two loadable segments", "a.elf",
         ref::elf_sections_file(false, {{0x1000, 0x08000000, 0, 0x10, 0x10}, {0x1010, 0x20000000, 0, 0, 0x10}},
                                {{".text", 0x08000000, 0x1000, "code"}}),
         0,
         "section .text at 0x08000000: every segment's physical address is 0, which tools read two ways "
         "(0x08000000 or 0x00000000)" +
             hint,
         false},
    };
    for (const Case& c : cases) {
        Read r = read(c.file);
        // The name is asked about only after the content has been read without an error, so a
        // damaged record file reports its damage and not its name. A mismatch is stored as the
        // read's error, so that both kinds of refusal go through the same checks.
        if (!r.error)
            if (auto e = name_mismatch(c.name, InputFormat::automatic, r.input))
                r.error = e;
        if (!c.ok) {
            ASSERT_TRUE(r.error) << c.rule;
            EXPECT_EQ(r.error->message, c.bytes) << c.rule;
            EXPECT_EQ(r.error->line, c.low) << c.rule;
            // A refused file has no address or bytes to compare; its row used those fields for the
            // error.
            continue;
        }
        ASSERT_FALSE(r.error) << c.rule << ": " << r.error->message;
        EXPECT_EQ(r.input.extent.low, c.low) << c.rule;
        EXPECT_EQ(r.placed, c.bytes) << c.rule;
    }
    // --input-format raw packs a file as it is, whatever its name says.
    Input raw;
    const Bytes notes = "# notes\n" + hex_ab;
    ASSERT_FALSE(read_input(bytes_source(reinterpret_cast<const std::uint8_t*>(notes.data()), notes.size()),
                            InputFormat::raw, 1u << 20, raw));
    // These are the bytes refused above under the name A3LOAD.HEX. Asking for raw in both calls is
    // what silences the name.
    EXPECT_FALSE(name_mismatch("a.hex", InputFormat::raw, raw));
}

// The one table of extensions, as the input's claim, the output's format and
// the map's form read it.
TEST(Input, WhatAFilesNameSays)
{
    struct Case {
        const char* name;
        InputFormat input;                  // the format the name claims for an input
        std::optional<OutputFormat> output; // none: refused as an output's name
        bool html;
    };
    // Case does not matter, and the last extension of the last path component alone counts:
    // "a.hex.bin" is not Intel HEX, and the dots in "dir.x/A.AXF" and "a.hex/image" that belong to
    // a directory say nothing. A name without a known extension claims nothing for an input and
    // means a binary file for an output.
    const Case cases[] = {
        {"a.elf", InputFormat::elf, std::nullopt, false},
        {"dir.x/A.AXF", InputFormat::elf, std::nullopt, false},
        {"a.hex", InputFormat::ihex, OutputFormat::ihex, false},
        {"a.IHX", InputFormat::ihex, OutputFormat::ihex, false},
        {"a.ihex", InputFormat::ihex, OutputFormat::ihex, false},
        {"a.h86", InputFormat::ihex, OutputFormat::ihex, false},
        {"a.srec", InputFormat::srec, OutputFormat::srec, false},
        {"a.S19", InputFormat::srec, OutputFormat::srec, false},
        {"a.s28", InputFormat::srec, OutputFormat::srec, false},
        {"a.s37", InputFormat::srec, OutputFormat::srec, false},
        {"a.mot", InputFormat::srec, OutputFormat::srec, false},
        {"map.HTM", InputFormat::automatic, OutputFormat::bin, true},
        {"map.html", InputFormat::automatic, OutputFormat::bin, true},
        {"a.bin", InputFormat::automatic, OutputFormat::bin, false},
        {"a.hex.bin", InputFormat::automatic, OutputFormat::bin, false},
        {"hex", InputFormat::automatic, OutputFormat::bin, false},
        {".hex", InputFormat::automatic, OutputFormat::bin, false}, // all extension: says nothing
        {"dir/.srec", InputFormat::automatic, OutputFormat::bin, false},
        {"a.hex/image", InputFormat::automatic, OutputFormat::bin, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_named_by(c.name), c.input) << c.name;
        // Filled in by the call through a reference; the Intel HEX and S-record rows show that it
        // replaces this value.
        OutputFormat output = OutputFormat::bin;
        const auto error = output_format_for(c.name, output);
        // An error must come exactly when the row has no output format, which here are the two ELF
        // names.
        EXPECT_EQ(!error, c.output.has_value()) << c.name;
        if (error) {
            EXPECT_EQ(error->kind, ErrorKind::usage) << c.name;
            EXPECT_EQ(error->field, "output") << c.name;
        } else {
            EXPECT_EQ(output, *c.output) << c.name;
        }
        EXPECT_EQ(named_format(c.name) == NamedFormat::html, c.html) << c.name;
    }
}

// A data record with no bytes is no data, wherever it stands: in every
// reading of a file (the first, and the second that tells overlapping
// records apart) the file gives the bytes it gives without it. Each file
// below has a record within a short gap that was filled, so that it is read
// twice.
TEST(Input, EmptyDataRecordsAreNoData)
{
    struct Record {
        std::uint32_t address;
        Bytes data;
    };
    // Out of address order on purpose: after "abcd" ends at 0x14 and "gh" starts at 0x16, the two
    // bytes between are a short gap, into which "ef" then falls. In address order they make
    // "abcdefgh".
    const std::vector<Record> data = {{0x10, "abcd"}, {0x16, "gh"}, {0x14, "ef"}};
    const auto ihex = [](const std::vector<Record>& records) {
        Bytes text;
        for (const Record& r : records)
            text += ref::ihex_record(0, r.address, r.data);
        return text + ref::ihex_record(1, 0, "");
    };
    // S3 records carry a 32-bit address and S7 is the termination record that goes with them.
    const auto srec = [](const std::vector<Record>& records) {
        Bytes text;
        for (const Record& r : records)
            text += ref::srec_record(3, r.address, r.data);
        return text + ref::srec_record(7, 0, "");
    };
    struct Case {
        const char* where;
        std::size_t at; // its place among the data records
        std::uint32_t address;
    };
    // `at` counts places in the list above, not addresses: 0 is before "abcd", 2 is between "gh"
    // and "ef", when the gap is already there, and 3 is the end of the list.
    const Case cases[] = {
        {"first, below the data", 0, 0x00},  {"last, above the data", 3, 0x1000}, {"inside the data", 1, 0x12},
        {"inside the filled gap", 2, 0x15},  {"at the data's end", 3, 0x18},      {"at the data's start", 3, 0x10},
        {"first, inside the data", 0, 0x13},
    };
    // The unary plus turns each lambda, which captures nothing, into a plain function pointer.
    // Without it the two would have different types and could not share one braced list.
    for (const auto& write : {+ihex, +srec}) {
        for (const Case& c : cases) {
            std::vector<Record> records = data;
            records.insert(records.begin() + static_cast<std::ptrdiff_t>(c.at), Record{c.address, ""});
            const Read r = read(write(records));
            ASSERT_FALSE(r.error) << c.where << ": " << r.error->message;
            // An empty record that counted would show here or in the bytes: the one at 0x00 would
            // lower the start to 0, and the one at 0x1000 would stretch the span far past the
            // eight bytes.
            EXPECT_EQ(r.input.extent.low, 0x10u) << c.where;
            EXPECT_EQ(r.placed, "abcdefgh") << c.where;
        }
    }
}

// The first reading of a record file joins records and fills short gaps; the
// second gives each record a piece of its own. Both give the same bytes.
TEST(Input, BothReadingsOfARecordFileAgree)
{
    // The first file has a one-byte gap at 0x13 and 40 bytes that cross 0x10010000, where the
    // upper half of the address changes. The second and fourth hold empty records below their
    // data, and the third has its lowest address last.
    const Bytes files[] = {
        ref::ihex_file({{0x10, "abc"}, {0x14, "e"}, {0x1000FFF8, test::pattern(40, 1)}}),
        ref::ihex_record(0, 0x20, "x") + ref::ihex_record(0, 0x10, "") + ref::ihex_record(0, 0x22, "yz") +
            ref::ihex_record(1, 0, ""),
        ref::srec_file({{0x100, "abc"}, {0x108, "d"}, {0x10, test::pattern(33, 2)}}),
        ref::srec_record(1, 0x30, "") + ref::srec_record(1, 0x31, "pq") + ref::srec_record(9, 0, ""),
    };
    for (const Bytes& file : files) {
        Bytes placed[2];
        // Passing a vector for the line numbers asks for the second kind of reading; a null
        // pointer asks for the first.
        for (int with_lines = 0; with_lines < 2; ++with_lines) {
            // A fresh copy for each round, because the reader gets a writable pointer and the
            // decoded bytes are afterwards taken from that same buffer. A second reading of it
            // would not find the original text.
            Bytes text = file;
            auto* p = reinterpret_cast<std::uint8_t*>(text.data());
            std::vector<Piece> pieces;
            std::vector<std::uint64_t> lines;
            std::vector<std::uint64_t>* l = with_lines ? &lines : nullptr;
            const auto error =
                file[0] == ':' ? read_intel_hex(p, text.size(), pieces, l) : read_srecord(p, text.size(), pieces, l);
            ASSERT_FALSE(error) << file << error->message;
            Extent extent{};
            ASSERT_FALSE(extent_of(pieces, extent)) << file;
            // For the first file the span is 0x10010010 bytes, about 256 MiB, and both buffers are
            // held until they are compared.
            placed[with_lines].assign(extent.span, '\0');
            // The pieces refer to bytes in `text`, so it has to stay alive and unchanged up to
            // here.
            ASSERT_TRUE(place_pieces(pieces, bytes_source(p, text.size()), extent,
                                     reinterpret_cast<std::uint8_t*>(placed[with_lines].data())));
        }
        EXPECT_TRUE(test::same_bytes(placed[0], placed[1])) << file;
    }
}

// Data far apart are read through their pieces: nothing of the span is held.
TEST(Input, AnImageOfDataFarApartIsReadThroughItsPieces)
{
    const Read r =
        read(ref::ihex_file({{0x10, "low"}, {0x7FFFFF00, "high"}, {0x20, "next"}}), InputFormat::automatic, 0x7FFFFFFF);
    ASSERT_FALSE(r.error) << r.error->message;
    // "low" ends at 0x13 and "next" starts at 0x20. This gap of 13 bytes keeps them apart, unlike
    // the one-byte gaps further down.
    EXPECT_EQ(r.input.pieces.size(), 3u);
    const Source image = r.input.image();
    ASSERT_EQ(image.size, 0x7FFFFF04u - 0x10u);
    struct Probe {
        std::uint64_t at;
        Bytes bytes;
    };
    // Offsets count from the lowest address, 0x10: offset 0xE is address 0x1E, two bytes before
    // "next" at 0x20. The probes start or end inside a piece, inside a gap and across their
    // borders, and bytes between pieces must read as 0xFF.
    const Probe probes[] = {
        {0, "low"},
        {1, "ow\xFF\xFF"},
        {0xE, "\xFF\xFFnext\xFF"},
        {0x7FFFFF00 - 0x12, "\xFF\xFFhigh"},
        {0x7FFFFF00 - 0x10, "high"},
    };
    for (const Probe& p : probes) {
        Bytes got(p.bytes.size(), '\0');
        ASSERT_TRUE(image.read(p.at, reinterpret_cast<std::uint8_t*>(got.data()), got.size())) << p.at;
        EXPECT_EQ(got, p.bytes) << p.at;
    }
    std::uint8_t past[2];
    // One byte is left at this offset and two are asked for: the read has to fail, not give a
    // shorter result.
    EXPECT_FALSE(image.read(image.size - 1, past, 2));
    // The decoded data alone are kept, not the text.
    EXPECT_EQ(r.input.text ? r.input.bytes.size : 0, 11u);
    // One-byte records with one-byte gaps are a few pieces, not one each.
    std::vector<ref::Block> records;
    // Addresses 0x1000, 0x1002 and so on to 0x17CE, so every second byte is a gap that has to be
    // filled for the records to join.
    for (std::uint32_t i = 0; i < 1000; ++i)
        records.push_back({0x1000 + 2 * i, "r"});
    const Read many = read(ref::ihex_file(records));
    ASSERT_FALSE(many.error) << many.error->message;
    EXPECT_EQ(many.input.pieces.size(), 1u);
    EXPECT_EQ(many.placed.substr(0, 4), "r\xFFr\xFF");
}

} // namespace
