#include "files.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

PathKind path_kind(const char* path)
{
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st))
        return PathKind::missing;
    return fs::is_regular_file(st) ? PathKind::regular : PathKind::other;
}

std::int64_t end_position(std::FILE* stream)
{
#ifdef _WIN32
    if (_fseeki64(stream, 0, SEEK_END) != 0)
        return -1;
    return _ftelli64(stream);
#else
    if (fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    return ftello(stream);
#endif
}

void remove_partial_output(const char* path)
{
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(path, ec)))
        fs::remove(path, ec);
}
