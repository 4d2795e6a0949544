#pragma once

// Random access to bytes, wherever they are: a file read piece by piece, or a
// buffer in memory. The readers and the checker work through it, so that one
// piece of code serves files of any size and bytes already held.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

struct Source {
    std::uint64_t size;
    // Reads n bytes at an offset within the size; false on an I/O error.
    std::function<bool(std::uint64_t offset, std::uint8_t* out, std::size_t n)> read;
    // Why the last read that failed did, in the system's words, as it was
    // told at the failure; "" when no reason is known (bytes in memory).
    std::function<std::string()> failure = [] { return std::string(); };
};

// Bytes held in memory; the caller keeps them alive while the source is used.
inline Source bytes_source(const std::uint8_t* data, std::size_t size)
{
    return Source{size, [data, size](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                      if (offset > size || n > size - offset)
                          return false;
                      if (n > 0)
                          std::memcpy(out, data + offset, n);
                      return true;
                  }};
}
