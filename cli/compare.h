#pragma once

// Two images compared as diff compares them, the report printed on standard
// output (text, or JSON), for diff and for build's and wrap's --verify.

#include "inspect/diff.h"

#include <string>

// Returns 0 when the images are identical byte for byte, 1 when they differ,
// 2 when a read fails or the report cannot be written (said on standard error).
int print_comparison(const std::string& name_a, const DiffImage& a, const std::string& name_b, const DiffImage& b,
                     bool all, bool json);
