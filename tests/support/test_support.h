#pragma once

// Helpers shared by the tests of both programs: running a built program as
// its own process, what differs between platforms, temporary folders, whole
// files, and byte comparison with a hex dump of the difference.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

using Bytes = std::string;

// ---- Running a program -------------------------------------------------

enum class Stdin { empty, pipe }; // at end of input, or a pipe the test writes to

struct RunOptions {
    Stdin stdin_source = Stdin::empty;
    std::filesystem::path cwd;             // empty: the test's own
    std::uint64_t file_size_limit = 0;     // POSIX only (RLIMIT_FSIZE), 0 for none
    bool file_size_signal = false;         // a write past that limit kills (SIGXFSZ) instead of failing
    std::uint64_t address_space_limit = 0; // POSIX only (RLIMIT_AS), 0 for none: see SKIP_WITHOUT_ADDRESS_SPACE_LIMIT
    bool fail_reads = false;               // every fread fails; see can_fail_reads
    bool shrink_reads = false;             // every fread gives at most half; see can_fail_reads
    std::string stdout_path;               // standard output to this file or device, not captured
    bool stdout_append = false;            // POSIX only: that file opened for appending, as `>>` does
    bool named_temp_files = false;         // no unnamed files (O_TMPFILE fails); see can_fail_reads
    bool stop_mid_write = false;           // stops halfway through its first write to a file; see can_fail_reads
};

struct RunResult {
    int status = -1000; // as exit_status gives it; -1000 when killed by a signal
    Bytes out;          // standard output, byte for byte
    Bytes err;          // standard error, byte for byte
};

// Handles of a running child: a process id and file descriptors on POSIX,
// HANDLEs on Windows.
struct Child {
    std::intptr_t process = -1;
    std::intptr_t stdin_write = -1; // open only with Stdin::pipe
    std::intptr_t stdout_read = -1;
    std::string stderr_path; // a file that takes standard error, read when the child ends
};

// A new file name for a child's standard error.
std::string new_stderr_path();

Child start_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});
// True when the child has not ended within the given milliseconds.
bool still_running(const Child& child, int milliseconds);
void write_stdin(Child& child, const Bytes& bytes);
// Waits until a child run with stop_mid_write stops; false when it ends
// first (and always on Windows).
bool wait_until_stopped(const Child& child);
// Sends SIGINT, as Ctrl+C does (POSIX only).
void interrupt(const Child& child);
// Sends any signal (POSIX only).
void send_signal(const Child& child, int signal);
// Whether the child has a file open in dir that has no name (Linux's
// O_TMPFILE); false where that cannot be seen.
bool has_unnamed_file_in(const Child& child, const std::filesystem::path& dir);
RunResult finish_program(Child& child);
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// ---- What differs between platforms -----------------------------------

// The exit status of `return status;` in main as the test sees it. POSIX
// keeps the low 8 bits (-1 is 255); Windows keeps all 32 bits and the test
// reads them from the process (-1 is -1; a shell under Wine shows 255).
int exit_status(int status);

// Console text as it reaches a pipe. Windows writes standard output in text
// mode, so every line break arrives as CR LF, as a Windows user sees it.
Bytes console(const Bytes& text);

bool on_windows();
bool under_wine();

// A device path that every write fails on with a full disk: /dev/full, which
// Wine also shows as Z:\dev\full. Empty where there is none (Windows).
std::string full_device();

// Inputs that do not hold what they are measured to hold (Linux only; empty
// where there is none): a system file whose stated size is larger than what
// it gives, and one that states 0 and gives text.
std::string file_longer_than_its_bytes();
std::string file_shorter_than_its_bytes();

// Whether RunOptions::fail_reads, shrink_reads, named_temp_files and
// stop_mid_write work: they preload a shim that changes fread, fwrite or
// openat, which needs the dynamic loader of Linux and no sanitizer runtime.
bool can_fail_reads();

// ---- Files and bytes ----------------------------------------------------

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);
// Bytes from a hex text; blanks are ignored: from_hex("55 00 13").
Bytes from_hex(const std::string& hex);
// n bytes of a fixed pseudo-random pattern, different for each seed.
Bytes pattern(std::size_t n, unsigned seed);
// A file of the given length; sparse where the file system allows.
void make_sparse_file(const std::filesystem::path& path, std::uint64_t size);

// The SHA-256 that the system's sha256sum gives for a file, as its 64 hex
// digits; empty where there is no sha256sum (the Windows build).
bool have_sha256sum();
std::string sha256sum(const std::filesystem::path& path);
// The same of bytes, written to `path` first.
std::string sha256sum(const std::filesystem::path& path, const Bytes& bytes);

// Compares two byte strings; on a difference, names its offset and shows
// a hex dump of both around it.
::testing::AssertionResult same_bytes(const Bytes& expected, const Bytes& actual);

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

// A tmpfs of a few KiB mounted on a new folder, to fill up; unmounted and
// removed when it goes. Not mounted where this process may not mount (not
// root, a container that forbids it, Windows).
class SmallFilesystem {
public:
    SmallFilesystem(const std::filesystem::path& dir, std::size_t bytes);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
};

// A fresh folder for one test, removed with everything in it afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path path(const std::string& name) const { return dir_ / name; }
    // Runs a program in this folder; paths are given relative to it.
    RunResult run_here(const std::string& program, const std::vector<std::string>& args, RunOptions options = {}) const
    {
        options.cwd = dir_;
        return run_program(program, args, options);
    }
    // Makes `link`, a symbolic link to `sub/target`, which holds "previous
    // image"; false where no symbolic link can be made (Wine makes none).
    bool make_linked_output() const;
    std::filesystem::path dir_;
};

} // namespace test

// Skips a test that runs a program in a limited address space where no such
// limit can be set: on Windows (RLIMIT_AS is POSIX), and under
// AddressSanitizer, which reserves more address space than the limit allows.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_WITHOUT_ADDRESS_SPACE_LIMIT()                                                                             \
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows"
#else
#define SKIP_WITHOUT_ADDRESS_SPACE_LIMIT()                                                                             \
    if (test::on_windows())                                                                                            \
    GTEST_SKIP() << "no limit on a child's address space here (RLIMIT_AS is POSIX)"
#endif
