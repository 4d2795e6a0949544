#pragma once

// The two reports of the image checker.

#include "common/text.h"
#include "inspect/inspect.h"

#include <string>
#include <vector>

// The human-readable report of one file; failed checks one line each, its
// digests when taken and asked for (--sha256). A file that could not be read
// at all gives no report: its error goes to the program's error stream.
std::string report_text(const Report& report, bool digests);

// What the file is, as the report's first line says it after the path:
// "download image, 20480 bytes", with where a file with addresses holds it.
std::string headline_text(const Report& report);

// The report's last line: "all checks hold", "N checks fail", or that the
// file is of neither format.
std::string verdict_text(const Report& report);

// The digests taken, one row each: the image's, then each region's as the
// image stores it, with the bytes it covers; the digest's hex text, or why
// there is none. Empty when no digests were taken.
struct DigestRow {
    std::string region, covers, digest;
};
std::vector<DigestRow> digest_rows(const Report& report);

// A boot header's four parameter bytes as reports write them: "01 02 03 04".
std::string parameter_text(const BootParams& params);

// The line of a failed check, as the text report gives it.
std::string failed_check_line(const Check& check);

// One JSON document for all files.
std::string report_json(const Report* reports, std::size_t count);
