/*
 * Runs a program from start to collected result, moves whole files in and out of memory, makes
 * test data and compares byte strings. Starting and finishing a process is left to the platform's
 * start_program and finish_program, and sha256sum runs its tool through the same pair. write_file
 * throws on failure, while read_file gives an empty result for a file it cannot open. TempDirTest
 * builds its folder in SetUp, which must run before anything uses dir_, and TearDown removes it.
 */
#include "tests/support/test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace test {

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options)
{
    Child child = start_program(program, args, options);
    return finish_program(child);
}

std::string new_stderr_path()
{
    // The counter separates the names within this process, and the clock value, taken once at the
    // first call, separates processes that share the temporary folder.
    static int count = 0;
    static const auto run = std::chrono::steady_clock::now().time_since_epoch().count();
    return (fs::temp_directory_path() / ("velmora_stderr_" + std::to_string(run) + "_" + std::to_string(++count)))
        .string();
}

Bytes console(const Bytes& text)
{
    if (!on_windows())
        return text;
    Bytes out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

Bytes read_file(const fs::path& path)
{
    // Reads until the data ends, whatever size the file states; the two searches for files with a
    // wrong stated size rely on that.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush brings out write errors that the destructor would swallow; a failed open shows
    // here as well, as the stream stays failed.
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
    // Pairs are taken after the blanks are gone, so "5 50 0" also gives 55 00. A single digit left
    // at the end is dropped.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

Bytes pattern(std::size_t n, unsigned seed)
{
    Bytes out(n, '\0');
    // The multiplier is odd, so different seeds give different start values. The steps below are a
    // xorshift generator, which would stay at 0 if it started there.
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

bool have_sha256sum() { return SHA256SUM_PATH[0] != '\0'; }

std::string sha256sum(const fs::path& path)
{
    if (!have_sha256sum())
        return "";
    const RunResult r = run_program(SHA256SUM_PATH, {"-b", path.string()});
    // The digest leads the output line, before the file name, so fewer than 64 characters cannot
    // hold one.
    if (r.status != 0 || r.out.size() < 64)
        throw std::runtime_error("sha256sum failed on " + path.string() + ": " + r.err);
    return r.out.substr(0, 64);
}

std::string sha256sum(const fs::path& path, const Bytes& bytes)
{
    write_file(path, bytes);
    return sha256sum(path);
}

namespace {

std::string dump_around(const Bytes& b, std::size_t at)
{
    std::ostringstream os;
    // Rounds down to a row of 16 and shows up to two rows: offset 0x25 gives rows 0x20 and 0x30.
    // Nothing is shown if the bytes end before the first row.
    const std::size_t start = at / 16 * 16;
    char line[24];
    for (std::size_t row = start; row < std::min(b.size(), start + 32); row += 16) {
        std::snprintf(line, sizeof line, "%06zx", row);
        os << "  " << line << ':';
        for (std::size_t i = row; i < std::min(b.size(), row + 16); ++i) {
            // Without the cast a negative char would print as ffffffff and not ff.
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
    // Stops at the end of the shorter string, so "ab" and "abc" differ at offset 2.
    const auto diff = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    if (diff.first == expected.end() && diff.second == actual.end())
        return ::testing::AssertionSuccess();
    const std::size_t at = static_cast<std::size_t>(diff.first - expected.begin());
    return ::testing::AssertionFailure() << "bytes differ at offset 0x" << std::hex << at << " (expected length 0x"
                                         << expected.size() << ", actual 0x" << actual.size() << ")\nexpected:\n"
                                         << dump_around(expected, at) << "actual:\n"
                                         << dump_around(actual, at);
}

std::string file_longer_than_its_bytes()
{
    for (const char* p : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/mm/transparent_hugepage/defrag",
                          "/sys/power/state", "/sys/kernel/profiling"}) {
        std::error_code ec;
        const auto stated = fs::file_size(p, ec);
        // On an error file_size returns the largest value, which would pass both comparisons, so
        // ec has to be checked.
        if (!ec && stated > 1 && read_file(p).size() < stated)
            return p;
    }
    return "";
}

std::string file_shorter_than_its_bytes()
{
    std::error_code ec;
    const char* p = "/proc/version";
    return fs::file_size(p, ec) == 0 && !ec && !read_file(p).empty() ? p : "";
}

std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    // A directory is listed in no fixed order.
    std::sort(out.begin(), out.end());
    return out;
}

void TempDirTest::SetUp()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    static const auto run = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string name =
        "velmora_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(run);
    std::replace(name.begin(), name.end(), '/', '_'); // parameterized test names
    dir_ = fs::temp_directory_path() / name;
    // A test repeated in the same process gets the same name, so what an earlier round left is
    // cleared first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
}

bool TempDirTest::make_linked_output() const
{
    fs::create_directory(path("sub"));
    write_file(path("sub/target"), "previous image");
    std::error_code ec;
    // The target is relative to the link's own folder, not to the working directory of this
    // process.
    fs::create_symlink("sub/target", path("link"), ec);
    return !ec;
}

void TempDirTest::TearDown()
{
    std::error_code ec;
    // With ec, a file that cannot be removed does not throw out of the teardown.
    fs::remove_all(dir_, ec);
}

} // namespace test
