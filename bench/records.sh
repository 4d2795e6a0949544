#!/usr/bin/env bash
# Times velmora_image reading and writing Intel HEX and S-record text against
# objcopy on the same bytes, alternating them in one run: the median seconds,
# the GB/s of velmora_image's text at that time and at its fastest, and the
# median ratio of the two times.
# Reading is a build from a 64 MiB application as objcopy writes it (about
# 190 MB of text); writing is a build of two 64 MiB applications to a text
# output (about 320 MB).
#   bench/records.sh [rounds]
# VELMORA_IMAGE=path times that velmora_image instead of a Release build of
# this tree.
set -euo pipefail

rounds=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
# On tmpfs where there is one, so that the disk does not set the pace.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT

image=${VELMORA_IMAGE:-}
if [ -z "$image" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target velmora_image >/dev/null
    image=$build/velmora_image/velmora_image
fi

cd "$work"
head -c $((0x1F00)) /dev/urandom >boot
head -c $((64 << 20)) /dev/urandom >app1
head -c $((64 << 20)) /dev/urandom >app2
objcopy -I binary -O ihex --change-addresses 0x10000000 app1 app1.hex
objcopy -I binary -O srec --change-addresses 0x10000000 app1 app1.srec
two_apps=(build --boot boot --app1 app1 --addr1 0x11000000 --state1 1 --app2 app2 --addr2 0x12000000 --state2 2)
# The 128 MiB image that the writes hold, for objcopy to write the same bytes.
"$image" "${two_apps[@]}" -o image.bin >/dev/null

. "$root/bench/timing.sh" # seconds, median

# Runs velmora_image's command and objcopy's alternately; `text` is the file
# of velmora_image's text, read or written, whose size gives its GB/s.
compare() {
    local label=$1 text=$2 ours=$3 theirs=$4 ta=() tb=() ratios=() x y
    for ((i = 0; i < rounds; i++)); do
        x=$(seconds bash -c "$ours")
        y=$(seconds bash -c "$theirs")
        ta+=("$x") tb+=("$y") ratios+=("$(echo "scale=4; $x / $y" | bc)")
    done
    local ma mb fastest bytes
    ma=$(printf '%s\n' "${ta[@]}" | median)
    mb=$(printf '%s\n' "${tb[@]}" | median)
    fastest=$(printf '%s\n' "${ta[@]}" | sort -n | head -1)
    bytes=$(stat -c %s "$text")
    printf '%-16s %4d MB  %6.3f s %5.2f GB/s (fastest %5.2f)   objcopy %6.3f s   ratio %.3f\n' "$label" \
        $((bytes / 1000000)) "$ma" "$(echo "scale=4; $bytes / $ma / 1000000000" | bc)" \
        "$(echo "scale=4; $bytes / $fastest / 1000000000" | bc)" "$mb" "$(printf '%s\n' "${ratios[@]}" | median)"
}

compare "read Intel HEX" app1.hex \
    "'$image' build --boot boot --app1 app1.hex --state1 1 -o read.bin" \
    "objcopy -I ihex -O binary app1.hex objcopy.bin"
compare "read S-record" app1.srec \
    "'$image' build --boot boot --app1 app1.srec --state1 1 -o read.bin" \
    "objcopy -I srec -O binary app1.srec objcopy.bin"
compare "write Intel HEX" out.hex \
    "'$image' ${two_apps[*]} -o out.hex" \
    "objcopy -I binary -O ihex image.bin objcopy.hex"
compare "write S-record" out.srec \
    "'$image' ${two_apps[*]} -o out.srec" \
    "objcopy -I binary -O srec image.bin objcopy.srec"
