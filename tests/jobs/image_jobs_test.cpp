// The rules for the values users give build, wrap and set, run in process
// on files held in memory: each row the values as typed, and the message and
// field of the refusal, or the image made and how it is to be written.
// Expected images come from the reference models.

#include "jobs/image_jobs.h"

#include "jobs/memory_job_io.h"
#include "tests/reference/addressed_model.h"
#include "tests/reference/boot_model.h"
#include "tests/reference/download_model.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using test::Bytes;

// The values given, by option name without dashes ("output" for -o); a flag
// (no-swap, force) is given with any value.
using Values = std::map<std::string, std::string>;
// A row's values: the job's valid ones with these changed; none removes one.
using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

// APP1's 100 bytes fit in one 4096-byte sector and APP2's 5000 need two. The image sizes spelled
// out in SummarySaysWhatWasMade follow from these lengths, so they must change together.
const Bytes app1 = test::pattern(100, 1);
const Bytes app2 = test::pattern(5000, 2);
const std::uint8_t no_params[4] = {};

// Here active is the 0 or 1 expected of the image, not the state a user types. A typed 0x7F at
// 0x11000000, for example, is expected as active 1 with marker true, so the conversion is left for
// the job to prove.
ref::App app(const Bytes& bytes, std::uint32_t address, std::uint32_t active, bool marker)
{
    return ref::App{bytes, address, active, marker};
}
// Stands for an APP2 that is not there. With no bytes it takes no sector, so an image made with it
// ends after APP1's sector.
const ref::App no_app = app("", 0, 0, false);

// image.bin: APP1 low and active, APP2 high and inactive.
Bytes released(std::uint32_t active1 = 1, std::uint32_t active2 = 0, bool marker2 = false)
{
    // The arguments let a set row describe its result as this same image with other states:
    // released(0, 1, true) is what --state1 0 with --state2 2 must give.
    return ref::image("boot", app(app1, 0x10000000, active1, false), app(app2, 0x11000000, active2, marker2));
}

// Holds the input files and turns a row of option values into a call of build_job, wrap_job or
// set_job. Googletest makes a new fixture for each test, and the tests give each job they run a
// new MemoryJobIo, so no row sees what an earlier one left behind.
class ImageJobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        Bytes damaged = released();
        // APP1's first byte lies at 0x3000, beyond the table at 0x2000, so this flip leaves the
        // table as it was.
        damaged[0x3000] ^= 1; // APP1's CRC fails
        // Without its last byte the file is still recognised as ELF, but its segment 0 claims more
        // bytes than the file holds.
        Bytes cut_elf = ref::elf_file(false, {{0x10000000, "code"}});
        cut_elf.pop_back();
        // Rows use these names as a user would use paths. The name none must stay out of the map,
        // since rows count on it for their "no such file" refusals. elf_like is a whole ELF file
        // that one row takes as raw, and one.bin has no APP2, so --state2 has nothing to act on
        // there.
        files_ = {
            {"boot", "boot"},
            {"app1", app1},
            {"app2", app2},
            {"app1.hex", ref::ihex_file({{0x10000000, app1}})},
            {"cut.elf", cut_elf},
            {"elf_like", ref::elf_file(false, {{0x10000000, "x"}})},
            {"empty", ""},
            {"image.bin", released()},
            {"damaged.bin", damaged},
            {"one.bin", ref::image("boot", app(app1, 0x10000000, 1, false), no_app)},
            {"boot.img", ref::boot_image(app1, no_params, true)},
        };
    }

    // Runs a job with its valid values changed as given.
    std::optional<Error> run(const std::string& job, const Changes& changes, MemoryJobIo& io,
                             MadeImage* verified = nullptr) const
    {
        // Each job starts from values it accepts, so a refusal can come only from the row's
        // changes. Any name other than build or wrap falls through to set, so a misspelt job would
        // run set_job.
        Values values = job == "build"  ? Values{{"boot", "boot"},
                                                {"app1", "app1"},
                                                {"addr1", "0x10000000"},
                                                {"state1", "1"},
                                                {"output", "out.bin"}}
                        : job == "wrap" ? Values{{"input", "app1"}, {"output", "out.img"}}
                                        : Values{{"image", "image.bin"}, {"state1", "1"}, {"output", "out.bin"}};
        // An empty string is not the same as no value: an addr1 of "" is stored and then refused
        // as a number, while an addr1 of {} is erased and counts as not given.
        for (const auto& [name, value] : changes) {
            if (value)
                values[name] = *value;
            else
                values.erase(name);
        }
        // The second branch names the optional type because nullopt and a plain string have no
        // common type for the conditional to take.
        const auto given = [&](const char* name) {
            const auto v = values.find(name);
            return v == values.end() ? std::nullopt : std::optional<std::string>(v->second);
        };
        if (job == "build") {
            // The values go in by position and many share one type, so two swapped here would
            // still compile and make a row test the wrong option. json is a flag: being present is
            // enough, whatever its value.
            const BuildValues v{given("boot"),
                                given("app1"),
                                given("addr1"),
                                given("state1"),
                                given("app2"),
                                given("addr2"),
                                given("state2"),
                                given("output"),
                                given("format"),
                                given("base"),
                                given("input-format"),
                                given("verify"),
                                values.count("json") > 0,
                                {}};
            BuildResult result;
            const auto e = build_job(v, io, result);
            // Copied out whether or not the job succeeded, so a caller must look at the returned
            // error before it relies on the result.
            if (verified)
                *verified = result;
            return e;
        }
        if (job == "wrap") {
            MadeImage made;
            const auto e = wrap_job({given("input"),
                                     given("params"),
                                     given("output"),
                                     given("format"),
                                     given("base"),
                                     given("input-format"),
                                     values.count("no-swap") > 0,
                                     given("verify"),
                                     values.count("json") > 0,
                                     {}},
                                    io, made);
            if (verified)
                *verified = made;
            return e;
        }
        MadeImage set;
        // Both states may be absent here, and set_job itself has to refuse that. Neither verify
        // nor json is passed on, so changing them in a set row has no effect.
        const auto e = set_job({given("image"),
                                given("state1"),
                                given("state2"),
                                given("output"),
                                given("format"),
                                given("base"),
                                given("input-format"),
                                values.count("force") > 0,
                                {}},
                               io, set);
        if (verified)
            *verified = set;
        return e;
    }

    std::map<std::string, Bytes> files_;
};

