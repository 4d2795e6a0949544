#include "inspect/inspect.h"

#include "formats/crc32.h"
#include "image/build_rules.h"
#include "inspect/pass.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// What a failed read names, where the image has no name of its own here; an
// image file's report names its file instead.
constexpr char unnamed_image[] = "the image";

// The part of a file that is decoded as a whole: the bootloader region and
// the table's sector of a download image, or the boot header.
constexpr std::size_t head_size = app1_offset;
static_assert(head_size >= boot_header_size);

using Head = std::array<std::uint8_t, head_size>;

std::string hex32(std::uint64_t v) { return hex_text(v, 8); }
std::string hex8(std::uint64_t v) { return hex_text(v, 2); }

void add(Report& r, std::string field, std::uint64_t offset, std::string expected, std::string found, bool ok,
         std::string detail)
{
    r.checks.push_back(Check{std::move(field), offset, std::move(expected), std::move(found), ok, std::move(detail)});
}

// The first byte in [from, to) that is not `value`: its offset (`to` when
// there is none) and the byte found there.
struct Mismatch {
    std::uint64_t at;
    std::uint8_t found;
};

Mismatch first_other(const std::uint8_t* bytes, std::uint64_t from, std::uint64_t to, std::uint8_t value)
{
    for (std::uint64_t i = from; i < to; ++i)
        if (bytes[i] != value)
            return {i, bytes[i]};
    return {to, value};
}

// A run's CRC-32/0 in file order, undoing the word byte reversal where the
// image holds it; known once every byte of the run has been fed.
struct RegionCrc {
    std::uint64_t left;
    bool reversed;
    std::uint32_t crc = 0;
    std::optional<std::uint32_t> result() const { return left == 0 ? std::optional(crc) : std::nullopt; }
    bool feed(const std::uint8_t* bytes, std::size_t n)
    {
        crc = reversed ? crc32_update_reversed_words(crc, bytes, n) : crc32_update(crc, bytes, n);
        left -= n;
        return true;
    }
};

// The first byte of a run that is not `value`; `at` stays the run's end when
// every byte is, and `complete` tells whether the run was read to that point.
struct FirstOther {
    FirstOther(std::uint64_t begin, std::uint64_t end, std::uint8_t value)
        : at(begin), end(end), found(value), complete(begin == end)
    {
    }
    std::uint64_t at, end;
    std::uint8_t found;
    bool complete;
    bool feed(const std::uint8_t* bytes, std::size_t n)
    {
        const Mismatch m = first_other(bytes, 0, n, found);
        at += m.at;
        if (m.at < n)
            found = m.found;
        complete = m.at < n || at == end;
        return m.at == n;
    }
};

// The digests that a report asks for, taken in the pass: the image's and
// those of the regions that lie within it (so that a region whose size field
// lies has none); stored by store() once the pass has read every byte. Two
// hashes of nearly every byte: where the pass has a second thread, the
// image's hash is fed on it beside the regions', which costs the time of one
// hash; where not, a region's bytes go to its hash together with the image's
// (update_both), which costs about 1.2 hashes where the processor pairs them.
class DigestRuns {
public:
    DigestRuns(Report& r, std::uint64_t size, Pass& pass)
    {
        ImageDigests& d = r.digests.emplace();
        image_.digest = &d.image;
        const std::vector<DigestSpan> spans = digest_spans(r, size);
        regions_.reserve(spans.size()); // the runs hold their places
        for (const DigestSpan& span : spans)
            regions_.push_back(Region{span.begin, span.end, {&digest_of(d, span)}});
        if (pass.threaded()) {
            pass.add(0, size, hashing(image_), Pass::Lane::beside);
            for (Region& region : regions_)
                pass.add(region.begin, region.end, hashing(region.hashed));
        } else {
            pass.add(0, size, [this](const std::uint8_t* bytes, std::size_t n) {
                feed_paired(bytes, n);
                return true;
            });
        }
    }
    void store()
    {
        *image_.digest = image_.hash.finish();
        for (Region& region : regions_)
            *region.hashed.digest = region.hashed.hash.finish();
    }

private:
    struct Hashed {
        std::optional<Sha256Digest>* digest;
        Sha256 hash{};
    };
    struct Region {
        std::uint64_t begin, end;
        Hashed hashed;
    };

    static Pass::Consumer hashing(Hashed& hashed)
    {
        return [&hashed](const std::uint8_t* bytes, std::size_t n) {
            hashed.hash.update(bytes, n);
            return true;
        };
    }

