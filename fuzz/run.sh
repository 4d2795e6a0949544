#!/usr/bin/env bash
# Builds the libFuzzer targets (one for each parser of outside input) with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer and fuzzes each
# for a while (default 30 seconds each), starting from its seeds in
# fuzz/corpus/TARGET. New inputs go to a scratch folder.
#   fuzz/run.sh [seconds per target]
set -euo pipefail
seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
targets=(image_info elf intel_hex srecord)
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DVELMORA_BUILD_FUZZERS=ON -DVELMORA_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -O1 -g -Werror" >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/%/_fuzz}" >/dev/null
status=0
for t in "${targets[@]}"; do
    work=$(mktemp -d)
    cp "$root/fuzz/corpus/$t"/* "$work"/
    echo "== $t"
    if "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -max_len=40000 -print_final_stats=1 "$work" \
        >"$work.log" 2>&1; then
        grep -E "^Done" "$work.log"
    else
        tail -60 "$work.log" # the finding, and the input that shows it
        status=1
    fi
    rm -rf "$work" "$work.log"
done
exit $status
