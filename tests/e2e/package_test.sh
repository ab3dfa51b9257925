#!/usr/bin/env bash
# The Debian package: built by CPack from this build, unpacked into a scratch
# root, its programs answering --help and --version, its manual pages clean
# under groff, lintian without errors, and the installed qmxdesk starting in
# an empty folder with no build tree around it.
. "$(dirname "$0")/lib.sh"

build=$(dirname "$QMXDESK")
src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
for tool in cpack dpkg-deb dpkg-shlibdeps groff lintian desktop-file-validate identify; do
  command -v "$tool" > /dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$WORK/pkg" > "$WORK/cpack.log" 2>&1 ||
  fail "cpack: $(tail -5 "$WORK/cpack.log")"
deb=$(ls "$WORK"/pkg/qmxdesk_*.deb)
root="$WORK/root"
dpkg-deb -x "$deb" "$root"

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

lintian --no-tag-display-limit "$deb" > "$WORK/lintian" 2>&1 || true
grep '^E:' "$WORK/lintian" && fail "lintian errors: $(grep '^E:' "$WORK/lintian")"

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
echo "package test passed: $(basename "$deb")"
