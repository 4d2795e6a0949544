// Loaded into a program under test with LD_PRELOAD, to test its read paths:
// every fread fails as on an I/O error, or, with VELMORA_SHIM=shrink, gives
// at most half of the bytes asked for, as from a file that shrank after it
// was measured.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

bool shrinking()
{
    const char* mode = std::getenv("VELMORA_SHIM");
    return mode != nullptr && std::strcmp(mode, "shrink") == 0;
}

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

std::size_t fread(void* p, std::size_t size, std::size_t n, std::FILE* f)
{
    if (!shrinking()) {
        errno = EIO;
        return 0;
    }
    using Fread = std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*);
    return real<Fread>("fread")(p, size, n > 1 ? n / 2 : n, f);
}

int ferror(std::FILE* f)
{
    if (!shrinking())
        return 1;
    using Ferror = int (*)(std::FILE*);
    return real<Ferror>("ferror")(f);
}
}
