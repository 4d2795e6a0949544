// libFuzzer target: record files made from the fuzzer's bytes (Intel HEX or
// S-record; records out of order, with gaps, overlaps and no bytes at all)
// written by the tests' reference writers, read as velmora_image reads an
// input, and compared with the image the reference model says they make:
// the same bytes from the same address, or both refuse.

#include "image/input.h"

#include "tests/reference/record_model.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint64_t limit = 1u << 20; // the span an input may have
constexpr std::size_t record_head = 4;    // flags, two offset bytes, length
constexpr unsigned offset_mask = 0x3FF;   // records fall within 1 KiB of their base, to meet
constexpr unsigned max_record = 40;       // bytes of data; 32 is the writers' own

// Where records fall: near the ends of 64 KiB segments, so that they cross
// them, in a window low enough for every S-record type or a high one.
constexpr std::uint32_t bases[4] = {0x00000000, 0x0000FFF0, 0x0001FFE0, 0x00030000};
constexpr std::uint32_t windows[2] = {0x00000000, 0x10000000};

// Bytes taken from the front of the fuzzer's input.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    bool take(std::size_t n, const std::uint8_t*& out)
    {
        if (size < n)
            return false;
        out = data;
        data += n;
        size -= n;
        return true;
    }
};

std::string ihex_text(const std::vector<ref::Record>& records)
{
    std::string text;
    std::uint32_t upper = 0; // the extended linear address in force
    for (const ref::Record& r : records) {
        if (r.address >> 16 != upper) {
            upper = r.address >> 16;
            text += ref::ihex_record(4, 0, ref::Bytes{static_cast<char>(upper >> 8), static_cast<char>(upper)});
        }
        text += ref::ihex_record(0, r.address & 0xFFFF, r.data);
    }
    return text + ref::ihex_record(1, 0, "");
}

std::string srec_text(const std::vector<ref::Record>& records)
{
    std::string text = ref::srec_record(0, 0, "fuzz");
    for (const ref::Record& r : records) // the shortest address that holds it
        text += ref::srec_record(r.address <= 0xFFFF ? 1 : r.address <= 0xFFFFFF ? 2 : 3, r.address, r.data);
    return text + ref::srec_record(7, 0, "");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in{data, size};
    const std::uint8_t* style = nullptr;
    if (!in.take(1, style))
        return 0;
    std::vector<ref::Record> records;
    for (const std::uint8_t* head = nullptr; in.take(record_head, head);) {
        const std::uint32_t address =
            windows[*style >> 2 & 1] + bases[head[0] & 3] + ((head[1] << 8 | head[2]) & offset_mask);
        const std::size_t n = std::min<std::size_t>(head[3] % max_record, in.size);
        const std::uint8_t* bytes = nullptr;
        in.take(n, bytes);
        records.push_back(ref::Record{address, ref::Bytes(reinterpret_cast<const char*>(bytes), n)});
    }
    std::string text = *style & 1 ? srec_text(records) : ihex_text(records);
    if (*style & 2) { // CR LF line ends
        std::string crlf;
        for (char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        text = crlf;
    }

    Input input;
    const auto error = read_input(bytes_source(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                  InputFormat::automatic, limit, input);
    std::uint64_t low = 0;
    ref::Bytes expected;
    const bool makes = ref::image_of(records, low, expected) && expected.size() <= limit;
    if (makes != !error)
        __builtin_trap(); // one reads the file, the other refuses it
    if (error)
        return 0;
    std::vector<std::uint8_t> placed(static_cast<std::size_t>(input.extent.span));
    if (input.extent.low != low || placed.size() != expected.size() || !input.place(placed.data()) ||
        std::memcmp(placed.data(), expected.data(), placed.size()) != 0)
        __builtin_trap(); // other bytes, or at another address, than the records make
    return 0;
}
