// The Python package's calls into the jobs (velmora_image._core): each call
// one job, the same as velmora_image's, with its rules and messages. The
// values come by name as the command line names them, as typed (a switch as
// a bool); the inputs as bytes that Python holds, or as paths opened as the
// programs open them; the outputs go into memory, or to the files named,
// written all or nothing as the programs write them. A job runs without the
// GIL. Every call returns (made, report, warnings): the bytes made (none when
// written to a file), the report as the job put it, and its warnings; a
// failure raises velmora_image.Error with the job's message, field and kind.

#include "cli/file_job_io.h"
#include "common/error.h"
#include "common/output_file.h"
#include "inspect/report.h"
#include "jobs/image_jobs.h"
#include "jobs/inspect_jobs.h"
#include "jobs/memory_job_io.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// A job's files for the package: an input given as bytes is held in memory
// (MemoryJobIo), any other is a path opened as the command line opens it;
// outputs go into memory, or with `to_files` to the files and folders named,
// through the command line's own FileJobIo. Reports never go to a file, so
// they are never onto an input.
class PackageJobIo : public MemoryJobIo {
public:
    explicit PackageJobIo(bool to_files) : to_files_(to_files) {}

    // Bytes for the input `name`, answering `field` when one is given.
    void hold(const std::string& field, const std::string& name, const std::uint8_t* data, std::size_t size)
    {
        add(name, data, size, field);
        (field.empty() ? names_ : fields_).insert(field.empty() ? name : field);
    }

    std::optional<Error> open_input(const std::string& field, const std::string& name, Source& bytes) override
    {
        if (fields_.count(field) || names_.count(name))
            return MemoryJobIo::open_input(field, name, bytes);
        return files_.open_input(field, name, bytes);
    }
    void close_inputs() override
    {
        MemoryJobIo::close_inputs();
        files_.close_inputs();
    }
    std::optional<Error> output_is_input(const std::string& output, const std::vector<std::string>& inputs,
                                         const char* what) override
    {
        return to_files_ ? files_.output_is_input(output, inputs, what)
                         : MemoryJobIo::output_is_input(output, inputs, what);
    }
    std::optional<Error> write(const std::uint8_t* data, std::size_t size, const OutputTarget& to) override
    {
        return to_files_ ? files_.write(data, size, to) : MemoryJobIo::write(data, size, to);
    }
    std::optional<PieceWriter> open_pieces(const OutputTarget& to, std::optional<Error>& error) override
    {
        return to_files_ ? files_.open_pieces(to, error) : std::nullopt;
    }
    std::optional<Error> commit_pieces() override { return to_files_ ? files_.commit_pieces() : std::nullopt; }
    std::optional<Error> open_folder(const std::string& field, const std::string& folder,
                                     const std::vector<std::string>& names, const std::vector<std::string>& inputs,
                                     bool replace) override
    {
        return to_files_ ? files_.open_folder(field, folder, names, inputs, replace)
                         : MemoryJobIo::open_folder(field, folder, names, inputs, replace);
    }
    std::optional<Error> open_file(const std::string& field, const std::string& name, Placement placement, bool replace,
                                   std::unique_ptr<FileSink>& file) override
    {
        return to_files_ ? files_.open_file(field, name, placement, replace, file)
                         : MemoryJobIo::open_file(field, name, placement, replace, file);
    }

private:
    bool to_files_;
    FileJobIo files_;
    std::set<std::string> fields_, names_;
};

