// Replays the fuzzing corpus through the checker and both reports: each seed
// is recognised as what it is and gets its verdict.

#include "inspect/inspect.h"
#include "inspect/report.h"
#include "tests/reference/memory_source.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

struct Expected {
    Format format;
    bool ok;
};

TEST(FuzzCorpus, EverySeedGetsItsFormatAndVerdict)
{
    const std::map<std::string, Expected> seeds = {
        {"download-small.bin", {Format::download, true}}, {"download-smallest.bin", {Format::download, true}},
        {"boot-plain.img", {Format::boot, true}},         {"boot-swapped.img", {Format::boot, true}},
        {"random.bin", {Format::unknown, false}},
    };
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(FUZZ_CORPUS_DIR) + "/image_info")) {
        const std::string name = entry.path().filename().string();
        const test::Bytes bytes = test::read_file(entry.path());
        Report r = inspect_image(memory_source(bytes));
        r.path = name;
        const auto expected = seeds.find(name);
        if (expected == seeds.end())
            continue; // a seed that the fuzzer found; it only has to be handled
        ++seen;
        EXPECT_EQ(r.format, expected->second.format) << name;
        EXPECT_EQ(image_ok(r), expected->second.ok) << name;
        EXPECT_EQ(report_text(r, true).substr(0, name.size() + 2), name + ": ") << name;
        const std::string verdict = expected->second.ok ? "\"ok\": true" : "\"ok\": false";
        EXPECT_NE(report_json(&r, 1).find(verdict), std::string::npos) << name;
    }
    EXPECT_EQ(seen, seeds.size());
}

} // namespace
