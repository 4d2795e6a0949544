#include "text.h"

#include <cstdio>

std::string hex_text(std::uint64_t value, int digits, bool upper)
{
    char text[24];
    std::snprintf(text, sizeof text, upper ? "0x%0*llX" : "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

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
        } else {
            // Length of a well-formed UTF-8 sequence starting here, or 0.
            std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
            for (std::size_t k = 1; k < n; ++k)
                if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                    n = 0;
            if (n == 3 && ((c == 0xE0 && static_cast<unsigned char>(s[i + 1]) < 0xA0) ||
                           (c == 0xED && static_cast<unsigned char>(s[i + 1]) >= 0xA0)))
                n = 0; // overlong, or a surrogate
            if (n == 4 && ((c == 0xF0 && static_cast<unsigned char>(s[i + 1]) < 0x90) ||
                           (c == 0xF4 && static_cast<unsigned char>(s[i + 1]) >= 0x90)))
                n = 0;
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(s, i, n);
                i += n;
            }
        }
    }
    return out + "\"";
}
