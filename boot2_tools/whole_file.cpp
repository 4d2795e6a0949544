/*
 * Measures, reads and writes files through C stdio and hands every outcome back as a value. The
 * length from file_size_of is meant to serve as the count for read_whole_file, which opens the
 * file anew.
 */
#include "whole_file.h"

#include "files.h"

#include <cstdio>
#include <limits>

std::int32_t file_size_of(const char* path)
{
    // The kind is looked up before fopen, because opening a FIFO can block.
    switch (path_kind(path)) {
    case PathKind::missing:
        return 0;
    case PathKind::other:
        return -1;
    case PathKind::regular:
        break;
    }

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
    // The error flag has to be read before fclose ends the stream.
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
    // The call stands left of && so that flush and close run even after an earlier failure;
    // buffered bytes may fail only here.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok)
        return FileResult::ok;

    // Removal follows the close, since some platforms refuse to remove an open file.
    remove_partial_output(path);
    return FileResult::write_failed;
}

void wait_for_keystroke()
{
    std::fflush(stdout);
    std::getchar();
}
