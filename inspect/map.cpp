/*
 * Draws one or more inspected images as a flash map in SVG, alone or inside an HTML page. Each
 * image becomes a column of header lines and region blocks, built from its report; only a boot
 * image's payload and a two-image comparison read image bytes again. With two images, the recorded
 * differences are then added to the blocks as marks and extra lines. After that one scale is
 * chosen, widths and heights are measured and the columns are drawn, so any step that changes a
 * line must come before the measuring. A failed read yields no map at all.
 */
#include "inspect/map.h"

#include "inspect/report.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The picture's measures, in px. Text is monospace, so that a line's width
// follows from its length.
constexpr long long font_size = 12;
// Widths are computed from this and never measured, so a wider font would let labels run past the
// picture's edge or into the next column.
constexpr double char_width = 7.3; // DejaVu Sans Mono and its kin at 12 px, with a little room
constexpr long long line_height = 16;
constexpr long long column_gap = 40;
constexpr long long min_height = 14;         // the least height of a region, so that every region stays visible
constexpr std::uint64_t target_height = 600; // the largest image's bar at most this tall, before small regions grow
constexpr std::size_t wrap_at = 60;          // characters of a header line

// The measures of a layout. Wide: offsets on an axis beside the bar, each
// label on its lines as made, the images side by side. Narrow (for a window
// about 320 px wide): no axis (each label says its offset), every line
// wrapped at `wrap` characters, the images one below the other.
struct Measures {
    // Kept free on all four sides of the picture; also the x at which the first column and the
    // notes start.
    long long margin;
    long long axis_width; // offsets, right-aligned against the bar; 0 for none
    long long bar_width;
    long long leader_width; // from the bar to the labels
    std::size_t wrap;       // characters of a drawn line; 0 for no wrapping
    bool stacked;
};
constexpr Measures wide_measures{20, 88, 56, 40, 0, false};
// Labels start at 12 + 0 + 40 + 20 = 72 px. A plain line of 31 characters takes 227 px by
// width_of, so with the right margin the picture is 311 px wide, which fits the 320 px window.
constexpr Measures narrow_measures{12, 0, 40, 20, 31, true};

// How a line reads: its colour and what it says.
enum class Tone { plain, dim, ok, bad, differs };

// The names must match the selectors in `style`, or the text keeps its light colour on the dark
// background.
const char* tone_class(Tone t)
{
    switch (t) {
    case Tone::dim:
        return "dim";
    case Tone::ok:
        return "ok";
    case Tone::bad:
        return "bad";
    case Tone::differs:
        return "differs";
    default:
        return "fg";
    }
}

// The colours on the light background; the style sheet gives the dark ones.
const char* tone_colour(Tone t)
{
    // Written as a fill attribute, which any style sheet rule overrides, so a viewer that ignores
    // the style sheet still shows these colours.
    switch (t) {
    case Tone::dim:
        return "#57606a";
    case Tone::ok:
        return "#1a7f37";
    case Tone::bad:
        return "#cf222e";
    case Tone::differs:
        return "#bc4c00";
    default:
        return "#1f2328";
    }
}

// What a region holds, which gives its colour.
enum class Kind { code, fill, table, app1, app2, header, payload, other };

// Goes into the picture as data-kind, for scripts that read the map; the style sheet does not use
// it, so a region's fill is the same on a light and a dark background.
const char* kind_name(Kind k)
{
    switch (k) {
    case Kind::code:
        return "code";
    case Kind::fill:
        return "fill";
    case Kind::table:
        return "table";
    case Kind::app1:
        return "app1";
    case Kind::app2:
        return "app2";
    case Kind::header:
        return "header";
    case Kind::payload:
        return "payload";
    default:
        return "other";
    }
}

// Table and header share a colour, as do APP1 and payload: the first of each pair occurs only in a
// download image, the second only in a boot image, so they never meet in one column.
const char* kind_colour(Kind k)
{
    switch (k) {
    case Kind::code:
        return "#4493f8";
    case Kind::fill:
        return "#c8d1da";
    case Kind::table:
    case Kind::header:
        return "#d4a72c";
    case Kind::app1:
    case Kind::payload:
        return "#a371f7";
    case Kind::app2:
        return "#3fb8af";
    default:
        return "#ff8182";
    }
}

// A line of text with its look. The constructor's defaults let the block builders write nested
// braces that give only the text, or the text and a tone.
struct Line {
    Line(std::string text_, Tone tone_ = Tone::plain, bool bold_ = false, std::string check_ = {})
        : text(std::move(text_)), tone(tone_), bold(bold_), check(std::move(check_))
    {
    }
    std::string text;
    Tone tone;
    bool bold;
    std::string check; // the checker's field that this line shows, if any
};

// One bar segment and its label. Blocks are stacked in the order in which they are added, with no
// sorting by offset.
struct Block {
    Block(std::string key_, std::string region_, std::uint64_t offset_, std::uint64_t size_, Kind kind_,
          std::vector<Line> lines_)
        : key(std::move(key_)), region(std::move(region_)), offset(offset_), size(size_), kind(kind_),
          lines(std::move(lines_))
    {
    }
    // Unique within a column, while several blocks may share one `region`: the bootloader and its
    // 0xFF tail both have "bootloader region".
    std::string key;    // the region's name in the picture
    std::string region; // the name diff_images gives it, if any
    // Counted from the image's first byte, not from its load address. After add, the size is cut
    // to what the file holds.
    std::uint64_t offset, size;
    Kind kind;
    std::vector<Line> lines;
    // Such a block is still drawn, at the least height, pale and with a dashed edge, so that the
    // reader sees what is missing.
    bool absent = false; // nothing of it lies within the file
    bool differs = false;
};

