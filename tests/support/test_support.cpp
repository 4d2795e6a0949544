#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace test {

Child start_program(const std::string& program, const std::vector<std::string>& args,
                    const RunOptions& options)
{
    int out_pipe[2];
    int in_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0 || (options.stdin_path.empty() && pipe(in_pipe) != 0))
        throw std::runtime_error("pipe failed");

    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        int in = options.stdin_path.empty() ? in_pipe[0]
                                            : open(options.stdin_path.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(out_pipe[1], 1) < 0)
            _exit(127);
        close(out_pipe[0]);
        if (in_pipe[1] >= 0)
            close(in_pipe[1]);
        if (options.file_size_limit != 0) {
            rlimit lim{options.file_size_limit, options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &lim);
            signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
        }
        if (options.address_space_limit != 0) {
            rlimit lim{options.address_space_limit, options.address_space_limit};
            setrlimit(RLIMIT_AS, &lim);
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(127);
        if (options.fail_reads)
            setenv("LD_PRELOAD", FAIL_READ_SHIM, 1);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    if (in_pipe[0] >= 0)
        close(in_pipe[0]);
    return Child{pid, in_pipe[1], out_pipe[0]};
}

bool can_fail_reads()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

bool still_running(const Child& child, int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    return info.si_pid == 0;
}

void write_stdin(Child& child, const Bytes& bytes, bool close_after)
{
    if (!bytes.empty() && write(child.stdin_fd, bytes.data(), bytes.size()) < 0)
        throw std::runtime_error("write to child failed");
    if (close_after) {
        close(child.stdin_fd);
        child.stdin_fd = -1;
    }
}

RunResult finish_program(Child& child)
{
    RunResult result;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(child.stdout_fd, buf, sizeof buf);
        if (n > 0)
            result.out.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(child.stdout_fd);
    if (child.stdin_fd >= 0)
        close(child.stdin_fd);
    int status = 0;
    waitpid(child.pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options)
{
    Child child = start_program(program, args, options);
    return finish_program(child);
}

Bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

Bytes from_hex(const std::string& hex)
{
    Bytes out;
    std::string digits;
    for (char c : hex)
        if (c != ' ' && c != '\n')
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

Bytes pattern(std::size_t n, unsigned seed)
{
    Bytes out(n, '\0');
    std::uint32_t x = 2463534242u ^ (seed * 0x9E3779B9u);
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

void make_sparse_file(const fs::path& path, std::uint64_t size)
{
    write_file(path, "");
    fs::resize_file(path, size);
}

namespace {

std::string dump_around(const Bytes& b, std::size_t at)
{
    std::ostringstream os;
    const std::size_t start = at / 16 * 16;
    char line[24];
    for (std::size_t row = start; row < std::min(b.size(), start + 32); row += 16) {
        std::snprintf(line, sizeof line, "%06zx", row);
        os << "  " << line << ':';
        for (std::size_t i = row; i < std::min(b.size(), row + 16); ++i) {
            std::snprintf(line, sizeof line, " %02x", static_cast<unsigned char>(b[i]));
            os << line;
        }
        os << '\n';
    }
    return os.str();
}

} // namespace

::testing::AssertionResult same_bytes(const Bytes& expected, const Bytes& actual)
{
    const auto diff = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    if (diff.first == expected.end() && diff.second == actual.end())
        return ::testing::AssertionSuccess();
    const std::size_t at = static_cast<std::size_t>(diff.first - expected.begin());
    return ::testing::AssertionFailure()
           << "bytes differ at offset 0x" << std::hex << at << " (expected length 0x"
           << expected.size() << ", actual 0x" << actual.size() << ")\nexpected:\n"
           << dump_around(expected, at) << "actual:\n" << dump_around(actual, at);
}

void TempDirTest::SetUp()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "velmora_" + std::string(info->test_suite_name()) + "_" + info->name() +
                       "_" + std::to_string(getpid());
    std::replace(name.begin(), name.end(), '/', '_'); // parameterized test names
    dir_ = fs::temp_directory_path() / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
}

void TempDirTest::TearDown()
{
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

} // namespace test
