/*
 * Writes differences as text lines or as one JSON document, passing each piece to put_ at once
 * instead of collecting them. In JSON, the document and the current region's object stay open
 * between calls, so the order matters: start, then fields and regions, each region closed by
 * region_end after its runs, and finish last.
 */
#include "inspect/diff_report.h"

#include "common/text.h"

namespace {

std::string hex(std::uint64_t v, int digits = 8) { return hex_text(v, digits); }

} // namespace

void DiffWriter::start(const std::string& a, const std::string& b, const char* kind, bool identical)
{
    if (!json_) {
        put_(a + " / " + b + ": " + kind + "\n");
        return;
    }
    // The document stays open for the differences, written as they are found.
    JsonObject json;
    json.str("a", a).str("b", b).str("compared_as", kind).flag("identical", identical);
    put_(json.open("differences") + JsonArray::open);
}

void DiffWriter::field(const FieldDifference& d)
{
    if (json_)
        put_(differences_.add(JsonObject()
                                  .str("what", d.what)
                                  .str("kind", "field")
                                  .num("offset_a", d.offset)
                                  .num("offset_b", d.offset)
                                  .str("a", d.a)
                                  .str("b", d.b)
                                  .text()));
    else
        put_("  " + d.what + " at " + hex(d.offset) + ": " + d.a + " / " + d.b + "\n");
}

void DiffWriter::region(const RegionDifference& d)
{
    // Cleared for each region, so that region_end can tell whether this one had a run written.
    listed_ = false;
    if (!json_) {
        put_("  " + d.what + " at " + hex(d.a.offset) + " / " + hex(d.b.offset) + ": " + std::to_string(d.count) +
             (d.count == 1 ? " byte differs" : " bytes differ") + ", the first at +" + hex(d.first, 1) + "; sizes " +
             std::to_string(d.a.size) + " / " + std::to_string(d.b.size) + "\n");
        return;
    }
    // The region's object stays open for its runs, written as they are found.
    JsonObject json;
    json.str("what", d.what)
        .str("kind", "region")
        .num("offset_a", d.a.offset)
        .num("offset_b", d.b.offset)
        .num("first", d.first)
        .num("count", d.count)
        .num("size_a", d.a.size)
        .num("size_b", d.b.size);
    put_(differences_.add(json.open("runs") + JsonArray::open));
    // Each region begins with a fresh array, so nothing carries over from the runs of the one
    // before.
    runs_ = JsonArray();
    first_run_ = {d.first, d.first_length};
}

void DiffWriter::run(std::uint64_t start, std::uint64_t n)
{
    // JSON gets start and length, text an inclusive range: start 0x10 with 4 bytes reads
    // "+0x10-+0x13 (4)".
    if (json_)
        put_(runs_.add(json_array({std::to_string(start), std::to_string(n)})));
    else
        put_("    +" + hex(start, 1) + "-+" + hex(start + n - 1, 1) + " (" + std::to_string(n) + ")\n");
    listed_ = true;
}

void DiffWriter::region_end()
{
    if (!json_)
        return;
    // This also covers a region with a single run under --all, since Differ makes no second pass
    // for it.
    if (!listed_) // without --all, the first run alone
        run(first_run_.first, first_run_.second);
    put_(runs_.close() + JsonObject::close);
}

void DiffWriter::finish(bool identical)
{
    // JSON already stated the verdict in start, so only the closing brackets are left to write.
    if (json_)
        put_(differences_.close() + JsonObject::close + "\n");
    else
        put_(identical ? "  identical\n" : "  they differ\n");
}
