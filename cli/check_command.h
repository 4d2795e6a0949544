#pragma once

// The checker's job on the command line, for every program that offers it:
//   [--json] [--sha256] [--input-format F] FILE...   -h | --help   --version
// --json always gives the digests, --sha256 adds them to the text report.
// Reports go to standard output, the errors of files that cannot be read to
// standard error. The status: 0 when every file is an image whose checks
// hold, 1 when a check fails or a file is of neither format, 2 for a usage
// error, a file that cannot be used or a report that cannot be written.

#include "cli/command.h"

#include <string>
#include <vector>

inline const std::vector<std::string> check_options = {"--input-format"};
inline const std::vector<std::string> check_flags = {"--json", "--sha256", "--version"};

Outcome check_job(const Arguments& args, FileJobIo& io);
