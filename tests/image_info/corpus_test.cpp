// Replays the fuzzing corpus through the checker and both reports.

#include "inspect.h"
#include "memory_source.h"
#include "report.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Inspects each file of the corpus directory and writes its text and JSON reports, which must not
// be empty whatever the verdict. At least one seed has to be found, so an empty directory fails.
TEST(FuzzCorpus, EverySeedIsHandled)
{
    std::size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR)) {
        const test::Bytes bytes = test::read_file(entry.path());
        const FileReport f{entry.path().filename().string(), true, "", inspect_image(memory_source(bytes))};
        EXPECT_FALSE(report_text(f).empty());
        EXPECT_FALSE(report_json(&f, 1).empty());
        ++seeds;
    }
    EXPECT_GT(seeds, 0u);
}

} // namespace
