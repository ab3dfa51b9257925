# CPU of the qmxdesk a benchmark started, over a number of seconds: user +
# system ticks of /proc/PID/stat against wall time. Only a process the
# benchmark started itself is measured, never one found by its name, which
# could be another user's or another benchmark's.
#   prog_pid                                 the program in lib.sh's tmux pane
#   cpu_measure LABEL SECONDS TARGET-PERCENT [PID]   PID defaults to prog_pid
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The child of the shell in the pane start_prog opened: $QMXDESK itself, as
# env and a wrapper that execs keep the process. Once the program has ended
# the child is the pane's `sleep`, which is not taken.
prog_pid() {
  local pane pid
  pane=$(tm display-message -p -t qmx '#{pane_pid}') || return 1
  for pid in $(pgrep -P "$pane"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != sleep ] && { echo "$pid"; return 0; }
  done
  echo "no program running in the benchmark's pane" >&2
  return 1
}

cpu_measure() {
  local label=$1 secs=$2 target=$3 pid=${4:-} t0 c0 c1 t1 hz
  [ -n "$pid" ] || pid=$(prog_pid)
  hz=$(getconf CLK_TCK)
  c0=$(cpu_ticks "$pid"); t0=$(date +%s.%N)
  sleep "$secs"
  c1=$(cpu_ticks "$pid"); t1=$(date +%s.%N)
  awk -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v l="$label" -v tg="$target" \
    'BEGIN { printf "CPU, %s: %.3f %% of one core over %.1f s (target < %s %%)\n", l, 100 * c / hz / (t1 - t0), t1 - t0, tg }'
}
