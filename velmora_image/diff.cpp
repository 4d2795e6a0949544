// velmora_image diff: where two images differ. Two download images are
// compared field by field and region by region, two wrapped boot images by
// their header fields and their payload in plain order, anything else byte by
// byte; in pieces, so that images of any size take constant memory.

#include "command_line.h"
#include "commands.h"
#include "files.h"
#include "inspect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char usage[] = "usage: velmora_image diff A B [--json] [--all]\n"
                         "Says where two images differ: download images field by field and region by\n"
                         "region (each application in its given byte order), wrapped boot images by\n"
                         "their header fields and their payload in plain order, other files byte by byte.\n"
                         "  --all    every differing run of bytes in a region, not only the first\n"
                         "  --json   one JSON document\n"
                         "Exit status: 0 the files are identical byte for byte; 1 they differ; 2 a usage\n"
                         "error or a file that cannot be read.\n";

constexpr std::size_t piece_size = 1 << 16; // even and a multiple of 4: swaps and words stay whole

// A number as the checker's reports write it.
std::string hex(std::uint64_t v, int digits = 8) { return hex_text(v, digits); }

struct Side {
    std::FILE* file;
    std::uint64_t size;
};

// Where a region stands in one file, and how its bytes are stored there.
struct Region {
    std::uint64_t offset, size;
    bool reversed = false, swapped = false;
};

struct Difference {
    std::string what;
    bool region; // else a field
    std::uint64_t offset_a, offset_b;
    std::string value_a, value_b;                               // a field's values
    std::uint64_t first = 0, count = 0, size_a = 0, size_b = 0; // a region's
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // start and length, within the region
};

class Comparison {
public:
    Comparison(Side a, Side b, bool all) : a_(a), b_(b), all_(all) {}

    void field(const std::string& what, std::uint64_t offset, const std::string& value_a, const std::string& value_b)
    {
        if (value_a != value_b)
            differences.push_back(Difference{what, false, offset, offset, value_a, value_b, 0, 0, 0, 0, {}});
    }

    // Compares two regions as their bytes read in plain order; bytes beyond
    // the shorter one, or beyond the end of its file, count as differing.
    bool region(const std::string& what, Region ra, Region rb)
    {
        Difference d{what, true, ra.offset, rb.offset, "", "", 0, 0, ra.size, rb.size, {}};
        const std::uint64_t common = std::min(ra.size, rb.size);
        std::vector<std::uint8_t> pa(piece_size), pb(piece_size);
        bool in_run = false;
        const auto mark = [&](std::uint64_t at, std::uint64_t n) {
            if (n == 0)
                return;
            if (d.count == 0)
                d.first = at;
            d.count += n;
            if (in_run && !d.runs.empty() && d.runs.back().first + d.runs.back().second == at)
                d.runs.back().second += n;
            else if (all_ || d.runs.empty())
                d.runs.emplace_back(at, n);
            in_run = true;
        };
        for (std::uint64_t at = 0; at < common; at += piece_size) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, common - at));
            const std::size_t na = readable(a_, ra, at, n), nb = readable(b_, rb, at, n);
            if (!read(a_, ra, at, pa.data(), na) || !read(b_, rb, at, pb.data(), nb))
                return false;
            if (na == n && nb == n && std::memcmp(pa.data(), pb.data(), n) == 0) {
                in_run = false;
                continue;
            }
            for (std::size_t i = 0; i < n; ++i) {
                const bool differ = i >= na || i >= nb || pa[i] != pb[i];
                if (differ)
                    mark(at + i, 1);
                else
                    in_run = false;
            }
        }
        mark(common, std::max(ra.size, rb.size) - common);
        if (d.count > 0)
            differences.push_back(std::move(d));
        return true;
    }

    std::vector<Difference> differences;

