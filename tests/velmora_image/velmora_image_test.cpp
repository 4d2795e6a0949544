// velmora_image run as its own process: the images it builds and wraps are
// those of the original programs, from every input format, in every output
// format; its messages and exit statuses.

#include "tests/reference/addressed_model.h"
#include "tests/reference/boot_model.h"
#include "tests/reference/download_model.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using test::Bytes;
namespace fs = std::filesystem;

// The paths are made absolute because each child resolves bare names such as "boot" in the test's
// own directory. A relative program path would be looked up there too and would not be found. The
// builder and the wrapper serve as the reference: their output is what velmora_image must
// reproduce byte for byte.
const std::string image_tool = fs::absolute(IMAGE_PATH).string();
const std::string builder = fs::absolute(BUILDER_PATH).string();
const std::string wrapper = fs::absolute(WRAPPER_PATH).string();
const std::string info = fs::absolute(INFO_PATH).string();
// What a refusal of a file whose format its content told adds.
const std::string hint = "; --input-format raw takes it as it is";

// Tests write a file through path("name") and then pass plain "name" on the command line. This
// works because the child runs in the directory that path() points into, and it lets expected
// messages quote file names without a directory that changes from run to run.
class VelmoraImage : public test::TempDirTest {
protected:
    // Runs velmora_image itself with default options. Tests that need a limit, a special standard
    // input or output, or one of the other programs call run_here directly.
    test::RunResult run(const std::vector<std::string>& args) { return run_here(image_tool, args); }
    // The message on standard error, line breaks as the platform writes them.
    static Bytes message(const std::string& text) { return test::console("velmora_image: " + text + "\n"); }
    // Gives numbers the 0x prefix, which the build command wants for values that could be read two
    // ways: a bare 10000000 is refused as ambiguous. For example 0x7F becomes "0x7f".
    static std::string hex(std::uint64_t v)
    {
        // The longest text is "0x", 16 digits and the terminating null, 19 characters, so 24 hold
        // any 64-bit value.
        char t[24];
        std::snprintf(t, sizeof t, "0x%llx", static_cast<unsigned long long>(v));
        return t;
    }
};

// Builds each image twice from the same files, once with the original builder and once with
// velmora_image, and compares the two outputs. No expected bytes are written down here, so the
// original program must run successfully for a case to mean anything, hence the ASSERT on its
// status.
TEST_F(VelmoraImage, BuildMakesTheImageOfTheOriginalBuilder)
{
    // Sizes in bytes, load addresses and state values of one image. The files are filled from
    // test::pattern with a different second argument for each part, so parts that change places
    // would show in the comparison.
    struct Case {
        std::size_t boot, app1, app2;
        std::uint32_t addr1, addr2;
        int state1, state2;
    };
    // The sizes lie at and around the limits: empty files, a boot part of exactly 0x2000 bytes
    // (the most the image holds), and applications of 3, 4096 and 4097 bytes around a 4096-byte
    // boundary. The addresses lie on both sides of 0x11000000, from which applications are stored
    // with their words reversed, and the states include 0x7F, 0x80 and 0xFF to show a byte handled
    // as signed.
    const Case cases[] = {
        {0, 0, 0, 0x10000000, 0, 1, 0},
        {0x2000, 0x1001, 5, 0x11000000, 0x10000000, 2, 1},
        {7, 4097, 0x40003, 0x11000000, 0xFFFFFFFF, 0x7F, 0x80},
        {1, 3, 4096, 0x10FFFFFF, 0x11000000, 0xFF, 2},
    };
    for (const Case& c : cases) {
        test::write_file(path("boot"), test::pattern(c.boot, 1));
        test::write_file(path("app1"), test::pattern(c.app1, 2));
        test::write_file(path("app2"), test::pattern(c.app2, 3));
        // The original builder takes everything by position: boot, APP1 with address and state,
        // APP2 with address and state, then the output. The new command line below must carry the
        // same values under its option names.
        ASSERT_EQ(run_here(builder, {"boot", "app1", hex(c.addr1), hex(static_cast<unsigned>(c.state1)), "app2",
                                     hex(c.addr2), hex(static_cast<unsigned>(c.state2)), "old.bin"})
                      .status,
                  0);
        const auto r = run({"build", "--boot", "boot", "--app1", "app1", "--addr1", hex(c.addr1), "--state1",
                            hex(static_cast<unsigned>(c.state1)), "--app2", "app2", "--addr2", hex(c.addr2), "--state2",
                            hex(static_cast<unsigned>(c.state2)), "-o", "new.bin"});
        ASSERT_EQ(r.status, 0) << r.err;
        // With -o naming a file, standard output must stay empty, so that a script can rely on it.
        EXPECT_TRUE(r.out.empty());
        EXPECT_TRUE(test::same_bytes(test::read_file(path("old.bin")), test::read_file(path("new.bin"))))
            << c.app1 << " " << c.app2;
    }
    // Without --app2, APP2 is empty at address 0 with state 0.
    test::write_file(path("empty"), "");
    // The original builder has no way to leave APP2 out, so an empty file with address 0 and state
    // 0 stands for it. This fixes what the defaults of --app2, --addr2 and --state2 have to be.
    ASSERT_EQ(run_here(builder, {"boot", "app1", "0x11000000", "2", "empty", "0", "0", "old.bin"}).status, 0);
    ASSERT_EQ(
        run({"build", "--boot", "boot", "--app1", "app1", "--addr1", "0x11000000", "--state1", "2", "-o", "new.bin"})
            .status,
        0);
    // Both names are reused from the loop, so this comparison means something only because both
    // runs above were asserted to succeed and so replaced the files.
    EXPECT_TRUE(test::same_bytes(test::read_file(path("old.bin")), test::read_file(path("new.bin"))));
}

