#include "formats/elf.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

constexpr std::uint8_t elf_magic[4] = {0x7F, 'E', 'L', 'F'};
constexpr std::size_t ident_class = 4, ident_data = 5;
constexpr std::uint8_t class_32 = 1, class_64 = 2, data_little_endian = 1, data_big_endian = 2;
constexpr std::uint32_t segment_load = 1, segment_tls = 7;
constexpr std::uint64_t section_alloc = 0x2, section_os_nonconforming = 0x100, section_tls = 0x400;
constexpr std::uint64_t section_index_extended = 0xFFFF; // e_shstrndx held in section 0's sh_link
constexpr std::uint64_t segments_extended = 0xFFFF;      // e_phnum held in section 0's sh_info
constexpr std::size_t max_name = 64;                     // of a section, as messages show it
constexpr std::size_t table_block = 64 * 1024;           // header tables are read in blocks of this size
constexpr std::size_t short_walk = 64;                   // segments walked through for a section, at most

// Section types (sh_type) that objcopy leaves out of an image although
// allocated: inactive (SHT_NULL), no contents (SHT_NOBITS), reserved
// (SHT_SHLIB).
constexpr std::uint32_t type_null = 0, type_nobits = 8, type_shlib = 10;
constexpr std::uint32_t type_os_low = 0x60000000, type_proc_low = 0x70000000, type_user_low = 0x80000000;

// True when a section of this type holds bytes that an image takes: the
// generic types with contents, the operating systems' own types (unless
// marked as not conforming), and the processor's own (.ARM.exidx, say).
// Other types are unknown to objcopy, which refuses them.
bool known_type(std::uint32_t type, std::uint64_t flags)
{
    if (type >= type_user_low)
        return false;
    if (type >= type_proc_low)
        return true;
    if (type >= type_os_low)
        return (flags & section_os_nonconforming) == 0;
    return type <= 11 || (type >= 14 && type <= 19); // not 12 and 13, which are undefined
}

// Where the fields stand in each class.
struct Layout {
    std::size_t header_size, word;
    std::size_t phoff_at, shoff_at, phentsize_at, phnum_at, shentsize_at, shnum_at, shstrndx_at;
    // Program header
    std::size_t ph_size, p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz;
    // Section header
    std::size_t sh_size_of, sh_name, sh_type, sh_flags, sh_addr, sh_offset, sh_size, sh_link, sh_info;
};
constexpr Layout layout_32{52, 4, 28, 32, 42, 44, 46, 48, 50, 32, 0, 4, 8, 12, 16, 20, 40, 0, 4, 8, 12, 16, 20, 24, 28};
constexpr Layout layout_64{64, 8,  32, 40, 54, 56, 58, 60, 62, 56, 0,  8, 16,
                           24, 32, 40, 64, 0,  4,  8,  16, 24, 32, 40, 44};

std::uint64_t le(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t i = n; i > 0; --i)
        v = v << 8 | p[i - 1];
    return v;
}

struct Segment {
    std::uint64_t index; // its place among the program headers
    std::uint64_t offset, vaddr, paddr, filesz, memsz;
};

struct Section {
    std::uint64_t name, address, offset, size;
    bool tls = false; // held by PT_TLS segments, not PT_LOAD ones
};

// True when [at, at + n) lies within [begin, begin + size).
bool within(std::uint64_t at, std::uint64_t n, std::uint64_t begin, std::uint64_t size)
{
    return at >= begin && at - begin <= size && n <= size - (at - begin);
}

// What the segments that hold a section have in common: the one of the least
// program-header index, and the least and greatest paddr - offset (modulo
// 2^64), which are equal when they all load the section at one address.
struct Holders {
    const Segment* first = nullptr;
    std::uint64_t low = UINT64_MAX, high = 0;

