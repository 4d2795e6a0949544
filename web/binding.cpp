// The browser page's calls into the libraries: files held in memory by slot,
// each job done by the same library code as velmora_image's, with its rules
// and messages. Every call returns one JSON document (valid until the next
// call); bytes that the page saves are kept in an output buffer that it reads.

#include "common/text.h"
#include "image/assemble.h"
#include "image/build_rules.h"
#include "image/input.h"
#include "image/output.h"
#include "image/values.h"
#include "inspect/diff.h"
#include "inspect/diff_report.h"
#include "inspect/inspect.h"
#include "inspect/map.h"
#include "inspect/report.h"
#include "inspect/unpack.h"

#include <emscripten/emscripten.h>

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A file the page handed over: its name and its bytes.
struct Held {
    std::string name;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> bytes{nullptr, &std::free};
    std::size_t size = 0;
    Source source() const { return bytes_source(bytes.get(), size); }
};

std::map<int, Held> files;
std::string result;
std::vector<std::vector<std::uint8_t>> outputs;

const Held* held(int slot)
{
    const auto it = files.find(slot);
    return it == files.end() ? nullptr : &it->second;
}

// A JSON object written member by member.
class Json {
public:
    Json& str(const char* key, const std::string& value) { return raw(key, json_string(value)); }
    Json& num(const char* key, std::uint64_t value) { return raw(key, std::to_string(value)); }
    Json& flag(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
    Json& raw(const char* key, const std::string& value)
    {
        text_ += (text_.empty() ? "{" : ", ") + json_string(key) + ": " + value;
        return *this;
    }
    const char* done()
    {
        result = text_.empty() ? "{}" : text_ + "}";
        return result.c_str();
    }

private:
    std::string text_;
};

const char* failure(const std::string& message, const std::string& concerns = "")
{
    return Json().str("error", message).str("concerns", concerns).done();
}

const char* format_word(Format f)
{
    return f == Format::download ? "download" : f == Format::boot ? "boot" : "unknown";
}

// An image opened and inspected as velmora_image info does.
struct Opened {
    ImageFile image;
    Report report;
};

std::unique_ptr<Opened> open_held(const Held& h, InputFormat format)
{
    auto o = std::make_unique<Opened>();
    open_image_source(h.name, h.source(), format, o->image);
    o->report = inspect_file(h.name.c_str(), o->image);
    return o;
}

std::string map_of(std::span<const DiffImage> images)
{
    const auto svg = flash_map(images, MapFormat::svg);
    return svg ? *svg : std::string();
}

// Reads an input as build and wrap read it; velmora_image's message on failure.
std::optional<std::string> read_held(const Held& h, InputFormat format, std::uint64_t limit, Input& input,
                                     std::string* warning = nullptr)
{
    if (const auto error = read_input(h.source(), format, limit, input))
        return error_text(h.name, *error);
    if (const auto error = name_mismatch(h.name, format, input))
        return error_text(h.name, *error);
    if (const auto sparse = sparse_span(input); sparse && warning)
        *warning = sparse_warning_text(h.name, input, *sparse);
    return std::nullopt;
}

// The options that build and wrap share, as velmora_image reads them; the
// error names the option and `concerns` the field it came from.
struct ImageOptions {
    std::uint64_t base = 0;
    InputFormat input = InputFormat::automatic;
    OutputFormat output = OutputFormat::bin;
};
std::optional<std::string> image_options(const char* base, const char* input_format, const char* out_name,
                                         const char* format, ImageOptions& out, std::string& concerns)
{
    if (*base) {
        concerns = "base";
        if (auto error = parse_address("--base", base, 0xFFFFFFFF, out.base))
            return error;
    }
    if (*input_format) {
        concerns = "input-format";
        if (auto error = parse_input_format("--input-format", input_format, out.input))
            return error;
    }
    out.output = output_format_for(out_name);
    if (*format) {
        concerns = "format";
        return parse_output_format("--format", format, out.output);
    }
    return std::nullopt;
}

// Writes the image as asked into the one output buffer, and answers with the
// map of the result.
const char* finish_image(const std::uint8_t* data, std::size_t size, const ImageOptions& options,
                         const std::string& out_name, Json& json)
{
    outputs.assign(1, {});
    std::vector<std::uint8_t>& out = outputs[0];
    if (const auto error =
            write_image(options.output, options.base, out_name, data, size,
                        [&out](std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }))
        return failure(out_name + ": " + error->message, "output");
    const Source image = bytes_source(data, size);
    const Report report = [&] {
        Report r = inspect_image(image);
        r.path = out_name;
        return r;
    }();
    const DiffImage one[] = {DiffImage{report, image}};
    return json.str("error", "")
        .num("size", out.size())
        .num("image_size", size)
        .str("report", report_text(report))
        .str("map", map_of(one))
        .done();
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* vm_alloc(std::size_t size)
{
    return static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
}

// Takes the bytes at `data` (from vm_alloc) as the file of a slot.
EMSCRIPTEN_KEEPALIVE void vm_put(int slot, const char* name, std::uint8_t* data, std::size_t size)
{
    Held h;
    h.name = name;
    h.bytes.reset(data);
    h.size = size;
    files[slot] = std::move(h);
}

EMSCRIPTEN_KEEPALIVE void vm_drop(int slot) { files.erase(slot); }

EMSCRIPTEN_KEEPALIVE const std::uint8_t* vm_output(int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < outputs.size()
               ? outputs[static_cast<std::size_t>(index)].data()
               : nullptr;
}

EMSCRIPTEN_KEEPALIVE std::size_t vm_output_size(int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < outputs.size()
               ? outputs[static_cast<std::size_t>(index)].size()
               : 0;
}

// velmora_image info of one file: its text report, its JSON, and its map.
EMSCRIPTEN_KEEPALIVE const char* vm_inspect(int slot)
{
    const Held* h = held(slot);
    if (!h)
        return failure("no file");
    const auto o = open_held(*h, InputFormat::automatic);
    const Report& r = o->report;
    if (!r.error.empty())
        return failure(r.error, "file");
    std::string map;
    if (r.format != Format::unknown) {
        const DiffImage one[] = {DiffImage{r, o->image.source}};
        map = map_of(one);
    }
    return Json()
        .str("error", "")
        .str("name", h->name)
        .str("format", format_word(r.format))
        .str("file_format", format_name(r.file_format))
        .num("base", r.base)
        .num("size", r.file_size)
        .flag("ok", image_ok(r))
        .str("text", report_text(r))
        .str("json", report_json(&r, 1))
        .str("map", map)
        .done();
}

// The first bytes of an image at an offset (the image's bytes, as a file with
// addresses places them), as hex text: offset, 16 bytes, their ASCII.
EMSCRIPTEN_KEEPALIVE const char* vm_hex(int slot, double offset_number, int count)
{
    const Held* h = held(slot);
    if (!h)
        return failure("no file");
    const auto o = open_held(*h, InputFormat::automatic);
    if (!o->image.error.empty())
        return failure(o->image.error, "file");
    const Source& s = o->image.source;
    const auto offset = static_cast<std::uint64_t>(offset_number);
    const std::uint64_t n =
        offset >= s.size ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(count), s.size - offset);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    if (n > 0 && !s.read(offset, bytes.data(), bytes.size()))
        return failure("cannot read " + h->name + ": a read failed", "file");
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t line = 0; line < bytes.size(); line += 16) {
        std::string hex_part, ascii;
        for (std::size_t i = line; i < line + 16; ++i) {
            if (i < bytes.size()) {
                hex_part += digits[bytes[i] >> 4];
                hex_part += digits[bytes[i] & 15];
                hex_part += ' ';
                ascii += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
            } else {
                hex_part += "   ";
            }
            if (i - line == 7)
                hex_part += ' ';
        }
        text += hex_text(offset + line, 8) + "  " + hex_part + " " + ascii + "\n";
    }
    return Json().str("error", "").num("shown", n).str("hex", text).done();
}

