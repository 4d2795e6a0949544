/*
 * Checks the boot header's bytes and the two steps around them, rounding the payload length and
 * exchanging bytes in pairs. The header is written in plain order into an image of filler, which
 * is swapped as a whole where needed and then compared with the reference model. That model is
 * also read back field by field in both orders.
 */
#include "formats/boot_image.h"

#include "tests/reference/boot_model.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PayloadLength, RoundsUpTo256)
{
    // Exact multiples stay as they are. The last result, 0x1000000, no longer fits the header's
    // three length bytes; 0xFFFF00 is the largest that does.
    const std::uint64_t cases[][2] = {{1, 0x100},       {0xFF, 0x100},        {0x100, 0x100},       {0x101, 0x200},
                                      {0x1234, 0x1300}, {0xFFFF00, 0xFFFF00}, {0xFFFF01, 0x1000000}};
    for (const auto& c : cases)
        EXPECT_EQ(payload_length(c[0]), c[1]) << std::hex << c[0];
}

TEST(BootHeader, WrittenInPlainOrderAndReadInBothOrders)
{
    const std::uint8_t params[4] = {1, 2, 3, 4};
    for (bool swapped : {false, true}) {
        const test::Bytes model = ref::boot_image(test::pattern(0x1234, 1), params, swapped);
        test::Bytes image(model.size(), '\xFF');
        auto* p = reinterpret_cast<std::uint8_t*>(image.data());
        write_boot_header(p, 0x1300, BootParams{1, 2, 3, 4});
        if (swapped)
            swap_halfwords(p, image.size());
        EXPECT_TRUE(test::same_bytes(model.substr(0, 256), image.substr(0, 256))) << swapped;

        const BootHeader h = read_boot_header(reinterpret_cast<const std::uint8_t*>(model.data()), swapped);
        EXPECT_EQ(h.sync, 0x55);
        EXPECT_EQ(h.length, 0x1300u);
        EXPECT_EQ(h.params, (BootParams{1, 2, 3, 4}));
        EXPECT_EQ(h.magic, boot_magic);
    }
    // A length of 0xFFFF00 shows the field's order: FF FF 00, highest byte first, behind the sync
    // byte 0x55.
    test::Bytes image(0x100, '\xFF');
    write_boot_header(reinterpret_cast<std::uint8_t*>(image.data()), 0xFFFF00, BootParams{});
    EXPECT_EQ(image.substr(0, 12), test::from_hex("55 FF FF 00 00 00 00 00 56 6C 6D 31"));
}

TEST(SwapHalfwords, ExchangesEveryPair)
{
    test::Bytes b = test::from_hex("00 01 02 03 04 05");
    swap_halfwords(reinterpret_cast<std::uint8_t*>(b.data()), b.size());
    EXPECT_EQ(b, test::from_hex("01 00 03 02 05 04"));
    const test::Bytes data = test::pattern(4096 + 2, 11); // long enough for any vector loop
    test::Bytes swapped = data;
    swap_halfwords(reinterpret_cast<std::uint8_t*>(swapped.data()), swapped.size());
    for (std::size_t i = 0; i < data.size(); i += 2) {
        ASSERT_EQ(swapped[i], data[i + 1]) << i;
        ASSERT_EQ(swapped[i + 1], data[i]) << i;
    }
}

} // namespace
