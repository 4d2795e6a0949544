#pragma once

// An image held in memory as the checker's Source, for the tests and the fuzz
// target. A read outside the bytes held is a fault of the checker: it stops
// the run at once.

#include "inspect/inspect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

inline Source memory_source(const std::uint8_t* data, std::size_t size)
{
    return Source{size, [data, size](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                      if (offset > size || n > size - offset) {
                          std::fprintf(stderr, "read of %zu bytes at %llu outside %zu bytes\n", n,
                                       static_cast<unsigned long long>(offset), size);
                          std::abort();
                      }
                      std::memcpy(out, data + offset, n);
                      return true;
                  }};
}

inline Source memory_source(const std::string& bytes)
{
    return memory_source(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
