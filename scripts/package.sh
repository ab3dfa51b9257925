#!/usr/bin/env bash
# Builds the Debian package of QMXDESK: scripts/package.sh [OUTDIR] writes
# OUTDIR/qmxdesk_<version>_<arch>.deb (OUTDIR defaults to build/). The package
# gets a build of its own (OUTDIR/package-build), compiled and linked with
# Debian's hardening flags as dpkg-buildflags gives them, BIND_NOW included:
# stack protector, _FORTIFY_SOURCE, PIE, full RELRO.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/build}
mkdir -p "$out"
out=$(cd "$out" && pwd)
build="$out/package-build"
jobs=$(nproc 2>/dev/null || echo 2)

# From the source folder: dpkg-buildflags maps it to "." in the debugging
# information (-ffile-prefix-map).
cd "$here"
flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cppflags=$(flag CPPFLAGS)
ldflags=$(flag LDFLAGS)
# CMake has no preprocessor flags of its own: _FORTIFY_SOURCE goes with the
# compilers'. Given on the command line, the flags also replace those of an
# earlier configure of the same folder.
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMXDESK_TESTS=OFF \
  -DCMAKE_C_FLAGS="$cppflags $(flag CFLAGS)" -DCMAKE_CXX_FLAGS="$cppflags $(flag CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" > /dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
cpack -G DEB -B "$out"
