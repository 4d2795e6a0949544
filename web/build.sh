#!/usr/bin/env bash
# Builds the browser page: the libraries' byte-only sources and binding.cpp
# compiled to WebAssembly by Emscripten, embedded with the page's HTML, CSS
# and JavaScript into one file that works from file:// (OUT/velmora.html).
# Usage: web/build.sh [OUT]   (default web/dist); EMCC names emcc if not on PATH.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="$(mkdir -p "${1:-$here/dist}" && cd "${1:-$here/dist}" && pwd)"
emcc="${EMCC:-emcc}"
# Debian's emscripten runs its optimizer under the system Node.js, which
# finds Debian's acorn only through NODE_PATH.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs:/usr/lib/nodejs"
# The sources that work on bytes only; nothing that opens a file.
sources=(
    common/text.cpp common/image_buffer.cpp
    formats/crc32.cpp formats/sha256.cpp formats/download_image.cpp formats/boot_image.cpp formats/addressed.cpp
    formats/elf.cpp formats/intel_hex.cpp formats/srecord.cpp
    image/input.cpp image/assemble.cpp image/values.cpp image/output.cpp image/build_rules.cpp
    inspect/inspect.cpp inspect/image_source.cpp inspect/report_json.cpp inspect/report_text.cpp inspect/diff.cpp
    inspect/diff_report.cpp inspect/unpack.cpp inspect/map.cpp
    jobs/job_io.cpp jobs/image_jobs.cpp jobs/inspect_jobs.cpp
    web/binding.cpp
)
flags=(-std=c++20 -O2 -Wall -Wextra -Werror "-ffile-prefix-map=$root/=" -fno-exceptions
       -I"$root")
mkdir -p "$out/obj"
objects=()
for s in "${sources[@]}"; do objects+=("$out/obj/$(echo "$s" | tr / _).o"); done
# Two compilers at a time, each source once.
printf '%s\n' "${sources[@]}" | xargs -P 2 -I{} sh -c \
    'o="$1/obj/$(echo "$2" | tr / _).o"; shift 2; exec "$@" -c "$0" -o "$o"' "$root/{}" "$out" {} "$emcc" "${flags[@]}"
"$emcc" -O2 "${objects[@]}" -o "$out/velmora-core.js" \
    -sSINGLE_FILE=1 -sMODULARIZE=1 -sEXPORT_NAME=createVelmora -sENVIRONMENT=worker \
    -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB -sFILESYSTEM=0 \
    -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString
python3 "$here/assemble.py" "$here/page.html" "$here/page.css" "$here/page.js" "$here/worker.js" \
    "$out/velmora-core.js" "$out/velmora.html"
echo "web/build.sh: wrote $out/velmora.html"
