#include "unpack.h"

#include <algorithm>

namespace {

// The state that gives an entry's active flag and marker back.
int state_of(const AppEntry& e) { return e.active == 0 ? 0 : e.attribute == high_region_marker ? 2 : 1; }

} // namespace

UnpackPlan plan_unpack(const Report& r)
{
    UnpackPlan plan;
    if (r.format == Format::download) {
        const AppTable& t = r.download.table;
        plan.parts.push_back(Part{"boot.bin", bootloader_offset, r.download.bootloader_data, false, false});
        const char* names[app_count] = {"app1.bin", "app2.bin"};
        for (std::size_t i = 0; i < app_count; ++i) {
            const AppEntry& e = t.app[i];
            plan.parts.push_back(Part{names[i], e.image_offset, e.size, stored_reversed(e.load_address), false});
            plan.load_address[i] = e.load_address;
            plan.state[i] = state_of(e);
        }
    } else if (r.format == Format::boot) {
        plan.parts.push_back(Part{"payload.bin", boot_header_size, r.boot.header.length, false, r.boot.swapped});
        plan.params = r.boot.header.params;
        plan.swapped = r.boot.swapped;
    }
    return plan;
}

bool take_part(const Source& image, const Part& part, std::vector<std::uint8_t>& bytes, std::uint64_t& missing)
{
    const std::uint64_t end = part.offset > image.size ? part.offset : std::min(image.size, part.offset + part.size);
    missing = part.size - (end - part.offset);
    bytes.assign(static_cast<std::size_t>(end - part.offset), 0);
    if (!bytes.empty() && !image.read(part.offset, bytes.data(), bytes.size()))
        return false;
    if (part.reversed)
        reverse_words(bytes.data(), bytes.size());
    if (part.swapped)
        swap_halfwords(bytes.data(), bytes.size());
    return true;
}
