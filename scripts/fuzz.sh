#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, and runs each
# for FUZZ_SECONDS (default 30) from its seeds and its kept failures. A finding fails the run; the input that
# made it is kept in build-fuzz/findings/, to be added to fuzz/regressions/NAME/ once it is understood and mended.
# FUZZ_TARGETS="a b" runs only those targets.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
PELLUCIDORA_EXTRA_PACKAGES="clang libclang-rt-14-dev" bash "$top/scripts/setup.sh"
build=${PELLUCIDORA_FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-30}
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLUCIDORA_FUZZ=ON \
    > /dev/null
cmake --build "$build"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
findings=$build/findings
mkdir -p "$findings"
targets=${FUZZ_TARGETS:-$(find "$build/fuzz" -maxdepth 1 -type f -executable -name "fuzz_*" -printf "%f\n" | sed "s/^fuzz_//" | sort)}
# One target a core, each for its bounded time; a target that fails leaves its log and the input that made it fail.
fuzz_one() {
    local name=$1 work status=0
    # New inputs go to a corpus of this run's own; the seeds and the kept failures are only read.
    work=$(mktemp -d)
    # A target with no kept failure has no folder for them in the tree.
    mkdir -p "$top/fuzz/corpus/$name" "$top/fuzz/regressions/$name"
    options=()
    [ -f "$top/fuzz/corpus/$name.options" ] && read -r -a options < "$top/fuzz/corpus/$name.options"
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
        -artifact_prefix="$findings/$name-" -print_final_stats=1 "${options[@]}" \
        "$work" "$top/fuzz/corpus/$name" "$top/fuzz/regressions/$name" > "$findings/$name.log" 2>&1 || status=$?
    rm -rf "$work"
    if [ $status -ne 0 ]; then
        echo "FAILED $name"
        tail -60 "$findings/$name.log"
        return 1
    fi
    echo "$name: $(grep -E '^stat::number_of_executed_units' "$findings/$name.log" | awk '{print $2}') runs in $seconds s"
}
export -f fuzz_one
export top build seconds findings
echo "fuzzing each of:" $targets "for $seconds s"
if ! printf '%s\n' $targets | xargs -P "$(nproc)" -I{} bash -c 'fuzz_one "$1"' _ {}; then
    echo "fuzzing found faults (logs and inputs in $findings)"
    exit 1
fi
echo "fuzzing found nothing"
