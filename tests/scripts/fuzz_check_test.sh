#!/usr/bin/env bash
# The fuzz step of the test run (scripts/fuzz.sh check) with stand-ins for the libFuzzer targets:
# every input of a target is run once, two runs list the same inputs, and a target that does not
# run all of its inputs (a crash, a stop after some of them, an input left out, a failure at the
# end) fails the step.
. "$(dirname "$0")/ScriptTest.sh"

# A libFuzzer target run on files prints "Running: <file>" and "Executed <file> in N ms" for each.
# STUB_MODE picks a fault at the first input: crash (stops with an error), cap (stops there
# with status 0, as a time limit does), skip (leaves that one out), fail_at_end (runs them all,
# then ends with an error, as a leak report does).
mkdir -p "$WORK/build/fuzz" "$WORK/args"
cat >"$WORK/stub" <<'STUB'
#!/usr/bin/env bash
mode=${STUB_MODE:-all}
at=1
log="$STUB_ARGS/$(basename "$0")"
n=0
prefix=
for a in "$@"; do
  case "$a" in -artifact_prefix=*) prefix=${a#-artifact_prefix=} ;; esac
  case "$a" in -*) printf '%s\n' "$a" >>"$log.options"; continue ;; esac
  printf '%s\n' "$a" >>"$log"
  n=$((n + 1))
  if [ "$mode" = skip ] && [ "$n" -eq "$at" ]; then continue; fi
  echo "Running: $a" >&2
  if [ "$mode" = crash ] && [ "$n" -eq "$at" ]; then
    echo "==1==ERROR: AddressSanitizer: SEGV" >&2
    [ -n "$prefix" ] && echo "artifact_prefix='$prefix'; Test unit written to ${prefix}crash-1" >&2
    exit 1
  fi
  echo "Executed $a in 0 ms" >&2
  if [ "$mode" = cap ] && [ "$n" -eq "$at" ]; then echo "Done $n runs in 60 second(s)" >&2; exit 0; fi
done
[ "$mode" = fail_at_end ] && { echo "==1==ERROR: LeakSanitizer: detected memory leaks" >&2; exit 1; }
exit 0
STUB
chmod +x "$WORK/stub"
for t in fuzz_ini fuzz_list fuzz_soap_reply; do ln -s "$WORK/stub" "$WORK/build/fuzz/$t"; done