// `size` must be set before the first block is added, since add cuts blocks against it. The first
// line of `head` must exist, as draw_column takes the image's name from it.
struct Column {
    std::vector<Line> head;
    std::vector<Block> blocks;
    std::uint64_t size = 0;
};

std::string hex(std::uint64_t v, int digits = 8) { return hex_text(v, digits); }
std::string at(std::uint64_t offset, std::uint64_t size) { return " at " + hex(offset) + ", " + size_text(size); }

// Finds a check by its exact field name; null when the report has none, for example because the
// check was not made.
const Check* find_check(const Report& r, const std::string& field)
{
    for (const Check& c : r.checks)
        if (c.field == field)
            return &c;
    return nullptr;
}

// A check that was not made does not count as failed, so its line keeps its normal tone.
bool fails(const Report& r, const std::string& field)
{
    const Check* c = find_check(r, field);
    return c && !c->ok;
}

// A line that shows a check: red when it fails, else `tone`.
Line checked(const Report& r, const std::string& field, std::string text, Tone tone = Tone::plain)
{
    // The field's name goes along whether the check holds or fails, so that put_text can tie the
    // drawn line to it through data-check.
    return Line{std::move(text), fails(r, field) ? Tone::bad : tone, false, field};
}

// The number of characters of UTF-8 text: the bytes that start one.
std::size_t length_of(const std::string& s)
{
    // Bytes of the form 10xxxxxx continue a character and are not counted: "≠ x" is 5 bytes but 3
    // characters. Counting bytes would make lines with such characters seem too wide.
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// At most `n` characters: a longer text keeps its first n - 1 and an
// ellipsis. It is cut where a character starts, so that no valid sequence is
// split.
std::string shorten(const std::string& s, std::size_t n)
{
    if (length_of(s) <= n)
        return s;
    // Stops at the start of the nth character, which the ellipsis replaces. With n = 4, "abcde"
    // stops at index 3 and gives "abc…", again 4 characters. n must be at least 1.
    std::size_t chars = 0, i = 0;
    for (; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++chars == n)
            break;
    return s.substr(0, i) + "\xE2\x80\xA6";
}

// Words into lines of at most wrap_at characters; the first starts with `lead`.
void wrapped(std::vector<Line>& out, const std::string& lead, const std::vector<std::string>& words, Tone tone)
{
    // With no words the lead alone becomes the line, which mark relies on for a region that has no
    // fields to list.
    std::string line = lead;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The comma belongs to the word before it, so it counts towards the width and never starts
        // a line.
        const std::string word = words[i] + (i + 1 < words.size() ? "," : "");
        // Lengths here are in bytes, so a lead with "≠" breaks slightly early. The second
        // condition keeps a line that holds no more than an indent from being emitted by itself; a
        // word too long for a line stays whole.
        if (line.size() + 1 + word.size() > wrap_at && line.size() > 2) {
            out.push_back(Line{line, tone});
            line = "  " + word;
        } else {
            line += (line.empty() ? "" : " ") + word;
        }
    }
    out.push_back(Line{line, tone});
}

// The bytes of the file in a region, as far as it lies within the file.
void add(Column& c, Block b)
{
    // An empty block passes through both branches unchanged, so an application of size 0 is not
    // reported as missing even when its offset is at or past the file's end.
    if (b.offset >= c.size && b.size > 0) {
        b.offset = c.size;
        b.size = 0;
        b.absent = true;
        // Uses c.size, to which the offset has just been moved; the region's intended place
        // survives only in the label lines made by the caller.
        b.lines.push_back(Line{"not in the file, which ends at " + hex(c.size), Tone::bad});
    } else if (b.size > c.size - b.offset) {
        // The subtraction cannot wrap here, as a block with bytes starts before the file's end. A
        // block at 0x80 of size 0x100 in a file of 0x100 bytes ends 0x80 bytes too late; the
        // message must be built before the size is cut to 0x80.
        b.lines.push_back(
            Line{"the file ends " + size_text(b.offset + b.size - c.size) + " before its end", Tone::bad});
        b.size = c.size - b.offset;
    }
    c.blocks.push_back(std::move(b));
}

