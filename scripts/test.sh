#!/usr/bin/env bash
# Installs what is missing, builds the controller twice (plain, and with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs every test through ctest in each build.
# The tests run with HOME in a throw-away folder and a private secret service.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh --test

jobs=2
build() {  # build DIR CMAKE-ARGS...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}
run_tests() {  # run_tests DIR
  local home
  home=$(mktemp -d /tmp/velmora-test-home.XXXXXX)
  mkdir -p "$home/Documents"
  echo "== ctest in $1"
  HOME="$home" scripts/with-keyring.sh ctest --test-dir "$1" --output-on-failure -j2
  rm -rf "$home"
}

build build -DCMAKE_BUILD_TYPE=Release -DVELMORA_SANITIZE=OFF -DVELMORA_TESTS=ON
run_tests build

build build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=ON
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_tests build-asan
