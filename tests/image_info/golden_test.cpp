// velmora_image_info's text and JSON reports, byte for byte, against the
// expected files in golden/. Each fixture is made here from the formats'
// rules; its expected reports are golden/NAME.txt and golden/NAME.json.

#include "tests/reference/addressed_model.h"
#include "tests/reference/boot_model.h"
#include "tests/reference/download_model.h"
#include "tests/support/json.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using test::Bytes;
namespace fs = std::filesystem;

const std::string info = fs::absolute(INFO_PATH).string();

Bytes sound_download()
{
    return ref::image("boot code", {"APP1 runs here.", 0x10000000, 1, false}, {"APP2 is high", 0x11000000, 1, true});
}

Bytes changed(Bytes b, std::size_t at, char value)
{
    b[at] = value;
    return b;
}

struct Case {
    const char* name;               // the fixture's file name and the stem of its expected files
    std::function<Bytes()> fixture; // none: the file does not exist
    int status;
    const char* error; // expected on standard error
};

const Case cases[] = {
    {"download.bin", sound_download, 0, ""},
    {"boot.img",
     [] {
         return ref::boot_image("payload bytes", {1, 2, 3, 4}, true);
     },
     0, ""},
    {"app-byte.bin", [] { return changed(sound_download(), 0x3003, 'X'); }, 1, ""},
    {"size-field.bin", [] { return changed(sound_download(), 0x2012, 1); }, 1, ""},
    {"checksum.bin", [] { return changed(sound_download(), 0x20F1, 0); }, 1, ""},
    {"misaligned.bin",
     [] {
         return ref::image("boot code", {"APP1 runs here.", 0x10000100, 1, false},
                           {"APP2 is high", 0x11000000, 1, true});
     },
     0, ""},
    {"notes.txt", [] { return Bytes("not an image\n"); }, 1, ""},
    {"download-hex.hex",
     [] {
         return ref::ihex_file({{0x08000000, sound_download()}});
     },
     0, ""},
    {"missing.bin", nullptr, 2, "velmora_image_info: missing.bin: cannot be opened: No such file or directory\n"},
};

class Golden : public test::TempDirTest {};

TEST_F(Golden, ReportsMatchTheExpectedFiles)
{
    for (const Case& c : cases) {
        if (c.fixture)
            test::write_file(path(c.name), c.fixture());
        const std::string stem = std::string(GOLDEN_DIR) + "/" + fs::path(c.name).stem().string();
        for (bool json : {false, true}) {
            std::vector<std::string> args{c.name};
            if (json)
                args.insert(args.begin(), "--json");
            const auto r = run_here(info, args);
            EXPECT_EQ(r.status, c.status) << c.name;
            EXPECT_EQ(r.err, test::console(c.error)) << c.name;
            const std::string expected = stem + (json ? ".json" : ".txt");
            // VELMORA_UPDATE_GOLDEN=1 writes what the checker says as the
            // expected file, to be read over before it is committed.
            if (std::getenv("VELMORA_UPDATE_GOLDEN") && !test::on_windows())
                test::write_file(expected, r.out);
            ASSERT_TRUE(fs::exists(expected)) << expected;
            EXPECT_TRUE(test::same_bytes(test::console(test::read_file(expected)), r.out)) << expected;
            if (json && !r.out.empty()) {
                EXPECT_NO_THROW(test::parse_json(r.out)) << expected;
            }
        }
    }
}

} // namespace
