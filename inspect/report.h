#pragma once

// The two reports of the image checker.

#include "common/text.h"
#include "inspect/inspect.h"

#include <string>

// The human-readable report of one file; failed checks one line each, its
// digests when taken and asked for (--sha256). A file that could not be read
// at all gives no report: its error goes to the program's error stream.
std::string report_text(const Report& report, bool digests);

// A boot header's four parameter bytes as reports write them: "01 02 03 04".
std::string parameter_text(const BootParams& params);

// The line of a failed check, as the text report gives it.
std::string failed_check_line(const Check& check);

// One JSON document for all files.
std::string report_json(const Report* reports, std::size_t count);
