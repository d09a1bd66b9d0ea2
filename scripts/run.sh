#!/usr/bin/env bash
# Sets up, builds and starts Pellucidora, on the folder or picture given as the argument when there is one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
build=${PELLUCIDORA_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLUCIDORA_BUILD_TESTS=OFF \
      -DPELLUCIDORA_BUILD_BENCH=OFF > /dev/null
cmake --build "$build" --target pellucidora
exec "$build/pellucidora" "$@"
