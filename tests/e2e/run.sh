#!/usr/bin/env bash
# Runs every tests/e2e/*.test.mjs with node's test runner against a build of the program, inside
# Xvfb and a private D-Bus session. Usage: tests/e2e/run.sh BUILD_DIR [TEST_FILE...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:?usage: run.sh BUILD_DIR [TEST_FILE...]}" && pwd)
shift
[ -x "$build/host/dovrelaine-wallet" ] || { echo "e2e: $build/host/dovrelaine-wallet is missing" >&2; exit 1; }
if [ $# -gt 0 ]; then files=("$@"); else files=("$here"/*.test.mjs); fi
[ -e "${files[0]}" ] || { echo "e2e: no test files"; exit 0; }

# Xvfb picks a free display and writes its number to the file descriptor.
dfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dfile" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$dfile"' EXIT
for _ in $(seq 100); do [ -s "$dfile" ] && break; sleep 0.1; done
display=$(head -n1 "$dfile")
[ -n "$display" ] || { echo "e2e: Xvfb did not start" >&2; exit 1; }

export DISPLAY=":$display" DVRL_BUILD_DIR="$build" NO_AT_BRIDGE=1
# node applies the time-out to each file as a whole; a file starts the program up to twice and
# each of its waits is bounded on its own, so this only ends a file that hangs.
dbus-run-session --config-file="$here/lib/session-bus.conf" -- \
  node --test --test-concurrency="${DVRL_E2E_JOBS:-4}" --test-timeout=600000 "${files[@]}"
