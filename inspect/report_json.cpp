#include "inspect/report.h"

#include <cstdio>

namespace {

std::string num(std::uint64_t v) { return std::to_string(v); }
std::string boolean(bool b) { return b ? "true" : "false"; }

// ", \"key\": digest": its hex text, or null when there is none.
std::string digest_member(const char* key, const std::optional<Sha256Digest>& digest)
{
    const std::string member = std::string(", \"") + key + "\": ";
    return digest ? member + '"' + sha256_text(*digest) + '"' : member + "null";
}

std::string app_json(const AppEntry& a, const std::optional<std::uint32_t>& crc, std::size_t index,
                     const std::optional<ImageDigests>& digests)
{
    return std::string("{\"name\": \"APP") + char('1' + index) + "\", \"active\": " + num(a.active) +
           ", \"attribute\": " + num(a.attribute) +
           ", \"high_region_marker\": " + boolean(a.attribute == high_region_marker) +
           ", \"stored_crc\": " + num(a.crc) + ", \"computed_crc\": " + (crc ? num(*crc) : "null") +
           ", \"image_offset\": " + num(a.image_offset) + ", \"size\": " + num(a.size) +
           ", \"load_address\": " + num(a.load_address) +
           ", \"reversed\": " + boolean(stored_reversed(a.load_address)) +
           (digests ? digest_member("sha256", digests->app[index]) : std::string()) + "}";
}

std::string file_json(const Report& r)
{
    std::string out = "{\"path\": " + json_string(r.path);
    if (r.format == Format::unknown && !r.error.empty())
        return out + ", \"format\": null, \"ok\": false, \"error\": " + json_string(r.error) + "}";
    out += ", \"format\": ";
    out += r.format == Format::download ? "\"download\"" : r.format == Format::boot ? "\"boot\"" : "null";
    out += ", \"ok\": " + boolean(image_ok(r)) + ", \"size\": " + num(r.file_size);
    out += std::string(", \"file_format\": \"") + format_option(r.file_format) + "\", \"base\": " + num(r.base);
    if (r.digests)
        out += digest_member("sha256", r.digests->image) +
               ", \"sha256_of\": " + (r.file_format == InputFormat::raw ? "\"file\"" : "\"binary image\"");
    out += ", \"read_failed\": " + boolean(!r.error.empty());
    if (!r.error.empty())
        out += ", \"error\": " + json_string(r.error);
    if (r.format == Format::download) {
        const DownloadInfo& d = r.download;
        out += ", \"download\": {\"bootloader_data\": " + num(d.bootloader_data) +
               (r.digests ? digest_member("bootloader_sha256", r.digests->bootloader) : "") +
               ", \"stored_checksum\": " + num(d.table.checksum) +
               ", \"computed_checksum\": " + num(d.computed_checksum) + ", \"apps\": [";
        for (std::size_t i = 0; i < d.table.app.size(); ++i)
            out += (i ? ", " : "") + app_json(d.table.app[i], d.computed_crc[i], i, r.digests);
        out += "]}";
    } else if (r.format == Format::boot) {
        const BootHeader& b = r.boot.header;
        out += std::string(", \"boot\": {\"order\": ") + (r.boot.swapped ? "\"swapped\"" : "\"plain\"") +
               ", \"length\": " + num(b.length) +
               (r.digests ? digest_member("payload_sha256", r.digests->payload) : "") + ", \"parameters\": [" +
               num(b.params[0]) + ", " + num(b.params[1]) + ", " + num(b.params[2]) + ", " + num(b.params[3]) +
               "], \"magic\": " + json_string(std::string(b.magic.begin(), b.magic.end())) + "}";
    }
    out += ", \"checks\": [";
    for (std::size_t i = 0; i < r.checks.size(); ++i) {
        const Check& c = r.checks[i];
        out += (i ? ", " : "") + std::string("{\"field\": ") + json_string(c.field) + ", \"offset\": " + num(c.offset) +
               ", \"expected\": " + json_string(c.expected) + ", \"found\": " + json_string(c.found) +
               ", \"ok\": " + boolean(c.ok) + ", \"detail\": " + json_string(c.detail) + "}";
    }
    out += "], \"not_checked\": [";
    for (std::size_t i = 0; i < r.not_checked.size(); ++i)
        out += (i ? ", " : "") + json_string(r.not_checked[i]);
    out += "]";
    if (!r.not_checked.empty())
        out += ", \"not_checked_because\": " + json_string(r.not_checked_because);
    return out + "}";
}

} // namespace

std::string report_json(const Report* reports, std::size_t count)
{
    bool all_ok = true;
    std::string out = "{\"files\": [";
    for (std::size_t i = 0; i < count; ++i) {
        out += (i ? ",\n  " : "\n  ") + file_json(reports[i]);
        all_ok = all_ok && image_ok(reports[i]);
    }
    return out + "\n], \"ok\": " + boolean(all_ok) + "}\n";
}
