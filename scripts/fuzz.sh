#!/usr/bin/env bash
# The libFuzzer targets of fuzz/, built with clang in a build folder of their own (FUZZ_DIR,
# default build-fuzz). Three ways to run them:
#
#   scripts/fuzz.sh check [target...]
#     What scripts/test.sh, and so CI, runs: each target runs a fixed set of files, its inputs,
#     each file once, in name order, with no mutation and no time limit. A target's inputs are
#     its seeds (fuzz/seeds/..., for the SOAP reader test fixtures too) and its committed
#     regression corpus fuzz/corpus/<target>. Before it runs, a target's line gives the number of
#     its inputs and a checksum of their names and contents, so that two logs show whether they
#     ran the same inputs; after it, how many of them it ran. The check fails when a target has
#     no inputs, crashes, breaks its oracle, leaks, spends more than FUZZ_TIMEOUT seconds (default
#     60) on one input, or ends without having run every input.
#
#   scripts/fuzz.sh [seconds] [target...]
#     Fuzzing at random, for people: each target mutates its inputs for the given number of
#     seconds (default 60); what it runs differs from one run to the next. New inputs found go to
#     a temporary folder. Every target runs, whatever an earlier one found; a crash leaves its
#     input in <FUZZ_DIR>/artifacts, and the script ends by listing every target that found one
#     and fails (run the target on that file to see it again; add the file to
#     fuzz/corpus/<target> once the fault is mended, so that the check runs it from then on).
#
#   scripts/fuzz.sh corpus [seconds] [target...]
#     Renews the committed corpus: fuzzing at random as above (default 300 seconds), inputs of at
#     most FUZZ_CORPUS_MAX_LEN bytes (default 4096), then libFuzzer's merge (-merge=1) keeps, of
#     the old corpus and the new inputs, a small set that reaches every code edge they reach
#     beyond those the seeds reach (edges, not how often each is passed, which would keep three
#     times the inputs). It replaces fuzz/corpus/<target>; look at it and commit it. The corpus
#     committed was made this way, 180 seconds a target.
#
# JOBS: parallel build jobs. FUZZ_BUILD=0 runs the targets already in <FUZZ_DIR>/fuzz unbuilt.
# FUZZ_TIMEOUT: the check's limit on one input, a whole number of seconds of at least 1.
# Usage: scripts/fuzz.sh [check | corpus] [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

MODE=random
case "${1:-}" in
  check | corpus) MODE=$1; shift ;;
