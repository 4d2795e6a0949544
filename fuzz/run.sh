#!/usr/bin/env bash
# Builds the libFuzzer targets (one for each parser of outside input, listed
# by fuzz/CMakeLists.txt) with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, the libraries they reach instrumented for
# coverage, and fuzzes each for a while (default 30 seconds each), starting
# from its seeds in fuzz/corpus/NAME for target NAME_fuzz. New inputs go to a
# scratch folder. Prints each target's final coverage (cov: code edges, ft:
# features) and fails on any finding.
#   fuzz/run.sh [seconds per target]
set -euo pipefail
seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DVELMORA_BUILD_FUZZERS=ON -DVELMORA_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -O1 -g -Werror" >/dev/null
cmake --build "$build" -j2 --target velmora_fuzzers >/dev/null
mapfile -t targets <"$build/fuzz/targets.txt"
((${#targets[@]})) || { echo "no fuzz targets in $build/fuzz/targets.txt" >&2; exit 1; }
status=0
for t in "${targets[@]}"; do
    work=$(mktemp -d)
    seeds=$root/fuzz/corpus/${t%_fuzz}
    echo "== $t"
    if [ -d "$seeds" ]; then
        cp "$seeds"/* "$work"/
    else
        echo "no seeds in $seeds: starting from nothing"
    fi
    if "$build/fuzz/$t" -max_total_time="$seconds" -max_len=40000 -print_final_stats=1 "$work" \
        >"$work.log" 2>&1; then
        # libFuzzer's last status line holds the final coverage:
        # "#RUNS DONE cov: EDGES ft: FEATURES corp: UNITS/SIZE ...".
        final=$(grep -E "^#[0-9]+.* cov: [0-9]+ ft: [0-9]+" "$work.log" | tail -1 || true)
        if [[ $final =~ ^#([0-9]+).*cov:\ ([0-9]+)\ ft:\ ([0-9]+) ]]; then
            echo "final coverage: cov: ${BASH_REMATCH[2]} ft: ${BASH_REMATCH[3]} after ${BASH_REMATCH[1]} runs"
        else
            echo "final coverage: not reported"
        fi
        grep -E "^Done" "$work.log" || true
    else
        tail -60 "$work.log" # the finding, and the input that shows it
        status=1
    fi
    rm -rf "$work" "$work.log"
done
exit $status