// Wraps the same payload with the original wrapper and with the wrap command and compares the
// files. Each case states one request in both command line styles.
TEST_F(VelmoraImage, WrapMakesTheImageOfTheOriginalWrapper)
{
    // old_params follow the input and output names by position; new_options are the same request
    // as options.
    struct Case {
        std::size_t size;
        std::vector<std::string> old_params, new_options;
    };
    // The original wrapper takes up to four numbers and then a fifth argument of 1 that turns the
    // swap off. To reach that fifth place without parameters the old command needs four zeros,
    // while the new one needs just --no-swap. The {255, 0} case shows that fewer than four
    // numbers, hexadecimal digits and the --params=VALUE spelling are accepted. 0xFFFF00 is the
    // longest payload allowed.
    const Case cases[] = {
        {1, {}, {}},
        {0x1234, {"1", "2", "3", "4"}, {"--params", "1,2,3,4"}},
        {0x1234, {"1", "2", "3", "4", "1"}, {"--params", "1,2,3,4", "--no-swap"}},
        {0x300, {"255", "0"}, {"--params=0xff,0"}},
        {0xFFFF00, {"0", "0", "0", "0", "1"}, {"--no-swap"}},
    };
    for (const Case& c : cases) {
        test::write_file(path("in"), test::pattern(c.size, 5));
        std::vector<std::string> old_args{"in", "old.img"};
        old_args.insert(old_args.end(), c.old_params.begin(), c.old_params.end());
        ASSERT_EQ(run_here(wrapper, old_args).status, 0);
        std::vector<std::string> new_args{"wrap", "in", "-o", "new.img"};
        new_args.insert(new_args.end(), c.new_options.begin(), c.new_options.end());
        const auto r = run(new_args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(test::same_bytes(test::read_file(path("old.img")), test::read_file(path("new.img")))) << c.size;
    }
}

// Runs the info command and the separate checker program on the same arguments and requires the
// same status and the same report, for a good image, for JSON with a file that is no image, for a
// hash, and for a file that does not exist.
TEST_F(VelmoraImage, InfoIsTheChecker)
{
    test::write_file(path("in"), test::pattern(100, 5));
    ASSERT_EQ(run({"wrap", "in", "-o", "good.img"}).status, 0);
    test::write_file(path("other"), "abc");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"good.img"},
                                                 {"--json", "good.img", "other"},
                                                 {"--sha256", "good.img"},
                                                 {"missing"}}) {
        std::vector<std::string> with_command{"info"};
        with_command.insert(with_command.end(), args.begin(), args.end());
        const auto mine = run(with_command);
        const auto checker = run_here(info, args);
        EXPECT_EQ(mine.status, checker.status);
        // Standard error is left out of the comparison because its messages begin with the name of
        // the program, velmora_image in one and velmora_image_info in the other.
        EXPECT_EQ(mine.out, checker.out);
    }
}

// Builds one image from raw files with explicit addresses, then the same image from Intel HEX,
// S-record and ELF files that carry their own addresses. All must be identical, which shows that
// the reader puts blocks in order, fills gaps and finds the load address by itself.
TEST_F(VelmoraImage, AddressedInputsGiveTheirBytesAndLoadAddress)
{
    // APP1 in two pieces with a gap, APP2 above 0x11000000 in another format.
    const Bytes a = test::pattern(300, 6), b = test::pattern(77, 7), c = test::pattern(1001, 8);
    // The raw form of what the addressed files describe: 300 bytes of a, then 0xFF up to offset
    // 0x400, then 77 bytes of b, 1101 bytes in all. The 724 bytes between the pieces show that a
    // gap is filled with 0xFF and not with zeros.
    Bytes app1(0x400 + b.size(), '\xFF');
    app1.replace(0, a.size(), a);
    app1.replace(0x400, b.size(), b);
    test::write_file(path("app1.raw"), app1);
    test::write_file(path("app2.raw"), c);
    test::write_file(path("boot.raw"), "boot");
    ASSERT_EQ(run({"build", "--boot", "boot.raw", "--app1", "app1.raw", "--addr1", "0x08000000", "--state1", "1",
                   "--app2", "app2.raw", "--addr2", "0x11000000", "--state2", "2", "-o", "raw.bin"})
                  .status,
              0);
    const Bytes expected = test::read_file(path("raw.bin"));

    // The higher block comes first on purpose. The load address must be the lowest address in the
    // file, 0x08000000, and not the first one met.
    const std::vector<ref::Block> app1_blocks = {{0x08000400, b}, {0x08000000, a}};
    const std::vector<ref::Block> app2_blocks = {{0x11000000, c}};
    struct Files {
        const char* what;
        Bytes boot, app1, app2;
    };
    // The boot part has a different address in each format, 0x1234, 0x8000 and 0x40, and the image
    // stays the same, so that address must have no effect. The ELF for APP1 also has a segment at
    // 0x20000000 without any bytes in the file; if it counted, the image would stretch over the
    // whole distance from 0x08000000.
    const Files files[] = {
        {"Intel HEX", ref::ihex_file({{0x1234, "boot"}}), ref::ihex_file(app1_blocks), ref::ihex_file(app2_blocks)},
        {"S-record", ref::srec_file({{0x8000, "boot"}}, 2), ref::srec_file(app1_blocks, 3),
         ref::srec_file(app2_blocks)},
        {"ELF", ref::elf_file(false, {{0x40, "boot"}}),
         ref::elf_file(false, {{0x08000400, b, 0x100}, {0x20000000, "", 0x1000}, {0x08000000, a}}),
         ref::elf_file(true, {{0x11000000, c}})},
    };
    for (const Files& f : files) {
        test::write_file(path("boot"), f.boot);
        test::write_file(path("app1"), f.app1);
        test::write_file(path("app2"), f.app2);
        // --addr1 is left out, so the address has to come from the file. --addr2 is given and
        // agrees with the address in the file, which must be accepted as well.
        auto r = run({"build", "--boot", "boot", "--app1", "app1", "--state1", "1", "--app2", "app2", "--addr2",
                      "0x11000000", "--state2", "2", "-o", "out.bin"});
        ASSERT_EQ(r.status, 0) << f.what << ": " << r.err;
        EXPECT_TRUE(test::same_bytes(expected, test::read_file(path("out.bin")))) << f.what;
    }
    // A raw image that happens to look like one of them is taken as it is.
    const Bytes elf_like = ref::elf_file(false, {{0x10000000, "x"}});
    // Without --input-format raw this file would be read as ELF and only its one byte of contents
    // would be packed.
    test::write_file(path("app1"), elf_like);
    ASSERT_EQ(run({"build", "--boot", "boot.raw", "--app1", "app1", "--addr1", "0x10000000", "--state1", "1",
                   "--input-format", "raw", "-o", "out.bin"})
                  .status,
              0);
    // APP1 begins at offset 0x3000 of the image. Its address is below 0x11000000, so its words are
    // not reversed and the file can be compared as it stands.
    EXPECT_EQ(test::read_file(path("out.bin")).substr(0x3000, elf_like.size()), elf_like);
}

