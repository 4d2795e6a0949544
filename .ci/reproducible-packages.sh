#!/usr/bin/env bash
# Builds the packages of the checked-out commit twice, from two clones in two
# differently named folders, with different umasks, time zones and build
# times, and compares them byte for byte: the Linux .tar.gz and .deb, the
# npm package's .tgz, the Python package's wheel, and the Windows zip where
# MinGW-w64 is installed.
# Also checks SHA256SUMS and that the packages hold the programs, the CMake
# package and the man pages.
#   .ci/reproducible-packages.sh [WORK_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$root/build-repro}
commit=$(git -C "$root" rev-parse HEAD)
rm -rf "$work"
mkdir -p "$work"

# build_packages FOLDER UMASK TZ [windows]: a clone of the commit in
# FOLDER/source, built in FOLDER/source/build without tests (with MinGW-w64
# for windows), packed by cpack.
build_packages() {
    local folder=$1 mask=$2 zone=$3 args=()
    [ "${4:-}" = windows ] && args=(--toolchain "$folder/source/cmake/mingw-w64-x86_64.cmake")
    (
        umask "$mask"
        export TZ=$zone
        git clone -q --no-checkout "$root" "$folder/source"
        git -C "$folder/source" checkout -q --detach "$commit"
        cmake -S "$folder/source" -B "$folder/source/build" -DVELMORA_BUILD_TESTS=OFF "${args[@]}" >/dev/null
        cmake --build "$folder/source/build" -j2 >/dev/null
        cd "$folder/source/build" && cpack >/dev/null
    )
}

compare() {
    local a=$1 b=$2 pattern=$3 f
    local files=("$a"/$pattern)
    [ -e "${files[0]}" ] || { echo "no $pattern in $a" >&2; exit 1; }
    for f in "${files[@]}" "$a/SHA256SUMS"; do
        cmp "$f" "$b/${f##*/}"
        echo "identical: ${f##*/}"
    done
    (cd "$a" && sha256sum --quiet -c SHA256SUMS)
}

echo "== Linux packages, built twice"
build_packages "$work/first" 022 UTC
sleep 1 # a different second for every date that the build might take from the clock
build_packages "$work/second-place" 077 Asia/Tokyo
a=$work/first/source/build
b=$work/second-place/source/build
compare "$a" "$b" 'velmora-flash-tools*[zb]' # the .tar.gz, the .deb and the npm package's .tgz
[ -e "$a"/velmora-flash-tools-*.tgz ] || { echo "no npm package in $a" >&2; exit 1; }
compare "$a" "$b" 'velmora_flash_tools-*.whl' # the Python package, which SHA256SUMS lists too
cat "$a/SHA256SUMS"

listing=$(tar tzf "$a"/velmora-flash-tools-*-Linux.tar.gz)
deb_listing=$(dpkg-deb -c "$a"/velmora-flash-tools_*.deb)
for f in bin/velmora_image bin/velmora_image_info bin/velmora_boot2_tool bin/Velmboot_tool \
         lib/cmake/VelmoraFlashTools/VelmoraFlashToolsConfig.cmake \
         lib/cmake/VelmoraFlashTools/VelmoraFlashToolsConfigVersion.cmake \
         lib/cmake/VelmoraFlashTools/VelmoraFlashTools.cmake \
         share/man/man1/velmora_image.1.gz share/man/man1/velmora_image_info.1.gz \
         share/doc/velmora-flash-tools/README.md share/doc/velmora-flash-tools/CHANGELOG.md \
         share/doc/velmora-flash-tools/copyright share/doc/velmora-flash-tools/changelog.gz; do
    grep -qx "./$f" <<<"$listing" || { echo "the .tar.gz lacks $f" >&2; exit 1; }
    grep -q " \./usr/$f\$" <<<"$deb_listing" || { echo "the .deb lacks $f" >&2; exit 1; }
done
# The browser page with the package's data, where Emscripten built it.
if command -v emcc >/dev/null; then
    page=share/velmora-flash-tools/velmora.html
    grep -qx "./$page" <<<"$listing" || { echo "the .tar.gz lacks $page" >&2; exit 1; }
    grep -q " \./usr/$page\$" <<<"$deb_listing" || { echo "the .deb lacks $page" >&2; exit 1; }
fi
# No build folder inside a program; the version names the commit.
mkdir "$work/unpacked"
tar xzf "$a"/velmora-flash-tools-*-Linux.tar.gz -C "$work/unpacked"
if grep -l -e "$work" "$work"/unpacked/bin/*; then
    echo "a build folder is written in the programs above" >&2
    exit 1
fi
version=$("$work/unpacked/bin/velmora_image" --version)
echo "$version"
[ "$version" = "velmora_image $(sed -n 's/^project(velmora_flash_tools VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt") (commit ${commit:0:12})" ]

if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "== Windows zip, built twice"
    build_packages "$work/first-windows" 022 UTC windows
    build_packages "$work/second-windows-place" 077 Asia/Tokyo windows
    compare "$work/first-windows/source/build" "$work/second-windows-place/source/build" 'velmora-flash-tools*.zip'
    # The listing is kept, not piped into grep -q: grep would end at its match
    # and unzip, still writing, would die of SIGPIPE, which pipefail reports.
    zip_listing=$(unzip -l "$work"/first-windows/source/build/velmora-flash-tools-*-Windows.zip)
    echo "$zip_listing"
    if command -v emcc >/dev/null; then
        grep -q ' velmora\.html$' <<<"$zip_listing" || { echo "the zip lacks velmora.html" >&2; exit 1; }
    fi
fi
