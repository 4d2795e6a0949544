#pragma once

// Helpers shared by the tests of both programs: running a built program as
// its own process, temporary folders, whole files, and byte comparison with a
// hex dump of the difference.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

using Bytes = std::string;

// The exit status as a shell sees it: the low 8 bits.
constexpr int shell_status(int status) { return status & 0xFF; }

struct RunOptions {
    std::string stdin_path = "/dev/null"; // empty: a pipe the test writes to
    std::uint64_t file_size_limit = 0;     // RLIMIT_FSIZE, 0 for none
    std::uint64_t address_space_limit = 0; // RLIMIT_AS, 0 for none
    std::filesystem::path cwd;             // empty: the test's own
    bool fail_reads = false;               // every fread of the program fails
};

// Whether fail_reads can work here: the shim cannot go before a sanitizer's
// runtime.
bool can_fail_reads();

struct RunResult {
    int status = -1; // shell_status of the exit, or -1 when killed by a signal
    Bytes out;       // standard output, byte for byte
};

struct Child {
    int pid = -1;
    int stdin_fd = -1;  // open only when RunOptions::stdin_path is empty
    int stdout_fd = -1;
};

Child start_program(const std::string& program, const std::vector<std::string>& args,
                    const RunOptions& options = {});
// True when the child has not ended within the given milliseconds.
bool still_running(const Child& child, int milliseconds);
void write_stdin(Child& child, const Bytes& bytes, bool close_after);
RunResult finish_program(Child& child);
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);
// Bytes from a hex text; blanks are ignored: from_hex("55 00 13").
Bytes from_hex(const std::string& hex);
// n bytes of a fixed pseudo-random pattern, different for each seed.
Bytes pattern(std::size_t n, unsigned seed);
// A file of the given length with no data blocks behind it.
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
