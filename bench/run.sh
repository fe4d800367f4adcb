#!/usr/bin/env bash
# Prints the benchmark figures; never fails on a number.
# Usage: DVRL_WASM_DIR=build/wasm/core/wasm bench/run.sh build/native
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native=${1:?usage: bench/run.sh <native build dir>}
wasm_dir=${DVRL_WASM_DIR:-$root/build/wasm/core/wasm}
export DVRL_WASM_DIR=$wasm_dir
status=0

echo "--- ML-DSA-87 (ms per operation): native vs dvrl.wasm under node"
native_out=$("$native/bench/bench_mldsa") || status=1
wasm_out=$(node "$root/bench/mldsa_wasm_bench.mjs") || status=1
for op in keygen sign; do
  n=$(awk -v op=$op '$1 == op { print $2 }' <<<"$native_out")
  w=$(awk -v op=$op '$1 == op { print $2 }' <<<"$wasm_out")
  if [[ "$n" =~ ^[0-9.]+$ ]] && [[ "$w" =~ ^[0-9.]+$ ]]; then
    awk -v op=$op -v n="$n" -v w="$w" 'BEGIN { printf "%-8s native %8.3f  wasm %8.3f  wasm/native %.2f\n", op, n, w, w / n }'
  else
    echo "$op: no figure (native: ${n:-none}, wasm: ${w:-none})"
  fi
done

echo "--- dvrl.wasm size"
raw=$(stat -c %s "$wasm_dir/dvrl.wasm")
br=$(brotli -c -q 11 "$wasm_dir/dvrl.wasm" | wc -c)
js=$(stat -c %s "$wasm_dir/dvrl.js")
awk -v r="$raw" -v b="$br" -v j="$js" 'BEGIN { printf "dvrl.wasm raw %d bytes (%.0f KiB), brotli %d bytes (%.0f KiB); dvrl.js %d bytes\n", r, r / 1024, b, b / 1024, j }'

echo "--- core calls (toPlanck on long amounts, decodeCall at the text limit) and module start"
if [ -x "$native/bench/bench_core_calls" ]; then
  echo "native:"; "$native/bench/bench_core_calls" || status=1
fi
echo "dvrl.wasm under node:"; node "$root/bench/core_calls_wasm_bench.mjs" 5 || status=1

if [ -x "$native/bench/bench_argon2_ref" ] && [ -f "$root/bench/argon2_wasm_bench.mjs" ]; then
  echo "--- Argon2id, p 1 (best of 3, ms): native reference without SIMD vs dvrl.wasm under node"
  ref_out=$("$native/bench/bench_argon2_ref" 3) || status=1
  a2_out=$(node "$root/bench/argon2_wasm_bench.mjs" 3) || status=1
  for set in standard strong; do
    n=$(awk -v s=$set '$1 == s { print $2 }' <<<"$ref_out")
    w=$(awk -v s=$set '$1 == s { print $2 }' <<<"$a2_out")
    if [[ "$n" =~ ^[0-9.]+$ ]] && [[ "$w" =~ ^[0-9.]+$ ]]; then
      awk -v s=$set -v n="$n" -v w="$w" 'BEGIN { printf "%-8s reference %8.1f  wasm %8.1f  wasm/reference %.2f (goal for strong: 1.2 at most)\n", s, n, w, w / n }'
    else
      echo "$set: no figure (reference: ${n:-none}, wasm: ${w:-none})"
    fi
  done
  awk '$1 == "memory" { printf "dvrl.wasm memory: %.0f MiB at start, %.0f MiB after the strong derivation\n", $2 / 1024, $3 / 1024 }' <<<"$a2_out"
  awk '$1 == "strong" { printf "reference peak resident set after the strong derivation: %.0f MiB\n", $3 / 1024 }' <<<"$ref_out"
fi

if [ -x "$native/host/dovrelaine-wallet" ]; then
  echo "--- start-up of the program under Xvfb against a minimal WebKitGTK program, and memory"
  DVRL_BUILD_DIR="$native" node "$root/bench/startup_bench.mjs" "${DVRL_STARTUP_ROUNDS:-10}" 2>/dev/null || status=1
fi

if [ -x "$native/host/dovrelaine-wallet" ]; then
  echo "--- the page against oversized answers of its server (real window): longest stall, web process memory"
  # The local build's server is the test network's fixed port: wait for the end-to-end files' lock.
  flock "${TMPDIR:-/tmp}/dvrl-e2e-net-port.lock" env DVRL_BUILD_DIR="$native" \
    DVRL_TXCHECK="$native/tools/testnet/dvrl-txcheck" node "$root/bench/hostile_bench.mjs" 20 2>/dev/null || status=1
fi

# A figure never fails the run; only a benchmark that could not run is reported.
[ $status -eq 0 ] || echo "bench: some benchmark could not run"
exit 0
