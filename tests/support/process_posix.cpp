// Running a program under test on POSIX: fork and exec, no shell.

#include "tests/support/test_support.h"

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

// The child sets up its streams, limits and directory and then becomes the program; the parent
// returns at once with its pipe ends. Pass the Child to finish_program(), which closes those ends,
// reaps the process and removes the stderr file. A setup step that fails with _exit(127), or a
// failed exec, shows up as status 127, not as an exception.
Child start_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options)
{
    const bool piped = options.stdin_source == Stdin::pipe;
    int out_pipe[2];
    // Stays -1 without a pipe, which tells finish_program() that there is no write end to close.
    int in_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0 || (piped && pipe(in_pipe) != 0))
        throw std::runtime_error("pipe failed");

    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // Holds pointers into argv_text, so argv_text must be complete before this loop and unchanged
    // until execv().
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // What the shim changes, as its VELMORA_SHIM lists it.
    std::string shim_modes;
    // With fail_reads and stop_mid_write set this gives "fail_reads,stop_mid_write"; with none set
    // the string stays empty and nothing is preloaded.
    for (const auto& [on, mode] : {std::pair{options.fail_reads, "fail_reads"},
                                   {options.shrink_reads, "shrink_reads"},
                                   {options.named_temp_files, "named_temp_files"},
                                   {options.stop_mid_write, "stop_mid_write"}})
        if (on) {
            if (!shim_modes.empty())
                shim_modes += ',';
            shim_modes += mode;
        }

    // Chosen before the fork so that parent and child use the same path.
    const std::string err_path = new_stderr_path();
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = piped ? in_pipe[0] : open("/dev/null", O_RDONLY);
        const int out = options.stdout_path.empty()
                            ? out_pipe[1]
                            : open(options.stdout_path.c_str(), O_WRONLY | (options.stdout_append ? O_APPEND : 0));
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        close(out_pipe[0]);
        if (piped)
            close(in_pipe[1]);
        if (options.file_size_limit != 0) {
            rlimit lim{options.file_size_limit, options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &lim);
            // An ignored signal stays ignored across exec, so the setting reaches the program.
            if (!options.file_size_signal)
                signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
        }
        if (options.address_space_limit != 0) {
            rlimit lim{options.address_space_limit, options.address_space_limit};
            setrlimit(RLIMIT_AS, &lim);
        }
        // Comes after the opens, so relative stream paths refer to the starting directory, while a
        // relative program path is resolved from the new one.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(127);
#ifdef FAIL_READ_SHIM
        if (!shim_modes.empty()) {
            // Set in the child only, so the test process and its other children are unaffected.
            setenv("LD_PRELOAD", FAIL_READ_SHIM, 1);
            setenv("VELMORA_SHIM", shim_modes.c_str(), 1);
        }
#endif
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // Without this the parent would itself keep the pipe open, and the read loop in
    // finish_program() would never reach the end.
    close(out_pipe[1]);
    if (piped)
        close(in_pipe[0]);
    return Child{pid, in_pipe[1], out_pipe[0], err_path};
}

// Sleeps the full time even if the program ends sooner. WNOWAIT leaves the exit status for
// finish_program() to collect; info is zeroed, so si_pid stays 0 if there was nothing to report.
bool still_running(const Child& child, int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(child.process), &info, WEXITED | WNOHANG | WNOWAIT);
    return info.si_pid == 0;
}

bool wait_until_stopped(const Child& child)
{
    siginfo_t info{};
    // Waits for an exit as well as a stop, so a program that ends without stopping gives false
    // instead of blocking the test.
    while (waitid(P_PID, static_cast<id_t>(child.process), &info, WEXITED | WSTOPPED | WNOWAIT) != 0)
        if (errno != EINTR)
            return false;
    return info.si_code == CLD_STOPPED;
}

void write_stdin(Child& child, const Bytes& bytes)
{
    // Needs a child started with Stdin::pipe; otherwise the descriptor is -1 and the write fails.
    if (write(static_cast<int>(child.stdin_write), bytes.data(), bytes.size()) < 0)
        throw std::runtime_error("write to child failed");
}

void interrupt(const Child& child) { send_signal(child, SIGINT); }

void send_signal(const Child& child, int signal) { kill(static_cast<pid_t>(child.process), signal); }

bool has_unnamed_file_in(const Child& child, const std::filesystem::path& dir)
{
    // Linux shows such a file as "DIR/#INODE (deleted)".
    const std::string unnamed = std::filesystem::canonical(dir).string() + "/#";
    std::error_code ec;
    const std::filesystem::path fds = "/proc/" + std::to_string(child.process) + "/fd";
    // If the directory cannot be opened, as when the process is gone, the loop has no entries and
    // the answer is false.
    for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.starts_with(unnamed))
            return true;
    }
    return false;
}

RunResult finish_program(Child& child)
{
    RunResult result;
    char buf[65536];
    // Output is drained before waitpid(), because a program that fills the pipe blocks until
    // someone reads and would never exit.
    for (;;) {
        const ssize_t n = read(static_cast<int>(child.stdout_read), buf, sizeof buf);
        if (n > 0)
            result.out.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(static_cast<int>(child.stdout_read));
    if (child.stdin_write >= 0)
        close(static_cast<int>(child.stdin_write));
    int status = 0;
    waitpid(static_cast<pid_t>(child.process), &status, 0);
    // A program killed by a signal has no exit status, so result.status keeps its initial value.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.err = read_file(child.stderr_path);
    std::filesystem::remove(child.stderr_path);
    return result;
}

// POSIX hands on only the low eight bits of an exit status: -1 arrives as 255.
int exit_status(int status) { return status & 0xFF; }
bool on_windows() { return false; }
bool under_wine() { return false; }
// Each write to /dev/full fails with ENOSPC. An empty result means the device cannot be used here.
std::string full_device() { return access("/dev/full", W_OK) == 0 ? "/dev/full" : ""; }

SmallFilesystem::SmallFilesystem(const std::filesystem::path& dir, std::size_t bytes) : dir_(dir)
{
    std::filesystem::create_directories(dir);
    const std::string options = "size=" + std::to_string(bytes);
    // Mounting usually needs privileges. A failure does not throw but is kept in mounted_, and the
    // directory then remains an ordinary one.
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFilesystem::~SmallFilesystem()
{
    // Unmounting comes first, since a mount point cannot be removed. The error code below keeps
    // the destructor from throwing.
    if (mounted_)
        umount(dir_.c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// Without FAIL_READ_SHIM start_program() leaves the shim options without effect, so tests that
// need them should ask here first. AddressSanitizer builds are excluded because its runtime
// expects to be loaded before other libraries.
bool can_fail_reads()
{
#if defined(FAIL_READ_SHIM) && !defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

} // namespace test
