#include "jobs/inspect_jobs.h"

#include "common/text.h"
#include "image/file_names.h"
#include "image/values.h"
#include "inspect/diff_report.h"
#include "inspect/map.h"
#include "inspect/report.h"
#include "jobs/job_errors.h"

#include <deque>
#include <utility>

namespace {

std::optional<Error> input_format(const std::optional<std::string>& text, InputFormat& format)
{
    // Set before anything else, because the callers pass a variable they have not initialised.
    format = InputFormat::automatic;
    if (text)
        if (auto error = parse_input_format("--input-format", *text, format))
            return error;
    return std::nullopt;
}

// A message and the lines of the checks that fail, as one text.
std::string with_failed_checks(std::string message, const Report& r)
{
    for (const Check& c : r.checks)
        if (!c.ok)
            message.append("\n").append(failed_check_line(c));
    // A check's line may bring its own line break; the text is to end without one.
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    return message;
}

// The path of a part as the commands name it: a forward slash works on every
// platform and in every shell, and a folder that starts with '-' is spelled
// ./-DIR so that no program takes it for an option.
std::string part_path(const std::string& dir, const char* name)
{
    // `dir` must not be empty, as its first and last characters are looked at; unpack_job refuses
    // an empty -d beforehand. -out gives ./-out/app1.bin, and out/ gives out/app1.bin without a
    // second slash.
    std::string path = dir[0] == '-' ? "./" + dir : dir;
    if (path.back() != '/' && path.back() != '\\')
        path += '/';
    return path + name;
}

// A part being taken: its file, written piece by piece as the image's bytes
// come (with the SHA-256 of what is written, when asked), and why it was not
// taken, if it was not.
struct Taken {
    Taken(const Part& p, std::string to, std::uint64_t image_size, bool digests)
        : part(p), path(std::move(to)),
          stream(p, image_size, [this, digests](const std::uint8_t* bytes, std::size_t n) {
              if (digests)
                  digest.update(bytes, n);
              size += n;
              error = file->write(bytes, n);
              return !error;
          })
    {
    }
    Taken(const Taken&) = delete;
    Part part;
    std::string path;
    std::unique_ptr<FileSink> file;
    Sha256 digest;
    std::uint64_t size = 0;
    std::optional<Error> error;
    PartStream stream;
};

} // namespace

std::optional<Error> info_job(const InfoValues& values, JobIo& io, std::vector<Report>& reports)
{
    InputFormat format;
    if (auto error = input_format(values.input_format, format))
        return error;
    if (values.files.empty())
        return usage("FILE is required", "file");
    if (auto error = io.report_is_input(values.files, "a report"))
        return error;
    for (const std::string& name : values.files) {
        reports.push_back(io.open_image("file", name, format, values.digests ? Digests::sha256 : Digests::skip).report);
        io.close_inputs();
    }
    return std::nullopt;
}

std::optional<Error> compare_images(const std::string& name_a, const DiffImage& a, const std::string& name_b,
                                    const DiffImage& b, bool all, bool json, JobIo& io, bool& identical,
                                    std::string* json_beside)
{
    // Byte for byte first: it decides the answer, and identical images need
    // nothing more.
    const auto same = same_bytes(a.bytes, b.bytes);
    // A read that failed names the image whose source tells why.
    const auto read_failed = [&] {
        const std::string reason = a.bytes.failure();
        return reason.empty() ? read_error(name_b, b.bytes.failure()) : read_error(name_a, reason);
    };
    if (!same)
        return read_failed();
    DiffWriter w(json, [&io](const std::string& text) { io.put(text); });
    DiffWriter beside(true, [json_beside](const std::string& text) {
        if (json_beside)
            *json_beside += text;
    });
    DiffTee both(w, beside);
    const char* kind = comparison_name(comparison_of(a.report, b.report));
    w.start(name_a, name_b, kind, *same);
    beside.start(name_a, name_b, kind, *same);
    if (!*same && !diff_images(a, b, all, json_beside ? static_cast<DiffSink&>(both) : w))
        return read_failed();
    w.finish(*same);
    beside.finish(*same);
    identical = *same;
    return std::nullopt;
}