    Holders() = default;
    explicit Holders(const Segment& g) : first(&g), low(g.paddr - g.offset), high(g.paddr - g.offset) {}
    void add(const Holders& h)
    {
        if (h.first && (!first || h.first->index < first->index))
            first = h.first;
        low = std::min(low, h.low);
        high = std::max(high, h.high);
    }
};

// x - y whole (it takes 65 bits), ordered as the numbers are.
struct Difference {
    bool negative;
    std::uint64_t modulo; // x - y modulo 2^64
    bool operator<(const Difference& d) const { return negative != d.negative ? negative : modulo < d.modulo; }
};
Difference difference(std::uint64_t x, std::uint64_t y) { return {x < y, x - y}; }

// Finds for all sections at once the segments that hold them, in the file
// (the section's [offset, end) within [g.offset, g.offset + filesz)) and in
// memory ([address, address_end) within [g.vaddr, g.vaddr + memsz)), in
// O(n log^2 n) for n sections and segments, however these overlap.
//
// Those are four bounds. With the section's v = address - offset and the
// segment's d = vaddr - offset and d' = (vaddr + memsz) - (offset + filesz),
// where d <= d' as filesz <= memsz, two of them follow from the others:
// - v < d: g holds the section when vaddr <= address and end <= g.offset +
//   filesz (then g.offset < offset and address_end < vaddr + memsz);
// - d <= v <= d': when it holds it in the file (the usual case, v = d: the
//   section is linked where the segment maps it);
// - v > d': when g.offset <= offset and address_end <= vaddr + memsz.
// Each of these is a start at most the section's and an end at least its
// own, which one sweep over the starts, with a Fenwick tree over the ends,
// answers for many sections in O(n log n). The sections are sorted by v; a
// segment's three ranges of them are cut where v passes d and d', so a
// halving of the range of v's (a segment tree over them) hands each segment
// to O(log n) parts of it that lie wholly in one of its ranges, and each
// section to O(log n) sweeps. Where every section's v lies in every
// segment's [d, d'], as in executables that linkers write, that is one sweep.
class HolderSearch {
public:
    // Adds to held[i] the segments that hold sections[i], for each i of
    // `which`.
    static void find(const std::vector<Segment>& segments, const std::vector<Section>& sections,
                     const std::vector<std::size_t>& which, std::vector<Holders>& held)
    {
        HolderSearch search(segments, held);
        for (std::size_t i : which) {
            const Section& s = sections[i];
            // No segment holds bytes that reach past the end of the address space.
            if (s.address + s.size > s.address)
                search.queries_.push_back(
                    {s.offset, s.offset + s.size, s.address, s.address + s.size, difference(s.address, s.offset), i});
        }
        search.run();
    }

private:
    struct Query {
        std::uint64_t offset, end, address, address_end;
        Difference v;
        std::size_t section;
    };
    // A segment's ranges of the sections' v's, by their places in order:
    // below `low`, v < d; from `high` on, v > d'.
    struct Cut {
        std::size_t low, high;
    };
    // The start and end of a segment (`id` its place) or of a query.
    struct Bounds {
        std::uint64_t start, end;
        std::size_t id;
    };

    HolderSearch(const std::vector<Segment>& segments, std::vector<Holders>& held) : segments_(segments), held_(held) {}

    void run()
    {
        if (queries_.empty() || segments_.empty())
            return;
        std::sort(queries_.begin(), queries_.end(), [](const Query& a, const Query& b) { return a.v < b.v; });
        std::vector<Difference> vs; // the distinct v's in order, those of the queries from first_[i] on
        for (std::size_t i = 0; i < queries_.size(); ++i)
            if (i == 0 || vs.back() < queries_[i].v) {
                vs.push_back(queries_[i].v);
                first_.push_back(i);
            }
        first_.push_back(queries_.size());
        std::vector<std::size_t> all(segments_.size());
        for (std::size_t k = 0; k < segments_.size(); ++k) {
            const Segment& g = segments_[k];
            const Difference d = difference(g.vaddr, g.offset), d2 = difference(g.vaddr + g.memsz, g.offset + g.filesz);
            cuts_.push_back({static_cast<std::size_t>(std::lower_bound(vs.begin(), vs.end(), d) - vs.begin()),
                             static_cast<std::size_t>(std::upper_bound(vs.begin(), vs.end(), d2) - vs.begin())});
            all[k] = k;
        }
        visit(0, vs.size(), all);
    }