// Adds a download image's regions from the report alone, without reading the image. Table and
// applications are added even when the file is too short for them; add then says what is missing.
void download_blocks(const Report& r, Column& c)
{
    const DownloadInfo& d = r.download;
    // `data` is a size and also the offset at which the tail starts, which holds only while the
    // bootloader region starts at offset 0.
    const std::uint64_t data = d.bootloader_data, region_end = std::min(c.size, bootloader_region_size);
    if (data > 0)
        add(c, Block{"bootloader",
                     "bootloader region",
                     bootloader_offset,
                     data,
                     Kind::code,
                     {{"bootloader" + at(bootloader_offset, data), Tone::plain, true},
                      {"up to its last byte that is not 0xFF", Tone::dim}}});
    // Skipped when data fills the region or the file ends with the data. With no data at all this
    // block stands for the whole region, and its text says so.
    if (region_end > data)
        add(c,
            Block{"bootloader tail",
                  "bootloader region",
                  data,
                  region_end - data,
                  Kind::fill,
                  {{(data > 0 ? "bootloader's 0xFF tail" : "bootloader region, all 0xFF") + at(data, region_end - data),
                    Tone::dim}}});

    // The tone comes from comparing the two values shown, so the colour always agrees with the
    // numbers on the line; the check's name is attached only as a reference.
    std::vector<Line> table = {
        {"application table" + at(app_table_offset, app_table_size), Tone::plain, true},
        Line{"checksum stored " + hex(d.table.checksum) + ", computed " + hex(d.computed_checksum),
             d.table.checksum == d.computed_checksum ? Tone::ok : Tone::bad, false, "table checksum"}};
    if (fails(r, "reserved table bytes"))
        table.push_back(checked(r, "reserved table bytes", "bytes where no field is are not all 0"));
    // No region name: differences in the table are matched through its key, field by field, and
    // not as a run of bytes.
    add(c, Block{"application table", "", app_table_offset, app_table_size, Kind::table, std::move(table)});
    add(c, Block{"table sector fill",
                 "table sector fill",
                 app_table_end,
                 app1_offset - app_table_end,
                 Kind::fill,
                 {checked(r, "table sector fill",
                          "0xFF fill of the table's sector" + at(app_table_end, app1_offset - app_table_end),
                          Tone::dim)}});

    // Places follow from the two sizes in the table, not from the stored image offsets. A wrong
    // stored offset therefore does not move a region; it only adds a line that gives the stored
    // value.
    const DownloadLayout layout = download_layout(d.table.app[0].size, d.table.app[1].size);
    for (std::size_t i = 0; i < app_count; ++i) {
        const std::string name = i == 0 ? "APP1" : "APP2";
        const AppEntry& a = d.table.app[i];
        const std::uint64_t start = layout.app_offset[i];
        // Derived from the load address, whereas the marker text below comes from the stored
        // attribute. Both are shown on one line, so a contradiction between them is visible.
        const bool reversed = stored_reversed(a.load_address);
        std::vector<Line> lines;
        Line title{name + at(start, a.size) + (a.size == 0 ? ", empty" : ""), Tone::plain, true, ""};
        lines.push_back(title);
        if (fails(r, name + " image offset"))
            lines.push_back(checked(r, name + " image offset", "the table gives image offset " + hex(a.image_offset)));
        const std::string state = a.active == 0   ? "inactive (active flag 0)"
                                  : a.active == 1 ? "active (active flag 1)"
                                                  : "active flag " + hex(a.active) + ", which must be 0 or 1";
        lines.push_back(checked(r, name + " active flag", "load address " + hex(a.load_address) + ", " + state));
        std::string marker = a.attribute == high_region_marker ? "high-region marker set"
                             : a.attribute == 0                ? "high-region marker not set"
                                                               : "attribute " + hex(a.attribute) + " (invalid)";
        marker += reversed ? ", words byte-reversed" : ", words in file order";
        // A line can carry only one check. The attribute's is the default, and the high-region
        // marker's replaces it when that one fails, so that the red line points to the failed
        // check. `marker` is copied because both may need it.
        Line marker_line = checked(r, name + " attribute", marker);
        if (fails(r, name + " high-region marker"))
            marker_line = checked(r, name + " high-region marker", marker);
        lines.push_back(marker_line);
        // Without a computed value the line is red too, since a stored CRC that cannot be compared
        // must not look like a match.
        const std::optional<std::uint32_t>& crc = d.computed_crc[i];
        if (crc)
            lines.push_back(Line{"CRC stored " + hex(a.crc) + ", computed " + hex(*crc),
                                 *crc == a.crc ? Tone::ok : Tone::bad, false, name + " CRC"});
        else
            lines.push_back(Line{"CRC stored " + hex(a.crc) + ", not computed: the region is not all in the file",
                                 Tone::bad, false, name + " CRC"});
        add(c, Block{name, name, start, a.size, i == 0 ? Kind::app1 : Kind::app2, std::move(lines)});

        // The bytes from the application's end to the end of its last sector; 0 when it ends on a
        // sector boundary, and then no block is added.
        const std::uint64_t fill = sectors_for(a.size) * sector_size - a.size;
        // When the file ends at or before the application's end, the fill is left out instead of
        // being drawn as absent, since the application's own block already tells where the file
        // ends.
        if (fill > 0 && start + a.size < c.size)
            add(c, Block{name + " fill",
                         name + " fill",
                         start + a.size,
                         fill,
                         Kind::fill,
                         {checked(r, name + " fill", "0xFF fill to its sector's end" + at(start + a.size, fill),
                                  Tone::dim)}});
    }
    // Also covers a file that is longer only because the table's sizes are too small, so the label
    // gives the size that the table lays out.
    if (c.size > layout.image_size)
        add(c, Block{"beyond the layout",
                     "",
                     layout.image_size,
                     c.size - layout.image_size,
                     Kind::other,
                     {{"beyond the layout" + at(layout.image_size, c.size - layout.image_size), Tone::bad, true},
                      checked(r, "file size", "the table's sizes lay out " + hex(layout.image_size) + " bytes")}});
}