// Compares the whole message, the field and whether the error is one of usage, then checks that no
// image came out. Any change to the wording in the jobs therefore shows up here.
TEST_F(ImageJobs, RefusalsSayWhatAndNameTheField)
{
    struct Row {
        const char* job;
        Changes changes;
        std::string message;
        // The value to blame, which is not always the one the message starts with: --addr2 without
        // --app2 is reported on app2, and a set with no states at all on state1.
        const char* field;
        // False where the values can be read but clash with what the files hold or where the image
        // goes. A missing --addr1 is such a case, since it is the raw input that needs it.
        bool usage; // a value missing or malformed (the command line's status 2)
    };
    // An ambiguous number is refused with its possible readings, less any that is out of range.
    // For --state1 80 these are 0x80 and decimal 80, 0x50. For --state1 300 the low byte of 0x300
    // is 0x0, and decimal 300 is over 255, so just 0x0 is offered. For --addr1 99999999999 the
    // last eight digits give 0x99999999, and the decimal value is over 0xFFFFFFFF.
    const Row rows[] = {
        // Options that must be given, and those that go together.
        {"build", {{"boot", {}}}, "--boot is required", "boot", true},
        {"build", {{"app1", {}}}, "--app1 is required", "app1", true},
        {"build", {{"state1", {}}}, "--state1 is required", "state1", true},
        {"build", {{"output", {}}}, "-o is required", "output", true},
        {"build", {{"state2", "1"}}, "--addr2 and --state2 go with --app2", "app2", true},
        {"build", {{"addr2", "0x11000000"}}, "--addr2 and --state2 go with --app2", "app2", true},
        {"build", {{"app2", "app2"}}, "--state2 is required with --app2", "state2", true},
        {"wrap", {{"input", {}}}, "IN is required", "input", true},
        {"wrap", {{"output", {}}}, "-o is required", "output", true},
        {"set", {{"image", {}}}, "IMAGE is required", "image", true},
        {"set", {{"output", {}}}, "-o is required", "output", true},
        {"set", {{"state1", {}}}, "nothing to set: give --state1, --state2 or both", "state1", true},
        // Numbers: 0x and hex digits, or decimal digits, within the range.
        {"build", {{"state1", "-1"}}, "--state1 takes a number from 0 to 255, not -1", "state1", true},
        {"build", {{"state1", "0x100"}}, "--state1 takes a number from 0 to 255, not 0x100", "state1", true},
        {"build",
         {{"addr1", "0x100000000"}},
         "--addr1 takes an address from 0 to 0xFFFFFFFF, not 0x100000000",
         "addr1",
         true},
        {"build", {{"addr1", "12abc"}}, "--addr1 takes an address from 0 to 0xFFFFFFFF, not 12abc", "addr1", true},
        {"build", {{"addr1", ""}}, "--addr1 takes an address from 0 to 0xFFFFFFFF, not ", "addr1", true},
        {"build", {{"addr1", "0x"}}, "--addr1 takes an address from 0 to 0xFFFFFFFF, not 0x", "addr1", true},
        {"build", {{"addr1", "+1"}}, "--addr1 takes an address from 0 to 0xFFFFFFFF, not +1", "addr1", true},
        {"build", {{"addr1", " 1"}}, "--addr1 takes an address from 0 to 0xFFFFFFFF, not  1", "addr1", true},
        {"build",
         {{"app2", "app2"}, {"addr2", "0x1g"}, {"state2", "1"}},
         "--addr2 takes an address from 0 to 0xFFFFFFFF, not 0x1g",
         "addr2",
         true},
        {"build",
         {{"app2", "app2"}, {"state2", "0x1FF"}},
         "--state2 takes a number from 0 to 255, not 0x1FF",
         "state2",
         true},
        {"build", {{"base", "-5"}}, "--base takes an address from 0 to 0xFFFFFFFF, not -5", "base", true},
        {"set", {{"state2", "0x1FF"}}, "--state2 takes a number from 0 to 255, not 0x1FF", "state2", true},
        // Two or more bare digits: velmora_boot2_tool reads them as hex (its
        // last eight digits; a state their low byte), so they are ambiguous.
        {"build",
         {{"addr1", "10000000"}},
         "--addr1 10000000 is ambiguous: write 0x10000000 (as velmora_boot2_tool reads it) or 0x989680",
         "addr1",
         true},
        {"build",
         {{"addr1", "268435456"}},
         "--addr1 268435456 is ambiguous: write 0x68435456 (as velmora_boot2_tool reads it) or 0x10000000",
         "addr1",
         true},
        {"build",
         {{"addr1", "99999999999"}},
         "--addr1 99999999999 is ambiguous: write 0x99999999 (as velmora_boot2_tool reads it)",
         "addr1",
         true},
        {"build",
         {{"state1", "80"}},
         "--state1 80 is ambiguous: write 0x80 (as velmora_boot2_tool reads it) or 0x50",
         "state1",
         true},
        {"build",
         {{"state1", "300"}},
         "--state1 300 is ambiguous: write 0x0 (as velmora_boot2_tool reads it)",
         "state1",
         true},
        {"build",
         {{"state1", "256"}},
         "--state1 256 is ambiguous: write 0x56 (as velmora_boot2_tool reads it)",
         "state1",
         true},
        {"build",
         {{"state1", "00"}},
         "--state1 00 is ambiguous: write 0x0 (as velmora_boot2_tool reads it) or 0x0",
         "state1",
         true},
        {"build",
         {{"base", "4096"}},
         "--base 4096 is ambiguous: write 0x4096 (as velmora_boot2_tool reads it) or 0x1000",
         "base",
         true},
        {"set",
         {{"state1", "10"}},
         "--state1 10 is ambiguous: write 0x10 (as velmora_boot2_tool reads it) or 0xa",
         "state1",
         true},
        // Parameters: up to four numbers from 0 to 255, each decimal or 0x.
        {"wrap",
         {{"params", "1,2,3,4,5"}},
         "--params takes up to four numbers from 0 to 255, not 1,2,3,4,5",
         "params",
         true},
        {"wrap", {{"params", "1,,2"}}, "--params takes up to four numbers from 0 to 255, not 1,,2", "params", true},
        {"wrap", {{"params", "300"}}, "--params takes up to four numbers from 0 to 255, not 300", "params", true},
        {"wrap", {{"params", "1,2,"}}, "--params takes up to four numbers from 0 to 255, not 1,2,", "params", true},
        {"wrap", {{"params", ""}}, "--params takes up to four numbers from 0 to 255, not ", "params", true},
        {"wrap", {{"params", "-1"}}, "--params takes up to four numbers from 0 to 255, not -1", "params", true},
        {"wrap", {{"params", "1 2"}}, "--params takes up to four numbers from 0 to 255, not 1 2", "params", true},
        // Format names.
        {"build", {{"format", "elf"}}, "--format takes bin, ihex or srec, not elf", "format", true},
        {"wrap", {{"format", "BIN"}}, "--format takes bin, ihex or srec, not BIN", "format", true},
        {"set", {{"format", "s19"}}, "--format takes bin, ihex or srec, not s19", "format", true},
        {"build",
         {{"input-format", "bin"}},
         "--input-format takes auto, raw, elf, ihex or srec, not bin",
         "input-format",
         true},
        {"wrap",
         {{"input-format", ""}},
         "--input-format takes auto, raw, elf, ihex or srec, not ",
         "input-format",
         true},
        {"wrap",
         {{"base", "0x1000000000"}},
         "--base takes an address from 0 to 0xFFFFFFFF, not 0x1000000000",
         "base",
         true},
        // A load address that the input needs, or that must agree with it.
        {"build", {{"addr1", {}}}, "app1: a raw binary needs --addr1 for its load address", "addr1", false},
        {"build",
         {{"app1", "app1.hex"}, {"addr1", "0x10000001"}},
         "app1.hex: --addr1 0x10000001 is not the file's lowest address 0x10000000",
         "addr1",
         false},
        // What the inputs and the output are: each failure names its field.
        {"build", {{"boot", "none"}}, "none: no such file", "boot", false},
        {"build", {{"app2", "none"}, {"state2", "1"}}, "none: no such file", "app2", false},
        {"build",
         {{"app2", "cut.elf"}, {"state2", "1"}},
         "cut.elf: segment 0 at 0x10000000 reaches past the end of the file; --input-format raw takes it as it is",
         "app2",
         false},
        {"build",
         {{"output", "app1"}},
         "app1: the output is the input app1; an image is never written over its input",
         "output",
         false},
        {"wrap",
         {{"output", "app1"}},
         "app1: the output is the input app1; an image is never written over its input",
         "output",
         false},
        {"wrap", {{"input", "empty"}}, "empty: empty; there is nothing to wrap", "input", false},
        {"set", {{"image", "none"}}, "none: no such file", "image", false},
        {"set",
         {{"output", "image.bin"}},
         "image.bin: the output is the input image.bin; an image is never written over its input",
         "output",
         false},
        {"set",
         {{"image", "boot.img"}},
         "boot.img: not a download image; only a download image has states",
         "image",
         false},
        {"set",
         {{"image", "damaged.bin"}},
         "damaged.bin: its checks do not all hold; --force sets the states all the same",
         "image",
         false},
        {"set",
         {{"image", "one.bin"}, {"state2", "1"}},
         "one.bin: has no APP2 (its size is 0); --state2 has nothing to set",
         "state2",
         false},
        // Where the image goes: -o, or compared with --verify.
        {"build", {{"verify", "image.bin"}}, "-o and --verify exclude each other", "verify", true},
        {"wrap", {{"json", ""}}, "--json goes with --verify", "json", true},
        {"build", {{"output", {}}, {"verify", "none"}}, "none: no such file", "verify", false},
        {"build",
         {{"format", "srec"}, {"base", "0xFFFFFFFF"}},
         "out.bin: an image of 16384 bytes from 0xffffffff "
         "does not fit 32-bit addresses",
         "output",
         false},
    };
    for (const Row& row : rows) {
        MemoryJobIo io(files_);
        const auto error = run(row.job, row.changes, io);
        ASSERT_TRUE(error) << row.job << ": " << row.message;
        EXPECT_EQ(error->message, row.message) << row.job;
        EXPECT_EQ(error->field, row.field) << row.job << ": " << row.message;
        EXPECT_EQ(error->kind == ErrorKind::usage, row.usage) << row.job << ": " << row.message;
        // No image may be handed over on a refusal, even one that concerns just the output, such
        // as a base at which the image does not fit.
        EXPECT_FALSE(io.image) << row.job << ": " << row.message;
    }
}

