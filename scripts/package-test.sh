#!/usr/bin/env bash
# Checks the Debian package the way a user meets it: unpacks it into a scratch root,
# runs the installed programs, opens the installed controller's window on a virtual X
# display, and checks that every file sits where the menu entry and the AppStream
# metadata say, with Debian's own validators run on the installed files.
#   scripts/package-test.sh                 builds (or brings up to date) and tests the package
#   scripts/package-test.sh PACKAGE.deb     tests that package
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD

app_id=com.quorvane.Velmora
title="Quorvane IP Camera Controller"

# Inside the private D-Bus session of with-keyring.sh: start the installed controller on
# its own Xvfb and wait for its main window. Called by the part below.
if [ "${1:-}" = "--window" ]; then
  velmora=$2 shot=$3
  fifo=$(mktemp -u /tmp/velmora-xvfb.XXXXXX)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r display_number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$display_number"
  "$velmora" >"$HOME/velmora.log" 2>&1 &
  app_pid=$!
  trap 'kill "$app_pid" 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true' EXIT
  window=""
  for _ in $(seq 1 300); do   # up to 30 s; it shows in well under a second
    window=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "FAIL: no visible window named \"$title\"; the program said:" >&2
    cat "$HOME/velmora.log" >&2
    exit 1
  fi
  echo "ok: main window \"$(xdotool getwindowname "$window")\""
  # A picture of the installed program's first start, for the AppStream screenshot.
  if command -v import >/dev/null; then
    import -window "$window" "$shot" 2>/dev/null && echo "   screenshot in $shot" || true
  fi
  # It closes on SIGTERM as a desktop session would ask it to.
  kill -TERM "$app_pid"
  status=0
  wait "$app_pid" || status=$?
  [ "$status" -eq 0 ] || { echo "FAIL: velmora exited with $status after SIGTERM" >&2; exit 1; }
  echo "ok: closes on SIGTERM"
  exit 0
fi

bash scripts/deps.sh --test --package

if [ $# -gt 0 ]; then
  deb=$1
else
  bash scripts/package.sh
  deb=$(ls -t "${BUILD_DIR:-build-package}"/velmora_*_amd64.deb | head -n1)
fi
[ -f "$deb" ] || { echo "no package at '$deb'" >&2; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
echo "== testing $deb (version $version)"

scratch=$(mktemp -d /tmp/velmora-package-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg -x "$deb" "$root"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

# The programs run from where they are installed.
got=$("$root/usr/bin/velmora" --version)
[ "$got" = "velmora $version" ] && ok "velmora --version says \"$got\"" \
  || fail "velmora --version says \"$got\", the package is $version"
for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  [ -x "$program" ] || fail "$name is not executable"
  "$program" --help >/dev/null 2>&1 && ok "$name --help" || fail "$name --help fails"
  page=$root/usr/share/man/man1/$name.1.gz
  if [ -f "$page" ]; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || echo "man failed")
    [ -z "$warnings" ] && ok "man page $name.1.gz" || fail "man page $name.1.gz: $warnings"
  else
    fail "no man page for $name"
  fi
done

# The pictures are converted with libyuv; OpenCV is the tests' alone, and a user who installs
# the program does not get it (its libraries were most of the player's memory).
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libyuv0*) ok "Depends names libyuv0" ;;
  *) fail "Depends does not name libyuv0: $depends" ;;
esac
case "$depends" in
  *opencv*) fail "Depends names OpenCV: $depends" ;;
  *) ok "Depends names no OpenCV" ;;
esac

# The window, with HOME in a throw-away folder and a private credential store.
home=$scratch/home
mkdir -p "$home/Documents"
HOME=$home "$here/scripts/with-keyring.sh" "$here/scripts/package-test.sh" --window \
  "$root/usr/bin/velmora" "$(dirname "$deb")/screenshot-main.png" || failures=$((failures + 1))

