#!/usr/bin/env bash
# Builds the wallet with the local profile and starts it against the local test network on
# loopback (the wallet server answers at http://127.0.0.1:47979/). Every address is given
# 100 DVRL (and test tokens) the first time its balance is asked, and a block is mined every
# 3 seconds. Flags go to the test network:
#   tools/run.sh [--block-ms MS] [--fund-new DVRL] [--chain ID] [--min-version V] [--history-lag N]
#     [--rate-limit N (requests a second per client, 10 as the real server; 0 = none)]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash tools/setup.sh

export NODE_PATH=/usr/share/nodejs
jobs=${DVRL_JOBS:-$(nproc)}
emcmake cmake -S . -B build/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/wasm -j "$jobs"
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDVRL_PROFILE=local \
  -DDVRL_WASM_DIR="$root/build/wasm/core/wasm" -DDVRL_TESTS=OFF -DDVRL_BENCH=OFF >/dev/null
cmake --build build/run -j "$jobs" --target dovrelaine-wallet dvrl-txcheck

node tools/testnet/server.mjs --port 47979 --txcheck "$root/build/run/tools/testnet/dvrl-txcheck" "$@" &
testnet=$!
trap 'kill "$testnet" 2>/dev/null || true' EXIT

build/run/host/dovrelaine-wallet
