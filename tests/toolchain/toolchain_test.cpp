// Firmwares built by the GNU ARM cross toolchain (see CMakeLists.txt and the
// linker scripts here), packed by velmora_image from their ELF, Intel HEX
// and S-record files. Each image must equal what the original programs make
// from objcopy's gap-filled binary at the firmware's lowest load address.

#include "tests/reference/addressed_model.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test::Bytes;
namespace fs = std::filesystem;

const std::string image_tool = fs::absolute(IMAGE_PATH).string();
const std::string builder = fs::absolute(BUILDER_PATH).string();
const std::string wrapper = fs::absolute(WRAPPER_PATH).string();
const fs::path firmware_dir = FIRMWARE_DIR;

// A firmware, its lowest load address from its linker script as the original
// builder reads it (hex), and the state it is given in a download image.
struct Firmware {
    const char* name;
    const char* address;
    const char* state;
};
const Firmware boot{"boot", "0", "0"};
const Firmware plain{"plain", "10000000", "1"};   // .data in RAM, loaded from flash after the constants
const Firmware offset{"offset", "10000100", "1"}; // ELF headers inside the first load segment
const Firmware gaps{"gaps", "10000000", "1"};     // fixed-address, aligned and NOLOAD gaps in one segment
const Firmware high{"high", "11000000", "2"};     // word-reversed in the image; length no multiple of 4

// Test names show the firmware, not its bytes.
void PrintTo(const Firmware& f, std::ostream* os) { *os << f.name; }

// Each firmware's ELF executable and objcopy's Intel HEX and S-record of it;
// a build takes all its inputs, the bootloader too, in one of them.
const char* const formats[] = {"elf", "hex", "srec"};

std::string file(const Firmware& f, const std::string& extension)
{
    return (firmware_dir / (std::string(f.name) + "." + extension)).string();
}

