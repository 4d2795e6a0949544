/*
 * Prints the comparison of two images and returns its status. The DiffWriter is started with the
 * verdict of same_bytes, filled by diff_images only when the bytes differ, then finished. Standard
 * output is closed at the end, so callers cannot print there afterwards.
 */
#include "cli/compare.h"
#include "cli/command_line.h"

#include "common/files.h"
#include "inspect/diff_report.h"

#include <cstdio>

int print_comparison(const std::string& name_a, const DiffImage& a, const std::string& name_b, const DiffImage& b,
                     bool all, bool json)
{
    // Byte for byte first: it decides the status, and identical images need
    // nothing more.
    const auto same = same_bytes(a.bytes, b.bytes);
    // No value means a failed read, not a difference; *same may be used only after this test.
    if (!same)
        return print_error(exit_usage, "a read failed: " + name_a + " / " + name_b);
    DiffWriter w(json, [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); });
    w.start(name_a, name_b, comparison_name(comparison_of(a.report, b.report)), *same);
    if (!*same && !diff_images(a, b, all, w))
        return print_error(exit_usage, "a read failed: " + name_a + " / " + name_b);
    w.finish(*same);
    if (!close_stdout())
        return print_error(exit_usage, "cannot write the report to standard output");
    return *same ? exit_ok : exit_failed;
}
