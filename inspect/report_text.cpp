/*
 * Renders a Report as plain text and also hands out single phrases and rows for callers that lay
 * out their own view. report_text sets the order: headline, image digest, the section of the
 * format, notes, failed checks, checks left out, read error, verdict. The section writers append
 * to the string they are given, while the public functions return new text. Without a digest set
 * no digest lines are written; a set with a gap in it gives a line that tells why.
 */
#include "inspect/report.h"

#include <algorithm>

namespace {

// Eight digits unless the caller asks otherwise, as boot_text does with six for the length field.
std::string hex(std::uint64_t v, int digits = 8) { return hex_text(v, digits); }

// A digest line's value: its hex text, or why there is none.
std::string digest_text(const std::optional<Sha256Digest>& digest, const Report& r)
{
    // A digest that exists is shown even when the report holds a read error. Without one, r.error
    // picks the reason for the whole report, so once a read has failed, each gap is put down to
    // that.
    return digest ? sha256_text(*digest) : !r.error ? "none (not within the file)" : "none (a read failed)";
}

void download_text(const Report& r, std::string& out)
{
    const DownloadInfo& d = r.download;
    const std::optional<ImageDigests>& digests = r.digests;
    out += "  bootloader region 0x0000-0x1fff: " + size_text(d.bootloader_data) +
           " of data, up to the last byte that is not 0xff\n";
    if (digests)
        out += "        SHA-256 of the data: " + digest_text(digests->bootloader, r) + "\n";
    out += "  application table at 0x2000: checksum stored " + hex(d.table.checksum) + ", computed " +
           hex(d.computed_checksum) + "\n";
    for (std::size_t i = 0; i < d.table.app.size(); ++i) {
        const AppEntry& a = d.table.app[i];
        const std::optional<std::uint32_t>& crc = d.computed_crc[i];
        // '1' + i makes a single character, APP1 for i = 0, which works for up to nine entries.
        // The attribute has three outcomes: the marker value is "set", zero is "not set", and any
        // other value is "invalid".
        out += std::string("  APP") + char('1' + i) + ": active flag " + std::to_string(a.active) +
               ", high-region marker " +
               (a.attribute == high_region_marker ? "set"
                : a.attribute                     ? "invalid"
                                                  : "not set") +
               ", load address " + hex(a.load_address) + "\n";
        out += "        image offset " + hex(a.image_offset) + ", size " + size_text(a.size) + ", words " +
               (stored_reversed(a.load_address) ? "byte-reversed" : "in file order") + "\n";
        out += "        CRC stored " + hex(a.crc) + ", computed " +
               (crc ? hex(*crc) : std::string("none (not checked)")) + "\n";
        if (digests)
            out += std::string("        SHA-256 of its bytes as stored") +
                   (stored_reversed(a.load_address) ? ", words byte-reversed" : "") + ": " +
                   digest_text(digests->app[i], r) + "\n";
    }
    // Written whatever the checks found, so that "all checks hold" further down is not taken to
    // cover this region.
    out += "  no checksum covers the bootloader region: damage there cannot be told\n";
}

void boot_text(const Report& r, std::string& out)
{
    const BootHeader& b = r.boot.header;
    const std::optional<ImageDigests>& digests = r.digests;
    out += "  length field " + hex(b.length, 6) + ", parameter bytes " + parameter_text(b.params) + "\n";
    if (digests)
        out += std::string("  SHA-256 of the payload as stored") + (r.boot.swapped ? ", halfwords swapped" : "") +
               ": " + digest_text(digests->payload, r) + "\n";
    out += "  no checksum covers the payload: damage there cannot be told\n";
}

} // namespace

std::string parameter_text(const BootParams& p) { return hex_bytes(p.data(), p.size(), " "); }

std::string failed_check_line(const Check& c)
{
    return "  FAIL " + c.field + " at " + hex(c.offset) + ": " + c.detail + "\n";
}

