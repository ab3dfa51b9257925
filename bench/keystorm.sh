#!/usr/bin/env bash
# Random keys into every dialog against the simulator, with faults of the
# line injected now and then, in tmux: the program
# must stay up and answering, and the settings file it writes at the end must
# read back. Shell (h) and Exit (x) are left out of the storm itself (ENTER on
# the bar can still reach them: the shell then ends at once); an Exit
# reached through the menu ends the program cleanly, and it is started again
# on the settings file it wrote.
#   bench/keystorm.sh [SECONDS] [SEED]
#
# Random keys reach the Save/Load dialog, whose folder field takes any path:
# the storm runs confined so that it can write nowhere but a scratch folder.
# In a mount namespace of its own every file system is read-only but the
# scratch folder, which is mounted over /tmp (where the program, tmux and the
# simulator keep everything), and /dev/shm is an empty throwaway; as root it
# runs as user nobody besides. The scratch folder is removed after a clean
# storm and kept after a failure.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${QMXSTORM_CONFINED:-}" ]; then
  scratch=$(mktemp -d /tmp/qmxstorm.XXXXXX)
  unshare=(unshare --mount --propagation private)
  user=()
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$scratch"
    user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  else
    unshare+=(--user --map-root-user)
  fi
  status=0
  "${unshare[@]}" -- bash -c '
    set -e
    scratch=$1; shift
    mount --bind "$scratch" /tmp
    mount -t tmpfs -o size=1m,mode=1777 none /dev/shm
    for m in $(awk "{print \$2}" /proc/self/mounts | sort -u); do
      case $m in /tmp|/dev/shm|/proc|/proc/*|/sys|/sys/*|/dev|/dev/pts) continue ;; esac
      mount -o bind,remount,ro "$m"
    done
    exec "$@"' bash "$scratch" "${user[@]}" env QMXSTORM_CONFINED=1 TMPDIR=/tmp bash "$here/bench/keystorm.sh" "$@" || status=$?
  if [ "$status" -eq 0 ]; then rm -rf "$scratch"; else echo "scratch folder kept: $scratch" >&2; fi
  exit "$status"
fi
secs=${1:-600}
RANDOM=${2:-1}
export QMXDESK=${QMXDESK:-$here/build/qmxdesk} QMXSIM=${QMXSIM:-$here/build/sim/qmxsim}
export QMXGPIBLIB=${QMXGPIBLIB:-$here/build/sim/libqmxgpib.so}
. "$here/tests/e2e/lib.sh"
# The confinement holds: nothing can be made outside the scratch folder.
for d in "$here" / /var/tmp /dev; do
  ! : 2> /dev/null > "$d/.qmxstorm-probe" || { rm -f "$d/.qmxstorm-probe"; fail "the storm could write into $d"; }
done

# ENTER on the menu bar can reach Shell: the program's shell ends at once,
# so that random keys are never typed into a real one.
cat > "$WORK/qmxdesk-storm" <<WRAP
#!/bin/sh
SHELL=/bin/true exec "$QMXDESK" "\$@"
WRAP
chmod +x "$WORK/qmxdesk-storm"
QMXDESK="$WORK/qmxdesk-storm"
start_sim --baud 115200
# The listing goes nowhere: a storm must not print on the machine's printer.
ini_serial "PRINTER cat"
begin() {
  start_prog
  # A link left on the HP-IB board by the storm says so at start-up.
  for _ in $(seq 200); do
    screen | grep -qF "Press any key to continue..." && break
    screen | grep -qF "< OK >" && keys Space
    sleep 0.1
  done
  wait_for "Press any key to continue..." 20
  keys Space
  wait_for "Display data                  Exit"
  measure
}
# A run first, so that the table view and the graph have data to show; the
# link the storm left may not allow one, and then the storm goes on without.
measure() {
  keys a
  for _ in $(seq 100); do screen | grep -qF "Ready to start" && break; sleep 0.1; done
  if screen | grep -qF "Ready to start"; then
    keys Enter
    for _ in $(seq 300); do screen | grep -qF "Display data                  Exit" && break; sleep 0.1; done
  fi
  for _ in $(seq 20); do
    screen | grep -qF "Display data                  Exit" && ! screen | grep -qF "< OK >" && break
    keys Escape; sleep 0.3
  done
}
begin
starts=1

pool=(Enter Enter Tab BTab Up Down Left Right Escape Escape BSpace Home End PPage NPage F1
      a b c d e g l m o p r s t u y n 0 1 2 3 5 9 + - . ' ' A G S T C Y N)
end=$(( $(date +%s) + secs ))
count=0
intable=0 insaveload=0 ingraph=0
while [ "$(date +%s)" -lt "$end" ]; do
  batch=()
  for _ in 1 2 3 4 5 6 7 8; do batch+=("${pool[RANDOM % ${#pool[@]}]}"); done
  keys "${batch[@]}"
  count=$((count + 8))
  # Which of the larger screens the storm is in: the table view, Save/Load
  # and the graph are counted, to show that the storm reaches them.
  shown=$(screen 2> /dev/null || true)
  case $shown in *"to scroll data"*) intable=$((intable + 1)) ;; esac
  case $shown in *"Save/Load data"*) insaveload=$((insaveload + 1)) ;; esac
  case $shown in *"File: "*"for the Menu."*|*"Marker"*"Zoom"*) ingraph=$((ingraph + 1)) ;; esac
  if [ -s "$WORK/exit" ]; then
    [ "$(cat "$WORK/exit")" = 0 ] || fail "the program ended during the storm (status $(cat "$WORK/exit")) after $count keys"
    grep -q '^TRI ' "$WORK/QMXDESK.INI" || fail "Exit wrote no settings file"
    stop_prog
    begin
    starts=$((starts + 1))
  fi
  # Now and then the world does something to the instrument, or the line
  # misbehaves for a while.
  case $((RANDOM % 300)) in
    0) sim_ctl startstop > /dev/null || true ;;
    1) sim_ctl sync > /dev/null || true ;;
    2) sim_ctl index > /dev/null || true ;;
    3) sim_ctl fault garbage 2 > /dev/null || true ;;
    4) sim_ctl fault fragment 30 > /dev/null || true ;;
    5) sim_ctl fault late 300 > /dev/null || true ;;
    6) sim_ctl reject-next > /dev/null || true ;;
    7) sim_ctl hangup 800 > /dev/null || true ;;
    8|9|10) sim_ctl fault clear > /dev/null || true ;;
  esac
  sleep 0.05
done

# Out of whatever dialog is open, back to the main screen, then Exit.
for _ in $(seq 40); do
  screen | grep -qF "Display data                  Exit" && ! screen | grep -qF "< OK >" && break
  keys Escape; sleep 0.3
done
keys x
for _ in $(seq 50); do
  [ -s "$WORK/exit" ] && break
  screen | grep -qF "exit ?" && keys y
  sleep 0.2
done
[ "$(cat "$WORK/exit" 2>/dev/null)" = 0 ] || fail "the program did not leave cleanly after $count keys"
grep -q '^TRI ' "$WORK/QMXDESK.INI" || fail "no settings file after the storm"
echo "key storm: $count keys over $secs s, $starts starts, no crash, settings file written and read back"
echo "batches that ended in the table view: $intable, in Save/Load: $insaveload, on the graph screen: $ingraph"
