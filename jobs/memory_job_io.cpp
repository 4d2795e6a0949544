#include "jobs/memory_job_io.h"

#include "image/output.h"

#include <algorithm>
#include <utility>

namespace {

// A file written into a string of its own, put under its name in `files`
// only when committed: all or nothing, as a file on disk.
class StringSink : public FileSink {
public:
    StringSink(std::map<std::string, MemoryJobIo::Bytes>& files, std::string name)
        : files_(files), name_(std::move(name))
    {
    }
    std::optional<Error> write(const std::uint8_t* bytes, std::size_t size) override
    {
        bytes_.append(reinterpret_cast<const char*>(bytes), size);
        return std::nullopt;
    }
    std::optional<Error> commit() override
    {
        files_[name_] = std::move(bytes_);
        return std::nullopt;
    }

private:
    std::map<std::string, MemoryJobIo::Bytes>& files_;
    std::string name_;
    MemoryJobIo::Bytes bytes_;
};

} // namespace

MemoryJobIo::MemoryJobIo(const std::map<std::string, Bytes>& files)
{
    for (const auto& [name, bytes] : files)
        add(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void MemoryJobIo::add(const std::string& name, const std::uint8_t* data, std::size_t size, const std::string& field)
{
    (field.empty() ? by_name_[name] : by_field_[field]) = Held{data, size};
}

void MemoryJobIo::remove(const std::uint8_t* data)
{
    for (auto* held : {&by_name_, &by_field_})
        for (auto h = held->begin(); h != held->end();)
            h = h->second.data == data ? held->erase(h) : std::next(h);
    for (auto o = opened_.begin(); o != opened_.end();)
        o = std::get<0>(o->first) == data ? opened_.erase(o) : std::next(o);
}

void MemoryJobIo::next_job()
{
    JobIo::close_inputs();
    by_field_.clear();
    image.reset();
    compared_image.reset();
    target = OutputTarget{};
    image_written.clear();
    warnings.clear();
    report.clear();
    written.clear();
    folders.clear();
}

const MemoryJobIo::Held* MemoryJobIo::find(const std::string& field, const std::string& name) const
{
    if (const auto f = by_field_.find(field); f != by_field_.end())
        return &f->second;
    const auto n = by_name_.find(name);
    return n == by_name_.end() ? nullptr : &n->second;
}

std::optional<Error> MemoryJobIo::open_input(const std::string& field, const std::string& name, Source& bytes)
{
    const Held* h = find(field, name);
    if (!h)
        return Error{name + ": no such file", 0, ErrorKind::read, field};
    bytes = bytes_source(h->data, h->size);
    return std::nullopt;
}

const CheckedImage& MemoryJobIo::open_image(const std::string& field, const std::string& name, InputFormat format,
                                            Digests digests)
{
    const Held* h = find(field, name);
    if (!h)
        return JobIo::open_image(field, name, format, digests); // its report says why
    std::unique_ptr<CheckedImage>& c = opened_[{h->data, h->size, format, digests}];
    if (!c) {
        c = std::make_unique<CheckedImage>();
        open_image_source(name, bytes_source(h->data, h->size), format, c->image);
        c->report = inspect_file(name.c_str(), c->image, digests);
    }
    return *c;
}

std::optional<Error> MemoryJobIo::output_is_input(const std::string& output, const std::vector<std::string>& inputs,
                                                  const char* what)
{
    if (std::find(inputs.begin(), inputs.end(), output) != inputs.end())
        return Error{output + ": the output is the input " + output + "; " + what + " is never written over its input",
                     0, ErrorKind::output, "output"};
    return std::nullopt;
}

std::optional<Error> MemoryJobIo::write(const std::uint8_t* data, std::size_t size, const OutputTarget& to)
{
    // All or nothing: the image is kept only once its text is whole.
    Bytes text;
    if (to.format != OutputFormat::bin)
        if (const auto error =
                write_image(to.format, to.base, data, size, [&text](std::string_view piece) { text.append(piece); }))
            return Error{to.name + ": " + error->message, 0, ErrorKind::output, "output"};
    target = to;
    if (take_output) {
        if (to.format == OutputFormat::bin)
            take_output(data, size);
        else
            take_output(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        return std::nullopt;
    }
    image = Bytes(reinterpret_cast<const char*>(data), size);
    image_written = std::move(text);
    return std::nullopt;
}

std::optional<Error> MemoryJobIo::open_folder(const std::string& field, const std::string& folder,
                                              const std::vector<std::string>& names, const std::vector<std::string>&,
                                              bool replace)
{
    folders.push_back(folder);
    for (const std::string& name : names)
        if (written.count(name) && !replace)
            return Error{name + ": exists; --force replaces it", 0, ErrorKind::output, field};
    return std::nullopt;
}

std::optional<Error> MemoryJobIo::open_file(const std::string&, const std::string& name, Placement, bool,
                                            std::unique_ptr<FileSink>& file)
{
    file = std::make_unique<StringSink>(written, name);
    return std::nullopt;
}
