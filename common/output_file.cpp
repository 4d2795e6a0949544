// The output writer's logic shared by both systems: options, writes, errors,
// temporary names and the files that a signal removes.

#include "common/output_file.h"

#include "common/files.h"
#include "common/output_file_system.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <system_error>
#include <type_traits>

namespace fs = std::filesystem;

namespace output_file_detail {

namespace {

// `.` + NAME + `.tmp-` + the suffix.
constexpr std::size_t suffix_length = 6;
constexpr std::size_t fixed_length = 1 + 5 + suffix_length;

// Where a name may be cut: not inside a UTF-8 sequence or a UTF-16 pair.
bool continues_character(fs::path::value_type c)
{
    const std::uint32_t unit = static_cast<std::make_unsigned_t<fs::path::value_type>>(c);
    // In UTF-8 the bytes 0x80 to 0xBF continue a character: of C3 A9 only A9 does. In UTF-16 it is
    // the second half of a pair.
    return sizeof c == 1 ? (unit & 0xC0) == 0x80 : unit >= 0xDC00 && unit <= 0xDFFF;
}

// A run writes its outputs one after another, so a few places are plenty.
constexpr int max_pending = 8;
// A null name marks a free place.
struct Pending {
    std::atomic<int> folder{-1};
    std::atomic<const fs::path::value_type*> name{nullptr};
};
Pending pending[max_pending];

// No handler of ours removes temporary files (output_files_leave_signals).
std::atomic<bool> signals_left{false};

} // namespace

fs::path temp_name(const fs::path& name, std::size_t name_max)
{
    static std::mt19937_64 generator{std::random_device{}()};
    fs::path::string_type kept = name.native();
    // With a name_max of 255 this leaves 255 - 12 = 243 units for NAME.
    const std::size_t room = name_max > fixed_length ? name_max - fixed_length : 0;
    if (kept.size() > room) {
        std::size_t cut = room;
        // kept[cut] is the first unit dropped; while it continues a character, the cut would split
        // that character, so it moves back to the character's start.
        while (cut > 0 && continues_character(kept[cut]))
            --cut;
        kept.resize(cut);
    }
    std::string suffix;
    // Takes base-36 digits from the lowest up; a number that runs out early gives 'a' for the
    // rest.
    for (std::uint64_t x = generator(); suffix.size() < suffix_length; x /= 36)
        suffix += "abcdefghijklmnopqrstuvwxyz0123456789"[x % 36];
    fs::path temp = ".";
    temp += kept;
    temp += ".tmp-" + suffix;
    return temp;
}

std::string errno_text(int error_number) { return std::generic_category().message(error_number); }

bool add_pending(int folder, const fs::path& name)
{
    // Without a handler nothing reads the list, and outputs written at once
    // on several threads need no place in it.
    if (signals_left)
        return true;
    install_cleanup_handlers();
    for (Pending& p : pending)
        if (p.name.load() == nullptr) {
            p.folder = folder;
            p.name = name.c_str();
            return true;
        }
    return false;
}

void drop_pending(const fs::path& name)
{
    // Compares pointers, not text: pass the very path object given to add_pending, before it is
    // cleared or reassigned.
    for (Pending& p : pending)
        if (p.name.load() == name.c_str())
            p.name = nullptr;
}

void remove_pending_files()
{
    for (Pending& p : pending)
        if (const fs::path::value_type* name = p.name.load())
            remove_pending_file(p.folder.load(), name);
}

} // namespace output_file_detail

void output_files_leave_signals() { output_file_detail::signals_left = true; }

namespace {

constexpr int stdout_descriptor = 1;

} // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::commit()
{
    // Nothing is open: a failed open keeps its own reason, while a second commit or one without an
    // open gets EBADF.
    if (stream_ == nullptr)
        return error_.empty() ? fail_errno(EBADF) : false;
    bool ok = !failed_;
    // Empties the stream's buffer first, because the sync in make_durable reaches only bytes
    // already handed to the system.
    if (ok && std::fflush(stream_) != 0)
        ok = fail_errno(errno);
    ok = ok && make_durable();
    // Closed even after a failure, and before place, so that an error reported by the close still
    // keeps the file from getting its name.
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (ok && closed != 0)
        ok = fail_errno(errno);
    ok = ok && place();
    // After a successful place temp_name_ is empty, so this only releases what is left; after a
    // failure it also removes the temporary file.
    discard();
    return ok;
}

void OutputFile::discard()
{
    if (stream_ != nullptr)
        std::fclose(stream_);
    stream_ = nullptr;
    remove_temporary();
}

bool OutputFile::open(const char* path, const OutputOptions& options)
{
    // An object may be opened again; an earlier output not yet committed is dropped here.
    discard();
    failed_ = false;
    error_.clear();
    no_replace_ = options.no_replace;
    const bool dash = options.dash_is_stdout && std::strcmp(path, "-") == 0;
    const bool ok = dash ? open_descriptor(stdout_descriptor) : open_path(path, options);
    // Cleans up whatever a half-done open left behind; error_ is not touched, so the reason
    // survives.
    if (!ok)
        discard();
    return ok;
}

bool OutputFile::open_direct(const char* path)
{
    stream_ = std::fopen(path, "wb"); // a device or FIFO takes the bytes as they come
    return stream_ != nullptr || fail_errno(errno);
}

bool OutputFile::write(const void* data, std::size_t size)
{
    if (stream_ == nullptr || failed_)
        return false;
    if (size > 0 && std::fwrite(data, 1, size, stream_) != size)
        return fail_errno(errno);
    return true;
}

bool OutputFile::write_at(std::uint64_t offset, const void* data, std::size_t size)
{
    // This refusal also marks the output failed, so a later commit returns false.
    if (!positioned())
        return fail("the output takes its bytes in order only");
    if (stream_ == nullptr || failed_)
        return false;
    if (!seek_to(stream_, static_cast<std::int64_t>(offset)))
        return fail_errno(errno);
    return write(data, size);
}

bool OutputFile::fail(std::string reason)
{
    if (!failed_) // the first failure is the cause of any that follow
        error_ = std::move(reason);
    // Stays set until the next open, which makes later writes return at once and commit discard
    // the output.
    failed_ = true;
    return false;
}

bool OutputFile::fail_errno(int error_number) { return fail(output_file_detail::errno_text(error_number)); }

WriteResult write_output_file(const char* path, const void* data, std::size_t size, const OutputOptions& options,
                              std::string* error)
{
    OutputFile out;
    WriteResult result = WriteResult::ok;
    // On any failure the temporary file is gone by the time out is destroyed, at the latest.
    if (!out.open(path, options))
        result = WriteResult::open_failed;
    else if (!out.write(data, size) || !out.commit())
        result = WriteResult::write_failed;
    if (error != nullptr)
        *error = out.error();
    return result;
}
