// The browser page's calls into the jobs: files held in memory by slot, each
// call's values set by name before it (vm_field), each call one job, the same
// as velmora_image's, with its rules and messages. Every call returns one JSON
// document (valid until the next call); bytes that the page saves are kept in
// output buffers that it reads.

#include "common/text.h"
#include "formats/crc32.h"
#include "formats/sha256.h"
#include "image/input.h"
#include "image/output.h"
#include "image/values.h"
#include "inspect/inspect.h"
#include "inspect/map.h"
#include "inspect/report.h"
#include "jobs/image_jobs.h"
#include "jobs/inspect_jobs.h"
#include "jobs/memory_job_io.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// A file the page handed over: its name and its bytes.
struct Held {
    std::string name;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> bytes{nullptr, &std::free};
    std::size_t size = 0;
};

// Where unpack puts the parts when the page is told no folder.
constexpr char default_parts_folder[] = "parts";

std::map<int, Held> files;
std::map<std::string, std::string> fields; // the named values of the next call
std::string result;
// The jobs' files: the held ones, and the images they hold once opened, kept
// for the calls after (a click in the hex view reads a few bytes, never the
// file again); what a call writes is kept until the next.
MemoryJobIo io;
std::vector<const std::string*> outputs; // the call's outputs, in the order its answer lists them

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

const char* failure(const std::string& message, const std::string& concerns = "", ErrorKind kind = ErrorKind::read)
{
    return done(JsonObject().str("error", message).str("concerns", concerns).str("kind", kind_name(kind)));
}

// A job's refusal: its message, the field it concerns and its kind.
const char* failure(const Error& error) { return failure(error.message, error.field, error.kind); }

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

// Starts a call: the held file a field names by its slot is the job's input
// for `as` (the field itself unless told); its name is the job's value.
void start_call()
{
    io.next_job();
    outputs.clear();
}

// A value's parts between its commas; none for "".
std::vector<std::string> comma_list(const std::string& text)
{
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        parts.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    return parts;
}

// The held file of a slot as a value names it; none when it names none.
const Held* held_of(const std::optional<std::string>& slot) { return slot ? held(std::atoi(slot->c_str())) : nullptr; }

std::optional<std::string> input(const char* field, const char* as = nullptr)
{
    const Held* h = held_of(given(field));
    if (!h)
        return std::nullopt;
    io.add(h->name, h->bytes.get(), h->size, as ? as : field);
    return h->name;
}

// The flash map of the images given for the fields `image` (and `image2`),
// read as `input_format` says, as the page shows it: in the narrow layout,
// which fits the page's panes; "" when they are not images of a known format.
std::string map_of(const std::vector<std::string>& names, std::optional<std::string> input_format = std::nullopt)
{
    if (map_job(
            MapValues{names, std::string("map.svg"), std::string("svg"), std::move(input_format), MapLayout::narrow},
            io))
        return "";
    return io.written["map.svg"];
}

// The digests taken, as the report words them: region, bytes covered, digest.
std::string digest_json(const Report& r)
{
    std::vector<std::string> rows;
    for (const DigestRow& d : digest_rows(r))
        rows.push_back(JsonObject().str("region", d.region).str("covers", d.covers).str("digest", d.digest).text());
    return json_array(rows);
}

std::string warning_text()
{
    std::string text;
    for (const std::string& w : io.warnings)
        text += w + "\n";
    return text;
}

// The image a job made, as the page shows it: its size as written and as a
// binary, its report and its map, each made by the jobs from its bytes.
JsonObject made_answer(const std::string& name, const MadeImage& result)
{
    const std::string& made = *io.image;
    const std::string warnings = warning_text();
    outputs.push_back(&io.output());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(made.data());
    io.add(name, bytes, made.size(), "file");
    io.add(name, bytes, made.size(), "image");
    std::vector<Report> reports;
    std::string report, map;
    if (!info_job(InfoValues{{name}, std::string("raw"), false}, io, reports)) {
        report = report_text(reports[0], false);
        if (reports[0].format != Format::unknown)
            map = map_of({name}, "raw");
    }
    io.remove(bytes); // the image goes with the next call; nothing opened of it may outlive it
    return JsonObject()
        .str("error", "")
        .num("size", io.output().size())
        .num("image_size", made.size())
        .str("report", report)
        .str("map", map)
        .str("summary", result.summary)
        .str("warning", warnings);
}

