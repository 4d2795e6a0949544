#pragma once

#include <cstdint>
#include <cstdio>

// What a path names, looked at before it is opened: opening a FIFO for reading
// blocks, and the length of a pipe, device or directory means nothing.
enum class PathKind { missing, regular, other };
PathKind path_kind(const char* path);

// Moves the stream to its end and returns that position; -1 when it cannot be
// told. 64-bit on every platform.
std::int64_t end_position(std::FILE* stream);

// Moves the stream to an offset from its start; 64-bit on every platform.
bool seek_to(std::FILE* stream, std::int64_t offset);

// Removes a partly written output. Only a regular file is removed; a device
// or a link that was named as the output stays.
void remove_partial_output(const char* path);
