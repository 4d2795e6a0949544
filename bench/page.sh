#!/usr/bin/env bash
# The browser page inspecting a 64 MiB download image in headless Chromium:
# the time from the file chosen to its report and map shown (a benchmark, not
# a test). Needs Emscripten, Chromium and the web tests' runner.
#   bench/page.sh [rounds]
set -euo pipefail
rounds=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench-page
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target velmora_image velmora_page >/dev/null
[ -d "$build/web-runner/node_modules/puppeteer-core" ] || "$root/web/tests/install-runner.sh" "$build/web-runner" >/dev/null

# Two applications of 32 MiB less a little: a download image of 64 MiB.
head -c $((0x1F00)) /dev/urandom >"$work/boot.bin"
head -c $(((32 << 20) - 0x3000)) /dev/urandom >"$work/app1.bin"
head -c $((32 << 20)) /dev/urandom >"$work/app2.bin"
"$build/velmora_image/velmora_image" build --boot "$work/boot.bin" --app1 "$work/app1.bin" --addr1 0x10000000 \
    --state1 1 --app2 "$work/app2.bin" --addr2 0x11000000 --state2 2 -o "$work/download.bin"
node "$root/bench/page_bench.mjs" "$build/web/dist/velmora.html" "$work/download.bin" "$build/web-runner" \
    "$(command -v chromium || command -v chromium-browser)" "$rounds"
