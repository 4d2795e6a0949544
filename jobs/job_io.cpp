#include "jobs/job_io.h"

const CheckedImage& JobIo::open_image(const std::string& field, const std::string& name, InputFormat format,
                                      Digests digests)
{
    CheckedImage& c = images_.emplace_back();
    Source bytes;
    if (const auto error = open_input(field, name, bytes))
        c.image.error = error;
    else
        open_image_source(name, bytes, format, c.image);
    c.report = inspect_file(name.c_str(), c.image, digests);
    return c;
}
