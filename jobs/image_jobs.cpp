#include "jobs/image_jobs.h"
#include "common/image_buffer.h"
#include "image/assemble.h"
#include "image/build_rules.h"
#include "image/input.h"
#include "inspect/inspect.h"
#include "jobs/inspect_jobs.h"
#include "jobs/job_errors.h"

#include <functional>
#include <utility>

namespace {

// The options that build, wrap and set share: --base, --input-format, and --format
// or else the output name's extension.
struct ImageOptions {
    // Stays automatic unless --input-format is given, which leaves the choice to the content.
    InputFormat input = InputFormat::automatic;
    OutputTarget output;
};

// Fills `out` step by step and stops at the first malformed value, so `out` is complete only when
// no error comes back.
std::optional<Error> image_options(const std::optional<std::string>& base,
                                   const std::optional<std::string>& input_format,
                                   const std::optional<std::string>& format, const std::string& output,
                                   ImageOptions& out)
{
    out.output.name = output;
    if (base)
        if (auto error = parse_address("--base", *base, 0xFFFFFFFF, out.output.base))
            return error;
    if (input_format)
        if (auto error = parse_input_format("--input-format", *input_format, out.input))
            return error;
    // A given --format decides alone; the output name's extension is consulted only without it.
    if (format)
        return parse_output_format("--format", *format, out.output.format);
    return output_format_for(output, out.output.format);
}

// An input opened and read as its format asks, its bytes spanning at most
// `limit`; a file whose bytes lie far apart is read with a warning.
std::optional<Error> read_named(JobIo& io, const std::string& name, const std::string& field, InputFormat format,
                                std::uint64_t limit, Source& bytes, Input& input)
{
    if (auto error = io.open_input(field, name, bytes))
        return concerning(*error, field);
    std::string warning;
    if (auto error = read_named_input(name, bytes, format, limit, input, warning))
        return concerning(*error, field);
    if (!warning.empty())
        io.warning(warning);
    return std::nullopt;
}

Error read_failed(const Source& bytes, const std::string& name, const std::string& field)
{
    return read_error(name, bytes.failure(), field);
}

// The front end's JobIo for a job whose image is compared with a released
// one: the same inputs, warnings and report; the image compared whole and
// never written, so only the report must not go onto an input.
class VerifyIo : public JobIo {
public:
    VerifyIo(JobIo& io, const std::string& released, bool json, MadeImage& result)
        : io_(io), released_(released), json_(json), result_(result)
    {
    }
    std::optional<Error> open_input(const std::string& field, const std::string& name, Source& bytes) override
    {
        return io_.open_input(field, name, bytes);
    }
    const CheckedImage& open_image(const std::string& field, const std::string& name, InputFormat format,
                                   Digests digests) override
    {
        return io_.open_image(field, name, format, digests);
    }
    void close_inputs() override { io_.close_inputs(); }
    std::optional<Error> output_is_input(const std::string&, const std::vector<std::string>& inputs,
                                         const char*) override
    {
        std::vector<std::string> all = inputs;
        all.push_back(released_);
        return io_.report_is_input(all, "a report");
    }
    std::optional<Error> report_is_input(const std::vector<std::string>& inputs, const char* what) override
    {
        return io_.report_is_input(inputs, what);
    }
    void warning(const std::string& message) override { io_.warning(message); }
    void put(const std::string& text) override { io_.put(text); }
    std::optional<Error> write(const std::uint8_t* image, std::size_t size, const OutputTarget& target) override
    {
        const CheckedImage& released =
            io_.open_image("verify", released_, format_written(target.format), Digests::skip);
        if (released.report.error)
            return concerning(*released.report.error, "verify");
        io_.compared(image, size);
        const Source made = bytes_source(image, size);
        const Report built = inspect_image(made);
        bool identical = false;
        auto error = compare_images(released_, DiffImage{released.report, released.image.source}, built_image_name,
                                    DiffImage{built, made}, false, json_, io_, identical);
        if (!error)
            result_.identical = identical;
        return error;
    }
    std::optional<Error> open_folder(const std::string& field, const std::string& folder,
                                     const std::vector<std::string>& names, const std::vector<std::string>& inputs,
                                     bool replace) override
    {
        return io_.open_folder(field, folder, names, inputs, replace);
    }
    std::optional<Error> open_file(const std::string& field, const std::string& name, Placement placement, bool replace,
                                   std::unique_ptr<FileSink>& file) override
    {
        return io_.open_file(field, name, placement, replace, file);
    }

private:
    JobIo& io_;
    const std::string& released_;
    bool json_;
    MadeImage& result_;
};

using Optional = std::optional<std::string>;

// Runs a job's steps with its image going where its values say: written to
// -o, or compared with --verify's image through a VerifyIo.
std::optional<Error> deliver(const std::optional<std::string>& output, const std::optional<std::string>& verify,
                             bool json, JobIo& io, MadeImage& result,
                             const std::function<std::optional<Error>(JobIo& io, const Optional& output)>& steps)
{
    if (verify && output)
        return usage("-o and --verify exclude each other", "verify");
    if (json && !verify)
        return usage("--json goes with --verify", "json");
    if (!verify)
        return steps(io, output);
    VerifyIo compared(io, *verify, json, result);
    return steps(compared, verify);
}

std::string no_memory_text(std::uint64_t size)
{
    return "no memory for an image of " + std::to_string(size) + " bytes";
}

} // namespace