check() { # mode, targets... -> the step's output in $WORK/out, its status returned
  rm -f "$WORK"/args/*
  STUB_MODE=$1 STUB_ARGS="$WORK/args" FUZZ_BUILD=0 FUZZ_DIR="$WORK/build" \
    bash "$ROOT/scripts/fuzz.sh" check "${@:2}" >"$WORK/out" 2>&1
}

# Every file of a target's seeds and corpus, each once: two runs print the same lines.
check all fuzz_ini fuzz_list fuzz_soap_reply || fail "a clean run failed: $(cat "$WORK/out")"
grep '^== \|: ran ' "$WORK/out" >"$WORK/first"
cp -r "$WORK/args" "$WORK/args.first"
check all fuzz_ini fuzz_list fuzz_soap_reply || fail "the second clean run failed"
grep '^== \|: ran ' "$WORK/out" >"$WORK/second"
cmp -s "$WORK/first" "$WORK/second" || fail "two runs list different inputs: $(diff "$WORK/first" "$WORK/second")"
diff -r "$WORK/args.first" "$WORK/args" >/dev/null || fail "two runs gave the targets different inputs"
for t in fuzz_ini fuzz_list; do
  seeds=fuzz/seeds/${t#fuzz_}
  expected=$(cd "$ROOT" && find "$seeds" $([ -d "fuzz/corpus/$t" ] && echo "fuzz/corpus/$t") -type f | LC_ALL=C sort)
  [ -n "$expected" ] || fail "$t has no inputs to check with"
  [ "$(cat "$WORK/args/$t")" = "$expected" ] || fail "$t did not get each of its inputs once: $(diff <(echo "$expected") "$WORK/args/$t")"
  count=$(echo "$expected" | wc -l)
  grep -q "^== $t: $count inputs, checksum [0-9a-f]\{16\}$" "$WORK/first" || fail "$t's line does not give its $count inputs: $(cat "$WORK/first")"
  grep -q "^$t: ran $count of $count inputs$" "$WORK/first" || fail "$t's line does not say it ran all $count"
done
grep -q "^== fuzz_soap_reply: .* inputs" "$WORK/first" || fail "the SOAP reader's target was not listed"
[ "$(sort "$WORK/args/fuzz_soap_reply" | uniq -d)" = "" ] || fail "the SOAP reader's target got an input twice"
grep -q '^tests/fixtures/soap/' "$WORK/args/fuzz_soap_reply" || fail "the SOAP reader's target did not get the test fixtures"

# Whatever way a target stops short, the step fails and names it; the targets after it still run.
for mode in crash cap skip fail_at_end; do
  if check "$mode" fuzz_ini fuzz_list; then
    fail "$mode: the step passed: $(cat "$WORK/out")"
    continue
  fi
  grep -q '^fuzz_ini: FAILED' "$WORK/out" || fail "$mode: fuzz_ini not named: $(cat "$WORK/out")"
  grep -q '^fuzz_list: FAILED' "$WORK/out" || fail "$mode: fuzz_list not named: $(cat "$WORK/out")"
done
check crash fuzz_ini
grep -q "^fuzz_ini: FAILED (status 1) after 0 of .*; last input started: $(sed -n 1p "$WORK/args/fuzz_ini")$" "$WORK/out" \
  || fail "a crash does not name its input: $(cat "$WORK/out")"

# The limit on one input is a whole number of seconds, at least 1: libFuzzer would read 0 as no
# limit and cut 0.5 to it.
for limit in 0 0.5 abc -3 " 5"; do
  rm -f "$WORK"/args/*
  status=0
  FUZZ_TIMEOUT=$limit STUB_ARGS="$WORK/args" FUZZ_BUILD=0 FUZZ_DIR="$WORK/build" \
    bash "$ROOT/scripts/fuzz.sh" check fuzz_ini >"$WORK/out" 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "FUZZ_TIMEOUT=\"$limit\" was not refused (status $status)"
  grep -q 'FUZZ_TIMEOUT must be a whole number of seconds' "$WORK/out" || fail "FUZZ_TIMEOUT=\"$limit\": no reason given"
  [ -e "$WORK/args/fuzz_ini" ] && fail "FUZZ_TIMEOUT=\"$limit\": a target ran"
done
rm -f "$WORK"/args/*
FUZZ_TIMEOUT=7 STUB_ARGS="$WORK/args" FUZZ_BUILD=0 FUZZ_DIR="$WORK/build" \
  bash "$ROOT/scripts/fuzz.sh" check fuzz_ini >"$WORK/out" 2>&1 || fail "FUZZ_TIMEOUT=7 failed: $(cat "$WORK/out")"
grep -qx -- '-timeout=7' "$WORK/args/fuzz_ini.options" || fail "FUZZ_TIMEOUT=7 did not reach the target"

# At random, a target's finding stops that target only: every target runs, and the run ends by
# listing each finding, with its input, and failing.
random() { # mode, targets...
  rm -f "$WORK"/args/*
  STUB_MODE=$1 STUB_ARGS="$WORK/args" FUZZ_BUILD=0 FUZZ_DIR="$WORK/build" \
    bash "$ROOT/scripts/fuzz.sh" 1 "${@:2}" >"$WORK/out" 2>&1
}
random all fuzz_soap_reply fuzz_ini || fail "a clean run at random failed: $(cat "$WORK/out")"
if random crash fuzz_soap_reply fuzz_ini fuzz_list; then
  fail "findings at random passed: $(cat "$WORK/out")"
else
  for t in fuzz_soap_reply fuzz_ini fuzz_list; do
    [ -e "$WORK/args/$t" ] || fail "at random, $t did not run after an earlier finding"
    grep -q "^  $t (status 1): .*/artifacts/$t-crash-1$" "$WORK/out" || fail "at random, $t's finding is not listed: $(cat "$WORK/out")"
  done
  grep -q '3 of 3 targets found a fault' "$WORK/out" || fail "at random, the findings are not counted: $(cat "$WORK/out")"
fi

# A target name the step does not know is an error, not a target with nothing to run.
check all fuzz_nothing && fail "an unknown target passed"

[ "$failures" -eq 0 ] && echo "fuzz check: all cases passed"
exit $((failures > 0))
