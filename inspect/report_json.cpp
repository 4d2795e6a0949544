#include "report.h"

#include <cstdio>

namespace {

std::string num(std::uint64_t v) { return std::to_string(v); }
std::string boolean(bool b) { return b ? "true" : "false"; }

std::string app_json(const AppEntry& a, const std::optional<std::uint32_t>& crc, std::size_t index)
{
    return std::string("{\"name\": \"APP") + char('1' + index) + "\", \"active\": " + num(a.active) +
           ", \"attribute\": " + num(a.attribute) +
           ", \"high_region_marker\": " + boolean(a.attribute == high_region_marker) +
           ", \"stored_crc\": " + num(a.crc) + ", \"computed_crc\": " + (crc ? num(*crc) : "null") +
           ", \"image_offset\": " + num(a.image_offset) + ", \"size\": " + num(a.size) +
           ", \"load_address\": " + num(a.load_address) +
           ", \"reversed\": " + boolean(stored_reversed(a.load_address)) + "}";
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
    out += ", \"read_failed\": " + boolean(!r.error.empty());
    if (!r.error.empty())
        out += ", \"error\": " + json_string(r.error);
    if (r.format == Format::download) {
        const DownloadInfo& d = r.download;
        out += ", \"download\": {\"bootloader_data\": " + num(d.bootloader_data) +
               ", \"stored_checksum\": " + num(d.table.checksum) +
               ", \"computed_checksum\": " + num(d.computed_checksum) + ", \"apps\": [";
        for (std::size_t i = 0; i < d.table.app.size(); ++i)
            out += (i ? ", " : "") + app_json(d.table.app[i], d.computed_crc[i], i);
        out += "]}";
    } else if (r.format == Format::boot) {
        const BootHeader& b = r.boot.header;
        out += std::string(", \"boot\": {\"order\": ") + (r.boot.swapped ? "\"swapped\"" : "\"plain\"") +
               ", \"length\": " + num(b.length) + ", \"parameters\": [" + num(b.params[0]) + ", " + num(b.params[1]) +
               ", " + num(b.params[2]) + ", " + num(b.params[3]) +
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

std::string json_string(const std::string& s)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            // Length of a well-formed UTF-8 sequence starting here, or 0.
            std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
            for (std::size_t k = 1; k < n; ++k)
                if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                    n = 0;
            if (n == 3 && ((c == 0xE0 && static_cast<unsigned char>(s[i + 1]) < 0xA0) ||
                           (c == 0xED && static_cast<unsigned char>(s[i + 1]) >= 0xA0)))
                n = 0; // overlong, or a surrogate
            if (n == 4 && ((c == 0xF0 && static_cast<unsigned char>(s[i + 1]) < 0x90) ||
                           (c == 0xF4 && static_cast<unsigned char>(s[i + 1]) >= 0x90)))
                n = 0;
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(s, i, n);
                i += n;
            }
        }
    }
    return out + "\"";
}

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
