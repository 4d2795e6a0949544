// Loaded into a program under test with LD_PRELOAD, to test its read and
// write paths. VELMORA_SHIM lists what it changes, separated by commas:
// fail_reads, every fread fails as on an I/O error; shrink_reads, every fread
// gives at most half of the bytes asked for, as from a file that shrank after
// it was measured; named_temp_files, openat refuses O_TMPFILE, as a file
// system without unnamed files does; stop_mid_write, the first fwrite to a
// file writes half of its bytes and stops the process (SIGSTOP) before the
// rest, for a test to send it a signal while it writes.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>

namespace {

bool mode_is(const char* name)
{
    const char* at = std::getenv("VELMORA_SHIM");
    const std::size_t n = std::strlen(name);
    while (at != nullptr) {
        if (std::strncmp(at, name, n) == 0 && (at[n] == ',' || at[n] == '\0'))
            return true;
        at = std::strchr(at, ',');
        if (at != nullptr)
            ++at;
    }
    return false;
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
    if (mode_is("fail_reads")) {
        errno = EIO;
        return 0;
    }
    using Fread = std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*);
    return real<Fread>("fread")(p, size, mode_is("shrink_reads") && n > 1 ? n / 2 : n, f);
}

int ferror(std::FILE* f)
{
    if (mode_is("fail_reads"))
        return 1;
    using Ferror = int (*)(std::FILE*);
    return real<Ferror>("ferror")(f);
}

std::size_t fwrite(const void* p, std::size_t size, std::size_t n, std::FILE* f)
{
    using Fwrite = std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*);
    const Fwrite real_fwrite = real<Fwrite>("fwrite");
    static bool stopped = false;
    if (stopped || size != 1 || n < 2 || f == stdout || f == stderr || !mode_is("stop_mid_write"))
        return real_fwrite(p, size, n, f);
    stopped = true;
    const std::size_t half = n / 2;
    const std::size_t first = real_fwrite(p, 1, half, f);
    std::fflush(f); // the first half in the file before the stop
    raise(SIGSTOP);
    return first < half ? first : first + real_fwrite(static_cast<const char*>(p) + half, 1, n - half, f);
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
    if ((flags & O_TMPFILE) == O_TMPFILE && mode_is("named_temp_files")) {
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