    // The queries of the v's [low, high), and the segments with a cut in
    // that range or at its ends.
    void visit(std::size_t low, std::size_t high, const std::vector<std::size_t>& segments)
    {
        std::vector<Bounds> in_file, below, above;
        std::vector<std::size_t> cut; // a cut strictly inside the range: for the halves
        for (std::size_t k : segments) {
            const Segment& g = segments_[k];
            const Cut& c = cuts_[k];
            if (c.low <= low && high <= c.high)
                in_file.push_back({g.offset, g.offset + g.filesz, k});
            else if (high <= c.low)
                below.push_back({g.vaddr, g.offset + g.filesz, k});
            else if (c.high <= low)
                above.push_back({g.offset, g.vaddr + g.memsz, k});
            else
                cut.push_back(k);
        }
        sweep(in_file, low, high, [](const Query& q) { return Bounds{q.offset, q.end, 0}; });
        sweep(below, low, high, [](const Query& q) { return Bounds{q.address, q.end, 0}; });
        sweep(above, low, high, [](const Query& q) { return Bounds{q.offset, q.address_end, 0}; });
        if (!cut.empty()) {
            const std::size_t middle = low + (high - low) / 2;
            visit(low, middle, cut);
            visit(middle, high, cut);
        }
    }

    // Adds to each query of the v's [low, high) the segments whose start is
    // at most its start and whose end at least its end, as `bounds` gives
    // them.
    template <typename F>
    void sweep(std::vector<Bounds>& segments, std::size_t low, std::size_t high, F bounds)
    {
        if (segments.empty())
            return;
        std::vector<Bounds> queries;
        queries.reserve(first_[high] - first_[low]);
        for (std::size_t i = first_[low]; i < first_[high]; ++i) {
            queries.push_back(bounds(queries_[i]));
            queries.back().id = i;
        }
        const auto by_start = [](const Bounds& a, const Bounds& b) { return a.start < b.start; };
        std::sort(segments.begin(), segments.end(), by_start);
        std::sort(queries.begin(), queries.end(), by_start);
        std::vector<std::uint64_t> ends; // the segments' ends, greatest first
        ends.reserve(segments.size());
        for (const Bounds& g : segments)
            ends.push_back(g.end);
        std::sort(ends.begin(), ends.end(), std::greater<>());
        ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
        // How many ends are at least `end`.
        const auto reaching = [&](std::uint64_t end) {
            return static_cast<std::size_t>(
                std::partition_point(ends.begin(), ends.end(), [&](std::uint64_t e) { return e >= end; }) -
                ends.begin());
        };
        // A Fenwick tree over the ends: tree[p] holds the segments swept so
        // far whose end is among ends[p - (p & -p), p).
        std::vector<Holders> tree(ends.size() + 1);
        std::size_t next = 0;
        for (const Bounds& q : queries) {
            for (; next < segments.size() && segments[next].start <= q.start; ++next) {
                const Holders g(segments_[segments[next].id]);
                for (std::size_t p = reaching(segments[next].end); p < tree.size(); p += p & (0 - p))
                    tree[p].add(g);
            }
            Holders h;
            for (std::size_t p = reaching(q.end); p > 0; p -= p & (0 - p))
                h.add(tree[p]);
            held_[queries_[q.id].section].add(h);
        }
    }

    const std::vector<Segment>& segments_;
    std::vector<Holders>& held_;
    std::vector<Query> queries_; // sorted by v
    std::vector<std::size_t> first_;
    std::vector<Cut> cuts_;
};