// Writes the same image in every text format, parses the records with the independent reference
// parser, and compares address and value of each byte with the binary output. It also covers how
// the format is chosen: by the extension in any letter case, or by --format when the name says
// nothing.
TEST_F(VelmoraImage, OutputFormatsHoldEveryByteAtTheBase)
{
    test::write_file(path("boot"), "boot");
    test::write_file(path("app"), test::pattern(5000, 9));
    ASSERT_EQ(
        run({"build", "--boot", "boot", "--app1", "app", "--addr1", "0x10000000", "--state1", "1", "-o", "image.bin"})
            .status,
        0);
    const Bytes image = test::read_file(path("image.bin"));
    // options follow the common arguments, out is the output name whose extension may select the
    // format, and base is the address that the first byte of the image must get.
    struct Case {
        std::vector<std::string> options;
        const char* out;
        std::uint64_t base;
    };
    // The image is 0x5000 bytes long, so with base 0xFFFFA000 its last byte is at 0xFFFFEFFF,
    // close to the end of the 32-bit range but still inside. Base 7 shows that the base need not
    // be aligned.
    const Case cases[] = {
        {{}, "image.hex", 0},
        {{"--base", "0x08000000"}, "image.IHEX", 0x08000000},
        {{"--base", "0x1000"}, "image.s19", 0x1000},
        {{"--format", "srec"}, "image.txt", 0},
        {{"--format", "ihex", "--base", "0xFFFFA000"}, "image.out", 0xFFFFA000},
        {{"--format=srec"}, "image.mot", 0},
        {{"--format", "hex", "--base", "7"}, "image.out2", 7},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"build",      "--boot",   "boot", "--app1", "app", "--addr1",
                                      "0x10000000", "--state1", "1",    "-o",     c.out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto bytes = ref::parse_records(test::read_file(path(c.out)));
        // Equal counts together with the consecutive addresses checked below leave no room for
        // missing, extra or stray bytes.
        ASSERT_EQ(bytes.size(), image.size()) << c.out;
        std::size_t i = 0;
        for (const auto& [address, value] : bytes) {
            ASSERT_EQ(address, c.base + i) << c.out;
            // The cast matters where char is signed: a byte 0xFF would otherwise be compared as -1
            // and never equal 255.
            ASSERT_EQ(value, static_cast<unsigned char>(image[i])) << c.out;
            ++i;
        }
    }
    // An S-record file's header is one fixed text, whatever the output is named.
    for (const char* out : {"cli.s37", "download.s37"})
        ASSERT_EQ(run({"build", "--boot", "boot", "--app1", "app", "--addr1", "0x10000000", "--state1", "1", "-o", out})
                      .status,
                  0);
    const Bytes srec = test::read_file(path("cli.s37"));
    // The first line must be an S0 record with address 0 and this text. A header taken from the
    // output name would make two builds of the same image differ.
    EXPECT_EQ(srec.substr(0, srec.find('\n') + 1), ref::srec_record(0, 0, "velmora flash image"));
    EXPECT_TRUE(test::same_bytes(srec, test::read_file(path("download.s37"))));
    // The wrapped image too, and back through wrap's own reader.
    ASSERT_EQ(run({"wrap", "image.bin", "-o", "boot.img"}).status, 0);
    // The wrapped image is written once as binary and once as records from 0x100. The parsed
    // records must start at that base and hold as many bytes as the binary file.
    ASSERT_EQ(run({"wrap", "image.bin", "-o", "boot.hex", "--base", "0x100"}).status, 0);
    const auto bytes = ref::parse_records(test::read_file(path("boot.hex")));
    EXPECT_EQ(bytes.begin()->first, 0x100u);
    EXPECT_EQ(bytes.size(), fs::file_size(path("boot.img")));
    // An image that does not fit 32-bit addresses from the base is refused.
    const auto r = run({"build", "--boot", "boot", "--app1", "app", "--addr1", "0", "--state1", "1", "-o", "x.hex",
                        "--base", "0xFFFFF000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("does not fit 32-bit addresses"), Bytes::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("x.hex")));
}

// Each case must end with status 1, exactly one message and the old output untouched. A program
// that opened out.bin for writing before it had checked its inputs would fail here, because the
// earlier contents would be gone.
TEST_F(VelmoraImage, JobFailuresSayWhatAndLeaveTheOutput)
{
    test::write_file(path("boot"), "boot");
    test::write_file(path("hex"), ref::ihex_file({{0x10000000, "abcd"}}));
    Bytes bad_hex = ref::ihex_file({{0x10000000, "abcd"}});
    bad_hex[bad_hex.size() - 15] ^= 1; // a data digit of the last data record
    test::write_file(path("bad.hex"), bad_hex);
    // The blocks meet at 0x10000002, where the first has 'c' (0x63) and the second 'x' (0x78). The
    // message below quotes both values and the lines they come from.
    test::write_file(path("overlap.hex"), ref::ihex_file({{0x10000000, "abcd"}, {0x10000002, "xy"}}));
    // Two bytes that lie 0x90000000 apart span 0x90000001 bytes, more than any image can hold
    // although the file itself is tiny.
    test::write_file(path("wide.hex"), ref::ihex_file({{0, "a"}, {0x90000000, "b"}}));
    // One byte more than the 0x2000 that the boot part may have, once raw and once as Intel HEX,
    // because the message differs: a raw file is described by its size, an addressed one by the
    // span of its bytes.
    test::write_file(path("bigboot"), Bytes(0x2001, 'b'));
    test::write_file(path("bigboot.hex"), ref::ihex_file({{0, Bytes(0x2001, 'b')}}));
    // 0x80000000 is one more than the limit of 0x7FFFFFFF. The file is sparse, so it takes hardly
    // any disk space.
    test::make_sparse_file(path("huge"), 0x80000000); // refused before it is read
    test::write_file(path("empty"), "");
    Bytes truncated_elf = ref::elf_file(false, {{0x10000000, "code"}});
    // With its last byte gone, the headers still promise four bytes of contents but the file has
    // only three.
    truncated_elf.pop_back();
    test::write_file(path("cut.elf"), truncated_elf);
    // Stands for an output left by an earlier successful run. The loop below checks after each
    // failure that it is still there.
    test::write_file(path("out.bin"), "previous image");

    // Ends with --app1 so that the first argument added by the lambda becomes its value; further
    // options may follow it.
    const std::vector<std::string> build = {"build", "--boot", "boot", "--state1", "1", "-o", "out.bin", "--app1"};
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = build;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // The hint about --input-format raw belongs to files whose contents are damaged for their
    // format, where taking them raw is a way out. It is absent where the size is the problem or
    // the file cannot be opened, since reading such a file raw would not be the answer.
    const Case cases[] = {
        {with({"bad.hex"}), "bad.hex:2: checksum mismatch" + hint},
        {with({"overlap.hex"}),
         "overlap.hex:4: lines 2 and 4 both give the address 0x10000002 a value: 0x63 and 0x78" + hint},
        {with({"wide.hex"}), "wide.hex: its bytes span 0x90000001 bytes from 0x00000000 to 0x90000000; the image holds "
                             "at most 0x7FFFFFFF"},
        {with({"cut.elf"}), "cut.elf: segment 0 at 0x10000000 reaches past the end of the file" + hint},
        {with({"missing"}), "missing: cannot be opened: No such file or directory"},
        {{"build", "--boot", "bigboot", "--app1", "hex", "--state1", "1", "-o", "out.bin"},
         "bigboot: 8193 bytes; the image holds at most 0x2000"},
        {{"build", "--boot", "bigboot.hex", "--app1", "hex", "--state1", "1", "-o", "out.bin"},
         "bigboot.hex: its bytes span 0x2001 bytes from 0x00000000 to 0x00002000; the image holds at most 0x2000"},
        {with({"huge", "--addr1", "0"}), "huge: 2147483648 bytes; the image holds at most 0x7FFFFFFF"},
        {{"wrap", "huge", "-o", "out.bin"}, "huge: 2147483648 bytes; the image holds at most 0xFFFF00"},
        {{"wrap", "empty", "-o", "out.bin"}, "empty: empty; there is nothing to wrap"},
        {{"wrap", "wide.hex", "-o", "out.bin"},
         "wide.hex: its bytes span 0x90000001 bytes from 0x00000000 to 0x90000000; the image holds at most 0xFFFF00"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, message(c.message));
        EXPECT_EQ(test::read_file(path("out.bin")), "previous image") << c.message;
    }
}

// A command line that cannot be understood ends with status 2, unlike the status 1 of a job that
// was understood and failed, and it creates no output.
TEST_F(VelmoraImage, UsageErrorsNameTheOption)
{
    // The command line's own refusals; those of the values a job takes are
    // tests/jobs' table.
    test::write_file(path("f"), "x");
    // Only a part of the message is compared, the part that names the option or argument at fault.
    struct Case {
        std::vector<std::string> args;
        const char* names; // in the message
    };
    const Case cases[] = {
        {{}, "a command is required"},
        {{"bulid"}, "unknown command bulid"},
        {{"build", "--boot", "f", "--app1", "f", "--state1", "1", "-o", "o", "--frobnicate"}, "--frobnicate"},
        {{"build", "--boot", "f", "--boot", "f", "--app1", "f", "--state1", "1", "-o", "o"}, "--boot is given twice"},
        {{"build", "--boot", "f", "--app1", "f", "--state1", "1", "-o"}, "-o needs a value"},
        {{"wrap", "f", "g", "-o", "o"}, "one input only"},
        {{"wrap", "f", "-o", "o", "--no-swap=1"}, "--no-swap takes no value"},
        {{"info"}, "usage: velmora_image info"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.names;
        EXPECT_NE(r.err.find(test::console(c.names)), Bytes::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("o")));
    }
}

// Compares the whole of standard error with the message followed by the text that --help prints
// for the same command, so the two usage texts cannot drift apart.
TEST_F(VelmoraImage, AJobsRefusedValueComesWithTheUsage)
{
    // For each command a value missing and one malformed: status 2, the
    // message after the command's name, then the usage that --help prints.
    test::write_file(path("f"), "x");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The ambiguous cases are numbers without a prefix: 10000000 read as decimal is 0x989680, but
    // velmora_boot2_tool reads it as 0x10000000. The message must offer both readings, as it does
    // for 10, which is either 0x10 or 0xa.
    const Case cases[] = {
        {{"build", "--app1", "f", "--addr1", "0", "--state1", "1", "-o", "o"}, "--boot is required"},
        {{"build", "--boot", "f", "--app1", "f", "--addr1", "10000000", "--state1", "1", "-o", "o"},
         "--addr1 10000000 is ambiguous: write 0x10000000 (as velmora_boot2_tool reads it) or 0x989680"},
        {{"wrap", "-o", "o"}, "IN is required"},
        {{"wrap", "f", "-o", "o", "--params", "1,,2"}, "--params takes up to four numbers from 0 to 255, not 1,,2"},
        {{"set", "f", "-o", "o"}, "nothing to set: give --state1, --state2 or both"},
        {{"set", "f", "--state1", "10", "-o", "o"},
         "--state1 10 is ambiguous: write 0x10 (as velmora_boot2_tool reads it) or 0xa"},
    };
    for (const Case& c : cases) {
        const std::string& command = c.args[0];
        const auto help = run({command, "--help"});
        // rfind with position 0 can match only at the start, so this asserts that the help begins
        // with the usage of this very command. Without the check, an empty help text would weaken
        // the comparison below.
        ASSERT_EQ(help.out.rfind("usage: velmora_image " + command + " ", 0), 0u) << help.out;
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        // Only the message line goes through test::console. help.out was captured from a process
        // and already has the line breaks of the platform; converting it again would double them.
        EXPECT_EQ(r.err, test::console("velmora_image: " + command + ": " + c.message + "\n") + help.out);
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(fs::exists(path("o")));
    }
}

// Help and version are answers, not errors: they go to standard output with status 0 and nothing
// on standard error.
TEST_F(VelmoraImage, HelpAndVersionOnStandardOutput)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"build", "--help"}, {"wrap", "-h"}, {"info", "--help"}}) {
        test::RunOptions options;
        options.stdin_source = test::Stdin::pipe; // a read would hang: it never reads
        const auto r = run_here(image_tool, args, options);
        EXPECT_EQ(r.status, 0);
        // The text "usage: velmora_image" is 20 characters long.
        EXPECT_EQ(r.out.substr(0, 20), "usage: velmora_image");
        EXPECT_TRUE(r.err.empty());
    }
    // The version that project() sets, and the commit of the git checkout
    // that the program was built from (12 hex digits) when there is one.
    const auto r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    // An empty VELMORA_COMMIT means that the program was built without a git checkout, and the
    // version line then ends after the version number.
    const std::string commit = VELMORA_COMMIT;
    EXPECT_TRUE(commit.empty() || (commit.size() == 12 && commit.find_first_not_of("0123456789abcdef") == Bytes::npos))
        << commit;
    const std::string version = VELMORA_PROJECT_VERSION + (commit.empty() ? "" : " (commit " + commit + ")");
    EXPECT_EQ(r.out, test::console("velmora_image " + version + "\n"));
    // A text that cannot be written is a failure that says so.
    if (test::full_device().empty())
        return;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"build", "--help"}}) {
        test::RunOptions options;
        options.stdout_path = test::full_device();
        const auto full = run_here(image_tool, args, options);
        EXPECT_EQ(full.status, 1) << args[0];
        EXPECT_EQ(full.err, message("cannot write to standard output")) << args[0];
    }
}

} // namespace

