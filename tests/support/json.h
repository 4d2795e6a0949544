#pragma once

// A JSON reader for the tests, to check a program's JSON as a whole document
// and look values up by path. Strict: one value, nothing after it but blanks,
// no duplicate names in an object.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace test {

struct Json {
    enum class Type { null, boolean, number, string, array, object };
    Type type = Type::null;
    bool boolean = false;
    double number = 0;
    std::string text; // a string's value, or a number as written
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members; // in their order

    // The value at a path of names and indexes, "files[0].download.apps[1]";
    // throws std::out_of_range naming the path when there is none.
    const Json& at(const std::string& path) const;
    // A number that is a whole number from 0 to 2^64-1; throws otherwise.
    std::uint64_t integer() const;
};

// The value of a whole document; throws std::runtime_error that names the
// offset where it is not JSON.
Json parse_json(const std::string& document);

} // namespace test
