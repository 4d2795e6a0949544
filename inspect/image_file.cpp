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
    std::uint64_t size = 0;
    if (auto error = open_input_file(name, image.file, size)) {
        image.error = error;
        return image;
    }
    open_image_source(name, file_source(image.file.get(), size), format, image);
    // A record file's data are held decoded; a binary's and an ELF file's
    // bytes are read from the file.
    if (!image.error && (image.format == InputFormat::ihex || image.format == InputFormat::srec))
        image.file.reset();
    return image;
}

Report inspect_file(const char* path, InputFormat format, Digests digests)
{
    return inspect_file(path, open_image(path, format), digests);
}