private:
    // How many of n bytes from `at` in the region lie within its file.
    static std::size_t readable(const Side& s, const Region& r, std::uint64_t at, std::size_t n)
    {
        const std::uint64_t start = r.offset + at;
        return start >= s.size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, s.size - start));
    }

    static bool read(const Side& s, const Region& r, std::uint64_t at, std::uint8_t* out, std::size_t n)
    {
        if (n > 0 && !read_at(s.file, r.offset + at, out, n))
            return false;
        if (r.reversed)
            reverse_words(out, n);
        if (r.swapped)
            swap_halfwords(out, n);
        return true;
    }

    Side a_, b_;
    bool all_;
};

void compare_download(const Report& ra, const Report& rb, Comparison& c)
{
    const AppTable &ta = ra.download.table, &tb = rb.download.table;
    c.region("bootloader region", Region{bootloader_offset, std::min(ra.file_size, bootloader_region_size)},
             Region{bootloader_offset, std::min(rb.file_size, bootloader_region_size)});
    const DownloadLayout la = download_layout(ta.app[0].size, ta.app[1].size);
    const DownloadLayout lb = download_layout(tb.app[0].size, tb.app[1].size);
    for (std::size_t i = 0; i < app_count; ++i) {
        const std::string name = i == 0 ? "APP1" : "APP2";
        const AppEntry &a = ta.app[i], &b = tb.app[i];
        const std::uint64_t at = app_table_offset + i * app_entry_size;
        c.field(name + " active flag", at + entry_active_at, hex(a.active), hex(b.active));
        c.field(name + " attribute", at + entry_attribute_at, hex(a.attribute), hex(b.attribute));
        c.field(name + " CRC", at + entry_crc_at, hex(a.crc), hex(b.crc));
        c.field(name + " image offset", at + entry_image_offset_at, hex(a.image_offset), hex(b.image_offset));
        c.field(name + " size", at + entry_size_at, hex(a.size), hex(b.size));
        c.field(name + " load address", at + entry_load_address_at, hex(a.load_address), hex(b.load_address));
        c.region(name, Region{la.app_offset[i], a.size, stored_reversed(a.load_address)},
                 Region{lb.app_offset[i], b.size, stored_reversed(b.load_address)});
        const std::uint64_t fill_a = la.app_offset[i] + a.size, fill_b = lb.app_offset[i] + b.size;
        c.region(name + " fill", Region{fill_a, sectors_for(a.size) * sector_size - a.size},
                 Region{fill_b, sectors_for(b.size) * sector_size - b.size});
    }
    c.field("table checksum", app_table_offset + table_checksum_at, hex(ta.checksum), hex(tb.checksum));
    c.region("table sector fill", Region{app_table_end, app1_offset - app_table_end},
             Region{app_table_end, app1_offset - app_table_end});
}

void compare_boot(const Report& ra, const Report& rb, Comparison& c)
{
    const BootHeader &a = ra.boot.header, &b = rb.boot.header;
    c.field("order", 0, ra.boot.swapped ? "swapped" : "plain", rb.boot.swapped ? "swapped" : "plain");
    c.field("length field", length_at, hex(a.length, 6), hex(b.length, 6));
    const auto params = [](const BootParams& p) {
        char text[16];
        std::snprintf(text, sizeof text, "%02x %02x %02x %02x", p[0], p[1], p[2], p[3]);
        return std::string(text);
    };
    c.field("parameters", params_at, params(a.params), params(b.params));
    c.region("payload", Region{boot_header_size, a.length, false, ra.boot.swapped},
             Region{boot_header_size, b.length, false, rb.boot.swapped});
}

std::string text_report(const std::string& a, const std::string& b, const char* kind,
                        const std::vector<Difference>& differences, bool identical)
{
    std::string out = a + " / " + b + ": " + kind + "\n";
    for (const Difference& d : differences) {
        if (!d.region) {
            out += "  " + d.what + " at " + hex(d.offset_a) + ": " + d.value_a + " / " + d.value_b + "\n";
            continue;
        }
        out += "  " + d.what + " at " + hex(d.offset_a) + " / " + hex(d.offset_b) + ": " + std::to_string(d.count) +
               (d.count == 1 ? " byte differs" : " bytes differ") + ", the first at +" + hex(d.first, 1) + "; sizes " +
               std::to_string(d.size_a) + " / " + std::to_string(d.size_b) + "\n";
        if (d.runs.size() > 1)
            for (const auto& [start, n] : d.runs)
                out += "    +" + hex(start, 1) + "-+" + hex(start + n - 1, 1) + " (" + std::to_string(n) + ")\n";
    }
    return out + (identical ? "  identical\n" : "  they differ\n");
}

