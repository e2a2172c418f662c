#!/usr/bin/env bash
# Builds Servicekit without tests (no GoogleTest, no umockdev), installs it into a temporary prefix,
# checks the installed tree, runs the installed programs from another folder (servicekit reading the
# simulated controller of the installed kvb-sim through a device path, its port list in the user's
# settings folder), then configures the same tree for /usr, builds it again (the programs are linked
# anew for the new prefix) and packages it with cpack -G DEB: the program, the library and its
# development files, each checked, and by lintian when it is installed.
# Usage: install_check.sh SOURCE NOTEST_BUILD_DIR BUILD_TYPE CC CXX WARNINGS_AS_ERRORS C_FLAGS CXX_FLAGS
# (the last two: the suite's flags of BUILD_TYPE, so that ccache finds its objects)
set -euo pipefail
src=$1 notest=$2 build_type=$3 cc=$4 cxx=$5 werror=$6 type_c_flags=$7 type_cxx_flags=$8
type_upper=${build_type^^}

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
    -DCMAKE_C_FLAGS_"$type_upper"="$type_c_flags" -DCMAKE_CXX_FLAGS_"$type_upper"="$type_cxx_flags" \
    -DWARNINGS_AS_ERRORS="$werror" "${launcher[@]}" "$@" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "configure failed"; }
}
prefix=$work/prefix
configure -DCMAKE_INSTALL_PREFIX="$prefix"
ctest --test-dir "$notest" -N | grep -q 'Total Tests: 0' || fail "a build without tests defines tests"
if grep -q 'build test_' "$notest/build.ninja"; then fail "a build without tests has test targets"; fi
build() {
  cmake --build "$notest" >"$work/build.log" || { tail -n 50 "$work/build.log"; fail "build failed"; }
}
build
cmake --install "$notest" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }

# The installed tree.
libdir=$(find "$prefix" -name 'libKVB_VOV2.so.2' -printf '%h\n' | head -n 1)
[ -n "$libdir" ] || fail "libKVB_VOV2.so.2 not installed"
for file in bin/servicekit bin/kvb-sim include/kvb_vov2.h share/servicekit/MainGUI.uir \
  share/servicekit/controller_KA7.png share/servicekit/controller_unknown.png share/man/man1/servicekit.1.gz \
  share/man/man1/kvb-sim.1.gz share/applications/servicekit.desktop share/doc/servicekit/copyright \
  share/doc/servicekit/changelog.gz share/doc/libkvb-vov2-2/copyright share/doc/libkvb-vov2-dev/changelog.gz \
  share/icons/hicolor/scalable/apps/servicekit.svg share/bash-completion/completions/servicekit \
  share/bash-completion/completions/kvb-sim lib/udev/rules.d/60-servicekit.rules \
  etc/security/limits.d/servicekit-rt.conf; do
  [ -e "$prefix/$file" ] || fail "$file not installed"
done
[ ! -e "$prefix/bin/Servicekit" ] || fail "bin/Servicekit is installed under its build name"
# The modules the program loads for its window and its log conversion.
for module in servicekit-window.so servicekit-logs.so; do
  [ -e "$libdir/servicekit/$module" ] || fail "$module not installed"
done
[ -L "$libdir/libKVB_VOV2.so" ] || fail "no libKVB_VOV2.so link"
[ -e "$libdir/pkgconfig/kvb_vov2.pc" ] || fail "no kvb_vov2.pc"
readelf -d "$libdir/libKVB_VOV2.so.2" | grep -q 'SONAME.*\[libKVB_VOV2.so.2\]' || fail "wrong soname"
readelf -d "$prefix/bin/servicekit" | grep -q 'R.*PATH.*\[\$ORIGIN/\.\./lib' || fail "servicekit has no \$ORIGIN RPATH"
libs=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --libs kvb_vov2)
[ "${libs% }" = "-L$libdir -lKVB_VOV2" ] || fail "kvb_vov2.pc gives: $libs"
# The .pc file's version is the library's (the file name's after the soname).
library_version=$(find "$libdir" -name 'libKVB_VOV2.so.2.*' -printf '%f\n' | sed 's/^libKVB_VOV2\.so\.//')
modversion=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --modversion kvb_vov2)
[[ $library_version =~ ^2\.[0-9]+\.[0-9]+$ && $modversion == "$library_version" ]] ||
  fail "kvb_vov2.pc says version '$modversion', the library is $library_version"
PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --atleast-version=2 kvb_vov2 || fail "pkg-config --atleast-version=2"
# Manual pages render without a warning.
if command -v groff >/dev/null; then
  for page in servicekit kvb-sim; do
    warnings=$(zcat "$prefix/share/man/man1/$page.1.gz" | groff -ww -man -Tutf8 -z 2>&1)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
  done
fi
rules=$prefix/lib/udev/rules.d/60-servicekit.rules
for needed in 'TAG+="uaccess"' 'ENV{ID_MM_DEVICE_IGNORE}="1"' 'ATTR{latency_timer}="1"'; do
  grep -qF "$needed" "$rules" || fail "the udev rule lacks $needed"
done
grep -qE '^@servicekit-rt +- +rtprio +[0-9]+$' "$prefix/etc/security/limits.d/servicekit-rt.conf" ||
  fail "the limits.d rule grants no rtprio to servicekit-rt"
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

