#include "inspect/diff_report.h"

#include "common/text.h"

namespace {

std::string hex(std::uint64_t v, int digits = 8) { return hex_text(v, digits); }

} // namespace

void DiffWriter::start(const std::string& a, const std::string& b, const char* kind, bool identical)
{
    if (json_)
        put_("{\"a\": " + json_string(a) + ", \"b\": " + json_string(b) + ", \"compared_as\": \"" + kind +
             "\", \"identical\": " + (identical ? "true" : "false") + ", \"differences\": [");
    else
        put_(a + " / " + b + ": " + kind + "\n");
}

void DiffWriter::field(const FieldDifference& d)
{
    if (json_)
        put_(separator() + "{\"what\": " + json_string(d.what) + ", \"kind\": \"field\", \"offset_a\": " +
             std::to_string(d.offset) + ", \"offset_b\": " + std::to_string(d.offset) + ", \"a\": " + json_string(d.a) +
             ", \"b\": " + json_string(d.b) + "}");
    else
        put_("  " + d.what + " at " + hex(d.offset) + ": " + d.a + " / " + d.b + "\n");
}

void DiffWriter::region(const RegionDifference& d)
{
    listed_ = false;
    if (!json_) {
        put_("  " + d.what + " at " + hex(d.a.offset) + " / " + hex(d.b.offset) + ": " + std::to_string(d.count) +
             (d.count == 1 ? " byte differs" : " bytes differ") + ", the first at +" + hex(d.first, 1) + "; sizes " +
             std::to_string(d.a.size) + " / " + std::to_string(d.b.size) + "\n");
        return;
    }
    put_(separator() + "{\"what\": " + json_string(d.what) + ", \"kind\": \"region\", \"offset_a\": " +
         std::to_string(d.a.offset) + ", \"offset_b\": " + std::to_string(d.b.offset) +
         ", \"first\": " + std::to_string(d.first) + ", \"count\": " + std::to_string(d.count) +
         ", \"size_a\": " + std::to_string(d.a.size) + ", \"size_b\": " + std::to_string(d.b.size) + ", \"runs\": [");
    first_run_ = {d.first, d.first_length};
}

void DiffWriter::run(std::uint64_t start, std::uint64_t n)
{
    if (json_)
        put_(std::string(listed_ ? ", [" : "[") + std::to_string(start) + ", " + std::to_string(n) + "]");
    else
        put_("    +" + hex(start, 1) + "-+" + hex(start + n - 1, 1) + " (" + std::to_string(n) + ")\n");
    listed_ = true;
}

void DiffWriter::region_end()
{
    if (!json_)
        return;
    if (!listed_) // without --all, the first run alone
        run(first_run_.first, first_run_.second);
    put_("]}");
}

void DiffWriter::finish(bool identical)
{
    if (json_)
        put_("\n]}\n");
    else
        put_(identical ? "  identical\n" : "  they differ\n");
}
