#!/usr/bin/env bash
# Sets up, builds and runs every test. PELLUCIDORA_SANITIZE=1 builds with AddressSanitizer and
# UndefinedBehaviorSanitizer into its own folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
sanitize=${PELLUCIDORA_SANITIZE:-0}
if [ "$sanitize" = 1 ]; then
    build=${PELLUCIDORA_BUILD_DIR:-$top/build-sanitize}
    options=(-DCMAKE_BUILD_TYPE=Debug -DPELLUCIDORA_SANITIZE=ON -DPELLUCIDORA_BUILD_BENCH=OFF)
    # Leaks are reported; only those inside system libraries are suppressed, each entry with its reason.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
    build=${PELLUCIDORA_BUILD_DIR:-$top/build-tests}
    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake -S "$top" -B "$build" -G Ninja -DPELLUCIDORA_WERROR=$werror "${options[@]}" > /dev/null
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 300
