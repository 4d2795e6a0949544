#!/usr/bin/env bash
# Builds the tools (without the tests, so that CMake and a C++ compiler are
# all it needs), runs them on small example inputs made here, and reports the
# images they made.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
echo "== configuring $build"
cmake -S "$root" -B "$build" >/dev/null
echo "== building the programs"
cmake --build "$build" -j2 --target velmora_boot2_tool Velmboot_tool velmora_image_info

out=$root/examples/out
mkdir -p "$out"
cd "$out"
# Writes n bytes of a repeated line.
lines() {
    local s=""
    while ((${#s} < $2)); do s+="$1"$'\n'; done
    printf '%s' "${s:0:$2}"
}
lines 'velmora second-stage bootloader' 3000 >boot2.bin
lines 'APP1 runs from 0x10000000' 5000 >s1.bin
lines 'APP2 runs from 0x11000000' 2051 >s2.bin

# The builder's console texts are GBK, as a Chinese Windows console shows them.
echo "== velmora_boot2_tool (its GBK texts through iconv -f GBK -t UTF-8)"
"$build/boot2_tools/velmora_boot2_tool" boot2.bin s1.bin 0x10000000 1 s2.bin 0x11000000 2 download.bin \
    </dev/null | { iconv -f GBK -t UTF-8 2>/dev/null || cat; }
echo
echo "== Velmboot_tool"
"$build/boot_wrapper/Velmboot_tool" download.bin boot.img 1 2 3 4
echo
echo
echo "== velmora_image_info"
"$build/image_info/velmora_image_info" download.bin boot.img
echo
echo "programs:           $build/boot2_tools/velmora_boot2_tool"
echo "                    $build/boot_wrapper/Velmboot_tool"
echo "                    $build/image_info/velmora_image_info"
echo "download image:     $out/download.bin ($(wc -c <download.bin) bytes)"
echo "wrapped boot image: $out/boot.img ($(wc -c <boot.img) bytes)"