// The payload's 0xFF fill at its end, read in plain order backwards: any
// padding to a multiple of 256 is part of it, but no byte tells padding from
// an input that ends in 0xFF, so the map names only the fill. 0 when the
// length field cannot be right or the payload is not all in the file; none
// when a read fails.
std::optional<std::uint64_t> tail_of(const Report& r, const Source& bytes)
{
    // Returns the number of fill bytes at the payload's end, between 0 and the length field.
    const std::uint64_t length = r.boot.header.length;
    // Rules out an empty payload, a length that is no whole number of units and reads past the end
    // of the file. The result 0 makes boot_blocks draw the whole length as data, which add then
    // cuts to the file.
    if (length < payload_unit || length % payload_unit != 0 || boot_header_size + length > bytes.size)
        return 0;
    constexpr std::size_t piece = 1 << 16; // even, so that halfwords stay whole
    std::vector<std::uint8_t> buf(piece);
    // Counts the fill seen so far and so also says where the next piece ends. For a length of
    // 98304, the first piece is the last 65536 bytes; if all are fill, the second is the 32768
    // bytes right after the header.
    std::uint64_t tail = 0;
    while (tail < length) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, length - tail));
        if (!bytes.read(boot_header_size + length - tail - n, buf.data(), n))
            return std::nullopt;
        // Without this the last byte in plain order would be taken from the wrong place: a stored
        // pair FF 12 is 12 FF in plain order and so ends in one byte of fill, but read as stored
        // it would show none.
        if (r.boot.swapped)
            swap_halfwords(buf.data(), n);
        for (std::size_t i = n; i > 0; --i, ++tail)
            if (buf[i - 1] != boot_fill_byte)
                return tail;
    }
    // Reached only when every payload byte is fill; the tail then equals the length and the data
    // block is empty.
    return tail;
}

// Adds header, payload data, payload fill and surplus bytes in file order. Returns false when
// reading the payload fails; the column is then incomplete and must be dropped.
bool boot_blocks(const Report& r, const Source& bytes, Column& c)
{
    const BootHeader& h = r.boot.header;
    std::vector<Line> head = {
        {"boot header" + at(0, boot_header_size), Tone::plain, true},
        checked(r, "sync byte", "sync byte " + hex(h.sync, 2)),
        checked(r, "magic", "magic " + magic_text(h.magic)),
        checked(r, "length field",
                "length field " + hex(h.length, 6) + ": a payload of " + std::to_string(h.length) + " bytes"),
        {"parameters " + parameter_text(h.params)},
        {r.boot.swapped ? "order: swapped, each byte pair exchanged" : "order: plain", Tone::plain, false, ""}};
    if (fails(r, "header fill"))
        head.push_back(checked(r, "header fill", "header fill not all 0xFF"));
    add(c, Block{"boot header", "", 0, boot_header_size, Kind::header, std::move(head)});

    const auto tail = tail_of(r, bytes);
    if (!tail)
        return false;
    // The length is widened before the header's size is added, so the sum is formed in 64 bits.
    // The tail never exceeds the length, so `data` cannot wrap.
    const std::uint64_t end = boot_header_size + std::uint64_t{h.length}, data = h.length - *tail;
    std::vector<Line> payload = {{"payload's data" + at(boot_header_size, data), Tone::plain, true}};
    if (*tail > 0)
        payload.push_back(Line{"up to its last byte that is not 0xFF", Tone::dim});
    if (r.boot.swapped)
        payload.push_back(Line{"stored with each byte pair swapped", Tone::dim});
    // The "file size" check is tied to this line when the file is too short and to the surplus
    // block when it is too long; the two cases exclude each other.
    if (end > c.size)
        payload.push_back(checked(r, "file size", "the length field gives " + hex(end) + " bytes in all"));
    // Shares the region name "payload" with the fill block, so that a difference can be marked on
    // whichever of the two holds its first byte.
    add(c, Block{"payload", "payload", boot_header_size, data, Kind::payload, std::move(payload)});
    if (*tail > 0)
        add(c, Block{"payload fill",
                     "payload",
                     boot_header_size + data,
                     *tail,
                     Kind::fill,
                     {{"payload's 0xFF fill" + at(boot_header_size + data, *tail), Tone::dim},
                      {"to the end of the length field's " + std::to_string(h.length) + " bytes", Tone::dim}}});
    if (c.size > end)
        add(c, Block{"beyond the length field",
                     "",
                     end,
                     c.size - end,
                     Kind::other,
                     {{"beyond the length field" + at(end, c.size - end), Tone::bad, true},
                      checked(r, "file size", "the length field gives " + hex(end) + " bytes in all")}});
    return true;
}

// What the checker made of one image: its header lines and its regions.
std::optional<Column> column_of(const DiffImage& image)
{
    // Builds the column in drawing order, header lines first. None means that the boot payload
    // could not be read.
    const Report& r = image.report;
    Column c;
    c.size = r.file_size;
    // Must stay the first header line, because draw_column uses its text as the image's data-name.
    c.head.push_back(Line{shorten(r.path, wrap_at), Tone::plain, true});
    std::string what = r.format == Format::download ? "download image, "
                       : r.format == Format::boot
                           ? std::string("wrapped boot image in ") + (r.boot.swapped ? "swapped" : "plain") + " order, "
                           : "neither a download image nor a wrapped boot image, ";
    c.head.push_back(Line{what + size_text(r.file_size), r.format == Format::unknown ? Tone::bad : Tone::plain});
    if (r.file_format != InputFormat::raw)
        c.head.push_back(Line{
            std::string("read from ") + format_name(r.file_format) + ", its first byte at " + hex(r.base), Tone::dim});

    std::vector<std::string> failed;
    for (const Check& check : r.checks)
        if (!check.ok)
            failed.push_back(check.field);
    // A read error comes first, since the checks are then incomplete and a count of them would
    // mislead. An unknown format with no failed check gets no line here, as the red line above
    // already says what is wrong.
    if (r.error)
        c.head.push_back(Line{r.error->message, Tone::bad});
    else if (r.format != Format::unknown && failed.empty())
        c.head.push_back(Line{"all " + std::to_string(r.checks.size()) + " checks hold", Tone::ok});
    else if (!failed.empty())
        wrapped(c.head,
                std::to_string(failed.size()) + " of " + std::to_string(r.checks.size()) +
                    (r.checks.size() == 1 ? " check fails:" : " checks fail:"),
                failed, Tone::bad);
    if (!r.not_checked.empty())
        wrapped(c.head, "not checked, as they depend on " + r.not_checked_because + ":", r.not_checked, Tone::dim);

    switch (r.format) {
    case Format::download:
        download_blocks(r, c);
        break;
    case Format::boot:
        if (!boot_blocks(r, image.bytes, c))
            return std::nullopt;
        break;
    case Format::unknown:
        // An empty file gives a block of size 0, which add keeps, so its column still shows a bar.
        add(c, Block{"bytes", "bytes", 0, c.size, Kind::other, {{"bytes" + at(0, c.size), Tone::plain, true}}});
        break;
    }
    return c;
}