    // The next n bytes of the image, cut where a region begins or ends.
    void feed_paired(const std::uint8_t* bytes, std::size_t n)
    {
        for (const std::uint64_t end = at_ + n; at_ < end;) {
            std::uint64_t stop = end;
            Region* in = nullptr;
            for (Region& region : regions_) {
                if (region.begin <= at_ && at_ < region.end && !in)
                    in = &region;
                if (region.begin > at_)
                    stop = std::min(stop, region.begin);
                if (region.end > at_)
                    stop = std::min(stop, region.end);
            }
            const std::size_t k = static_cast<std::size_t>(stop - at_);
            if (in)
                update_both(image_.hash, in->hashed.hash, bytes, k);
            else
                image_.hash.update(bytes, k);
            bytes += k;
            at_ = stop;
        }
    }

    Hashed image_{};
    std::vector<Region> regions_; // they never overlap
    std::uint64_t at_ = 0;        // where the next byte stands, fed paired
};

// ---- Download image ----------------------------------------------------

// A download image's fixed parts, decoded once from the head of the file;
// recognition and the checks both use it.
struct DownloadView {
    AppTable table;
    std::uint32_t computed_checksum;
    bool table_zero;       // a table of zeros has a matching checksum too
    DownloadLayout layout; // what the table's sizes make of the file
    std::uint64_t fill_end;
    Mismatch table_sector_fill;
    std::optional<std::size_t> reserved_at; // table offset of the first reserved byte that is not 0
    std::uint8_t reserved_found;
};

DownloadView decode_download(const Head& head, std::uint64_t size)
{
    const std::uint8_t* t = head.data() + app_table_offset;
    DownloadView v;
    v.table = decode_app_table(t);
    v.computed_checksum = app_table_checksum(t);
    v.table_zero = first_other(t, 0, table_checksummed_size, 0).at == table_checksummed_size;
    v.layout = download_layout(v.table.app[0].size, v.table.app[1].size);
    v.fill_end = std::min<std::uint64_t>(size, head_size);
    v.table_sector_fill = first_other(head.data(), app_table_end, v.fill_end, fill_byte);
    v.reserved_found = 0;
    for (const ByteRange& range : reserved_table_ranges) {
        const Mismatch m = first_other(t, range.begin, range.end, 0);
        if (m.at < range.end) {
            v.reserved_at = static_cast<std::size_t>(m.at);
            v.reserved_found = m.found;
            break;
        }
    }
    return v;
}

// How many of the download image's fixed features the file shows.
int download_features(const DownloadView& v, std::uint64_t size)
{
    if (size < app_table_end)
        return 0;
    return (!v.table_zero && v.computed_checksum == v.table.checksum) + (v.table.app[0].image_offset == app1_offset) +
           (v.table_sector_fill.at == v.fill_end) + !v.reserved_at + (v.layout.image_size == size);
}

// "A-B", the inclusive range of n bytes from `from`; "no bytes" when n is 0.
std::string range_text(std::uint64_t from, std::uint64_t n)
{
    return n == 0 ? "no bytes" : hex32(from) + "-" + hex32(from + n - 1);
}

// Runs the pass over the image: its runs, the digests when asked (every
// byte is then read), and the runs a caller takes, asked for of the head's
// report; a read that fails is the report's error.
void run_pass(const Source& src, Pass& pass, Digests digests, const ExtraRuns& extra, Report& r)
{
    std::optional<DigestRuns> digest_runs;
    if (digests == Digests::sha256)
        digest_runs.emplace(r, src.size, pass);
    if (extra)
        for (ExtraRun& run : extra(r))
            pass.add(run.begin, run.end, std::move(run.consumer));
    if (!pass.run(src, digests == Digests::sha256))
        r.error = read_error(unnamed_image, src.failure());
    else if (digest_runs)
        digest_runs->store();
}

