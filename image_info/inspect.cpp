/*
 * Decides whether a file is a download image or a wrapped boot image, then checks it field by
 * field and records each check with its offset and its expected and found text. The start of the
 * file is read once into a fixed array, scores counted on that array choose the format, and one
 * checker fills the report. Application regions are read from the source in chunks, during the
 * download checks. A failed read sets a flag in the report, which has to be looked at beside the
 * checks, as the final verdict does.
 */
#include "inspect.h"

#include "app_table.h"
#include "boot_image.h"
#include "layout.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Streaming reads go through one buffer of this size; words stay whole.
constexpr std::size_t chunk_size = 1 << 16;
// The part of a download image that the checks look at as a whole: the
// bootloader region and the table's sector.
constexpr std::size_t head_size = app1_offset;
// Where the fill behind the table begins, and the least file size that can score as a download
// image.
constexpr std::size_t table_end = app_table_offset + app_table_size;

using Head = std::array<std::uint8_t, head_size>;

// Bytes 78 56 34 12 give 0x12345678 on any host. The casts come before the shifts so that a top
// byte of 0x80 or more is not shifted into the sign of an int.
std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string hex32(std::uint64_t v) { return hex_text(v, 8); }
std::string hex8(std::uint64_t v) { return hex_text(v, 2); }

// The table is built on the first call and shared by later ones; the language makes this
// initialization happen once, even with several threads.
const CrcTable& crc_table()
{
    static const CrcTable table = [] {
        CrcTable t;
        crc32_make_table(t);
        return t;
    }();
    return table;
}

// Rounds up: 0 bytes take no sector, 1 byte takes one, sector_size + 1 bytes take two. The sum is
// 64 bits wide, so a 32-bit size near its maximum does not wrap.
std::uint64_t sectors_for(std::uint64_t size) { return (size + sector_size - 1) / sector_size; }

void add(Report& r, std::string field, std::uint64_t offset, std::string expected, std::string found,
         bool ok)
{
    r.checks.push_back(Check{std::move(field), offset, std::move(expected), std::move(found), ok});
}

// The offset of the first byte in [from, to) that is not `value`; `to` when
// there is none. Reads in pieces; sets read_failed on an I/O error.
std::uint64_t first_other(const Source& src, std::uint64_t from, std::uint64_t to, std::uint8_t value,
                          Report& r, std::uint8_t* found)
{
    std::uint8_t buf[chunk_size];
    for (std::uint64_t at = from; at < to;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, to - at));
        if (!src.read(at, buf, n)) {
            r.read_failed = true;
            // The same result as for a range without other bytes, so only read_failed tells the
            // two apart.
            return to;
        }
        for (std::size_t i = 0; i < n; ++i)
            if (buf[i] != value) {
                *found = buf[i];
                return at + i;
            }
        at += n;
    }
    return to;
}

// The same over bytes already held.
std::uint64_t first_other(const std::uint8_t* bytes, std::uint64_t from, std::uint64_t to,
                          std::uint8_t value, std::uint8_t* found)
{
    // An empty range returns `to` at once. *found is written only when a differing byte turns up,
    // so callers compare the result with the end before they use it.
    for (std::uint64_t i = from; i < to; ++i)
        if (bytes[i] != value) {
            *found = bytes[i];
            return i;
        }
    return to;
}

// CRC-32/0 of an application region in file order, undoing the word byte
// reversal where the image holds it.
std::optional<std::uint32_t> region_crc(const Source& src, std::uint64_t offset, std::uint32_t size,
                                        bool reversed, Report& r)
{
    std::uint8_t buf[chunk_size];
    // The CRC is carried from chunk to chunk, so the result is that of one pass over the region. A
    // size of 0 gives 0 without a read.
    std::uint32_t crc = 0;
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, size - done));
        if (!src.read(offset + done, buf, n)) {
            r.read_failed = true;
            return std::nullopt;
        }
        // Chunks start at multiples of 65536 from the region's start, so no four-byte word is
        // split between two of them. The reversal changes only the local buffer.
        if (reversed)
            reverse_words(buf, static_cast<std::int32_t>(n)); // its own inverse
        crc = crc32_update(crc_table(), crc, buf, static_cast<std::uint32_t>(n));
        done += n;
    }
    return crc;
}

// ---- Download image ----------------------------------------------------

struct Table {
    std::uint32_t size[2];
    std::uint64_t layout_offset[2]; // where the layout puts each application
    std::uint64_t image_size;       // what the layout makes of the two sizes
};

