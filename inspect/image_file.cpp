// Image files opened for the checker and velmora_image's info, unpack and
// diff: a binary read through the file in pieces, a file with addresses read
// by the image library into pieces at addresses.

#include "inspect/inspect.h"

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
    open_image_source(name, file_source(image.file.get(), static_cast<std::uint64_t>(size)), format, image);
    // A record file's data are held decoded; a binary's and an ELF file's
    // bytes are read from the file.
    if (image.error.empty() && (image.format == InputFormat::ihex || image.format == InputFormat::srec))
        image.file.reset();
    return image;
}

Report inspect_file(const char* path, InputFormat format) { return inspect_file(path, open_image(path, format)); }