void check_download(const Source& src, const Head& head, const DownloadView& v, Pass& pass, Digests digests,
                    const ExtraRuns& extra, Report& r)
{
    DownloadInfo& d = r.download;
    d.table = v.table;
    d.computed_checksum = v.computed_checksum;

    const std::uint64_t boot_end = std::min<std::uint64_t>(r.file_size, bootloader_region_size);
    d.bootloader_data = 0;
    for (std::uint64_t i = boot_end; i > 0; --i)
        if (head[i - 1] != fill_byte) {
            d.bootloader_data = static_cast<std::uint32_t>(i);
            break;
        }

    // An application region that reaches past the end of the file comes from
    // a size field that cannot be right; what depends on that size is not
    // checked, so that one damaged byte is one failure, not a cascade.
    std::array<bool, app_count> inside;
    for (std::size_t i = 0; i < app_count; ++i)
        inside[i] = v.layout.app_offset[i] + v.table.app[i].size <= r.file_size;
    if (!inside[0] || !inside[1])
        r.not_checked_because = !inside[0] ? "APP1 size" : "APP2 size";
    const auto skip = [&](const std::string& field) { r.not_checked.push_back(field); };

    // The applications' CRCs and fills, and the digests when asked, in one
    // pass over the image. The CRCs keep the image's digest company on its
    // thread, which evens out the two threads' work; without digests one
    // thread does it all sooner than two could hand the pieces over.
    const Pass::Lane crc_lane = digests == Digests::sha256 ? Pass::Lane::beside : Pass::Lane::reader;
    std::array<std::optional<RegionCrc>, app_count> crcs;
    std::array<std::optional<FirstOther>, app_count> fills;
    for (std::size_t i = 0; i < app_count; ++i) {
        if (!inside[i] || (i > 0 && !inside[0]))
            continue;
        const AppEntry& a = v.table.app[i];
        const std::uint64_t start = v.layout.app_offset[i], end = start + a.size;
        RegionCrc& crc = crcs[i].emplace(RegionCrc{a.size, stored_reversed(a.load_address), 0});
        pass.add(
            start, end, [&crc](const std::uint8_t* bytes, std::size_t n) { return crc.feed(bytes, n); }, crc_lane);
        // The application's last sector is 0xFF behind it; an empty range
        // when it ends on a sector boundary.
        FirstOther& fill =
            fills[i].emplace(end, std::min(r.file_size, start + sectors_for(a.size) * sector_size), fill_byte);
        pass.add(fill.at, fill.end, [&fill](const std::uint8_t* bytes, std::size_t n) { return fill.feed(bytes, n); });
    }
    run_pass(src, pass, digests, extra, r);

    if (!r.not_checked_because.empty())
        skip("file size");
    else
        add(r, "file size", 0, hex32(v.layout.image_size), hex32(r.file_size), v.layout.image_size == r.file_size,
            "the file holds " + hex32(r.file_size) + " bytes, the application sizes lay out " +
                hex32(v.layout.image_size));
    add(r, "table checksum", app_table_offset + table_checksum_at, hex32(v.computed_checksum), hex32(v.table.checksum),
        v.table.checksum == v.computed_checksum,
        "stored " + hex32(v.table.checksum) + ", computed " + hex32(v.computed_checksum) + " over " +
            range_text(app_table_offset, table_checksummed_size));

    for (std::size_t i = 0; i < app_count; ++i) {
        const std::string name = i == 0 ? "APP1 " : "APP2 ";
        const AppEntry& a = v.table.app[i];
        const std::uint64_t at = app_table_offset + i * app_entry_size;
        const bool reversed = stored_reversed(a.load_address);
        const std::string stored = "stored ";
        if (!sector_aligned(a.load_address))
            r.notes.push_back(misaligned_load_text(static_cast<int>(i), a.load_address));

        add(r, name + "active flag", at + entry_active_at, "0 or 1", hex32(a.active), a.active <= 1,
            stored + hex32(a.active) + ", which must be 0 or 1");
        add(r, name + "attribute", at + entry_attribute_at, "0x00000000 or " + hex32(high_region_marker),
            hex32(a.attribute), a.attribute == 0 || a.attribute == high_region_marker,
            stored + hex32(a.attribute) + ", which must be 0 or " + hex32(high_region_marker));
        if (a.attribute == high_region_marker)
            add(r, name + "high-region marker", at + entry_attribute_at,
                "load address 0x11000000 or above and active flag 1",
                "load address " + hex32(a.load_address) + ", active flag " + std::to_string(a.active),
                reversed && a.active == 1,
                stored + hex32(a.attribute) + ", which needs a load address of 0x11000000 or above and active flag 1;" +
                    " the entry has load address " + hex32(a.load_address) + " and active flag " +
                    std::to_string(a.active));

        // APP2 stands where APP1's size puts it.
        const std::uint64_t start = v.layout.app_offset[i];
        if (i > 0 && !inside[0]) {
            skip(name + "image offset");
            skip(name + "size");
        } else {
            add(r, name + "image offset", at + entry_image_offset_at, hex32(start), hex32(a.image_offset),
                a.image_offset == start,
                stored + hex32(a.image_offset) + ", the layout puts " + name + "at " + hex32(start));
            add(r, name + "size", at + entry_size_at, "a region that ends within the file", hex32(a.size), inside[i],
                stored + hex32(a.size) + " for the region " + range_text(start, a.size) +
                    (inside[i] ? ", within the file"
                               : ", which ends beyond the file's " + hex32(r.file_size) + " bytes"));
        }
        if (!inside[i] || (i > 0 && !inside[0])) {
            skip(name + "CRC");
            skip(name + "fill");
            continue;
        }

        std::optional<std::uint32_t>& crc = d.computed_crc[i];
        crc = crcs[i]->result();
        add(r, name + "CRC", at + entry_crc_at, crc ? hex32(*crc) : "a CRC", hex32(a.crc), crc && *crc == a.crc,
            stored + hex32(a.crc) + ", computed " + (crc ? hex32(*crc) : std::string("nothing")) + " over " +
                range_text(start, a.size) + (reversed ? " with its words' bytes reversed back" : ""));

        // A fill that cannot be read is not a fill that holds.
        const FirstOther& fill = *fills[i];
        const std::uint64_t end = start + a.size, region_end = fill.end;
        if (fill.complete)
            add(r, name + "fill", fill.at, hex8(fill_byte), hex8(fill.found), fill.at == region_end,
                "found " + hex8(fill.found) + " where " + range_text(end, region_end - end) + " hold 0xff");
        else
            add(r, name + "fill", end, hex8(fill_byte), "nothing", false,
                "the bytes " + range_text(end, region_end - end) + " cannot be read");
    }

    add(r, "reserved table bytes", app_table_offset + v.reserved_at.value_or(reserved_table_ranges[0].begin), "0x00",
        hex8(v.reserved_found), !v.reserved_at,
        "stored " + hex8(v.reserved_found) + " where no field is, which must be 0");
    add(r, "table sector fill", v.table_sector_fill.at, hex8(fill_byte), hex8(v.table_sector_fill.found),
        v.table_sector_fill.at == v.fill_end,
        "found " + hex8(v.table_sector_fill.found) + " where " + range_text(app_table_end, v.fill_end - app_table_end) +
            " hold 0xff");
}

