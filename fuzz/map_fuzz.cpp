// libFuzzer target: the flash map of one image and of two compared, from any
// bytes, as SVG and as HTML. The Source aborts on any read outside the bytes
// given.

#include "fuzz/two_images.h"
#include "inspect/map.h"
#include "tests/reference/memory_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TwoImages two = two_images(data, size);
    const Source a = memory_source(two.a, two.a_size), b = memory_source(two.b, two.b_size);
    Report ra = inspect_image(a), rb = inspect_image(b);
    ra.path = "a";
    rb.path = "b";
    const DiffImage images[] = {{ra, a}, {rb, b}};
    flash_map(std::span(images, 1), MapFormat::svg);
    flash_map(images, MapFormat::html);
    return 0;
}
