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
    std::uint64_t address_space_limit = 0; // POSIX only (RLIMIT_AS), 0 for none
    bool fail_reads = false;               // every fread fails; see can_fail_reads
};

struct RunResult {
    int status = -1000; // as exit_status gives it; -1000 when killed by a signal
    Bytes out;          // standard output, byte for byte
};

// Handles of a running child: a process id and file descriptors on POSIX,
// HANDLEs on Windows.
struct Child {
    std::intptr_t process = -1;
    std::intptr_t stdin_write = -1; // open only with Stdin::pipe
    std::intptr_t stdout_read = -1;
};

Child start_program(const std::string& program, const std::vector<std::string>& args,
                    const RunOptions& options = {});
// True when the child has not ended within the given milliseconds.
bool still_running(const Child& child, int milliseconds);
void write_stdin(Child& child, const Bytes& bytes);
RunResult finish_program(Child& child);
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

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

// Whether RunOptions::fail_reads works: it preloads a shim that makes fread
// fail, which needs the dynamic loader of Linux and no sanitizer runtime.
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

// Compares two byte strings; on a difference, names its offset and shows
// a hex dump of both around it.
::testing::AssertionResult same_bytes(const Bytes& expected, const Bytes& actual);

// A fresh folder for one test, removed with everything in it afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path path(const std::string& name) const { return dir_ / name; }
    std::filesystem::path dir_;
};

} // namespace test
