// velmora_image diff: where two images differ. Two download images are
// compared field by field and region by region, two wrapped boot images by
// their header fields and their payload in plain order, anything else byte by
// byte; in pieces, so that images of any size take constant memory.

#include "command_line.h"
#include "commands.h"
#include "files.h"
#include "inspect.h"
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr char usage[] = "usage: velmora_image diff A B [--json] [--all] [--input-format F]\n"
                         "Says where two images differ: download images field by field and region by\n"
                         "region (each application in its given byte order), wrapped boot images by\n"
                         "their header fields and their payload in plain order, other files byte by byte.\n"
                         "A and B may be binary, Intel HEX or S-record files, told by content.\n"
                         "  --all    every differing run of bytes in a region, not only the first\n"
                         "  --json   one JSON document\n"
                         "  --input-format F   read A and B as F: auto, raw, elf, ihex or srec\n"
                         "Exit status: 0 the images are identical byte for byte; 1 they differ; 2 a usage\n"
                         "error or a file that cannot be read.\n";

constexpr std::size_t piece_size = 1 << 16; // even and a multiple of 4: swaps and words stay whole

std::string hex(std::uint64_t v, int digits = 8) { return hex_text(v, digits); }

// Where a region stands in one image, and how its bytes are stored there.
struct Region {
    std::uint64_t offset, size;
    bool reversed = false, swapped = false;
};

// The bytes of a region that its image holds.
std::uint64_t held(const Source& s, const Region& r)
{
    return r.offset >= s.size ? 0 : std::min(r.size, s.size - r.offset);
}

using RunHandler = std::function<void(std::uint64_t start, std::uint64_t length)>;

// Calls on_run for each run of positions, in order, where the two regions
// differ as their bytes read in plain order: a byte that one image holds and
// the other does not differs too. Bounded by the bytes the images hold,
// whatever the regions claim. False when a read fails.
bool scan(const Source& a, const Region& ra, const Source& b, const Region& rb, const RunHandler& on_run)
{
    const std::uint64_t ha = held(a, ra), hb = held(b, rb), common = std::min(ha, hb);
    std::vector<std::uint8_t> pa(piece_size), pb(piece_size);
    std::uint64_t run_start = 0, run_length = 0;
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
        if (std::memcmp(pa.data(), pb.data(), n) == 0)
            continue;
        for (std::size_t i = 0; i < n; ++i)
            if (pa[i] != pb[i])
                mark(at + i, 1);
    }
    if (std::max(ha, hb) > common)
        mark(common, std::max(ha, hb) - common);
    if (run_length > 0)
        on_run(run_start, run_length);
    return true;
}

// Writes the differences as they are found, as text or as one JSON
// document, so that any number of them takes constant memory.
class Writer {
public:
    Writer(bool json, bool all) : json_(json), all_(all) {}

    void start(const std::string& a, const std::string& b, const char* kind, bool identical)
    {
        if (json_)
            put("{\"a\": " + json_string(a) + ", \"b\": " + json_string(b) + ", \"compared_as\": \"" + kind +
                "\", \"identical\": " + (identical ? "true" : "false") + ", \"differences\": [");
        else
            put(a + " / " + b + ": " + kind + "\n");
    }

    void field(const std::string& what, std::uint64_t offset, const std::string& a, const std::string& b)
    {
        ++count_;
        if (json_)
            put(std::string(count_ > 1 ? ",\n  " : "\n  ") + "{\"what\": " + json_string(what) +
                ", \"kind\": \"field\", \"offset_a\": " + std::to_string(offset) + ", \"offset_b\": " +
                std::to_string(offset) + ", \"a\": " + json_string(a) + ", \"b\": " + json_string(b) + "}");
        else
            put("  " + what + " at " + hex(offset) + ": " + a + " / " + b + "\n");
    }

