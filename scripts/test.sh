#!/usr/bin/env bash
# Installs what is missing, builds everything (client, tests, test exchange, benchmarks) and runs
# every test. Usage: scripts/test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_BUILD_TESTS=ON -DZT_BUILD_BENCH=ON
cmake --build "$BUILD_DIR" -j "$JOBS"

export QT_QPA_PLATFORM=offscreen

# Thread-heavy tests once more under AddressSanitizer and UBSan: a second build directory in which
# only these test targets (and what they link) are built, each run directly.
ASAN_DIR=${ASAN_DIR:-build-asan}
ASAN_TESTS=(test_workers test_pathloader test_topframe)
cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_SANITIZE=ON -DZT_BUILD_TESTS=ON -DZT_BUILD_BENCH=OFF
cmake --build "$ASAN_DIR" -j "$JOBS" --target "${ASAN_TESTS[@]}"
for test in "${ASAN_TESTS[@]}"; do
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$ASAN_DIR/tests/${test#test_}/$test"
done

# The whole suite last, so that its summary closes the output.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