// The segments of one kind (loadable, or thread-local storage) that hold
// file bytes, sorted by file offset, with the furthest file end of each
// prefix, so that those that hold a range of the file are found by a binary
// search and a walk back while the prefix reaches the range's end. Where
// segments overlap, that walk may pass through every segment, for each
// section: the sections whose walk is long are left to HolderSearch.
class Segments {
public:
    void add(const Segment& s)
    {
        if (s.filesz > 0)
            list_.push_back(s);
    }
    void sort()
    {
        std::sort(list_.begin(), list_.end(), [](const Segment& a, const Segment& b) { return a.offset < b.offset; });
        reach_.resize(list_.size());
        std::uint64_t end = 0;
        for (std::size_t i = 0; i < list_.size(); ++i)
            reach_[i] = end = std::max(end, list_[i].offset + list_[i].filesz);
    }
    // Calls `each` for every segment whose file bytes hold [offset, offset +
    // size), from the last in the sorted list down.
    template <typename F>
    void holding(std::uint64_t offset, std::uint64_t size, F each) const
    {
        const std::size_t last = after(offset);
        for (std::size_t i = last; i > 0 && reach_[i - 1] >= offset && reach_[i - 1] - offset >= size; --i)
            if (within(offset, size, list_[i - 1].offset, list_[i - 1].filesz))
                each(list_[i - 1]);
    }
    // Adds to held[i] the segments that hold sections[i] in the file and in
    // memory, for the sections whose `tls` is `tls`.
    void find(const std::vector<Section>& sections, bool tls, std::vector<Holders>& held) const
    {
        std::vector<std::size_t> long_walks;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const Section& s = sections[i];
            if (s.tls != tls)
                continue;
            // The walk of holding() passes the segments from `last` down to
            // the first whose prefix reaches the section's end.
            const std::size_t last = after(s.offset);
            const std::size_t walk =
                last - static_cast<std::size_t>(
                           std::lower_bound(reach_.begin(), reach_.begin() + last, s.offset + s.size) - reach_.begin());
            if (walk > short_walk) {
                long_walks.push_back(i);
                continue;
            }
            holding(s.offset, s.size, [&](const Segment& g) {
                if (within(s.address, s.size, g.vaddr, g.memsz))
                    held[i].add(Holders(g));
            });
        }
        HolderSearch::find(list_, sections, long_walks, held);
    }

private:
    // The place in the sorted list behind the last segment at most `offset`.
    std::size_t after(std::uint64_t offset) const
    {
        return static_cast<std::size_t>(
            std::upper_bound(list_.begin(), list_.end(), offset,
                             [](std::uint64_t at, const Segment& g) { return at < g.offset; }) -
            list_.begin());
    }

    std::vector<Segment> list_;
    std::vector<std::uint64_t> reach_;
};

class Reader {
public:
    Reader(const Source& file, const Layout& f) : file_(file), f_(f) {}

