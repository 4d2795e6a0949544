// libFuzzer target: the parts of any bytes that the checker takes for an
// image, copied piece by piece as unpack copies them, and the commands that
// rebuild it. The Source aborts on any read outside the bytes given.

#include "inspect/unpack.h"
#include "tests/reference/memory_source.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Source image = memory_source(data, size);
    const Report r = inspect_image(image);
    if (r.format == Format::unknown)
        return 0;
    const UnpackPlan plan = plan_unpack(r);
    std::vector<std::string> paths;
    for (const Part& p : plan.parts) {
        std::uint64_t copied = 0;
        copy_part(image, p, [&](const std::uint8_t*, std::size_t n) {
            copied += n;
            return true;
        });
        // What was copied and what is missing make up the part.
        if (copied + missing_bytes(image, p) != p.size)
            std::abort();
        paths.push_back(std::string("parts/") + p.name);
    }
    rebuild_of(r, plan, image, "image.bin", paths);
    return 0;
}
