// The flash map read back as XML: every document well-formed, whatever a file
// name holds; its regions, offsets, sizes, labels and colours those of the
// image's fields and checks; two images with what differs marked.

#include "inspect/map.h"
#include "tests/reference/memory_source.h"

#include "tests/reference/boot_model.h"
#include "tests/reference/download_model.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using test::Bytes;

// ---- A small XML reader: well-formedness and a tree ----------------------

struct Element {
    std::string name;
    std::map<std::string, std::string> attrs;
    // Held by value, so a pointer to an element stays valid only while the tree that owns it is
    // neither changed nor destroyed.
    std::vector<Element> children;
    std::string text; // the character data directly inside, references resolved

    // A missing attribute reads as an empty string and cannot be told from one that is present but
    // empty.
    std::string attr(const std::string& key) const
    {
        const auto it = attrs.find(key);
        return it == attrs.end() ? std::string() : it->second;
    }
};

// Whether text is well-formed UTF-8 with only the characters XML 1.0 allows.
bool xml_characters(const std::string& s, std::string& why)
{
    // Takes one character per round, its length read from the lead byte, and stops at the first
    // fault with its byte offset in `why`.
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // Zero stands for a byte that cannot lead, such as a lone 0x80; the second condition
        // catches a sequence cut off by the end of the text and keeps the loop below within it.
        if (n == 0 || i + n > s.size()) {
            why = "a byte that starts no UTF-8 character at " + std::to_string(i);
            return false;
        }
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. For C3 A9 that is 0xC3 & 0x1F = 3, and then 3 << 6 | 0x29 = 0xE9.
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) {
                why = "a broken UTF-8 sequence at " + std::to_string(i);
                return false;
            }
            cp = cp << 6 | (b & 0x3F);
        }
        // The lowest code point that needs n bytes, indexed by n. C0 AF decodes to 0x2F, which is
        // under 0x80 and so overlong.
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            why = "an overlong or invalid UTF-8 sequence at " + std::to_string(i);
            return false;
        }
        // These are valid UTF-8 but not XML: the control characters other than tab, line feed and
        // carriage return, and the two noncharacters U+FFFE and U+FFFF.
        if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF) {
            why = "a character XML does not allow at " + std::to_string(i);
            return false;
        }
        i += n;
    }
    return true;
}

class XmlReader {
public:
    // Keeps a reference only, so the text must outlive the reader. The tree that read() fills has
    // its own copies.
    explicit XmlReader(const std::string& s) : s_(s) {}