// Takes only the two sizes from the table and computes where everything must stand, so that the
// stored offsets can be checked against it. An APP1 of sector_size + 1 bytes fills two sectors and
// puts APP2 at app1_offset + 2 * sector_size. A wrong APP1 size therefore moves APP2 and the image
// size as well.
Table read_table(const std::uint8_t* t)
{
    Table x;
    for (int i = 0; i < 2; ++i)
        x.size[i] = le32(t + i * app_entry_size + entry_size_at);
    x.layout_offset[0] = app1_offset;
    x.layout_offset[1] = app1_offset + sectors_for(x.size[0]) * sector_size;
    x.image_size = x.layout_offset[1] + sectors_for(x.size[1]) * sector_size;
    return x;
}

// Table offsets of the reserved bytes, as [begin, end) pairs.
constexpr std::pair<std::size_t, std::size_t> reserved_ranges[] = {
    {20, 32}, {36, 48}, {68, 80}, {84, 96}, {96, table_checksum_at},
    {table_checksum_at + 4, app_table_size}};

// Where the first reserved table byte that is not zero stands; 0 when all are.
std::size_t first_reserved_nonzero(const std::uint8_t* t, std::uint8_t* found)
{
    // Returning 0 for "none" works because the first range begins at 20; a range that began at 0
    // would make it ambiguous.
    for (const auto& [begin, end] : reserved_ranges)
        for (std::size_t i = begin; i < end; ++i)
            if (t[i] != 0) {
                *found = t[i];
                return i;
            }
    return 0;
}

// How many of the download image's fixed features the file shows.
int download_signals(const Head& head, std::uint64_t size)
{
    // With a shorter file, part of the table would be the zeros that the head is filled with, not
    // bytes of the file.
    if (size < table_end)
        return 0;
    const std::uint8_t* t = head.data() + app_table_offset;
    const std::uint64_t fill_end = std::min<std::uint64_t>(size, head_size);
    std::uint8_t found;
    // A table of zeros has a matching checksum too; it shows nothing.
    const bool zeros = first_other(t, 0, table_checksummed_size, 0, &found) == table_checksummed_size;
    // Each test adds 1 when it holds, for a score from 0 to 5. The fill test stops at the end of
    // the file, and the last test wants the size that the two application sizes lead to.
    return (!zeros && crc32_update(crc_table(), 0, t, table_checksummed_size) == le32(t + table_checksum_at)) +
           (le32(t + entry_image_offset_at) == app1_offset) +
           (first_other(head.data(), table_end, fill_end, fill_byte, &found) == fill_end) +
           (first_reserved_nonzero(t, &found) == 0) + (read_table(t).image_size == size);
}

