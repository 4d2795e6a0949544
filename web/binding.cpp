// The browser page's calls into the libraries: files held in memory by slot,
// each job done by the same library code as velmora_image's, with its rules
// and messages. Every call returns one JSON document (valid until the next
// call); bytes that the page saves are kept in an output buffer that it reads.

#include "common/text.h"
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
#include "jobs/image_jobs.h"

#include <emscripten/emscripten.h>

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// An image opened and inspected as velmora_image info does.
struct Opened {
    ImageFile image;
    Report report;
};

// A file the page handed over: its name and its bytes, and the image they
// hold once a call has opened it, kept for the calls after (a click in the
// hex view reads a few bytes, never the file again).
struct Held {
    std::string name;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> bytes{nullptr, &std::free};
    std::size_t size = 0;
    mutable std::unique_ptr<Opened> opened;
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

// The answer of a call, valid until the next one.
const char* done(const JsonObject& json)
{
    result = json.text();
    return result.c_str();
}

const char* failure(const std::string& message, const std::string& concerns = "")
{
    return done(JsonObject().str("error", message).str("concerns", concerns));
}

const char* format_word(Format f)
{
    return f == Format::download ? "download" : f == Format::boot ? "boot" : "unknown";
}

// The image a held file holds, read and inspected (with its digests) on the
// first call that asks.
const Opened& open_held(const Held& h)
{
    if (!h.opened) {
        h.opened = std::make_unique<Opened>();
        open_image_source(h.name, h.source(), InputFormat::automatic, h.opened->image);
        h.opened->report = inspect_file(h.name.c_str(), h.opened->image, Digests::sha256);
    }
    return *h.opened;
}

std::string map_of(std::span<const DiffImage> images)
{
    const auto svg = flash_map(images, MapFormat::svg);
    return svg ? *svg : std::string();
}

// A job's files in the page: its inputs the held files given for each field,
// its image written as asked into the one output buffer, and the report and
// map of the image made.
class PageJobIo : public JobIo {
public:
    explicit PageJobIo(std::map<std::string, const Held*> inputs) : inputs_(std::move(inputs))
    {
        json_.str("error", "");
    }

    std::optional<Error> open_input(const std::string& field, const std::string&, Source& bytes) override
    {
        bytes = inputs_.at(field)->source();
        return std::nullopt;
    }
    std::optional<Error> output_is_input(const std::string&, const std::vector<std::string>&) override
    {
        return std::nullopt; // the page's output is a download, never one of its files
    }
    std::string read_failure() override { return ""; }
    void warning(const std::string& message) override { warnings_ += message + "\n"; }
    std::optional<Error> write(const std::uint8_t* image, std::size_t size, const OutputTarget& target) override
    {
        outputs.assign(1, {});
        std::vector<std::uint8_t>& out = outputs[0];
        if (const auto error = write_image(target.format, target.base, image, size, [&out](std::string_view text) {
                out.insert(out.end(), text.begin(), text.end());
            }))
            return Error{target.name + ": " + error->message, 0, ErrorKind::output, "output"};
        const Source bytes = bytes_source(image, size);
        Report report = inspect_image(bytes);
        report.path = target.name;
        const DiffImage one[] = {DiffImage{report, bytes}};
        json_.num("size", out.size())
            .num("image_size", size)
            .str("report", report_text(report))
            .str("map", map_of(one));
        return std::nullopt;
    }

