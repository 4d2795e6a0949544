#pragma once

// Intel HEX and S-record records written from the formats' rules, independent
// of the code under test. Needs nothing but the standard library, so that the
// fuzz targets use it too.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ref {

using Bytes = std::string;

inline std::string hex2(unsigned b)
{
    static const char d[] = "0123456789ABCDEF";
    return {d[b >> 4 & 0xF], d[b & 0xF]};
}

// ---- Intel HEX ----------------------------------------------------------

inline std::string ihex_record(unsigned type, unsigned address, const Bytes& data)
{
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8 & 0xFF) + (address & 0xFF) + type;
    std::string out(1, ':');
    out += hex2(static_cast<unsigned>(data.size())) + hex2(address >> 8 & 0xFF) + hex2(address & 0xFF) + hex2(type);
    for (unsigned char c : data) {
        out += hex2(c);
        sum += c;
    }
    return out + hex2((0x100 - (sum & 0xFF)) & 0xFF) + "\n";
}

struct Block {
    std::uint32_t address;
    Bytes bytes;
};

// Blocks as data records of 16 bytes behind extended linear address records.
inline std::string ihex_file(const std::vector<Block>& blocks)
{
    std::string out;
    for (const Block& b : blocks) {
        for (std::size_t i = 0; i < b.bytes.size(); i += 16) {
            const std::uint32_t a = b.address + static_cast<std::uint32_t>(i);
            out += ihex_record(4, 0, Bytes{static_cast<char>(a >> 24), static_cast<char>(a >> 16)});
            out += ihex_record(0, a & 0xFFFF, b.bytes.substr(i, 16));
        }
    }
    return out + ihex_record(1, 0, "");
}

// ---- S-record -----------------------------------------------------------

inline std::string srec_record(int type, std::uint32_t address, const Bytes& data)
{
    static const int address_size[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    const int a = address_size[type];
    unsigned sum = static_cast<unsigned>(a + data.size() + 1);
    std::string out(1, 'S');
    out += std::to_string(type) + hex2(sum);
    for (int i = a - 1; i >= 0; --i) {
        out += hex2(address >> (8 * i) & 0xFF);
        sum += address >> (8 * i) & 0xFF;
    }
    for (unsigned char c : data) {
        out += hex2(c);
        sum += c;
    }
    return out + hex2(~sum & 0xFF) + "\n";
}

// Blocks as data records of the given type (1, 2 or 3) of 16 bytes.
inline std::string srec_file(const std::vector<Block>& blocks, int type = 3)
{
    std::string out = srec_record(0, 0, "test");
    for (const Block& b : blocks)
        for (std::size_t i = 0; i < b.bytes.size(); i += 16)
            out += srec_record(type, b.address + static_cast<std::uint32_t>(i), b.bytes.substr(i, 16));
    return out + srec_record(10 - type, 0, "");
}

// ---- What records make ------------------------------------------------

// A data record: its bytes, to stand at its address.
struct Record {
    std::uint32_t address;
    Bytes data;
};

// The image that data records make, by the formats' definition: each
// record's bytes at its address, a record without bytes nothing; from the
// lowest address to the highest, gaps 0xFF. False when two records give one
// address a value, or none gives any.
inline bool image_of(const std::vector<Record>& records, std::uint64_t& low, Bytes& image)
{
    std::map<std::uint64_t, char> bytes;
    for (const Record& r : records)
        for (std::size_t i = 0; i < r.data.size(); ++i)
            if (!bytes.emplace(std::uint64_t{r.address} + i, r.data[i]).second)
                return false;
    if (bytes.empty())
        return false;
    low = bytes.begin()->first;
    image.assign(static_cast<std::size_t>(bytes.rbegin()->first - low + 1), '\xFF');
    for (const auto& [address, value] : bytes)
        image[static_cast<std::size_t>(address - low)] = value;
    return true;
}

} // namespace ref