    std::optional<Error> read(std::vector<Piece>& pieces)
    {
        std::uint8_t h[64];
        if (!file_.read(0, h, f_.header_size))
            return read_error(file_.failure());
        if (auto e = read_segments(h))
            return e;
        const std::uint64_t shoff = le(h + f_.shoff_at, f_.word);
        std::uint64_t shnum = le(h + f_.shnum_at, 2);
        const std::uint64_t shentsize = le(h + f_.shentsize_at, 2);
        std::uint64_t shstrndx = le(h + f_.shstrndx_at, 2);
        if (shoff == 0)
            return segments_as_pieces(pieces);
        if (shentsize < f_.sh_size_of)
            return Error{"section headers of " + std::to_string(shentsize) + " bytes, too small"};
        // More sections than 16 bits count, or a string table index beyond
        // them, are held in section 0.
        std::uint8_t s0[64];
        if (!within(shoff, f_.sh_size_of, 0, file_.size) || !file_.read(shoff, s0, f_.sh_size_of))
            return Error{"section headers that reach past the end of the file"};
        if (shnum == 0)
            shnum = le(s0 + f_.sh_size, f_.word);
        if (shstrndx == section_index_extended)
            shstrndx = le(s0 + f_.sh_link, 4);
        if (shnum == 0)
            return segments_as_pieces(pieces);
        if (shnum > (file_.size - shoff) / shentsize)
            return Error{"section headers that reach past the end of the file"};
        if (shstrndx < shnum) {
            std::uint8_t s[64];
            if (!file_.read(shoff + shstrndx * shentsize, s, f_.sh_size_of))
                return read_error(file_.failure());
            names_ = Section{0, 0, le(s + f_.sh_offset, f_.word), le(s + f_.sh_size, f_.word)};
        }
        return sections_as_pieces(shoff, shnum, shentsize, pieces);
    }

private:
    // Reads `count` entries of `entsize` bytes from `offset`, a block at a
    // time, and hands each to `each` with its index; stops at its error.
    template <typename F>
    std::optional<Error> read_table(std::uint64_t offset, std::uint64_t count, std::uint64_t entsize, F each) const
    {
        if (count == 0)
            return std::nullopt; // its entry size means nothing then
        const std::uint64_t per_block = std::max<std::uint64_t>(1, table_block / entsize);
        std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(count, per_block) * entsize));
        for (std::uint64_t i = 0; i < count;) {
            const std::uint64_t n = std::min(count - i, per_block);
            if (!file_.read(offset + i * entsize, block.data(), static_cast<std::size_t>(n * entsize)))
                return read_error(file_.failure());
            for (std::uint64_t k = 0; k < n; ++k, ++i)
                if (auto e = each(i, block.data() + k * entsize))
                    return e;
        }
        return std::nullopt;
    }

    std::optional<Error> read_segments(const std::uint8_t* h)
    {
        const std::uint64_t phoff = le(h + f_.phoff_at, f_.word);
        const std::uint64_t phentsize = le(h + f_.phentsize_at, 2);
        std::uint64_t phnum = le(h + f_.phnum_at, 2);
        // More segments than 16 bits count are counted in section 0.
        const std::uint64_t shoff = le(h + f_.shoff_at, f_.word);
        std::uint8_t s0[64];
        if (phnum == segments_extended && shoff != 0 && within(shoff, f_.sh_size_of, 0, file_.size) &&
            file_.read(shoff, s0, f_.sh_size_of))
            phnum = le(s0 + f_.sh_info, 4);
        if (phnum > 0 && phentsize < f_.ph_size)
            return Error{"program headers of " + std::to_string(phentsize) + " bytes, too small"};
        if (phoff > file_.size || phnum * phentsize > file_.size - phoff)
            return Error{"program headers that reach past the end of the file"};
        bool physical = false;        // a program header before which all have physical address 0 gives one
        std::uint64_t zero_loads = 0; // loadable segments with memory before that
        auto error = read_table(phoff, phnum, phentsize, [&](std::uint64_t i, const std::uint8_t* p) {
            const std::uint64_t type = le(p + f_.p_type, 4);
            const Segment s{i,
                            le(p + f_.p_offset, f_.word),
                            le(p + f_.p_vaddr, f_.word),
                            le(p + f_.p_paddr, f_.word),
                            le(p + f_.p_filesz, f_.word),
                            le(p + f_.p_memsz, f_.word)};
            physical = physical || s.paddr != 0;
            if (!physical && type == segment_load && s.memsz != 0)
                ++zero_loads;
            if (type != segment_load && type != segment_tls)
                return std::optional<Error>();
            const std::string name = "segment " + std::to_string(i) + " at " + hex_text(s.paddr, 8);
            if (s.filesz > s.memsz)
                return std::optional<Error>(Error{name + " holds more bytes in the file than in memory"});
            if (s.paddr + s.filesz < s.paddr || s.vaddr + s.memsz < s.vaddr || s.offset + s.filesz < s.offset)
                return std::optional<Error>(Error{name + " reaches past the end of the address space"});
            if (type == segment_load)
                loads_in_order_.push_back(s);
            (type == segment_load ? loads_ : tls_).add(s);
            return std::optional<Error>();
        });
        // With every physical address 0 and more than one loadable segment,
        // objcopy takes each section at its own address instead.
        no_physical_ = !physical && zero_loads > 1;
        loads_.sort();
        tls_.sort();
        return error;
    }

    // A file without section headers: the loadable segments' file bytes.
    std::optional<Error> segments_as_pieces(std::vector<Piece>& pieces) const
    {
        for (const Segment& s : loads_in_order_) {
            if (s.filesz == 0)
                continue;
            if (!within(s.offset, s.filesz, 0, file_.size))
                return Error{"segment " + std::to_string(s.index) + " at " + hex_text(s.paddr, 8) +
                             " reaches past the end of the file"};
            add_piece(pieces, s.paddr, s.offset, s.filesz);
        }
        std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.address < b.address; });
        return std::nullopt;
    }

    // Where a section's bytes are loaded, as objcopy places them: the
    // physical address of the first segment that holds it, in the file and in
    // memory, plus the section's offset in that segment's file bytes. Where
    // that reading is not the only one, an error naming the section.
    std::optional<Error> load_address(const Section& section, const Holders& held, std::uint64_t& load) const
    {
        if (!held.first)
            return Error{"section " + name_of(section) + " at " + hex_text(section.address, 8) +
                         " lies in no loadable segment"};
        if (held.low != held.high)
            return disagreement(section);
        load = held.first->paddr + (section.offset - held.first->offset);
        if (no_physical_ && load != section.address)
            return Error{"section " + name_of(section) + " at " + hex_text(section.address, 8) +
                         ": every segment's physical address is 0, which tools read two ways (" +
                         hex_text(section.address, 8) + " or " + hex_text(load, 8) + ")"};
        if (load + section.size < load)
            return Error{"section " + name_of(section) + " reaches past the end of the address space"};
        return std::nullopt;
    }

    // The error for a section that segments load at different addresses. It
    // names the pair that a walk through those that hold it finds first,
    // from the greatest file offset down: the first whose address differs
    // from the one of the least index walked before it. The walk may take
    // all segments, but it is made once.
    std::optional<Error> disagreement(const Section& section) const
    {
        const Segment* first = nullptr;
        std::optional<Error> error;
        (section.tls ? tls_ : loads_).holding(section.offset, section.size, [&](const Segment& g) {
            if (!within(section.address, section.size, g.vaddr, g.memsz))
                return;
            const std::uint64_t at = g.paddr + (section.offset - g.offset);
            if (first && !error && at != first->paddr + (section.offset - first->offset))
                error =
                    Error{"section " + name_of(section) + " lies in segments " +
                          std::to_string(std::min(first->index, g.index)) + " and " +
                          std::to_string(std::max(first->index, g.index)) + ", which load it at different addresses"};
            if (!first || g.index < first->index)
                first = &g;
        });
        return error;
    }

    std::optional<Error> sections_as_pieces(std::uint64_t shoff, std::uint64_t shnum, std::uint64_t shentsize,
                                            std::vector<Piece>& pieces)
    {
        // The sections up to the first that is an error in itself; then the
        // segments that hold them, found for all at once; then their load
        // addresses in order, so that the first error is the one of the
        // section read first.
        std::vector<Section> sections;
        auto error = read_table(shoff, shnum, shentsize, [&](std::uint64_t, const std::uint8_t* s) {
            const std::uint64_t size = le(s + f_.sh_size, f_.word), flags = le(s + f_.sh_flags, f_.word);
            const std::uint32_t type = static_cast<std::uint32_t>(le(s + f_.sh_type, 4));
            if ((flags & section_alloc) == 0 || size == 0 || type == type_null || type == type_nobits ||
                type == type_shlib)
                return std::optional<Error>();
            Section section{le(s + f_.sh_name, 4), le(s + f_.sh_addr, f_.word), le(s + f_.sh_offset, f_.word), size,
                            (flags & section_tls) != 0};
            if (!known_type(type, flags))
                return std::optional<Error>(
                    Error{"section " + name_of(section) + " is of the unknown type " + hex_text(type, 8)});
            if (!within(section.offset, size, 0, file_.size))
                return std::optional<Error>(Error{"section " + name_of(section) + " reaches past the end of the file"});
            sections.push_back(section);
            return std::optional<Error>();
        });
        std::vector<Holders> held(sections.size());
        loads_.find(sections, false, held);
        tls_.find(sections, true, held);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            std::uint64_t load = 0;
            if (auto e = load_address(sections[i], held[i], load))
                return e;
            sections[i].address = load;
        }
        if (error)
            return error;
        std::sort(sections.begin(), sections.end(),
                  [](const Section& a, const Section& b) { return a.address < b.address; });
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const Section& s = sections[i];
            if (i > 0 && s.address < sections[i - 1].address + sections[i - 1].size)
                return Error{"sections " + name_of(sections[i - 1]) + " and " + name_of(s) +
                             " overlap at the load address " + hex_text(s.address, 8)};
            add_piece(pieces, s.address, s.offset, s.size);
        }
        return std::nullopt;
    }

    // A section's name from the string table, as far as it can be read.
    std::string name_of(const Section& s) const
    {
        std::uint8_t text[max_name];
        std::size_t n = 0;
        if (s.name < names_.size && within(names_.offset, names_.size, 0, file_.size)) {
            n = static_cast<std::size_t>(std::min<std::uint64_t>(max_name, names_.size - s.name));
            if (!file_.read(names_.offset + s.name, text, n))
                n = 0;
        }
        const std::size_t length = static_cast<std::size_t>(std::find(text, text + n, 0) - text);
        std::string name(reinterpret_cast<const char*>(text), length);
        const bool printable =
            !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
        return printable ? name : "at file offset " + hex_text(s.offset, 8);
    }

    const Source& file_;
    const Layout& f_;
    std::vector<Segment> loads_in_order_;
    Segments loads_, tls_;
    bool no_physical_ = false;
    Section names_{0, 0, 0, 0}; // the section name string table
};

} // namespace

