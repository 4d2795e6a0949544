#pragma once

// Recognises a download image or a wrapped boot image and checks everything
// that its format fixes. Reads through a Source in bounded pieces, so that
// files of any size and any bytes are handled in constant memory.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Random access to an image: its size, and a read of n bytes at an offset
// that lies within it. A read returns false on an I/O error.
struct Source {
    std::uint64_t size;
    std::function<bool(std::uint64_t offset, std::uint8_t* out, std::size_t n)> read;
};

// One check: the field, where it stands, what the format wants, what is there.
struct Check {
    std::string field;
    std::uint64_t offset;
    std::string expected;
    std::string found;
    bool ok;
};

struct AppInfo {
    std::uint32_t active;
    std::uint32_t attribute;
    std::uint32_t stored_crc;
    std::optional<std::uint32_t> computed_crc; // none when the region lies outside the file
    std::uint32_t image_offset;
    std::uint32_t size;
    std::uint32_t load_address;
    bool reversed; // words stored byte-reversed: load address 0x11000000 or above
};

struct DownloadInfo {
    std::uint32_t bootloader_data; // bytes up to the last one that is not 0xFF
    std::uint32_t stored_checksum;
    std::uint32_t computed_checksum;
    AppInfo app[2];
};

struct BootInfo {
    bool swapped;
    std::uint32_t length; // the 24-bit length field
    std::uint8_t params[4];
    std::uint8_t magic[4]; // in plain order
};

enum class Format { unknown, download, boot };

struct Report {
    Format format = Format::unknown;
    std::uint64_t file_size = 0;
    DownloadInfo download{};
    BootInfo boot{};
    std::vector<Check> checks;
    bool read_failed = false; // an I/O error; the report is then incomplete
};

Report inspect_image(const Source& source);

// True when the image is of a known format and every check holds.
bool image_ok(const Report& report);

// A number as the reports write it: 0x and at least `digits` hex digits.
std::string hex_text(std::uint64_t value, int digits);
