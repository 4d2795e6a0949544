#pragma once

// The one shape of a failure in the library: what went wrong, of which kind,
// and the line of a text file that it concerns. Every front end prints it its
// own way, naming the file.

#include <cstdint>
#include <string>

enum class ErrorKind {
    malformed, // the file is not what its format allows
    no_data,   // it holds nothing to place
    too_large, // its bytes would not fit the image
    read,      // a read of it failed
    memory,    // no memory for it
};

struct Error {
    std::string message;
    std::uint64_t line = 0; // 0 when no line is concerned
    ErrorKind kind = ErrorKind::malformed;
};
