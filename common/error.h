#pragma once

// The one shape of a failure in the library: what went wrong, of which kind,
// the line of a text file and the field it concerns. Every front end prints it
// its own way, naming the file where the message does not.

#include <cstdint>
#include <string>
#include <utility>

enum class ErrorKind {
    malformed, // the file is not what its format allows
    no_data,   // it holds nothing to place
    too_large, // its bytes would not fit the image
    read,      // a read of it failed
    memory,    // no memory for it
    usage,     // a value the user gave is missing or malformed
    output,    // the output cannot be written
};

// The kind as the packages name it ("usage", "no_data", ...).
constexpr const char* kind_name(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::malformed:
        return "malformed";
    case ErrorKind::no_data:
        return "no_data";
    case ErrorKind::too_large:
        return "too_large";
    case ErrorKind::read:
        return "read";
    case ErrorKind::memory:
        return "memory";
    case ErrorKind::usage:
        return "usage";
    case ErrorKind::output:
        break;
    }
    return "output";
}

struct Error {
    std::string message;
    std::uint64_t line = 0; // 0 when no line is concerned
    ErrorKind kind = ErrorKind::malformed;
    std::string field = {}; // the option it concerns, without dashes ("addr1"); "" for none
};

// The one wording of a read that failed: "NAME: cannot be read: REASON", the
// reason as the system told it where the read failed.
inline Error read_error(const std::string& name, const std::string& reason, std::string field = {})
{
    return Error{name + ": cannot be read" + (reason.empty() ? "" : ": " + reason), 0, ErrorKind::read,
                 std::move(field)};
}

// The same, from a reader that does not know the file's name (the job adds it).
inline Error read_error(const std::string& reason)
{
    return Error{"cannot be read" + (reason.empty() ? "" : ": " + reason), 0, ErrorKind::read};
}

// Why a file that changed while it was read failed its read.
inline constexpr char changed_text[] = "it changed while it was read";