// An image a job made and compared with the released one (field `verify`),
// as --verify gives it: whether they are the same bytes, the comparison's
// text, and the two images' maps side by side with their differences marked.
JsonObject verified_answer(const std::string& released, const MadeImage& result)
{
    const std::string& made = *io.compared_image;
    const std::string name = built_image_name;
    input("verify", "image");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(made.data());
    io.add(name, bytes, made.size(), "image2");
    const std::string map = map_of({released, name});
    io.remove(bytes);
    return JsonObject()
        .str("error", "")
        .flag("verified", true)
        .flag("identical", *result.identical)
        .str("text", io.report)
        .str("map", map)
        .str("summary", result.summary)
        .str("warning", warning_text());
}

// The answer of a job that makes an image: the image, or its comparison.
JsonObject image_answer(const std::optional<std::string>& output, const std::optional<std::string>& verify,
                        const MadeImage& result)
{
    return verify ? verified_answer(*verify, result) : made_answer(*output, result);
}

// A file's report as Look shows it: what info says of it (with its digests,
// as info --json gives them) and its map.
const char* inspect_answer(const Report& r)
{
    return done(JsonObject()
                    .str("error", "")
                    .str("name", r.path)
                    .str("format", format_word(r.format))
                    .str("file_format", format_option(r.file_format)) // as info --json names it
                    .str("file_format_text", format_name(r.file_format))
                    .num("base", r.base)
                    .num("size", r.file_size)
                    .flag("ok", image_ok(r))
                    .str("verdict", verdict_text(r))
                    .str("headline", headline_text(r))
                    .raw("digests", digest_json(r))
                    .str("text", report_text(r, false))
                    .str("json", report_json(&r, 1))
                    .str("map", map_of({r.path})));
}

// A report whose digests the page takes with the browser's own SHA-256,
// which is several times as fast as WebAssembly's, until vm_inspect_digests.
std::optional<Report> waiting;
std::vector<DigestSpan> waiting_spans;

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* vm_alloc(std::size_t size)
{
    return static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
}

// Takes the bytes at `data` (from vm_alloc) as the file of a slot.
EMSCRIPTEN_KEEPALIVE void vm_put(int slot, const char* name, std::uint8_t* data, std::size_t size)
{
    if (const Held* old = held(slot))
        io.remove(old->bytes.get());
    Held h;
    h.name = name;
    h.bytes.reset(data);
    h.size = size;
    files[slot] = std::move(h);
}

EMSCRIPTEN_KEEPALIVE void vm_drop(int slot)
{
    if (const Held* old = held(slot))
        io.remove(old->bytes.get());
    files.erase(slot);
}

// One named value of the next call: a held file by its slot, a value as
// typed, a switch as 1 or 0.
EMSCRIPTEN_KEEPALIVE void vm_field(const char* name, const char* value) { fields[name] = value; }

EMSCRIPTEN_KEEPALIVE const std::uint8_t* vm_output(int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < outputs.size()
               ? reinterpret_cast<const std::uint8_t*>(outputs[static_cast<std::size_t>(index)]->data())
               : nullptr;
}

EMSCRIPTEN_KEEPALIVE std::size_t vm_output_size(int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < outputs.size()
               ? outputs[static_cast<std::size_t>(index)]->size()
               : 0;
}

