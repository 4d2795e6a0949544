// The browser page's calls into the jobs: files held in memory by slot, each
// call's values set by name before it (vm_field), each call one job, the same
// as velmora_image's, with its rules and messages. Every call returns one JSON
// document (valid until the next call); bytes that the page saves are kept in
// output buffers that it reads.

#include "common/text.h"
#include "image/input.h"
#include "image/output.h"
#include "image/values.h"
#include "inspect/inspect.h"
#include "inspect/map.h"
#include "inspect/report.h"
#include "jobs/image_jobs.h"
#include "jobs/inspect_jobs.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// A file the page handed over: its name and its bytes, and the image they
// hold once a call has opened it, kept for the calls after (a click in the
// hex view reads a few bytes, never the file again).
struct Held {
    std::string name;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> bytes{nullptr, &std::free};
    std::size_t size = 0;
    mutable std::unique_ptr<CheckedImage> opened;
    Source source() const { return bytes_source(bytes.get(), size); }
};

std::map<int, Held> files;
std::map<std::string, std::string> fields; // the named values of the next call
std::string result;
std::vector<std::vector<std::uint8_t>> outputs;

const Held* held(int slot)
{
    const auto it = files.find(slot);
    return it == files.end() ? nullptr : &it->second;
}

// The answer of a call, valid until the next one; the call's fields are
// used up.
const char* done(const JsonObject& json)
{
    fields.clear();
    result = json.text();
    return result.c_str();
}

const char* failure(const std::string& message, const std::string& concerns = "")
{
    return done(JsonObject().str("error", message).str("concerns", concerns));
}

const char* failure(const Error& error) { return failure(error.message, error.field); }

const char* format_word(Format f)
{
    return f == Format::download ? "download" : f == Format::boot ? "boot" : "unknown";
}

// A value of the call as the page typed it; none when it was not given.
std::optional<std::string> given(const char* name)
{
    const auto it = fields.find(name);
    return it == fields.end() || it->second.empty() ? std::nullopt : std::optional<std::string>(it->second);
}

bool given_flag(const char* name) { return given(name).value_or("0") != "0"; }

// The held file a field names by its slot; none when it names none.
const Held* given_held(const char* name)
{
    const auto slot = given(name);
    return slot ? held(std::atoi(slot->c_str())) : nullptr;
}

// The image a held file holds, read and inspected (with its digests) on the
// first call that asks.
const CheckedImage& open_held(const Held& h)
{
    if (!h.opened) {
        h.opened = std::make_unique<CheckedImage>();
        open_image_source(h.name, h.source(), InputFormat::automatic, h.opened->image);
        h.opened->report = inspect_file(h.name.c_str(), h.opened->image, Digests::sha256);
    }
    return *h.opened;
}

// A file a job writes in the page: its bytes kept as one of the call's outputs.
class OutputSink : public FileSink {
public:
    explicit OutputSink(std::vector<std::uint8_t>& out) : out_(out) {}
    bool write(const std::uint8_t* bytes, std::size_t size) override
    {
        out_.insert(out_.end(), bytes, bytes + size);
        return true;
    }
    std::optional<Error> commit() override { return std::nullopt; }
    std::string failure() override { return ""; }

private:
    std::vector<std::uint8_t>& out_;
};

// A job's files in the page: its inputs the held files given for each field
// (an image opened once and kept), its outputs the call's output buffers, its
// reports and warnings text of the answer.
class PageJobIo : public JobIo {
public:
    PageJobIo() { outputs.clear(); }

    // Gives the held file for a field; its name is the job's value.
    std::optional<std::string> input(const char* field, const Held* h)
    {
        if (!h)
            return std::nullopt;
        inputs_[field] = h;
        return h->name;
    }

    std::optional<Error> open_input(const std::string& field, const std::string&, Source& bytes) override
    {
        bytes = inputs_.at(field)->source();
        return std::nullopt;
    }
    const CheckedImage& open_image(const std::string& field, const std::string& name, InputFormat format,
                                   Digests digests) override
    {
        if (format != InputFormat::automatic)
            return JobIo::open_image(field, name, format, digests);
        return open_held(*inputs_.at(field));
    }
    std::optional<Error> output_is_input(const std::string&, const std::vector<std::string>&, const char*) override
    {
        return std::nullopt; // the page's outputs are downloads, never one of its files
    }
    std::string read_failure() override { return ""; }
    void warning(const std::string& message) override { warnings_ += message + "\n"; }
    void put(const std::string& text) override { text_ += text; }
    std::optional<Error> write(const std::uint8_t* image, std::size_t size, const OutputTarget& target) override
    {
        std::vector<std::uint8_t>& out = outputs.emplace_back();
        if (const auto error = write_image(target.format, target.base, image, size, [&out](std::string_view text) {
                out.insert(out.end(), text.begin(), text.end());
            }))
            return Error{target.name + ": " + error->message, 0, ErrorKind::output, "output"};
        // The job's image goes when it returns: keep its bytes, which a binary
        // output already holds.
        if (target.format != OutputFormat::bin)
            made_copy_.assign(image, image + size);
        const std::vector<std::uint8_t>& made = target.format == OutputFormat::bin ? out : made_copy_;
        made_ = bytes_source(made.data(), made.size());
        made_size_ = size;
        return std::nullopt;
    }
    std::optional<Error> open_folder(const std::string&, const std::string&, const std::vector<std::string>&,
                                     const std::vector<std::string>&, bool) override
    {
        return std::nullopt; // the parts go into the call's outputs
    }
    std::optional<Error> open_file(const std::string&, const std::string&, Placement, bool,
                                   std::unique_ptr<FileSink>& file) override
    {
        file = std::make_unique<OutputSink>(outputs.emplace_back());
        return std::nullopt;
    }

