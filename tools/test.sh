#!/usr/bin/env bash
# Builds everything (wasm core, native core and host, sanitizer build, fuzzers) and runs every suite.
# Usage: tools/test.sh            (from a fresh clone on Debian 12; installs what is missing)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash tools/setup.sh || exit 1

export NODE_PATH=/usr/share/nodejs
jobs=${DVRL_JOBS:-$(nproc)}
fuzz_seconds=${DVRL_FUZZ_SECONDS:-20}
passed=0
failed=0
failures=()

step() { # name command...
  local name=$1; shift
  echo
  echo "=== $name"
  local t0=$SECONDS
  if "$@"; then
    passed=$((passed + 1)); echo "=== $name: ok ($((SECONDS - t0)) s)"
  else
    failed=$((failed + 1)); failures+=("$name"); echo "=== $name: FAILED ($((SECONDS - t0)) s)"
  fi
}

format_check() {
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
}
build_wasm() {
  emcmake cmake -S . -B build/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build build/wasm -j "$jobs"
}
wasm_dir="$root/build/wasm/core/wasm"

build_native() { # dir extra-cmake-args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDVRL_PROFILE=local \
    -DDVRL_WASM_DIR="$wasm_dir" "$@" >/dev/null && cmake --build "$dir" -j "$jobs"
}

# A Debian and an RPM build of the program alone, for the packages' end-to-end file.
build_kinds() {
  local kind
  for kind in deb rpm; do
    cmake -S . -B "build/$kind" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDVRL_PROFILE=local \
      -DDVRL_WASM_DIR="$wasm_dir" -DDVRL_PACKAGE_KIND="$kind" -DDVRL_TESTS=OFF -DDVRL_BENCH=OFF >/dev/null \
      && cmake --build "build/$kind" -j "$jobs" --target dovrelaine-wallet || return 1
  done
}

native_tests() { ctest --test-dir build/native --output-on-failure -j "$jobs" --timeout 600; }
asan_tests() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900
}
wasm_tests() {
  local files=(tests/wasm/*.test.mjs)
  [ -e "${files[0]}" ] || { echo "no wasm tests"; return 0; }
  DVRL_WASM_DIR="$wasm_dir" DVRL_TXCHECK="$root/build/native/tools/testnet/dvrl-txcheck" \
    node --test --test-concurrency=4 "${files[@]}"
}
page_tests() {
  local files=(tests/page/*.test.mjs)
  [ -e "${files[0]}" ] || { echo "no page tests"; return 0; }
  node --test "${files[@]}"
}
fuzz() {
  [ -f fuzz/CMakeLists.txt ] || { echo "no fuzz targets"; return 0; }
  CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDVRL_FUZZ=ON -DDVRL_HOST=OFF -DDVRL_TESTS=OFF -DDVRL_BENCH=OFF >/dev/null \
    && cmake --build build/fuzz -j "$jobs" || return 1
  local ok=0 f
  for f in build/fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    local corpus="build/fuzz/corpus/$(basename "$f")"; mkdir -p "$corpus"
    # Seeded from the committed corpus; what the runs found before stays beside it.
    local seeds="fuzz/corpus/$(basename "$f" | sed 's/^fuzz_//')"
    [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/
    echo "--- $(basename "$f") for ${fuzz_seconds} s"
    "$f" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 "$corpus" \
      > "build/fuzz/$(basename "$f").log" 2>&1 || { ok=1; tail -40 "build/fuzz/$(basename "$f").log"; }
    grep -E 'stat::number_of_executed_units|Done ' "build/fuzz/$(basename "$f").log" | tail -2
  done
  return $ok
}
# The host's GUI suites need a display; the native build only (fontconfig's own leaks fail LSan).
# Like every test X server, it never resets when its last client leaves (see tests/e2e/run.sh).
gui_tests() {
  dbus-run-session --config-file="$root/tests/e2e/lib/session-bus.conf" -- \
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" build/native/tests/host/dvrl_host_tests --gtest_filter='HostGui*'
}
e2e() {
  [ -x tests/e2e/run.sh ] || { echo "no end-to-end tests"; return 0; }
  tests/e2e/run.sh "$root/build/native" || return 1
  # Start-up and the wallet flows once more on each rendering path, forced by the user's own
  # setting of the variables that start-up would otherwise choose.
  GDK_GL= WEBKIT_DISABLE_DMABUF_RENDERER=0 tests/e2e/run.sh "$root/build/native" \
    tests/e2e/startup.test.mjs tests/e2e/wallet.test.mjs || return 1
  GDK_GL=disable WEBKIT_DISABLE_DMABUF_RENDERER=1 tests/e2e/run.sh "$root/build/native" \
    tests/e2e/startup.test.mjs tests/e2e/wallet.test.mjs
}
# Each system package's update in the real window of its build. After the other end-to-end runs:
# it serves the update feed on the local profile's fixed port, as updater.test.mjs does.
package_e2e() {
  local kind rc=0
  for kind in deb rpm; do
    tests/e2e/run.sh "$root/build/$kind" tests/e2e/packages/install.test.mjs || rc=1
  done
  return $rc
}
# The wallet's flows in the real window of the sanitizer build: a report of the program fails
# its file (tests/e2e/lib/app.mjs reads the reports once the program has ended).
sanitizer_e2e() {
  [ -x tests/e2e/run.sh ] || { echo "no end-to-end tests"; return 0; }
  tests/e2e/run.sh "$root/build/asan" tests/e2e/wallet.test.mjs tests/e2e/keystore_clipboard.test.mjs
}
bench() {
  [ -x bench/run.sh ] || { echo "no benchmarks"; return 0; }
  DVRL_WASM_DIR="$wasm_dir" bench/run.sh "$root/build/native"
}

step "format" format_check
step "wasm build" build_wasm
step "native build" build_native build/native
step "package builds" build_kinds
step "native tests" native_tests
step "sanitizer build" build_native build/asan -DDVRL_SANITIZE=ON -DDVRL_BENCH=OFF
step "sanitizer tests" asan_tests
step "wasm tests" wasm_tests
step "page tests" page_tests
step "fuzzers" fuzz
step "host GUI tests" gui_tests
step "end-to-end tests" e2e
step "package end-to-end tests" package_e2e
step "sanitizer end-to-end tests" sanitizer_e2e
[ "${DVRL_SKIP_BENCH:-0}" = 1 ] || step "benchmarks" bench

echo
[ ${#failures[@]} -eq 0 ] || echo "failed steps: ${failures[*]}"
echo "steps: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
