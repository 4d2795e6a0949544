#pragma once

#include <cstdint>

// Whole-file transfers of the builder. Each call opens, uses and closes its
// file; none prints anything, the caller reports by the result.
enum class FileResult { ok, open_failed, read_failed, write_failed };

// Length of an input in bytes; 0 when it cannot be opened (the later read
// reports that); -1 when its length cannot be told: not a regular file, or
// 2 GiB and more.
std::int32_t file_size_of(const char* path);

// Reads up to count bytes to dest. A file shorter than count leaves the rest
// of dest as it was; only an I/O error fails.
FileResult read_whole_file(const char* path, std::uint8_t* dest, std::int32_t count);

// Creates or empties the file and writes count bytes. When the bytes cannot
// all be written, flushed and closed, a regular file is removed again so that
// no partial image remains.
FileResult write_whole_file(const char* path, const std::uint8_t* src, std::int32_t count);

// Reads and discards one character of standard input; returns at once at end
// of input.
void wait_for_keystroke();