namespace {

// Writes one image as binary, Intel HEX and S-record, then lets info and diff read the files back.
// They must recognise the records as the image they hold and say which format and base address
// they were read from.
TEST_F(VelmoraImage, ReadsBackItsOwnOutputs)
{
    test::write_file(path("boot"), "boot");
    test::write_file(path("app"), test::pattern(5000, 9));
    const std::vector<std::string> build = {"build",   "--boot",     "boot",     "--app1", "app",
                                            "--addr1", "0x10000000", "--state1", "1",      "-o"};
    // The first element is the output name and the rest are options, so appending the list
    // completes the -o that ends the common arguments.
    for (const std::vector<std::string>& out :
         {std::vector<std::string>{"image.bin"}, {"image.hex"}, {"image.srec", "--base", "0x08000000"}}) {
        std::vector<std::string> args = build;
        args.insert(args.end(), out.begin(), out.end());
        ASSERT_EQ(run(args).status, 0) << out[0];
    }
    // The same records under another header are the same image.
    Bytes renamed = test::read_file(path("image.srec"));
    renamed.replace(0, renamed.find('\n') + 1, ref::srec_record(0, 0, "another tool's header"));
    test::write_file(path("renamed.srec"), renamed);
    struct Case {
        const char* file;
        const char* read_from; // in the report's first line
    };
    for (const Case& c : {Case{"image.hex", ", read from Intel HEX at 0x00000000\n"},
                          Case{"image.srec", ", read from S-record at 0x08000000\n"},
                          Case{"renamed.srec", ", read from S-record at 0x08000000\n"}}) {
        auto r = run({"info", c.file});
        EXPECT_EQ(r.status, 0) << r.out;
        // 20480 bytes are the 0x3000 before APP1 plus its 5000 bytes rounded up to two blocks of
        // 4096, 0x2000. The size is that of the image, not of the longer text file.
        EXPECT_EQ(
            r.out.rfind(test::console(std::string(c.file) + ": download image, 20480 bytes (0x5000)" + c.read_from), 0),
            0u)
            << r.out;
        // image.srec was written from base 0x08000000 and still compares as identical to the
        // binary file, so diff looks at the contents and not at the address.
        r = run({"diff", "image.bin", c.file});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, test::console("image.bin / " + std::string(c.file) + ": download images\n  identical\n"));
        r = run_here(info, {"--json", c.file});
        EXPECT_NE(r.out.find("\"base\": "), Bytes::npos) << r.out;
    }
    // --input-format forces: the text of a HEX file is no image.
    const auto r = run_here(info, {"--input-format", "raw", "image.hex"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("neither a download image nor a wrapped boot image"), Bytes::npos) << r.out;
}

// Whatever -o NAME writes, info, diff and --verify read back as the same
// image: the name's extension says the format it is written in.
TEST_F(VelmoraImage, EveryNameReadsBackAsTheImageWritten)
{
    test::write_file(path("boot"), ":0garbage, a bootloader that begins like a record");
    test::write_file(path("app"), test::pattern(5000, 9));
    // --input-format raw is needed because the bootloader begins like a record and would otherwise
    // be read as a damaged HEX file.
    const std::vector<std::string> build = {"build",      "--boot",   "boot", "--app1",         "app", "--addr1",
                                            "0x10000000", "--state1", "1",    "--input-format", "raw"};
    const auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = build;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    ASSERT_EQ(run(with({"-o", "image.bin"})).status, 0);
    const Bytes image = test::read_file(path("image.bin"));
    struct Case {
        const char* name;
        char first; // of the file written: the image's own, ':' or 'S'
    };
    // The order matters: image.hex has to be written before the names after it, because each of
    // them is compared with it by diff. The two binary names before it leave the loop early.
    const Case cases[] = {{"image.bin", ':'},  {"image.img", ':'}, {"image.hex", ':'},  {"image.IHX", ':'},
                          {"image.ihex", ':'}, {"image.h86", ':'}, {"image.srec", 'S'}, {"image.s19", 'S'},
                          {"image.s28", 'S'},  {"image.s37", 'S'}, {"image.MOT", 'S'}};
    for (const Case& c : cases) {
        ASSERT_EQ(run(with({"-o", c.name})).status, 0) << c.name;
        const Bytes written = test::read_file(path(c.name));
        EXPECT_EQ(written[0], c.first) << c.name;
        // The first character cannot tell a HEX file from this image, since both begin with a
        // colon, so the size decides: records take more than two characters for each byte. The
        // line also requires that a file with the first character and size of the image is the
        // image byte for byte.
        EXPECT_EQ(written != image, c.first != image[0] || written.size() != image.size()) << c.name;
        // Builds the image again and compares it with the file instead of writing one. The HEX and
        // S-record names pass too, although --input-format raw is among the arguments, so that
        // option must not force the file to be verified.
        auto r = run(with({"--verify", c.name}));
        EXPECT_EQ(r.status, 0) << c.name << r.out << r.err;
        if (written == image) {
            // Its first line looks like a record: info reads by content, and
            // says how to read it as it is.
            r = run({"info", c.name});
            EXPECT_EQ(r.status, 2) << c.name; // a file that cannot be read
            EXPECT_NE(r.err.find("; --input-format raw takes it as it is"), Bytes::npos) << r.err;
            EXPECT_EQ(run({"info", "--input-format", "raw", c.name}).status, 0) << c.name;
            continue;
        }
        r = run({"info", c.name});
        EXPECT_EQ(r.status, 0) << c.name << r.out << r.err;
        r = run({"diff", "image.hex", c.name});
        EXPECT_EQ(r.status, 0) << c.name << r.out << r.err;
    }
    // No ELF file is written: a name that says ELF needs --format.
    for (const char* name : {"image.elf", "image.axf"}) {
        // The name alone is refused as a usage error and no file appears. With --format bin the
        // same name is accepted, and the file must then hold the plain image.
        const auto r = run(with({"-o", name}));
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_NE(r.err.find(std::string(name) + ": its name says ELF, which is not written; --format bin, ihex or "
                                                 "srec writes an image under that name"),
                  Bytes::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(path(name)));
        EXPECT_EQ(run(with({"-o", name, "--format", "bin"})).status, 0) << name;
        EXPECT_EQ(test::read_file(path(name)), image) << name;
    }
}

// Far-apart data is allowed but suspicious, so the build succeeds with a warning. Two bytes at
// 0x10000000 and 0x11000001 span 0x1000002 bytes, and the gap runs from the address after the
// first byte to the one before the second.
TEST_F(VelmoraImage, ASparseInputIsWrittenWithAWarning)
{
    test::write_file(path("boot"), "boot");
    test::write_file(path("sparse.hex"), ref::ihex_file({{0x10000000, "a"}, {0x11000001, "b"}}));
    const auto r = run({"build", "--boot", "boot", "--app1", "sparse.hex", "--state1", "1", "-o", "out.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, message("warning: sparse.hex: its bytes span 0x1000002 bytes from 0x10000000, less than 1 % of "
                             "them data; the largest gap is 0x10000001-0x11000000"));
    // APP1 starts at 0x3000, and its 0x1000002 bytes round up to the next multiple of 4096,
    // 0x1001000.
    EXPECT_EQ(fs::file_size(path("out.bin")), 0x3000u + 0x1001000u);
}

TEST_F(VelmoraImage, ALoadAddressOffASectorBoundaryIsWrittenWithAWarning)
{
    const std::string off = " is not a multiple of 4096 (0x1000), the size of a flash sector";
    const Bytes app1 = test::pattern(100, 2), app2 = test::pattern(4099, 3);
    test::write_file(path("boot"), "boot");
    test::write_file(path("app1"), app1);
    test::write_file(path("app2"), app2);
    test::write_file(path("app1.hex"), ref::ihex_file({{0x10000100, app1}}));
    struct Case {
        std::vector<std::string> options; // after --boot boot
        std::uint32_t addr1, addr2;
        std::vector<std::string> warnings, notes;
    };
    const Case cases[] = {
        {{"--app1", "app1", "--addr1", "0x10000000", "--state1", "1", "--app2", "app2", "--addr2", "0x11000000",
          "--state2", "2"},
         0x10000000,
         0x11000000,
         {},
         {}},
        {{"--app1", "app1", "--addr1", "0x10000100", "--state1", "1", "--app2", "app2", "--addr2", "0x11000004",
          "--state2", "2"},
         0x10000100,
         0x11000004,
         {"app1: APP1 load address 0x10000100", "app2: APP2 load address 0x11000004"},
         {"APP1 load address 0x10000100", "APP2 load address 0x11000004"}},
        // From a file with addresses: its lowest address, the file named.
        {{"--app1", "app1.hex", "--state1", "1", "--app2", "app2", "--addr2", "0x11000000", "--state2", "2"},
         0x10000100,
         0x11000000,
         {"app1.hex: APP1 load address 0x10000100"},
         {"APP1 load address 0x10000100"}},
    };
    for (const Case& c : cases) {
        const auto old_run =
            run_here(builder, {"boot", "app1", hex(c.addr1), "1", "app2", hex(c.addr2), "2", "old.bin"});
        ASSERT_EQ(old_run.status, 0);
        // The original builder says nothing of it.
        EXPECT_TRUE(old_run.err.empty());
        EXPECT_EQ(old_run.out.find("4096"), Bytes::npos);

        std::vector<std::string> args{"build", "--boot", "boot"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", "new.bin"});
        const auto r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        Bytes expected;
        for (const std::string& w : c.warnings)
            expected += message("warning: " + w + off + "; the image is written with it as given");
        EXPECT_EQ(r.err, expected);
        EXPECT_TRUE(test::same_bytes(test::read_file(path("old.bin")), test::read_file(path("new.bin"))));

        // The checker notes each such address; its checks still hold.
        for (const std::string& program : {image_tool, info}) {
            std::vector<std::string> info_args{"new.bin"};
            if (program == image_tool)
                info_args.insert(info_args.begin(), "info");
            const auto report = run_here(program, info_args);
            EXPECT_EQ(report.status, 0) << report.out;
            std::string notes;
            for (const std::string& n : c.notes)
                notes += "  note: " + n + off + "\n";
            EXPECT_NE(report.out.find(test::console("cannot be told\n" + notes + "  all checks hold\n")), Bytes::npos)
                << report.out;
        }
        const auto json = run({"info", "--json", "old.bin"});
        EXPECT_EQ(json.status, 0);
        std::string notes;
        for (const std::string& n : c.notes)
            notes += std::string(notes.empty() ? "" : ", ") + "\"" + n + off + "\"";
        EXPECT_NE(json.out.find("\"notes\": [" + notes + "]}"), Bytes::npos) << json.out;
    }
}

// Names one input file in many ways as the output. Comparing the names as text would miss most of
// them, so the program has to find out whether both names lead to the same file.
TEST_F(VelmoraImage, AnOutputIsNeverAnInput)
{
    fs::create_directories(path("dir"));
    const Bytes app = test::pattern(100, 3);
    test::write_file(path("dir/a.bin"), app);
    test::write_file(path("boot"), "boot");
    std::vector<std::string> spellings = {"dir/a.bin", "./dir/a.bin", "dir//a.bin", "dir/../dir/a.bin",
                                          fs::absolute(path("dir/a.bin")).string()};
    std::error_code ec;
    // Creating links may fail, depending on the file system or on the rights of the user. With the
    // error code the call does not throw, and that spelling is simply left out.
    fs::create_hard_link(path("dir/a.bin"), path("hard.bin"), ec);
    if (!ec)
        spellings.push_back("hard.bin");
    // The target is relative to the directory of the link, which is the test's directory, so
    // "dir/a.bin" leads to the right file.
    fs::create_symlink("dir/a.bin", path("link.bin"), ec);
    if (!ec)
        spellings.push_back("link.bin");
    if (test::on_windows())
        spellings.push_back("DIR/A.BIN");
    for (const std::string& out : spellings) {
        // The file is used as APP1, as the boot part and as the payload of wrap, the last with a
        // text format, so the check must cover each input and not depend on the output format.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"build", "--boot", "boot", "--app1", "dir/a.bin", "--addr1", "0", "--state1",
                                       "1", "-o", out},
              {"build", "--boot", "dir/a.bin", "--app1", "boot", "--addr1", "0", "--state1", "1", "-o", out},
              {"wrap", "dir/a.bin", "-o", out, "--format", "ihex"}}) {
            const auto r = run(args);
            EXPECT_EQ(r.status, 1) << out;
            // The message gives the output as it was spelled on the command line, then the input
            // as it was spelled there, so the user can see which two names are the same file.
            EXPECT_EQ(r.err, message(out + ": the output is the input dir/a.bin; an image is never written over its "
                                           "input"))
                << out;
            EXPECT_EQ(test::read_file(path("dir/a.bin")), app) << out;
        }
    }
}