// An input read as build (limit 0: the bootloader's; 1: an application's) or
// wrap (2) reads it: its format, lowest address and span, or velmora_image's
// message.
EMSCRIPTEN_KEEPALIVE const char* vm_read_input(int slot, int role, const char* input_format)
{
    const Held* h = held(slot);
    if (!h)
        return failure("no file");
    InputFormat format = InputFormat::automatic;
    if (*input_format)
        if (auto error = parse_input_format("--input-format", input_format, format))
            return failure(*error, "input-format");
    const std::uint64_t limit = role == 0 ? bootloader_region_size : role == 1 ? max_image_size : max_payload_length;
    Input input;
    std::string warning;
    if (auto error = read_held(*h, format, limit, input, &warning))
        return failure(*error, "file");
    return Json()
        .str("error", "")
        .str("format", format_name(input.format))
        .flag("addressed", input.addressed())
        .num("low", input.extent.low)
        .num("span", input.extent.span)
        .str("low_text", hex_text(input.extent.low, 8))
        .str("warning", warning)
        .done();
}

// velmora_image build: slots of the bootloader and applications (app2 -1 for
// none), the options as text as a user types them ("" for not given), the
// output's name (its extension tells the format unless `format` is given).
EMSCRIPTEN_KEEPALIVE const char* vm_build(int boot, int app1, const char* addr1, const char* state1, int app2,
                                          const char* addr2, const char* state2, const char* format, const char* base,
                                          const char* input_format, const char* out_name)
{
    const int slot[app_count] = {app1, app2};
    const char* addr[app_count] = {addr1, addr2};
    const char* state[app_count] = {state1, state2};
    if (!held(boot))
        return failure("--boot is required", "boot");
    if (!held(app1))
        return failure("--app1 is required", "app1");
    if (!*state1)
        return failure("--state1 is required", "state1");
    if (!held(app2) && (*addr2 || *state2))
        return failure("--addr2 and --state2 go with --app2", "app2");
    if (held(app2) && !*state2)
        return failure("--state2 is required with --app2", "state2");
    if (!*out_name)
        return failure("-o is required", "output");

    std::optional<std::uint64_t> address[app_count];
    std::uint32_t state_value[app_count] = {};
    for (int i = 0; i < app_count; ++i) {
        const std::string n = std::to_string(i + 1);
        if (*addr[i]) {
            std::uint64_t value = 0;
            if (auto error = parse_address("--addr" + n, addr[i], 0xFFFFFFFF, value))
                return failure(*error, "addr" + n);
            address[i] = value;
        }
        if (*state[i]) {
            std::uint64_t value = 0;
            if (auto error = parse_address("--state" + n, state[i], 0xFF, value))
                return failure(*error, "state" + n);
            state_value[i] = static_cast<std::uint32_t>(value);
        }
    }
    ImageOptions options;
    std::string concerns;
    if (auto error = image_options(base, input_format, out_name, format, options, concerns))
        return failure(*error, concerns);

    Input boot_input;
    if (auto error = read_held(*held(boot), options.input, bootloader_region_size, boot_input))
        return failure(*error, "boot");
    Input app[app_count];
    std::uint32_t load_address[app_count] = {};
    std::array<const std::string*, app_count> names{};
    for (int i = 0; i < app_count; ++i) {
        const Held* h = held(slot[i]);
        if (!h)
            continue;
        names[static_cast<std::size_t>(i)] = &h->name;
        const std::string app_name = "app" + std::to_string(i + 1);
        if (auto error = read_held(*h, options.input, max_image_size, app[i]))
            return failure(*error, app_name);
        if (auto error = app_load_address(h->name, i, app[i], address[i], addr[i], load_address[i]))
            return failure(*error, !app[i].addressed() || address[i] ? "addr" + std::to_string(i + 1) : app_name);
    }
    const std::array<std::uint64_t, app_count> sizes = {app[0].extent.span, app[1].extent.span};
    DownloadLayout layout;
    if (!DownloadAssembly::lay_out(sizes[0], sizes[1], layout))
        return failure(image_too_large_text(names, sizes), "app1");
    DownloadAssembly image;
    if (!image.allocate(layout, {AppSettings{load_address[0], static_cast<std::int8_t>(state_value[0])},
                                 AppSettings{load_address[1], static_cast<std::int8_t>(state_value[1])}}))
        return failure("no memory for an image of " + std::to_string(layout.image_size) + " bytes");
    if (!boot_input.place(image.bootloader_region()))
        return failure(held(boot)->name + ": cannot be read", "boot");
    for (int i = 0; i < app_count; ++i) {
        if (!app[i].place(image.app_region(i)))
            return failure(held(slot[i])->name + ": cannot be read", "app" + std::to_string(i + 1));
        app[i] = Input{};
        image.store_app(i, static_cast<std::size_t>(sizes[static_cast<std::size_t>(i)]));
    }
    image.finish(sizes);
    Json json;
    json.raw("load_address", "[" + std::to_string(load_address[0]) + ", " + std::to_string(load_address[1]) + "]");
    return finish_image(image.data(), image.size(), options, out_name, json);
}

