# CPU of the running qmxdesk over a number of seconds, for the CPU
# benchmarks: user + system ticks of /proc/PID/stat against wall time.
#   cpu_measure LABEL SECONDS TARGET-PERCENT
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
cpu_measure() {
  local label=$1 secs=$2 target=$3 pid t0 c0 c1 t1 hz
  pid=$(pgrep -n -f "^$QMXDESK\$" || pgrep -n qmxdesk)
  hz=$(getconf CLK_TCK)
  c0=$(cpu_ticks "$pid"); t0=$(date +%s.%N)
  sleep "$secs"
  c1=$(cpu_ticks "$pid"); t1=$(date +%s.%N)
  awk -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v l="$label" -v tg="$target" \
    'BEGIN { printf "CPU, %s: %.3f %% of one core over %.1f s (target < %s %%)\n", l, 100 * c / hz / (t1 - t0), t1 - t0, tg }'
}
