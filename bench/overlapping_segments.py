#!/usr/bin/env python3
"""Times velmora_image building a download image from ELF files whose
segments overlap, one one-byte section for each segment but one, and prints
the seconds of each run:
  spanning  one PT_LOAD over the whole file, the others one byte each inside it
            (each section lies in the big segment and in its own one);
  whole     every segment over the whole file, with one mapping (each section
            lies in every segment);
  shifted   every segment over the whole file, each with its own virtual
            address (its index) and enough memory to hold every section (each
            section lies in every segment, in the file and in memory, and is
            linked where one of them maps it or none).
Usage: overlapping_segments.py BUILD_DIR [WORK_DIR] [COUNT...]
(counts of segments, 65535 and 200000 by default)."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

BASE = 0x08000000


def elf32(path, count, shape):
    """A 32-bit little-endian ARM executable of `count` segments and
    `count - 1` one-byte sections named ".s"; more than 0xFFFE segments or
    sections are counted in section 0, as the format has it."""
    sections = count - 1
    data_at = 52 + 32 * count
    names = b"\0.s\0.shstrtab\0"
    names_at = data_at + sections
    shoff = (names_at + len(names) + 3) & ~3
    shnum = sections + 2
    size = shoff + 40 * shnum
    phnum = count if count < 0xFFFF else 0xFFFF
    e_shnum = shnum if shnum < 0xFF00 else 0
    shstrndx = shnum - 1 if shnum - 1 < 0xFF00 else 0xFFFF
    out = bytearray(size)
    struct.pack_into("<4s5B7xHHIIIIIHHHHHH", out, 0, b"\x7fELF", 1, 1, 1, 0, 0, 2, 40, 1, 0, 52, shoff, 0x5000200,
                     52, 32, phnum, 40, e_shnum, shstrndx)
    headers = bytearray()
    for i in range(count):
        if shape == "spanning":
            # (offset, vaddr, paddr, filesz, memsz): segment 0 is the whole file.
            g = (0, BASE, BASE, size, size) if i == 0 else \
                (data_at + i - 1, BASE + data_at + i - 1, BASE + data_at + i - 1, 1, 1)
        elif shape == "whole":
            g = (0, BASE, BASE, size, size)
        else:  # shifted: virtual addresses i, the sections' above them all
            g = (0, i, BASE, size, 0xF0000000)
        headers += struct.pack("<8I", 1, *g, 5, 4)
    out[52:data_at] = headers
    for i in range(sections):
        out[data_at + i] = i * 7 & 0xFF
    out[names_at:names_at + len(names)] = names
    # Section 0 holds the counts that do not fit the header.
    struct.pack_into("<10I", out, shoff, 0, 0, 0, 0, 0, shnum if e_shnum == 0 else 0,
                     shstrndx if shstrndx == 0xFFFF else 0, count if phnum == 0xFFFF else 0, 0, 0)
    table = bytearray()
    for i in range(sections):
        offset = data_at + i
        # "shifted": the sections' (address - offset) spread among the
        # segments' (vaddr - offset), 0 to count - 1, in no order.
        addr = BASE + offset if shape != "shifted" else offset + i * 7919 % count
        table += struct.pack("<10I", 1, 1, 2, addr, offset, 1, 0, 0, 1, 0)
    out[shoff + 40:shoff + 40 * (shnum - 1)] = table
    struct.pack_into("<10I", out, shoff + 40 * (shnum - 1), 4, 3, 0, 0, names_at, len(names), 0, 0, 1, 0)
    with open(path, "wb") as f:
        f.write(out)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tool = os.path.join(os.path.abspath(sys.argv[1]), "velmora_image", "velmora_image")
    scratch = len(sys.argv) < 3  # the files are kept in a WORK_DIR given, for the next run
    work = tempfile.mkdtemp() if scratch else sys.argv[2]
    os.makedirs(work, exist_ok=True)
    counts = [int(c) for c in sys.argv[3:]] or [65535, 200000]
    boot = os.path.join(work, "boot.bin")
    with open(boot, "wb") as f:
        f.write(bytes(256))
    for shape in ("spanning", "whole", "shifted"):
        for count in counts:
            path = os.path.join(work, "%s-%d.elf" % (shape, count))
            if not os.path.exists(path):
                elf32(path, count, shape)
            start = time.perf_counter()
            run = subprocess.run([tool, "build", "--boot", boot, "--app1", path, "--state1", "1", "-o",
                                  os.path.join(work, "out.bin")], capture_output=True, text=True)
            seconds = time.perf_counter() - start
            result = "ok" if run.returncode == 0 else "failed: " + run.stderr.strip().splitlines()[-1]
            print("%-8s %7d segments: %6.2f s (%s)" % (shape, count, seconds, result), flush=True)
    if scratch:
        shutil.rmtree(work)


main()