std::uint64_t input_limit(const std::string& field)
{
    // Any other field, app1 and app2 among them, gets the limit of a whole image. An application
    // within it may still not fit beside the rest, which lay_out settles in build_job once all
    // sizes are known.
    return field == "boot" ? bootloader_region_size : field == "input" ? max_payload_length : max_image_size;
}

std::optional<Error> read_named_input(const std::string& name, const Source& bytes, InputFormat format,
                                      std::uint64_t limit, Input& input, std::string& warning)
{
    // Reading comes first because the test of the name compares it with what was read.
    if (const auto error = read_input(bytes, format, limit, input))
        return failed(error_text(name, *error), "", error->kind);
    if (const auto error = name_mismatch(name, format, input))
        return failed(error_text(name, *error), "", error->kind);
    // `warning` is assigned only for a sparse file and not cleared otherwise, so the caller passes
    // an empty string.
    if (const auto sparse = sparse_span(input))
        warning = sparse_warning_text(name, input, *sparse);
    return std::nullopt;
}

namespace {

std::optional<Error> build_steps(const BuildValues& v, const Optional& out, JobIo& io, BuildResult& result)
{
    const std::optional<std::string>* app_path[app_count] = {&v.app1, &v.app2};
    const std::optional<std::string>* addr[app_count] = {&v.addr1, &v.addr2};
    const std::optional<std::string>* state[app_count] = {&v.state1, &v.state2};
    if (!v.boot)
        return usage("--boot is required", "boot");
    if (!v.app1)
        return usage("--app1 is required", "app1");
    if (!v.state1)
        return usage("--state1 is required", "state1");
    if (!out)
        return usage("-o is required", "output");
    const std::string& output = *out;
    if (!v.app2 && (v.addr2 || v.state2))
        return usage("--addr2 and --state2 go with --app2", "app2");
    if (v.app2 && !v.state2)
        return usage("--state2 is required with --app2", "state2");

    std::optional<std::uint64_t> address[app_count];
    std::uint32_t state_value[app_count] = {};
    for (int i = 0; i < app_count; ++i) {
        const std::string n = std::to_string(i + 1);
        std::uint64_t value = 0;
        if (*addr[i]) {
            if (auto error = parse_address("--addr" + n, **addr[i], 0xFFFFFFFF, value))
                return error;
            address[i] = value;
        }
        if (*state[i]) {
            if (auto error = parse_address("--state" + n, **state[i], 0xFF, value))
                return error;
            state_value[i] = static_cast<std::uint32_t>(value);
        }
    }
    ImageOptions options;
    if (auto error = image_options(v.base, v.input_format, v.format, output, options))
        return error;
    std::vector<std::string> inputs = {*v.boot};
    for (const auto* path : app_path)
        if (*path)
            inputs.push_back(**path);
    if (auto error = io.output_is_input(output, inputs, "an image"))
        return concerning(*error, "output");

    // The inputs, their sizes and load addresses, all before the image exists.
    Source boot_bytes, app_bytes[app_count];
    Input boot, app[app_count];
    if (auto error = read_named(io, *v.boot, "boot", options.input, input_limit("boot"), boot_bytes, boot))
        return error;
    std::array<const std::string*, app_count> names{};
    for (int i = 0; i < app_count; ++i) {
        if (!*app_path[i])
            continue;
        const std::string& name = **app_path[i];
        const std::string n = std::to_string(i + 1);
        names[static_cast<std::size_t>(i)] = &name;
        if (auto error = read_named(io, name, "app" + n, options.input, input_limit("app" + n), app_bytes[i], app[i]))
            return error;
        if (auto error = app_load_address(name, i, app[i], address[i], *addr[i] ? **addr[i] : "",
                                          result.load_address[static_cast<std::size_t>(i)]))
            return error;
        if (const std::uint32_t load = result.load_address[static_cast<std::size_t>(i)]; !sector_aligned(load))
            io.warning(misaligned_load_warning(name, i, load));
    }
    const std::array<std::uint64_t, app_count> sizes = {app[0].extent.span, app[1].extent.span};
    DownloadLayout layout;
    if (!DownloadAssembly::lay_out(sizes[0], sizes[1], layout))
        return failed(image_too_large_text(names, sizes), "app1", ErrorKind::too_large);
    const std::array<AppSettings, app_count> settings = {
        AppSettings{result.load_address[0], static_cast<std::int8_t>(state_value[0])},
        AppSettings{result.load_address[1], static_cast<std::int8_t>(state_value[1])}};
    result.summary = made_download_text(layout.image_size);
    std::optional<Error> error;
    if (const auto write = io.open_pieces(options.output, error)) {
        const StepResult r =
            stream_download(layout, settings, boot.image(), sizes, {app[0].image(), app[1].image()}, *write);
        if (r.outcome == StepResult::read_failed)
            return r.input == 0
                       ? read_failed(boot_bytes, *v.boot, "boot")
                       : read_failed(app_bytes[r.input - 1], **app_path[r.input - 1], "app" + std::to_string(r.input));
        return io.commit_pieces();
    }
    if (error)
        return error;
    DownloadAssembly image;
    const StepResult made =
        make_download(image, layout, settings, boot.extent.span, sizes,
                      [&](int input, std::uint8_t* region, std::size_t size, const PieceHandler& arrived) {
                          Input& in = input == 0 ? boot : app[input - 1];
                          if (!in.place(region))
                              return false;
                          in = Input{}; // its bytes are no longer needed
                          hand_over(region, size, arrived);
                          return true;
                      });
    if (made.outcome == StepResult::no_memory)
        return failed(no_memory_text(layout.image_size), "", ErrorKind::memory);
    if (made.outcome == StepResult::read_failed)
        return made.input == 0 ? read_failed(boot_bytes, *v.boot, "boot")
                               : read_failed(app_bytes[made.input - 1], **app_path[made.input - 1],
                                             "app" + std::to_string(made.input));
    return io.write(image.data(), image.size(), options.output);
}

std::optional<Error> wrap_steps(const WrapValues& v, const Optional& out, JobIo& io, MadeImage& result)
{
    if (!v.input)
        return usage("IN is required", "input");
    if (!out)
        return usage("-o is required", "output");
    const std::string& output = *out;
    BootParams params{};
    if (v.params)
        if (auto error = parse_params("--params", *v.params, params))
            return error;
    ImageOptions options;
    if (auto error = image_options(v.base, v.input_format, v.format, output, options))
        return error;
    if (auto error = io.output_is_input(output, {*v.input}, "an image"))
        return concerning(*error, "output");

    Source bytes;
    Input input;
    if (auto error = read_named(io, *v.input, "input", options.input, input_limit("input"), bytes, input))
        return error;
    const std::uint64_t payload_size = input.extent.span;
    if (payload_size == 0)
        return failed(nothing_to_wrap_text(*v.input), "input", ErrorKind::no_data);
    result.summary = made_boot_text(payload_size);
    std::optional<Error> error;
    if (const auto write = io.open_pieces(options.output, error)) {
        if (stream_boot(input.image(), params, !v.no_swap, *write).outcome == StepResult::read_failed)
            return read_failed(bytes, *v.input, "input");
        return io.commit_pieces();
    }
    if (error)
        return error;
    BootAssembly image;
    const StepResult made = make_boot(
        image, payload_size, params, !v.no_swap,
        [&input](int, std::uint8_t* region, std::size_t, const PieceHandler&) { return input.place(region); });
    if (made.outcome == StepResult::no_memory)
        return failed(no_memory_text(boot_header_size + payload_length(payload_size)), "", ErrorKind::memory);
    if (made.outcome == StepResult::read_failed)
        return read_failed(bytes, *v.input, "input");
    return io.write(image.data(), image.size(), options.output);
}

} // namespace

