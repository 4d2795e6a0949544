// Running a program under test on Windows: CreateProcess with pipes.

#include "tests/support/test_support.h"

#include <stdexcept>
#include <string>

#include <windows.h>

namespace test {

namespace {

// Quotes one argument so that the C runtime of the child reads it back
// unchanged, empty arguments and embedded quotes included.
std::string quote_argument(const std::string& arg)
{
    // An argument without blanks or quotes goes as it is, backslashes included; an empty one needs
    // its quotes, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // The runtime takes backslashes literally unless their run ends at a quote. So a run
        // before another character is copied, and one before a quote is doubled, plus one to
        // escape the quote: two backslashes and a quote become five and a quote.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

HANDLE handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t value(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

} // namespace

Child start_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options)
{
    if (options.file_size_limit != 0 || options.address_space_limit != 0 || options.fail_reads ||
        options.shrink_reads || options.named_temp_files || options.stop_mid_write || options.stdout_append)
        throw std::logic_error("no file size limit, memory limit, read failure, shim or appending on Windows");

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read, out_write, in_read, in_write = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    if (options.stdin_source == Stdin::pipe) {
        if (!CreatePipe(&in_read, &in_write, &inherit, 0))
            throw std::runtime_error("CreatePipe failed");
        // If the child inherited this end too, its input would stay open after the test's handle
        // is closed and would never reach its end.
        SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    } else {
        in_read =
            CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    }

    const std::string err_path = new_stderr_path();
    // Standard error goes to a file because finish_program reads standard output to its end first:
    // a child blocked on a full second pipe would never get there.
    const HANDLE err =
        CreateFileA(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                    CREATE_ALWAYS, 0, nullptr);
    // OPEN_EXISTING neither creates nor truncates, so a path given here must already exist.
    const HANDLE out = options.stdout_path.empty()
                           ? out_write
                           : CreateFileA(options.stdout_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherit, OPEN_EXISTING, 0, nullptr);
    if (err == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open the child's output files");

    std::string command = quote_argument(program);
    for (const auto& a : args) {
        command += ' ';
        command += quote_argument(a);
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    const std::string cwd = options.cwd.string();
    // Wine, on a loaded machine, now and then fails to start a process with
    // ERROR_INTERNAL_ERROR (1359) before it runs any of the program's code:
    // the start is tried again, as nothing of the program has happened.
    constexpr int start_attempts = 5;
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           cwd.empty() ? nullptr : cwd.c_str(), &startup, &info))
            break;
        const DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == start_attempts)
            throw std::runtime_error("CreateProcess failed for " + program + ", error " + std::to_string(error));
        // Waits 100, 200, 300 and 400 ms after the first four failures, one second in all; the
        // fifth failure throws.
        Sleep(100 * attempt);
    }
    CloseHandle(info.hThread);
    // While a write end stays open here, the read loop in finish_program cannot see the end of the
    // pipe.
    CloseHandle(out_write);
    // Without stdout_path, out is out_write itself, which is already closed.
    if (out != out_write)
        CloseHandle(out);
    CloseHandle(err);
    CloseHandle(in_read);
    // The caller now owns the handles and the error file; finish_program releases both, so it must
    // run once for each Child.
    return Child{value(info.hProcess), value(in_write), value(out_read), err_path};
}

bool still_running(const Child& child, int milliseconds)
{
    // A wait of 0 only polls, and -1 becomes INFINITE.
    return WaitForSingleObject(handle(child.process), static_cast<DWORD>(milliseconds)) == WAIT_TIMEOUT;
}

bool wait_until_stopped(const Child&) { return false; }

void write_stdin(Child& child, const Bytes& bytes)
{
    DWORD written = 0;
    if (!WriteFile(handle(child.stdin_write), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        throw std::runtime_error("write to child failed");
}

SmallFilesystem::SmallFilesystem(const std::filesystem::path& dir, std::size_t) : dir_(dir) {}
SmallFilesystem::~SmallFilesystem() {}

void interrupt(const Child&) { throw std::runtime_error("no Ctrl+C can be sent to a child here"); }

void send_signal(const Child&, int) { throw std::runtime_error("no signal can be sent to a child here"); }

bool has_unnamed_file_in(const Child&, const std::filesystem::path&) { return false; }

RunResult finish_program(Child& child)
{
    RunResult result;
    char buf[65536];
    DWORD n = 0;
    // ReadFile fails once the last write end is closed, which ends the loop. The pipe is drained
    // before the wait below, since a child blocked on a full pipe would never exit.
    while (ReadFile(handle(child.stdout_read), buf, sizeof buf, &n, nullptr) && n > 0)
        result.out.append(buf, n);
    CloseHandle(handle(child.stdout_read));
    if (child.stdin_write != value(INVALID_HANDLE_VALUE))
        CloseHandle(handle(child.stdin_write));
    // Only after the exit is the exit code final and the error file complete.
    WaitForSingleObject(handle(child.process), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(handle(child.process), &code);
    CloseHandle(handle(child.process));
    // Codes from 0x80000000 up turn negative: 0xC0000005 gives -1073741819.
    result.status = static_cast<int>(code);
    result.err = read_file(child.stderr_path);
    DeleteFileA(child.stderr_path.c_str());
    return result;
}

int exit_status(int status) { return status; }
bool on_windows() { return true; }

// Wine's ntdll exports this function and that of Windows does not.
bool under_wine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

std::string full_device() { return under_wine() ? "Z:\\dev\\full" : ""; }
bool can_fail_reads() { return false; }

} // namespace test
