#!/usr/bin/env bash
# Installs what is missing, builds everything (client, tests, test exchange, benchmarks) once,
# with AddressSanitizer and UBSan, and runs every test under them.
# Usage: scripts/test.sh [ctest arguments...]
#        scripts/test.sh --tsan [ctest arguments...]
#
# One build serves the whole suite: light optimisation and line tables ("Check" build type), so
# that it stays well within CI's time on a two-core machine, and the client and the test exchange
# as shared libraries, so that the tree fits a small disk (some 2 GB, not 9). Benchmarks are only
# compiled here; scripts/bench.sh builds them optimised and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# --tsan: the tests under ThreadSanitizer instead, in a tree of their own (build-tsan), and nothing
# else. A report fails its case; what the uninstrumented Qt orders out of the sanitizer's sight is
# told to it in the client (ui/HappensBefore.h) or, where only Qt's code sees it, in
# tests/tsan.supp, each entry with its reason. Not part of CI: the whole suite takes a few times as
# long as under AddressSanitizer, so name the suites to run (for example -R 'DemandsView|Login').
if [ "${1:-}" = "--tsan" ]; then
  shift
  BUILD_DIR=${BUILD_DIR:-build-tsan}
  JOBS=${JOBS:-$(nproc)}
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Check -DZT_SANITIZE=OFF -DZT_SHARED_LIBS=ON \
        -DZT_BUILD_TESTS=ON -DZT_BUILD_BENCH=OFF \
        -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
        -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
  cmake --build "$BUILD_DIR" -j "$JOBS"
  export QT_QPA_PLATFORM=offscreen
  export TSAN_OPTIONS="ignore_noninstrumented_modules=1:suppressions=$PWD/tests/tsan.supp:second_deadlock_stack=1"
  exec ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
fi

BUILD_DIR=${BUILD_DIR:-build-test}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Check -DZT_SANITIZE=ON -DZT_SHARED_LIBS=ON \
      -DZT_BUILD_TESTS=ON -DZT_BUILD_BENCH=ON
cmake --build "$BUILD_DIR" -j "$JOBS"

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Each fuzz target on its fixed inputs (scripts/fuzz.sh builds them with clang in a folder of their
# own): every file of its seeds and of its committed corpus fuzz/corpus/<target>, each once, with
# no mutation and no time limit, so that every tree runs the same inputs on every machine. Each
# target's line gives the number of its inputs and a checksum of them, so that two logs can be
# compared; the step fails when a target crashes, breaks its oracle, leaks, hangs on an input or
# does not run every one of them. Fuzzing at random, different each time: scripts/fuzz.sh [seconds].
FUZZ_DIR=${FUZZ_DIR:-build-fuzz} JOBS="$JOBS" bash scripts/fuzz.sh check

# The tests build with clang too, as the fuzz targets do.
JOBS="$JOBS" bash scripts/clang-check.sh "$BUILD_DIR"

# No folder of the program includes a folder that includes it back.
python3 scripts/include-cycles.py src

# The whole suite last, so that its summary closes the output.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
