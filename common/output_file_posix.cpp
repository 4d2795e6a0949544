// The POSIX half of the output writer: descriptors, links, an unnamed
// temporary file where Linux allows it, signals.

#include "common/output_file.h"

#include "common/output_file_system.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace output_file_detail;

namespace {

constexpr long fallback_name_max = 255;
constexpr int temp_attempts = 100;
constexpr mode_t new_file_mode = 0666; // less the umask, as a direct creation
constexpr mode_t permission_bits = 07777;
#ifdef O_PATH
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC; // a folder that may be searched but not read
#else
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

extern "C" void on_signal(int sig)
{
    remove_pending_files();
    raise(sig); // the action is back to the default: the process ends by it
}

// A write past the file size limit (RLIMIT_FSIZE) fails with EFBIG, which the
// program reports as any failed write, removing its temporary file, instead
// of ending the process by SIGXFSZ with no word. Ignored from the start of
// every program that links the writer, so that a report on standard output is
// covered as well as the files it writes.
#ifdef SIGXFSZ
[[maybe_unused]] const bool file_size_signal_ignored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
#endif

// The descriptor that /dev/stdout, /dev/stderr or /dev/fd/N names; -1 for
// any other path. Reopening such a path would lose a pipe's reader or a
// `>>` redirection's append mode.
int named_descriptor(std::string_view path)
{
    if (path == "/dev/stdout")
        return STDOUT_FILENO;
    if (path == "/dev/stderr")
        return STDERR_FILENO;
    constexpr std::string_view fd_folder = "/dev/fd/";
    if (!path.starts_with(fd_folder) || path.size() == fd_folder.size())
        return -1;
    path.remove_prefix(fd_folder.size());
    int fd = -1;
    const auto [end, ec] = std::from_chars(path.data(), path.data() + path.size(), fd);
    return ec == std::errc() && end == path.data() + path.size() ? fd : -1;
}

std::size_t name_max(int folder)
{
    const long n = fpathconf(folder, _PC_NAME_MAX);
    return static_cast<std::size_t>(n > 0 ? n : fallback_name_max);
}

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// Gives the unnamed file open as fd the name `name` in folder; 0 or errno.
// AT_EMPTY_PATH needs a capability on older kernels; /proc does not.
int link_unnamed(int fd, int folder, const fs::path& name)
{
#ifdef O_TMPFILE
    if (linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == EEXIST)
        return EEXIST;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
#else
    (void)fd, (void)folder, (void)name;
    return EOPNOTSUPP;
#endif
}

// Renames within folder; with no_replace only when nothing has the new name,
// with no moment in which something else could take it. 0 or errno.
int rename_in(int folder, const fs::path& from, const fs::path& to, bool no_replace)
{
    if (!no_replace)
        return renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
#ifdef RENAME_NOREPLACE
    if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) // else a file system without it
        return errno;
#endif
    if (linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0)
        return errno;
    unlinkat(folder, from.c_str(), 0);
    return 0;
}

} // namespace

namespace output_file_detail {

void install_cleanup_handlers()
{
    static const bool installed = [] {
        // SIGXCPU comes when the CPU time limit (RLIMIT_CPU) is reached.
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXCPU}) {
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

void remove_pending_file(int folder, const char* name) { unlinkat(folder, name, 0); }

} // namespace output_file_detail

bool OutputFile::open_descriptor(int fd)
{
    std::fflush(stdout); // what the program printed before comes first
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return fail_errno(errno);
    stream_ = fdopen(copy, "wb"); // neither truncates nor moves: `>>` keeps appending
    if (stream_ != nullptr)
        return true;
    const int error = errno;
    close(copy);
    return fail_errno(error);
}

bool OutputFile::open_path(const char* path, const OutputOptions& options)
{
    if (const int fd = named_descriptor(path); fd >= 0)
        return open_descriptor(fd);

    // What the name is, through any symbolic links; a loop or a dangling
    // chain fails here with the system's reason.
    fs::path target = path;
    struct stat st {};
    bool exists = lstat(path, &st) == 0;
    if (!exists && errno != ENOENT)
        return fail_errno(errno);
    if (exists && S_ISLNK(st.st_mode)) {
        if (options.no_follow)
            return fail_errno(ELOOP);
        const std::unique_ptr<char, FreeDeleter> resolved(realpath(path, nullptr));
        if (resolved == nullptr || stat(resolved.get(), &st) != 0)
            return fail_errno(errno);
        target = resolved.get();
    }
    if (exists) {
        if (S_ISDIR(st.st_mode))
            return fail_errno(EISDIR);
        if (options.no_replace)
            return fail_errno(EEXIST);
        if (!S_ISREG(st.st_mode))
            return open_direct(path);
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC); // a read-only file is refused
        if (fd < 0)
            return fail_errno(errno);
        close(fd);
    }

    folder_ = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    name_ = target.filename();
    if (name_.empty())
        return fail_errno(ENOENT);
    folder_fd_ = ::open(folder_.c_str(), folder_flags);
    if (folder_fd_ < 0)
        return fail_errno(errno);

    int fd = -1;
#ifdef O_TMPFILE
    fd = openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, new_file_mode);
    unnamed_ = fd >= 0; // else a file system without unnamed files: a named one
#endif
    for (int attempt = 0; fd < 0 && attempt < temp_attempts; ++attempt) {
        temp_name_ = temp_name(name_, name_max(folder_fd_));
        if (!add_pending(folder_fd_, temp_name_))
            return fail_errno(EMFILE);
        fd = openat(folder_fd_, temp_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
        if (fd < 0) {
            const int error = errno;
            drop_pending(temp_name_);
            temp_name_.clear();
            if (error != EEXIST)
                return fail_errno(error);
        }
    }
    if (fd < 0)
        return fail_errno(EEXIST);
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        close(fd);
        return fail_errno(error);
    }
    if (exists && fchmod(fd, st.st_mode & permission_bits) != 0) // the replaced file's bits
        return fail_errno(errno);
    return true;
}

bool OutputFile::make_durable()
{
    if (folder_fd_ < 0)
        return true; // written directly
    const int fd = fileno(stream_);
    if (fsync(fd) != 0)
        return fail_errno(errno);
    for (int attempt = 0; unnamed_ && temp_name_.empty() && attempt < temp_attempts; ++attempt) {
        temp_name_ = temp_name(name_, name_max(folder_fd_));
        if (!add_pending(folder_fd_, temp_name_))
            return fail_errno(EMFILE);
        if (const int error = link_unnamed(fd, folder_fd_, temp_name_); error != 0) {
            drop_pending(temp_name_);
            temp_name_.clear();
            if (error != EEXIST)
                return fail_errno(error);
        }
    }
    return !temp_name_.empty() || fail_errno(EEXIST);
}

bool OutputFile::place()
{
    if (folder_fd_ < 0)
        return true;
    if (const int error = rename_in(folder_fd_, temp_name_, name_, no_replace_); error != 0)
        return fail_errno(error);
    drop_pending(temp_name_);
    temp_name_.clear();
    return true;
}

void OutputFile::remove_temporary()
{
    if (!temp_name_.empty()) {
        unlinkat(folder_fd_, temp_name_.c_str(), 0);
        drop_pending(temp_name_);
        temp_name_.clear();
    }
    if (folder_fd_ >= 0)
        close(folder_fd_);
    folder_fd_ = -1;
    unnamed_ = false;
}
