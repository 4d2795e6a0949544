#!/usr/bin/env bash
# Builds the tools (without the tests, so that CMake and a C++ compiler are
# all it needs) and what `cmake --install build` needs of them, makes small
# example inputs, builds and wraps images from them with velmora_image and
# with the two original programs, checks them and draws their flash maps.
# The compiler's output goes to build/quick-start.log, shown when it fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
log=$build/quick-start.log
mkdir -p "$build"
# A step whose output goes to the log; on failure, its end and where it is.
logged() {
    if ! "$@" >>"$log" 2>&1; then
        echo "failed: $*" >&2
        echo "the last lines of $log:" >&2
        tail -n 30 "$log" >&2
        echo "(the whole output: $log)" >&2
        exit 1
    fi
}
: >"$log"
echo "== building the programs in $build (the compiler's output: $log)"
logged cmake -S "$root" -B "$build"
logged cmake --build "$build" -j2 --target velmora_installed_files make_example_inputs

out=$root/examples/out
mkdir -p "$out"
cd "$out"
"$build/examples/make_example_inputs"
image=$build/velmora_image/velmora_image

echo "== velmora_image: APP1 from an ELF executable, APP2 from Intel HEX"
"$image" build --boot boot2.bin --app1 s1.elf --state1 1 --app2 s2.hex --state2 2 -o download.hex
"$image" build --boot boot2.bin --app1 s1.elf --state1 1 --app2 s2.hex --state2 2 -o download.bin
"$image" wrap download.bin -o boot.img --params 1,2,3,4
echo "download.hex (Intel HEX), download.bin and boot.img written"
"$image" diff download.bin download.hex

# The builder's console texts are GBK, as a Chinese Windows console shows them.
echo "== velmora_boot2_tool from the raw binaries (its GBK texts through iconv -f GBK -t UTF-8)"
"$build/boot2_tools/velmora_boot2_tool" boot2.bin s1.bin 0x10000000 1 s2.bin 0x11000000 2 download-orig.bin \
    </dev/null | { iconv -f GBK -t UTF-8 2>/dev/null || cat; }
cmp download.bin download-orig.bin && echo "the same bytes as velmora_image's download.bin"
echo
echo "== Velmboot_tool (its text ends with ' -): ', its mark of success, and no line break)"
"$build/boot_wrapper/Velmboot_tool" download.bin boot-orig.img 1 2 3 4
echo
cmp boot.img boot-orig.img && echo "the same bytes as velmora_image's boot.img"
echo
echo "== velmora_image info"
"$image" info download.bin boot.img
echo
echo "== velmora_image map"
"$image" map download.bin -o download.map.svg
"$image" map boot.img -o boot.map.svg
echo "flash maps download.map.svg and boot.map.svg written (open them in a browser)"
echo
echo "programs:           $build/velmora_image/velmora_image"
echo "                    $build/boot2_tools/velmora_boot2_tool"
echo "                    $build/boot_wrapper/Velmboot_tool"
echo "                    $build/image_info/velmora_image_info"
echo "download image:     $out/download.bin ($(wc -c <download.bin) bytes), as Intel HEX $out/download.hex"
echo "wrapped boot image: $out/boot.img ($(wc -c <boot.img) bytes)"
echo "flash maps:         $out/download.map.svg, $out/boot.map.svg"
