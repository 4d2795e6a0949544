// Image files opened for the checker and velmora_image's info, unpack and
// diff: a binary read through the file in pieces, a file with addresses read
// by the image library and placed in memory once.

#include "inspect.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

ImageFile open_image(const char* path, InputFormat format)
{
    ImageFile image;
    const std::string name = path;
    std::int64_t size = -1;
    if (path_kind(path) == PathKind::other) {
        image.error = "cannot read " + name + ": not a regular file";
    } else if (image.file = open_file(path, "rb"); !image.file) {
        image.error = "cannot open " + name + ": " + std::strerror(errno);
    } else if (size = end_position(image.file.get()); size < 0) {
        image.error = "cannot tell the size of " + name;
    }
    if (!image.error.empty())
        return image;
    const Source file = file_source(image.file.get(), static_cast<std::uint64_t>(size));
    if (format == InputFormat::automatic) {
        std::uint8_t head[sniff_size];
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(file.size, sizeof head));
        if (!file.read(0, head, n)) {
            image.error = "cannot read " + name + ": a read failed";
            return image;
        }
        format = sniff_format(head, n);
    }
    image.format = format;
    if (format == InputFormat::raw) {
        image.source = file;
        return image;
    }
    Input input;
    if (const auto e = read_input(file, format, max_image_size, input)) {
        image.error = error_text(name, *e);
        return image;
    }
    const std::size_t span = static_cast<std::size_t>(input.extent.span);
    image.placed = allocate_image(span);
    if (!image.placed) {
        image.error = name + ": no memory for an image of " + std::to_string(span) + " bytes";
        return image;
    }
    if (!input.place(image.placed.get())) {
        image.error = "cannot read " + name + ": a read failed";
        return image;
    }
    image.base = input.extent.low;
    image.source = bytes_source(image.placed.get(), span);
    image.file.reset();
    return image;
}

Report inspect_file(const char* path, const ImageFile& image)
{
    Report r;
    if (image.error.empty()) {
        r = inspect_image(image.source);
        if (!r.error.empty())
            r.error = std::string("cannot read ") + path + " whole: " + r.error;
        r.file_format = image.format;
        r.base = image.base;
    } else {
        r.error = image.error;
    }
    r.path = path;
    return r;
}

Report inspect_file(const char* path, InputFormat format) { return inspect_file(path, open_image(path, format)); }
