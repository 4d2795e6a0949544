#!/usr/bin/env python3
"""Writes the inputs that bench/inputs.sh reads: ELF files of many sections and
segments, and Intel HEX files whose data lie far apart or in many short
records. Usage: large_inputs.py DIR"""

import os
import struct
import sys


def elf32(path, segments, sections):
    """An ARM executable: segments are (offset, vaddr, paddr, filesz, memsz),
    sections (addr, offset, size); every section is named ".s" and holds the
    file bytes at its offset. More than 0xFFFE sections or segments are counted
    in section 0, as the format has it."""
    data_at = 52 + 32 * len(segments)
    data_size = max([o + s for _, o, s in sections] + [o + f for o, _, _, f, _ in segments] + [data_at]) - data_at
    names_at = data_at + data_size
    names = b"\0.s\0.shstrtab\0"
    shoff = (names_at + len(names) + 3) & ~3
    count = len(sections) + 2
    phnum = len(segments) if len(segments) < 0xFFFF else 0xFFFF
    shnum = count if count < 0xFF00 else 0
    shstrndx = count - 1 if count - 1 < 0xFF00 else 0xFFFF
    out = bytearray(shoff + 40 * count)
    struct.pack_into("<4s5B7xHHIIIIIHHHHHH", out, 0, b"\x7fELF", 1, 1, 1, 0, 0, 2, 40, 1, 0, 52, shoff, 0x5000200,
                     52, 32, phnum, 40, shnum, shstrndx)
    for i, (offset, vaddr, paddr, filesz, memsz) in enumerate(segments):
        struct.pack_into("<8I", out, 52 + 32 * i, 1, offset, vaddr, paddr, filesz, memsz, 5, 4)
    for i in range(data_size):
        out[data_at + i] = i * 7 & 0xFF
    out[names_at:names_at + len(names)] = names
    # Section 0 holds the counts that do not fit the header.
    struct.pack_into("<10I", out, shoff, 0, 0, 0, 0, 0, count if shnum == 0 else 0, shstrndx if shstrndx == 0xFFFF else 0,
                     len(segments) if phnum == 0xFFFF else 0, 0, 0)
    for i, (addr, offset, size) in enumerate(sections):
        struct.pack_into("<10I", out, shoff + 40 * (i + 1), 1, 1, 2, addr, offset, size, 0, 0, 1, 0)
    struct.pack_into("<10I", out, shoff + 40 * (count - 1), 4, 3, 0, 0, names_at, len(names), 0, 0, 1, 0)
    with open(path, "wb") as f:
        f.write(out)


def ihex_record(kind, address, data):
    b = bytes([len(data), address >> 8 & 0xFF, address & 0xFF, kind]) + data
    return ":" + b.hex().upper() + "%02X" % (-sum(b) & 0xFF) + "\n"


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    # 65,535 segments of one byte each, each with its one-byte section.
    n = 65535
    data_at = 52 + 32 * n
    elf32(os.path.join(folder, "segments.elf"),
          [(data_at + i, 0x08000000 + 2 * i, 0x08000000 + 2 * i, 1, 1) for i in range(n)],
          [(0x08000000 + 2 * i, data_at + i, 1) for i in range(n)])
    # 1,000,000 one-byte sections in one segment.
    n = 1000000
    elf32(os.path.join(folder, "sections.elf"), [(52 + 32, 0x08000000, 0x08000000, n, n)],
          [(0x08000000 + i, 52 + 32 + i, 1) for i in range(n)])
    # Two records 2 GB apart.
    with open(os.path.join(folder, "far.hex"), "w") as f:
        f.write(ihex_record(0, 0x10, b"\x55") + ihex_record(4, 0, b"\x7F\xFF") + ihex_record(0, 0xFFF0, b"\xAA") +
                ihex_record(1, 0, b""))
    # 10,000,000 one-byte records, each followed by a one-byte gap.
    with open(os.path.join(folder, "records.hex"), "w") as f:
        lines = []
        for i in range(10000000):
            address = 2 * i
            if address & 0xFFFF == 0:
                lines.append(ihex_record(4, 0, struct.pack(">H", address >> 16)))
            lines.append(ihex_record(0, address & 0xFFFF, bytes([i & 0xFF])))
            if len(lines) > 100000:
                f.write("".join(lines))
                lines = []
        f.write("".join(lines) + ihex_record(1, 0, b""))


main()