// Each firmware as APP1, the high-region one also as APP2 after another.
struct BuildCase {
    const char* name;
    const Firmware* app1;
    const Firmware* app2; // nullptr: none
};
const BuildCase build_cases[] = {
    {"plain_and_high", &plain, &high},
    {"offset", &offset, nullptr},
    {"gaps", &gaps, nullptr},
    {"high_and_plain", &high, &plain},
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class Build : public test::TempDirTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(Build, FromEveryFormatIsTheOriginalBuildersImage)
{
    const BuildCase& c = GetParam();
    const bool two = c.app2 != nullptr;
    test::write_file(path("empty"), "");
    const auto old = run_here(builder, {file(boot, "bin"), file(*c.app1, "bin"), c.app1->address, c.app1->state,
                                        two ? file(*c.app2, "bin") : "empty", two ? c.app2->address : "0",
                                        two ? c.app2->state : "0", "old.bin"});
    ASSERT_EQ(old.status, 0) << old.out;
    const Bytes expected = test::read_file(path("old.bin"));
    for (const std::string format : formats) {
        std::vector<std::string> args{"build",    "--boot",     file(boot, format), "--app1", file(*c.app1, format),
                                      "--state1", c.app1->state};
        if (two)
            args.insert(args.end(), {"--app2", file(*c.app2, format), "--state2", c.app2->state});
        args.insert(args.end(), {"-o", format + ".bin"});
        const auto r = run_here(image_tool, args);
        ASSERT_EQ(r.status, 0) << format << ": " << r.err;
        EXPECT_TRUE(test::same_bytes(expected, test::read_file(path(format + ".bin")))) << "from " << format;
    }
}

INSTANTIATE_TEST_SUITE_P(Toolchain, Build, ::testing::ValuesIn(build_cases),
                         [](const auto& info) { return std::string(info.param.name); });

class Wrap : public test::TempDirTest, public ::testing::WithParamInterface<Firmware> {};

TEST_P(Wrap, FromEveryFormatIsTheOriginalWrappersImage)
{
    const Firmware& f = GetParam();
    const auto old = run_here(wrapper, {file(f, "bin"), "old.img", "1", "2", "3", "4"});
    ASSERT_EQ(old.status, 0) << old.out;
    const Bytes expected = test::read_file(path("old.img"));
    for (const std::string format : formats) {
        const auto r = run_here(image_tool, {"wrap", file(f, format), "-o", format + ".img", "--params", "1,2,3,4"});
        ASSERT_EQ(r.status, 0) << format << ": " << r.err;
        EXPECT_TRUE(test::same_bytes(expected, test::read_file(path(format + ".img")))) << "from " << format;
    }
}

INSTANTIATE_TEST_SUITE_P(Toolchain, Wrap, ::testing::Values(boot, plain, offset, gaps, high),
                         [](const auto& info) { return std::string(info.param.name); });

// ELF files whose sections objcopy places by their offsets in their segment's
// file bytes, not by their addresses, and leaves out by their type: the image
// from the ELF file is the image from objcopy's binary of it.
class ToolchainObjcopy : public test::TempDirTest {};

TEST_F(ToolchainObjcopy, SectionsArePlacedAndLeftOutAsObjcopyDoes)
{
    struct Case {
        const char* name;
        Bytes elf;
    };
    const Case cases[] = {
        // .data linked 0x100 into the segment, stored 0x10 into it; an
        // allocated SHT_NULL section (left out) and an SHT_NOTE one (kept).
        {"moved", ref::elf_sections_file(false, {{0x1000, 0x08000000, 0x08000000, 0x20, 0x200}},
                                         {{".text", 0x08000000, 0x1000, "0123456789abcdef"},
                                          {".data", 0x08000100, 0x1010, "DATA"},
                                          {".null", 0x08000150, 0x1018, "NULL", 0},
                                          {".note", 0x08000180, 0x1014, "NOTE", 7}})},
        // Code in flash, data linked to RAM behind it in a second segment.
        {"ram_data",
         ref::elf_sections_file(
             false, {{0x1000, 0x10000000, 0x10000000, 0x10, 0x10}, {0x2000, 0x20000000, 0x10000010, 0x8, 0x40}},
             {{".text", 0x10000000, 0x1000, "code code code !"},
              {".data", 0x20000000, 0x2000, "datadata"},
              {".bss", 0x20000008, 0x2008, "", 8, 2, 0x38}})},
    };
    for (const Case& c : cases) {
        const std::string elf = std::string(c.name) + ".elf", bin = std::string(c.name) + ".bin";
        test::write_file(path(elf), c.elf);
        ASSERT_EQ(run_here(OBJCOPY_PATH, {"-O", "binary", "--gap-fill", "0xff", elf, bin}).status, 0) << c.name;
        const auto from_elf = run_here(image_tool, {"wrap", elf, "-o", elf + ".img", "--no-swap"});
        ASSERT_EQ(from_elf.status, 0) << c.name << ": " << from_elf.err;
        const auto from_bin = run_here(image_tool, {"wrap", bin, "-o", bin + ".img", "--no-swap"});
        ASSERT_EQ(from_bin.status, 0) << c.name << ": " << from_bin.err;
        EXPECT_TRUE(test::same_bytes(test::read_file(path(bin + ".img")), test::read_file(path(elf + ".img"))))
            << c.name;
    }
}

// The fixtures must keep the layouts they stand for whatever the linker's
// defaults: the first load segment of `offset` starts at the file's start (its
// ELF headers), and that of `gaps` spans every gap up to its version word.
TEST(ToolchainFixtures, KeepTheLayoutsTheyStandFor)
{
    struct Segment {
        std::uint32_t offset, paddr, filesz;
    };
    const auto first_load = [](const Firmware& f) {
        const Bytes elf = test::read_file(file(f, "elf"));
        const auto word = [&](std::size_t at) {
            std::uint32_t v = 0;
            for (int i = 3; i >= 0; --i)
                v = v << 8 | static_cast<unsigned char>(elf.at(at + static_cast<std::size_t>(i)));
            return v;
        };
        const std::uint32_t phoff = word(0x1C), count = word(0x2C) & 0xFFFF;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t ph = phoff + i * 32u;
            if (word(ph) == 1) // PT_LOAD
                return Segment{word(ph + 4), word(ph + 12), word(ph + 16)};
        }
        return Segment{};
    };
    const Segment o = first_load(offset);
    EXPECT_EQ(o.offset, 0u);
    EXPECT_EQ(o.paddr, 0x10000000u);
    EXPECT_GT(o.filesz, 0x100u);
    const Segment g = first_load(gaps);
    EXPECT_EQ(g.paddr, 0x10000000u);
    EXPECT_GT(g.filesz, 0x8CEu); // the .version word after the NOLOAD area
}

} // namespace
