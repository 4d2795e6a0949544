/*
 * Finds where two images differ and tells a DiffSink as it goes. The formats in the two reports
 * select a walk over known fields and regions, which goes through a Differ that counts what it
 * finds. Region bytes are read by scan, which takes both sides in pieces, undoes their stored byte
 * order and joins neighbouring differences into runs. If the walk finds nothing, the images are
 * compared whole. A failed read is passed up as false, or as an empty optional from same_bytes.
 */
#include "inspect/diff.h"

#include "inspect/report.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t piece_size = 1 << 16; // even and a multiple of 4: swaps and words stay whole

// The bytes of a region that its image holds.
std::uint64_t held(const Source& s, const Region& r)
{
    // The offset is tested first because the unsigned subtraction would wrap for a region that
    // starts beyond the end. A region at 0x3000 of size 0x2000 in an image of 0x4000 bytes holds
    // 0x1000.
    return r.offset >= s.size ? 0 : std::min(r.size, s.size - r.offset);
}

using RunHandler = std::function<void(std::uint64_t start, std::uint64_t length)>;

// Calls on_run for each run of positions, in order, where the two regions
// differ as their bytes read in plain order: a byte that one image holds and
// the other does not differs too; bytes that neither holds never do. False
// when a read fails.
bool scan(const Source& a, const Region& ra, const Source& b, const Region& rb, const RunHandler& on_run)
{
    const std::uint64_t ha = held(a, ra), hb = held(b, rb), common = std::min(ha, hb);
    std::vector<std::uint8_t> pa(piece_size), pb(piece_size);
    std::uint64_t run_start = 0, run_length = 0;
    // Extends the pending run when the new stretch starts exactly where it ends; otherwise hands
    // that run over and starts another. Stretches must come in ascending order. Differences at 4,
    // 5 and 9 become the runs (4, 2) and (9, 1), and a run may cross from one piece into the next.
    const auto mark = [&](std::uint64_t at, std::uint64_t n) {
        if (run_length > 0 && run_start + run_length == at) {
            run_length += n;
            return;
        }
        if (run_length > 0)
            on_run(run_start, run_length);
        run_start = at;
        run_length = n;
    };
    // Each side's piece is read as far as that side holds bytes, so that a
    // word reversed or a halfword swapped stays whole.
    const auto read = [](const Source& s, const Region& r, std::uint64_t h, std::uint64_t at, std::uint8_t* out) {
        // The limit is this side's own h, not common: with 8 bytes here and 6 on the other side,
        // stopping at 6 would cut the second word before it is reversed. Since at is below common,
        // h - at cannot wrap.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, h - at));
        if (!s.read(r.offset + at, out, n))
            return false;
        if (r.reversed)
            reverse_words(out, n);
        if (r.swapped)
            swap_halfwords(out, n);
        return true;
    };
    for (std::uint64_t at = 0; at < common; at += piece_size) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, common - at));
        if (!read(a, ra, ha, at, pa.data()) || !read(b, rb, hb, at, pb.data()))
            return false;
        // Equal pieces need no call to mark: the gap shows in the position of the next difference.
        if (std::memcmp(pa.data(), pb.data(), n) == 0)
            continue;
        for (std::size_t i = 0; i < n; ++i)
            if (pa[i] != pb[i])
                mark(at + i, 1);
    }
    // The tail that one side alone holds counts as different without being read. Sides of 10 and 6
    // bytes add the stretch (6, 4), which joins a run that ends at 6.
    if (std::max(ha, hb) > common)
        mark(common, std::max(ha, hb) - common);
    // mark hands a run over only when the next one begins, so the last is still pending here.
    if (run_length > 0)
        on_run(run_start, run_length);
    return true;
}

// Holds references to the images and the sink, which must therefore outlive it. found_ counts
// differing fields and regions, not bytes or runs.
class Differ {
public:
    Differ(const DiffImage& a, const DiffImage& b, bool all, DiffSink& sink) : a_(a), b_(b), all_(all), sink_(sink) {}

    void field(const std::string& what, std::uint64_t offset, const std::string& a, const std::string& b)
    {
        if (a == b)
            return;
        ++found_;
        sink_.field(FieldDifference{what, offset, a, b});
    }

    // A first pass counts; a second one, when every run is asked for, lists them.
    bool region(const std::string& what, const Region& ra, const Region& rb)
    {
        RegionDifference d{what, ra, rb, 0, 0, 0, 0};
        if (!scan(a_.bytes, ra, b_.bytes, rb, [&d](std::uint64_t start, std::uint64_t n) {
                // True for the first run alone; later runs add only to the totals.
                if (d.runs++ == 0) {
                    d.first = start;
                    d.first_length = n;
                }
                d.count += n;
            }))
            return false;
        if (d.count == 0)
            return true;
        ++found_;
        sink_.region(d);
        // The sink is given the totals before the runs, so listing them takes a second read
        // instead of a stored list. A single run is already described by first and first_length
        // and is not sent again.
        if (all_ && d.runs > 1 &&
            !scan(a_.bytes, ra, b_.bytes, rb, [this](std::uint64_t start, std::uint64_t n) { sink_.run(start, n); }))
            return false;
        sink_.region_end();
        return true;
    }

