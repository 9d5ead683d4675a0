#!/usr/bin/env bash
# The include check (scripts/include-cycles.py) on small trees of its own: a tree whose areas
# include downwards passes; an include that runs up the layer order, an area the order does not
# place and a circle of parts each fail it, naming the include or the area; the program's own
# sources pass.
. "$(dirname "$0")/ScriptTest.sh"

# tree NAME, then "path: included path..." lines: the files, each with its quoted includes.
tree() {
  local dir="$WORK/$1" line file
  shift
  for line in "$@"; do
    file=${line%%:*}
    mkdir -p "$dir/$(dirname "$file")"
    : >"$dir/$file"
    for inc in ${line#*:}; do echo "#include \"$inc\"" >>"$dir/$file"; done
  done
}
check() { # tree -> the check's output in $WORK/out, its status returned
  python3 "$ROOT/scripts/include-cycles.py" "$WORK/$1" >"$WORK/out" 2>&1
}

# Each area includes the ones below it: platform files by their own root, as the libraries do.
downwards=(
  "bids/Lone.h:"
  "app/Lone.h:"
  "core/Lone.h:"
  "platform/soap/Codec.h:"
  "services/login/Login.h: soap/Codec.h"
  "core/Server.h: soap/Codec.h services/login/Login.h"
  "core/Server.cpp: core/Server.h"
  "shell/deals/DealsFrame.h: core/Server.h"
  "bids/view/BidsFrame.h: core/Server.h shell/deals/DealsFrame.h"
  "app/MainForm.cpp: bids/view/BidsFrame.h shell/deals/DealsFrame.h core/Server.h"
)
tree clean "${downwards[@]}"
check clean || fail "a tree that includes downwards failed: $(cat "$WORK/out")"

# An include up the order where the area above includes nothing below: no circle, only the order.
tree lone "platform/soap/Codec.h: bids/Lone.h" "bids/Lone.h:"
if check lone; then
  fail "an include up the order without a circle passed"
else
  grep -qF "platform/soap/Codec.h includes bids/Lone.h: platform is below bids" "$WORK/out" || fail "the include is not named: $(cat "$WORK/out")"
fi

# One include up the order each, the rest of the tree as above.
cases=(
  "core/Back.h: bids/Lone.h|core/Back.h includes bids/Lone.h: core is below bids"
  "services/login/Back.cpp: core/Lone.h|services/login/Back.cpp includes core/Lone.h: services is below core"
  "platform/soap/Back.h: app/Lone.h|platform/soap/Back.h includes app/Lone.h: platform is below app"
  "shell/Back.h: bids/Lone.h|shell/Back.h includes bids/Lone.h: shell is below bids"
)
n=0
for c in "${cases[@]}"; do
  n=$((n + 1))
  tree "up$n" "${downwards[@]}" "${c%%|*}"
  if check "up$n"; then
    fail "an include up the order passed: ${c%%|*}"
  else
    grep -qF "${c#*|}" "$WORK/out" || fail "the include up the order is not named (${c#*|}): $(cat "$WORK/out")"
  fi
done

# An area the order does not place.
tree unplaced "${downwards[@]}" "extra/Thing.h: core/Server.h"
if check unplaced; then
  fail "an area outside the order passed"
else
  grep -qF "the area extra has no place in the layer order" "$WORK/out" || fail "the unplaced area is not named: $(cat "$WORK/out")"
fi

# Two parts of one area that include each other: still a circle.
tree circle "${downwards[@]}" "shell/deals/Ring.h: shell/deposit/Ring.h" "shell/deposit/Ring.h: shell/deals/Ring.h"
if check circle; then
  fail "a circle of parts passed"
else
  grep -qF "the parts shell/deals, shell/deposit include each other" "$WORK/out" || fail "the circle is not named: $(cat "$WORK/out")"
fi

# The program's own sources.
python3 "$ROOT/scripts/include-cycles.py" "$ROOT/src" >"$WORK/out" 2>&1 || fail "the sources fail the check: $(cat "$WORK/out")"

[ "$failures" -eq 0 ] && echo "include check: all cases passed"
exit $((failures > 0))
