#pragma once

// The two shapes of a job's failure, for the jobs' own files: a value that is
// missing or malformed (a usage error), and anything else, of its kind. Each
// concerns a field, the option's name without dashes.

#include "common/error.h"

#include <string>
#include <utility>

inline Error usage(std::string message, std::string field)
{
    return Error{std::move(message), 0, ErrorKind::usage, std::move(field)};
}

inline Error failed(std::string message, std::string field, ErrorKind kind = ErrorKind::malformed)
{
    return Error{std::move(message), 0, kind, std::move(field)};
}

// An error from elsewhere (a reader, a JobIo), as concerning `field`.
inline Error concerning(Error error, std::string field)
{
    error.field = std::move(field);
    return error;
}
