#!/usr/bin/env bash
# The end-to-end tests with the real program under valgrind memcheck: any
# error, or a definite leak, makes the program's exit status 99 and the test
# fail. Every tests/e2e/*_test.sh runs, as ctest finds them, so a new test is
# covered without a word here; the few that cannot check the program under
# valgrind are named below with the reason.
#   scripts/memcheck.sh [-j JOBS] [BUILD-DIR]
# Without BUILD-DIR, build/ is built by scripts/build.sh; a folder given is
# built in place. Tests run JOBS at a time (default 1: valgrind makes the
# program some twenty times slower, and the tests' deadlines are made for the
# real program). The logs land in BUILD-DIR/memcheck/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=1
if [ "${1:-}" = -j ]; then jobs=$2; shift 2; fi
build=${1:-}
"$here/scripts/setup.sh"
command -v valgrind > /dev/null || { sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo; $sudo apt-get install -y -qq valgrind; }
if [ -z "$build" ]; then
  build=$here/build
  "$here/scripts/build.sh"
else
  build=$(cd "$build" && pwd)
  cmake --build "$build" -j "$(nproc)"
fi
logs="$build/memcheck"
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/*.out "$logs"/*.supp
# SDL_Init opens a D-Bus connection that SDL_Quit leaves open (D-Bus is the
# process's, not SDL's): the window (window_test) would count it as the
# program's leak.
cat > "$logs/qmxdesk.supp" <<'SUPP'
{
   dbus-connection-kept-by-sdl
   Memcheck:Leak
   match-leak-kinds: definite
   ...
   obj:*/libdbus-1.so*
   ...
   obj:*/libSDL2-2.0.so*
}
SUPP
# The program keeps its own process name under valgrind, as tests find it by
# that name (window_test's pgrep -x qmxdesk): valgrind's tool is started by a
# link called qmxdesk, with what its launcher would have set.
tool=
for t in /usr/libexec/valgrind/memcheck-*-linux /usr/lib/*/valgrind/memcheck-*-linux; do
  [ -x "$t" ] && { tool=$t; break; }
done
[ -n "$tool" ] || { echo "memcheck: valgrind's memcheck tool not found" >&2; exit 1; }
mkdir -p "$logs/tool"
ln -sf "$tool" "$logs/tool/qmxdesk"
wrapper="$logs/qmxdesk-memcheck"
cat > "$wrapper" <<WRAP
#!/bin/sh
VALGRIND_LAUNCHER="$(command -v valgrind)" VALGRIND_LIB="$(dirname "$tool")" exec "$logs/tool/qmxdesk" -q \
  --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite \
  --suppressions="$logs/qmxdesk.supp" --log-file="$logs/qmxdesk.%p.log" "$build/qmxdesk" "\$@"
WRAP
chmod +x "$wrapper"
export QMXDESK="$wrapper" QMXSIM="$build/sim/qmxsim" QMXGPIBLIB="$build/sim/libqmxgpib.so"

# Tests that are not run here, and why.
declare -A exempt=(
  # It builds the .deb and runs the binary unpacked from it, never $QMXDESK;
  # it finds the build folder as the folder of $QMXDESK besides.
  [package_test]="checks the package and runs the package's own binary"
  # It runs a unit test binary found next to $QMXDESK, never the program.
  [fonts_missing_test]="runs no qmxdesk"
)
# The window's Shell waits for the terminal emulator on a pidfd, or where
# there is none in waitpid, which SIGTERM does not end: window_test's SIGTERM
# during the Shell cannot pass under a valgrind that lacks pidfd_open (3.19
# has none; the call is 434 on every architecture).
if ! valgrind -q --log-file=/dev/null perl -e 'exit(syscall(434, $$ + 0, 0) < 0)'; then
  exempt[window_test]="this valgrind has no pidfd_open, without which the Shell's wait outlasts SIGTERM"
fi

one() {
  local t=$1 name start status=0
  name=$(basename "$t" .sh)
  if [ -n "${exempt[$name]:-}" ]; then echo "memcheck: $name not run: ${exempt[$name]}"; return 0; fi
  start=$(date +%s)
  bash "$t" > "$logs/$name.out" 2>&1 || status=$?
  case $status in
    0) echo "memcheck: $name passed ($(( $(date +%s) - start )) s)" ;;
    77) echo "memcheck: $name skipped: $(grep -m1 '^SKIP' "$logs/$name.out" || true)" ;;
    *) echo "memcheck: $name FAILED, status $status (see $logs/$name.out)"; return 1 ;;
  esac
}

start=$(date +%s)
status=0
running=0
for t in "$here"/tests/e2e/*_test.sh; do
  one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || status=1; running=$((running - 1)); fi
done
while [ "$running" -gt 0 ]; do wait -n || status=1; running=$((running - 1)); done
# Valgrind's error reports, where it made any: a test may pass with the
# program's status unchecked. Each report has a stack; the warnings about
# calls valgrind does not know (pidfd_open, TIOCEXCL) have none.
for log in "$logs"/qmxdesk.*.log; do
  grep -q '^==[0-9]*==    at 0x' "$log" || continue
  echo "memcheck: valgrind reported in $log"
  status=1
done
echo "memcheck: $(( $(date +%s) - start )) s in all"
exit $status
