/*
 * Builds the JSON report from the inside out: small helpers turn parts of one Report into JSON
 * text, file_json joins them into an object for that file, and report_json wraps the objects with
 * an overall result. Finished pieces travel as strings and enter their parent through raw, while
 * plain values go through str, num and flag. SHA-256 keys appear just when the report carries
 * digests, so a missing key means none were taken and null means that one has no value.
 */
#include "inspect/report.h"

#include <string>
#include <vector>

namespace {

// A digest's hex text, or null when there is none.
std::string digest_json(const std::optional<Sha256Digest>& digest)
{
    // The hex text comes back quoted and null comes back bare, so callers must add the result with
    // raw; str would turn null into a string.
    return digest ? json_string(sha256_text(*digest)) : "null";
}

std::string app_json(const AppEntry& a, const std::optional<std::uint32_t>& crc, std::size_t index,
                     const std::optional<ImageDigests>& digests)
{
    JsonObject json;
    // The index counts from 0: 0 names the entry APP1 and picks app[0] of the digests, so entry,
    // CRC and index must belong together.
    json.str("name", "APP" + std::to_string(index + 1))
        .num("active", a.active)
        .num("attribute", a.attribute)
        .flag("high_region_marker", a.attribute == high_region_marker)
        .num("stored_crc", a.crc)
        .num("computed_crc", crc)
        .num("image_offset", a.image_offset)
        .num("size", a.size)
        .num("load_address", a.load_address)
        .flag("reversed", stored_reversed(a.load_address));
    if (digests)
        json.raw("sha256", digest_json(digests->app[index]));
    return json.text();
}

std::string download_json(const Report& r)
{
    const DownloadInfo& d = r.download;
    JsonObject json;
    json.num("bootloader_data", d.bootloader_data);
    if (r.digests)
        json.raw("bootloader_sha256", digest_json(r.digests->bootloader));
    std::vector<std::string> apps;
    for (std::size_t i = 0; i < d.table.app.size(); ++i)
        apps.push_back(app_json(d.table.app[i], d.computed_crc[i], i, r.digests));
    return json.num("stored_checksum", d.table.checksum)
        .num("computed_checksum", d.computed_checksum)
        .raw("apps", json_array(apps))
        .text();
}

std::string boot_json(const Report& r)
{
    const BootHeader& b = r.boot.header;
    JsonObject json;
    json.str("order", r.boot.swapped ? "swapped" : "plain").num("length", b.length);
    if (r.digests)
        json.raw("payload_sha256", digest_json(r.digests->payload));
    std::vector<std::string> params;
    // to_string takes the byte as an integer, so 0x1f is written as 31; the text report gives
    // these bytes in hex.
    for (std::uint8_t p : b.params)
        params.push_back(std::to_string(p));
    return json.raw("parameters", json_array(params)).str("magic", std::string(b.magic.begin(), b.magic.end())).text();
}

std::string check_json(const Check& c)
{
    return JsonObject()
        .str("field", c.field)
        .num("offset", c.offset)
        .str("expected", c.expected)
        .str("found", c.found)
        .flag("ok", c.ok)
        .str("detail", c.detail)
        .text();
}

std::string file_json(const Report& r)
{
    JsonObject json;
    json.str("path", r.path);
    // A file that could not be read ends here with path, format, ok and error, without size or
    // checks. An unknown format without an error goes on and gets those keys, with format null.
    if (r.format == Format::unknown && r.error)
        return json.null("format").flag("ok", false).str("error", r.error->message).text();
    if (r.format == Format::download)
        json.str("format", "download");
    else if (r.format == Format::boot)
        json.str("format", "boot");
    else
        json.null("format");
    json.flag("ok", image_ok(r))
        .num("size", r.file_size)
        .str("file_format", format_option(r.file_format))
        .num("base", r.base);
    if (r.digests)
        json.raw("sha256", digest_json(r.digests->image))
            .str("sha256_of", r.file_format == InputFormat::raw ? "file" : "binary image");
    json.flag("read_failed", r.error.has_value());
    if (r.error)
        json.str("error", r.error->message);
    if (r.format == Format::download)
        json.raw("download", download_json(r));
    else if (r.format == Format::boot)
        json.raw("boot", boot_json(r));
    std::vector<std::string> checks, not_checked, notes;
    // Checks that hold are listed too, told apart by their ok flag; the text report prints the
    // failed ones alone.
    for (const Check& c : r.checks)
        checks.push_back(check_json(c));
    for (const std::string& name : r.not_checked)
        not_checked.push_back(json_string(name));
    for (const std::string& note : r.notes)
        notes.push_back(json_string(note));
    json.raw("checks", json_array(checks)).raw("not_checked", json_array(not_checked));
    if (!r.not_checked.empty())
        json.str("not_checked_because", r.not_checked_because);
    return json.raw("notes", json_array(notes)).text();
}

} // namespace

// With count 0 the list is empty and ok is true. One file that is not ok makes the document's ok
// false, yet the files after it are still written.
std::string report_json(const Report* reports, std::size_t count)
{
    bool all_ok = true;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < count; ++i) {
        files.push_back(file_json(reports[i]));
        all_ok = all_ok && image_ok(reports[i]);
    }
    return JsonObject().raw("files", json_array(files, JsonArray::a_line_each)).flag("ok", all_ok).text() + "\n";
}