    // The answer: the image's report and map, and what the job adds.
    JsonObject& answer() { return json_.str("warning", warnings_); }

private:
    std::map<std::string, const Held*> inputs_;
    std::string warnings_;
    JsonObject json_;
};

// A value the page sends: "" for one not given.
std::optional<std::string> given(const char* text) { return *text ? std::optional<std::string>(text) : std::nullopt; }

// A held file's name, as the job's value for the field it was given as.
std::optional<std::string> given_file(int slot, const char* field, std::map<std::string, const Held*>& inputs)
{
    const Held* h = held(slot);
    if (!h)
        return std::nullopt;
    inputs[field] = h;
    return h->name;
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
    const Opened& o = open_held(*h);
    const Report& r = o.report;
    if (!r.error.empty())
        return failure(r.error, "file");
    // The text report as `info` gives it; the JSON, as `info --json`, with the digests.
    Report text_report = r;
    text_report.digests.reset();
    std::string map;
    if (r.format != Format::unknown) {
        const DiffImage one[] = {DiffImage{r, o.image.source}};
        map = map_of(one);
    }
    return done(JsonObject()
                    .str("error", "")
                    .str("name", h->name)
                    .str("format", format_word(r.format))
                    .str("file_format", format_option(r.file_format)) // as info --json names it
                    .str("file_format_text", format_name(r.file_format))
                    .num("base", r.base)
                    .num("size", r.file_size)
                    .flag("ok", image_ok(r))
                    .str("text", report_text(text_report))
                    .str("json", report_json(&r, 1))
                    .str("map", map));
}

// The first bytes of an image at an offset (the image's bytes, as a file with
// addresses places them), as hex text: offset, 16 bytes, their ASCII.
EMSCRIPTEN_KEEPALIVE const char* vm_hex(int slot, double offset_number, int count)
{
    const Held* h = held(slot);
    if (!h)
        return failure("no file");
    const Opened& o = open_held(*h);
    if (!o.image.error.empty())
        return failure(o.image.error, "file");
    const Source& s = o.image.source;
    const auto offset = static_cast<std::uint64_t>(offset_number);
    const std::uint64_t n =
        offset >= s.size ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(count), s.size - offset);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    if (n > 0 && !s.read(offset, bytes.data(), bytes.size()))
        return failure("cannot read " + h->name + ": a read failed", "file");
    return done(JsonObject().str("error", "").num("shown", n).str("hex", hex_dump(offset, bytes.data(), bytes.size())));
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
    if (auto error = read_named_input(h->name, h->source(), format, limit, input, warning))
        return failure(error->message, "file");
    return done(JsonObject()
                    .str("error", "")
                    .str("format", format_name(input.format))
                    .flag("addressed", input.addressed())
                    .num("low", input.extent.low)
                    .num("span", input.extent.span)
                    .str("low_text", hex_text(input.extent.low, 8))
                    .str("warning", warning));
}

// velmora_image build: slots of the bootloader and applications (app2 -1 for
// none), the options as text as a user types them ("" for not given), the
// output's name (its extension tells the format unless `format` is given).
EMSCRIPTEN_KEEPALIVE const char* vm_build(int boot, int app1, const char* addr1, const char* state1, int app2,
                                          const char* addr2, const char* state2, const char* format, const char* base,
                                          const char* input_format, const char* out_name)
{
    std::map<std::string, const Held*> inputs;
    const BuildValues values{given_file(boot, "boot", inputs),
                             given_file(app1, "app1", inputs),
                             given(addr1),
                             given(state1),
                             given_file(app2, "app2", inputs),
                             given(addr2),
                             given(state2),
                             given(out_name),
                             given(format),
                             given(base),
                             given(input_format)};
    PageJobIo io(inputs);
    BuildResult result;
    if (const auto error = build_job(values, io, result))
        return failure(error->message, error->field);
    return done(io.answer().raw("load_address", "[" + std::to_string(result.load_address[0]) + ", " +
                                                    std::to_string(result.load_address[1]) + "]"));
}

// velmora_image wrap of one input.
EMSCRIPTEN_KEEPALIVE const char* vm_wrap(int slot, const char* params_text, int swap, const char* format,
                                         const char* base, const char* input_format, const char* out_name)
{
    std::map<std::string, const Held*> inputs;
    const WrapValues values{given_file(slot, "input", inputs),
                            given(params_text),
                            given(out_name),
                            given(format),
                            given(base),
                            given(input_format),
                            swap == 0};
    PageJobIo io(inputs);
    if (const auto error = wrap_job(values, io))
        return failure(error->message, error->field);
    return done(io.answer());
}