    // The root element of a document: an optional XML declaration, comments
    // and white space around one element. The reason when it is not
    // well-formed.
    std::string read(Element& root)
    {
        // Comes first because the parser below works byte by byte and relies on it: bytes of 0x80
        // and above are then parts of valid characters, and there is no NUL.
        if (!xml_characters(s_, error_))
            return error_;
        if (s_.compare(0, 5, "<?xml") == 0) {
            const std::size_t end = s_.find("?>");
            if (end == std::string::npos)
                return "an XML declaration without its end";
            i_ = end + 2;
        }
        misc();
        if (!element(root))
            return error_;
        misc();
        // One root element only: whatever is left after the trailing blanks and comments makes the
        // document malformed.
        if (i_ != s_.size())
            return "text after the root element at " + std::to_string(i_);
        return "";
    }

private:
    // Keeps the first reason only, which is the innermost one, as callers up the recursion may
    // report the same fault in broader words. It returns false so that a caller can return its
    // result directly.
    bool fail(const std::string& why)
    {
        if (error_.empty())
            error_ = why + " at " + std::to_string(i_);
        return false;
    }
    // At the end of the text the rest is empty and compares unequal, so callers need no bounds
    // check before asking.
    bool at(const char* text) const { return s_.compare(i_, std::strlen(text), text) == 0; }
    void blanks()
    {
        // strchr also finds the terminator of its own string, so a NUL would count as a blank here
        // and as part of a name in name(). xml_characters has already refused any NUL.
        while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_]))
            ++i_;
    }
    void misc()
    {
        // Skips blanks before the first comment and after each one, so it ends on the first thing
        // that is neither.
        for (blanks(); at("<!--"); blanks()) {
            const std::size_t end = s_.find("-->", i_ + 4);
            i_ = end == std::string::npos ? s_.size() : end + 3;
        }
    }
    // Returns an empty string where no name starts and moves nothing; the callers treat that as
    // the error.
    std::string name()
    {
        const std::size_t start = i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || std::strchr(":_-.", s_[i_])))
            ++i_;
        return s_.substr(start, i_ - start);
    }
    // Character data up to `stop`, with references resolved; a bare '&' or '<'
    // is an error.
    bool chars(char stop, std::string& out)
    {
        // Leaves i_ on the stop character without taking it. Reaching the end of the text also
        // returns true, so each caller has to check for that itself.
        while (i_ < s_.size() && s_[i_] != stop) {
            if (s_[i_] == '<')
                return fail("a bare '<'");
            if (s_[i_] != '&') {
                out += s_[i_++];
                continue;
            }
            const std::size_t end = s_.find(';', i_);
            if (end == std::string::npos)
                return fail("a bare '&'");
            // The part between '&' and ';': with "&lt;" at 0 the semicolon is at 3, and substr(1,
            // 2) gives "lt".
            const std::string ref = s_.substr(i_ + 1, end - i_ - 1);
            static const std::map<std::string, std::string> named = {
                {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
            if (named.count(ref)) {
                out += named.at(ref);
            } else if (ref.size() > 1 && ref[0] == '#') {
                // Decimal or, after an x, hexadecimal: "#39" and "#x27" both give 39, the
                // apostrophe.
                const unsigned long cp =
                    ref[1] == 'x' ? std::stoul(ref.substr(2), nullptr, 16) : std::stoul(ref.substr(1));
                // From 0x80 on a character takes more than one byte in UTF-8, and the single char
                // appended below would break the text.
                if (cp >= 0x80)
                    return fail("a character reference this reader does not decode");
                out += static_cast<char>(cp);
            } else {
                return fail("an unknown reference &" + ref + ";");
            }
            i_ = end + 1;
        }
        return true;
    }
    // Recursive descent: called with i_ on the '<' of a start tag, it returns with i_ just behind
    // the element's end, having filled in its attributes, text and children.
    bool element(Element& e)
    {
        if (!at("<"))
            return fail("no element");
        ++i_;
        // A document type, a CDATA section or a processing instruction has '!' or '?' here, gives
        // an empty name and is refused.
        e.name = name();
        if (e.name.empty())
            return fail("an element without a name");
        for (;;) {
            // Remembered to tell whether a blank was passed: in a="1"b="2" nothing separates the
            // two attributes, which XML forbids.
            const std::size_t before = i_;
            blanks();
            if (at("/>")) {
                i_ += 2;
                return true;
            }
            if (at(">")) {
                ++i_;
                break;
            }
            if (i_ == before)
                return fail("no blank before an attribute");
            const std::string key = name();
            if (key.empty() || !at("="))
                return fail("a malformed attribute");
            ++i_;
            if (!at("\"") && !at("'"))
                return fail("an attribute value without quotes");
            // The value ends only at the same kind of quote, so the other kind may stand inside
            // it.
            const char quote = s_[i_++];
            std::string value;
            // If chars failed, its own reason is already recorded and this broader one is dropped
            // by fail().
            if (!chars(quote, value) || i_ >= s_.size())
                return fail("an attribute value without its end");
            ++i_;
            // emplace leaves an existing key alone and says so; XML allows an attribute only once
            // in a tag.
            if (!e.attrs.emplace(key, value).second)
                return fail("attribute " + key + " twice");
        }
        for (;;) {
            // With '<' as the stop character this returns at the next tag or comment. Text on both
            // sides of a child is joined into one string.
            if (!chars('<', e.text))
                return false;
            if (i_ >= s_.size())
                return fail("element " + e.name + " without its end tag");
            if (at("</")) {
                i_ += 2;
                if (name() != e.name || !at(">"))
                    return fail("an end tag that does not match " + e.name);
                ++i_;
                return true;
            }
            if (at("<!--")) {
                const std::size_t end = s_.find("-->", i_ + 4);
                if (end == std::string::npos)
                    return fail("a comment without its end");
                i_ = end + 3;
                continue;
            }
            // The child is put in place first and then filled there. The reference to it holds
            // during the call, since the recursion adds to the child's own children and not to
            // this vector.
            e.children.emplace_back();
            if (!element(e.children.back()))
                return false;
        }
    }

    const std::string& s_;
    std::size_t i_ = 0;
    std::string error_;
};

// Every element below e (and e) of which `keep` holds, in document order.
template <typename F>
void collect(const Element& e, F keep, std::vector<const Element*>& out)
{
    // The parent goes in before its children, which gives document order; the tests rely on it
    // when they take front() or back().
    if (keep(e))
        out.push_back(&e);
    for (const Element& c : e.children)
        collect(c, keep, out);
}

// Compares the whole attribute value, so an element with several classes in one attribute would
// not be found by one of them. The pointers lead into the tree of e.
std::vector<const Element*> with(const Element& e, const std::string& key, const std::string& value)
{
    std::vector<const Element*> out;
    collect(
        e, [&](const Element& x) { return x.attr(key) == value; }, out);
    return out;
}

// ---- The map of images in memory ------------------------------------------

struct Drawn {
    std::string document;
    // `images` points into this tree, so a copy of a Drawn would still point at the tree of the
    // one it was copied from. The tests pass it by reference.
    Element root;
    std::vector<const Element*> images; // each image's group

    // A region of image i.
    const Element* region(std::size_t i, const std::string& key) const
    {
        for (const Element* e : with(*images.at(i), "class", "region"))
            if (e->attr("data-region") == key)
                return e;
        // Null when the image has no such region, which some tests expect, as for a fill that is
        // not drawn.
        return nullptr;
    }
    std::vector<const Element*> regions(std::size_t i) const { return with(*images.at(i), "class", "region"); }
};

// The text line of a region that shows a check.
const Element* line(const Element* region, const std::string& check)
{
    // Accepts null so that a region lookup can be nested in the call, and one assertion on the
    // result covers both the region and the line.
    if (!region)
        return nullptr;
    const auto found = with(*region, "data-check", check);
    return found.empty() ? nullptr : found.front();
}

// Gathers the lines as drawn, each the character data of one text element; titles are left out, so
// a match means that the line is visible in the picture.
std::vector<std::string> texts(const Element& e)
{
    std::vector<const Element*> found;
    collect(
        e, [](const Element& x) { return x.name == "text"; }, found);
    std::vector<std::string> out;
    for (const Element* t : found)
        out.push_back(t->text);
    return out;
}

// The whole line has to match, not a part of it. A null element has no text, so a missing region
// fails the expectation and does not crash the test.
bool has_text(const Element* e, const std::string& text)
{
    if (!e)
        return false;
    for (const std::string& t : texts(*e))
        if (t == text)
            return true;
    return false;
}

struct Image {
    std::string name;
    Bytes bytes;
};

::testing::AssertionResult draw(const std::vector<Image>& images, Drawn& out, MapFormat format = MapFormat::svg,
                                MapLayout layout = MapLayout::wide)
{
    // Clears what an earlier call left, as some tests draw twice into the same object; pointers
    // taken from the first drawing are then no longer valid.
    out = Drawn();
    std::vector<Source> sources;
    std::vector<Report> reports;
    for (const Image& image : images) {
        // The Source refers to the bytes held in `images`, which the caller keeps alive for the
        // whole call.
        sources.push_back(memory_source(image.bytes));
        reports.push_back(inspect_image(sources.back()));
        reports.back().path = image.name;
    }
    std::vector<DiffImage> pairs;
    // A second loop, run when neither vector grows any more, so that whatever refers to their
    // elements is not left behind by a reallocation.
    for (std::size_t i = 0; i < images.size(); ++i)
        pairs.push_back(DiffImage{reports[i], sources[i]});
    const auto document = flash_map(pairs, format, layout);
    if (!document)
        return ::testing::AssertionFailure() << "no map";
    out.document = *document;
    std::string svg = *document;
    if (format == MapFormat::html) {
        // An HTML page need not be well-formed XML, so only its picture goes through the reader.
        // The end tag's six characters are added to the cut.
        const std::size_t start = svg.find("<svg"), end = svg.find("</svg>");
        if (start == std::string::npos || end == std::string::npos)
            return ::testing::AssertionFailure() << "no svg in the page";
        svg = svg.substr(start, end + 6 - start);
    }
    const std::string error = XmlReader(svg).read(out.root);
    if (!error.empty())
        return ::testing::AssertionFailure() << "not well-formed: " << error << "\n" << svg;
    if (out.root.name != "svg" || out.root.attr("xmlns") != "http://www.w3.org/2000/svg")
        return ::testing::AssertionFailure() << "the root is no SVG element";
    // Collected only after the whole tree is read, since the growing vectors of children move
    // their elements.
    out.images = with(out.root, "class", "image");
    return ::testing::AssertionSuccess();
}

const std::string green = "#1a7f37", red = "#cf222e";

std::string hex(std::uint64_t v) { return hex_text(v, 8); }

Bytes download(const Bytes& app1, const Bytes& app2, std::uint32_t address2 = 0x11000000, bool marker2 = true)
{
    return ref::image(test::pattern(3000, 1), {app1, 0x10000000, 1, false}, {app2, address2, 1, marker2});
}

// ---- Tests ----------------------------------------------------------------

TEST(XmlText, EscapesMarkupAndReplacesWhatXmlCannotHold)
{
    // Each byte of a malformed sequence becomes its own U+FFFD: C0 AF gives two, ED A0 80 three.
    // U+FFFE is well-formed but not allowed, and its three bytes give a single one. Literals are
    // split where a following letter would be read as another hexadecimal digit, and the explicit
    // length of 5 keeps the NUL.
    const struct {
        std::string in, out;
    } cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"}, // valid UTF-8 kept
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"}, // a stray byte
        {"\xC0\xAF|\xED\xA0\x80|\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|"
                                           "\xEF\xBF\xBD\xEF\xBF\xBD"}, // overlong, surrogate, cut short
        {std::string("a\0b\x01\x1F", 5) + "\t\n\r", "a\xEF\xBF\xBD"
                                                    "b\xEF\xBF\xBD\xEF\xBF\xBD\t\n\r"},   // controls
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // U+FFFE, U+FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xml_text(c.in), c.out) << c.in;
        std::string why;
        // The expected strings are themselves held against the independent check, so a wrong
        // expectation would show as well.
        EXPECT_TRUE(xml_characters(xml_text(c.in), why)) << why;
    }
}