// Expects a head whose table lies wholly within the file, which a score of three in
// download_signals ensures. A failed check does not stop the later ones, so the report shows all
// that is wrong at once.
void check_download(const Source& src, const Head& head, Report& r)
{
    const std::uint8_t* t = head.data() + app_table_offset;
    const Table table = read_table(t);
    DownloadInfo& d = r.download;
    std::uint8_t found = 0;

    const std::uint64_t boot_end = std::min<std::uint64_t>(r.file_size, bootloader_region_size);
    d.bootloader_data = 0;
    // Going backwards, i is one past the last byte that is not fill: such a byte at 0x1FF gives
    // 0x200. A region of fill alone leaves 0. Fill bytes between data count as data.
    for (std::uint64_t i = boot_end; i > 0; --i)
        if (head[i - 1] != fill_byte) {
            d.bootloader_data = static_cast<std::uint32_t>(i);
            break;
        }

    add(r, "file size", 0, hex32(table.image_size) + " from the application sizes", hex32(r.file_size),
        table.image_size == r.file_size);

    d.stored_checksum = le32(t + table_checksum_at);
    d.computed_checksum = crc32_update(crc_table(), 0, t, table_checksummed_size);
    add(r, "table checksum", app_table_offset + table_checksum_at, hex32(d.computed_checksum),
        hex32(d.stored_checksum), d.stored_checksum == d.computed_checksum);

    for (int i = 0; i < 2; ++i) {
        const std::string name = i == 0 ? "APP1 " : "APP2 ";
        const std::uint8_t* e = t + i * app_entry_size;
        const std::uint64_t at = app_table_offset + static_cast<std::uint64_t>(i) * app_entry_size;
        AppInfo& a = d.app[i];
        a.active = le32(e + entry_active_at);
        a.attribute = le32(e + entry_attribute_at);
        a.stored_crc = le32(e + entry_crc_at);
        a.image_offset = le32(e + entry_image_offset_at);
        a.size = le32(e + entry_size_at);
        a.load_address = le32(e + entry_load_address_at);
        // The load address alone decides whether the CRC undoes the word reversal; the attribute
        // is only compared with it below.
        a.reversed = a.load_address >= high_region_start;

        add(r, name + "active flag", at + entry_active_at, "0 or 1", hex32(a.active), a.active <= 1);
        add(r, name + "attribute", at + entry_attribute_at, "0x00000000 or " + hex32(high_region_marker),
            hex32(a.attribute), a.attribute == 0 || a.attribute == high_region_marker);
        // Added only when the marker is there, so the number of checks differs between images.
        if (a.attribute == high_region_marker)
            add(r, name + "high-region marker", at + entry_attribute_at,
                "load address 0x11000000 or above and active flag 1",
                "load address " + hex32(a.load_address) + ", active flag " + std::to_string(a.active),
                a.reversed && a.active == 1);
        add(r, name + "image offset", at + entry_image_offset_at, hex32(table.layout_offset[i]),
            hex32(a.image_offset), a.image_offset == table.layout_offset[i]);

        // The application stands where the layout puts it; its region must
        // lie within the file before any of its bytes are read.
        const std::uint64_t start = table.layout_offset[i];
        // Added in 64 bits: a damaged size of 0xFFFFFFFF gives an end beyond the file instead of
        // wrapping to a small one that would seem to fit.
        const std::uint64_t end = start + a.size;
        const bool inside = end <= r.file_size;
        add(r, name + "size", at + entry_size_at,
            "region " + hex32(start) + " + size within the file size " + hex32(r.file_size),
            hex32(a.size) + ", ending at " + hex32(end), inside);
        // No value means that the region leaves the file or that a read failed; the CRC check
        // below then fails in both cases.
        a.computed_crc = inside ? region_crc(src, start, a.size, a.reversed, r) : std::nullopt;
        add(r, name + "CRC", at + entry_crc_at,
            a.computed_crc ? hex32(*a.computed_crc) : "a CRC over bytes within the file",
            hex32(a.stored_crc), a.computed_crc && *a.computed_crc == a.stored_crc);

        if (inside) {
            // The fill runs from the end of the data to the end of its last sector, or to the end
            // of the file if that comes first. Data that end on a sector's edge leave an empty
            // range, which passes.
            const std::uint64_t region_end =
                std::min(r.file_size, start + sectors_for(a.size) * sector_size);
            const std::uint64_t bad = first_other(src, end, region_end, fill_byte, r, &found);
            add(r, name + "fill", bad, hex8(fill_byte), bad < region_end ? hex8(found) : hex8(fill_byte),
                bad == region_end);
        }
    }

    const std::size_t reserved = first_reserved_nonzero(t, &found);
    // When all reserved bytes are zero, the check still needs an offset and gives the start of the
    // first range.
    add(r, "reserved table bytes", app_table_offset + (reserved ? reserved : reserved_ranges[0].first),
        "0x00", hex8(reserved ? found : 0), reserved == 0);

    // Cut at the file's end, as the zeros behind it in the head would otherwise count as wrong
    // fill.
    const std::uint64_t fill_end = std::min<std::uint64_t>(r.file_size, head_size);
    const std::uint64_t bad = first_other(head.data(), table_end, fill_end, fill_byte, &found);
    add(r, "table sector fill", bad, hex8(fill_byte), bad < fill_end ? hex8(found) : hex8(fill_byte),
        bad == fill_end);
}

// ---- Wrapped boot image ------------------------------------------------

// The boot header in plain order, taken from the file in either order.
std::array<std::uint8_t, boot_header_size> plain_header(const Head& head, bool swapped)
{
    std::array<std::uint8_t, boot_header_size> h;
    // i ^ 1 exchanges neighbours: 0 with 1, 2 with 3. This stays within the header only while its
    // size is even.
    for (std::size_t i = 0; i < boot_header_size; ++i)
        h[i] = head[swapped ? i ^ 1 : i];
    return h;
}

// High byte first, unlike the table's fields: 01 02 00 gives 0x010200.
std::uint32_t length_field(const std::array<std::uint8_t, boot_header_size>& h)
{
    return static_cast<std::uint32_t>(h[length_at]) << 16 | static_cast<std::uint32_t>(h[length_at + 1]) << 8 |
           h[length_at + 2];
}

