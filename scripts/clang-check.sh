#!/usr/bin/env bash
# Checks that the tests, the tools and the benchmarks also compile with clang (the program's own
# sources are built with clang by the fuzz build): each of their files in the build folder's
# compilation database is parsed by clang++ with the same flags (-fsyntax-only: no code is made).
# Usage: scripts/clang-check.sh [build folder]   (default build-test; it must have been built, for
# its generated headers)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${1:-${BUILD_DIR:-build-test}}
JOBS=${JOBS:-$(nproc)}
if ! command -v clang++ >/dev/null; then
  echo "clang-check.sh: clang++ is not installed; the check is skipped." >&2
  exit 0
fi

LIST=$(mktemp)
trap 'rm -f "$LIST" "$LIST".*' EXIT
python3 - "$BUILD_DIR/compile_commands.json" "$PWD" > "$LIST" <<'PY'
import json, shlex, sys
entries = json.load(open(sys.argv[1]))
root = sys.argv[2].rstrip('/') + '/'
for e in entries:
    f = e['file']
    # Generated sources (moc) are the same for both compilers.
    if not f.startswith(root) or '_autogen/' in f:
        continue
    if not f[len(root):].startswith(('tests/', 'tools/', 'bench/')):
        continue
    args = shlex.split(e['command'])[1:]
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ('-o', '-MF', '-MT', '-MQ'):
            skip = True
            continue
        if a in ('-MD', '-MMD', '-c'):
            continue
        out.append(a)
    cmd = ['clang++', '-fsyntax-only', '-Wno-unknown-warning-option'] + out
    print(e['directory'] + '\t' + shlex.join(cmd))
PY

echo "== clang: $(wc -l < "$LIST") files"
# One line a file: its folder, a tab, its command. A failing file prints clang's errors.
fail=0
tr '\n' '\0' < "$LIST" | xargs -0 -P "$JOBS" -I{} bash -c '
  line="$1"; dir="${line%%$'"'"'\t'"'"'*}"; cmd="${line#*$'"'"'\t'"'"'}"
  cd "$dir" && eval "$cmd" 2>&1 | grep -E "error" | head -n 20; exit "${PIPESTATUS[0]}"
' _ {} || fail=1
if [ "$fail" -ne 0 ]; then
  echo "clang-check.sh: a file does not compile with clang (errors above)" >&2
  exit 1
fi
echo "clang-check.sh: every file compiles with clang"