// Each region where the table puts it, contiguous from 0 to the file's end,
// each labelled with its fields and drawn to scale but never under the
// least height.
TEST(FlashMap, DownloadRegionsAreTheTablesFieldsToScale)
{
    // With 5000 bytes APP1 ends at 0x4388 and has a fill up to 0x5000. With 0x100000 bytes it ends
    // on a sector boundary, so no fill region is expected, while an empty APP2 still gets a region
    // of its own.
    const struct {
        std::size_t app1, app2;
        std::vector<std::string> keys;
    } cases[] = {
        {5000,
         2051,
         {"bootloader", "bootloader tail", "application table", "table sector fill", "APP1", "APP1 fill", "APP2",
          "APP2 fill"}},
        // A large APP1 ending on a sector boundary (no fill) and an empty APP2.
        {0x100000, 0, {"bootloader", "bootloader tail", "application table", "table sector fill", "APP1", "APP2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app1);
        const Bytes app1 = test::pattern(c.app1, 2), app2 = test::pattern(c.app2, 3);
        const Bytes bytes = download(app1, app2);
        Drawn m;
        ASSERT_TRUE(draw({{"download.bin", bytes}}, m));
        ASSERT_EQ(m.images.size(), 1u);
        const auto regions = m.regions(0);
        std::vector<std::string> keys;
        for (const Element* r : regions)
            keys.push_back(r->attr("data-region"));
        EXPECT_EQ(keys, c.keys);

        // The scale is taken from the document itself, so the test checks that the drawing agrees
        // with what it states and does not fix the scale, beyond the limit of 600 px.
        const std::uint64_t per_px = std::stoull(m.root.attr("data-bytes-per-px"));
        const long long least = std::stoll(m.root.attr("data-min-height"));
        EXPECT_LE(bytes.size() / per_px, 600u);
        EXPECT_NE(m.document.find("1 px = " + std::to_string(per_px) + " bytes; a region under " +
                                  std::to_string(least) + " px is drawn " + std::to_string(least) + " px high"),
                  std::string::npos);
        std::uint64_t end = 0;
        // Negative until the first region has been seen, which may stand at any height.
        long long y = -1;
        for (const Element* r : regions) {
            const std::uint64_t offset = std::stoull(r->attr("data-offset")), size = std::stoull(r->attr("data-size"));
            // Each region has to start where the one before it ended. Together with the comparison
            // after the loop this proves that the regions cover the file without a gap or an
            // overlap.
            EXPECT_EQ(offset, end) << r->attr("data-region");
            end = offset + size;
            // The vector is a temporary, but its element is a pointer into m.root, so the
            // reference outlives it.
            const Element& rect = *with(*r, "class", "edge").front();
            ASSERT_EQ(rect.name, "rect");
            const long long height = std::stoll(rect.attr("height")), top = std::stoll(rect.attr("y"));
            // Pixels are rounded up: at 100 bytes per pixel, 2051 bytes would take (2051 + 99) /
            // 100 = 21. A small or empty region gets the least height.
            EXPECT_EQ(height, std::max<long long>(least, static_cast<long long>((size + per_px - 1) / per_px)));
            EXPECT_TRUE(y < 0 || top == y) << "regions stand one below the other";
            y = top + height;
        }
        EXPECT_EQ(end, bytes.size());

        // Worked out from the sizes, apart from the table: 0x3000 + 0x2000 = 0x5000 in the first
        // case and 0x3000 + 0x100000 = 0x103000 in the second. The loop then compares the map with
        // both the table and these.
        const std::uint32_t offsets[2] = {0x3000, static_cast<std::uint32_t>(0x3000 + ref::round_to_sector(c.app1))};
        const Bytes apps[2] = {app1, app2};
        for (int i = 0; i < 2; ++i) {
            const std::string name = i == 0 ? "APP1" : "APP2";
            const Element* r = m.region(0, name);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->attr("data-offset"), std::to_string(ref::get32(bytes, 0x2000 + 48 * i + 12)));
            EXPECT_EQ(std::stoull(r->attr("data-offset")), offsets[i]);
            EXPECT_EQ(r->attr("data-size"), std::to_string(apps[i].size()));
            // Taken over the application's bytes in their own order, for APP2 as well, although
            // its words are stored reversed.
            const std::string crc = hex(ref::crc32_0(apps[i]));
            const Element* l = line(r, name + " CRC");
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->text, "CRC stored " + crc + ", computed " + crc);
            EXPECT_EQ(l->attr("fill"), green);
            EXPECT_EQ(l->attr("class"), "ok");
            EXPECT_TRUE(has_text(r, name + " at " + hex(offsets[i]) + ", " + std::to_string(apps[i].size()) +
                                        " bytes (" + hex_text(apps[i].size()) + ")" +
                                        (apps[i].empty() ? ", empty" : "")));
        }
        EXPECT_TRUE(has_text(m.region(0, "APP1"), "load address 0x10000000, active (active flag 1)"));
        EXPECT_TRUE(has_text(m.region(0, "APP1"), "high-region marker not set, words in file order"));
        EXPECT_TRUE(has_text(m.region(0, "APP2"), "load address 0x11000000, active (active flag 1)"));
        EXPECT_TRUE(has_text(m.region(0, "APP2"), "high-region marker set, words byte-reversed"));
        EXPECT_TRUE(has_text(m.region(0, "bootloader"), "bootloader at 0x00000000, 3000 bytes (0xbb8)"));
        const Element* checksum = line(m.region(0, "application table"), "table checksum");
        ASSERT_NE(checksum, nullptr);
        EXPECT_EQ(checksum->attr("fill"), green);
        EXPECT_EQ(checksum->text, "checksum stored " + hex(ref::get32(bytes, 0x20F0)) + ", computed " +
                                      hex(ref::crc32_0(bytes.substr(0x2000, 240))));
        // The count is the same in both cases, although the second draws no fill regions.
        EXPECT_TRUE(has_text(m.images[0], "all 17 checks hold"));
    }
}