// velmora_image wrap of one input.
EMSCRIPTEN_KEEPALIVE const char* vm_wrap(int slot, const char* params_text, int swap, const char* format,
                                         const char* base, const char* input_format, const char* out_name)
{
    const Held* h = held(slot);
    if (!h)
        return failure("IN is required", "input");
    if (!*out_name)
        return failure("-o is required", "output");
    BootParams params{};
    if (*params_text)
        if (auto error = parse_params("--params", params_text, params))
            return failure(*error, "params");
    ImageOptions options;
    std::string concerns;
    if (auto error = image_options(base, input_format, out_name, format, options, concerns))
        return failure(*error, concerns);
    Input input;
    if (auto error = read_held(*h, options.input, max_payload_length, input))
        return failure(*error, "input");
    const std::uint64_t payload_size = input.extent.span;
    if (payload_size == 0)
        return failure(nothing_to_wrap_text(h->name), "input");
    BootAssembly image;
    if (!image.allocate(payload_size, params))
        return failure("no memory for an image of " + std::to_string(boot_header_size + payload_length(payload_size)) +
                       " bytes");
    if (!input.place(image.payload_region()))
        return failure(h->name + ": cannot be read", "input");
    image.finish(swap != 0);
    Json json;
    return finish_image(image.data(), image.size(), options, out_name, json);
}

