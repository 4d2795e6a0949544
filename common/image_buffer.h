#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

void release_image(std::uint8_t* image);

struct ImageRelease {
    void operator()(std::uint8_t* image) const { release_image(image); }
};
using ImageBuffer = std::unique_ptr<std::uint8_t[], ImageRelease>;

// The one image buffer of a run. Large buffers ask for transparent huge pages
// where the platform offers them: touching a fresh buffer page by page costs
// more than reading and checksumming the inputs. Empty when no memory can be
// had.
ImageBuffer allocate_image(std::size_t size);
