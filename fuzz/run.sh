#!/usr/bin/env bash
# Builds the image checker's fuzz target with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and fuzzes it for a while (default 60 seconds),
# starting from the seeds in fuzz/corpus. New inputs go to a scratch folder.
#   fuzz/run.sh [seconds]
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DVELMORA_BUILD_FUZZERS=ON -DVELMORA_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -O1 -g -Werror" >/dev/null
cmake --build "$build" -j2 --target image_info_fuzz >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root"/fuzz/corpus/* "$work"/
"$build/fuzz/image_info_fuzz" -max_total_time="$seconds" -max_len=40000 -print_final_stats=1 "$work"