// One damaged byte turns the line that shows its check red, and no other.
TEST(FlashMap, AFailingCheckIsRedWhereItIsDrawn)
{
    const Bytes app1 = test::pattern(5000, 2), app2 = test::pattern(2051, 3);
    const Bytes good = download(app1, app2);
    // APP1's data ends at 0x3000 + 5000 = 0x4388, so 0x4389 lies in its fill. APP2 starts at
    // 0x5000, and 0x2105 is in the rest of the table's sector. 0x20F0 is the stored checksum
    // itself.
    const struct {
        std::size_t at;
        std::string region, check;
    } cases[] = {
        {0x5000 + 7, "APP2", "APP2 CRC"},
        {0x3000, "APP1", "APP1 CRC"},
        {0x20F0, "application table", "table checksum"},
        {0x4388 + 1, "APP1 fill", "APP1 fill"},
        {0x2100 + 5, "table sector fill", "table sector fill"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        Bytes bad = good;
        // XOR with a value other than zero changes the byte whatever it was, so every case really
        // does damage.
        bad[c.at] ^= 0x5A;
        Drawn m;
        ASSERT_TRUE(draw({{"bad.bin", bad}}, m));
        const Element* l = line(m.region(0, c.region), c.check);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->attr("fill"), red);
        EXPECT_EQ(l->attr("class"), "bad");
        // Searched in the whole picture, to find a line that turned red without cause in any other
        // region.
        std::vector<const Element*> reds = with(m.root, "fill", red);
        for (const Element* e : reds)
            EXPECT_TRUE(e == l || e->attr("data-check").empty()) << e->text; // only the header's count besides
        EXPECT_TRUE(has_text(m.images[0], "1 of 17 checks fail: " + c.check));
        // The damage was done to the stored bytes. stored_app is applied to them to turn the words
        // back, since the computed CRC is taken over the application's own order.
        if (c.check == "APP2 CRC") {
            EXPECT_EQ(l->text, "CRC stored " + hex(ref::crc32_0(app2)) + ", computed " +
                                   hex(ref::crc32_0(ref::stored_app({bad.substr(0x5000, 2051), 0x11000000, 1, true}))));
        }
    }
}