std::optional<Error> diff_job(const DiffValues& values, JobIo& io, bool& identical, std::string* json_beside)
{
    InputFormat format;
    if (auto error = input_format(values.input_format, format))
        return error;
    if (!values.a || !values.b || !values.more.empty())
        return usage("two files are compared", values.a ? "b" : "a");
    if (auto error = io.report_is_input({*values.a, *values.b}, "a report"))
        return error;
    const CheckedImage& a = io.open_image("a", *values.a, format, Digests::skip);
    const CheckedImage& b = io.open_image("b", *values.b, format, Digests::skip);
    if (a.report.error)
        return concerning(*a.report.error, "a");
    if (b.report.error)
        return concerning(*b.report.error, "b");
    return compare_images(*values.a, DiffImage{a.report, a.image.source}, *values.b,
                          DiffImage{b.report, b.image.source}, values.all, values.json, io, identical, json_beside);
}

std::optional<Error> map_job(const MapValues& values, JobIo& io)
{
    if (values.images.empty())
        return usage("IMAGE is required", "image");
    if (values.images.size() > 2)
        return usage("one or two images: " + values.images[2], "image");
    if (!values.output || values.output->empty())
        return usage("-o is required", "output");
    const std::string& output = *values.output;
    MapFormat map_format = named_format(output) == NamedFormat::html ? MapFormat::html : MapFormat::svg;
    if (values.format) {
        if (*values.format == "svg")
            map_format = MapFormat::svg;
        else if (*values.format == "html")
            map_format = MapFormat::html;
        else
            return usage("--format " + *values.format + ": svg or html", "format");
    }
    InputFormat format;
    if (auto error = input_format(values.input_format, format))
        return error;
    if (auto error = io.output_is_input(output, values.images, "a map"))
        return concerning(*error, "output");

    // Every image is read before anything is written, so that a failure leaves
    // no picture.
    std::vector<DiffImage> images;
    for (const std::string& name : values.images) {
        const std::string field = images.empty() ? "image" : "image2";
        const CheckedImage& c = io.open_image(field, name, format, Digests::skip);
        if (c.report.error)
            return concerning(*c.report.error, field);
        if (c.report.format == Format::unknown)
            return failed(name + ": neither a download image nor a wrapped boot image", field);
        images.push_back(DiffImage{c.report, c.image.source});
    }
    const auto document = flash_map(images, map_format, values.layout);
    if (!document) {
        for (std::size_t i = 0; i < images.size(); ++i)
            if (!images[i].bytes.failure().empty() || i + 1 == images.size())
                return read_error(values.images[i], images[i].bytes.failure(), i ? "image2" : "image");
    }
    std::unique_ptr<FileSink> file;
    if (auto error = io.open_file("output", output, Placement::named, true, file))
        return error;
    if (auto error = file->write(reinterpret_cast<const std::uint8_t*>(document->data()), document->size()))
        return error;
    return file->commit();
}

