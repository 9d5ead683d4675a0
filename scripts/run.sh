#!/usr/bin/env bash
# The README's run command: installs what is missing, builds the client and the local test
# exchange, starts the exchange on a free loopback port, the local signing service and the
# identity-card service stand-ins on their usual loopback ports with a demo certificate made for
# this run, a software token (SoftHSM2) holding the demo certificate and its key behind a user
# PIN, and the client with a program INI that points at the exchange; everything started here is
# stopped (and the token removed) when the client exits.
#
#   scripts/run.sh                                   # on a desktop
#   xvfb-run -a -s "-screen 0 1280x1024x24" scripts/run.sh   # without a display
#   PERIOD_SECONDS=600 scripts/run.sh                # trading periods of ten minutes (three by default)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/client-ini.sh

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_BUILD_TESTS=ON
cmake --build "$BUILD_DIR" -j "$JOBS" --target ZemoTrader zt-test-exchange zt-signing-service zt-idcard-service zt-token-cert

CLIENT="$BUILD_DIR/src/ZemoTrader"
EXCHANGE="$BUILD_DIR/tools/test-exchange/zt-test-exchange"
SIGNING_SERVICE="$BUILD_DIR/tools/signing-service/zt-signing-service"
IDCARD_SERVICE="$BUILD_DIR/tools/idcard-service/zt-idcard-service"
TOKEN_CERT="$BUILD_DIR/tools/token-cert/zt-token-cert"
# The client finds the two local services on these loopback ports.
SIGNING_PORT=49018
IDCARD_PORT=8084
DEMO_CONTAINER_PASSWORD=demo
# The software token: its label, the user PIN the sign-in form asks for, and the key's label (the
# name the form lists it by).
DEMO_TOKEN_LABEL="ZemoTrader demo"
DEMO_TOKEN_PIN=2468
DEMO_TOKEN_KEY="Демонстрационный Трейдер (токен)"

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
WORK_DIR=$(mktemp -d)
EXCHANGE_LOG="$WORK_DIR/exchange.log"
EXCHANGE_PID=""
SIGNING_PID=""
IDCARD_PID=""
stop_all() {
  for pid in "$EXCHANGE_PID" "$SIGNING_PID" "$IDCARD_PID"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$WORK_DIR"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# The demo trader's certificates, made for this run: one held by the signing service, one on the
# identity card. The exchange knows both as the demo trader's.
make_certificate() { # name, common name
  openssl req -x509 -newkey rsa:2048 -sha256 -nodes -days 365 -utf8 \
    -subj "/C=BY/O=ООО Демо-Зерно/CN=$2" \
    -keyout "$WORK_DIR/$1.key" -out "$WORK_DIR/$1.crt" >/dev/null 2>&1
}
make_certificate demo "Демонстрационный Трейдер"
make_certificate card "Демонстрационный Трейдер (ID-карта)"

# The demo certificate and its key also on a software token with a user PIN. The key goes in as a
# PKCS#12 import leaves it, without a public-key object; the certificate beside it has the same
# id. SoftHSM2 is registered with p11-kit, so the client finds it; SOFTHSM2_CONF (exported for the
# client) keeps this run's token in the run's folder. A token that cannot be made is reported and
# the run goes on without it.
make_token() {
  local module
  module=$(ls /usr/lib/softhsm/libsofthsm2.so /usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so 2>/dev/null | head -n 1)
  [ -n "$module" ] || return 1
  mkdir -p "$WORK_DIR/tokens"
  printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$WORK_DIR/tokens" \
    >"$WORK_DIR/softhsm2.conf"
  export SOFTHSM2_CONF="$WORK_DIR/softhsm2.conf"
  openssl pkcs8 -topk8 -nocrypt -in "$WORK_DIR/demo.key" -out "$WORK_DIR/demo.p8" &&
    softhsm2-util --init-token --free --label "$DEMO_TOKEN_LABEL" --so-pin "so-$DEMO_TOKEN_PIN" \
      --pin "$DEMO_TOKEN_PIN" &&
    softhsm2-util --import "$WORK_DIR/demo.p8" --token "$DEMO_TOKEN_LABEL" --label "$DEMO_TOKEN_KEY" --id 01 \
      --pin "$DEMO_TOKEN_PIN" --no-public-key &&
    "$TOKEN_CERT" --module "$module" --token "$DEMO_TOKEN_LABEL" --pin "$DEMO_TOKEN_PIN" --id 01 \
      --label "$DEMO_TOKEN_KEY" --cert "$WORK_DIR/demo.crt"
}
if ! make_token >"$WORK_DIR/token.log" 2>&1; then
  echo "Warning: the software token could not be made; token sign-in will not find it:" >&2
  cat "$WORK_DIR/token.log" >&2
fi

# Starts a local service stand-in and waits for its "port N" line; a port already taken is
# reported and the run goes on without that service.
start_service() { # log name, pid variable, command...
  local log="$WORK_DIR/$1.log" var=$2
  shift 2
  "$@" >"$log" 2>&1 &
  local pid=$!
  printf -v "$var" '%s' "$pid"
  for _ in $(seq 1 100); do
    grep -qs '^port [0-9]' "$log" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "Warning: $(basename "$1") did not start; that sign-in mode will not find it:" >&2
  cat "$log" >&2
  return 0
}
start_service signing SIGNING_PID "$SIGNING_SERVICE" --port "$SIGNING_PORT" \
  --key "$WORK_DIR/demo.key" --cert "$WORK_DIR/demo.crt" --password "$DEMO_CONTAINER_PASSWORD"
start_service idcard IDCARD_PID "$IDCARD_SERVICE" --port "$IDCARD_PORT" \
  --key "$WORK_DIR/card.key" --cert "$WORK_DIR/card.crt"

"$EXCHANGE" --port 0 --period-seconds "${PERIOD_SECONDS:-180}" --signer-cert "$WORK_DIR/demo.crt" --signer-cert "$WORK_DIR/card.crt" >"$EXCHANGE_LOG" 2>&1 &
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
# The session to choose is the one the exchange trades in; it names it after its address.
SESSION=""
for _ in $(seq 1 20); do
  SESSION=$(sed -n 's/^demo session: \(.*\)$/\1/p' "$EXCHANGE_LOG" | head -n 1)
  [ -n "$SESSION" ] && break
  sleep 0.1
done

# The program INI beside the executable: the connection-path service is the exchange's.
write_client_ini "$BUILD_DIR/src/ZemoTrader.ini" "$URL" "; Written by scripts/run.sh: the client against the local test exchange."

cat <<EOF

The local test exchange listens on $URL.
Sign in as the demo trader in any of the three modes:
  "Вход с использованием средств ЭЦП" (the default): the certificate "Демонстрационный Трейдер"
      of the local signing service, password to its key  $DEMO_CONTAINER_PASSWORD
      or the token key "$DEMO_TOKEN_KEY", the token's PIN  $DEMO_TOKEN_PIN
  "Вход по ЭЦП ID-карты": just press "Войти в торговую систему"
  "Вход по логину и паролю":   user name  demo   password  demo
(or by password as the section's broker: makler / makler; as a trader who writes to the broker:
trader / trader; as the owner of lots 1, 4, 7, ..., who buys what they name, corrects them in the
first period and decides on their counter-bids in the third: owner / owner),
then choose the session "$SESSION" and press "Выбрать". The lots are purchases: the demo trader
sells, he bids and places counter-bids in the second period; a bid still leading when the second
period ends becomes a deal ("Сделки") between him and the lot's owner.
A second client on this exchange (the owner beside the bidder), from another terminal:
  DISPLAY=${DISPLAY:-} NO_PROXY=127.0.0.1 $CLIENT
Closing this client stops the exchange and the two local services.

EOF

# The exchange is on the loopback; no proxy stands between them.
export NO_PROXY="127.0.0.1,localhost${NO_PROXY:+,$NO_PROXY}"
export no_proxy="$NO_PROXY"

status=0
"$CLIENT" || status=$?
exit "$status"
