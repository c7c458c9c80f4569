#!/usr/bin/env bash
# Time to the main window under Xvfb: the controller against an empty Qt main window.
# Usage: bench/startup.sh [BENCH_BUILD_DIR] [RUNS] [CONTROLLER]
#   BENCH_BUILD_DIR  a build configured with -DVELMORA_BENCH=ON (default build-bench)
#   CONTROLLER       the program to time (default BENCH_BUILD_DIR/velmora); give another
#                    build's velmora to compare two versions in one run.
# Runs with a throw-away HOME and the tests' private credential store.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
runs=${2:-15}
controller=${3:-$build/velmora}
home=$(mktemp -d)
mkdir -p "$home/Documents"
trap 'rm -rf "$home"' EXIT
export HOME=$home
export XDG_RUNTIME_DIR=$home/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
xvfb-run -a -s "-screen 0 1920x1080x24" "$here/scripts/with-keyring.sh" \
  "$build/bench/bench_startup" "$runs" "$build/bench/bench_empty_window" -- "$controller"
