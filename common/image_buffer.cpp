/*
 * Allocates the image on huge pages or by plain malloc; std::free takes either, so one deleter
 * serves both.
 */
#include "common/image_buffer.h"

#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

ImageBuffer allocate_image(std::size_t size)
{
#ifdef __linux__
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    if (size >= huge_page) {
        // Rounded up to whole huge pages, as aligned_alloc expects a multiple of the alignment: 3
        // MiB becomes 4 MiB.
        const std::size_t rounded = (size + huge_page - 1) / huge_page * huge_page;
        if (void* p = std::aligned_alloc(huge_page, rounded)) {
            madvise(p, rounded, MADV_HUGEPAGE); // only a hint; fine if refused
            return ImageBuffer(static_cast<std::uint8_t*>(p));
        }
    }
#endif
    return ImageBuffer(static_cast<std::uint8_t*>(std::malloc(size > 0 ? size : 1)));
}

void release_image(std::uint8_t* image) { std::free(image); }