TEST_F(VelmoraImage, StandardOutputIsNeverAnInput)
{
    // Standard output opened onto an input without emptying it, as `1<>FILE`
    // does: refused before anything is written, whatever the command writes.
    test::write_file(path("boot"), "boot");
    test::write_file(path("app"), test::pattern(100, 3));
    ASSERT_EQ(run_here(builder, {"boot", "app", "0x10000000", "1", "app", "0x11000000", "2", "image.bin"}).status, 0);
    // One command whose standard output is connected to one of its own inputs. message is the full
    // text without the line break, program name included, because the last case runs the separate
    // checker.
    struct Case {
        std::string program;
        std::vector<std::string> args;
        const char* input; // where standard output goes
        int status;
        const char* message;
    };
    // Commands that produce a file end with status 1, while info and diff end with 2, the status
    // they also use for a file they cannot read. info has the file as its second operand and diff
    // as its first, so every operand has to be checked.
    const Case cases[] = {
        {image_tool,
         {"build", "--boot", "boot", "--app1", "app", "--addr1", "0", "--state1", "1", "-o", "-"},
         "app",
         1,
         "velmora_image: standard output is the input app; an image is never written over its input"},
        {image_tool,
         {"wrap", "app", "-o", "-"},
         "app",
         1,
         "velmora_image: standard output is the input app; an image is never written over its input"},
        {image_tool,
         {"map", "image.bin", "-o", "-"},
         "image.bin",
         1,
         "velmora_image: standard output is the input image.bin; a map is never written over its input"},
        {image_tool,
         {"unpack", "image.bin", "-d", "parts"},
         "image.bin",
         1,
         "velmora_image: standard output is the input image.bin; a command is never written over its input"},
        {image_tool,
         {"info", "boot", "image.bin"},
         "image.bin",
         2,
         "velmora_image: standard output is the input image.bin; a report is never written over its input"},
        {image_tool,
         {"diff", "image.bin", "boot"},
         "image.bin",
         2,
         "velmora_image: standard output is the input image.bin; a report is never written over its input"},
        {info,
         {"--json", "image.bin"},
         "image.bin",
         2,
         "velmora_image_info: standard output is the input image.bin; a report is never written over its input"},
    };
    for (const Case& c : cases) {
        // Read before the run and compared after it, since a single byte of output would overwrite
        // the beginning of the input.
        const Bytes before = test::read_file(path(c.input));
        test::RunOptions options;
        options.stdout_path = path(c.input).string();
        const auto r = run_here(c.program, c.args, options);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.err, test::console(std::string(c.message) + "\n")) << c.args[0];
        EXPECT_EQ(test::read_file(path(c.input)), before) << c.args[0];
    }
    // unpack must refuse before it creates its directory, not only before it writes to standard
    // output.
    EXPECT_FALSE(fs::exists(path("parts")));
}

} // namespace

