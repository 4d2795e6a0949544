#pragma once

// A command's options as NAME VALUE pairs and its positional arguments.

#include "common/error.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct Arguments {
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> positional;
    bool help = false;
};

// `flags` take no value; every other option in `known` takes one, also as
// --NAME=VALUE; `--` ends the options. A usage error names the option.
std::optional<Error> split_arguments(int argc, char* const argv[], const std::vector<std::string>& known,
                                     const std::vector<std::string>& flags, Arguments& out);
// The value of an option given once; none when it is not given.
const std::string* option(const Arguments& args, const std::string& name);
bool flag(const Arguments& args, const std::string& name);
// The value of an option given once, as a copy; none when it is not given.
std::optional<std::string> value(const Arguments& args, const std::string& name);
// The first positional argument, and those after it.
std::optional<std::string> first(const Arguments& args);
std::vector<std::string> rest(const Arguments& args, std::size_t from = 1);
