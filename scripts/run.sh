#!/usr/bin/env bash
# Installs what is missing, builds the controller and starts it. On a machine without a
# display the window opens on a virtual X display (Xvfb).
#   scripts/run.sh          the controller on ~/Documents/velmora.db
#   scripts/run.sh --demo   three simulated cameras (velmora-camsim) and the controller on a
#                           throw-away database seeded with them; ~/Documents is not touched
set -euo pipefail
cd "$(dirname "$0")/.."

demo=0
case "${1:-}" in
  "") ;;
  --demo) demo=1 ;;
  *) echo "usage: $0 [--demo]" >&2; exit 2 ;;
esac

if [ $demo = 1 ]; then
  # The demo keeps its passwords in a private secret service of its own (as the tests do).
  bash scripts/deps.sh --test
else
  bash scripts/deps.sh
fi
# The tests' packages (OpenCV among them) come only with --test: without them the program
# is built alone. scripts/test.sh turns the tests on again in the same folder.
tests=OFF
[ $demo = 1 ] && tests=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELMORA_SANITIZE=OFF -DVELMORA_TESTS=$tests >/dev/null
if [ $demo = 1 ]; then
  cmake --build build -j2 --target velmora velmora-camsim velmora-demo-seed
else
  cmake --build build -j2 --target velmora
fi

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  fifo=$(mktemp -u /tmp/velmora-xvfb.XXXXXX)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  pids+=($!)
  read -r display_number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$display_number"
  echo "No display found: the controller runs on the virtual X display $DISPLAY (Xvfb)."
fi

if [ $demo = 0 ]; then
  status=0
  build/velmora || status=$?
  exit $status
fi

folder=$(mktemp -d /tmp/velmora-demo.XXXXXX)
echo "Demo folder (thrown away at the end): $folder"
# A password of the demo's own, handed over in the environment: the simulator never prints
# it, and the process list does not show it.
password=$(tr -dc 'A-Za-z0-9' </dev/urandom | head -c 16 || true)
VELMORA_CAMSIM_PASSWORD="$password" build/velmora-camsim --cameras 3 >"$folder/camsim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q ' ready, ' "$folder/camsim.log" && break
  kill -0 "${pids[-1]}" 2>/dev/null || { cat "$folder/camsim.log" >&2; exit 1; }
  sleep 0.1
done
grep '^camera' "$folder/camsim.log"
# "camera N visca HOST:PORT rtsp rtsp://USER@HOST:PORT/live/av1" -> a seed line
sed -n 's|^camera \([0-9]*\) visca \([^:]*\):\([0-9]*\) rtsp rtsp://\([^@]*\)@[^:]*:\([0-9]*\)/.*|Camera-\1 \2 \3 \5 \4|p' \
  "$folder/camsim.log" | while read -r line; do echo "$line $password"; done >"$folder/cameras"
echo "Each datagram the cameras receive is logged in $folder/camsim.log"

status=0
scripts/with-keyring.sh bash -c '
  build/velmora-demo-seed "$1/velmora.db" <"$1/cameras" && build/velmora --database "$1/velmora.db"
' demo "$folder" || status=$?
cleanup
rm -rf "$folder"
exit $status
