// The Windows half of the output writer: standard output in binary mode, a
// named temporary file that a console event removes, MoveFileEx.

#include "common/output_file.h"

#include "common/files.h"
#include "common/output_file_system.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace fs = std::filesystem;
using namespace output_file_detail;

namespace {

constexpr std::size_t name_max = 255; // UTF-16 units in one name
constexpr int temp_attempts = 100;

// Runs on a thread of its own for Ctrl+C, Ctrl+Break and console close;
// returning FALSE lets Windows end the process.
BOOL WINAPI on_console_event(DWORD)
{
    remove_pending_files();
    return FALSE;
}

// The system's words for an error code, without the closing period.
std::string error_text(DWORD code)
{
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
    LocalFree(text);
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

} // namespace

namespace output_file_detail {

void install_cleanup_handlers()
{
    static const bool installed = SetConsoleCtrlHandler(on_console_event, TRUE);
    (void)installed;
}

void remove_pending_file(int, const wchar_t* name) { DeleteFileW(name); }

} // namespace output_file_detail

bool OutputFile::open_descriptor(int fd)
{
    std::fflush(stdout); // what the program printed before comes first
    const int copy = _dup(fd);
    if (copy < 0)
        return fail_errno(errno);
    _setmode(copy, _O_BINARY); // the image's bytes as they are, standard output's own mode untouched
    stream_ = _fdopen(copy, "wb");
    if (stream_ != nullptr)
        return true;
    const int error = errno;
    _close(copy);
    return fail_errno(error);
}

bool OutputFile::open_path(const char* path, const OutputOptions& options)
{
    // What the name is, through any symbolic links; a loop or a dangling
    // chain fails here with the system's reason.
    std::error_code ec;
    fs::path target = path;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        if (options.no_follow)
            return fail_errno(ELOOP);
        target = fs::canonical(target, ec);
        if (ec)
            return fail(ec.message());
    }
    const PathKind kind = path_kind(target.string().c_str());
    if (kind != PathKind::missing && options.no_replace)
        return fail_errno(fs::is_directory(target, ec) ? EISDIR : EEXIST);
    if (kind == PathKind::other)
        return fs::is_directory(target, ec) ? fail_errno(EISDIR) : open_direct(path);
    if (kind == PathKind::regular) { // a read-only file is refused
        const HANDLE h =
            CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return fail(error_text(GetLastError()));
        CloseHandle(h);
    }

    folder_ = target.parent_path();
    name_ = target.filename();
    if (name_.empty())
        return fail_errno(ENOENT);
    if (name_.native().size() > name_max) // refused now rather than at the move
        return fail(error_text(ERROR_FILENAME_EXCED_RANGE));
    for (int attempt = 0; attempt < temp_attempts; ++attempt) {
        temp_name_ = folder_ / temp_name(name_, name_max);
        if (!add_pending(-1, temp_name_))
            return fail_errno(EMFILE);
        // Sharing delete lets a console event remove the file while it is open.
        const HANDLE h = CreateFileW(temp_name_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            drop_pending(temp_name_);
            temp_name_.clear();
            if (error != ERROR_FILE_EXISTS)
                return fail(error_text(error));
            continue;
        }
        const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(h);
            return fail_errno(errno);
        }
        stream_ = _fdopen(fd, "wb");
        if (stream_ != nullptr)
            return true;
        const int error = errno;
        _close(fd);
        return fail_errno(error);
    }
    return fail_errno(EEXIST);
}

bool OutputFile::make_durable()
{
    if (!temp_name_.empty() && _commit(_fileno(stream_)) != 0)
        return fail_errno(errno);
    return true;
}

bool OutputFile::place()
{
    if (temp_name_.empty())
        return true; // written directly
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    const DWORD replace = no_replace_ ? 0 : MOVEFILE_REPLACE_EXISTING;
    if (!MoveFileExW(temp_name_.c_str(), (folder_ / name_).c_str(), replace))
        return fail(error_text(GetLastError()));
    drop_pending(temp_name_);
    temp_name_.clear();
    return true;
}

void OutputFile::remove_temporary()
{
    if (!temp_name_.empty()) {
        DeleteFileW(temp_name_.c_str());
        drop_pending(temp_name_);
        temp_name_.clear();
    }
}