// A region that the table's sizes put beyond the file is drawn, outlined, at
// the file's end, and says so; nothing is read outside the file.
TEST(FlashMap, RegionsBeyondTheFileAreDrawnAndSaidSo)
{
    Bytes bytes = download(test::pattern(5000, 2), test::pattern(2051, 3));
    // APP2 would run from 0x5000 to 0xE000, but the file ends at 0x6000: 0x1000 bytes are there to
    // draw, and 0x8000, or 32768, are missing.
    ref::put32(bytes, 0x2000 + 48 + 16, 0x9000); // APP2's size
    // Made anew so that the table is believed and the size is the only thing wrong in it.
    ref::put32(bytes, 0x20F0, ref::crc32_0(bytes.substr(0x2000, 240)));
    Drawn m;
    ASSERT_TRUE(draw({{"short.bin", bytes}}, m));
    const Element* app2 = m.region(0, "APP2");
    ASSERT_NE(app2, nullptr);
    EXPECT_EQ(app2->attr("data-size"), std::to_string(bytes.size() - 0x5000));
    EXPECT_TRUE(has_text(app2, "the file ends 32768 bytes (0x8000) before its end"));
    const Element* crc = line(app2, "APP2 CRC");
    ASSERT_NE(crc, nullptr);
    EXPECT_EQ(crc->attr("fill"), red);
    // The file ends before APP2 does, so there is no place for a fill.
    EXPECT_EQ(m.region(0, "APP2 fill"), nullptr);
}