// velmora_image info of one file (field `file`): its text report, its JSON
// (with the digests, as info --json gives them), and its map. With `digests`
// "outside", a file that is its image's bytes is answered with `hash`: where
// its bytes stand in memory and the spans whose SHA-256 the page takes, the
// whole image first, for vm_inspect_digests; the library takes them itself
// for any other file.
EMSCRIPTEN_KEEPALIVE const char* vm_inspect()
{
    start_call();
    waiting.reset();
    const Held* h = held_of(given("file"));
    const auto name = input("file");
    if (!name)
        return failure("no file", "file");
    input("file", "image");
    const bool outside = given("digests").value_or("") == "outside";
    std::vector<Report> reports;
    if (const auto error = info_job(InfoValues{{*name}, std::nullopt, !outside}, io, reports))
        return failure(*error);
    Report& r = reports[0];
    if (r.error)
        return failure(r.error->message, "file", r.error->kind);
    if (!outside)
        return inspect_answer(r);
    if (r.file_format != InputFormat::raw) {
        take_digests(io.open_image("file", *name, InputFormat::automatic, Digests::skip).image.source, r);
        return inspect_answer(r);
    }
    waiting_spans = digest_spans(r, r.file_size);
    waiting_spans.insert(waiting_spans.begin(), DigestSpan{0, r.file_size, &ImageDigests::image, 0});
    std::vector<std::string> spans;
    for (const DigestSpan& s : waiting_spans)
        spans.push_back(json_array({std::to_string(s.begin), std::to_string(s.end)}));
    waiting = std::move(r);
    return done(JsonObject()
                    .str("error", "")
                    .raw("hash", JsonObject()
                                     .num("at", reinterpret_cast<std::uintptr_t>(h->bytes.get()))
                                     .raw("spans", json_array(spans))
                                     .text()));
}

// The answer of vm_inspect once the page has taken its digests: field
// `sha256`, each span's digest in hex, in order, separated by commas.
EMSCRIPTEN_KEEPALIVE const char* vm_inspect_digests()
{
    if (!waiting)
        return failure("no file", "file");
    Report r = std::move(*waiting);
    waiting.reset();
    ImageDigests& d = r.digests.emplace();
    const std::vector<std::string> list = comma_list(given("sha256").value_or(""));
    if (list.size() != waiting_spans.size())
        return failure("the page's digests cannot be read", "file");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto digest = sha256_from_text(list[i]);
        if (!digest)
            return failure("the page's digests cannot be read", "file");
        digest_of(d, waiting_spans[i]) = *digest;
    }
    return inspect_answer(r);
}

// The bytes of the image a file holds (field `file`) from `offset`, at most
// `count` of them (as a file with addresses places them), as hex dumps.
EMSCRIPTEN_KEEPALIVE const char* vm_hex()
{
    start_call();
    const auto name = input("file");
    if (!name)
        return failure("no file", "file");
    const CheckedImage& o = io.open_image("file", *name, InputFormat::automatic, Digests::skip);
    if (o.image.error)
        return failure(o.image.error->message, "file", o.image.error->kind);
    const Source& s = o.image.source;
    const auto offset = std::strtoull(given("offset").value_or("0").c_str(), nullptr, 10);
    const auto count = std::strtoull(given("count").value_or("0").c_str(), nullptr, 10);
    const std::uint64_t n = offset >= s.size ? 0 : std::min<std::uint64_t>(count, s.size - offset);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    if (n > 0 && !s.read(offset, bytes.data(), bytes.size()))
        return failure(read_error(*name, s.failure()).message, "file");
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
    start_call();
    const auto name = input("file");
    if (!name)
        return failure("no file", "file");
    InputFormat format = InputFormat::automatic;
    if (const auto text = given("input-format"))
        if (auto error = parse_input_format("--input-format", *text, format))
            return failure(*error);
    Source bytes;
    if (auto error = io.open_input("file", *name, bytes))
        return failure(error->message, "file", error->kind);
    const std::uint64_t limit = input_limit(given("role").value_or("input"));
    Input input;
    std::string warning;
    if (auto error = read_named_input(*name, bytes, format, limit, input, warning))
        return failure(error->message, "file", error->kind);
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
    start_call();
    const BuildValues values{input("boot"),         input("app1"),
                             given("addr1"),        given("state1"),
                             input("app2"),         given("addr2"),
                             given("state2"),       given("output"),
                             given("format"),       given("base"),
                             given("input-format"), input("verify"),
                             given_flag("json"),    {}};
    BuildResult result;
    if (const auto error = build_job(values, io, result))
        return failure(*error);
    return done(image_answer(values.output, values.verify, result)
                    .raw("load_address",
                         json_array({std::to_string(result.load_address[0]), std::to_string(result.load_address[1])})));
}

// velmora_image wrap: fields `input` (a held file), `params`, `no-swap`,
// `output`, `format`, `base`, `input-format`.
EMSCRIPTEN_KEEPALIVE const char* vm_wrap()
{
    start_call();
    const WrapValues values{
        input("input"),        given("params"),       given("output"), given("format"),    given("base"),
        given("input-format"), given_flag("no-swap"), input("verify"), given_flag("json"), {}};
    MadeImage made;
    if (const auto error = wrap_job(values, io, made))
        return failure(*error);
    return done(image_answer(values.output, values.verify, made));
}