    // A region that differs: a first pass counts, a second one (with --all)
    // lists the runs. False when a read fails.
    bool region(const std::string& what, const Source& a, const Region& ra, const Source& b, const Region& rb)
    {
        std::uint64_t count = 0, runs = 0;
        std::pair<std::uint64_t, std::uint64_t> first{0, 0};
        if (!scan(a, ra, b, rb, [&](std::uint64_t start, std::uint64_t n) {
                if (runs++ == 0)
                    first = {start, n};
                count += n;
            }))
            return false;
        if (count == 0)
            return true;
        ++count_;
        const bool list = all_ && runs > 1;
        if (json_) {
            put(std::string(count_ > 1 ? ",\n  " : "\n  ") + "{\"what\": " + json_string(what) +
                ", \"kind\": \"region\", \"offset_a\": " + std::to_string(ra.offset) +
                ", \"offset_b\": " + std::to_string(rb.offset) + ", \"first\": " + std::to_string(first.first) +
                ", \"count\": " + std::to_string(count) + ", \"size_a\": " + std::to_string(ra.size) +
                ", \"size_b\": " + std::to_string(rb.size) + ", \"runs\": [");
            if (!list)
                put(run_json(first.first, first.second, true));
        } else {
            put("  " + what + " at " + hex(ra.offset) + " / " + hex(rb.offset) + ": " + std::to_string(count) +
                (count == 1 ? " byte differs" : " bytes differ") + ", the first at +" + hex(first.first, 1) +
                "; sizes " + std::to_string(ra.size) + " / " + std::to_string(rb.size) + "\n");
        }
        bool first_run = true;
        if (list && !scan(a, ra, b, rb, [&](std::uint64_t start, std::uint64_t n) {
                put(json_ ? run_json(start, n, first_run)
                          : "    +" + hex(start, 1) + "-+" + hex(start + n - 1, 1) + " (" + std::to_string(n) + ")\n");
                first_run = false;
            }))
            return false;
        if (json_)
            put("]}");
        return true;
    }

    void finish(bool identical)
    {
        if (json_)
            put("\n]}\n");
        else
            put(identical ? "  identical\n" : "  they differ\n");
    }

    std::size_t count() const { return count_; }

private:
    static std::string run_json(std::uint64_t start, std::uint64_t n, bool first)
    {
        return std::string(first ? "" : ", ") + "[" + std::to_string(start) + ", " + std::to_string(n) + "]";
    }
    static void put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

    bool json_, all_;
    std::size_t count_ = 0;
};

struct Image {
    const Report& report;
    const Source& source;
};

bool compare_download(const Image& ia, const Image& ib, Writer& w)
{
    const AppTable &ta = ia.report.download.table, &tb = ib.report.download.table;
    bool ok = w.region("bootloader region", ia.source, Region{bootloader_offset, bootloader_region_size}, ib.source,
                       Region{bootloader_offset, bootloader_region_size});
    const DownloadLayout la = download_layout(ta.app[0].size, ta.app[1].size);
    const DownloadLayout lb = download_layout(tb.app[0].size, tb.app[1].size);
    for (std::size_t i = 0; i < app_count && ok; ++i) {
        const std::string name = i == 0 ? "APP1" : "APP2";
        const AppEntry &a = ta.app[i], &b = tb.app[i];
        const std::uint64_t at = app_table_offset + i * app_entry_size;
        const std::pair<const char*, std::pair<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>> fields[] = {
            {" active flag", {entry_active_at, {a.active, b.active}}},
            {" attribute", {entry_attribute_at, {a.attribute, b.attribute}}},
            {" CRC", {entry_crc_at, {a.crc, b.crc}}},
            {" image offset", {entry_image_offset_at, {a.image_offset, b.image_offset}}},
            {" size", {entry_size_at, {a.size, b.size}}},
            {" load address", {entry_load_address_at, {a.load_address, b.load_address}}},
        };
        for (const auto& [what, where] : fields)
            if (where.second.first != where.second.second)
                w.field(name + what, at + where.first, hex(where.second.first), hex(where.second.second));
        ok = w.region(name, ia.source, Region{la.app_offset[i], a.size, stored_reversed(a.load_address)}, ib.source,
                      Region{lb.app_offset[i], b.size, stored_reversed(b.load_address)}) &&
             w.region(name + " fill", ia.source,
                      Region{la.app_offset[i] + a.size, sectors_for(a.size) * sector_size - a.size}, ib.source,
                      Region{lb.app_offset[i] + b.size, sectors_for(b.size) * sector_size - b.size});
    }
    if (ta.checksum != tb.checksum)
        w.field("table checksum", app_table_offset + table_checksum_at, hex(ta.checksum), hex(tb.checksum));
    return ok && w.region("table sector fill", ia.source, Region{app_table_end, app1_offset - app_table_end}, ib.source,
                          Region{app_table_end, app1_offset - app_table_end});
}

