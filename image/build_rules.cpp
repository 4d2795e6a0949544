#include "image/build_rules.h"

#include "common/text.h"

std::optional<Error> app_load_address(const std::string& name, int app, const Input& input,
                                      const std::optional<std::uint64_t>& address, const std::string& address_text,
                                      std::uint32_t& load)
{
    // Applications count from 0 but options and fields from 1, so app 0 gives "--addr1" and
    // "addr1".
    const std::string n = std::to_string(app + 1), addr_option = "--addr" + n;
    const auto refused = [&](std::string message, const std::string& field) {
        return Error{std::move(message), 0, ErrorKind::malformed, field};
    };
    const Extent& extent = input.extent;
    if (!input.addressed()) {
        if (!address)
            return refused(name + ": a raw binary needs " + addr_option + " for its load address", "addr" + n);
        // The cast keeps the low 32 bits, so the address must already be within that range.
        load = static_cast<std::uint32_t>(*address);
    } else if (address && *address != extent.low) {
        return refused(name + ": " + addr_option + " " + address_text + " is not the file's lowest address " +
                           hex_text(extent.low, 8),
                       "addr" + n);
    } else if (extent.low + extent.span - 1 > 0xFFFFFFFF) {
        // The last byte counts, not the one after it: 0x10 bytes from 0xFFFFFFF0 end at 0xFFFFFFFF
        // and pass, 0x11 bytes are refused.
        return refused(name + ": its bytes at " + hex_text(extent.low, 8) + "-" +
                           hex_text(extent.low + extent.span - 1, 8) + " lie beyond 32-bit addresses",
                       "app" + n);
    } else {
        load = static_cast<std::uint32_t>(extent.low);
    }
    return std::nullopt;
}

std::string image_too_large_text(const std::array<const std::string*, app_count>& names,
                                 const std::array<std::uint64_t, app_count>& sizes)
{
    std::string spans;
    // The first application named follows a colon and a later one a comma; with no names the
    // sentence simply ends.
    for (std::size_t i = 0; i < app_count; ++i)
        if (names[i])
            spans += (spans.empty() ? ": " : ", ") + *names[i] + " spans " + std::to_string(sizes[i]) + " bytes";
    return "the image would be larger than 0x7FFFFFFF bytes" + spans;
}

std::string sparse_warning_text(const std::string& name, const Input& input, const SparseSpan& sparse)
{
    // The 1 % is written out and must follow sparse_percent in image/input.cpp. Ends are
    // inclusive: a gap of 0x100 bytes at 0x1000 reads 0x1000-0x10FF.
    return "warning: " + name + ": its bytes span " + hex_text(sparse.span, 1) + " bytes from " +
           hex_text(input.extent.low, 8) + ", less than 1 % of them data; the largest gap is " +
           hex_text(sparse.gap_at, 8) + "-" + hex_text(sparse.gap_at + sparse.gap_size - 1, 8);
}

std::string misaligned_load_text(int app, std::uint32_t load)
{
    return "APP" + std::to_string(app + 1) + " load address " + hex_text(load, 8) + " is not a multiple of " +
           std::to_string(sector_size) + " (" + hex_text(sector_size, 1) + "), the size of a flash sector";
}

std::string misaligned_load_warning(const std::string& name, int app, std::uint32_t load)
{
    return "warning: " + name + ": " + misaligned_load_text(app, load) + "; the image is written with it as given";
}

std::string nothing_to_wrap_text(const std::string& name) { return name + ": empty; there is nothing to wrap"; }

std::string made_download_text(std::uint64_t image_size)
{
    return "a download image of " + std::to_string(image_size) + " bytes";
}

std::string made_boot_text(std::uint64_t payload_data)
{
    const std::uint64_t padding = payload_length(payload_data) - payload_data;
    return "a wrapped boot image of " + std::to_string(boot_header_size + payload_length(payload_data)) +
           " bytes: its header, the input's " + std::to_string(payload_data) + " bytes" +
           (padding == 0 ? std::string(" and no padding")
                         : " and " + std::to_string(padding) + " bytes of 0xFF padding to a multiple of " +
                               std::to_string(payload_unit));
}