    std::size_t found() const { return found_; }
    const DiffImage &a_, &b_;

private:
    bool all_;
    DiffSink& sink_;
    std::size_t found_ = 0;
};

std::string hex(std::uint64_t v, int digits = 8) { return hex_text(v, digits); }

bool diff_download(Differ& d)
{
    const AppTable &ta = d.a_.report.download.table, &tb = d.b_.report.download.table;
    bool ok = d.region("bootloader region", Region{bootloader_offset, bootloader_region_size},
                       Region{bootloader_offset, bootloader_region_size});
    // Each layout follows from its own image's sizes, so APP2 may stand at different offsets in
    // the two and is still compared from start to start.
    const DownloadLayout la = download_layout(ta.app[0].size, ta.app[1].size);
    const DownloadLayout lb = download_layout(tb.app[0].size, tb.app[1].size);
    for (std::size_t i = 0; i < app_count && ok; ++i) {
        const std::string name = i == 0 ? "APP1" : "APP2";
        const AppEntry &a = ta.app[i], &b = tb.app[i];
        // The table has a fixed place, so one offset serves both images.
        const std::uint64_t at = app_table_offset + i * app_entry_size;
        d.field(name + " active flag", at + entry_active_at, hex(a.active), hex(b.active));
        d.field(name + " attribute", at + entry_attribute_at, hex(a.attribute), hex(b.attribute));
        d.field(name + " CRC", at + entry_crc_at, hex(a.crc), hex(b.crc));
        d.field(name + " image offset", at + entry_image_offset_at, hex(a.image_offset), hex(b.image_offset));
        d.field(name + " size", at + entry_size_at, hex(a.size), hex(b.size));
        d.field(name + " load address", at + entry_load_address_at, hex(a.load_address), hex(b.load_address));
        // Each side's load address decides whether its words are reversed back, so equal code
        // stored in different orders shows no difference here. The fill is the rest of the last
        // sector, empty when the size is a whole number of sectors.
        ok = d.region(name, Region{la.app_offset[i], a.size, stored_reversed(a.load_address)},
                      Region{lb.app_offset[i], b.size, stored_reversed(b.load_address)}) &&
             d.region(name + " fill", Region{la.app_offset[i] + a.size, sectors_for(a.size) * sector_size - a.size},
                      Region{lb.app_offset[i] + b.size, sectors_for(b.size) * sector_size - b.size});
    }
    d.field("table checksum", app_table_offset + table_checksum_at, hex(ta.checksum), hex(tb.checksum));
    return ok && d.region("table sector fill", Region{app_table_end, app1_offset - app_table_end},
                          Region{app_table_end, app1_offset - app_table_end});
}

bool diff_boot(Differ& d)
{
    const BootInfo &a = d.a_.report.boot, &b = d.b_.report.boot;
    d.field("order", 0, a.swapped ? "swapped" : "plain", b.swapped ? "swapped" : "plain");
    d.field("length field", length_at, hex(a.header.length, 6), hex(b.header.length, 6));
    d.field("parameters", params_at, parameter_text(a.header.params), parameter_text(b.header.params));
    // With the swap undone on each side, a plain and a swapped image of one payload differ in
    // "order" but not here. A length field that claims too much is cut to the bytes held.
    return d.region("payload", Region{boot_header_size, a.header.length, false, a.swapped},
                    Region{boot_header_size, b.header.length, false, b.swapped});
}

} // namespace

Comparison comparison_of(const Report& a, const Report& b)
{
    // Both images must be of the same known format; a mixed pair, or two unknown ones, is compared
    // as bytes.
    if (a.format == Format::download && b.format == Format::download)
        return Comparison::download;
    if (a.format == Format::boot && b.format == Format::boot)
        return Comparison::boot;
    return Comparison::bytes;
}

const char* comparison_name(Comparison c)
{
    return c == Comparison::download ? "download images" : c == Comparison::boot ? "wrapped boot images" : "bytes";
}

std::optional<bool> same_bytes(const Source& a, const Source& b)
{
    // Different sizes settle the answer without a read, so a read error can only show for images
    // of equal size.
    bool same = a.size == b.size;
    if (same &&
        !scan(a, Region{0, a.size}, b, Region{0, b.size}, [&same](std::uint64_t, std::uint64_t) { same = false; }))
        return std::nullopt;
    return same;
}

bool diff_images(const DiffImage& a, const DiffImage& b, bool all, DiffSink& sink)
{
    Differ d(a, b, all, sink);
    bool ok = true;
    switch (comparison_of(a.report, b.report)) {
    case Comparison::download:
        ok = diff_download(d);
        break;
    case Comparison::boot:
        ok = diff_boot(d);
        break;
    // No walk is made for this kind, so found() stays 0 and the comparison of whole images below
    // does the work.
    case Comparison::bytes:
        break;
    }
    // What the fields and regions above do not cover shows byte for byte.
    if (ok && d.found() == 0)
        ok = d.region("bytes", Region{0, a.bytes.size}, Region{0, b.bytes.size});
    return ok;
}