// ---- Differences --------------------------------------------------------

class Recorder : public DiffSink {
public:
    // Differences are stored because they are used several times after diff_images returns: once
    // to mark each column and once for the notes. Runs are dropped, since the map shows only a
    // count and the first differing byte.
    void field(const FieldDifference& d) override { fields.push_back(d); }
    void region(const RegionDifference& d) override { regions.push_back(d); }
    void run(std::uint64_t, std::uint64_t) override {}
    void region_end() override {}
    std::vector<FieldDifference> fields;
    std::vector<RegionDifference> regions;
};

// Marks a region as differing, with a line (wrapped when it lists many
// fields) that says what differs.
void mark(Block& b, const std::string& lead, const std::vector<std::string>& what = {})
{
    // May be called more than once for a block; each call appends its own lines below those
    // already there.
    b.differs = true;
    wrapped(b.lines, "\xE2\x89\xA0 " + lead, what, Tone::differs); // ≠
}

// Marks in one image's column what differs from the other: the table or the
// header for a field (and an application for its own fields); for a region,
// the block of that name that holds its first differing byte (any block for
// a byte-for-byte comparison), else the last of them.
void mark_differences(Column& c, const Recorder& rec, bool second)
{
    // Each field goes into the list for the table or header under its full name, and an
    // application's field also into that application's list without the prefix: "APP1 CRC" would
    // show as "CRC" on the APP1 block.
    std::vector<std::string> table_fields, app_fields[app_count];
    for (const FieldDifference& d : rec.fields) {
        table_fields.push_back(d.what);
        for (std::size_t i = 0; i < app_count; ++i) {
            const std::string prefix = i == 0 ? "APP1 " : "APP2 ";
            // Searching backwards from position 0 can match only there, so this tests whether the
            // name starts with the prefix.
            if (d.what.rfind(prefix, 0) == 0)
                app_fields[i].push_back(d.what.substr(prefix.size()));
        }
    }
    for (Block& b : c.blocks) {
        if (!table_fields.empty() && (b.key == "application table" || b.key == "boot header"))
            mark(b, "differs:", table_fields);
        for (std::size_t i = 0; i < app_count; ++i)
            if (!app_fields[i].empty() && b.key == (i == 0 ? "APP1" : "APP2"))
                mark(b, "its table fields differ:", app_fields[i]);
    }
    for (const RegionDifference& d : rec.regions) {
        const Region& own = second ? d.b : d.a;
        // `first` counts from the region's start, which may differ between the images, so each
        // column adds its own offset: a region at 0x3000 with first = 0x10 gives 0x3010.
        const std::uint64_t first = own.offset + d.first;
        Block* chosen = nullptr;
        for (Block& b : c.blocks) {
            if (d.what != "bytes" && b.region != d.what)
                continue;
            // Set for each match before the test, so that if no block holds the byte, as when this
            // image's region is shorter, the last match remains.
            chosen = &b;
            // Comparing the distance with the size avoids forming the block's end, and an empty
            // block can never match.
            if (first >= b.offset && first - b.offset < b.size)
                break;
        }
        // Null when this image has no block of that name, for instance a fill that was not drawn;
        // the difference then shows only in the notes and, where it has one, in the other column.
        if (chosen)
            mark(*chosen, d.what + ": " + std::to_string(d.count) + (d.count == 1 ? " byte differs" : " bytes differ") +
                              ", the first at +" + hex(d.first, 1));
    }
}

// One line for each difference, fields first and then regions; values before a slash belong to the
// first image, those after it to the second.
std::vector<Line> difference_lines(const Recorder& rec)
{
    std::vector<Line> out;
    for (const FieldDifference& d : rec.fields)
        out.push_back(Line{d.what + " at " + hex(d.offset) + ": " + d.a + " / " + d.b, Tone::differs});
    for (const RegionDifference& d : rec.regions)
        out.push_back(Line{d.what + " at " + hex(d.a.offset) + " / " + hex(d.b.offset) + ": " +
                               std::to_string(d.count) + (d.count == 1 ? " byte differs" : " bytes differ") +
                               ", the first at +" + hex(d.first, 1) + "; sizes " + std::to_string(d.a.size) + " / " +
                               std::to_string(d.b.size),
                           Tone::differs});
    return out;
}

// ---- Drawing ------------------------------------------------------------

std::string num(long long v) { return std::to_string(v); }

