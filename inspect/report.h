#pragma once

// The two reports of the image checker.

#include "inspect.h"

#include <string>

// The human-readable report of one file; failed checks one line each. A file
// that could not be read at all gives no report: its error goes to the
// program's error stream.
std::string report_text(const Report& report);

// One JSON document for all files.
std::string report_json(const Report* reports, std::size_t count);