TEST(FlashMap, WrappedBootImagesHeaderPayloadAndTail)
{
    const std::uint8_t params[4] = {1, 2, 3, 0xAB};
    // 1000 bytes are rounded up to a payload of 1024, which leaves 24 bytes of fill. The length is
    // even, so swapping byte pairs moves nothing across the border between data and fill.
    Bytes input = test::pattern(1000, 4);
    input.back() = 0x12; // the payload ends where the 0xFF tail begins
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        Drawn m;
        ASSERT_TRUE(draw({{"boot.img", ref::boot_image(input, params, swapped)}}, m));
        const Element* header = m.region(0, "boot header");
        ASSERT_NE(header, nullptr);
        EXPECT_TRUE(has_text(header, "parameters 01 02 03 ab"));
        EXPECT_TRUE(has_text(header, "length field 0x000400: a payload of 1024 bytes"));
        EXPECT_TRUE(has_text(header, swapped ? "order: swapped, each byte pair exchanged" : "order: plain"));
        EXPECT_TRUE(has_text(header, "magic \"Vlm1\""));
        const Element* payload = m.region(0, "payload");
        const Element* tail = m.region(0, "payload fill");
        ASSERT_TRUE(payload && tail);
        EXPECT_EQ(payload->attr("data-offset"), "256");
        EXPECT_EQ(payload->attr("data-size"), "1000");
        // The header's 256 bytes and the 1000 of data: 1256, or 0x4e8.
        EXPECT_EQ(tail->attr("data-offset"), "1256");
        EXPECT_EQ(tail->attr("data-size"), "24");
        // Compares the presence of the line with the flag, so the plain order must not show it.
        EXPECT_EQ(has_text(payload, "stored with each byte pair swapped"), swapped);
        // One story: the length field's bytes are the data and the fill, and no
        // line claims padding, which no byte tells from an input's own 0xFF.
        EXPECT_TRUE(has_text(payload, "payload's data at 0x00000100, 1000 bytes (0x3e8)"));
        EXPECT_TRUE(has_text(tail, "payload's 0xFF fill at 0x000004e8, 24 bytes (0x18)"));
        EXPECT_TRUE(has_text(tail, "to the end of the length field's 1024 bytes"));
        for (const std::string& t : texts(*m.images[0]))
            EXPECT_EQ(t.find("padding"), std::string::npos) << t;
        EXPECT_TRUE(has_text(m.images[0], std::string("wrapped boot image in ") + (swapped ? "swapped" : "plain") +
                                              " order, 1280 bytes (0x500)"));
    }
    // A damaged sync byte is red on its line.
    Bytes bad = ref::boot_image(input, params, false);
    // In plain order the sync byte is the first of the file. Damaging it must not cost the image
    // its recognition as a boot image, or there would be no header region to look in.
    bad[0] = 0x54;
    Drawn m;
    ASSERT_TRUE(draw({{"bad.img", bad}}, m));
    const Element* sync = line(m.region(0, "boot header"), "sync byte");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->attr("fill"), red);
    EXPECT_EQ(sync->text, "sync byte 0x54");
}