# The Debian packages: installed under /usr. The tree is configured for the new prefix and built again,
# so that the programs are linked for it before cpack installs them.
cd "$work"
configure -DCMAKE_INSTALL_PREFIX=/usr
build
(cd "$notest" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
package() {
  local deb
  deb=$(find "$work/deb" -maxdepth 1 -name "$1_*.deb" | head -n 1)
  [ -n "$deb" ] || fail "no $1 package made: $(ls "$work/deb")"
  echo "$deb"
}
program_deb=$(package servicekit)
library_deb=$(package libkvb-vov2-2)
dev_deb=$(package libkvb-vov2-dev)

# has <deb> <files...>: the package holds each file; lacks <deb> <files...>: none of them.
has() {
  local deb=$1 contents file
  shift
  contents=$(dpkg-deb -c "$deb")
  for file in "$@"; do grep -qE " $file( -> .*)?$" <<<"$contents" || fail "$(basename "$deb") lacks $file"; done
}
lacks() {
  local deb=$1 contents file
  shift
  contents=$(dpkg-deb -c "$deb")
  for file in "$@"; do ! grep -qE " $file( -> .*)?$" <<<"$contents" || fail "$(basename "$deb") holds $file"; done
}
lib=./usr/lib/$multiarch
has "$program_deb" ./usr/bin/servicekit ./usr/bin/kvb-sim ./usr/share/servicekit/MainGUI.uir \
  "$lib/servicekit/servicekit-window.so" "$lib/servicekit/servicekit-logs.so" \
  ./usr/lib/udev/rules.d/60-servicekit.rules ./usr/share/man/man1/servicekit.1.gz ./usr/share/doc/servicekit/copyright
lacks "$program_deb" "$lib/libKVB_VOV2.so.2" "$lib/libKVB_VOV2.so" ./usr/include/kvb_vov2.h
has "$library_deb" "$lib/libKVB_VOV2.so.2" "$lib/libKVB_VOV2.so.$library_version" ./usr/share/doc/libkvb-vov2-2/copyright
lacks "$library_deb" "$lib/libKVB_VOV2.so" ./usr/include/kvb_vov2.h ./usr/bin/servicekit
has "$dev_deb" "$lib/libKVB_VOV2.so" ./usr/include/kvb_vov2.h "$lib/pkgconfig/kvb_vov2.pc" \
  ./usr/share/doc/libkvb-vov2-dev/changelog.gz
lacks "$dev_deb" "$lib/libKVB_VOV2.so.2"

# Depends: the system's libraries from dpkg-shlibdeps, the library's package, and what the window needs
# at run time but does not link: its fonts and Qt's platform plugins.
depends=$(dpkg-deb -f "$program_deb" Depends)
# inih is linked in from its archive.
for needed in libc6 libstdc++6 libudev1 libpugixml1v5 libxlsxwriter libqt6widgets6 \
  'libkvb-vov2-2 (= ' fonts-dejavu-core qt6-qpa-plugins; do
  [[ $depends == *"$needed"* ]] || fail "servicekit's Depends lacks $needed: $depends"
done
[[ $(dpkg-deb -f "$dev_deb" Depends) == *'libkvb-vov2-2 (= '* ]] || fail "libkvb-vov2-dev does not depend on the library"

# The library's package: its shlibs, and ldconfig through a trigger, never from its scripts.
control=$work/library-control
dpkg-deb --control "$library_deb" "$control"
grep -qx 'activate-noawait ldconfig' "$control/triggers" || fail "the library's package has no ldconfig trigger"
grep -q '^libKVB_VOV2 2 libkvb-vov2-2 ' "$control/shlibs" || fail "the library's package has no shlibs"
! grep -rqs ldconfig "$control/postinst" "$control/postrm" || fail "the library's scripts call ldconfig"

# Binaries stripped, without a search path of their own under /usr, and their debug symbols in the
# -dbgsym package, found by build id.
unpacked=$work/unpacked
for deb in "$program_deb" "$library_deb"; do dpkg-deb -x "$deb" "$unpacked"; done
debug_symbols=$(for ddeb in "$work"/deb/*-dbgsym_*.ddeb; do dpkg-deb -c "$ddeb"; done)
for binary in usr/bin/servicekit usr/bin/kvb-sim "usr/lib/$multiarch/libKVB_VOV2.so.2"; do
  sections=$(readelf -S --wide "$unpacked/$binary")
  ! grep -qE ' \.(symtab|debug_info) ' <<<"$sections" || fail "$binary is not stripped"
  ! readelf -d "$unpacked/$binary" | grep -qE 'R(UN)?PATH' || fail "$binary has a search path under /usr"
  id=$(readelf -n "$unpacked/$binary" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
  [ -n "$id" ] || fail "$binary has no build id"
  grep -qF "./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" <<<"$debug_symbols" ||
    fail "no -dbgsym package holds the debug symbols of $binary"
done
has "$program_deb" ./etc/security/limits.d/servicekit-rt.conf
dpkg-deb -e "$program_deb" "$work/control"
grep -q 'groupadd --system servicekit-rt' "$work/control/postinst" || fail "the postinst makes no group"
grep -qx '/etc/security/limits.d/servicekit-rt.conf' "$work/control/conffiles" || fail "the rule is no conffile"

if command -v lintian >/dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$program_deb" "$library_deb" "$dev_deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian finds errors"; }
fi
echo "install_check: installed, ran and packaged"
