#pragma once

#include "inspect.h"

#include <string>

// One file's outcome: its report, or why it could not be read.
struct FileReport {
    std::string path;
    bool readable;
    std::string error; // when not readable
    Report report;
};

// The human-readable report of one file; failed checks one line each.
std::string report_text(const FileReport& file);

// One JSON document for all files.
std::string report_json(const FileReport* files, std::size_t count);
