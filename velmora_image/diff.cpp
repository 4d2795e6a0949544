// velmora_image diff: where two images differ. Two download images are
// compared field by field and region by region, two wrapped boot images by
// their header fields and their payload in plain order, anything else byte by
// byte; in pieces, so that images of any size take constant memory.

#include "diff.h"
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

std::string hex(std::uint64_t v, int digits = 8) { return hex_text(v, digits); }

// Writes the differences as they are found, as text or as one JSON document.
class Writer : public DiffSink {
public:
    explicit Writer(bool json) : json_(json) {}

    void start(const std::string& a, const std::string& b, const char* kind, bool identical)
    {
        if (json_)
            put("{\"a\": " + json_string(a) + ", \"b\": " + json_string(b) + ", \"compared_as\": \"" + kind +
                "\", \"identical\": " + (identical ? "true" : "false") + ", \"differences\": [");
        else
            put(a + " / " + b + ": " + kind + "\n");
    }

    void field(const FieldDifference& d) override
    {
        if (json_)
            put(separator() + "{\"what\": " + json_string(d.what) + ", \"kind\": \"field\", \"offset_a\": " +
                std::to_string(d.offset) + ", \"offset_b\": " + std::to_string(d.offset) +
                ", \"a\": " + json_string(d.a) + ", \"b\": " + json_string(d.b) + "}");
        else
            put("  " + d.what + " at " + hex(d.offset) + ": " + d.a + " / " + d.b + "\n");
    }

    void region(const RegionDifference& d) override
    {
        listed_ = false;
        if (!json_) {
            put("  " + d.what + " at " + hex(d.a.offset) + " / " + hex(d.b.offset) + ": " + std::to_string(d.count) +
                (d.count == 1 ? " byte differs" : " bytes differ") + ", the first at +" + hex(d.first, 1) + "; sizes " +
                std::to_string(d.a.size) + " / " + std::to_string(d.b.size) + "\n");
            return;
        }
        put(separator() + "{\"what\": " + json_string(d.what) +
            ", \"kind\": \"region\", \"offset_a\": " + std::to_string(d.a.offset) +
            ", \"offset_b\": " + std::to_string(d.b.offset) + ", \"first\": " + std::to_string(d.first) +
            ", \"count\": " + std::to_string(d.count) + ", \"size_a\": " + std::to_string(d.a.size) +
            ", \"size_b\": " + std::to_string(d.b.size) + ", \"runs\": [");
        first_run_ = {d.first, d.first_length};
    }

    void run(std::uint64_t start, std::uint64_t n) override
    {
        if (json_)
            put(std::string(listed_ ? ", [" : "[") + std::to_string(start) + ", " + std::to_string(n) + "]");
        else
            put("    +" + hex(start, 1) + "-+" + hex(start + n - 1, 1) + " (" + std::to_string(n) + ")\n");
        listed_ = true;
    }

    void region_end() override
    {
        if (!json_)
            return;
        if (!listed_) // without --all, the first run alone
            run(first_run_.first, first_run_.second);
        put("]}");
    }

    void finish(bool identical)
    {
        if (json_)
            put("\n]}\n");
        else
            put(identical ? "  identical\n" : "  they differ\n");
    }

private:
    std::string separator() { return entries_++ > 0 ? ",\n  " : "\n  "; }
    static void put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

    bool json_;
    std::size_t entries_ = 0;
    bool listed_ = false;
    std::pair<std::uint64_t, std::uint64_t> first_run_{0, 0};
};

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
    const auto same = same_bytes(fa.source, fb.source);
    if (!same)
        return print_error(exit_usage, "a read failed: " + path_a + " / " + path_b);
    Writer w(flag(args, "--json"));
    w.start(path_a, path_b, comparison_name(comparison_of(ra, rb)), *same);
    if (!*same && !diff_images(DiffImage{ra, fa.source}, DiffImage{rb, fb.source}, flag(args, "--all"), w))
        return print_error(exit_usage, "a read failed: " + path_a + " / " + path_b);
    w.finish(*same);
    if (!close_stdout())
        return print_error(exit_usage, "cannot write the report to standard output");
    return *same ? exit_ok : exit_failed;
}
