// libFuzzer target: any bytes through the image checker, its digests and both
// reports. The Source aborts on any read outside the bytes given.

#include "inspect/inspect.h"
#include "inspect/report.h"
#include "tests/reference/memory_source.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Report r = inspect_image(memory_source(data, size), Digests::sha256);
    r.path = "fuzz";
    report_text(r, true);
    report_json(&r, 1);
    return 0;
}
