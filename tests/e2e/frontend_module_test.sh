#!/usr/bin/env bash
# The window front end is a module (qmxwindow.so) that qmxdesk loads only
# when the window is chosen: the program links neither SDL2 nor X11, a start
# in the terminal maps neither, a copy of the program without the module
# still runs in the terminal and FRONTEND WINDOW then says why it cannot,
# and so it does on a machine where SDL2 cannot be loaded, where AUTO under
# X falls back to the terminal.
. "$(dirname "$0")/lib.sh"

libs() { readelf -dW "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
grep -qE 'SDL|X11' <<< "$(libs "$QMXDESK")" && fail "qmxdesk links $(libs "$QMXDESK" | grep -E 'SDL|X11' | tr '\n' ' ')"
grep -qE 'libSDL2|libX11|libtinfo' <<< "$(ldd "$QMXDESK")" && fail "qmxdesk loads SDL2, X11 or libtinfo at start: $(ldd "$QMXDESK")"
module=$(dirname "$QMXDESK")/qmxwindow.so
[ -f "$module" ] || fail "no window module beside $QMXDESK"
libs "$module" | grep -q '^libSDL2' || fail "the window module does not link SDL2: $(libs "$module")"

# The program's process in the tmux pane (a child of the pane's shell).
progpid() {
  local pane end
  pane=$(tm display-message -p -t qmx '#{pane_pid}')
  end=$(( $(date +%s) + 10 ))
  until pgrep -P "$pane" -x qmxdesk; do [ "$(date +%s)" -lt "$end" ] || fail "no qmxdesk process"; sleep 0.05; done
}
# From the logo to the main screen in the pane, then Exit with status 0.
main_then_exit() {
  wait_for "Press any key to continue..." 20
  keys Space
  wait_for "QMX7300 : program QMXDESK"
  [ -z "${1:-}" ] || "$1"
  keys x
  [ "$(wait_exit)" = 0 ] || fail "$2: exit status $(cat "$WORK/exit")"
  stop_prog
}

# The terminal front end in tmux (AUTO, no display): no SDL2, no X11 in the
# process's maps, on the main screen with the logo drawn; nor libpng, which
# only a screenshot opens; nor libtinfo, the terminal's entry being read by
# the program itself (platform/terminfo.cpp).
nomaps() {
  local maps
  maps=$(cat "/proc/$(progpid)/maps")
  grep -q 'libc\.so' <<< "$maps" || fail "no maps read"
  grep -qE 'libSDL2|libX11|qmxwindow|libpng|libtinfo' <<< "$maps" &&
    fail "the terminal maps $(grep -oE '[^/]*(SDL2|X11|qmxwindow|libpng|libtinfo)[^/]*$' <<< "$maps" | sort -u | tr '\n' ' ')"
  return 0
}
write_ini "COMMODE  4 " "FRONTEND AUTO"
start_prog
main_then_exit nomaps "AUTO in the terminal"

# A copy of the program in a folder without the module: TERMINAL runs,
# WINDOW says that the module is missing and ends as a front end that cannot
# start does, with status 1, before touching the terminal.
mkdir "$WORK/bin"
cp "$QMXDESK" "$WORK/bin/qmxdesk"
QMXDESK_BUILT=$QMXDESK
QMXDESK=$WORK/bin/qmxdesk
write_ini "COMMODE  4 " "FRONTEND TERMINAL"
start_prog
main_then_exit "" "TERMINAL without the module"
# $1: what the test calls the case; then the command (env assignments, a
# namespace) that runs the program with FRONTEND WINDOW and a display named.
window_refused() {
  local what=$1 status=0
  shift
  write_ini "COMMODE  4 " "FRONTEND WINDOW"
  (cd "$WORK" && env DISPLAY=:97 "$@" > "$WORK/out" 2> "$WORK/err" < /dev/null) || status=$?
  [ "$status" = 1 ] || fail "WINDOW $what: status $status: $(cat "$WORK/err")"
  [ -s "$WORK/out" ] && fail "WINDOW $what wrote to standard output"
  grep -q "^qmxdesk: cannot open a window: .*$REFUSAL" "$WORK/err" || fail "WINDOW $what: $(cat "$WORK/err")"
  return 0
}
REFUSAL="qmxwindow.so is not installed" window_refused "without the module" "$QMXDESK"
QMXDESK=$QMXDESK_BUILT

# Without SDL2's library (an empty file mounted over it in a mount namespace
# of the test's own): WINDOW names the library it could not load; AUTO under
# a display that works runs in the terminal.
if ! unshare -m --propagation private true 2> /dev/null; then
  skip "no mount namespace may be made here (unshare -m needs CAP_SYS_ADMIN)"
fi
sdl=$(ldd "$module" | sed -n 's/^[[:space:]]*libSDL2[^ ]* => \([^ ]*\) .*/\1/p')
[ -n "$sdl" ] || fail "SDL2's library not found for the module: $(ldd "$module")"
: > "$WORK/empty"
hide="mount --bind '$WORK/empty' '$sdl'"
REFUSAL="cannot load .*qmxwindow.so: .*libSDL2" \
  window_refused "without SDL2" unshare -m --propagation private sh -c "$hide && exec '$QMXDESK'"

trap 'stop_x; cleanup' EXIT
stop_x() { [ -z "$XVFB_PID" ] || { kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; }; }
start_xvfb
write_ini "COMMODE  4 " "FRONTEND AUTO"
# The tmux server, and the program in its pane, inside the namespace; the
# exit status file of the case before is no answer for this one (start_prog
# removes it; this start is of its own).
rm -f "$WORK/exit"
unshare -m --propagation private sh -c "$hide && exec tmux -L '$TMUXSOCK' -f /dev/null new-session -d -s qmx \
  -x 80 -y 25 -c '$WORK' \"DISPLAY=$DISPLAY TERM=tmux-256color '$QMXDESK'; echo \\\$? > '$WORK/exit'; sleep 600\""
tm set-option -t qmx status off > /dev/null
main_then_exit "" "AUTO under X without SDL2"
echo "front end module: ok"