// Each row must succeed and match the reference model byte for byte. io.image holds the image
// before it is put into the output's format, which is why the format and base are checked apart
// from the bytes.
TEST_F(ImageJobs, ValuesGiveTheirImageAndTarget)
{
    const auto low = [](std::uint32_t active) { return app(app1, 0x10000000, active, false); };
    // What the unchanged build values give. The rows about output names, formats and bases expect
    // this same image, since those options may change only how it is written.
    const Bytes plain = ref::image("boot", low(1), no_app);
    Bytes forced = files_.at("damaged.bin");
    // Just the 256 table bytes at 0x2000 change, with APP1 now inactive. The flipped byte at
    // 0x3000 stays, so --force must set the state without repairing the application.
    forced.replace(0x2000, 256, ref::table_bytes(app(app1, 0x10000000, 0, false), app(app2, 0x11000000, 0, false)));
    const std::uint8_t params_1234[4] = {1, 2, 3, 4}, params_ff[4] = {0xFF, 0, 0, 0}, params_16[4] = {16, 0, 0, 0},
                       params_255[4] = {255, 1, 3, 0};
    struct Row {
        const char* job;
        Changes changes;
        Bytes image;
        OutputFormat format;
        std::uint64_t base;
        // Rows that expect no warning leave this out. 0x10FFFFFF and 0xFFFFFFFF give one each,
        // while 0 and 0x11000000 are multiples of 4096 and give none.
        std::size_t warnings = 0; // one for each load address off a sector boundary
    };
    // The rows stand on both sides of each limit. At 0x11000000 state 0x7F sets the marker and
    // 0x80 does not; one address lower, state 2 does not either. 0xFFFFC000 is the highest base at
    // which 16384 bytes fit, the last one landing on 0xFFFFFFFF. An extension counts only in the
    // last part of a path and after a name, so dir.hex/out and .hex both give bin. For --format,
    // hex means the same as ihex.
    const Row rows[] = {
        // States: active when not 0; 2 to 0x7F at 0x11000000 or above sets the marker.
        {"build", {}, plain, OutputFormat::bin, 0},
        {"build", {{"state1", "0"}}, ref::image("boot", low(0), no_app), OutputFormat::bin, 0},
        {"build",
         {{"addr1", "0x11000000"}, {"state1", "0x7F"}},
         ref::image("boot", app(app1, 0x11000000, 1, true), no_app),
         OutputFormat::bin,
         0},
        {"build",
         {{"addr1", "0x11000000"}, {"state1", "0x80"}},
         ref::image("boot", app(app1, 0x11000000, 1, false), no_app),
         OutputFormat::bin,
         0},
        {"build",
         {{"addr1", "0X10FFFFFF"}, {"state1", "2"}},
         ref::image("boot", app(app1, 0x10FFFFFF, 1, false), no_app),
         OutputFormat::bin,
         0,
         1},
        {"build",
         {{"addr1", "0x11000000"}, {"state1", "0xFF"}},
         ref::image("boot", app(app1, 0x11000000, 1, false), no_app),
         OutputFormat::bin,
         0},
        {"build",
         {{"addr1", "0"}, {"app2", "app2"}, {"addr2", "0xFFFFFFFF"}, {"state2", "2"}},
         ref::image("boot", app(app1, 0, 1, false), app(app2, 0xFFFFFFFF, 1, true)),
         OutputFormat::bin,
         0,
         1},
        // A file with addresses gives its own load address; raw takes it as it is.
        {"build", {{"app1", "app1.hex"}, {"addr1", {}}}, plain, OutputFormat::bin, 0},
        {"build", {{"app1", "app1.hex"}, {"addr1", "0x10000000"}}, plain, OutputFormat::bin, 0},
        {"build",
         {{"app1", "elf_like"}, {"input-format", "raw"}},
         ref::image("boot", app(files_.at("elf_like"), 0x10000000, 1, false), no_app),
         OutputFormat::bin,
         0},
        // The output's format by its name's extension, or --format; --base.
        {"build", {{"output", "out.hex"}}, plain, OutputFormat::ihex, 0},
        {"build", {{"output", "out.IHEX"}}, plain, OutputFormat::ihex, 0},
        {"build", {{"output", "dir.hex/out"}}, plain, OutputFormat::bin, 0},
        {"build", {{"output", ".hex"}}, plain, OutputFormat::bin, 0},
        {"build", {{"output", "out.S19"}, {"base", "0x08000000"}}, plain, OutputFormat::srec, 0x08000000},
        {"build", {{"output", "out.mot"}}, plain, OutputFormat::srec, 0},
        {"build", {{"output", "out.hex"}, {"format", "bin"}}, plain, OutputFormat::bin, 0},
        {"build", {{"format", "hex"}, {"base", "7"}}, plain, OutputFormat::ihex, 7},
        {"build", {{"format", "srec"}, {"base", "0xFFFFC000"}}, plain, OutputFormat::srec, 0xFFFFC000},
        // Parameters: those not given are 0; decimal of any length, or 0x.
        {"wrap", {}, ref::boot_image(app1, no_params, true), OutputFormat::bin, 0},
        {"wrap", {{"params", "1,2,3,4"}}, ref::boot_image(app1, params_1234, true), OutputFormat::bin, 0},
        {"wrap", {{"params", "0xff,0"}}, ref::boot_image(app1, params_ff, true), OutputFormat::bin, 0},
        {"wrap", {{"params", "0x10"}}, ref::boot_image(app1, params_16, true), OutputFormat::bin, 0},
        {"wrap", {{"params", "255,0X1,3"}}, ref::boot_image(app1, params_255, true), OutputFormat::bin, 0},
        {"wrap", {{"no-swap", ""}}, ref::boot_image(app1, no_params, false), OutputFormat::bin, 0},
        {"wrap", {{"output", "boot.srec"}}, ref::boot_image(app1, no_params, true), OutputFormat::srec, 0},
        // New states, every other byte kept.
        {"set", {{"state1", "0"}, {"state2", "2"}}, released(0, 1, true), OutputFormat::bin, 0},
        {"set", {{"state1", {}}, {"state2", "0x80"}}, released(1, 1, false), OutputFormat::bin, 0},
        {"set", {{"state2", "0x7F"}, {"output", "set.hex"}}, released(1, 1, true), OutputFormat::ihex, 0},
        {"set", {{"image", "damaged.bin"}, {"state1", "0"}, {"force", ""}}, forced, OutputFormat::bin, 0},
    };
    for (const Row& row : rows) {
        std::string trace = row.job;
        for (const auto& [name, value] : row.changes)
            trace += " " + name + "=" + (value ? *value : "(none)");
        SCOPED_TRACE(trace);
        MemoryJobIo io(files_);
        const auto error = run(row.job, row.changes, io);
        // The message is read only when the assertion fails, which is when there is an error to
        // read it from.
        ASSERT_FALSE(error) << error->message;
        ASSERT_TRUE(io.image);
        EXPECT_TRUE(test::same_bytes(row.image, *io.image));
        EXPECT_EQ(io.target.format, row.format);
        EXPECT_EQ(io.target.base, row.base);
        EXPECT_EQ(io.warnings.size(), row.warnings);
    }
}

