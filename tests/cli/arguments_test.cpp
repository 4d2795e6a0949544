// The option parser of the modern programs, on argument lists in memory: each
// row the arguments, and the options and positional arguments they give, or
// the usage error with the option it concerns.

#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Words = std::vector<std::string>;

struct Row {
    Words argv;
    Pairs options;
    Words positional;
    bool help;
    const char* error; // the usage error; none when the arguments parse
    const char* field; // the option it concerns
};

TEST(Arguments, SplitIntoOptionsAndPositionalOrARefusalNamingTheOption)
{
    const Row rows[] = {
        {{}, {}, {}, false, nullptr, ""},
        {{"a", "-o", "out", "b"}, {{"-o", "out"}}, {"a", "b"}, false, nullptr, ""},
        {{"--base=0x10", "--json"}, {{"--base", "0x10"}, {"--json", ""}}, {}, false, nullptr, ""},
        // A value that looks like an option is still the option's value.
        {{"-o", "--json"}, {{"-o", "--json"}}, {}, false, nullptr, ""},
        {{"--base="}, {{"--base", ""}}, {}, false, nullptr, ""},
        // After --, and for "-" alone, everything is positional.
        {{"--", "-o", "--json"}, {}, {"-o", "--json"}, false, nullptr, ""},
        {{"-", "-o", "-"}, {{"-o", "-"}}, {"-"}, false, nullptr, ""},
        {{"-h"}, {}, {}, true, nullptr, ""},
        {{"x", "--help"}, {}, {"x"}, true, nullptr, ""},
        {{"--bogus"}, {}, {}, false, "unknown option --bogus", "bogus"},
        {{"-x"}, {}, {}, false, "unknown option -x", "x"},
        {{"-o"}, {}, {}, false, "-o needs a value", "o"},
        {{"--json=1"}, {}, {}, false, "--json takes no value", "json"},
        {{"-o", "a", "-o", "b"}, {}, {}, false, "-o is given twice", "o"},
        {{"--base=1", "--base", "2"}, {}, {}, false, "--base is given twice", "base"},
        // -o=VALUE is no long option: the name is all of it.
        {{"-o=out"}, {}, {}, false, "unknown option -o=out", "o=out"},
    };
    for (const Row& row : rows) {
        std::string trace;
        std::vector<char*> argv;
        for (const std::string& word : row.argv) {
            trace += word + " ";
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        SCOPED_TRACE(trace);
        Arguments args;
        const auto error =
            split_arguments(static_cast<int>(argv.size()), argv.data(), {"-o", "--base"}, {"--json"}, args);
        if (row.error) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->message, row.error);
            EXPECT_EQ(error->field, row.field);
            EXPECT_EQ(error->kind, ErrorKind::usage);
            continue;
        }
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(args.options, row.options);
        EXPECT_EQ(args.positional, row.positional);
        EXPECT_EQ(args.help, row.help);
    }
}

} // namespace
