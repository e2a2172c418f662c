#!/usr/bin/env bash
# Builds Servicekit without tests (no GoogleTest, no umockdev), installs it into a temporary prefix,
# checks the installed tree, runs the installed programs from another folder (servicekit reading the
# simulated controller of the installed kvb-sim through a device path, its port list in the user's
# settings folder), and packages it with cpack -G DEB.
# Usage: install_check.sh SOURCE NOTEST_BUILD_DIR BUILD_TYPE CC CXX WARNINGS_AS_ERRORS
set -euo pipefail
src=$1 notest=$2 build_type=$3 cc=$4 cxx=$5 werror=$6

work=$(mktemp -d "${TMPDIR:-/tmp}/sk-install-XXXXXX")
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install_check: $*" >&2; exit 1; }

# The build sits beside the suite's own, at the same depth, so that ccache finds the suite's objects.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$src CCACHE_NOHASHDIR=1
fi
configure() {
  cmake -S "$src" -B "$notest" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DWARNINGS_AS_ERRORS="$werror" "${launcher[@]}" "$@" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "configure failed"; }
}
prefix=$work/prefix
configure -DCMAKE_INSTALL_PREFIX="$prefix"
ctest --test-dir "$notest" -N | grep -q 'Total Tests: 0' || fail "a build without tests defines tests"
if grep -q 'build test_' "$notest/build.ninja"; then fail "a build without tests has test targets"; fi
cmake --build "$notest" --target KVB_VOV2 Servicekit kvb-sim >"$work/build.log" ||
  { tail -n 50 "$work/build.log"; fail "build failed"; }
cmake --install "$notest" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }

# The installed tree.
libdir=$(find "$prefix" -name 'libKVB_VOV2.so.2' -printf '%h\n' | head -n 1)
[ -n "$libdir" ] || fail "libKVB_VOV2.so.2 not installed"
for file in bin/servicekit bin/kvb-sim include/kvb_vov2.h share/servicekit/MainGUI.uir \
  share/servicekit/controller_KA7.png share/servicekit/controller_unknown.png share/man/man1/servicekit.1 share/man/man1/kvb-sim.1 share/applications/servicekit.desktop \
  share/icons/hicolor/scalable/apps/servicekit.svg share/bash-completion/completions/servicekit \
  share/bash-completion/completions/kvb-sim lib/udev/rules.d/60-servicekit.rules; do
  [ -e "$prefix/$file" ] || fail "$file not installed"
done
[ ! -e "$prefix/bin/Servicekit" ] || fail "bin/Servicekit is installed under its build name"
[ -L "$libdir/libKVB_VOV2.so" ] || fail "no libKVB_VOV2.so link"
[ -e "$libdir/pkgconfig/kvb_vov2.pc" ] || fail "no kvb_vov2.pc"
readelf -d "$libdir/libKVB_VOV2.so.2" | grep -q 'SONAME.*\[libKVB_VOV2.so.2\]' || fail "wrong soname"
readelf -d "$prefix/bin/servicekit" | grep -q 'R.*PATH.*\[\$ORIGIN/\.\./lib' || fail "servicekit has no \$ORIGIN RPATH"
libs=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --libs kvb_vov2)
[ "${libs% }" = "-L$libdir -lKVB_VOV2" ] || fail "kvb_vov2.pc gives: $libs"
rules=$prefix/lib/udev/rules.d/60-servicekit.rules
for needed in 'TAG+="uaccess"' 'ENV{ID_MM_DEVICE_IGNORE}="1"' 'ATTR{latency_timer}="1"'; do
  grep -qF "$needed" "$rules" || fail "the udev rule lacks $needed"
done
grep -q '^Icon=servicekit$' "$prefix/share/applications/servicekit.desktop" || fail "desktop entry without icon"

# The installed programs, run from another folder; the port list comes from the user's settings folder.
mkdir -p "$work/elsewhere" "$work/config/servicekit"
cd "$work/elsewhere"
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
"$prefix/bin/servicekit" --version | grep -q 'KVB Servicekit v1.29' || fail "servicekit --version"
"$prefix/bin/kvb-sim" --print-only --whole-frames >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 1 200); do
  grep -q '^COM99=' "$work/sim.out" 2>/dev/null && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.err"; fail "kvb-sim ended"; }
  sleep 0.1
done
device=$(sed -n 's/^COM99=//p' "$work/sim.out")
[ -n "$device" ] || fail "kvb-sim offered no port"
printf '[PORTS]\nCOM99=%s\n' "$device" >"$work/config/servicekit/KVB_PORTS.ini"
"$prefix/bin/servicekit" --list-ports | grep -q "^COM99 *$device " || fail "--list-ports lacks COM99"
version=
for _ in 1 2 3; do
  if version=$("$prefix/bin/servicekit" --quiet --ctrlinfo --comport "$device"); then break; fi
done
[[ $version == "Software version: "* ]] || fail "servicekit --ctrlinfo --comport $device: '$version'"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the run left files in the current folder: $(ls -A)"
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=

# Without its resource the window says where it looked, and ends with 2.
mv "$prefix/share/servicekit/MainGUI.uir" "$work/MainGUI.uir.away"
set +e
message=$(QT_QPA_PLATFORM=offscreen timeout 60 "$prefix/bin/servicekit" 2>&1 >/dev/null)
code=$?
set -e
[ "$code" -eq 2 ] || fail "window without MainGUI.uir ended with $code"
[[ $message == *"cannot find MainGUI.uir (looked in: $prefix/bin, $prefix/share/servicekit, "* ]] ||
  fail "window without MainGUI.uir said: $message"

# The Debian package: installed under /usr, Depends naming the runtime libraries.
cd "$work"
configure -DCMAKE_INSTALL_PREFIX=/usr
(cd "$notest" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(find "$work/deb" -maxdepth 1 -name 'servicekit_*.deb' | head -n 1)
[ -n "$deb" ] || fail "no .deb made"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libudev1 libinih1 libpugixml1v5 libxlsxwriter libqt6widgets6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/servicekit ./usr/bin/kvb-sim ./usr/share/servicekit/MainGUI.uir \
  ./usr/lib/udev/rules.d/60-servicekit.rules "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)/libKVB_VOV2.so.2"; do
  grep -qF " $file" <<<"$contents" || fail "the package lacks $file"
done
echo "install_check: installed, ran and packaged"