esac
SECONDS_EACH=60
[ "$MODE" = corpus ] && SECONDS_EACH=300
if [ "$MODE" != check ] && [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  SECONDS_EACH=$1
  shift
fi
# libFuzzer reads a limit of 0 as none and cuts "0.5" to 0: refuse what is not a limit.
FUZZ_TIMEOUT=${FUZZ_TIMEOUT:-60}
if ! [[ "$FUZZ_TIMEOUT" =~ ^[0-9]+$ ]] || [ "$((10#$FUZZ_TIMEOUT))" -lt 1 ]; then
  echo "fuzz.sh: FUZZ_TIMEOUT must be a whole number of seconds, at least 1 (not \"$FUZZ_TIMEOUT\")" >&2
  exit 2
fi
FUZZ_TIMEOUT=$((10#$FUZZ_TIMEOUT))
FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
case "$FUZZ_DIR" in /*) ;; *) FUZZ_DIR="$ROOT/$FUZZ_DIR" ;; esac
JOBS=${JOBS:-$(nproc)}
ALL_TARGETS=(fuzz_soap_reply fuzz_utf8 fuzz_list fuzz_deals fuzz_messages fuzz_deposit fuzz_bids fuzz_ini fuzz_client_format fuzz_signservice_frame fuzz_signservice_reply fuzz_idcard_reply fuzz_crypto_message fuzz_signservice_cert fuzz_pathloader_reply fuzz_update_reply fuzz_browser_proxy)
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=("${ALL_TARGETS[@]}")
for target in "${TARGETS[@]}"; do
  [[ " ${ALL_TARGETS[*]} " == *" $target "* ]] || { echo "fuzz.sh: no fuzz target $target" >&2; exit 2; }
done

if [ "${FUZZ_BUILD:-1}" != 0 ]; then
  if ! command -v clang++ >/dev/null; then
    # The check is a step of the test run: without its compiler it has run nothing, and says so.
    if [ "$MODE" = check ]; then
      echo "fuzz.sh: clang++ is not installed; the fuzz targets cannot be built." >&2
      exit 1
    fi
    echo "fuzz.sh: clang++ is not installed; the fuzz targets are skipped." >&2
    exit 0
  fi
  LAUNCHER=()
  if command -v ccache >/dev/null; then LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ "${LAUNCHER[@]}" >/dev/null
  cmake --build "$FUZZ_DIR" -j "$JOBS" --target "${TARGETS[@]}"
fi

# The seed folders of a target (relative to the tree's top).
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
    fuzz_signservice_frame) ;; # frames are bytes: its corpus alone
    fuzz_signservice_reply) echo fuzz/seeds/signservice ;;
    fuzz_idcard_reply) echo fuzz/seeds/idcard ;;
    fuzz_crypto_message) echo fuzz/seeds/crypto ;;
    fuzz_signservice_cert) echo fuzz/seeds/signcert ;;
    fuzz_pathloader_reply) echo fuzz/seeds/pathloader ;;
    fuzz_update_reply) echo fuzz/seeds/update ;;
    fuzz_browser_proxy) echo fuzz/seeds/browserproxy ;;
  esac
}

# Every input file of a target, one a line, in byte order of the paths.
inputs() {
  local dirs
  read -r -a dirs <<<"$(seeds "$1")"
  [ -d "fuzz/corpus/$1" ] && dirs+=("fuzz/corpus/$1")
  [ ${#dirs[@]} -gt 0 ] || return 0
  find "${dirs[@]}" -type f -print | LC_ALL=C sort
}

ARTIFACTS="$FUZZ_DIR/artifacts"
mkdir -p "$ARTIFACTS"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

if [ "$MODE" = check ]; then
  failed=()
  for target in "${TARGETS[@]}"; do
    mapfile -t files < <(inputs "$target")
    if [ ${#files[@]} -eq 0 ]; then
      echo "== $target: no inputs"
      failed+=("$target")
      continue
    fi
    sum=$(sha256sum -- "${files[@]}" | sha256sum | cut -c1-16)
    echo "== $target: ${#files[@]} inputs, checksum $sum"
    log="$WORK/$target.log"
    status=0
    # Files named on the command line: libFuzzer runs each once, in that order, and mutates nothing.
    "$FUZZ_DIR/fuzz/$target" -timeout="$FUZZ_TIMEOUT" -rss_limit_mb=2048 -print_final_stats=0 \
      "${files[@]}" >"$log" 2>&1 || status=$?
    # What ran: each input libFuzzer reports as executed, which must be every input, in order.
    sed -n 's/^Executed \(.*\) in [0-9]* ms$/\1/p' "$log" >"$WORK/$target.ran"
    ran=$(wc -l <"$WORK/$target.ran")
    if [ "$status" -eq 0 ] && printf '%s\n' "${files[@]}" | cmp -s - "$WORK/$target.ran"; then
      echo "$target: ran $ran of ${#files[@]} inputs"
      continue
    fi
    failed+=("$target")
    tail -n 40 "$log" >&2
    last=$(sed -n 's/^Running: //p' "$log" | tail -n 1)
    echo "$target: FAILED (status $status) after $ran of ${#files[@]} inputs${last:+; last input started: $last}" >&2
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz.sh: ${failed[*]} did not run all of their inputs cleanly" >&2
    exit 1
  fi
  exit 0
fi

findings=()
for target in "${TARGETS[@]}"; do
  corpus="$WORK/$target"
  mkdir -p "$corpus"
  read -r -a dirs <<<"$(seeds "$target")"
  [ -d "fuzz/corpus/$target" ] && dirs+=("fuzz/corpus/$target")
  MAX_LEN=65536
  [ "$MODE" = corpus ] && MAX_LEN=${FUZZ_CORPUS_MAX_LEN:-4096}
  echo "== $target: ${SECONDS_EACH}s at random"
  # A finding stops this target only: the others still run, and all are listed at the end.
  status=0
  "$FUZZ_DIR/fuzz/$target" -max_total_time="$SECONDS_EACH" -print_final_stats=0 \
    -max_len="$MAX_LEN" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$ARTIFACTS/$target-" \
    "$corpus" "${dirs[@]}" 2>"$WORK/$target.log" || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$WORK/$target.log" >&2
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$WORK/$target.log" | tail -n 1)
    echo "fuzz.sh: $target failed (status $status)${artifact:+; its input: $artifact}" >&2
    findings+=("$target (status $status)${artifact:+: $artifact}")
    continue
  fi
  grep -E "^Done [0-9]+ runs" "$WORK/$target.log" | tail -n 1 || true
  [ "$MODE" = corpus ] || continue

  # The seeds are the merge's starting set: what it adds to them is the new corpus.
  merged="$WORK/$target.merged"
  mkdir -p "$merged"
  mapfile -t seedfiles < <(read -r -a s <<<"$(seeds "$target")"; [ ${#s[@]} -eq 0 ] || find "${s[@]}" -type f)
  for f in "${seedfiles[@]}"; do cp -- "$f" "$merged/seed.$(sha1sum -- "$f" | cut -c1-40)"; done
  olds=()
  [ -d "fuzz/corpus/$target" ] && olds+=("fuzz/corpus/$target")
  "$FUZZ_DIR/fuzz/$target" -merge=1 -use_counters=0 -max_len="$MAX_LEN" -timeout=10 -rss_limit_mb=2048 \
    "$merged" "${olds[@]}" "$corpus" 2>"$WORK/$target.merge.log" \
    || { tail -n 60 "$WORK/$target.merge.log" >&2; echo "fuzz.sh: $target's merge failed" >&2; exit 1; }
  rm -f "$merged"/seed.*
  rm -rf "fuzz/corpus/$target"
  mkdir -p "fuzz/corpus/$target"
  find "$merged" -type f -exec cp -t "fuzz/corpus/$target" {} +
  echo "$target: corpus of $(find "fuzz/corpus/$target" -type f | wc -l) inputs, $(find "fuzz/corpus/$target" -type f -exec cat {} + | wc -c) bytes"
done

if [ ${#findings[@]} -gt 0 ]; then
  echo "fuzz.sh: ${#findings[@]} of ${#TARGETS[@]} targets found a fault:" >&2
  printf '  %s\n' "${findings[@]}" >&2
  exit 1
fi