int boot_signals(const Head& head, std::uint64_t size, bool swapped)
{
    if (size < boot_header_size)
        return 0;
    const auto h = plain_header(head, swapped);
    const std::uint32_t length = length_field(h);
    std::uint8_t found;
    // A score from 0 to 4. A length of 0 in a file that is only a header counts here, while
    // check_boot asks for at least one unit.
    return (h[sync_at] == boot_sync_byte) + (std::memcmp(h.data() + magic_at, boot_magic, 4) == 0) +
           (first_other(h.data(), magic_at + 4, boot_header_size, boot_fill_byte, &found) == boot_header_size) +
           (length % payload_unit == 0 && length + boot_header_size == size);
}

// The four magic bytes in quotes; bytes that are not printable as \xHH.
std::string magic_text(const std::uint8_t* m)
{
    std::string s = "\"";
    for (int i = 0; i < 4; ++i) {
        char c[8];
        // Either format takes the one argument: 0x41 gives A, 0x00 gives \x00. The longest text is
        // four characters and its end, so it fits.
        std::snprintf(c, sizeof c, m[i] >= 0x20 && m[i] < 0x7F ? "%c" : "\\x%02x", m[i]);
        s += c;
    }
    return s += '"';
}

// Compares values in plain order but reports most offsets as the file has them, through file_at.
// It works from the head and the file size alone; the payload is not read.
void check_boot(const Head& head, bool swapped, Report& r)
{
    BootInfo& b = r.boot;
    const auto h = plain_header(head, swapped);
    b.swapped = swapped;
    b.length = length_field(h);
    std::memcpy(b.params, h.data() + params_at, 4);
    std::memcpy(b.magic, h.data() + magic_at, 4);
    // A plain-order offset as it stands in the file.
    const auto file_at = [&](std::uint64_t i) { return swapped ? i ^ 1 : i; };

    add(r, "sync byte", file_at(sync_at), hex8(boot_sync_byte), hex8(h[sync_at]), h[sync_at] == boot_sync_byte);
    std::string magic = magic_text(reinterpret_cast<const std::uint8_t*>(boot_magic));
    if (swapped)
        magic += " (stored as \"lV1m\")";
    add(r, "magic", magic_at, magic, magic_text(b.magic), std::memcmp(b.magic, boot_magic, 4) == 0);
    add(r, "length field", file_at(length_at), "a multiple of 0x100, at least 0x100", hex_text(b.length, 6),
        b.length % payload_unit == 0 && b.length >= payload_unit);
    // Widened before the addition, so that both sides are compared in 64 bits.
    add(r, "file size", 0, hex32(std::uint64_t{b.length} + boot_header_size) + " (length field + 0x100)",
        hex32(r.file_size), std::uint64_t{b.length} + boot_header_size == r.file_size);
    std::uint8_t found = 0;
    const std::uint64_t bad = first_other(h.data(), magic_at + 4, boot_header_size, boot_fill_byte, &found);
    add(r, "header fill", bad < boot_header_size ? file_at(bad) : magic_at + 4, hex8(boot_fill_byte),
        bad < boot_header_size ? hex8(found) : hex8(boot_fill_byte), bad == boot_header_size);
}

} // namespace

Report inspect_image(const Source& source)
{
    Report r;
    r.file_size = source.size;
    Head head;
    // A file shorter than the head leaves zeros behind its bytes, so the array never holds
    // undefined values.
    head.fill(0);
    const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(source.size, head_size));
    if (!source.read(0, head.data(), held)) {
        r.read_failed = true;
        return r;
    }

    // The format whose fixed features the file shows more of, and at least
    // three of them: one damaged byte takes away at most two.
    const int download = download_signals(head, source.size);
    const int plain = boot_signals(head, source.size, false);
    const int swapped = boot_signals(head, source.size, true);
    const int boot = std::max(plain, swapped);
    // Too few features for either format: the report goes back without a single check.
    if (std::max(download, boot) < 3)
        return r;
    // A tie goes to the download image.
    if (download >= boot) {
        r.format = Format::download;
        check_download(source, head, r);
    } else {
        r.format = Format::boot;
        // When both byte orders score alike, the header is taken as plain.
        check_boot(head, swapped > plain, r);
    }
    return r;
}

// `digits` is a least width, not a limit: 0x1F with 4 digits gives 0x001f, 0x12345 with 2 gives
// 0x12345. The largest value needs 18 characters and the end, which the buffer holds.
std::string hex_text(std::uint64_t value, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

// All three parts are needed: an empty list of checks passes all_of, and a fill check whose read
// failed is recorded as ok.
bool image_ok(const Report& report)
{
    return report.format != Format::unknown && !report.read_failed &&
           std::all_of(report.checks.begin(), report.checks.end(), [](const Check& c) { return c.ok; });
}
