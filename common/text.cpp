/*
 * Turns values and raw bytes into text for JSON, XML and hex output. The JSON and XML escapers
 * share one UTF-8 check, so malformed input comes out as U+FFFD rather than as broken bytes. The
 * object and array builders take values that are already JSON and add only keys, separators and
 * brackets. The dump is built from the same hex helpers that serve single numbers and byte
 * strings.
 */
#include "common/text.h"

#include <algorithm>
#include <cstdio>

// digits is a minimum width without the prefix: 255 with 4 gives 0x00ff, and a larger value widens
// the text instead of being cut. upper changes the digits, never the "0x". The buffer leaves room
// for 21 digits, and a 64-bit value needs at most 16.
std::string hex_text(std::uint64_t value, int digits, bool upper)
{
    char text[24];
    std::snprintf(text, sizeof text, upper ? "0x%0*llX" : "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

namespace {

constexpr char replacement[] = "\xEF\xBF\xBD"; // U+FFFD

// The length of the well-formed UTF-8 sequence of two to four bytes at i, or
// 0 when there is none (a stray byte, an overlong form, a surrogate).
std::size_t utf8_sequence(const std::string& s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so none of
    // them counts as a lead byte.
    std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // Also proves that the continuation bytes lie within s, which the reads of s[i + 1] below rely
    // on.
    for (std::size_t k = 1; k < n; ++k)
        if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    if (n == 3 && ((c == 0xE0 && static_cast<unsigned char>(s[i + 1]) < 0xA0) ||
                   (c == 0xED && static_cast<unsigned char>(s[i + 1]) >= 0xA0)))
        return 0; // overlong, or a surrogate
    // F0 followed by less than 90 is overlong; F4 followed by 90 or more lies beyond U+10FFFF.
    if (n == 4 && ((c == 0xF0 && static_cast<unsigned char>(s[i + 1]) < 0x90) ||
                   (c == 0xF4 && static_cast<unsigned char>(s[i + 1]) >= 0x90)))
        return 0;
    return n;
}

} // namespace

std::string json_string(const std::string& s)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t n = utf8_sequence(s, i)) {
            out.append(s, i, n);
            i += n;
        } else {
            // Only one byte is skipped, so that valid text right after a bad byte survives: E2 82
            // 41 gives two replacements and then "A".
            out += replacement;
            ++i;
        }
    }
    return out + "\"";
}

std::string xml_text(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const std::size_t n = utf8_sequence(s, i);
            // U+FFFE and U+FFFF are no XML characters.
            const bool allowed = n > 0 && !(n == 3 && c == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
                                            static_cast<unsigned char>(s[i + 2]) >= 0xBE);
            if (allowed)
                out.append(s, i, n);
            else
                out += replacement;
            // A well-formed but forbidden U+FFFE is skipped whole and gives one replacement; a
            // malformed byte advances by one.
            i += n > 0 ? n : 1;
            continue;
        }
        ++i;
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += replacement;
            else
                out += static_cast<char>(c);
        }
    }
    return out;
}

// The result keeps its dot: "a.tar.GZ" gives ".gz", "name." gives "." and ".rc" gives ".rc". A dot
// before the last separator belongs to a folder, so "a.b/c" gives "". Only ASCII letters are
// lowered, whatever the locale.
std::string file_extension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find_first_of("/\\", dot) != std::string_view::npos)
        return "";
    std::string extension(name.substr(dot));
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension;
}

std::string size_text(std::uint64_t n)
{
    return std::to_string(n) + (n == 1 ? " byte (" : " bytes (") + hex_text(n, 1) + ")";
}

// json goes in unescaped, so it must already be valid JSON; only the key is quoted here. An empty
// text_ means no member yet, which is how the opening brace is written exactly once.
JsonObject& JsonObject::raw(const char* key, const std::string& json)
{
    text_ += (text_.empty() ? "{" : ", ") + json_string(key) + ": " + json;
    return *this;
}

// Returns the members so far followed by the key, for a value that the caller writes itself. text_
// stays unchanged, so the key is not recorded in the object.
std::string JsonObject::open(const char* key) const
{
    return (text_.empty() ? "{" : text_ + ", ") + json_string(key) + ": ";
}

// Returns the value with the separator it needs in front, and keeps only the count. The pieces
// must therefore be written out in the order of the calls.
std::string JsonArray::add(const std::string& value)
{
    const char* before = layout_ == a_line_each ? (count_ > 0 ? ",\n  " : "\n  ") : (count_ > 0 ? ", " : "");
    ++count_;
    return before + value;
}

std::string json_array(const std::vector<std::string>& values, JsonArray::Layout layout)
{
    JsonArray array(layout);
    std::string out(1, JsonArray::open);
    for (const std::string& value : values)
        out += array.add(value);
    return out + array.close();
}

std::string hex_bytes(const std::uint8_t* bytes, std::size_t size, const char* separator)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0)
            out += separator;
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

std::string hex_dump(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size, std::size_t per_line)
{
    constexpr std::size_t group = 8;
    // With zero bytes a line the loop below would never advance.
    per_line = std::max<std::size_t>(per_line, 1);
    // "xx " a byte, and a space more between groups of eight
    const std::size_t hex_width = 3 * per_line + (per_line - 1) / group;
    std::string out;
    for (std::size_t line = 0; line < size; line += per_line) {
        const std::uint8_t* p = bytes + line;
        const std::size_t n = std::min(per_line, size - line);
        std::string hex;
        for (std::size_t i = 0; i < n; i += group)
            hex += (i ? "  " : "") + hex_bytes(p + i, std::min(group, n - i), " ");
        // Pads a short last line so that its ASCII column lines up. For 16 bytes a line the width
        // is 3 * 16 + 1 = 49, one more than the 48 characters of a full line.
        hex.resize(hex_width, ' ');
        std::string ascii;
        for (std::size_t i = 0; i < n; ++i)
            ascii += p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '.';
        out += hex_text(offset + line, 8) + "  " + hex + " " + ascii + "\n";
    }
    return out;
}
