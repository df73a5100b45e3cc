# Sourced by the bench scripts that start a daemon: daemon_port LOG waits up to 10 s for the
# daemon's listening line in LOG and prints its port, or nothing when the line did not come.
daemon_port() {
  for _ in $(seq 100); do
    grep -q 'daemon listening' "$1" 2>/dev/null && break
    sleep 0.1
  done
  sed -n 's/.*daemon listening on http:\/\/127.0.0.1:\([0-9]*\).*/\1/p' "$1"
}
