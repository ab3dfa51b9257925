#!/usr/bin/env bash
# The Debian package: built by scripts/package.sh with Debian's hardening
# flags, unpacked into a scratch root, every binary in it hardened (RELRO and
# BIND_NOW, stack protector, PIE, fortified libc calls), its programs
# answering --help and --version, its manual pages clean under groff, lintian
# without errors or hardening tags, and the installed qmxdesk starting in an
# empty folder with no build tree around it.
. "$(dirname "$0")/lib.sh"

build=$(dirname "$QMXDESK")
src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
for tool in cmake cpack dpkg-buildflags dpkg-deb dpkg-shlibdeps readelf groff lintian desktop-file-validate identify; do
  command -v "$tool" > /dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done

# A build of its own, as a release is made.
"$src/scripts/package.sh" "$WORK/pkg" > "$WORK/package.log" 2>&1 ||
  fail "scripts/package.sh: $(tail -5 "$WORK/package.log")"
deb=$(ls "$WORK"/pkg/qmxdesk_*.deb)
root="$WORK/root"
dpkg-deb -x "$deb" "$root"

# Each protection of Debian's hardening flags, read from the ELF file $1 (a
# program, or with $2 = library a shared library, which is no PIE and, for
# the simulator's library, calls no libc function in a checked form).
hardened() {
  # Read whole first: grep -q ending a pipe early would fail it (pipefail).
  local f=$1 name segs dyn syms
  name=${1#"$root"/}
  segs=$(readelf -lW "$f")
  dyn=$(readelf -dW "$f")
  syms=$(readelf --dyn-syms -W "$f")
  grep -q 'GNU_RELRO' <<< "$segs" || fail "$name: no RELRO segment"
  grep -qE '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*Flags:.* NOW' <<< "$dyn" ||
    fail "$name: not bound at load (no BIND_NOW: RELRO only partial)"
  grep -q ' __stack_chk_fail' <<< "$syms" || fail "$name: no stack protector"
  [ "${2:-}" = library ] && return 0
  grep -qE '\(FLAGS_1\).*Flags:.* PIE' <<< "$dyn" || fail "$name: not a position-independent executable"
  grep -qE ' __[a-z0-9_]+_chk@' <<< "${syms//__stack_chk_fail/}" || fail "$name: no fortified libc call"
}
hardened "$root/usr/bin/qmxdesk"
hardened "$root/usr/bin/qmxsim"
hardened "$root/usr/lib/qmxdesk/sim/libqmxgpib.so" library
hardened "$root/usr/lib/qmxdesk/frontend/qmxwindow.so" library
# What the library's own calls cannot show: it was compiled fortified too.
grep -q '^CMAKE_CXX_FLAGS:STRING=.*-D_FORTIFY_SOURCE=[1-9]' "$WORK/pkg/package-build/CMakeCache.txt" ||
  fail "the package was compiled without _FORTIFY_SOURCE"

# The version of the package is the program's own version and the port's
# revision, and the installed program says the same.
version=$(dpkg-deb -f "$deb" Version)
program=$(sed -n 's/.*versiontext = "Program QMXDESK Version \(.*\)";/\1/p' "$src/core/globals.cpp")
[ -n "$program" ] || fail "no program version in core/globals.cpp"
case "$version" in "$program"-[0-9]*) ;; *) fail "package version $version, program version $program" ;; esac
got=$("$root/usr/bin/qmxdesk" --version)
[ "$got" = "qmxdesk $program (Linux port revision ${version#*-})" ] || fail "qmxdesk --version: $got"
"$root/usr/bin/qmxdesk" --help | grep -qF "usage: qmxdesk" || fail "qmxdesk --help"
"$root/usr/bin/qmxsim" --help | grep -qF -- "--gpib-socket PATH" || fail "qmxsim --help"
[ "$("$root/usr/bin/qmxsim" --version)" = "qmxsim $version" ] || fail "qmxsim --version"

