// An image read from bytes, wherever they are: a binary used as it is, a file
// with addresses read by the image library and read through its pieces. The
// checker's files and the browser page's bytes go through it alike.

#include "inspect/inspect.h"

#include <algorithm>

void open_image_source(const std::string& name, const Source& file, InputFormat format, ImageFile& image)
{
    const InputFormat asked = format;
    if (format == InputFormat::automatic) {
        std::uint8_t head[sniff_size];
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(file.size, sizeof head));
        if (!file.read(0, head, n)) {
            image.error = read_error(name, file.failure());
            return;
        }
        format = sniff_format(head, n);
    }
    image.format = format;
    if (format == InputFormat::raw) {
        Input raw;
        raw.bytes = file;
        if (const auto e = name_mismatch(name, asked, raw)) {
            image.error = named_error(name, *e);
            return;
        }
        image.source = file;
        return;
    }
    if (const auto e = read_input(file, asked, max_image_size, image.input)) {
        image.error = named_error(name, *e);
        return;
    }
    image.base = image.input.extent.low;
    image.source = image.input.image();
}

Report inspect_file(const char* path, const ImageFile& image, Digests digests, const ExtraRuns& extra)
{
    Report r;
    if (!image.error) {
        r = inspect_image(image.source, digests, extra);
        if (r.error)
            r.error = read_error(path, image.source.failure());
        r.file_format = image.format;
        r.base = image.base;
    } else {
        r.error = image.error;
    }
    r.path = path;
    return r;
}
