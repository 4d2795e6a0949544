#!/bin/sh
# Times velmora_image reading large inputs, and its peak memory: ELF files of
# 65,535 segments and sections and of 1,000,000 sections, an Intel HEX file of
# two records 2 GB apart and one of 10,000,000 one-byte records with gaps.
# Usage: bench/inputs.sh BUILD_DIR [WORK_DIR]
set -eu
tool=$(cd "$1" && pwd)/velmora_image/velmora_image
work=${2:-$(mktemp -d)}
[ -e "$work/records.hex" ] || python3 "$(dirname "$0")/large_inputs.py" "$work"
cd "$work"
run() {
    /usr/bin/time -f "%e s, %M KiB peak: $*" "$tool" "$@" >/dev/null 2>"$work/err" || true
    tail -n 1 "$work/err"
}
ls -l segments.elf sections.elf far.hex records.hex
run info segments.elf
run info sections.elf
run wrap segments.elf -o segments.img
run info far.hex
run diff far.hex far.hex
run map far.hex -o far.svg
run info records.hex
