// Images taken apart on bytes in memory: the parts and the values that
// rebuild them.

#include "inspect/unpack.h"
#include "tests/reference/memory_source.h"

#include "tests/reference/boot_model.h"
#include "tests/reference/download_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::Bytes;

// A part as copy_part writes it, checking that it comes in pieces of at most
// part_piece_size bytes.
Bytes taken(const Source& image, const Part& p, std::uint64_t& missing)
{
    Bytes bytes;
    EXPECT_TRUE(copy_part(image, p, [&](const std::uint8_t* piece, std::size_t size) {
        EXPECT_LE(size, part_piece_size);
        bytes.append(reinterpret_cast<const char*>(piece), size);
        return true;
    }));
    missing = missing_bytes(image, p);
    return bytes;
}

TEST(UnpackPlan, PartsAndValuesOfADownloadImage)
{
    const Bytes app1 = test::pattern(0x1001, 1), app2 = test::pattern(0x803, 2);
    Bytes image = ref::image("boot\xFF\xFF", {app1, 0x10000000, 1, false}, {app2, 0x11000000, 1, true});
    const Source source = memory_source(image);
    const UnpackPlan plan = plan_unpack(inspect_image(source));
    ASSERT_EQ(plan.parts.size(), 3u);
    EXPECT_EQ(plan.load_address, (std::array<std::uint32_t, 2>{0x10000000, 0x11000000}));
    EXPECT_EQ(plan.state, (std::array<int, 2>{1, 2}));
    std::uint64_t missing = 1;
    EXPECT_EQ(taken(source, plan.parts[0], missing), "boot");
    EXPECT_EQ(taken(source, plan.parts[1], missing), app1);
    EXPECT_EQ(taken(source, plan.parts[2], missing), app2); // its word reversal undone
    EXPECT_EQ(missing, 0u);
    // A part that reaches beyond the image: what lies within, and how much does not.
    const Bytes cut = image.substr(0, 0x3000 + 0x800);
    EXPECT_EQ(taken(memory_source(cut), plan.parts[1], missing), app1.substr(0, 0x800));
    EXPECT_EQ(missing, 0x801u);
}

TEST(UnpackPlan, PartsAndValuesOfAWrappedBootImage)
{
    for (bool swapped : {false, true}) {
        const Bytes image = ref::boot_image("payload", {1, 2, 3, 4}, swapped);
        const Source source = memory_source(image);
        const UnpackPlan plan = plan_unpack(inspect_image(source));
        ASSERT_EQ(plan.parts.size(), 1u);
        EXPECT_EQ(plan.swapped, swapped);
        EXPECT_EQ(plan.params, (BootParams{1, 2, 3, 4}));
        std::uint64_t missing = 1;
        EXPECT_EQ(taken(source, plan.parts[0], missing), "payload" + Bytes(0x100 - 7, '\xFF'));
        EXPECT_EQ(missing, 0u);
    }
}

TEST(UnpackPlan, LargePartsComeInPiecesWithTheirOrderUndone)
{
    // Parts longer than a piece, of lengths that are not whole words or
    // halfwords: the reversal and the swap are undone across the pieces.
    const Bytes app = test::pattern(part_piece_size * 2 + 3, 5);
    const Bytes image = ref::image("boot", {test::pattern(8, 1), 0x10000000, 1, false}, {app, 0x11000000, 1, true});
    const Source source = memory_source(image);
    std::uint64_t missing = 1;
    EXPECT_TRUE(test::same_bytes(taken(source, plan_unpack(inspect_image(source)).parts[2], missing), app));

    // A swapped payload of odd length (a length field a damaged image may
    // hold): its last byte is the one that stands behind it.
    const Bytes payload = test::pattern(part_piece_size + 0x100, 6);
    const Bytes boot = ref::boot_image(payload, {0, 0, 0, 0}, true);
    const Source boot_source = memory_source(boot);
    Part p = plan_unpack(inspect_image(boot_source)).parts[0];
    p.size = part_piece_size + 0x81;
    EXPECT_TRUE(test::same_bytes(taken(boot_source, p, missing), payload.substr(0, p.size)));
}