// Lines as drawn: each wrapped at spaces into lines of at most `at`
// characters (none when 0), the lines after its first indented by two; a
// word longer than a line stays whole.
std::vector<Line> drawn_lines(const std::vector<Line>& lines, std::size_t at)
{
    if (at == 0)
        return lines;
    std::vector<Line> out;
    for (const Line& l : lines) {
        // For an empty or blank text the search finds nothing, and the minimum turns that into the
        // text's length, so the loop runs once with an empty word and the line is kept.
        const std::size_t indent = std::min(l.text.find_first_not_of(' '), l.text.size());
        const std::string lead(indent, ' '), more = lead + "  ";
        std::string line = lead;
        std::size_t from = indent;
        // With a width of 10, "offset of the data" gives "offset of", as adding "the" would make
        // 13 characters, and then "  the data", which is exactly 10. The loop ends because `from`
        // passes the end after the last word.
        while (from <= l.text.size()) {
            const std::size_t space = std::min(l.text.find(' ', from), l.text.size());
            const std::string word = l.text.substr(from, space - from);
            from = space + 1;
            // A line that holds only its indent is never emitted, so a word too long for the width
            // goes on the current line instead of leaving a blank one before it.
            const bool starts = line == lead || line == more;
            if (!starts && length_of(line) + 1 + length_of(word) > at) {
                out.push_back(Line{line, l.tone, l.bold, l.check});
                line = more;
            }
            line += (line == lead || line == more ? "" : " ") + word;
        }
        // The last line of each text. All parts keep the tone, weight and check of the line they
        // come from.
        out.push_back(Line{line, l.tone, l.bold, l.check});
    }
    return out;
}

long long width_of(const Line& l)
{
    // Bold text is reckoned 5 % wider. The cast drops the fraction and the 1 makes up for it: 31
    // plain characters are 226.3 px and count as 227.
    return static_cast<long long>(static_cast<double>(length_of(l.text)) * char_width * (l.bold ? 1.05 : 1.0)) + 1;
}

void put_text(std::string& out, long long x, long long y, const Line& l, const char* anchor = nullptr)
{
    // `y` is the baseline, not the top of the line; callers add 12 to a line's top to get it.
    out += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" class=\"" + tone_class(l.tone) + "\" fill=\"" +
           tone_colour(l.tone) + "\"";
    if (l.bold)
        out += " font-weight=\"bold\"";
    if (anchor) {
        out += " text-anchor=\"";
        out += anchor;
        out += "\"";
    }
    // Names and texts can come from file paths and stored bytes, so both pass through xml_text
    // before they enter the markup.
    if (!l.check.empty())
        out += " data-check=\"" + xml_text(l.check) + "\"";
    out += ">" + xml_text(l.text) + "</text>\n";
}

// The height of a region's bar: to scale, and at least min_height.
long long height_of(const Block& b, std::uint64_t bytes_per_px)
{
    // Rounds up: at 16 bytes per px, 4097 bytes take 257 px, while 100 bytes would take 7 and are
    // raised to 14. A bar with small regions is therefore taller than its size alone would give.
    return std::max<long long>(min_height, static_cast<long long>((b.size + bytes_per_px - 1) / bytes_per_px));
}

// Lines that start at the column's edge (an image's header, the notes): in a
// narrow layout, wrapped wider than labels, by the bar and leader's width.
std::size_t edge_wrap(const Measures& m)
{
    // Divides by 8, a little more than a character's width, to stay on the short side: narrow
    // gives 31 + 60 / 8 = 38 characters. A wrap of 0 stays 0, so wide lines are not wrapped.
    return m.wrap ? m.wrap + static_cast<std::size_t>((m.bar_width + m.leader_width) / 8) : 0;
}

// Measuring and drawing both take the header lines from here, so the space reserved always fits
// the lines drawn.
std::vector<Line> head_lines(const Column& c, const Measures& m) { return drawn_lines(c.head, edge_wrap(m)); }

long long column_width(const Column& c, const Measures& m)
{
    // Labels are measured after wrapping, as draw_column wraps them, and the widest one decides.
    long long labels = 0;
    for (const Block& b : c.blocks)
        for (const Line& l : drawn_lines(b.lines, m.wrap))
            labels = std::max(labels, width_of(l));
    long long w = m.axis_width + m.bar_width + m.leader_width + labels;
    for (const Line& l : head_lines(c, m))
        w = std::max(w, width_of(l));
    return w;
}

long long head_height(const Column& c, const Measures& m)
{
    return static_cast<long long>(head_lines(c, m).size()) * line_height;
}

