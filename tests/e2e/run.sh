#!/usr/bin/env bash
# Runs every tests/e2e/*.test.mjs with node's test runner against a build of the program, inside
# Xvfb and a private D-Bus session. Usage: tests/e2e/run.sh BUILD_DIR [TEST_FILE...]
# Files named net-*.test.mjs use the local test network on its fixed port, so they run one at a
# time, after the others (which run DVRL_E2E_JOBS at a time).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:?usage: run.sh BUILD_DIR [TEST_FILE...]}" && pwd)
shift
[ -x "$build/host/dovrelaine-wallet" ] || { echo "e2e: $build/host/dovrelaine-wallet is missing" >&2; exit 1; }
if [ $# -gt 0 ]; then files=("$@"); else files=("$here"/*.test.mjs); fi
[ -e "${files[0]}" ] || { echo "e2e: no test files"; exit 0; }
net=() other=()
for f in "${files[@]}"; do
  case "$(basename "$f")" in net-*) net+=("$f") ;; *) other+=("$f") ;; esac
done

# Xvfb picks a free display and writes its number to the file descriptor. -noreset: an X server
# resets when its last client leaves, and a client that connects during the reset (a program
# restarting itself in place) waits for good.
dfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dfile" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$dfile"' EXIT
for _ in $(seq 100); do [ -s "$dfile" ] && break; sleep 0.1; done
display=$(head -n1 "$dfile")
[ -n "$display" ] || { echo "e2e: Xvfb did not start" >&2; exit 1; }

export DISPLAY=":$display" DVRL_BUILD_DIR="$build" NO_AT_BRIDGE=1
export DVRL_TXCHECK="${DVRL_TXCHECK:-$build/tools/testnet/dvrl-txcheck}"
jobs=${DVRL_E2E_JOBS:-4}
# node applies the time-out to each file as a whole; a file starts the program up to twice and
# each of its waits is bounded on its own, so this only ends a file that hangs.
# run [flock -o LOCK] CONCURRENCY FILE...
run() {
  local lock=()
  [ "$1" = flock ] && { lock=("$1" "$2" "$3"); shift 3; }
  "${lock[@]}" dbus-run-session --config-file="$here/lib/session-bus.conf" -- \
    node --test --test-concurrency="$1" --test-timeout=600000 "${@:2}"
}
# The port belongs to the machine, not to this run: a lock file keeps the network files of other
# checkouts from running at the same time (with -o the tests' own processes never hold it).
lock="${TMPDIR:-/tmp}/dvrl-e2e-net-port.lock"
run_net() {
  flock -n "$lock" true || echo "e2e: another run on this machine uses the test network's port; waiting" >&2
  run flock -o "$lock" 1 "$@"
}

rc=0
# One after the other: every program the other files start asks the wallet server's port as
# well, and the test network limits requests per client, as the real server does, so they would
# count against the page of the network files.
[ ${#other[@]} -gt 0 ] && { run "$jobs" "${other[@]}" || rc=$?; }
[ ${#net[@]} -gt 0 ] && { run_net "${net[@]}" || rc=$?; }
exit "$rc"
