#!/usr/bin/env bash
# The client at rest: its share of a core while the main window sits with every poller running.
#
# Starts a virtual X server of its own, the local test exchange on a free loopback port and the
# client with a program INI that points at the exchange (as scripts/run.sh does); signs in as the
# demo trader by user name and password and chooses the trading session by key presses (XTest),
# lets the main window settle, then counts the client's CPU time (user and system, all its
# threads) over the measured span and prints it as the share of one core, with the machine's load.
# Everything started here is stopped at the end.
#
#   bench/idle_cpu.sh                      # 2 minutes measured after 30 s of settling
#   IDLE_SECONDS=60 SETTLE_SECONDS=20 bench/idle_cpu.sh
#   BUILD_DIR=build-bench SKIP_BUILD=1 CLIENT=/some/ZemoTrader bench/idle_cpu.sh
#   SHOT=idle.png bench/idle_cpu.sh        # and a picture of the screen at the end
#
# The trading period lasts longer than the run (PERIOD_SECONDS, 900 by default), so the list, its
# countdowns and every poller run for the whole span.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/client-ini.sh

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
IDLE_SECONDS=${IDLE_SECONDS:-120}
SETTLE_SECONDS=${SETTLE_SECONDS:-30}
PERIOD_SECONDS=${PERIOD_SECONDS:-900}

if [ -z "${SKIP_BUILD:-}" ]; then
  bash scripts/install-deps.sh
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_BUILD_TESTS=ON >/dev/null
  cmake --build "$BUILD_DIR" -j "$JOBS" --target ZemoTrader zt-test-exchange >/dev/null
fi
CLIENT=${CLIENT:-$BUILD_DIR/src/ZemoTrader}
EXCHANGE="$BUILD_DIR/tools/test-exchange/zt-test-exchange"

WORK_DIR=$(mktemp -d)
PIDS=()
stop_all() {
  local i
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    kill "${PIDS[i]}" 2>/dev/null || true
    wait "${PIDS[i]}" 2>/dev/null || true
  done
  rm -rf "$WORK_DIR"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

wait_for_line() { # file, pattern, what
  for _ in $(seq 1 200); do
    grep -qs "$2" "$1" && return 0
    sleep 0.1
  done
  echo "$3 did not start:" >&2
  cat "$1" >&2
  exit 1
}

# A virtual screen of its own: Xvfb picks a free display and says which.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK_DIR/display" >"$WORK_DIR/xvfb.log" 2>&1 &
PIDS+=($!)
wait_for_line "$WORK_DIR/display" '^[0-9]' "Xvfb"
export DISPLAY=":$(head -n 1 "$WORK_DIR/display")"


"$EXCHANGE" --port 0 --period-seconds "$PERIOD_SECONDS" >"$WORK_DIR/exchange.log" 2>&1 &
PIDS+=($!)
wait_for_line "$WORK_DIR/exchange.log" '^listening on http://127\.0\.0\.1:' "The test exchange"
URL=$(sed -n 's/^listening on \(http:\/\/127\.0\.0\.1:[0-9][0-9]*\)$/\1/p' "$WORK_DIR/exchange.log" | head -n 1)

# The client from a copy beside its own INI, with a home of its own (no settings of this machine).
mkdir -p "$WORK_DIR/app" "$WORK_DIR/home"
cp "$CLIENT" "$WORK_DIR/app/ZemoTrader"
write_client_ini "$WORK_DIR/app/ZemoTrader.ini" "$URL"
export NO_PROXY="127.0.0.1,localhost" no_proxy="127.0.0.1,localhost"
HOME="$WORK_DIR/home" XDG_CONFIG_HOME="$WORK_DIR/home/.config" QT_QPA_PLATFORM=xcb \
  "$WORK_DIR/app/ZemoTrader" >"$WORK_DIR/client.log" 2>&1 &
CLIENT_PID=$!
PIDS+=("$CLIENT_PID")

# Key presses on the virtual screen (XTest through the X library; no tools beyond python3).
keys() {
  python3 - "$@" <<'PY'
import ctypes, sys, time
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x11.XOpenDisplay(None)
for name in sys.argv[1:]:
    code = x11.XKeysymToKeycode(d, x11.XStringToKeysym(name.encode()))
    xtst.XTestFakeKeyEvent(d, code, 1, 0)
    xtst.XTestFakeKeyEvent(d, code, 0, 0)
    x11.XFlush(d)
    time.sleep(0.05)
x11.XCloseDisplay(d)
PY
}
# The titles of the windows shown on the screen, one a line.
windows() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) ".*/\1/p'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    xwininfo -id "$id" 2>/dev/null | sed -n 's/^xwininfo: Window id: 0x[0-9a-f]* "\(.*\)"$/\1/p'
  done
}

# The sign-in window (titled as the program), then the notices and the sessions, each answered once
# it shows; then the main window (titled as the program again).
step=sign-in
for _ in $(seq 1 100); do
  kill -0 "$CLIENT_PID" 2>/dev/null || { echo "The client ended:" >&2; cat "$WORK_DIR/client.log" >&2; exit 1; }
  shown=$(windows)
  case $step in
  sign-in)
    if grep -q '^ZemoTrader' <<<"$shown"; then
      # Once the certificates are listed (or found missing): the mode "by user name and
      # password" two fields on from the focused one, then the demo trader's name and password.
      sleep 3
      keys Tab Tab space
      sleep 0.5
      keys d e m o Tab d e m o
      keys Return
      step=session
    fi
    ;;
  session)
    if grep -q '^Доска объявлений' <<<"$shown"; then
      sleep 0.5
      keys Return
    elif grep -qx 'Сессии' <<<"$shown"; then
      # The list opens on the first session (one that has ended); the one that trades is next.
      sleep 1
      keys Down Return
      step=main
    fi
    ;;
  main)
    if ! grep -qx 'Сессии' <<<"$shown" && grep -q '^ZemoTrader' <<<"$shown"; then
      step=done
      break
    fi
    ;;
  esac
  sleep 0.5
done
if [ "$step" != done ]; then
  echo "The client did not reach the main window (at: $step); its windows:" >&2
  windows >&2
  [ -n "${SHOT:-}" ] && command -v import >/dev/null && import -window root "$SHOT"
  exit 1
fi

sleep "$SETTLE_SECONDS"
kill -0 "$CLIENT_PID" 2>/dev/null || { echo "The client ended:" >&2; cat "$WORK_DIR/client.log" >&2; exit 1; }
ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$CLIENT_PID/stat"; }
start_ticks=$(cpu_ticks)
start_ns=$(date +%s%N)
sleep "$IDLE_SECONDS"
end_ticks=$(cpu_ticks)
end_ns=$(date +%s%N)
kill -0 "$CLIENT_PID" 2>/dev/null || { echo "The client ended during the measure." >&2; exit 1; }
[ -n "${SHOT:-}" ] && command -v import >/dev/null && import -window root "$SHOT"

awk -v t=$((end_ticks - start_ticks)) -v hz="$ticks_per_second" -v ns=$((end_ns - start_ns)) -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
  'BEGIN { s = ns / 1e9; printf "idle client: %.2f s of CPU in %.1f s = %.2f %% of a core (load %s)\n", t / hz, s, 100 * t / hz / s, load }'