    const std::string& warnings() const { return warnings_; }
    // The report put, taken: a job that reports twice (text, then JSON) gives each.
    std::string take_text() { return std::exchange(text_, {}); }
    // The image a job wrote whole, in binary, readable until the next call.
    const Source& made() const { return made_; }
    std::size_t made_size() const { return made_size_; }

private:
    std::map<std::string, const Held*> inputs_;
    std::string warnings_, text_;
    Source made_;
    std::vector<std::uint8_t> made_copy_; // the image, where its output is text
    std::size_t made_size_ = 0;
};

// The flash map of held images as the page shows it: map_job's regions and
// labels in the narrow layout, which fits the page's panes; "" when they are
// not images of a known format.
std::string map_of(std::initializer_list<const Held*> held_images)
{
    std::vector<DiffImage> images;
    for (const Held* h : held_images) {
        const CheckedImage& o = open_held(*h);
        if (!o.report.error.empty() || o.report.format == Format::unknown)
            return "";
        images.push_back(DiffImage{o.report, o.image.source});
    }
    return flash_map(images, MapFormat::svg, MapLayout::narrow).value_or("");
}

// The image a job made, as the page shows it: its size as written and as a
// binary, its report and its map.
JsonObject made_answer(PageJobIo& io)
{
    Report report = inspect_image(io.made());
    report.path = fields.count("output") ? fields["output"] : "";
    std::string map;
    if (report.format != Format::unknown) {
        const DiffImage one[] = {DiffImage{report, io.made()}};
        map = flash_map(one, MapFormat::svg, MapLayout::narrow).value_or("");
    }
    return JsonObject()
        .str("error", "")
        .num("size", outputs[0].size())
        .num("image_size", io.made_size())
        .str("report", report_text(report))
        .str("map", map)
        .str("warning", io.warnings());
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

// One named value of the next call: a held file by its slot, a value as
// typed, a switch as 1 or 0.
EMSCRIPTEN_KEEPALIVE void vm_field(const char* name, const char* value) { fields[name] = value; }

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

// velmora_image info of one file (field `file`): its text report, its JSON
// (with the digests, as info --json gives them), and its map.
EMSCRIPTEN_KEEPALIVE const char* vm_inspect()
{
    PageJobIo io;
    const auto name = io.input("file", given_held("file"));
    if (!name)
        return failure("no file", "file");
    std::vector<Report> reports;
    if (const auto error = info_job(InfoValues{{*name}, std::nullopt, true}, io, reports))
        return failure(*error);
    const Report& r = reports[0];
    if (!r.error.empty())
        return failure(r.error, "file");
    // The text report as `info` gives it, without the digests.
    Report text_report = r;
    text_report.digests.reset();
    return done(JsonObject()
                    .str("error", "")
                    .str("name", r.path)
                    .str("format", format_word(r.format))
                    .str("file_format", format_option(r.file_format)) // as info --json names it
                    .str("file_format_text", format_name(r.file_format))
                    .num("base", r.base)
                    .num("size", r.file_size)
                    .flag("ok", image_ok(r))
                    .str("text", report_text(text_report))
                    .str("json", report_json(&r, 1))
                    .str("map", map_of({given_held("file")})));
}

// The bytes of the image a file holds (field `file`) from `offset`, at most
// `count` of them (as a file with addresses places them), as hex dumps.
EMSCRIPTEN_KEEPALIVE const char* vm_hex()
{
    const Held* h = given_held("file");
    if (!h)
        return failure("no file", "file");
    const CheckedImage& o = open_held(*h);
    if (!o.image.error.empty())
        return failure(o.image.error, "file");
    const Source& s = o.image.source;
    const auto offset = std::strtoull(given("offset").value_or("0").c_str(), nullptr, 10);
    const auto count = std::strtoull(given("count").value_or("0").c_str(), nullptr, 10);
    const std::uint64_t n = offset >= s.size ? 0 : std::min<std::uint64_t>(count, s.size - offset);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    if (n > 0 && !s.read(offset, bytes.data(), bytes.size()))
        return failure("cannot read " + h->name + ": a read failed", "file");
    // At 16, 8 and 4 bytes a line: the page shows the widest whose lines fit.
    std::vector<std::string> dumps;
    for (const std::size_t per_line : {hex_dump_line, hex_dump_line / 2, hex_dump_line / 4})
        dumps.push_back(JsonObject()
                            .num("per_line", per_line)
                            .str("text", hex_dump(offset, bytes.data(), bytes.size(), per_line))
                            .text());
    return done(JsonObject().str("error", "").num("shown", n).raw("hex", json_array(dumps)));
}

// An input (field `file`) read as build or wrap reads the field `role` names
// (boot, app1, app2, input): its format, lowest address and span, or
// velmora_image's message.
EMSCRIPTEN_KEEPALIVE const char* vm_read_input()
{
    const Held* h = given_held("file");
    if (!h)
        return failure("no file", "file");
    InputFormat format = InputFormat::automatic;
    if (const auto text = given("input-format"))
        if (auto error = parse_input_format("--input-format", *text, format))
            return failure(*error);
    const std::uint64_t limit = input_limit(given("role").value_or("input"));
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

// velmora_image build: fields `boot`, `app1`, `app2` (held files), `addr1`,
// `state1`, `addr2`, `state2`, `output` (the name; its extension tells the
// format unless `format` is given), `format`, `base`, `input-format`.
EMSCRIPTEN_KEEPALIVE const char* vm_build()
{
    PageJobIo io;
    const BuildValues values{io.input("boot", given_held("boot")),
                             io.input("app1", given_held("app1")),
                             given("addr1"),
                             given("state1"),
                             io.input("app2", given_held("app2")),
                             given("addr2"),
                             given("state2"),
                             given("output"),
                             given("format"),
                             given("base"),
                             given("input-format")};
    BuildResult result;
    if (const auto error = build_job(values, io, result))
        return failure(*error);
    return done(made_answer(io).raw(
        "load_address", json_array({std::to_string(result.load_address[0]), std::to_string(result.load_address[1])})));
}

// velmora_image wrap: fields `input` (a held file), `params`, `no-swap`,
// `output`, `format`, `base`, `input-format`.
EMSCRIPTEN_KEEPALIVE const char* vm_wrap()
{
    PageJobIo io;
    const WrapValues values{io.input("input", given_held("input")),
                            given("params"),
                            given("output"),
                            given("format"),
                            given("base"),
                            given("input-format"),
                            given_flag("no-swap")};
    if (const auto error = wrap_job(values, io))
        return failure(*error);
    return done(made_answer(io));
}

// velmora_image unpack: fields `image` (a held file), `dir`, `force`. Each
// part's bytes are an output, in the order of `parts`; `json` is unpack
// --json's document.
EMSCRIPTEN_KEEPALIVE const char* vm_unpack()
{
    PageJobIo io;
    const UnpackValues values{io.input("image", given_held("image")), given("dir").value_or("parts"), std::nullopt,
                              given_flag("force"), true};
    UnpackResult result;
    if (const auto error = unpack_job(values, io, result))
        return failure(*error);
    std::vector<std::string> parts;
    for (const WrittenPart& p : result.parts)
        parts.push_back(JsonObject().str("name", p.name).num("size", p.size).num("missing", p.missing).text());
    return done(JsonObject()
                    .str("error", "")
                    .str("format", format_word(result.format))
                    .raw("parts", json_array(parts))
                    .flag("complete", result.complete)
                    .str("warnings", io.warnings())
                    .str("commands", result.complete ? result.rebuild.commands : "")
                    .str("json", unpack_json(*values.image, result)));
}

// velmora_image diff: fields `a` and `b` (held files), `all`; its text, its
// JSON and the two maps side by side.
EMSCRIPTEN_KEEPALIVE const char* vm_diff()
{
    PageJobIo io;
    const Held *a = given_held("a"), *b = given_held("b");
    DiffValues values{io.input("a", a), io.input("b", b), std::nullopt, given_flag("all"), false};
    bool identical = false;
    std::string text[2];
    for (const bool json : {false, true}) {
        values.json = json;
        if (const auto error = diff_job(values, io, identical))
            return failure(*error);
        text[json] = io.take_text();
    }
    return done(JsonObject()
                    .str("error", "")
                    .flag("identical", identical)
                    .str("text", text[0])
                    .str("json", text[1])
                    .str("map", map_of({a, b})));
}

} // extern "C"
