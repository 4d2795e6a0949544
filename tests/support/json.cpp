/*
 * Turns JSON text into a tree of Json values by recursive descent and looks values up in that
 * tree. parse_json() runs a Parser whose methods all move one shared offset, at_, forward through
 * the text; value() calls itself for the elements of arrays and objects. The first violation
 * throws with the current offset, so no partial tree gets out. Numbers are kept both as a double
 * and as written, which lets Json::integer() read large values exactly.
 */
#include "tests/support/json.h"

#include <cstdlib>

namespace test {

namespace {

class Parser {
public:
    explicit Parser(const std::string& s) : s_(s) {}

    Json document()
    {
        Json v = value();
        blanks();
        if (at_ < s_.size())
            fail("text after the value");
        return v;
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::runtime_error("not JSON at offset " + std::to_string(at_) + ": " + what);
    }
    void blanks()
    {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    // Blanks are skipped even when the character does not match, so a failed take() can still move
    // at_.
    bool take(char c)
    {
        blanks();
        if (at_ < s_.size() && s_[at_] == c)
            return ++at_, true;
        return false;
    }
    void expect(char c)
    {
        if (!take(c))
            fail(std::string("expected '") + c + "'");
    }
    // Does not check where the word ends: "nulls" matches null, and the leftover s is refused by
    // whoever reads on. at_ must not be past the end of the text, or compare() throws.
    bool word(const char* w)
    {
        const std::string t(w);
        if (s_.compare(at_, t.size(), t) != 0)
            return false;
        at_ += t.size();
        return true;
    }
    bool digit() const { return at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9'; }
    void digits()
    {
        if (!digit())
            fail("expected a digit");
        while (digit())
            ++at_;
    }

    Json value()
    {
        blanks();
        // Starts with type null, which is why the null branch below has nothing to set.
        Json v;
        if (at_ >= s_.size())
            fail("expected a value");
        const char c = s_[at_];
        if (c == '{') {
            v.type = Json::Type::object;
            ++at_;
            // The empty object is handled apart, because after '{' or a comma the loop insists on
            // a name. That is what refuses {"a": 1,}; arrays work the same way.
            if (take('}'))
                return v;
            do {
                blanks();
                std::string name = string();
                for (const auto& m : v.members)
                    if (m.first == name)
                        fail("the name \"" + name + "\" twice");
                expect(':');
                v.members.emplace_back(std::move(name), value());
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            v.type = Json::Type::array;
            ++at_;
            if (take(']'))
                return v;
            do
                v.items.push_back(value());
            while (take(','));
            expect(']');
        } else if (c == '"') {
            v.type = Json::Type::string;
            v.text = string();
        } else if (word("true") || word("false")) {
            v.type = Json::Type::boolean;
            // c was copied before word() moved at_, so it still holds the first letter of the
            // word.
            v.boolean = c == 't';
        } else if (word("null")) {
        } else if (c == '-' || digit()) {
            const std::size_t start = at_;
            if (s_[at_] == '-')
                ++at_;
            // After a leading 0 no further digit is read. In "01" the 1 is left over and fails as
            // text after the value.
            if (at_ < s_.size() && s_[at_] == '0')
                ++at_; // no leading zeros
            else
                digits();
            if (at_ < s_.size() && s_[at_] == '.')
                ++at_, digits();
            if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
                if (++at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-'))
                    ++at_;
                digits();
            }
            v.type = Json::Type::number;
            // The text keeps digits that the double may round away, such as those of
            // 18446744073709551615.
            v.text = s_.substr(start, at_ - start);
            v.number = std::strtod(v.text.c_str(), nullptr);
        } else {
            fail("expected a value");
        }
        return v;
    }

    unsigned hex4()
    {
        unsigned u = 0;
        for (int i = 0; i < 4; ++i, ++at_) {
            // The end of the text reads as '\0', which is no hex digit and so ends in the failure
            // below.
            const char h = at_ < s_.size() ? s_[at_] : '\0';
            const int d = h >= '0' && h <= '9'   ? h - '0'
                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                 : -1;
            if (d < 0)
                fail("expected four hex digits after \\u");
            u = u << 4 | static_cast<unsigned>(d);
        }
        return u;
    }

    // A character of the text, which must be UTF-8: its code point.
    unsigned character()
    {
        // The caller must have checked that a byte is left.
        const auto c = static_cast<unsigned char>(s_[at_++]);
        // n is the length the lead byte announces, or 0 for a byte that cannot start a character.
        const int n = c < 0x80                ? 1
                      : c >= 0xC0 && c < 0xE0 ? 2
                      : c >= 0xE0 && c < 0xF0 ? 3
                      : c >= 0xF0 && c < 0xF8 ? 4
                                              : 0;
        // The shift leaves the payload bits of the lead byte: 0x1F for n = 2, 0x0F for 3, 0x07 for
        // 4. E2 82 AC gives 2, then 0x82, then 0x20AC.
        unsigned u = n == 1 ? c : c & (0x7F >> n);
        for (int i = 1; i < n; ++i, ++at_) {
            if (at_ >= s_.size() || (static_cast<unsigned char>(s_[at_]) & 0xC0) != 0x80)
                fail("not UTF-8");
            u = u << 6 | (static_cast<unsigned char>(s_[at_]) & 0x3F);
        }
        // Indexed by n, the smallest code point that needs that length. C0 AF decodes to 0x2F,
        // below 0x80, and is refused. Entry 0 is larger than any result, so an impossible lead
        // byte fails here too.
        const unsigned least[5] = {0xFFFFFFFF, 0, 0x80, 0x800, 0x10000}; // no longer than needed
        if (u < least[n] || u > 0x10FFFF || (u >= 0xD800 && u < 0xE000))
            fail("not UTF-8");
        return u;
    }

    static std::string utf8(unsigned u)
    {
        if (u < 0x80)
            return std::string(1, static_cast<char>(u));
        const int n = u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
        // The shifted 0xFF00 yields n leading one bits. For U+00E9 n is 2: 0xC0 | 3 gives C3, and
        // the loop adds 0x80 | 0x29 = A9.
        std::string out(1, static_cast<char>((0xFF00 >> n & 0xFF) | u >> (6 * (n - 1))));
        for (int i = n - 2; i >= 0; --i)
            out += static_cast<char>(0x80 | (u >> (6 * i) & 0x3F));
        return out;
    }

    // Expects at_ on the opening quote and skips no blanks itself, so callers do that first.
    std::string string()
    {
        if (at_ >= s_.size() || s_[at_] != '"')
            fail("expected a string");
        ++at_;
        std::string out;
        for (;;) {
            if (at_ >= s_.size())
                fail("a string without its closing quote");
            const unsigned c = character();
            if (c == '"')
                return out;
            if (c < 0x20)
                fail("a control character in a string");
            if (c != '\\') {
                out += utf8(c);
                continue;
            }
            const char e = at_ < s_.size() ? s_[at_++] : '\0';
            // The two strings run in parallel: the character at an index in from stands for the
            // one at the same index in to.
            const std::string from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
            if (const std::size_t i = from.find(e); e != '\0' && i != std::string::npos) {
                out += to[i];
                continue;
            }
            if (e != 'u')
                fail("an unknown escape");
            unsigned u = hex4();
            if (u >= 0xD800 && u < 0xDC00) { // a surrogate pair: one code point
                const unsigned low = word("\\u") ? hex4() : 0;
                if (low < 0xDC00 || low >= 0xE000)
                    fail("a high surrogate without its low one");
                // Each half carries ten bits. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            } else if (u >= 0xDC00 && u < 0xE000) {
                fail("a low surrogate alone");
            }
            out += utf8(u);
        }
    }

    // Only a reference: the text must outlive the parser, as it does within parse_json().
    const std::string& s_;
    std::size_t at_ = 0;
};

} // namespace

Json parse_json(const std::string& document) { return Parser(document).document(); }

const Json& Json::at(const std::string& path) const
{
    const Json* v = this;
    // Each round consumes one name or one [index]. "files[1].a" is walked as files, 1, a; an empty
    // path runs no round and returns this value itself.
    for (std::size_t i = 0; i < path.size();) {
        const bool index = path[i] == '[';
        if (path[i] == '.' || index)
            ++i;
        // For a last name end is npos: substr() then takes the rest and i = end finishes the loop.
        const std::size_t end = index ? path.find(']', i) : path.find_first_of(".[", i);
        if (index && end == std::string::npos)
            throw std::out_of_range("no ] in " + path);
        const std::string part = path.substr(i, end - i);
        const Json* next = nullptr;
        if (index && v->type == Type::array) {
            const std::size_t n = std::strtoul(part.c_str(), nullptr, 10);
            next = n < v->items.size() ? &v->items[n] : nullptr;
        } else if (!index && v->type == Type::object) {
            for (const auto& m : v->members)
                if (m.first == part)
                    next = &m.second;
        }
        // Also reached when the kind of step does not fit the value, such as a name applied to an
        // array.
        if (next == nullptr)
            throw std::out_of_range("no JSON value at " + path.substr(0, end));
        v = next;
        i = index ? end + 1 : end;
    }
    return *v;
}

std::uint64_t Json::integer() const
{
    // Goes by the spelling, not the value: 1E+2 is refused although it is whole. A number above
    // 2^64-1 passes here, and stoull() throws std::out_of_range for it.
    if (type != Type::number || text.find_first_not_of("0123456789") != std::string::npos)
        throw std::out_of_range("not a whole number from 0: " + text);
    return std::stoull(text);
}

} // namespace test
