#!/usr/bin/env bash
# Runs a command inside a private D-Bus session that has an unlocked secret service
# (gnome-keyring), so the real credential store works with no terminal and no desktop.
# The session, the keyring and its folders go away when the command ends.
#   scripts/with-keyring.sh ctest --test-dir build
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

if [ -z "${VELMORA_IN_KEYRING_SESSION:-}" ]; then
  scratch=$(mktemp -d /tmp/velmora-keyring.XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/data" "$scratch/runtime"
  chmod 700 "$scratch/runtime"
  export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime"
  export VELMORA_IN_KEYRING_SESSION=1
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  exit $status
fi

# Inside the session: start the secret service unlocked with a throw-away password.
eval "$(printf '%s' "velmora-test-$$" | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
# The daemon forks away and prints no pid; find ours by the private runtime folder it
# inherited, so that keyrings of other runs are left alone.
stop_keyring() {
  local pid
  for pid in $(pgrep -x gnome-keyring-d); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"; then
      kill "$pid" 2>/dev/null || true
    fi
  done
}
trap stop_keyring EXIT
status=0
"$@" || status=$?
exit $status
