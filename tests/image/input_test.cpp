// Inputs of every format read through the image library, on bytes in memory:
// the format told by content, what counts as no data, the limits, the warning
// of a sparse input, and an ELF file read by its headers only.

#include "image/input.h"

#include "tests/reference/addressed_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using test::Bytes;

struct Read {
    std::optional<Error> error;
    Input input;
    Bytes placed;
};

Read read(const Bytes& file, InputFormat format = InputFormat::automatic, std::uint64_t limit = 1u << 30)
{
    Read r;
    r.error = read_input(bytes_source(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), format, limit,
                         r.input);
    if (!r.error && r.input.extent.span <= (1u << 20)) {
        r.placed.assign(r.input.extent.span, '\0');
        EXPECT_TRUE(r.input.place(reinterpret_cast<std::uint8_t*>(r.placed.data())));
    }
    return r;
}

const Bytes hex = ref::ihex_file({{0x10000000, "abcd"}});

TEST(Input, TheContentTellsTheFormat)
{
    const Bytes bom = "\xEF\xBB\xBF";
    Bytes cr_only = bom;
    for (char c : hex)
        cr_only += c == '\n' ? '\r' : c;
    struct Case {
        Bytes file;
        InputFormat format;
        std::uint64_t low;
        Bytes bytes;
    };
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
        ASSERT_FALSE(r.error) << c.file << ": " << r.error->message;
        EXPECT_EQ(r.input.format, c.format) << c.file;
        EXPECT_EQ(r.input.extent.low, c.low) << c.file;
        EXPECT_EQ(r.placed, c.bytes) << c.file;
    }
    // --input-format raw packs anything as it is.
    const Read raw = read(hex, InputFormat::raw);
    ASSERT_FALSE(raw.error);
    EXPECT_EQ(raw.placed, hex);
}

TEST(Input, DamageAnEmptyFileAndLimitsAreErrors)
{
    Bytes bad_first = hex;
    bad_first[bad_first.size() - 15] ^= 1; // a data digit of the first record: was raw once
    struct Case {
        Bytes file;
        std::uint64_t limit;
        const char* message;
        std::uint64_t line;
    };
    const Case cases[] = {
        {bad_first.substr(bad_first.find(":04000000")), 1u << 30, "checksum mismatch", 1},
        {ref::ihex_record(1, 0, ""), 1u << 30, "holds no data (Intel HEX with no data record)", 0},
        {ref::srec_record(0, 0, "hdr") + ref::srec_record(9, 0, ""), 1u << 30,
         "holds no data (S-record with no data record)", 0},
        {ref::elf_sections_file(false, {{0x100, 0, 0, 4, 4}}, {{".comment", 0, 0x100, "note", 1, 0}}), 1u << 30,
         "holds no data (ELF with no allocated section that has contents)", 0},
        {Bytes(9, 'r'), 8, "9 bytes; the image holds at most 0x8", 0},
        {ref::ihex_file({{0, "a"}, {0x100, "b"}}), 0x100,
         "its bytes span 0x101 bytes from 0x00000000 to 0x00000100; the image holds at most 0x100", 0},
    };
    for (const Case& c : cases) {
        const Read r = read(c.file, InputFormat::automatic, c.limit);
        ASSERT_TRUE(r.error) << c.message;
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_EQ(r.error->line, c.line) << c.message;
    }
    EXPECT_EQ(error_text("a.hex", Error{"checksum mismatch", 7}), "a.hex:7: checksum mismatch");
    EXPECT_EQ(error_text("a.elf", Error{"holds no data", 0}), "a.elf: holds no data");
}

TEST(Input, SparseInputsNameTheirLargestGap)
{
    const Read sparse = read(ref::ihex_file({{0x08000000, "code"}, {0x08000100, "more"}, {0x20000000, "data"}}));
    ASSERT_FALSE(sparse.error);
    const auto s = sparse_span(sparse.input);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->span, 0x18000004u);
    EXPECT_EQ(s->gap_at, 0x08000104u);
    EXPECT_EQ(s->gap_size, 0x20000000u - 0x08000104u);
    // 16 MiB of span, or 1 % of it covered, is no warning.
    const Read wide = read(ref::ihex_file({{0, "a"}, {0xFFFFFF, "b"}}));
    EXPECT_FALSE(sparse_span(wide.input));
    EXPECT_FALSE(sparse_span(read(Bytes(100, 'r')).input));
}

TEST(Input, AnElfFileIsReadByItsHeadersOnly)
{
    // 3 GiB that begin like an ELF file, its section headers at the end: the
    // reader asks for no more than its headers, whatever the size.
    const std::uint64_t size = 3ull << 30;
    Bytes header = ref::elf_file(false, {});
    ref::put_le(header, 32, size - 4 * 40, 4); // e_shoff
    ref::put_le(header, 46, 40, 2);
    ref::put_le(header, 48, 4, 2);
    std::uint64_t asked = 0;
    const Source huge{size, [&](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                          asked += n;
                          std::memset(out, 0, n);
                          if (offset < header.size())
                              std::memcpy(out, header.data() + offset,
                                          std::min<std::size_t>(n, header.size() - static_cast<std::size_t>(offset)));
                          return true;
                      }};
    Input input;
    const auto error = read_input(huge, InputFormat::automatic, 1u << 30, input);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "holds no data (ELF with no allocated section that has contents)");
    EXPECT_LT(asked, 4096u);
}

} // namespace

namespace {

TEST(Input, FuzzSeedsAreRead)
{
    for (const auto& entry : std::filesystem::directory_iterator(std::string(FUZZ_CORPUS_DIR) + "/input")) {
        const Read r = read(test::read_file(entry.path()));
        EXPECT_FALSE(r.error) << entry.path() << ": " << r.error->message;
        EXPECT_GT(r.input.extent.span, 0u) << entry.path();
    }
}

} // namespace