// velmora_image set: fields `image` (a held file), `state1`, `state2`,
// `output`, `format`, `base`, `force`; the image with its new states, as
// build's and wrap's are answered.
EMSCRIPTEN_KEEPALIVE const char* vm_set()
{
    start_call();
    const SetValues values{input("image"),        given("state1"),     given("state2"),
                           given("output"),       given("format"),     given("base"),
                           given("input-format"), given_flag("force"), {}};
    MadeImage made;
    if (const auto error = set_job(values, io, made))
        return failure(*error);
    return done(made_answer(*values.output, made));
}

// velmora_image unpack: fields `image` (a held file), `dir`, `force`. Each
// part's bytes are an output, in the order of `parts`; `json` is unpack
// --json's document.
EMSCRIPTEN_KEEPALIVE const char* vm_unpack()
{
    start_call();
    const UnpackValues values{
        input("image"), given("dir").value_or(default_parts_folder), std::nullopt, given_flag("force"), true, {}};
    UnpackResult result;
    if (const auto error = unpack_job(values, io, result))
        return failure(*error);
    std::vector<std::string> parts;
    for (const WrittenPart& p : result.parts) {
        const std::string& bytes = io.written[p.path];
        parts.push_back(
            JsonObject()
                .str("name", p.name)
                .num("size", p.size)
                .num("missing", p.missing)
                .num("zip_crc32", zip_crc32(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
                .text());
        outputs.push_back(&bytes);
    }
    return done(JsonObject()
                    .str("error", "")
                    .str("format", format_word(result.format))
                    .str("dir", *values.dir)
                    .raw("parts", json_array(parts))
                    .flag("complete", result.complete)
                    .str("warnings", warning_text())
                    .str("commands", result.complete ? result.rebuild.commands : "")
                    .str("json", unpack_json(*values.image, result)));
}

// velmora_image diff: fields `a` and `b` (held files), `all`; its text, its
// JSON and the two maps side by side.
EMSCRIPTEN_KEEPALIVE const char* vm_diff()
{
    start_call();
    const DiffValues values{input("a"), input("b"), std::nullopt, given_flag("all"), false, {}};
    input("a", "image");
    input("b", "image2");
    bool identical = false;
    std::string json;
    if (const auto error = diff_job(values, io, identical, &json))
        return failure(*error);
    return done(JsonObject()
                    .str("error", "")
                    .flag("identical", identical)
                    .str("text", io.report)
                    .str("json", json)
                    .str("map", map_of({*values.a, *values.b})));
}

// velmora_image info --json: field `files` (held files' slots, separated by
// commas), `input-format`; the one JSON document of them all, digests and
// all, as the command line gives it.
EMSCRIPTEN_KEEPALIVE const char* vm_info()
{
    start_call();
    std::vector<std::string> names;
    for (const std::string& slot : comma_list(given("files").value_or(""))) {
        const Held* h = held_of(slot);
        if (!h)
            continue;
        io.add(h->name, h->bytes.get(), h->size); // by name: every file is the field `file`
        names.push_back(h->name);
    }
    std::vector<Report> reports;
    if (const auto error = info_job(InfoValues{names, given("input-format"), true}, io, reports))
        return failure(*error);
    return done(JsonObject().str("error", "").str("json", report_json(reports.data(), reports.size())));
}

// velmora_image map: fields `image` and `image2` (held files), `output` (the
// name, whose extension tells SVG or HTML), `format`, `input-format`; the
// picture as the command line writes it, as output 0.
EMSCRIPTEN_KEEPALIVE const char* vm_map()
{
    start_call();
    std::vector<std::string> images;
    for (const char* field : {"image", "image2"})
        if (const auto name = input(field))
            images.push_back(*name);
    const auto output = given("output").value_or("map.svg");
    if (const auto error =
            map_job(MapValues{images, output, given("format"), given("input-format"), MapLayout::wide}, io))
        return failure(*error);
    outputs.push_back(&io.written[output]);
    return done(JsonObject().str("error", ""));
}

} // extern "C"
