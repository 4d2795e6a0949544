#include "whole_file.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// 64-bit stream positions; long is 32 bits on Windows.
std::int64_t end_position(std::FILE* f)
{
#ifdef _WIN32
    if (_fseeki64(f, 0, SEEK_END) != 0)
        return -1;
    return _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) != 0)
        return -1;
    return ftello(f);
#endif
}

} // namespace

std::int32_t file_size_of(const char* path)
{
    // Looked at before opening: opening a FIFO would block, and the length
    // of a pipe, device or directory means nothing.
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st))
        return 0;
    if (!fs::is_regular_file(st))
        return -1;

    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return 0;
    const std::int64_t length = end_position(f);
    std::fclose(f);
    if (length < 0 || length > std::numeric_limits<std::int32_t>::max())
        return -1;
    return static_cast<std::int32_t>(length);
}

FileResult read_whole_file(const char* path, std::uint8_t* dest, std::int32_t count)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return FileResult::open_failed;
    if (count > 0)
        std::fread(dest, 1, static_cast<std::size_t>(count), f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? FileResult::read_failed : FileResult::ok;
}

FileResult write_whole_file(const char* path, const std::uint8_t* src, std::int32_t count)
{
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return FileResult::open_failed;
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    bool ok = std::fwrite(src, 1, n, f) == n;
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok)
        return FileResult::ok;

    // Never leave a cut-short image behind; devices and links stay.
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(path, ec)))
        fs::remove(path, ec);
    return FileResult::write_failed;
}

void wait_for_keystroke()
{
    std::fflush(stdout);
    std::getchar();
}