// ---- Wrapped boot image ------------------------------------------------

// A boot header decoded once in one order.
struct BootView {
    bool swapped;
    BootHeader header;
    Mismatch fill; // plain-order offset of the first header fill byte that is not 0xFF
};

BootView decode_boot(const Head& head, bool swapped)
{
    BootView v{swapped, read_boot_header(head.data(), swapped), {boot_header_size, boot_fill_byte}};
    for (std::size_t i = header_fill_at; i < boot_header_size; ++i)
        if (head[stored_at(i, swapped)] != boot_fill_byte) {
            v.fill = {i, head[stored_at(i, swapped)]};
            break;
        }
    return v;
}

int boot_features(const BootView& v, std::uint64_t size)
{
    if (size < boot_header_size)
        return 0;
    const BootHeader& h = v.header;
    return (h.sync == boot_sync_byte) + (h.magic == boot_magic) + (v.fill.at == boot_header_size) +
           (h.length % payload_unit == 0 && h.length + boot_header_size == size);
}

void check_boot(const BootView& v, Report& r)
{
    const BootHeader& h = v.header;
    r.boot = BootInfo{v.swapped, h};
    const auto file_at = [&](std::uint64_t plain) { return stored_at(static_cast<std::size_t>(plain), v.swapped); };

    add(r, "sync byte", file_at(sync_at), hex8(boot_sync_byte), hex8(h.sync), h.sync == boot_sync_byte,
        "stored " + hex8(h.sync) + ", which must be " + hex8(boot_sync_byte));
    std::string magic = magic_text(boot_magic);
    if (v.swapped) {
        std::array<std::uint8_t, 4> stored;
        for (std::size_t i = 0; i < stored.size(); ++i)
            stored[stored_at(magic_at + i, true) - magic_at] = boot_magic[i];
        magic += " (stored as " + magic_text(stored) + ")";
    }
    add(r, "magic", magic_at, magic, magic_text(h.magic), h.magic == boot_magic,
        "stored " + magic_text(h.magic) + ", which must be " + magic);
    const bool length_ok = h.length % payload_unit == 0 && h.length >= payload_unit;
    add(r, "length field", file_at(length_at), "a multiple of 0x100, at least 0x100", hex_text(h.length, 6), length_ok,
        "stored " + hex_text(h.length, 6) + ", which must be a multiple of 0x100 and at least 0x100");
    const std::uint64_t size = std::uint64_t{h.length} + boot_header_size;
    add(r, "file size", 0, hex32(size), hex32(r.file_size), size == r.file_size,
        "the file holds " + hex32(r.file_size) + " bytes, the length field + 0x100 gives " + hex32(size));
    const bool fill_ok = v.fill.at == boot_header_size;
    add(r, "header fill", fill_ok ? header_fill_at : file_at(v.fill.at), hex8(boot_fill_byte), hex8(v.fill.found),
        fill_ok,
        "found " + hex8(v.fill.found) + " where " + range_text(header_fill_at, boot_header_size - header_fill_at) +
            " hold 0xff");
}