// Runs the same build twice, once with the default behaviour and once with take_output set. The
// callback must get the bytes that the default would have written, and the io that has it must
// keep none.
TEST_F(ImageJobs, TakeOutputGetsTheImageAsWrittenAndNothingIsKept)
{
    const Bytes plain = ref::image("boot", app(app1, 0x10000000, 1, false), no_app);
    for (const char* output : {"out.bin", "out.hex", "out.srec"}) {
        SCOPED_TRACE(output);
        MemoryJobIo kept(files_), handed(files_);
        Bytes taken;
        int calls = 0;
        // Copies the bytes, so that nothing here depends on the pointer after the call. Since
        // assign replaces the earlier content, a second call would not show in taken; the counter
        // is there to catch it.
        handed.take_output = [&](const std::uint8_t* bytes, std::size_t size) {
            taken.assign(reinterpret_cast<const char*>(bytes), size);
            ++calls;
        };
        ASSERT_FALSE(run("build", {{"output", output}}, kept));
        ASSERT_FALSE(run("build", {{"output", output}}, handed));
        EXPECT_TRUE(test::same_bytes(plain, *kept.image)); // by default, as before
        EXPECT_EQ(calls, 1);
        // output() is the file in its format, while kept.image is the plain image for all three
        // names, so for out.hex and out.srec this compares the text.
        EXPECT_TRUE(test::same_bytes(kept.output(), taken));
        EXPECT_FALSE(handed.image);
        EXPECT_TRUE(handed.image_written.empty());
        EXPECT_EQ(handed.target.format, kept.target.format);
    }
}

