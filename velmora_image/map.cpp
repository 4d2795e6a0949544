// velmora_image map: the flash map of one image, or of two side by side with
// their differences marked, written as SVG or as an HTML page that holds it.

#include "inspect/map.h"
#include "cli/command_line.h"
#include "common/output_file.h"
#include "inspect/inspect.h"
#include "velmora_image/commands.h"

#include <string>
#include <vector>

namespace {

constexpr char usage[] = "usage: velmora_image map IMAGE [IMAGE2] -o OUT [--format svg|html] [--input-format F]\n"
                         "Draws each image as a flash map to scale, its regions labelled with their\n"
                         "fields and checks; two images side by side, with the regions and fields where\n"
                         "they differ marked. An image may be a binary, Intel HEX or S-record file, told\n"
                         "by content. One or two images; not more.\n"
                         "  -o OUT     the picture; '-' is standard output\n"
                         "  --format F svg (an SVG image) or html (a page that holds it); else the\n"
                         "             name's extension: .html and .htm give html, anything else svg\n"
                         "  --input-format F   read every image as F: auto, raw, elf, ihex or srec\n"
                         "Exit status: 0 the map was written; 1 an image of neither format, a read or a\n"
                         "write that failed; 2 a usage error.\n";

bool ends_with(const std::string& s, const std::string& end)
{
    if (s.size() < end.size())
        return false;
    for (std::size_t i = 0; i < end.size(); ++i) {
        char c = s[s.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i])
            return false;
    }
    return true;
}

} // namespace

int map_command(int argc, char* const argv[])
{
    Arguments args;
    if (auto error = split_arguments(argc, argv, {"-o", "--format", "--input-format"}, {}, args))
        return usage_error("map", usage, *error);
    if (args.help)
        return print_usage(usage);
    if (args.positional.empty())
        return usage_error("map", usage, "IMAGE is required");
    if (args.positional.size() > 2)
        return usage_error("map", usage, "one or two images: " + args.positional[2]);
    const std::string* out_path = option(args, "-o");
    if (!out_path || out_path->empty())
        return usage_error("map", usage, "-o is required");
    MapFormat format = ends_with(*out_path, ".html") || ends_with(*out_path, ".htm") ? MapFormat::html : MapFormat::svg;
    if (const std::string* name = option(args, "--format")) {
        if (*name == "svg")
            format = MapFormat::svg;
        else if (*name == "html")
            format = MapFormat::html;
        else
            return usage_error("map", usage, "--format " + *name + ": svg or html");
    }
    InputFormat input = InputFormat::automatic;
    if (auto error = input_format_option(args, input))
        return usage_error("map", usage, *error);
    if (auto error = output_is_input(*out_path, args.positional, "a map"))
        return print_error(exit_failed, *error);

    // Every image is opened before anything is written, so that a failure
    // leaves no picture.
    std::vector<ImageFile> files;
    std::vector<Report> reports;
    files.reserve(args.positional.size());
    reports.reserve(args.positional.size());
    for (const std::string& path : args.positional) {
        files.push_back(open_image(path.c_str(), input));
        reports.push_back(inspect_file(path.c_str(), files.back()));
        if (!reports.back().error.empty())
            return print_error(exit_failed, reports.back().error);
        if (reports.back().format == Format::unknown)
            return print_error(exit_failed, path + ": neither a download image nor a wrapped boot image");
    }
    std::vector<DiffImage> images;
    for (std::size_t i = 0; i < files.size(); ++i)
        images.push_back(DiffImage{reports[i], files[i].source});
    const auto document = flash_map(images, format);
    if (!document) {
        std::string names;
        for (const std::string& path : args.positional)
            names += (names.empty() ? "" : " / ") + path;
        return print_error(exit_failed, "a read failed: " + names);
    }

    OutputFile out;
    OutputOptions options;
    options.dash_is_stdout = true;
    if (!out.open(out_path->c_str(), options))
        return print_error(exit_failed, *out_path + ": cannot be opened for writing: " + out.error());
    out.write(document->data(), document->size());
    if (!out.commit())
        return print_error(exit_failed, *out_path + ": cannot be written: " + out.error());
    return exit_ok;
}