Report check_image(const Source& source, Digests digests, const ExtraRuns& extra, Pass::Threads threads)
{
    Pass pass(source.size, threads);
    Report r;
    r.file_size = source.size;
    Head head;
    head.fill(0);
    const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(source.size, head_size));
    if (!source.read(0, head.data(), held)) {
        r.error = read_error(unnamed_image, source.failure());
        return r;
    }

    // The format whose fixed features the file shows more of, and at least
    // three of them: one damaged byte takes away at most two.
    const DownloadView download = decode_download(head, source.size);
    const BootView plain = decode_boot(head, false);
    const BootView swapped = decode_boot(head, true);
    const int download_score = download_features(download, source.size);
    const int plain_score = boot_features(plain, source.size);
    const int swapped_score = boot_features(swapped, source.size);
    const int boot_score = std::max(plain_score, swapped_score);
    if (std::max(download_score, boot_score) >= 3 && download_score >= boot_score) {
        r.format = Format::download;
        check_download(source, head, download, pass, digests, extra, r);
        return r;
    }
    if (std::max(download_score, boot_score) >= 3) {
        r.format = Format::boot;
        check_boot(swapped_score > plain_score ? swapped : plain, r);
    }
    // A boot image's bytes behind its header, and those of a file of neither
    // format, are read only for their digests and what a caller takes.
    run_pass(source, pass, digests, r.format == Format::unknown ? ExtraRuns{} : extra, r);
    return r;
}

} // namespace

void take_digests(const Source& source, Report& r)
{
    Pass pass(source.size);
    run_pass(source, pass, Digests::sha256, {}, r);
}

std::vector<DigestSpan> digest_spans(const Report& r, std::uint64_t size)
{
    std::vector<DigestSpan> spans;
    const auto add = [&](std::uint64_t begin, std::uint64_t n, std::optional<Sha256Digest> ImageDigests::*single,
                         int app) {
        if (begin + n <= size)
            spans.push_back(DigestSpan{begin, begin + n, single, app});
    };
    if (r.format == Format::download) {
        const AppTable& t = r.download.table;
        const DownloadLayout layout = download_layout(t.app[0].size, t.app[1].size);
        add(0, r.download.bootloader_data, &ImageDigests::bootloader, 0);
        add(layout.app_offset[0], t.app[0].size, nullptr, 0);
        // APP2 stands where APP1's size puts it: nowhere, when that size lies.
        if (layout.app_offset[0] + t.app[0].size <= size)
            add(layout.app_offset[1], t.app[1].size, nullptr, 1);
    } else if (r.format == Format::boot) {
        add(boot_header_size, r.boot.header.length, &ImageDigests::payload, 0);
    }
    return spans;
}

std::optional<Sha256Digest>& digest_of(ImageDigests& digests, const DigestSpan& span)
{
    return span.single ? digests.*span.single : digests.app[static_cast<std::size_t>(span.app)];
}

Report inspect_image(const Source& source, Digests digests) { return inspect_image(source, digests, {}); }

Report inspect_image(const Source& source, Digests digests, const ExtraRuns& extra, Pass::Threads threads)
{
    Report r = check_image(source, digests, extra, threads);
    if (digests == Digests::sha256 && !r.digests)
        r.digests.emplace(); // a head that cannot be read: no digest
    return r;
}

bool image_ok(const Report& report)
{
    return report.format != Format::unknown && !report.error &&
           std::all_of(report.checks.begin(), report.checks.end(), [](const Check& c) { return c.ok; });
}

std::string magic_text(const std::array<std::uint8_t, 4>& m)
{
    std::string s = "\"";
    for (std::uint8_t c : m)
        s += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : "\\x" + hex_bytes(&c, 1);
    return s += '"';
}
