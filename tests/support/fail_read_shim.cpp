// Loaded into a program under test with LD_PRELOAD, to test its read paths:
// every fread fails as on an I/O error, or, with VELMORA_SHIM=shrink, gives
// at most half of the bytes asked for, as from a file that shrank after it
// was measured. With VELMORA_SHIM=named_temp_files reads work and openat
// refuses O_TMPFILE, as a file system without unnamed files does.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

bool mode_is(const char* name)
{
    const char* mode = std::getenv("VELMORA_SHIM");
    return mode != nullptr && std::strcmp(mode, name) == 0;
}

bool named_temp_files() { return mode_is("named_temp_files"); }

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

std::size_t fread(void* p, std::size_t size, std::size_t n, std::FILE* f)
{
    const bool shrinking = mode_is("shrink");
    if (!shrinking && !named_temp_files()) {
        errno = EIO;
        return 0;
    }
    using Fread = std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*);
    return real<Fread>("fread")(p, size, shrinking && n > 1 ? n / 2 : n, f);
}

int ferror(std::FILE* f)
{
    if (!mode_is("shrink") && !named_temp_files())
        return 1;
    using Ferror = int (*)(std::FILE*);
    return real<Ferror>("ferror")(f);
}

int openat(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) { // only these pass a mode
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (named_temp_files() && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    using Openat = int (*)(int, const char*, int, ...);
    return real<Openat>("openat")(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return openat(dir, path, flags, mode);
}
}
