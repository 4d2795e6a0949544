// libFuzzer target: any bytes through the image checker and both reports.
// The Source aborts on any read outside the bytes given.

#include "inspect.h"
#include "report.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Source source{size, [data, size](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                            if (offset > size || n > size - offset)
                                std::abort();
                            std::memcpy(out, data + offset, n);
                            return true;
                        }};
    const FileReport f{"fuzz", true, "", inspect_image(source)};
    report_text(f);
    report_json(&f, 1);
    return 0;
}
