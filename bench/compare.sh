#!/usr/bin/env bash
# Times the tools against the plain copy (or the plain digest) of the same
# bytes, alternating them in one run, and prints the median times and their
# ratio.
#   bench/compare.sh [rounds]
set -euo pipefail

rounds=${1:-11}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
# On tmpfs where there is one, so that the disk does not set the pace.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null
builder=$build/boot2_tools/velmora_boot2_tool
wrapper=$build/boot_wrapper/Velmboot_tool
info=$build/image_info/velmora_image_info
image=$build/velmora_image/velmora_image

head -c $((0x1F00)) /dev/urandom >"$work/boot"
head -c $((64 << 20)) /dev/urandom >"$work/app1"
head -c $((64 << 20)) /dev/urandom >"$work/app2"
head -c $((0xFFFF00)) /dev/urandom >"$work/raw"
# A 256 MiB download image for the checker.
head -c $((128 << 20)) /dev/urandom >"$work/big1"
head -c $((128 << 20 - 0x4000)) /dev/urandom >"$work/big2"
"$builder" "$work/boot" "$work/big1" 0x10000000 1 "$work/big2" 0x11000000 2 "$work/download.bin" >/dev/null </dev/null
# A 64 MiB application as Intel HEX, about 180 MiB of text.
objcopy -I binary -O ihex --change-addresses 0x10000000 "$work/app1" "$work/app1.hex"

. "$root/bench/timing.sh" # seconds, median

# Runs two commands alternately; prints both median times, the median of the
# ratios of each round, which drifts less with the machine's load, and the
# ratio of the slowest run of the first to the median of the second.
compare() {
    local label=$1 a=$2 b=$3 ta=() tb=() ratios=() x y
    for ((i = 0; i < rounds; i++)); do
        x=$(seconds bash -c "$a")
        y=$(seconds bash -c "$b")
        ta+=("$x") tb+=("$y") ratios+=("$(echo "scale=4; $x / $y" | bc)")
    done
    local mb slowest
    mb=$(printf '%s\n' "${tb[@]}" | median)
    slowest=$(printf '%s\n' "${ta[@]}" | sort -n | tail -1)
    printf '%-44s %8.4f s  vs %8.4f s  median ratio %.2f  slowest %.2f\n' "$label" \
        "$(printf '%s\n' "${ta[@]}" | median)" "$mb" \
        "$(printf '%s\n' "${ratios[@]}" | median)" "$(echo "scale=4; $slowest / $mb" | bc)"
}

cd "$work"
compare "builder (0x1F00 + 2 x 64 MiB) vs cat" \
    "'$builder' boot app1 0x11000000 1 app2 0x12000000 2 out.bin" \
    "cat boot app1 app2 > out.cat"
# velmora_image streams a binary image into its file in pieces: against the
# plain copy of the same bytes with and without swapping them.
cat app1 app2 >apps
compare "velmora_image build (2 x 64 MiB, reversed) vs dd conv=swab" \
    "'$image' build --boot boot --app1 app1 --addr1 0x11000000 --state1 1 --app2 app2 --addr2 0x12000000 --state2 2 -o stream.bin" \
    "dd if=apps of=apps.dd bs=256K conv=swab status=none"
compare "velmora_image build (2 x 64 MiB, reversed) vs dd" \
    "'$image' build --boot boot --app1 app1 --addr1 0x11000000 --state1 1 --app2 app2 --addr2 0x12000000 --state2 2 -o stream.bin" \
    "dd if=apps of=apps.dd bs=256K status=none"
compare "velmora_image wrap (0xFFFF00 bytes) vs dd conv=swab" \
    "'$image' wrap raw -o stream.img" \
    "dd if=raw of=wrapped.dd bs=256K conv=swab status=none"
compare "wrapper (0xFFFF00 bytes) vs dd conv=swab" \
    "'$wrapper' raw wrapped.img" \
    "dd if=raw of=wrapped.dd bs=1M conv=swab status=none"
compare "wrapper (0xFFFF00 bytes) vs cat" \
    "'$wrapper' raw wrapped.img" \
    "cat raw > wrapped.cat"
compare "velmora_image_info (256 MiB image) vs cksum" \
    "'$info' download.bin" \
    "cksum download.bin"
compare "velmora_image info (256 MiB image) vs cksum" \
    "'$image' info download.bin" \
    "cksum download.bin"
# The JSON report holds the SHA-256 of the image and of each region, taken in
# the pass that checks the CRCs: against the digest of the file alone.
"$builder" boot app1 0x10000000 1 app2 0x11000000 2 download128.bin >/dev/null </dev/null
for i in download128.bin:128 download.bin:256; do
    compare "velmora_image info --json (${i#*:} MiB image) vs openssl dgst -sha256" \
        "'$image' info --json ${i%:*}" \
        "openssl dgst -sha256 ${i%:*}"
done
compare "velmora_image build (64 MiB as Intel HEX) vs objcopy" \
    "'$image' build --boot boot --app1 app1.hex --state1 1 -o hex.bin" \
    "objcopy -I ihex -O binary app1.hex objcopy.bin"
echo "peak memory of velmora_image build from Intel HEX: $(/usr/bin/time -f %M "$image" build --boot boot \
    --app1 app1.hex --state1 1 -o hex.bin 2>&1) KiB (the text file: $(($(stat -c %s app1.hex) >> 10)) KiB)"
echo "peak memory of velmora_image build (2 x 64 MiB): $(/usr/bin/time -f %M "$image" build --boot boot --app1 app1 \
    --addr1 0x11000000 --state1 1 --app2 app2 --addr2 0x12000000 --state2 2 -o stream.bin 2>&1) KiB"