# Any other argument: a usage line on standard error, status 2, nothing sent
# to the terminal.
set +e
"$root/usr/bin/qmxdesk" --frontend=window > "$WORK/out" 2> "$WORK/err"
status=$?
set -e
[ "$status" = 2 ] || fail "unknown argument: status $status"
[ -s "$WORK/out" ] && fail "unknown argument wrote to standard output"
grep -qF "usage: qmxdesk" "$WORK/err" || fail "unknown argument: $(cat "$WORK/err")"

# The simulator's GPIB library lives in a folder of its own, never on the
# library path where the system's libgpib.so.0 is looked for.
[ -f "$root/usr/lib/qmxdesk/sim/libqmxgpib.so" ] || fail "libqmxgpib.so not in /usr/lib/qmxdesk/sim"
find "$root" -name 'libgpib*' | grep -q . && fail "the package ships a libgpib"
dpkg-deb -f "$deb" Depends | grep -qF "libc6" || fail "Depends not computed: $(dpkg-deb -f "$deb" Depends)"
# The report plot draws with cairo.
dpkg-deb -f "$deb" Depends | grep -qF "libcairo2" || fail "Depends without libcairo2: $(dpkg-deb -f "$deb" Depends)"
# The installed program finds its renderer: a plot of a data file.
"$root/usr/bin/qmxdesk" plot "$(dirname "$0")/../unit/datafiles/BOTH.DAT" -o "$WORK/plot.svg" < /dev/null \
  || fail "the installed qmxdesk cannot plot"
grep -q "<svg" "$WORK/plot.svg" || fail "the installed qmxdesk wrote no SVG"

for page in qmxdesk qmxsim; do
  f="$root/usr/share/man/man1/$page.1.gz"
  [ -f "$f" ] || fail "no manual page $page.1.gz"
  warnings=$(zcat "$f" | LC_ALL=C.UTF-8 groff -ww -z -man 2>&1)
  [ -z "$warnings" ] || fail "groff on $page.1: $warnings"
done
[ -f "$root/usr/share/doc/qmxdesk/README.md" ] || fail "no README in /usr/share/doc/qmxdesk"

# The desktop entry and its icon, drawn from the logo.
desktop="$root/usr/share/applications/qmxdesk.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "desktop entry not valid"
grep -qx "Icon=qmxdesk" "$desktop" || fail "desktop entry without its icon"
icon="$root/usr/share/icons/hicolor/64x64/apps/qmxdesk.png"
[ "$(identify -format '%w %h %[channels]' "$icon" 2>&1)" = "64 64 srgba" ] ||
  fail "icon: $(identify "$icon" 2>&1)"

lintian -I --tag-display-limit 0 "$deb" > "$WORK/lintian" 2>&1 || true
grep -q '^E:' "$WORK/lintian" && fail "lintian errors: $(grep '^E:' "$WORK/lintian")"
grep -q '^[EWI]: .*hardening-' "$WORK/lintian" && fail "lintian on hardening: $(grep 'hardening-' "$WORK/lintian")"

# The installed program in an empty folder: its main screen, then Exit.
QMXDESK="$root/usr/bin/qmxdesk"
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "QMX7300 : program QMXDESK"
keys x
status=$(wait_exit)
[ "$status" = 0 ] || fail "installed qmxdesk: exit status $status"
[ -f "$WORK/QMXDESK.INI" ] || fail "installed qmxdesk wrote no settings file"
# The installed program finds its window module: FRONTEND WINDOW with a
# display that cannot be opened fails in the window, not for want of it.
printf 'FRONTEND WINDOW\r\n' > "$WORK/QMXDESK.INI"
set +e
(cd "$WORK" && env -u WAYLAND_DISPLAY DISPLAY=:97 "$QMXDESK" > /dev/null 2> "$WORK/err" < /dev/null)
status=$?
set -e
[ "$status" = 1 ] || fail "installed qmxdesk, WINDOW without a working display: status $status"
grep -q "^qmxdesk: cannot open a window: the display :97 cannot be reached" "$WORK/err" ||
  fail "installed qmxdesk, WINDOW: $(cat "$WORK/err")"
grep -qE "not installed|cannot load" "$WORK/err" && fail "installed qmxdesk: window module not loaded: $(cat "$WORK/err")"
echo "package test passed: $(basename "$deb")"