// velmora_image unpack of one image into the folder `dir`: each part's bytes
// as an output (in the order of `parts`), and the two commands.
EMSCRIPTEN_KEEPALIVE const char* vm_unpack(int slot, const char* dir, int force)
{
    const Held* h = held(slot);
    if (!h)
        return failure("IMAGE is required");
    const Opened& o = open_held(*h);
    const Report& r = o.report;
    if (!r.error.empty())
        return failure(r.error, "file");
    // The text report as `info` gives it; the JSON, as `info --json`, with the digests.
    Report text_report = r;
    text_report.digests.reset();
    if (r.format == Format::unknown)
        return failure(h->name + ": neither a download image nor a wrapped boot image", "file");
    if (!image_ok(r) && !force) {
        std::string message = damaged_image_text(h->name, false);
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
        if (!copy_part(o.image.source, p, [&](const std::uint8_t* bytes, std::size_t size) {
                outputs.back().insert(outputs.back().end(), bytes, bytes + size);
                return true;
            }))
            return failure(paths.back() + ": the image cannot be read", "file");
        const std::uint64_t missing = missing_bytes(o.image.source, p);
        if (missing > 0)
            problems += paths.back() + ": " + std::to_string(missing) +
                        " bytes lie beyond the end of the image; they are not taken\n";
        parts += std::string(parts.empty() ? "" : ", ") + "{\"name\": " + json_string(p.name) +
                 ", \"size\": " + std::to_string(outputs.back().size()) + ", \"missing\": " + std::to_string(missing) +
                 "}";
    }
    if (!image_ok(r)) {
        problems += damaged_image_text(h->name, true) + "\n";
        for (const Check& c : r.checks)
            if (!c.ok)
                problems += failed_check_line(c);
    }
    const Rebuild rebuild = rebuild_of(r, plan, o.image.source, h->name, paths);
    if (const std::string note = rebuild_note(h->name, rebuild); !note.empty())
        problems += note + "\n";
    const std::string& commands = rebuild.commands;
    return done(JsonObject()
                    .str("error", "")
                    .str("format", format_word(r.format))
                    .raw("parts", "[" + parts + "]")
                    .str("problems", problems)
                    .str("commands", commands));
}

// velmora_image diff of two images, as text and as JSON, with the two maps.
EMSCRIPTEN_KEEPALIVE const char* vm_diff(int slot_a, int slot_b, int all)
{
    const Held* a = held(slot_a);
    const Held* b = held(slot_b);
    if (!a || !b)
        return failure("two files are compared");
    const Opened &oa = open_held(*a), &ob = open_held(*b);
    if (!oa.report.error.empty())
        return failure(oa.report.error, "a");
    if (!ob.report.error.empty())
        return failure(ob.report.error, "b");
    const auto same = same_bytes(oa.image.source, ob.image.source);
    if (!same)
        return failure("a read failed: " + a->name + " / " + b->name);
    const DiffImage images[] = {DiffImage{oa.report, oa.image.source}, DiffImage{ob.report, ob.image.source}};
    const char* kind = comparison_name(comparison_of(oa.report, ob.report));
    std::string text, json;
    for (const bool as_json : {false, true}) {
        std::string& out = as_json ? json : text;
        DiffWriter w(as_json, [&out](const std::string& t) { out += t; });
        w.start(a->name, b->name, kind, *same);
        if (!*same && !diff_images(images[0], images[1], all != 0, w))
            return failure("a read failed: " + a->name + " / " + b->name);
        w.finish(*same);
    }
    const bool drawable = oa.report.format != Format::unknown && ob.report.format != Format::unknown;
    return done(JsonObject()
                    .str("error", "")
                    .flag("identical", *same)
                    .str("text", text)
                    .str("json", json)
                    .str("map", drawable ? map_of(images) : std::string()));
}

} // extern "C"
