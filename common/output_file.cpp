#include "output_file.h"

#include "files.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// ---- Temporary files that a signal removes ------------------------------

// The temporary files being written, for the signal handler: a run writes
// its outputs one after another, so a few places are plenty.
constexpr int max_pending = 4;
const char* volatile pending[max_pending];

void remove_pending()
{
    for (int i = 0; i < max_pending; ++i)
        if (const char* p = pending[i]) {
#ifdef _WIN32
            DeleteFileA(p);
#else
            unlink(p);
#endif
        }
}

#ifdef _WIN32
// Runs on a thread of its own; returning FALSE lets Windows end the process.
BOOL WINAPI on_console_event(DWORD)
{
    remove_pending();
    return FALSE;
}

void install_handlers()
{
    static const bool installed = SetConsoleCtrlHandler(on_console_event, TRUE);
    (void)installed;
}
#else
extern "C" void on_signal(int sig)
{
    remove_pending();
    raise(sig); // the action is back to the default: the process ends by it
}

void install_handlers()
{
    static const bool installed = [] {
        for (int sig : {SIGINT, SIGTERM}) {
            struct sigaction old {};
            sigaction(sig, nullptr, &old);
            if (old.sa_handler == SIG_IGN) // a run started to ignore it keeps doing so
                continue;
            struct sigaction action {};
            action.sa_handler = on_signal;
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
            sigemptyset(&action.sa_mask);
            sigaction(sig, &action, nullptr);
        }
        return true;
    }();
    (void)installed;
}
#endif

bool register_pending(const char* path)
{
    install_handlers();
    for (int i = 0; i < max_pending; ++i)
        if (pending[i] == nullptr) {
            pending[i] = path;
            return true;
        }
    return false;
}

void unregister_pending(const char* path)
{
    for (int i = 0; i < max_pending; ++i)
        if (pending[i] == path)
            pending[i] = nullptr;
}

// ---- Platform steps -----------------------------------------------------

// A name that no other run is likely to pick at the same moment.
std::string temp_suffix()
{
    static unsigned counter = 0;
    std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#ifdef _WIN32
    x ^= static_cast<std::uint64_t>(GetCurrentProcessId()) << 32;
#else
    x ^= static_cast<std::uint64_t>(getpid()) << 32;
#endif
    x ^= ++counter * 0x9E3779B97F4A7C15u;
    std::string s;
    for (int i = 0; i < 6; ++i, x /= 36)
        s += "abcdefghijklmnopqrstuvwxyz0123456789"[x % 36];
    return s;
}

#ifdef _WIN32
bool can_open_for_writing(const fs::path& p)
{
    const HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

// Creates the temporary file; it may be deleted while open, so that a
// console event can remove it.
std::FILE* create_temp(const std::string& temp, bool& exists, const fs::path&)
{
    const HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        exists = GetLastError() == ERROR_FILE_EXISTS;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "wb");
    if (f == nullptr)
        _close(fd);
    return f;
}

bool replace_file(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void remove_file(const std::string& path) { DeleteFileA(path.c_str()); }
#else
bool can_open_for_writing(const fs::path& p)
{
    const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Creates the temporary file as a direct creation would (0666 less the
// umask), or with the bits of the file that it will replace.
std::FILE* create_temp(const std::string& temp, bool& exists, const fs::path& replaced)
{
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        exists = errno == EEXIST;
        return nullptr;
    }
    struct stat st;
    if (!replaced.empty() && ::stat(replaced.c_str(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    std::FILE* f = fdopen(fd, "wb");
    if (f == nullptr)
        ::close(fd);
    return f;
}

bool replace_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

void remove_file(const std::string& path) { ::unlink(path.c_str()); }
#endif

// The file that a path names in the end, through any symbolic links.
fs::path final_target(const char* path)
{
    fs::path p = path;
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        const fs::path target = fs::read_symlink(p, ec);
        if (ec)
            break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p;
}

} // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const char* path)
{
    discard();
    failed_ = false;
    const fs::path target = final_target(path);
    if (target.filename().empty())
        return false;
    const PathKind kind = path_kind(target.string().c_str());
    if (kind == PathKind::other) {
        std::error_code ec;
        if (fs::is_directory(target, ec))
            return false;
        stream_ = std::fopen(path, "wb"); // a device or FIFO takes the bytes as they come
        return stream_ != nullptr;
    }
    const bool exists = kind == PathKind::regular;
    if (exists && !can_open_for_writing(target))
        return false;

    final_path_ = target.string();
    const fs::path folder = target.parent_path();
    for (int attempt = 0; attempt < 100 && stream_ == nullptr; ++attempt) {
        std::string name = ".";
        name += target.filename().string();
        name += ".tmp-";
        name += temp_suffix();
        temp_path_ = (folder / name).string();
        if (!register_pending(temp_path_.c_str()))
            break;
        bool taken = false;
        stream_ = create_temp(temp_path_, taken, exists ? target : fs::path());
        if (stream_ == nullptr) {
            unregister_pending(temp_path_.c_str());
            if (!taken)
                break;
        }
    }
    if (stream_ == nullptr)
        temp_path_.clear();
    return stream_ != nullptr;
}

bool OutputFile::write(const void* data, std::size_t size)
{
    if (stream_ == nullptr || failed_)
        return false;
    if (size > 0 && std::fwrite(data, 1, size, stream_) != size)
        failed_ = true;
    return !failed_;
}

bool OutputFile::commit()
{
    if (stream_ == nullptr)
        return false;
    bool ok = !failed_ && std::fflush(stream_) == 0 && !std::ferror(stream_);
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    if (temp_path_.empty())
        return ok;
    ok = ok && replace_file(temp_path_, final_path_);
    if (!ok)
        remove_file(temp_path_);
    unregister_pending(temp_path_.c_str());
    temp_path_.clear();
    return ok;
}

void OutputFile::discard()
{
    if (stream_ != nullptr)
        std::fclose(stream_);
    stream_ = nullptr;
    if (!temp_path_.empty()) {
        remove_file(temp_path_);
        unregister_pending(temp_path_.c_str());
        temp_path_.clear();
    }
}

WriteResult write_output_file(const char* path, const void* data, std::size_t size)
{
    OutputFile out;
    if (!out.open(path))
        return WriteResult::open_failed;
    out.write(data, size);
    return out.commit() ? WriteResult::ok : WriteResult::write_failed;
}
