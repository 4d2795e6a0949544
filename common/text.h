#pragma once

// Text that every report and message shares: numbers in hex, strings in JSON
// and in XML, one rule each.

#include <cstdint>
#include <string>
#include <vector>

// A number as reports and messages write it: 0x and at least `digits` hex
// digits, lower case unless asked.
std::string hex_text(std::uint64_t value, int digits = 1, bool upper = false);

// A size as reports give it: "4096 bytes (0x1000)", "1 byte (0x1)".
std::string size_text(std::uint64_t n);

// A JSON string. Bytes that are no valid UTF-8, such as those of a file name
// in another encoding, become U+FFFD, so that the document is valid UTF-8.
std::string json_string(const std::string& text);

// Text for XML (and HTML) content and attribute values: & < > " ' as
// references; bytes that are no valid UTF-8, and characters that XML 1.0
// does not allow (controls other than tab, LF and CR; U+FFFE, U+FFFF), become
// U+FFFD, so that the document is well-formed UTF-8 whatever a file name holds.
std::string xml_text(const std::string& text);

// A JSON object written member by member, in order: {"key": value, ...}, the
// one form of every JSON document the programs and the page give.
class JsonObject {
public:
    JsonObject& str(const char* key, const std::string& value) { return raw(key, json_string(value)); }
    JsonObject& num(const char* key, std::uint64_t value) { return raw(key, std::to_string(value)); }
    JsonObject& flag(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
    // A member whose value is JSON already (an array, an object, null).
    JsonObject& raw(const char* key, const std::string& json);
    std::string text() const { return text_.empty() ? "{}" : text_ + "}"; }

private:
    std::string text_;
};

// A JSON array of values that are JSON already: [a, b].
std::string json_array(const std::vector<std::string>& values);
