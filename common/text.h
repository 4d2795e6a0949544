#pragma once

// Text that every report and message shares: numbers in hex, strings in JSON
// and in XML, one rule each.

#include <cstdint>
#include <string>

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
