#pragma once

// Text that every report and message shares: numbers and bytes in hex, JSON
// strings and documents, XML text, one rule each.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A number as reports and messages write it: 0x and at least `digits` hex
// digits, lower case unless asked.
std::string hex_text(std::uint64_t value, int digits = 1, bool upper = false);

// A file name's extension in lower case, from its last dot ("" when the last
// part of the path has none): "boot.HEX" gives ".hex".
std::string file_extension(std::string_view name);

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
    // A number, or null when there is none.
    JsonObject& num(const char* key, const std::optional<std::uint64_t>& value)
    {
        return value ? num(key, *value) : null(key);
    }
    JsonObject& flag(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
    JsonObject& null(const char* key) { return raw(key, "null"); }
    // A member whose value is JSON already (an array, an object).
    JsonObject& raw(const char* key, const std::string& json);
    std::string text() const { return text_.empty() ? "{}" : text_ + "}"; }

    // For an object whose last member is written in pieces as they come: the
    // object so far and that member's key; its value follows, then `close`.
    std::string open(const char* key) const;
    static constexpr char close = '}';

private:
    std::string text_;
};

// A JSON array of values that are JSON already, written a value at a time:
// `open`, then add() for each value, then close(). The values sit on one line,
// [a, b], or each on a line of its own, indented by two spaces, as the
// reports list files and differences:
// [
//   a,
//   b
// ]
class JsonArray {
public:
    enum Layout { one_line, a_line_each };
    explicit JsonArray(Layout layout = one_line) : layout_(layout) {}

    static constexpr char open = '[';
    // The text that adds a value, or the beginning of one written in pieces.
    std::string add(const std::string& value);
    std::string close() const { return layout_ == a_line_each ? "\n]" : "]"; }

private:
    Layout layout_;
    std::size_t count_ = 0;
};

// A whole JSON array of values that are JSON already.
std::string json_array(const std::vector<std::string>& values, JsonArray::Layout layout = JsonArray::one_line);

// Bytes as two lowercase hex digits each, `separator` between them:
// "0aff", or "0a ff" with " ".
std::string hex_bytes(const std::uint8_t* bytes, std::size_t size, const char* separator = "");

// Bytes as a hex dump, `per_line` a line (16 unless told; fewer for a narrow
// window): the offset of the line's first byte (0x and at least 8 hex
// digits), two spaces, the bytes in hex, each followed by a space and every
// eighth that is not a line's last by two, then a space and the bytes as
// ASCII, '.' for any that is not printable. A short last line is padded, so
// that its ASCII column lines up:
// 0x00000000  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP
constexpr std::size_t hex_dump_line = 16;
std::string hex_dump(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size,
                     std::size_t per_line = hex_dump_line);