// With --verify the job compares the image it makes with a file instead of writing it. A
// difference is a result and not an error: the job returns no error, and made.identical tells the
// outcome.
TEST_F(ImageJobs, VerifyComparesTheImageMadeAndWritesNothing)
{
    struct Row {
        const char* job;
        Changes changes;
        bool identical;
        const char* report_starts; // the comparison as diff gives it
    };
    // Each row removes output, since -o and --verify exclude each other. image.bin has an inactive
    // APP2, so --state2 0 rebuilds it exactly and --state2 1 must differ. The wrap row needs no
    // other change, because boot.img was made from app1 with the parameters and swapping that wrap
    // uses by default.
    const Row rows[] = {
        {"build",
         {{"app2", "app2"}, {"addr2", "0x11000000"}, {"state2", "0"}, {"output", {}}, {"verify", "image.bin"}},
         true,
         "image.bin / the image built: download images\n  identical\n"},
        {"build",
         {{"app2", "app2"}, {"addr2", "0x11000000"}, {"state2", "1"}, {"output", {}}, {"verify", "image.bin"}},
         false,
         "image.bin / the image built: download images\n"},
        {"build",
         {{"app2", "app2"},
          {"addr2", "0x11000000"},
          {"state2", "0"},
          {"output", {}},
          {"verify", "image.bin"},
          {"json", ""}},
         true,
         "{"},
        {"wrap", {{"output", {}}, {"verify", "boot.img"}}, true, "boot.img / the image built: wrapped boot images\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.report_starts);
        MemoryJobIo io(files_);
        MadeImage made;
        const auto error = run(row.job, row.changes, io, &made);
        ASSERT_FALSE(error) << error->message;
        // Checks that the optional holds a value, not that the value is true, so the row that
        // expects a difference passes here too.
        ASSERT_TRUE(made.identical);
        EXPECT_EQ(*made.identical, row.identical);
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix. What follows the heading in the row that differs, or the opening brace in the
        // JSON row, is left open.
        EXPECT_EQ(io.report.rfind(row.report_starts, 0), 0u) << io.report;
        EXPECT_FALSE(io.image) << "nothing is written";
        // The image compared goes to the front end, which shows it (the page's maps).
        ASSERT_TRUE(io.compared_image);
        // Where the images differ there is no stored file to compare with. row.job is a char
        // pointer and becomes a string first, since == on two pointers would compare addresses.
        if (row.identical) {
            EXPECT_EQ(*io.compared_image, files_.at(std::string(row.job) == "build" ? "image.bin" : "boot.img"));
        }
    }
}

// Runs each job with its values unchanged. For build, 0x3000 bytes and one sector for APP1 make
// 12288 + 4096 = 16384. For wrap, 100 bytes and 156 of padding make 256, and the header takes the
// other 256 of the 512.
TEST_F(ImageJobs, SummarySaysWhatWasMade)
{
    const std::pair<const char*, const char*> rows[] = {
        {"build", "a download image of 16384 bytes"},
        {"wrap", "a wrapped boot image of 512 bytes: its header, the input's 100 bytes and 156 bytes of 0xFF padding "
                 "to a multiple of 256"},
        {"set", "a download image of 24576 bytes"}, // 0x3000, then one sector and two,
    };
    for (const auto& [job, summary] : rows) {
        MemoryJobIo io(files_);
        MadeImage made;
        ASSERT_FALSE(run(job, {}, io, &made)) << job;
        EXPECT_EQ(made.summary, summary) << job;
    }
}

} // namespace
