#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks optimised and runs them.
# Usage: scripts/bench.sh [benchmark name ...]   (default: every program in bench/)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_BUILD_TESTS=ON -DZT_BUILD_BENCH=ON
if [ "$#" -gt 0 ]; then
  benches=("$@")
else
  benches=()
  for src in bench/*.cpp; do benches+=("$(basename "${src%.cpp}")"); done
fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${benches[@]}"
for b in "${benches[@]}"; do
  echo "== $b"
  "$BUILD_DIR/bench/$b"
done
