# Shell helpers for the end-to-end tests: the real qmxdesk in a tmux pane of
# 80 x 25 against a real qmxsim, keys sent as a person types them, screen rows
# read back with capture-pane. Source it from a *_test.sh script.
set -euo pipefail

: "${QMXDESK:?QMXDESK must name the qmxdesk binary}"
: "${QMXSIM:?QMXSIM must name the qmxsim binary}"
: "${QMXGPIBLIB:=}"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/qmxe2e.XXXXXX")
TMUXSOCK="qmxe2e$$"
SIM_PID=
FAILED=0

tm() { tmux -L "$TMUXSOCK" -f /dev/null "$@"; }

# Ends the program's pane and its tmux server (a kill-session of the last
# session may report "server exited unexpectedly" as a failure).
stop_prog() {
  tm kill-server 2>/dev/null || true
  # tmux leaves its socket behind: a new server must not meet the old one
  # there while it is still closing.
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$TMUXSOCK"
}
stop_all() {
  stop_prog
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi
  SIM_PID=
}
cleanup() {
  stop_all
  if [ "$FAILED" = 0 ] && [ -z "${KEEP:-}" ]; then rm -rf "$WORK"; else echo "work folder kept: $WORK" >&2; fi
}
trap cleanup EXIT

fail() {
  FAILED=1
  echo "FAIL: $*" >&2
  echo "--- screen ---" >&2
  screen >&2 || true
  exit 1
}

# Whether the deadline (nanoseconds since the epoch) is still ahead.
deadline_left() { [ "$(date +%s%N)" -lt "$1" ]; }

# Skips the test (ctest's status 77) where what it needs cannot be had here;
# a CI machine must run every test, so there it fails instead.
skip() {
  if [ "${CI:-}" = true ]; then fail "$1 (a CI machine must run this test)"; fi
  echo "SKIP: $1"
  exit 77
}

# Starts Xvfb with a screen of WIDTHxHEIGHT (default 1280x1024) on a display
# it picks itself, and exports DISPLAY; XVFB_PID is its process. -noreset:
# without it a server whose last client leaves resets and refuses the
# clients that connect meanwhile.
XVFB_PID=
start_xvfb() {
  local size=${1:-1280x1024} end
  command -v Xvfb > /dev/null || skip "no Xvfb"
  # The number of the server before is no answer for this one: the file is
  # emptied only once the new server's shell has opened it.
  rm -f "$WORK/display"
  Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp 3> "$WORK/display" 2> "$WORK/xvfb.err" &
  XVFB_PID=$!
  end=$(( $(date +%s%N) + 10000000000 ))
  until [ -s "$WORK/display" ]; do
    kill -0 "$XVFB_PID" 2>/dev/null || skip "Xvfb cannot start: $(tail -1 "$WORK/xvfb.err")"
    [ "$(date +%s%N)" -lt "$end" ] || skip "Xvfb did not start within 10 s"
    sleep 0.05
  done
  export DISPLAY=":$(head -1 "$WORK/display")"
}

# Starts the simulator with extra arguments; its line is $WORK/tty.
start_sim() {
  # sim.out too: the last simulator's first line must not pass for this one's.
  rm -f "$WORK/tty" "$WORK/ctl" "$WORK/gpib.sock" "$WORK/sim.out"
  "$QMXSIM" --link "$WORK/tty" --control "$WORK/ctl" --gpib-socket "$WORK/gpib.sock" \
    --trace "$WORK/trace" --quiet "$@" > "$WORK/sim.out" 2> "$WORK/sim.err" &
  SIM_PID=$!
  # Its first line comes once the line and every socket listen: a socket's
  # file is there from its bind on, and refuses until its listen.
  local end=$(( $(date +%s%N) + 30000000000 ))
  until grep -q '^pty ' "$WORK/sim.out" 2> /dev/null; do
    kill -0 "$SIM_PID" 2> /dev/null || fail "simulator did not start: $(cat "$WORK/sim.err")"
    deadline_left "$end" || fail "simulator did not start within 30 s: $(cat "$WORK/sim.err")"
    sleep 0.05
  done
}

sim_ctl() { "$QMXSIM" ctl "$WORK/ctl" "$@"; }

# The commands the simulator received, one per line, in order.
received() { [ -f "$WORK/trace" ] && sed -n 's/^[^ ]* < //p' "$WORK/trace" || true; }

# Writes the settings file of the test's folder (lines given without CR LF).
write_ini() {
  : > "$WORK/QMXDESK.INI"
  local line
  for line in "$@"; do printf '%s\r\n' "$line" >> "$WORK/QMXDESK.INI"; done
}

# A settings file pointing COM1 at the simulator.
ini_serial() { write_ini "COMPORT1 $WORK/tty" "GPIBLIBRARY $QMXGPIBLIB" "$@"; }

# Starts qmxdesk in an 80 x 25 pane (PANE_ROWS rows if set) in $WORK; its
# exit status lands in $WORK/exit.
start_prog() {
  local rows=${PANE_ROWS:-25}
  rm -f "$WORK/exit"
  tm new-session -d -s qmx -x 80 -y "$rows" -c "$WORK" \
    "env -u DISPLAY -u WAYLAND_DISPLAY QMXSIM_GPIB_SOCKET='$WORK/gpib.sock' TERM=tmux-256color '$QMXDESK'; echo \$? > '$WORK/exit'; sleep 600"
  tm set-option -t qmx status off > /dev/null
  tm resize-window -t qmx -x 80 -y "$rows" > /dev/null 2>&1 || true
}

screen() { tm capture-pane -p -t qmx; }
# Whether the screen holds the text. The screen is read whole first: grep -q
# ending a pipe early could fail the pipe (pipefail) by its writer's SIGPIPE.
shows() { local s; s=$(screen) || return 1; grep -qF -- "$1" <<< "$s"; }

# Row n (1-based) of the pane, trailing blanks removed.
row() { screen | sed -n "${1}p" | sed 's/[[:space:]]*$//'; }

# The waits below look once more after their deadline, so a test that was
# kept off the processor for a while still sees what came meanwhile. Their
# deadline (default 30 s) only bounds a failing test: a loaded machine takes
# its time, and a wait ends as soon as what it waits for is there.
# Waits until the screen holds the text.
wait_for() {
  local text=$1 limit=${2:-30} end
  end=$(( $(date +%s%N) + limit * 1000000000 ))
  until shows "$text"; do
    deadline_left "$end" || fail "screen never showed: $text"
    sleep 0.05
  done
}

# Waits until the screen no longer holds the text.
wait_gone() {
  local text=$1 limit=${2:-30} end
  end=$(( $(date +%s%N) + limit * 1000000000 ))
  while shows "$text"; do
    deadline_left "$end" || fail "screen still shows: $text"
    sleep 0.05
  done
}

# Waits until the program has ended; prints its exit status.
wait_exit() {
  local limit=${1:-30} end
  end=$(( $(date +%s%N) + limit * 1000000000 ))
  until [ -s "$WORK/exit" ]; do
    deadline_left "$end" || fail "program did not end"
    sleep 0.05
  done
  cat "$WORK/exit"
}

# Sends keys as tmux names them (Enter, Tab, BTab, Up, Down, Escape, or text).
keys() { tm send-keys -t qmx "$@"; }

# Checks that row n starts with the text (blanks included).
expect_row() {
  local n=$1 text=$2 got
  got=$(row "$n")
  case "$got" in
    "$text"*) ;;
    *) fail "row $n: expected [$text], got [$got]" ;;
  esac
}

# Checks that the screen holds the text somewhere.
expect_screen() { shows "$1" || fail "screen does not show: $1"; }
