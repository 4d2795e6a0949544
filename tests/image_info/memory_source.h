#pragma once

// An image held in memory as the checker's Source. A read outside the bytes
// held is a fault of the checker: it stops the test at once.

#include "inspect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

inline Source memory_source(const std::string& bytes)
{
    return Source{bytes.size(), [&bytes](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                      if (offset > bytes.size() || n > bytes.size() - offset) {
                          std::fprintf(stderr, "read of %zu bytes at %llu outside %zu bytes\n", n,
                                       static_cast<unsigned long long>(offset), bytes.size());
                          std::abort();
                      }
                      std::memcpy(out, bytes.data() + offset, n);
                      return true;
                  }};
}