// velmora_image unpack of one image into the folder `dir`: each part's bytes
// as an output (in the order of `parts`), and the two commands.
EMSCRIPTEN_KEEPALIVE const char* vm_unpack(int slot, const char* dir, int force)
{
    const Held* h = held(slot);
    if (!h)
        return failure("IMAGE is required");
    const auto o = open_held(*h, InputFormat::automatic);
    const Report& r = o->report;
    if (!r.error.empty())
        return failure(r.error, "file");
    if (r.format == Format::unknown)
        return failure(h->name + ": neither a download image nor a wrapped boot image", "file");
    if (!image_ok(r) && !force) {
        std::string message = h->name + ": its checks do not all hold; --force takes what its fields describe";
        for (const Check& c : r.checks)
            if (!c.ok)
                message += "\n" + failed_check_line(c);
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        return failure(message, "file");
    }
    const UnpackPlan plan = plan_unpack(r);
    const std::string folder = *dir ? dir : "parts";
    const bool ends_in_separator = folder.back() == '/' || folder.back() == '\\';
    std::vector<std::string> paths;
    std::string parts, problems;
    outputs.clear();
    for (const Part& p : plan.parts) {
        paths.push_back((folder[0] == '-' ? "./" : "") + folder + (ends_in_separator ? "" : "/") + p.name);
        outputs.emplace_back();
        std::uint64_t missing = 0;
        if (!take_part(o->image.source, p, outputs.back(), missing))
            return failure(paths.back() + ": the image cannot be read", "file");
        if (missing > 0)
            problems += paths.back() + ": " + std::to_string(missing) +
                        " bytes lie beyond the end of the image; they are not taken\n";
        parts += std::string(parts.empty() ? "" : ", ") + "{\"name\": " + json_string(p.name) +
                 ", \"size\": " + std::to_string(outputs.back().size()) + ", \"missing\": " + std::to_string(missing) +
                 "}";
    }
    // Commands that name parts not all taken would not rebuild the image.
    const std::string commands = problems.empty() ? rebuild_commands(r, plan, h->name, paths) : std::string();
    return Json()
        .str("error", "")
        .str("format", format_word(r.format))
        .raw("parts", "[" + parts + "]")
        .str("problems", problems)
        .str("commands", commands)
        .done();
}

// velmora_image diff of two images, as text and as JSON, with the two maps.
EMSCRIPTEN_KEEPALIVE const char* vm_diff(int slot_a, int slot_b, int all)
{
    const Held* a = held(slot_a);
    const Held* b = held(slot_b);
    if (!a || !b)
        return failure("two files are compared");
    const auto oa = open_held(*a, InputFormat::automatic), ob = open_held(*b, InputFormat::automatic);
    if (!oa->report.error.empty())
        return failure(oa->report.error, "a");
    if (!ob->report.error.empty())
        return failure(ob->report.error, "b");
    const auto same = same_bytes(oa->image.source, ob->image.source);
    if (!same)
        return failure("a read failed: " + a->name + " / " + b->name);
    const DiffImage images[] = {DiffImage{oa->report, oa->image.source}, DiffImage{ob->report, ob->image.source}};
    const char* kind = comparison_name(comparison_of(oa->report, ob->report));
    std::string text, json;
    for (const bool as_json : {false, true}) {
        std::string& out = as_json ? json : text;
        DiffWriter w(as_json, [&out](const std::string& t) { out += t; });
        w.start(a->name, b->name, kind, *same);
        if (!*same && !diff_images(images[0], images[1], all != 0, w))
            return failure("a read failed: " + a->name + " / " + b->name);
        w.finish(*same);
    }
    const bool drawable = oa->report.format != Format::unknown && ob->report.format != Format::unknown;
    return Json()
        .str("error", "")
        .flag("identical", *same)
        .str("text", text)
        .str("json", json)
        .str("map", drawable ? map_of(images) : std::string())
        .done();
}

} // extern "C"
