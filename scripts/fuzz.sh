#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang in a build folder of their own and runs each for
# the given number of seconds (default 60), seeded from the test fixtures. New inputs found go to
# a temporary corpus; a crash leaves its input in <fuzz build folder>/artifacts and fails the script
# (run the target on that file to see it again).
#
# With FUZZ_RUNS=N (the test script sets it) the run is repeatable instead: every seed is run once
# as a regression corpus, then N mutations follow from a fixed random seed per target, so that the
# same tree always runs the same inputs and a failure means the change, not the dice. The seconds
# then only cap a slow machine.
# Usage: scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

SECONDS_EACH=${1:-60}
shift || true
FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
JOBS=${JOBS:-$(nproc)}
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(fuzz_soap_reply fuzz_utf8 fuzz_list fuzz_deals fuzz_messages fuzz_deposit fuzz_bids fuzz_ini fuzz_client_format fuzz_signservice_frame fuzz_signservice_reply fuzz_idcard_reply fuzz_crypto_message fuzz_signservice_cert fuzz_pathloader_reply fuzz_update_reply fuzz_browser_proxy)

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is not installed; the fuzz targets are skipped." >&2
  exit 0
fi

LAUNCHER=()
if command -v ccache >/dev/null; then LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ "${LAUNCHER[@]}" >/dev/null
cmake --build "$FUZZ_DIR" -j "$JOBS" --target "${TARGETS[@]}"

seeds() {
  case "$1" in
    fuzz_soap_reply) echo tests/fixtures/soap tests/fixtures/contract tests/fixtures/replies/d7 tests/fixtures/replies/xe fuzz/seeds/soap ;;
    fuzz_utf8) echo fuzz/seeds/utf8 fuzz/seeds/list ;;
    fuzz_list) echo fuzz/seeds/list ;;
    fuzz_deals) echo fuzz/seeds/deals ;;
    fuzz_messages) echo fuzz/seeds/messages ;;
    fuzz_deposit) echo fuzz/seeds/deposit ;;
    fuzz_bids) echo fuzz/seeds/bids ;;
    fuzz_ini) echo fuzz/seeds/ini ;;
    fuzz_client_format) echo fuzz/seeds/format ;;
    fuzz_signservice_frame) ;; # frames are bytes: the fuzzer starts from nothing
    fuzz_signservice_reply) echo fuzz/seeds/signservice ;;
    fuzz_idcard_reply) echo fuzz/seeds/idcard ;;
    fuzz_crypto_message) echo fuzz/seeds/crypto ;;
    fuzz_signservice_cert) echo fuzz/seeds/signcert ;;
    fuzz_pathloader_reply) echo fuzz/seeds/pathloader ;;
    fuzz_update_reply) echo fuzz/seeds/update ;;
    fuzz_browser_proxy) echo fuzz/seeds/browserproxy ;;
  esac
}

ARTIFACTS="$ROOT/$FUZZ_DIR/artifacts"
mkdir -p "$ARTIFACTS"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
for target in "${TARGETS[@]}"; do
  corpus="$WORK/$target"
  mkdir -p "$corpus"
  MODE=()
  if [ -n "${FUZZ_RUNS:-}" ]; then
    # The target's own fixed seed: its name's checksum.
    MODE=(-runs="$FUZZ_RUNS" -seed="$(printf '%s' "$target" | cksum | cut -d' ' -f1)")
    echo "== $target: seeds, then $FUZZ_RUNS runs from seed ${MODE[1]#-seed=}"
  else
    echo "== $target: ${SECONDS_EACH}s"
  fi
  # shellcheck disable=SC2046
  "$ROOT/$FUZZ_DIR/fuzz/$target" "${MODE[@]}" -max_total_time="$SECONDS_EACH" -print_final_stats=0 \
    -max_len=65536 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$ARTIFACTS/" "$corpus" $(seeds "$target") 2>"$WORK/$target.log" \
    || { tail -n 60 "$WORK/$target.log" >&2; echo "fuzz.sh: $target failed" >&2; exit 1; }
  grep -E "^Done [0-9]+ runs" "$WORK/$target.log" | tail -n 1 || true
done