std::optional<Error> unpack_job(const UnpackValues& values, JobIo& io, UnpackResult& result)
{
    if (!values.more.empty())
        return usage("one image only: " + values.more[0], "image");
    // The commands go to standard output: never onto the image itself.
    if (values.image)
        if (auto error = io.report_is_input({*values.image}, "a command"))
            return error;
    if (!values.image)
        return usage("IMAGE is required", "image");
    if (!values.dir || values.dir->empty())
        return usage("-d is required", "dir");
    InputFormat format;
    if (auto error = input_format(values.input_format, format))
        return error;
    const std::string& name = *values.image;
    const std::string& dir = *values.dir;
    Source bytes;
    if (auto error = io.open_input("image", name, bytes))
        return concerning(*error, "image");
    ImageFile file;
    open_image_source(name, bytes, format, file);

    // The parts are written, each into a file that takes its name only when
    // committed, from the bytes of the pass that checks the image: one read
    // of the image for both. Their files are dropped, not committed, when the
    // image turns out damaged (unless forced) or a read fails.
    UnpackPlan plan;
    std::vector<std::string> paths;
    std::deque<Taken> taken; // in place: the runs hold them
    std::optional<Error> folder_error;
    const Report r = inspect_file(name.c_str(), file, Digests::skip, [&](const Report& head) {
        std::vector<ExtraRun> runs;
        plan = plan_unpack(head);
        for (const Part& p : plan.parts)
            paths.push_back(part_path(dir, p.name));
        if ((folder_error = io.open_folder("dir", dir, paths, {name}, values.force)))
            return runs;
        for (std::size_t i = 0; i < plan.parts.size(); ++i) {
            Taken& t = taken.emplace_back(plan.parts[i], paths[i], file.source.size, values.digests);
            if (const auto error = io.open_file("dir", paths[i], Placement::in_folder, values.force, t.file))
                t.error = error;
            else
                runs.push_back(ExtraRun{t.stream.begin(), t.stream.end(),
                                        [&t](const std::uint8_t* b, std::size_t n) { return t.stream.feed(b, n); }});
        }
        return runs;
    });
    const auto refused = [&](Error error) {
        taken.clear(); // no part is put in place
        if (!folder_error)
            io.abandon_folder();
        return error;
    };
    if (r.error)
        return refused(concerning(*r.error, "image"));
    if (r.format == Format::unknown)
        return failed(name + ": neither a download image nor a wrapped boot image", "image");
    result.format = r.format;
    const bool damaged = !image_ok(r);
    if (damaged && !values.force)
        return refused(failed(with_failed_checks(damaged_image_text(name, false), r), "image"));
    if (folder_error)
        return folder_error;

    for (Taken& t : taken) {
        WrittenPart part{t.part.name, t.path};
        part.size = t.size;
        if (!t.error && t.file)
            t.error = t.file->commit();
        if (t.error) {
            io.warning(t.error->message);
            result.complete = false;
            continue;
        }
        part.sha256 = t.digest.finish();
        part.missing = missing_bytes(file.source, t.part);
        if (part.missing > 0)
            io.warning(t.path + ": " + std::to_string(part.missing) +
                       " bytes lie beyond the end of the image; they are not taken");
        result.complete = result.complete && part.missing == 0;
        result.parts.push_back(std::move(part));
    }

    if (damaged)
        io.warning(with_failed_checks(damaged_image_text(name, true), r));
    result.rebuild = rebuild_of(r, plan, file.source, name, paths);
    // Commands that name parts not all written would not rebuild the image.
    const std::string note = rebuild_note(name, result.rebuild);
    if (!note.empty() && (result.complete || result.rebuild.commands.empty()))
        io.warning(note);
    return std::nullopt;
}

std::string unpack_json(const std::string& image_path, const UnpackResult& result)
{
    const Rebuild& rebuild = result.rebuild;
    std::vector<std::string> written, commands;
    for (const WrittenPart& p : result.parts)
        written.push_back(
            JsonObject().str("path", p.path).num("size", p.size).str("sha256", sha256_text(p.sha256)).text());
    // Each command ends in a line break, so cutting at the breaks misses none: "A\nB\n" gives A
    // and B, and empty commands give an empty array.
    for (std::size_t at = 0, end; (end = rebuild.commands.find('\n', at)) != std::string::npos; at = end + 1)
        commands.push_back(json_string(rebuild.commands.substr(at, end - at)));
    // Of the fields rebuilds and no_commands_because, one is always null and the other a string.
    const bool none = rebuild.commands.empty();
    return JsonObject()
               .str("image", image_path)
               .raw("parts", json_array(written))
               .raw("commands", json_array(commands))
               .raw("rebuilds", none ? "null" : json_string(rebuild.output_path))
               .flag("repaired", rebuild.repaired)
               .raw("no_commands_because", none ? json_string(rebuild.reason) : "null")
               .text() +
           "\n";
}
