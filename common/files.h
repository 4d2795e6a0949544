#pragma once

// Files as the programs use them: what a path names, inputs measured and read
// to exactly their length, and streams that close themselves.

#include "common/error.h"
#include "common/source.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_file(const char* path, const char* mode);

// What a path names, looked at before it is opened: opening a FIFO for reading
// blocks, and the length of a pipe, device or directory means nothing.
enum class PathKind { missing, regular, other };
PathKind path_kind(const char* path);

// True when both paths name one existing file, however spelled or linked.
bool same_file(const char* a, const char* b);

// True when standard output is the existing file at path, by whatever route it
// was opened (a redirection such as `1<>FILE` included): by device and inode,
// or by volume and file index on Windows.
bool standard_output_is(const char* path);

// Opens the regular file at `path` for reading and tells its size. The one
// wording of a file that cannot be used, naming it: "PATH: not a regular
// file", "PATH: cannot be opened: REASON", "PATH: cannot tell its size",
// "PATH: cannot be read: REASON", and for a file that gives bytes past the
// size it tells, as those of /proc do (which tell 0), "PATH: holds more bytes
// than its size tells (a file of the system, such as /proc): copy it to a
// regular file first".
std::optional<Error> open_input_file(const std::string& path, File& file, std::uint64_t& size);

// Moves the stream to its end and returns that position; -1 when it cannot be
// told. 64-bit on every platform.
std::int64_t end_position(std::FILE* stream);

// Moves the stream to an offset from its start; 64-bit on every platform.
bool seek_to(std::FILE* stream, std::int64_t offset);

// Reads n bytes at an offset; false when they cannot all be read.
bool read_at(std::FILE* stream, std::uint64_t offset, std::uint8_t* dest, std::size_t n);

// The stream as a Source of `size` bytes. Reads that follow one another need
// no seek between them. A read that reaches the last byte fails unless the
// file ends there, as one that passes the file's end does: the file has
// changed since it was measured. The source's failure() tells why the last
// failed read did. The stream must outlive the source.
Source file_source(std::FILE* stream, std::uint64_t size);

// The length of an input: 0 when it cannot be opened (its read then says so),
// -1 when it has no length that can be told (not a regular file).
std::int64_t file_size_of(const char* path);

enum class ReadResult { ok, open_failed, read_failed };

// Inputs are read in pieces of this size, a multiple of 4 that stays in the
// processor's cache, so that a piece can be worked on while it is there.
inline constexpr std::size_t read_piece_size = 256 * 1024;
using PieceHandler = std::function<void(std::uint8_t* piece, std::size_t size)>;

// Reads exactly count bytes from the stream's position and checks that the
// stream ends there: an input that delivers fewer or more bytes than it was
// measured to hold has changed or lied about its length, and fails. Each
// piece goes to on_piece, if given, as soon as it has arrived.
bool read_exactly(std::FILE* stream, std::uint8_t* dest, std::size_t count, const PieceHandler& on_piece = {});

// Opens the file and reads it as read_exactly does.
ReadResult read_whole_file(const char* path, std::uint8_t* dest, std::size_t count, const PieceHandler& on_piece = {});

// Flushes and closes standard output; false when anything written to it since
// the start was lost.
bool close_stdout();
