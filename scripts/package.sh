#!/usr/bin/env bash
# Builds the Debian package velmora_<version>_amd64.deb in build-package/ (Release, programs
# only, no tests) and checks it with lintian. Prints the package's path on its last line.
#   scripts/package.sh            build, package, lintian
#   BUILD_DIR=dir scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh --package

dir=${BUILD_DIR:-build-package}
# Debian's hardening flags (all of them: stack protector, fortify, relro, bindnow), without
# -g: the package is stripped, and debug information only slows the build down.
export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags=$(printf '%s\n' "$cxxflags" | sed -e 's/\(^\| \)-g\( \|$\)/ /g')
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVELMORA_SANITIZE=OFF -DVELMORA_TESTS=OFF \
  -DVELMORA_BENCH=OFF -DVELMORA_ICON_PNGS=ON -DVELMORA_INSTALL_LAYOUT=ON \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$dir" -j2
rm -f "$dir"/velmora_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)

deb=$(ls "$dir"/velmora_*_amd64.deb)
echo "== lintian $deb"
# Errors fail the build; warnings are shown and accepted.
lintian --fail-on error --tag-display-limit 0 "$deb" || {
  echo "lintian found errors in $deb" >&2
  exit 1
}
echo "$deb"