TEST(UnpackPlan, APartStreamTakesTheImageInPiecesOfAnySize)
{
    // The bytes as an inspection's pass hands them: cut anywhere, even inside
    // a word or a halfword. A reversed application of 3 bytes past its last
    // word, and a swapped payload of odd length with the byte behind it.
    const Bytes app = test::pattern(0x203, 5);
    const Bytes image = ref::image("boot", {test::pattern(8, 1), 0x10000000, 1, false}, {app, 0x11000000, 1, true});
    const Part reversed = plan_unpack(inspect_image(memory_source(image))).parts[2];
    const Bytes payload = test::pattern(0x155, 6);
    const Bytes boot = ref::boot_image(payload, {0, 0, 0, 0}, true);
    Part swapped = plan_unpack(inspect_image(memory_source(boot))).parts[0];
    swapped.size = 0x155;
    const std::pair<Part, Bytes> cases[] = {{reversed, app}, {swapped, payload}};
    for (const auto& [part, expected] : cases)
        for (const std::size_t piece : {1, 2, 3, 5, 7, 64, 0x1001}) {
            const Bytes& from = part.swapped ? boot : image;
            Bytes got;
            PartStream stream(part, from.size(), [&got](const std::uint8_t* bytes, std::size_t n) {
                got.append(reinterpret_cast<const char*>(bytes), n);
                return true;
            });
            for (std::uint64_t at = stream.begin(); at < stream.end(); at += piece) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, stream.end() - at));
                ASSERT_TRUE(stream.feed(reinterpret_cast<const std::uint8_t*>(from.data()) + at, n));
            }
            EXPECT_TRUE(test::same_bytes(got, expected)) << part.name << " in pieces of " << piece;
        }
}

TEST(UnpackPlan, RebuildsThatCannotBeOrAreRepaired)
{
    const Bytes app = test::pattern(100, 2);
    Bytes image = ref::image("boot", {app, 0x10000000, 1, false}, {app, 0x11000000, 1, true});
    const auto rebuild = [](const Bytes& bytes, const std::string& name) {
        const Source source = memory_source(bytes);
        const Report r = inspect_image(source);
        return rebuild_of(r, plan_unpack(r), source, name, {"p/boot.bin", "p/app1.bin", "p/app2.bin", "p/payload.bin"});
    };
    Rebuild r = rebuild(image, "dir/image.bin");
    EXPECT_FALSE(r.repaired);
    EXPECT_EQ(r.output_path, "dir/image.bin");
    EXPECT_NE(r.commands.find(" -o dir/image.bin\n"), std::string::npos) << r.commands;

    image[0x3000] ^= 1; // APP1's CRC fails: the commands build a repaired image beside it
    struct Case {
        const char *name, *repaired;
    } names[] = {{"dir/image.bin", "dir/image.repaired.bin"},
                 {"image.v2.hex", "image.v2.repaired.hex"},
                 {"image", "image.repaired"}};
    for (const Case& c : names) {
        r = rebuild(image, c.name);
        EXPECT_TRUE(r.repaired);
        EXPECT_EQ(r.output_path, c.repaired);
        EXPECT_EQ(r.commands.find(std::string(" -o ") + c.name + " "), std::string::npos) << r.commands;
        EXPECT_NE(r.commands.find(c.repaired), std::string::npos) << r.commands;
    }

    // None at all: a part cut short, a payload of length 0.
    r = rebuild(image.substr(0, 0x3000 + 50), "cut.bin");
    EXPECT_EQ(r.commands, "");
    EXPECT_EQ(r.reason, "app1.bin is cut short by the image's end");
    Bytes boot = ref::boot_image("x", {0, 0, 0, 0}, false);
    boot[1] = boot[2] = 0;
    r = rebuild(boot, "boot.img");
    EXPECT_EQ(r.commands, "");
    EXPECT_EQ(r.reason, "the payload length field is 0, and an empty payload is never wrapped");
}

} // namespace