// Draws one column from (x, y); returns its bottom.
long long draw_column(std::string& out, const Column& c, std::size_t index, long long x, long long y, long long bar_top,
                      std::uint64_t bytes_per_px, const Measures& m)
{
    // `y` is the top of the header lines and `bar_top` that of the bar; the caller must leave room
    // for the header between them.
    out += "<g class=\"image\" data-index=\"" + num(static_cast<long long>(index)) + "\" data-name=\"" +
           xml_text(c.head[0].text) + "\" data-size=\"" + num(static_cast<long long>(c.size)) + "\">\n";
    const std::vector<Line> head = head_lines(c, m);
    for (std::size_t i = 0; i < head.size(); ++i)
        put_text(out, x, y + 12 + static_cast<long long>(i) * line_height, head[i]);

    const long long bar_x = x + m.axis_width, bar_width = m.bar_width, labels_x = bar_x + bar_width + m.leader_width;
    // Starts one line above the bar, so that the first label is held back by nothing and sits
    // beside its region.
    long long top = bar_top, label_bottom = bar_top - line_height;
    for (const Block& b : c.blocks) {
        const long long h = height_of(b, bytes_per_px);
        out += "<g class=\"region\" data-region=\"" + xml_text(b.key) + "\" data-offset=\"" +
               num(static_cast<long long>(b.offset)) + "\" data-size=\"" + num(static_cast<long long>(b.size)) +
               "\" data-kind=\"" + kind_name(b.kind) + "\"" + (b.differs ? " data-differs=\"true\"" : "") + ">\n";
        // The tooltip takes the lines unwrapped, one per row, so the full text can be read there
        // in a narrow layout too.
        std::string tip;
        for (const Line& l : b.lines)
            tip += (tip.empty() ? "" : "\n") + l.text;
        out += "<title>" + xml_text(tip) + "</title>\n";
        out += "<rect x=\"" + num(bar_x) + "\" y=\"" + num(top) + "\" width=\"" + num(bar_width) + "\" height=\"" +
               num(h) + "\" fill=\"" + kind_colour(b.kind) + "\" class=\"edge\" stroke=\"#1f2328\" stroke-width=\"1\"" +
               (b.absent ? " stroke-dasharray=\"4 3\" fill-opacity=\"0.35\"" : "") + "/>\n";
        // The outline reaches 4 px past the bar on each side but stays 2 px inside the region's
        // top and bottom, so that the outlines of two adjacent regions do not overlap.
        if (b.differs)
            out += "<rect x=\"" + num(bar_x - 4) + "\" y=\"" + num(top + 2) + "\" width=\"" + num(bar_width + 8) +
                   "\" height=\"" + num(h - 4) +
                   "\" fill=\"none\" class=\"mark\" stroke=\"#bc4c00\" stroke-width=\"3\" stroke-dasharray=\"6 3\"/>\n";
        // The offset on the axis; an empty region shares the next one's.
        if (b.size > 0 && m.axis_width > 0) {
            out += "<line x1=\"" + num(bar_x - 6) + "\" y1=\"" + num(top) + "\" x2=\"" + num(bar_x) + "\" y2=\"" +
                   num(top) + "\" class=\"edge\" stroke=\"#1f2328\"/>\n";
            put_text(out, bar_x - 9, top + 4, Line{hex(b.offset), Tone::dim}, "end");
        }
        // The label beside its region, below the one before it, with a
        // leader from the region's middle to its first line.
        const std::vector<Line> label = drawn_lines(b.lines, m.wrap);
        const long long lines = static_cast<long long>(label.size());
        const long long middle = top + h / 2;
        // Two 14 px regions at 100 and 114: the first label starts at 99 and, with three lines,
        // ends at 147. The second would start at 113 but is pushed down to 153, and its leader
        // slants to follow.
        const long long label_top = std::max(middle - 8, label_bottom + 6);
        out += "<polyline points=\"" + num(bar_x + bar_width) + "," + num(middle) + " " + num(bar_x + bar_width + 10) +
               "," + num(middle) + " " + num(labels_x - 4) + "," + num(label_top + 8) +
               "\" fill=\"none\" class=\"leader\" stroke=\"#57606a\" stroke-width=\"1\"/>\n";
        for (long long i = 0; i < lines; ++i)
            put_text(out, labels_x, label_top + 12 + i * line_height, label[static_cast<std::size_t>(i)]);
        label_bottom = label_top + lines * line_height;
        out += "</g>\n";
        top += h;
    }
    // Each region marks only its start, so the end of the image needs this last tick.
    if (m.axis_width > 0) {
        out += "<line x1=\"" + num(bar_x - 6) + "\" y1=\"" + num(top) + "\" x2=\"" + num(bar_x) + "\" y2=\"" +
               num(top) + "\" class=\"edge\" stroke=\"#1f2328\"/>\n";
        put_text(out, bar_x - 9, top + 4, Line{hex(c.size), Tone::dim}, "end");
    }
    out += "</g>\n";
    // Labels that were pushed down can end below the bar, so the lower of the two counts;
    // otherwise the next image or the notes would be drawn over them.
    return std::max(top + 8, label_bottom);
}

// Only dark colours stand here; the light ones are attributes on the elements, which these rules
// override. The class names must match those of tone_class and of the shapes in draw_column.
constexpr char style[] = "<style>\n"
                         "@media (prefers-color-scheme: dark) {\n"
                         "  .background { fill: #0d1117; stroke: #30363d; }\n"
                         "  .fg { fill: #e6edf3; }\n"
                         "  .dim { fill: #9198a1; }\n"
                         "  .ok { fill: #3fb950; }\n"
                         "  .bad { fill: #ff7b72; }\n"
                         "  .differs { fill: #ffa657; }\n"
                         "  .edge { stroke: #e6edf3; }\n"
                         "  .leader { stroke: #9198a1; }\n"
                         "  .mark { stroke: #ffa657; }\n"
                         "}\n"
                         "</style>\n";

// Joins the paths as prose: three images give "a, b and c", two give "a and b".
std::string title_of(std::span<const DiffImage> images)
{
    std::string title = "Flash map of ";
    for (std::size_t i = 0; i < images.size(); ++i)
        title += (i == 0 ? "" : i + 1 == images.size() ? " and " : ", ") + images[i].report.path;
    return title;
}

} // namespace