bool looks_like_elf(const std::uint8_t* head, std::size_t size)
{
    return size >= 4 && std::equal(elf_magic, elf_magic + 4, head);
}

std::optional<Error> read_elf(const Source& file, std::vector<Piece>& pieces)
{
    std::uint8_t ident[ident_data + 1];
    if (file.size < sizeof ident || !file.read(0, ident, sizeof ident) || !looks_like_elf(ident, sizeof ident))
        return Error{"not an ELF file"};
    if (ident[ident_data] == data_big_endian)
        return Error{"a big-endian ELF file; only little-endian ones are read"};
    if (ident[ident_data] != data_little_endian)
        return Error{"an ELF file of unknown byte order " + std::to_string(ident[ident_data])};
    if (ident[ident_class] != class_32 && ident[ident_class] != class_64)
        return Error{"an ELF file of unknown class " + std::to_string(ident[ident_class])};
    const Layout& f = ident[ident_class] == class_32 ? layout_32 : layout_64;
    if (file.size < f.header_size)
        return Error{"an ELF header cut short"};
    if (file.size > max_piece_offset)
        return Error{"an ELF file of " + std::to_string(file.size) + " bytes, too large to be read", 0,
                     ErrorKind::too_large};
    return Reader(file, f).read(pieces);
}
