#!/usr/bin/env bash
# Installs the Debian packages the controller needs to build, run and be tested.
# Only what is missing is installed; a machine that has everything is left alone.
set -euo pipefail

# libfontconfig-dev: the program reads the font configuration on a thread of its own at start.
# libsdl2-dev: game controllers (the gamepad module; the tests' virtual pads).
# libyuv-dev: the video's pictures are converted and scaled with libyuv.
BUILD_PKGS=(cmake g++ make pkg-config qtbase5-dev qttools5-dev-tools libqt5svg5-dev
            qt5keychain-dev libsqlite3-dev libzstd-dev libfontconfig-dev
            libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstrtspserver-1.0-dev
            libsdl2-dev libyuv-dev)
# Run time: the SVG image plugin and icon engine live in libqt5svg5, the JPEG plugin in
# libqt5gui5; Xvfb lets run.sh start the window on a machine without a display. The video:
# rtspsrc and the RTP depayloaders are in -good, h264parse and h265parse in -bad,
# videoconvert and appsink in -base, avdec_h264 and avdec_h265 in -libav. The camera
# simulator encodes with x264enc (-ugly).
RUN_PKGS=(libqt5svg5 libqt5gui5 xvfb xauth fonts-dejavu-core libsdl2-2.0-0 libyuv0
          gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
          gstreamer1.0-plugins-ugly gstreamer1.0-libav)
# Tests: a private secret service for the credential store, a real RTSP server for video
# (x264enc from -ugly; x265enc for the H.265 stream comes with -bad),
# and the tools that drive and photograph the real binary under Xvfb. The tests and the
# benchmarks make and compare pictures with OpenCV; the program itself does not use it.
TEST_PKGS=(libopencv-dev dbus dbus-x11 gnome-keyring libsecret-tools
           python3 python3-gi gir1.2-gst-rtsp-server-1.0 gir1.2-gstreamer-1.0
           gstreamer1.0-plugins-ugly
           xdotool x11-xserver-utils imagemagick libgtest-dev libbenchmark-dev)

# Packaging: the icon sizes are drawn from the SVG at build time, and the .deb is checked
# the way Debian checks it. Installed only for scripts/package.sh and package-test.sh.
PACKAGE_PKGS=(dpkg-dev fakeroot file lintian desktop-file-utils appstream librsvg2-bin)
# Fuzzing: libFuzzer and the sanitizers' run time come with clang's compiler-rt.
FUZZ_PKGS=(clang-14 libclang-rt-14-dev)

want=("${BUILD_PKGS[@]}" "${RUN_PKGS[@]}")
for arg in "$@"; do
  case "$arg" in
    --test) want+=("${TEST_PKGS[@]}") ;;
    --package) want+=("${PACKAGE_PKGS[@]}") ;;
    --fuzz) want+=("${FUZZ_PKGS[@]}") ;;
    *) echo "deps.sh: unknown option $arg (known: --test, --package, --fuzz)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
