# Busy processes beside a measurement, for the bench scripts (bash):
# start_busy COUNT SECONDS starts COUNT shell loops, each ended by timeout
# after SECONDS at the latest; stop_busy ends and reaps them.
busy=()
stop_busy() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
start_busy() {  # COUNT SECONDS
  local i
  for ((i = 0; i < $1; ++i)); do
    timeout "$2" sh -c 'while :; do :; done' &
    busy+=($!)
  done
}