namespace {

TEST_F(VelmoraImage, AHugeElfFileIsReadByItsHeaders)
{
    SKIP_WITHOUT_ADDRESS_SPACE_LIMIT();
    // 3 GiB that begin with an ELF header and hold nothing else.
    test::make_sparse_file(path("huge.elf"), 3ull << 30);
    {
        const Bytes header = ref::elf_file(false, {});
        std::fstream f(path("huge.elf"), std::ios::binary | std::ios::in | std::ios::out);
        f.write(header.data(), static_cast<std::streamsize>(header.size()));
    }
    test::write_file(path("boot"), "boot");
    test::RunOptions options;
    options.address_space_limit = 64u << 20;
    const auto r = run_here(
        image_tool, {"build", "--boot", "boot", "--app1", "huge.elf", "--state1", "1", "-o", "out.bin"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message("huge.elf: holds no data (ELF with no allocated section that has contents)" + hint));
}

} // namespace

namespace {

// A record file padded by an old tool packs as the file without the padding;
// a file whose name says a format it does not hold is refused, unless raw is
// asked for; a file cut short is refused.
TEST_F(VelmoraImage, InputsAreWhatTheirContentAndNameSay)
{
    const Bytes hex = ref::ihex_file({{0x10000000, test::pattern(40, 5)}});
    test::write_file(path("boot.hex"), hex);
    // The padding is built as Bytes(2, '\0') because a string literal would end at its first null
    // and add nothing.
    test::write_file(path("boot_ctrlz.hex"), hex + "\x1A" + Bytes(2, '\0'));
    test::write_file(path("a3load.hex"), "# made by hand\n" + hex);
    const Bytes srec = ref::srec_file({{0x10000000, test::pattern(40, 5)}});
    // Cuts the file just before its S7 record. Every record that remains is valid, so only the
    // missing end shows that something was lost.
    test::write_file(path("cut.s19"), srec.substr(0, srec.rfind("S7")));
    ASSERT_EQ(run({"wrap", "boot.hex", "-o", "plain.img"}).status, 0);
    const auto padded = run({"wrap", "boot_ctrlz.hex", "-o", "padded.img"});
    ASSERT_EQ(padded.status, 0) << padded.err;
    EXPECT_EQ(test::read_file(path("padded.img")), test::read_file(path("plain.img")));

    struct Refusal {
        std::vector<std::string> args;
        std::string message;
    };
    const Refusal refusals[] = {
        {{"build", "--boot", "boot.hex", "--app1", "a3load.hex", "--addr1", "0x10000000", "--state1", "1", "-o",
          "out.bin"},
         "a3load.hex: its name says Intel HEX, but line 1 is not an Intel HEX record; --input-format raw takes it "
         "as it is"},
        {{"wrap", "cut.s19", "-o", "out.bin"},
         "cut.s19:4: no termination record (S7, S8 or S9); the file may have been cut short" + hint},
    };
    for (const Refusal& r : refusals) {
        const auto result = run(r.args);
        EXPECT_EQ(result.status, 1) << r.message;
        EXPECT_EQ(result.err, message(r.message));
        EXPECT_FALSE(fs::exists(path("out.bin"))) << r.message;
    }
    // --no-swap keeps the payload bytes in their order, so the text can be recognised in the
    // output.
    const auto raw = run({"wrap", "a3load.hex", "-o", "raw.img", "--input-format", "raw", "--no-swap"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    // The wrapped image has 256 bytes before the payload, and the comment line is 15 characters
    // long with its line break.
    EXPECT_EQ(test::read_file(path("raw.img")).substr(256, 15), "# made by hand\n");
    // This local variable hides the file-level path of the checker of the same name. The info
    // command reports the same refusal with status 2, where build and wrap end with 1.
    const auto info = run({"info", "a3load.hex"});
    EXPECT_EQ(info.status, 2);
    EXPECT_NE(info.err.find("a3load.hex: its name says Intel HEX"), std::string::npos) << info.err;
}

// An 84-byte file whose two records lie 2 GB apart costs the memory of its
// data in every command that reads an image; an image built from it is
// refused before the image is allocated.
TEST_F(VelmoraImage, DataFarApartCostTheMemoryOfTheData)
{
    SKIP_WITHOUT_ADDRESS_SPACE_LIMIT();
    const Bytes far = ref::ihex_record(0, 0x10, "\x55") + ref::ihex_record(4, 0, test::from_hex("7FFF")) +
                      ref::ihex_record(0, 0xFFF0, "\xAA") + ref::ihex_record(1, 0, "");
    ASSERT_LE(far.size(), 84u);
    test::write_file(path("far.hex"), far);
    test::write_file(path("boot"), "boot");
    test::RunOptions options;
    options.address_space_limit = 64u << 20;
    struct Command {
        std::vector<std::string> args;
        int status;
    };
    const Command commands[] = {
        {{"info", "far.hex"}, 1},                  // neither image format
        {{"diff", "far.hex", "far.hex"}, 0},       // identical
        {{"map", "far.hex", "-o", "far.svg"}, 1},  // neither image format
        {{"unpack", "far.hex", "-d", "parts"}, 1}, // no parts of a known image
        {{"wrap", "far.hex", "-o", "out.img"}, 1}, // too large a payload
        {{"build", "--boot", "boot", "--app1", "far.hex", "--state1", "1", "-o", "out.bin"}, 1},
    };
    for (const Command& c : commands) {
        const auto r = run_here(image_tool, c.args, options);
        EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.err.find("memory"), std::string::npos) << c.args[0] << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(path("out.img")));
    EXPECT_FALSE(fs::exists(path("out.bin")));
}

} // namespace

namespace {

TEST_F(VelmoraImage, BinaryImagesStreamIntoFilesInBoundedMemory)
{
    SKIP_WITHOUT_ADDRESS_SPACE_LIMIT();
    // Applications of 40 MiB, both reversed, and a payload of 16 MiB, under a
    // limit that holds neither image whole: the binary file is written in
    // pieces and equals the original programs' image; the same image in
    // Intel HEX, made whole first, runs out of memory.
    test::write_file(path("boot"), "boot");
    // Bytes that differ everywhere, so that a word reversed or a halfword
    // swapped in the wrong place shows.
    test::write_file(path("app1"), test::pattern(40u << 20, 1));
    test::write_file(path("app2"), test::pattern((40u << 20) + 3, 2));
    test::write_file(path("payload"), test::pattern(0xFFFF00, 3)); // the longest payload
    test::RunOptions limited;
    limited.address_space_limit = 48u << 20;
    const std::vector<std::string> build = {"build",      "--boot",   "boot", "--app1", "app1", "--addr1",
                                            "0x11000000", "--state1", "2",    "--app2", "app2", "--addr2",
                                            "0x12000000", "--state2", "1",    "-o"};
    auto args = build;
    args.push_back("image.bin");
    auto r = run_here(image_tool, args, limited);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(run_here(builder, {"boot", "app1", "0x11000000", "2", "app2", "0x12000000", "1", "expected.bin"}).status,
              0);
    EXPECT_TRUE(test::same_bytes(test::read_file(path("expected.bin")), test::read_file(path("image.bin"))));
    args.back() = "image.hex";
    EXPECT_EQ(run_here(image_tool, args, limited).status, 1);
    EXPECT_FALSE(fs::exists(path("image.hex")));

    limited.address_space_limit = 16u << 20;
    r = run_here(image_tool, {"wrap", "payload", "-o", "boot.img", "--params", "1,2,3,4"}, limited);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(run_here(wrapper, {"payload", "expected.img", "1", "2", "3", "4"}).status, 0);
    EXPECT_TRUE(test::same_bytes(test::read_file(path("expected.img")), test::read_file(path("boot.img"))));
    EXPECT_EQ(run_here(image_tool, {"wrap", "payload", "-o", "boot.hex"}, limited).status, 1);
}

} // namespace
