#pragma once

#include <cstddef>
#include <cstdint>

// The one image buffer of a run. Large buffers ask for transparent huge pages
// where the platform offers them: touching a fresh buffer page by page costs
// more than reading and checksumming the inputs. Returns nullptr when no
// memory can be had.
std::uint8_t* allocate_image(std::size_t size);
void release_image(std::uint8_t* image);
