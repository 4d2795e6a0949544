/*
 * Writes one FileReport as the text a person reads: a heading with format and size, the decoded
 * fields, a FAIL line for each check that does not hold, and a closing count. The format decides
 * which of two body writers appends to the shared string. An unknown format returns early, so its
 * text has neither checks nor a count.
 */
#include "report.h"

#include "app_table.h"

#include <cstdio>

#include <cstdio>

namespace {

std::string hex(std::uint64_t v, int digits = 8) { return hex_text(v, digits); }

// One digit is the minimum here, so a size gets no padding: 4096 reads "4096 bytes (0x1000)".
std::string size_text(std::uint64_t n) { return std::to_string(n) + " bytes (" + hex(n, 1) + ")"; }

void download_text(const DownloadInfo& d, std::string& out)
{
    out += "  bootloader region 0x0000-0x1fff: " + size_text(d.bootloader_data) + " of data\n";
    out += "  application table at 0x2000: checksum stored " + hex(d.stored_checksum) + ", computed " +
           hex(d.computed_checksum) + "\n";
    for (int i = 0; i < 2; ++i) {
        const AppInfo& a = d.app[i];
        out += std::string("  APP") + char('1' + i) + ": active flag " + std::to_string(a.active) +
               ", high-region marker " + (a.attribute == high_region_marker ? "set" : a.attribute ? "invalid" : "not set") +
               ", load address " + hex(a.load_address) + "\n";
        out += "        image offset " + hex(a.image_offset) + ", size " + size_text(a.size) + ", words " +
               (a.reversed ? "byte-reversed" : "in file order") + "\n";
        // The computed CRC is optional, so it has to be tested before it is dereferenced.
        out += "        CRC stored " + hex(a.stored_crc) + ", computed " +
               (a.computed_crc ? hex(*a.computed_crc) : std::string("none (region outside the file)")) + "\n";
    }
}

void boot_text(const BootInfo& b, std::string& out)
{
    // Four bytes of two digits, three spaces and the terminator take 12 characters.
    char params[16];
    std::snprintf(params, sizeof params, "%02x %02x %02x %02x", b.params[0], b.params[1], b.params[2],
                  b.params[3]);
    out += "  length field " + hex(b.length, 6) + ", parameter bytes " + params + "\n";
}

} // namespace

std::string report_text(const FileReport& file)
{
    // The text leaves file.error out, so a caller has to report that error itself.
    if (!file.readable)
        return "";
    const Report& r = file.report;
    std::string out = file.path + ": ";
    switch (r.format) {
    case Format::unknown:
        return out + "neither a download image nor a wrapped boot image, " + size_text(r.file_size) + "\n";
    case Format::download:
        out += "download image, " + size_text(r.file_size) + "\n";
        download_text(r.download, out);
        break;
    case Format::boot:
        out += std::string("wrapped boot image in ") + (r.boot.swapped ? "swapped" : "plain") + " order, " +
               size_text(r.file_size) + "\n";
        boot_text(r.boot, out);
        break;
    }
    // Passing checks are only counted: 12 checks with 2 failures give two FAIL lines and "10 of 12
    // checks hold".
    std::size_t passed = 0;
    for (const Check& c : r.checks) {
        if (c.ok) {
            ++passed;
            continue;
        }
        out += "  FAIL " + c.field + " at " + hex(c.offset) + ": expected " + c.expected + ", found " +
               c.found + "\n";
    }
    out += "  " + std::to_string(passed) + " of " + std::to_string(r.checks.size()) + " checks hold";
    out += r.read_failed ? "; a read failed part way\n" : "\n";
    return out;
}