// Returns none as soon as a read fails, so a caller never gets a partial map.
std::optional<std::string> flash_map(std::span<const DiffImage> images, MapFormat format, MapLayout layout)
{
    const Measures& m = layout == MapLayout::narrow ? narrow_measures : wide_measures;
    std::vector<Column> columns;
    for (const DiffImage& image : images) {
        auto c = column_of(image);
        if (!c)
            return std::nullopt;
        columns.push_back(std::move(*c));
    }

    std::vector<Line> notes;
    // Only a pair is compared; for any other number of images the columns are drawn without marks.
    if (images.size() == 2) {
        // Asked first, so that identical images get one plain statement and no comparison by
        // regions. An empty result is a failed read, not a difference.
        const auto same = same_bytes(images[0].bytes, images[1].bytes);
        if (!same)
            return std::nullopt;
        Recorder rec;
        if (*same) {
            notes.push_back(Line{"The two images are identical byte for byte.", Tone::ok, true});
        } else {
            if (!diff_images(images[0], images[1], false, rec))
                return std::nullopt;
            // Must come before widths are measured below, since marking adds lines to the labels.
            // Column and image indices agree, as the columns were made in the images' order.
            mark_differences(columns[0], rec, false);
            mark_differences(columns[1], rec, true);
            notes.push_back(Line{std::string("Where the two images differ, compared as ") +
                                     comparison_name(comparison_of(images[0].report, images[1].report)) +
                                     " (marked with a dashed outline):",
                                 Tone::differs, true});
            const std::vector<Line> lines = difference_lines(rec);
            notes.insert(notes.end(), lines.begin(), lines.end());
        }
    }

    // One scale for every image, a power of two bytes per px.
    std::uint64_t largest = 1, bytes_per_px = 1;
    for (const Column& c : columns)
        largest = std::max(largest, c.size);
    // For a largest image of 524288 bytes, 512 bytes per px would still give 1024 px, so the scale
    // becomes 1024 and the bar 512 px before small regions grow.
    while (largest / bytes_per_px > target_height)
        bytes_per_px *= 2;
    notes.insert(notes.begin(),
                 Line{"Scale: 1 px = " + std::to_string(bytes_per_px) + (bytes_per_px == 1 ? " byte" : " bytes") +
                          "; a region under " + std::to_string(min_height) + " px is drawn " +
                          std::to_string(min_height) + " px high. Offsets in hex at each region's start.",
                      Tone::dim});
    // Inserted second, so the notes read scale, colours and then the comparison that was collected
    // earlier.
    notes.insert(notes.begin() + 1, Line{"Green: a stored value equals the one computed from the bytes; red: it does "
                                         "not, or a check fails.",
                                         Tone::dim});

    // Side by side, the bars start level below the highest header; stacked,
    // each image below the one before.
    long long heads = 0, width = 0;
    for (const Column& c : columns) {
        heads = std::max(heads, head_height(c, m));
        // Stacked images share one width, that of the widest; side by side their widths add up.
        width = m.stacked ? std::max(width, column_width(c, m)) : width + column_width(c, m);
    }
    // The test for no columns keeps size() - 1 from wrapping round to a huge number.
    if (!m.stacked)
        width += column_gap * static_cast<long long>(columns.empty() ? 0 : columns.size() - 1);
    // Wrapped before measuring and drawing, so that both the width and the height count the lines
    // as they will appear.
    notes = drawn_lines(notes, edge_wrap(m));
    for (const Line& l : notes)
        width = std::max(width, width_of(l));

    std::string body;
    // `bottom` starts below the header space, so the notes have a place even when there is no
    // image to draw.
    long long x = m.margin, top = m.margin, bottom = top + heads + 24;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Stacked, an image needs room only for its own header; side by side, all bars start below
        // the tallest one, so that equal offsets can be compared across columns.
        const long long bar_top = top + (m.stacked ? head_height(columns[i], m) : heads) + 24;
        bottom = std::max(bottom, draw_column(body, columns[i], i, x, top, bar_top, bytes_per_px, m));
        if (m.stacked)
            top = bottom + column_gap;
        else
            x += column_width(columns[i], m) + column_gap;
    }
    body += "<g class=\"notes\">\n";
    // Moves down one line with each note and ends below the last, which then gives the picture's
    // height.
    long long y = bottom + 20;
    for (const Line& l : notes) {
        put_text(body, m.margin, y + 12, l);
        y += line_height;
    }
    body += "</g>\n";

    const long long w = width + 2 * m.margin, h = y + m.margin;
    const std::string title = title_of(images);
    // The view box repeats the size in px, so that the picture keeps its proportions when a page
    // shrinks it.
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(w) + "\" height=\"" + num(h) +
                      "\" viewBox=\"0 0 " + num(w) + " " + num(h) +
                      "\" font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"" + num(font_size) +
                      "\" role=\"img\" data-bytes-per-px=\"" + num(static_cast<long long>(bytes_per_px)) +
                      "\" data-min-height=\"" + num(min_height) + "\">\n";
    svg += "<title>" + xml_text(title) + "</title>\n";
    svg += style;
    // The half pixel puts the 1 px border exactly on one row of pixels instead of blurring it over
    // two, and the width less 1 keeps it inside the picture.
    svg += "<rect class=\"background\" x=\"0.5\" y=\"0.5\" width=\"" + num(w - 1) + "\" height=\"" + num(h - 1) +
           "\" rx=\"6\" fill=\"#ffffff\" stroke=\"#d0d7de\"/>\n";
    svg += body + "</svg>\n";

    // Only the standalone file gets the XML declaration; inside an HTML page it would not be valid
    // markup.
    if (format == MapFormat::svg)
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svg;
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + xml_text(title) +
           "</title>\n<style>\nbody { margin: 16px; background: #ffffff; color: #1f2328; font-family: sans-serif; }\n"
           "@media (prefers-color-scheme: dark) { body { background: #0d1117; color: #e6edf3; } }\n"
           "h1 { font-size: 1.2em; }\nsvg { max-width: 100%; height: auto; }\n</style>\n</head>\n<body>\n<h1>" +
           xml_text(title) + "</h1>\n" + svg + "</body>\n</html>\n";
}
