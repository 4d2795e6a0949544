// Loaded into a program under test with LD_PRELOAD: every fread then fails as
// on an I/O error, so that the program's read-error path can be tested.

#include <cerrno>
#include <cstdio>

extern "C" {

std::size_t fread(void*, std::size_t, std::size_t, std::FILE*)
{
    errno = EIO;
    return 0;
}

int ferror(std::FILE*)
{
    return 1;
}

}