// Whatever a file name holds, the document stays well-formed and the name
// reads back with only what XML cannot hold replaced; in the page too.
TEST(FlashMap, FileNamesWithMarkupAndStrayBytesStayWellFormed)
{
    // Holds every character that markup gives a meaning, two bytes that XML cannot hold, and
    // "]]>", which must not stand unescaped in character data.
    const std::string name = std::string("a<&\"'>\xFF\x01]]>") + "\xC3\xA9.bin";
    const std::string shown = std::string("a<&\"'>\xEF\xBF\xBD\xEF\xBF\xBD]]>") + "\xC3\xA9.bin";
    const Bytes bytes = download(test::pattern(100, 2), test::pattern(100, 3));
    for (const MapFormat format : {MapFormat::svg, MapFormat::html}) {
        Drawn m;
        ASSERT_TRUE(draw({{name, bytes}, {"b&b.bin", bytes}}, m, format));
        ASSERT_EQ(m.images.size(), 2u);
        EXPECT_EQ(m.images[0]->attr("data-name"), shown);
        EXPECT_EQ(m.images[1]->attr("data-name"), "b&b.bin");
        EXPECT_TRUE(has_text(m.images[0], shown));
        std::vector<const Element*> title;
        collect(
            m.root, [](const Element& e) { return e.name == "title"; }, title);
        ASSERT_FALSE(title.empty());
        // The first title in document order is the picture's own; the regions' titles come after
        // it.
        EXPECT_EQ(title[0]->text, "Flash map of " + shown + " and b&b.bin");
        if (format == MapFormat::html) {
            // rfind from position 0 can match only at the start, so this tests for a prefix.
            EXPECT_EQ(m.document.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u);
            EXPECT_NE(m.document.find("<title>Flash map of a&lt;&amp;&quot;&#39;&gt;\xEF\xBF\xBD"), std::string::npos);
            EXPECT_EQ(m.document.find("<?xml"), std::string::npos);
        } else {
            EXPECT_EQ(m.document.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
        }
    }
    // A very long name is shortened in the picture, never cut inside a character.
    std::string longer;
    // Forty pairs of a two-byte and a three-byte character: 80 characters in 200 bytes, so a cut
    // that counts bytes would soon fall inside one.
    for (int i = 0; i < 40; ++i)
        longer += "\xC3\xA9\xE2\x82\xAC";
    Drawn m;
    ASSERT_TRUE(draw({{longer, bytes}}, m));
    const std::string drawn = m.images[0]->attr("data-name");
    // 29 pairs and one more two-byte character are 59 characters in 147 bytes; with the ellipsis
    // the name has 60.
    EXPECT_EQ(drawn, longer.substr(0, 29 * 5 + 2) + "\xE2\x80\xA6");
}

// Two images side by side: what differs is marked in both, nothing else.
TEST(FlashMap, TwoImagesWithWhatDiffersMarked)
{
    const Bytes app1 = test::pattern(5000, 2), app2 = test::pattern(2051, 3);
    Bytes changed = app2;
    // One changed byte in APP2 also changes its CRC in the table and, through that, the table's
    // checksum, so two regions are to be marked.
    changed[0x11] ^= 1;
    const Bytes a = download(app1, app2), b = download(app1, changed);
    Drawn m;
    ASSERT_TRUE(draw({{"a.bin", a}, {"b.bin", b}}, m));
    ASSERT_EQ(m.images.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        std::vector<std::string> marked;
        for (const Element* r : m.regions(i))
            if (r->attr("data-differs") == "true")
                marked.push_back(r->attr("data-region"));
        EXPECT_EQ(marked, (std::vector<std::string>{"application table", "APP2"})) << i;
        EXPECT_TRUE(has_text(m.region(i, "APP2"), "\xE2\x89\xA0 its table fields differ: CRC"));
        // The place is given in the application's own byte order, 0x11 as changed above, although
        // the file holds that byte elsewhere in its reversed word.
        EXPECT_TRUE(has_text(m.region(i, "APP2"), "\xE2\x89\xA0 APP2: 1 byte differs, the first at +0x11"));
        EXPECT_TRUE(has_text(m.region(i, "application table"), "\xE2\x89\xA0 differs: APP2 CRC, table checksum"));
    }
    // Each image sound on its own: both CRCs green, each its own.
    EXPECT_EQ(line(m.region(0, "APP2"), "APP2 CRC")->attr("fill"), green);
    EXPECT_EQ(line(m.region(1, "APP2"), "APP2 CRC")->attr("fill"), green);
    EXPECT_TRUE(
        has_text(&m.root, "APP2 CRC at 0x00002038: " + hex(ref::crc32_0(app2)) + " / " + hex(ref::crc32_0(changed))));

    // Identical images: nothing marked, and said so.
    ASSERT_TRUE(draw({{"a.bin", a}, {"copy.bin", a}}, m));
    // Relies on draw having cleared the first drawing; marks left over from it would be found
    // here.
    EXPECT_TRUE(with(m.root, "data-differs", "true").empty());
    EXPECT_TRUE(has_text(&m.root, "The two images are identical byte for byte."));

    // A download image and a boot image differ byte for byte from the first
    // byte: each one's first region is marked.
    const std::uint8_t params[4] = {0, 0, 0, 0};
    ASSERT_TRUE(draw({{"a.bin", a}, {"boot.img", ref::boot_image(a, params, true)}}, m));
    EXPECT_EQ(m.regions(0).front()->attr("data-differs"), "true");
    EXPECT_EQ(m.regions(1).front()->attr("data-differs"), "true");
    // The whole picture is searched, so no region after the first of each image may be marked.
    EXPECT_EQ(with(m.root, "data-differs", "true").size(), 2u);
}

// The narrow layout (the page's, for a window about 400 px wide): the same
// regions with the same lines as the wide one, every drawn line within the
// picture's width of at most 330 px, and two images one below the other.
TEST(FlashMap, NarrowLayoutWrapsEveryLineAndStacksTwoImages)
{
    const std::uint8_t params[4] = {1, 2, 3, 4};
    const Bytes one = download(test::pattern(5000, 2), test::pattern(2051, 3));
    Bytes other = one;
    // A byte of APP1 is changed and the table left as it was, so the second image has a failing
    // CRC and the pair has differences. Their longer lines must fit the narrow picture too.
    other[0x3010] ^= 1;
    const std::vector<std::vector<Image>> cases = {{{"download.bin", one}},
                                                   {{"boot.img", ref::boot_image(one, params, true)}},
                                                   {{"download.bin", one}, {"changed.bin", other}}};
    // The first title inside the region, or an empty string if it has none; equal titles in both
    // layouts show that wrapping lost nothing of a region's description.
    const auto title_of = [](const Element* region) {
        std::vector<const Element*> found;
        collect(
            *region, [](const Element& x) { return x.name == "title"; }, found);
        return found.empty() ? std::string() : found.front()->text;
    };
    for (const std::vector<Image>& images : cases) {
        SCOPED_TRACE(images.back().name);
        Drawn wide, narrow;
        ASSERT_TRUE(draw(images, wide));
        ASSERT_TRUE(draw(images, narrow, MapFormat::svg, MapLayout::narrow));
        ASSERT_EQ(narrow.images.size(), images.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            const auto a = wide.regions(i), b = narrow.regions(i);
            // An ASSERT, as the loop below uses one index for both vectors.
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t k = 0; k < a.size(); ++k) {
                EXPECT_EQ(a[k]->attr("data-region"), b[k]->attr("data-region"));
                EXPECT_EQ(a[k]->attr("data-offset"), b[k]->attr("data-offset"));
                EXPECT_EQ(a[k]->attr("data-size"), b[k]->attr("data-size"));
                EXPECT_EQ(title_of(a[k]), title_of(b[k]));
            }
        }
        const long long width = std::stoll(narrow.root.attr("width"));
        EXPECT_LE(width, 330);
        std::vector<const Element*> lines;
        collect(
            narrow.root, [](const Element& x) { return x.name == "text"; }, lines);
        // Estimates where each line ends: at x = 10, a line of 40 bytes ends at 10 + 40 * 7.665 =
        // 316.6. The size is counted in bytes, so a character of several bytes counts more than
        // once and the estimate errs on the wide side.
        for (const Element* t : lines) {
            // DejaVu Sans Mono's advance at 12 px, bold a little wider
            const double right = std::stod(t->attr("x")) + 7.3 * 1.05 * static_cast<double>(t->text.size());
            EXPECT_LE(right, static_cast<double>(width)) << t->text;
        }
        if (images.size() == 2) {
            // The second image's first element of this class must lie lower than the first image's
            // last one, which holds only if the two are stacked.
            const auto y_of = [](const Element* image, bool last) {
                const auto all = with(*image, "class", "fg");
                return std::stoll((last ? all.back() : all.front())->attr("y"));
            };
            EXPECT_GT(y_of(narrow.images[1], false), y_of(narrow.images[0], true));
        }
    }
}

TEST(FlashMap, AReadThatFailsGivesNoMap)
{
    const std::uint8_t params[4] = {1, 2, 3, 4};
    // Named, as `good` keeps a reference to it and is used after this statement.
    const Bytes boot = ref::boot_image(test::pattern(1000, 4), params, false);
    const Source good = memory_source(boot);
    Report r = inspect_image(good);
    ASSERT_EQ(r.format, Format::boot);
    // The checker has read the header; the map's own read of the payload fails.
    const Source failing{good.size, [](std::uint64_t, std::uint8_t*, std::size_t) { return false; }};
    const DiffImage image{r, failing};
    // A failed read must give no map at all, not one with a part left out; the report itself is
    // sound, so only the map's own read can cause this.
    EXPECT_FALSE(flash_map(std::span<const DiffImage>(&image, 1), MapFormat::svg));
}

} // namespace
