#include "common/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

File open_file(const char* path, const char* mode) { return File(std::fopen(path, mode)); }

#ifdef _WIN32
// Device names such as NUL and CON name no file on disk, and std::filesystem
// does not tell them apart from a missing file; the handle's type does.
PathKind path_kind(const char* path)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS CreateFileA cannot open a directory. Sharing read, write
    // and delete lets a file be looked at while others have it open.
    const HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::error_code ec;
        return fs::is_directory(fs::status(path, ec)) ? PathKind::other : PathKind::missing;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool disk_file = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(h);
    return disk_file ? PathKind::regular : PathKind::other;
}
#else
// Links are followed: one to a regular file is regular, a dangling one is missing. A path that
// cannot be looked up also counts as missing, which leaves the reason to the open that follows.
PathKind path_kind(const char* path)
{
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st))
        return PathKind::missing;
    return fs::is_regular_file(st) ? PathKind::regular : PathKind::other;
}
#endif

bool same_file(const char* a, const char* b)
{
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

#ifdef _WIN32
bool standard_output_is(const char* path)
{
    BY_HANDLE_FILE_INFORMATION out, file;
    // Access 0 asks for the file's attributes only, so a file that may not be read can still be
    // identified.
    const HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool known = GetFileInformationByHandle(h, &file) != 0;
    CloseHandle(h);
    return known && GetFileInformationByHandle(GetStdHandle(STD_OUTPUT_HANDLE), &out) &&
           out.dwVolumeSerialNumber == file.dwVolumeSerialNumber && out.nFileIndexHigh == file.nFileIndexHigh &&
           out.nFileIndexLow == file.nFileIndexLow;
}
#else
bool standard_output_is(const char* path)
{
    // Inode numbers repeat between devices, so both must match. fstat asks the descriptor itself
    // and needs no name for it.
    struct stat out, file;
    return fstat(STDOUT_FILENO, &out) == 0 && stat(path, &file) == 0 && out.st_dev == file.st_dev &&
           out.st_ino == file.st_ino;
}
#endif

std::optional<Error> open_input_file(const std::string& path, File& file, std::uint64_t& size)
{
    if (path_kind(path.c_str()) == PathKind::other)
        return Error{path + ": not a regular file", 0, ErrorKind::read};
    file = open_file(path.c_str(), "rb");
    if (!file)
        return Error{path + ": cannot be opened: " + std::strerror(errno), 0, ErrorKind::read};
    const std::int64_t end = end_position(file.get());
    if (end < 0)
        return Error{path + ": cannot tell its size", 0, ErrorKind::read};
    // A file of the system tells 0 and makes its bytes as they are read: a
    // byte at the end it tells gives it away.
    if (std::fgetc(file.get()) != EOF)
        return Error{path + ": holds more bytes than its size tells (a file of the system, such as /proc): copy it "
                            "to a regular file first",
                     0, ErrorKind::read};
    if (std::ferror(file.get()))
        return read_error(path, std::strerror(errno));
    size = static_cast<std::uint64_t>(end);
    return std::nullopt;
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

bool seek_to(std::FILE* stream, std::int64_t offset)
{
#ifdef _WIN32
    return _fseeki64(stream, offset, SEEK_SET) == 0;
#else
    return fseeko(stream, offset, SEEK_SET) == 0;
#endif
}

bool read_at(std::FILE* stream, std::uint64_t offset, std::uint8_t* dest, std::size_t n)
{
    return seek_to(stream, static_cast<std::int64_t>(offset)) && std::fread(dest, 1, n, stream) == n;
}

Source file_source(std::FILE* stream, std::uint64_t size)
{
    // Where the stream stands, shared by every copy of the source; unknown at
    // first. The reason of the last failed read is taken when it fails.
    const auto at = std::make_shared<std::uint64_t>(size + 1);
    const auto why = std::make_shared<std::string>();
    const auto fail = [at, why, size](std::string reason) {
        *at = size + 1;
        *why = std::move(reason);
        return false;
    };
    Source s{size, [stream, size, at, fail](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                 if (offset > size || n > size - offset)
                     return fail("a read beyond its end");
                 if (offset != *at && !seek_to(stream, static_cast<std::int64_t>(offset)))
                     return fail(std::strerror(errno));
                 // A read that reaches the last byte also checks that the file ends there.
                 std::clearerr(stream);
                 const bool whole = std::fread(out, 1, n, stream) == n;
                 if (std::ferror(stream))
                     return fail(std::strerror(errno));
                 if (!whole || (offset + n == size && std::fgetc(stream) != EOF))
                     return fail(changed_text);
                 *at = offset + n;
                 return true;
             }};
    s.failure = [why] { return *why; };
    return s;
}

std::int64_t file_size_of(const char* path)
{
    switch (path_kind(path)) {
    case PathKind::missing:
        return 0;
    case PathKind::other:
        return -1;
    case PathKind::regular:
        break;
    }
    const File f = open_file(path, "rb");
    return f ? end_position(f.get()) : 0;
}

bool read_exactly(std::FILE* stream, std::uint8_t* dest, std::size_t count, const PieceHandler& on_piece)
{
    // 600 KiB arrive as pieces of 256, 256 and 88; a count of 0 goes straight to the end test.
    // on_piece may already have seen pieces when the result is false.
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(read_piece_size, count - done);
        if (std::fread(dest + done, 1, n, stream) != n)
            return false;
        if (on_piece)
            on_piece(dest + done, n);
        done += n;
    }
    // One byte more must meet the end of the file, not an error or a byte.
    unsigned char extra;
    return std::fread(&extra, 1, 1, stream) == 0 && std::feof(stream) && !std::ferror(stream);
}

ReadResult read_whole_file(const char* path, std::uint8_t* dest, std::size_t count, const PieceHandler& on_piece)
{
    const File f = open_file(path, "rb");
    if (!f)
        return ReadResult::open_failed;
    return read_exactly(f.get(), dest, count, on_piece) ? ReadResult::ok : ReadResult::read_failed;
}

bool close_stdout()
{
    // ferror recalls a write that failed earlier, which a later flush need not show. fclose stands
    // first in the next line so that the stream is closed even when the flush failed.
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    return std::fclose(stdout) == 0 && flushed;
}
