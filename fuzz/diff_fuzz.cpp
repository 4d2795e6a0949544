// libFuzzer target: two images from any bytes compared field by field and
// region by region, with every run, as text and as JSON. The Source aborts on
// any read outside the bytes given.

#include "fuzz/two_images.h"
#include "inspect/diff.h"
#include "inspect/diff_report.h"
#include "tests/reference/memory_source.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TwoImages two = two_images(data, size);
    const Source a = memory_source(two.a, two.a_size), b = memory_source(two.b, two.b_size);
    const Report ra = inspect_image(a), rb = inspect_image(b);
    const bool same = *same_bytes(a, b);
    for (bool json : {false, true}) {
        std::string report;
        DiffWriter w(json, [&](const std::string& text) { report += text; });
        w.start("a", "b", comparison_name(comparison_of(ra, rb)), same);
        if (!same)
            diff_images(DiffImage{ra, a}, DiffImage{rb, b}, true, w);
        w.finish(same);
    }
    return 0;
}
