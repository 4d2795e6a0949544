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

Bytes taken(const Source& image, const Part& p, std::uint64_t& missing)
{
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(take_part(image, p, bytes, missing));
    return Bytes(bytes.begin(), bytes.end());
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

} // namespace