std::string json_string(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string json_report(const std::string& a, const std::string& b, const char* kind,
                        const std::vector<Difference>& differences, bool identical)
{
    std::string out = "{\"a\": " + json_string(a) + ", \"b\": " + json_string(b) + ", \"compared_as\": \"" + kind +
                      "\", \"identical\": " + (identical ? "true" : "false") + ", \"differences\": [";
    for (std::size_t i = 0; i < differences.size(); ++i) {
        const Difference& d = differences[i];
        out += std::string(i ? ",\n  " : "\n  ") + "{\"what\": " + json_string(d.what) + ", \"kind\": \"" +
               (d.region ? "region" : "field") + "\", \"offset_a\": " + std::to_string(d.offset_a) +
               ", \"offset_b\": " + std::to_string(d.offset_b);
        if (!d.region) {
            out += ", \"a\": " + json_string(d.value_a) + ", \"b\": " + json_string(d.value_b) + "}";
            continue;
        }
        out += ", \"first\": " + std::to_string(d.first) + ", \"count\": " + std::to_string(d.count) +
               ", \"size_a\": " + std::to_string(d.size_a) + ", \"size_b\": " + std::to_string(d.size_b) +
               ", \"runs\": [";
        for (std::size_t k = 0; k < d.runs.size(); ++k)
            out += (k ? ", " : "") + std::string("[") + std::to_string(d.runs[k].first) + ", " +
                   std::to_string(d.runs[k].second) + "]";
        out += "]}";
    }
    return out + "\n]}\n";
}

} // namespace

int diff_command(int argc, char* const argv[])
{
    Arguments args;
    if (auto error = split_arguments(argc, argv, {}, {"--json", "--all"}, args))
        return usage_error("diff", usage, *error);
    if (args.help)
        return print_usage(usage);
    if (args.positional.size() != 2)
        return usage_error("diff", usage, "two files are compared");
    const std::string &path_a = args.positional[0], &path_b = args.positional[1];
    const Report ra = inspect_file(path_a.c_str()), rb = inspect_file(path_b.c_str());
    for (const Report* r : {&ra, &rb})
        if (!r->error.empty())
            return report(exit_usage, r->error);
    const File fa = open_file(path_a.c_str(), "rb"), fb = open_file(path_b.c_str(), "rb");
    if (!fa || !fb)
        return report(exit_usage, (fa ? path_b : path_a) + ": cannot be opened");

    const Side a{fa.get(), ra.file_size}, b{fb.get(), rb.file_size};
    Comparison structured(a, b, flag(args, "--all"));
    const char* kind = "bytes";
    if (ra.format == Format::download && rb.format == Format::download) {
        kind = "download images";
        compare_download(ra, rb, structured);
    } else if (ra.format == Format::boot && rb.format == Format::boot) {
        kind = "wrapped boot images";
        compare_boot(ra, rb, structured);
    }
    // Byte for byte, which decides the status and shows what the fields and
    // regions above do not cover.
    Comparison bytes(a, b, flag(args, "--all"));
    if (!bytes.region("bytes", Region{0, a.size}, Region{0, b.size}))
        return report(exit_usage, "a read failed");
    const bool identical = bytes.differences.empty();
    std::vector<Difference> differences = std::move(structured.differences);
    if (differences.empty() && !identical)
        differences = std::move(bytes.differences);

    const std::string out = flag(args, "--json") ? json_report(path_a, path_b, kind, differences, identical)
                                                 : text_report(path_a, path_b, kind, differences, identical);
    std::fputs(out.c_str(), stdout);
    if (!close_stdout())
        return report(exit_usage, "cannot write the report");
    return identical ? exit_ok : exit_failed;
}
