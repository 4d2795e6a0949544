#!/usr/bin/env bash
# The firmware example (examples/firmware) built against the tools twice:
# installed into a prefix (then moved, as the package is relocatable) and
# found with find_package, and with this source tree added by
# add_subdirectory. Both give the same images, which velmora_image info
# checks; a touched application source rebuilds that application and the
# images and nothing else; VERIFY's tests pass on the released images and
# fail on one changed byte.
#   .ci/firmware-example.sh [TOOLS_BUILD_DIR]
# TOOLS_BUILD_DIR: a configured and built tree of this project to install
# from (default: one of its own, without the tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build-fw
example=$root/examples/firmware
toolchain=$example/arm-none-eabi.cmake
rm -rf "$work"
mkdir -p "$work"

tools=${1:-$work/tools}
if [ $# -eq 0 ]; then
    cmake -S "$root" -B "$tools" -DVELMORA_BUILD_TESTS=OFF >/dev/null
    cmake --build "$tools" -j2 >/dev/null
fi
cmake --install "$tools" --prefix "$work/prefix" >/dev/null
mv "$work/prefix" "$work/moved-prefix"
image=$work/moved-prefix/bin/velmora_image

# The files that a build makes, newer than the stamp file.
outputs_newer_than() {
    (cd "$1" && find . -path ./velmora-flash-tools/host-tools/CMakeFiles -prune -o -type f \
        \( -name '*.elf' -o -name '*.map' -o -name '*.obj' -o -name '*.o' -o -name '*.a' \
           -o -name '*.bin' -o -name '*.hex' -o -name '*.img' -o -name 'velmora_image' \) \
        -newer "$2" -print | LC_ALL=C sort | tr '\n' ' ')
}

check_rebuilds() {
    local build=$1 stamp=$1/stamp
    touch "$stamp"
    sleep 1
    cmake --build "$build" -j2 >/dev/null
    local changed
    changed=$(outputs_newer_than "$build" "$stamp")
    if [ -n "$changed" ]; then
        echo "a build with nothing changed rebuilt: $changed" >&2
        exit 1
    fi
    touch "$stamp"
    sleep 1
    touch "$example/app1/main.c"
    cmake --build "$build" -j2 >/dev/null
    changed=$(outputs_newer_than "$build" "$stamp")
    local expected="./CMakeFiles/app1.dir/app1/main.c.obj ./app1.elf ./app1.map ./boot.img ./download.bin ./download.hex "
    if [ "$changed" != "$expected" ]; then
        echo "after touching app1/main.c, rebuilt: $changed" >&2
        echo "expected only:                          $expected" >&2
        exit 1
    fi
    echo "touching app1/main.c rebuilt only: $changed"
}

echo "== firmware example against the installed package (find_package)"
cmake -S "$example" -B "$work/package" --toolchain "$toolchain" -DCMAKE_PREFIX_PATH="$work/moved-prefix" >/dev/null
cmake --build "$work/package" -j2
"$image" info "$work/package/download.bin" "$work/package/download.hex" "$work/package/boot.img"
report=$("$image" info --json "$work/package/download.bin") # kept: grep -q in a pipe may end it early
grep -q '"load_address": 285212672' <<<"$report"                # APP2 at 0x11000000
check_rebuilds "$work/package"

echo "== VERIFY: ctest verifies released images against the build"
release=$work/release
mkdir "$release"
cp "$work/package/download.hex" "$work/package/boot.img" "$release/"
cmake "$work/package" -DRELEASED_IMAGE="$release/download.hex" -DRELEASED_BOOT_IMAGE="$release/boot.img" >/dev/null
ctest --test-dir "$work/package" --no-tests=error --output-on-failure | tee "$work/verify.log"
grep -q "download_image_verify .*Passed" "$work/verify.log"
grep -q "boot_image_verify .*Passed" "$work/verify.log"
# One byte of the released boot image changed (in its payload, past the
# header): its test fails and names the difference, the other still passes.
byte=$(od -An -tu1 -j $((0x3000)) -N1 "$release/boot.img")
printf "\\$(printf %03o $((byte ^ 0xff)))" | dd of="$release/boot.img" bs=1 seek=$((0x3000)) conv=notrunc status=none
if ctest --test-dir "$work/package" --output-on-failure >"$work/verify.log" 2>&1; then
    echo "ctest passed with a changed byte in the released boot image" >&2
    exit 1
fi
grep -q "boot_image_verify .*Failed" "$work/verify.log"
grep -q "download_image_verify .*Passed" "$work/verify.log"
grep -q "differ" "$work/verify.log"
echo "a changed byte in the released boot image fails boot_image_verify"

echo "== firmware example with the tools' source tree (add_subdirectory)"
cmake -S "$example" -B "$work/subdirectory" --toolchain "$toolchain" -DVELMORA_TOOLS_SOURCE_DIR="$root" >/dev/null
cmake --build "$work/subdirectory" -j2 >/dev/null
for f in download.bin download.hex boot.img; do
    cmp "$work/package/$f" "$work/subdirectory/$f"
done
echo "the same images as through find_package"
check_rebuilds "$work/subdirectory"

echo "== the README's Make rule, on the same executables"
mk=$work/make
mkdir "$mk"
cp "$work/package/bootloader.elf" "$mk/boot.elf"
cp "$work/package/app1.elf" "$work/package/app2.elf" "$mk/"
sed -n '/^```make$/,/^```$/p' "$root/README.md" | sed '1d;$d' >"$mk/Makefile"
make -s -C "$mk" VELMORA_IMAGE="$image" download.bin boot.img
cmp "$mk/download.bin" "$work/package/download.bin"
cmp "$mk/boot.img" "$work/package/boot.img"
[ -z "$(make -s -C "$mk" -n VELMORA_IMAGE="$image" boot.img)" ]
touch "$mk/app2.elf"
[ "$(make -s -C "$mk" -n VELMORA_IMAGE=velmora_image boot.img | cut -d' ' -f1-2 | tr '\n' ' ')" = "velmora_image build velmora_image wrap " ]
echo "the same images as the CMake functions'; a newer app2.elf rebuilds both images"