std::optional<Error> build_job(const BuildValues& v, JobIo& io, BuildResult& result)
{
    if (!v.more.empty())
        return usage("no arguments besides options are taken: " + v.more[0], "");
    return deliver(v.output, v.verify, v.json, io, result,
                   [&](JobIo& to, const Optional& output) { return build_steps(v, output, to, result); });
}

std::optional<Error> wrap_job(const WrapValues& v, JobIo& io, MadeImage& result)
{
    if (!v.more.empty())
        return usage("one input only: " + v.more[0], "input");
    return deliver(v.output, v.verify, v.json, io, result,
                   [&](JobIo& to, const Optional& output) { return wrap_steps(v, output, to, result); });
}

std::optional<Error> set_job(const SetValues& v, JobIo& io, MadeImage& result)
{
    if (!v.more.empty())
        return usage("one image only: " + v.more[0], "image");
    if (!v.image)
        return usage("IMAGE is required", "image");
    if (!v.output)
        return usage("-o is required", "output");
    if (!v.state1 && !v.state2)
        return usage("nothing to set: give --state1, --state2 or both", "state1");
    const std::optional<std::string>* state[app_count] = {&v.state1, &v.state2};
    std::int8_t state_value[app_count] = {};
    for (int i = 0; i < app_count; ++i) {
        const std::string n = std::to_string(i + 1);
        std::uint64_t value = 0;
        if (*state[i])
            if (auto error = parse_address("--state" + n, **state[i], 0xFF, value))
                return error;
        state_value[i] = static_cast<std::int8_t>(value);
    }
    ImageOptions options;
    if (auto error = image_options(v.base, v.input_format, v.format, *v.output, options))
        return error;
    if (auto error = io.output_is_input(*v.output, {*v.image}, "an image"))
        return concerning(*error, "output");

    const std::string& name = *v.image;
    Source bytes;
    if (auto error = io.open_input("image", name, bytes))
        return concerning(*error, "image");
    ImageFile file;
    open_image_source(name, bytes, options.input, file);
    const Report r = inspect_file(name.c_str(), file);
    if (r.error)
        return concerning(*r.error, "image");
    if (r.format != Format::download)
        return failed(name + ": not a download image; only a download image has states", "image");
    if (!image_ok(r) && !v.force)
        return failed(name + ": its checks do not all hold; --force sets the states all the same", "image");
    if (v.state2 && r.download.table.app[1].size == 0)
        return failed(name + ": has no APP2 (its size is 0); --state2 has nothing to set", "state2");

    const ImageBuffer image = allocate_image(static_cast<std::size_t>(file.source.size));
    if (!image)
        return failed(no_memory_text(file.source.size), "", ErrorKind::memory);
    if (!file.source.read(0, image.get(), static_cast<std::size_t>(file.source.size)))
        return read_failed(file.source, name, "image");
    for (int i = 0; i < app_count; ++i)
        if (*state[i])
            set_app_state(image.get() + app_table_offset, i, state_value[i]);
    result.summary = made_download_text(file.source.size);
    return io.write(image.get(), static_cast<std::size_t>(file.source.size), options.output);
}
