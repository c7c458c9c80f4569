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
trap 'kill "${GNOME_KEYRING_PID:-0}" 2>/dev/null || true' EXIT
status=0
"$@" || status=$?
exit $status