bool compare_boot(const Image& ia, const Image& ib, Writer& w)
{
    const BootInfo &a = ia.report.boot, &b = ib.report.boot;
    if (a.swapped != b.swapped)
        w.field("order", 0, a.swapped ? "swapped" : "plain", b.swapped ? "swapped" : "plain");
    if (a.header.length != b.header.length)
        w.field("length field", length_at, hex(a.header.length, 6), hex(b.header.length, 6));
    if (a.header.params != b.header.params)
        w.field("parameters", params_at, parameter_text(a.header.params), parameter_text(b.header.params));
    return w.region("payload", ia.source, Region{boot_header_size, a.header.length, false, a.swapped}, ib.source,
                    Region{boot_header_size, b.header.length, false, b.swapped});
}

} // namespace

int diff_command(int argc, char* const argv[])
{
    Arguments args;
    if (auto error = split_arguments(argc, argv, {"--input-format"}, {"--json", "--all"}, args))
        return usage_error("diff", usage, *error);
    if (args.help)
        return print_usage(usage);
    if (args.positional.size() != 2)
        return usage_error("diff", usage, "two files are compared");
    InputFormat format = InputFormat::automatic;
    if (auto error = input_format_option(args, format))
        return usage_error("diff", usage, *error);
    const std::string &path_a = args.positional[0], &path_b = args.positional[1];
    const ImageFile fa = open_image(path_a.c_str(), format), fb = open_image(path_b.c_str(), format);
    const Report ra = inspect_file(path_a.c_str(), fa), rb = inspect_file(path_b.c_str(), fb);
    for (const Report* r : {&ra, &rb})
        if (!r->error.empty())
            return print_error(exit_usage, r->error);

    // Byte for byte first: it decides the status, and identical images need
    // nothing more.
    bool identical = fa.source.size == fb.source.size;
    if (identical && !scan(fa.source, Region{0, fa.source.size}, fb.source, Region{0, fb.source.size},
                           [&](std::uint64_t, std::uint64_t) { identical = false; }))
        return print_error(exit_usage, "a read failed: " + path_a + " / " + path_b);

    const char* kind = ra.format == Format::download && rb.format == Format::download ? "download images"
                       : ra.format == Format::boot && rb.format == Format::boot       ? "wrapped boot images"
                                                                                      : "bytes";
    Writer w(flag(args, "--json"), flag(args, "--all"));
    w.start(path_a, path_b, kind, identical);
    bool ok = true;
    if (!identical) {
        const Image a{ra, fa.source}, b{rb, fb.source};
        if (ra.format == Format::download && rb.format == Format::download)
            ok = compare_download(a, b, w);
        else if (ra.format == Format::boot && rb.format == Format::boot)
            ok = compare_boot(a, b, w);
        // What the fields and regions above do not cover shows byte for byte.
        if (ok && w.count() == 0)
            ok = w.region("bytes", fa.source, Region{0, fa.source.size}, fb.source, Region{0, fb.source.size});
    }
    if (!ok)
        return print_error(exit_usage, "a read failed: " + path_a + " / " + path_b);
    w.finish(identical);
    if (!close_stdout())
        return print_error(exit_usage, "cannot write the report to standard output");
    return identical ? exit_ok : exit_failed;
}