[[noreturn]] void raise(const Error& e)
{
    const py::object type = py::module_::import("velmora_image").attr("Error");
    const py::object error = type(e.message, e.field, kind_name(e.kind), e.line);
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

// One call: its values by name, its inputs held while the job runs, and the
// bytes it makes, taken straight from the job's buffer into a bytes object.
class Call {
public:
    // `inputs`: (field, name, bytes) for each input given as bytes; `field`
    // empty where the input is told by its name alone.
    Call(py::dict values, const py::list& inputs, bool to_files) : values_(std::move(values)), io(to_files)
    {
        for (const py::handle item : inputs) {
            const auto input = item.cast<py::tuple>();
            const py::buffer_info& b = buffers_.emplace_back(input[2].cast<py::buffer>().request());
            io.hold(input[0].cast<std::string>(), input[1].cast<std::string>(), static_cast<const std::uint8_t*>(b.ptr),
                    static_cast<std::size_t>(b.size * b.itemsize));
        }
        io.take_output = [this](const std::uint8_t* bytes, std::size_t size) {
            char* into = nullptr;
            {
                const py::gil_scoped_acquire held;
                made_ = py::reinterpret_steal<py::object>(
                    PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
                if (!made_) {
                    PyErr_Clear();
                    throw std::bad_alloc();
                }
                into = PyBytes_AS_STRING(made_.ptr());
            }
            std::memcpy(into, bytes, size);
        };
    }

    // A value as typed; none when not given.
    std::optional<std::string> text(const char* name) const
    {
        if (!values_.contains(name) || values_[name].is_none())
            return std::nullopt;
        return values_[name].cast<std::string>();
    }
    bool flag(const char* name) const { return values_.contains(name) && values_[name].cast<bool>(); }
    std::vector<std::string> list(const char* name) const
    {
        return values_.contains(name) ? values_[name].cast<std::vector<std::string>>() : std::vector<std::string>{};
    }

    // Runs the job without the GIL; memory that runs out is a failure like
    // any other, as on the command line.
    void run(const std::function<std::optional<Error>()>& job)
    {
        std::optional<Error> error;
        {
            const py::gil_scoped_release released;
            try {
                error = job();
            } catch (const std::bad_alloc&) {
                error = Error{"no memory", 0, ErrorKind::memory};
            }
        }
        if (error)
            raise(*error);
    }

    // (made, report, warnings); `made` the bytes of the image, or of the file
    // named `written` in memory.
    py::tuple answer(const std::optional<std::string>& written = std::nullopt)
    {
        if (written && io.written.count(*written))
            made_ = py::bytes(io.written[*written]);
        return py::make_tuple(made_ ? made_ : py::object(py::none()), io.report, io.warnings);
    }

private:
    py::dict values_;
    std::vector<py::buffer_info> buffers_;
    py::object made_;

public:
    PackageJobIo io;
};

py::tuple build(py::dict values, const py::list& inputs, bool to_files)
{
    Call c(std::move(values), inputs, to_files);
    const BuildValues v{c.text("boot"),         c.text("app1"),
                        c.text("addr1"),        c.text("state1"),
                        c.text("app2"),         c.text("addr2"),
                        c.text("state2"),       c.text("output"),
                        c.text("format"),       c.text("base"),
                        c.text("input_format"), c.text("verify"),
                        c.flag("json"),         {}};
    BuildResult result;
    c.run([&] { return build_job(v, c.io, result); });
    return c.answer();
}

py::tuple wrap(py::dict values, const py::list& inputs, bool to_files)
{
    Call c(std::move(values), inputs, to_files);
    const WrapValues v{c.text("input"),        c.text("params"),  c.text("output"), c.text("format"), c.text("base"),
                       c.text("input_format"), c.flag("no_swap"), c.text("verify"), c.flag("json"),   {}};
    MadeImage result;
    c.run([&] { return wrap_job(v, c.io, result); });
    return c.answer();
}

py::tuple set_states(py::dict values, const py::list& inputs, bool to_files)
{
    Call c(std::move(values), inputs, to_files);
    const SetValues v{c.text("image"),        c.text("state1"), c.text("state2"),
                      c.text("output"),       c.text("format"), c.text("base"),
                      c.text("input_format"), c.flag("force"),  {}};
    MadeImage made;
    c.run([&] { return set_job(v, c.io, made); });
    return c.answer();
}

py::tuple info(py::dict values, const py::list& inputs)
{
    Call c(std::move(values), inputs, false);
    const InfoValues v{c.list("files"), c.text("input_format"), true};
    std::vector<Report> reports;
    c.run([&]() -> std::optional<Error> {
        if (auto error = info_job(v, c.io, reports))
            return error;
        // The command line reports the others too, and fails with status 2.
        for (const Report& r : reports)
            if (r.error)
                return Error{r.error->message, r.error->line, r.error->kind, "file"};
        c.io.put(report_json(reports.data(), reports.size()));
        return std::nullopt;
    });
    return c.answer();
}

py::tuple diff(py::dict values, const py::list& inputs)
{
    Call c(std::move(values), inputs, false);
    const DiffValues v{c.text("a"), c.text("b"), c.text("input_format"), c.flag("all"), true, {}};
    bool identical = false;
    c.run([&] { return diff_job(v, c.io, identical); });
    return c.answer();
}

py::tuple map(py::dict values, const py::list& inputs, bool to_files)
{
    Call c(std::move(values), inputs, to_files);
    const MapValues v{c.list("images"), c.text("output"), c.text("format"), c.text("input_format")};
    c.run([&] { return map_job(v, c.io); });
    return c.answer(to_files ? std::nullopt : v.output);
}

py::tuple unpack(py::dict values, const py::list& inputs)
{
    Call c(std::move(values), inputs, true);
    const UnpackValues v{c.text("image"), c.text("dir"), c.text("input_format"), c.flag("force"), true, {}};
    c.run([&]() -> std::optional<Error> {
        UnpackResult result;
        if (auto error = unpack_job(v, c.io, result))
            return error;
        // The command line prints nothing then, and fails with status 1: the
        // warnings said what could not be taken.
        if (!result.complete) {
            std::string message;
            for (const std::string& w : c.io.warnings)
                message += (message.empty() ? "" : "\n") + w;
            return Error{message, 0, ErrorKind::output, "dir"};
        }
        c.io.put(unpack_json(*v.image, result));
        return std::nullopt;
    });
    return c.answer();
}

} // namespace

PYBIND11_MODULE(_core, m)
{
    m.doc() = "The jobs of velmora_image; call them through the velmora_image package.";
    m.attr("version") = VELMORA_VERSION;
    // Ctrl+C is the interpreter's: a KeyboardInterrupt once the job returns.
    output_files_leave_signals();
    const auto args = py::arg("values"), inputs = py::arg("inputs"), to_files = py::arg("to_files");
    m.def("build", &build, args, inputs, to_files);
    m.def("wrap", &wrap, args, inputs, to_files);
    m.def("set_states", &set_states, args, inputs, to_files);
    m.def("info", &info, args, inputs);
    m.def("diff", &diff, args, inputs);
    m.def("map", &map, args, inputs, to_files);
    m.def("unpack", &unpack, args, inputs);
}
