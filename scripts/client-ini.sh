# Sourced by the scripts that start the client against the local test exchange.
# write_client_ini FILE URL [HEADER]: the program INI beside the executable, with the exchange's
# connection-path service at URL and no proxy of this machine.
write_client_ini() {
  {
    [ -n "${3:-}" ] && printf '%s\n' "$3"
    cat <<EOF
[PathLoader]
MenuID=KVRA
PathLoaderURLType=2
PathLoaderURL=$2
AllowSetProxy=0

[Global]
Location=Тестовое рабочее место
EOF
  } >"$1"
}