std::string report_text(const Report& report, bool digests)
{
    // The code below tests r.digests alone, so leaving digests out means working on a copy without
    // them. The copy fails this condition, so the call nests once at most, and the caller's report
    // stays unchanged.
    if (!digests && report.digests) {
        Report without = report;
        without.digests.reset();
        return report_text(without, false);
    }
    const Report& r = report;
    if (r.format == Format::unknown && r.error)
        return "";
    std::string out = r.path + ": " + headline_text(r) + "\n";
    // The image's digest: a file's bytes, or the binary image that a file
    // with addresses places.
    const std::string image_digest = !r.digests ? std::string()
                                                : std::string("  SHA-256 of the ") +
                                                      (r.file_format == InputFormat::raw ? "file" : "binary image") +
                                                      ": " + digest_text(r.digests->image, r) + "\n";
    out += image_digest;
    switch (r.format) {
    case Format::unknown:
        // With no error and no known format, the text ends after the headline and any image
        // digest. Notes, checks and the verdict line are left out; the headline already says that
        // the file is of neither format.
        return out;
    case Format::download:
        download_text(r, out);
        break;
    case Format::boot:
        boot_text(r, out);
        break;
    }
    for (const std::string& note : r.notes)
        out += "  note: " + note + "\n";
    for (const Check& c : r.checks)
        if (!c.ok)
            out += failed_check_line(c);
    if (!r.not_checked.empty()) {
        out += "  not checked, as they depend on " + r.not_checked_because + ":";
        // The first name follows a space and later ones a comma, so names a and b give ": a, b".
        for (std::size_t i = 0; i < r.not_checked.size(); ++i)
            out += (i ? ", " : " ") + r.not_checked[i];
        out += "\n";
    }
    // Comes after the checks because a known format can still have had a failed read; the verdict
    // stays the last line.
    if (r.error)
        out += "  " + r.error->message + "\n";
    return out + "  " + verdict_text(r) + "\n";
}

std::string headline_text(const Report& r)
{
    // A file with addresses holds the image from its base address on.
    const std::string size = size_text(r.file_size) +
                             (r.file_format == InputFormat::raw
                                  ? std::string()
                                  : std::string(", read from ") + format_name(r.file_format) + " at " + hex(r.base));
    // There is no default case, so a compiler that warns of unhandled enumerators points here when
    // a format is added. The unknown case breaks out to the return below, which also gives the
    // function a value on each path.
    switch (r.format) {
    case Format::download:
        return "download image, " + size;
    case Format::boot:
        return std::string("wrapped boot image in ") + (r.boot.swapped ? "swapped" : "plain") + " order, " + size;
    case Format::unknown:
        break;
    }
    return "neither a download image nor a wrapped boot image, " + size;
}

std::string verdict_text(const Report& r)
{
    if (r.format == Format::unknown)
        return "neither a download image nor a wrapped boot image";
    const auto failed =
        static_cast<std::size_t>(std::count_if(r.checks.begin(), r.checks.end(), [](const Check& c) { return !c.ok; }));
    // A read error rules out "all checks hold" even when no check failed, and the count is given
    // instead: 0 gives "0 checks fail", 1 gives "1 check fails".
    if (failed == 0 && !r.error)
        return "all checks hold";
    return std::to_string(failed) + (failed == 1 ? " check fails" : " checks fail");
}

std::vector<DigestRow> digest_rows(const Report& r)
{
    std::vector<DigestRow> rows;
    if (!r.digests)
        return rows;
    const ImageDigests& d = *r.digests;
    // The image row comes first for each format, and an unknown format gets no other. A digest
    // without a value keeps its row, with the reason as its text, so the number of rows follows
    // from the format and not from which digests were made.
    rows.push_back({"Image",
                    r.file_format == InputFormat::raw
                        ? std::string("the file's bytes")
                        : std::string("the binary image of this ") + format_name(r.file_format) + " file",
                    digest_text(d.image, r)});
    if (r.format == Format::download) {
        rows.push_back(
            {"Bootloader",
             "its " + std::to_string(r.download.bootloader_data) + " bytes of data, to the last that is not 0xFF",
             digest_text(d.bootloader, r)});
        for (std::size_t i = 0; i < app_count; ++i) {
            const AppEntry& a = r.download.table.app[i];
            rows.push_back({"APP" + std::to_string(i + 1),
                            "its " + std::to_string(a.size) + " bytes as the image stores them" +
                                (stored_reversed(a.load_address) ? ", word-reversed" : ""),
                            digest_text(d.app[i], r)});
        }
    } else if (r.format == Format::boot) {
        // The byte count is what the header's length field says; it is not compared with the
        // file's size here.
        rows.push_back({"Payload",
                        "the length field's " + std::to_string(r.boot.header.length) +
                            " bytes as the image stores them" + (r.boot.swapped ? ", halfwords swapped" : ""),
                        digest_text(d.payload, r)});
    }
    return rows;
}
