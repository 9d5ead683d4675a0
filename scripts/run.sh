#!/usr/bin/env bash
# The README's run command: installs what is missing, builds the client and the local test
# exchange, starts the exchange on a free loopback port and the client with a program INI that
# points at it, and stops the exchange when the client exits.
#
#   scripts/run.sh                                   # on a desktop
#   xvfb-run -a -s "-screen 0 1280x1024x24" scripts/run.sh   # without a display
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_BUILD_TESTS=ON
cmake --build "$BUILD_DIR" -j "$JOBS" --target ZemoTrader zt-test-exchange

CLIENT="$BUILD_DIR/src/ZemoTrader"
EXCHANGE="$BUILD_DIR/tools/test-exchange/zt-test-exchange"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'EOF'
There is no display to show the client on. Run it under a virtual one (xvfb is installed):

    xvfb-run -a -s "-screen 0 1280x1024x24" scripts/run.sh

The client then shows on the virtual screen only: watch it with a VNC server on that display,
or take a picture of the screen (ImageMagick: DISPLAY=<its display> import -window root shot.png).
EOF
  exit 1
fi

# The exchange writes its address as its first line.
EXCHANGE_LOG=$(mktemp)
EXCHANGE_PID=""
stop_exchange() {
  if [ -n "$EXCHANGE_PID" ] && kill -0 "$EXCHANGE_PID" 2>/dev/null; then
    kill "$EXCHANGE_PID" 2>/dev/null || true
    wait "$EXCHANGE_PID" 2>/dev/null || true
  fi
  rm -f "$EXCHANGE_LOG"
}
trap stop_exchange EXIT
trap 'exit 130' INT TERM

"$EXCHANGE" --port 0 >"$EXCHANGE_LOG" 2>&1 &
EXCHANGE_PID=$!

URL=""
for _ in $(seq 1 100); do
  URL=$(sed -n 's/^listening on \(http:\/\/127\.0\.0\.1:[0-9][0-9]*\)$/\1/p' "$EXCHANGE_LOG" | head -n 1)
  [ -n "$URL" ] && break
  if ! kill -0 "$EXCHANGE_PID" 2>/dev/null; then
    echo "The test exchange did not start:" >&2
    cat "$EXCHANGE_LOG" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$URL" ]; then
  echo "The test exchange did not say where it listens:" >&2
  cat "$EXCHANGE_LOG" >&2
  exit 1
fi

# The program INI beside the executable: the connection-path service is the exchange's.
cat >"$BUILD_DIR/src/ZemoTrader.ini" <<EOF
; Written by scripts/run.sh: the client against the local test exchange.
[PathLoader]
MenuID=KVRA
PathLoaderURLType=2
PathLoaderURL=$URL
AllowSetProxy=0

[Global]
Location=Тестовое рабочее место
EOF

cat <<EOF

The local test exchange listens on $URL.
Sign in with "Вход по логину и паролю":   user name  demo   password  demo
(or as the section's broker: makler / makler; as a trader who writes to the broker: trader / trader),
then choose the session "Продажа зерна пшеницы продовольственной" and press "Выбрать".
Closing the client stops the exchange.

EOF

# The exchange is on the loopback; no proxy stands between them.
export NO_PROXY="127.0.0.1,localhost${NO_PROXY:+,$NO_PROXY}"
export no_proxy="$NO_PROXY"

status=0
"$CLIENT" || status=$?
exit "$status"