# The menu entry points at the installed program and icon.
desktop=$root/usr/share/applications/$app_id.desktop
key() { sed -n "s/^$1=//p" "$desktop" | head -n1; }
if [ -f "$desktop" ]; then
  for k in Exec TryExec; do
    program=$(key $k | cut -d' ' -f1)
    case "$program" in
      /*) path=$root$program ;;
      *) path=$root/usr/bin/$program ;;
    esac
    [ -n "$program" ] && [ -x "$path" ] && ok "$k=$program is ${path#"$root"}" \
      || fail "$k=$program is not an installed program"
  done
  icon=$(key Icon)
  hicolor=$root/usr/share/icons/hicolor
  [ -f "$hicolor/scalable/apps/$icon.svg" ] && ok "Icon=$icon has its SVG" || fail "no scalable icon $icon.svg"
  missing=""
  for size in 16 22 24 32 48 64 128 256; do
    png=$hicolor/${size}x$size/apps/$icon.png
    file -b "$png" 2>/dev/null | grep -q "PNG image data, $size x $size" || missing+=" ${size}x$size"
  done
  [ -z "$missing" ] && ok "Icon=$icon has PNGs from 16x16 to 256x256" \
    || fail "Icon=$icon has no PNG of$missing"
  desktop-file-validate "$desktop" && ok "desktop-file-validate" || fail "desktop-file-validate"
else
  fail "no menu entry ${desktop#"$root"}"
fi

# The metadata names the menu entry and this release.
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
  /usr/bin/python3 - "$metainfo" "$root" "$app_id" "$version" <<'PY' || failures=$((failures + 1))
import os, sys, xml.etree.ElementTree as ET
path, root, app_id, version = sys.argv[1:]
c = ET.parse(path).getroot()
bad = []
if c.findtext("id") != app_id:
    bad.append(f"id is {c.findtext('id')!r}, not {app_id!r}")
launch = [l.text for l in c.findall("launchable") if l.get("type") == "desktop-id"]
if launch != [app_id + ".desktop"]:
    bad.append(f"launchable names {launch}")
for name in launch:
    if not os.path.isfile(os.path.join(root, "usr/share/applications", name)):
        bad.append(f"launchable {name} is not installed")
for b in c.findall("provides/binary"):
    if not os.access(os.path.join(root, "usr/bin", b.text), os.X_OK):
        bad.append(f"provides binary {b.text}, which is not installed")
releases = [r.get("version") for r in c.findall("releases/release")]
if not releases or releases[0] != version:
    bad.append(f"newest release is {releases[:1]}, the package is {version}")
if not c.findall("screenshots/screenshot/image"):
    bad.append("no screenshot")
for b in bad:
    print("FAIL: metainfo:", b, file=sys.stderr)
if not bad:
    print(f"ok: metainfo names {launch[0]}, release {version}, a screenshot")
sys.exit(1 if bad else 0)
PY
  appstreamcli validate --no-net "$metainfo" >/dev/null && ok "appstreamcli validate --no-net" \
    || { appstreamcli validate --no-net "$metainfo" || true; fail "appstreamcli validate"; }
else
  fail "no metadata ${metainfo#"$root"}"
fi

# The stream player's module, loaded when the first player opens, and the gamepad module,
# loaded on the pad reader's thread after the window shows: both from the one place the
# program was built to look, the install's library folder as seen from the program.
for f in usr/lib/velmora/velmora-video.so usr/lib/velmora/velmora-gamepad.so; do
  [ -f "$root/$f" ] && ok "/$f" || fail "no /$f"
done
module=$(grep -aoE '[./a-z0-9_-]*/velmora-video\.so' "$root/usr/bin/velmora" | head -n1 || true)
case "$module" in
  /*) fail "velmora loads its video module from the fixed path $module, not from the install" ;;
  "") fail "velmora names no video module" ;;
  *) [ -f "$root/usr/bin/$module" ] && ok "velmora loads its video module from $module, in the install" \
       || fail "velmora loads its video module from $module, which is not in the package" ;;
esac

for f in usr/share/doc/velmora/copyright usr/share/doc/velmora/changelog.gz; do
  [ -f "$root/$f" ] && ok "/$f" || fail "no /$f"
done

if [ "$failures" -ne 0 ]; then
  echo "== $failures check(s) failed" >&2
  exit 1
fi
echo "== the package installs and starts as it should"
