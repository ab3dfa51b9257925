#!/usr/bin/env bash
# Runs the benchmarks of bench/ one after the other and sets each figure
# against its target: a table "what | measured | target | verdict", and
# status 1 when a figure misses its target or a benchmark gave none. A target
# no benchmark measures yet is listed as "not measured", and so is what a
# benchmark skipped (no Xvfb, say); neither is a miss. Run by hand, never by
# ./test: the CPU figures take half a minute each, and the whole run some
# minutes.
#   bench/targets.sh [--long] [BUILD-DIR] [STEP...]
# STEPs pick benchmarks by name (idle, runcpu, readback, decode, saveload,
# termbytes, table, picture, rss, graphbytes, gfxbytes, logo, startup, whiptail,
# screen, browser, window, rsswindow, rssterm, rsssixel, holdarrow, cli, clirun, recovery); the others' targets are then "not run". --long adds the key storm (10
# minutes) and the fuzzers (10 million inputs each: hours), steps keystorm
# and fuzz. A KB here is 1024 bytes, an MB 1024 KB.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
long=0
if [ "${1:-}" = --long ]; then long=1; shift; fi
build=$(cd "${1:-$here/build}" && pwd)
[ $# -gt 0 ] && shift
only=" $* "
export QMXDESK=$build/qmxdesk QMXSIM=$build/sim/qmxsim QMXGPIBLIB=$build/sim/libqmxgpib.so
for f in "$QMXDESK" "$QMXSIM" "$build/bench/bench_startup"; do
  [ -x "$f" ] || { echo "no $f: build $build first" >&2; exit 2; }
done
out=$(mktemp -d "${TMPDIR:-/tmp}/qmxtargets.XXXXXX")

rows=()
missed=0
row() { rows+=("$1|$2|$3|$4"); }
notmeasured() { row "$1" "not measured" "$2" "-"; }

# run STEP COMMAND...: the benchmark's output goes to $out/STEP.txt; its
# status is kept in status[STEP] (77: skipped, "-": not run).
declare -A status
run() {
  local step=$1; shift
  if [ "$only" != "  " ] && [[ $only != *" $step "* ]]; then status[$step]=-; return 0; fi
  echo "targets: $step: $*" >&2
  local s=0
  "$@" > "$out/$step.txt" 2>&1 < /dev/null || s=$?
  status[$step]=$s
}

# fig STEP SED-COMMAND: what the s command makes of the first line of the
# step's output that it matches.
fig() { [ -f "$out/$1.txt" ] && sed -nE "${2}p" "$out/$1.txt" | head -1 || true; }

# check STEP WHAT VALUE OP LIMIT UNIT: one row, OP "<" or "<=".
check() {
  local step=$1 what=$2 value=$3 op=$4 limit=$5 unit=$6 target
  target="$op $limit $unit"
  case ${status[$step]} in
    -) row "$what" "not run" "$target" "-"; return 0 ;;
    77) row "$what" "not measured: $(grep -m1 '^SKIP' "$out/$step.txt" | sed 's/^SKIP: //')" "$target" "-"; return 0 ;;
  esac
  if [ -z "$value" ]; then
    row "$what" "no figure (status ${status[$step]}, see $out/$step.txt)" "$target" "MISS"
    missed=1
  elif awk -v v="$value" -v l="$limit" -v op="$op" 'BEGIN { exit !(op == "<" ? v + 0 < l + 0 : v + 0 <= l + 0) }'; then
    row "$what" "$value $unit" "$target" "ok"
  else
    row "$what" "$value $unit" "$target" "MISS"
    missed=1
  fi
}

# The kB of a VmHWM figure in MB.
mb() { [ -n "$1" ] && awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }' || true; }

start=$(date +%s)
cpu='s/^CPU, LABEL: ([0-9.]+) %.*/\1/'
cpufig() { fig "$1" "${cpu/LABEL/$2}"; }

# The CPU figures first, while nothing else of this script runs.
run idle bash "$here/bench/idlecpu.sh" 30
check idle "idle CPU, main screen, link polling (30 s)" "$(cpufig idle "link working")" "<" 0.5 "% of a core"
run runcpu bash "$here/bench/acq_runcpu.sh" 30
check runcpu "CPU of a run, Ready dialog" "$(cpufig runcpu Ready)" "<" 1 "% of a core"
check runcpu "CPU of a run, waiting for the synchronisation" "$(cpufig runcpu "waiting for the synchronisation")" "<" 1 "% of a core"
check runcpu "CPU of a run, running" "$(cpufig runcpu running)" "<" 1 "% of a core"
check runcpu "CPU of a run, waiting for the index" "$(cpufig runcpu "waiting for the index")" "<" 1 "% of a core"
run window bash "$here/bench/window.sh" 30 5
check window "idle CPU, window under Xvfb, link polling" "$(cpufig window "window, link working")" "<" 0.5 "% of a core"
check window "peak RSS, window with the logo (no data, no graph)" \
  "$(mb "$(fig window 's/^peak memory with the window and the logo: ([0-9]+) kB.*/\1/')")" "<" 18 "MB"
run rsswindow bash "$here/bench/memory.sh" window
check rsswindow "peak RSS, window with 2 x 5201 points and the graph open" \
  "$(mb "$(fig rsswindow 's/^peak memory, window \([0-9x]+\): ([0-9]+) kB.*/\1/')")" "<" 18 "MB"

run readback "$build/bench/bench_acq_readback" 9600
check readback "block read-back, 2 x 5201 points at 9600 baud, wall / line time" \
  "$(fig readback 's/^block read-back:.* ratio ([0-9.]+).*/\1/')" "<=" 1.02 "x"
check readback "program CPU during the read-back, of its wall time" \
  "$(fig readback 's/^program CPU during the read-back: [0-9.]+ s, ([0-9.]+) %.*/\1/')" "<" 2 "%"

run decode bash "$here/bench/acq_decode.sh" "$build"
check decode "decoding, worst of modes 1 (whole, decimals), 2 fast, 6, 7" \
  "$(fig decode 's/^worst case: ([0-9]+) per line.*/\1/')" "<=" 1500 "instr/line"
check decode "decoding, mode 1, values with decimals" \
  "$(fig decode 's/^decodedata decimals *: .* ([0-9]+) per line$/\1/')" "<=" 700 "instr/line"
check decode "decoding, blank-padded values with decimals, worst of modes 1, 2 fast, 6, 7" \
  "$(fig decode 's/^worst padded case: ([0-9]+) per line.*/\1/')" "<=" 700 "instr/line"

run saveload bash "$here/bench/data_saveload.sh" "$build"
check saveload "saving 5201 points" "$(fig saveload 's/^savedata: .* ([0-9]+) per line.*/\1/')" "<=" 1200 "instr/line"
check saveload "loading 5201 points" "$(fig saveload 's/^loaddata: .* ([0-9]+) per line.*/\1/')" "<=" 1700 "instr/line"

# In a folder of the build, on the disk the data folder would be on (not tmpfs).
mkdir -p "$build/bench-recovery"
run recovery "$build/bench/bench_data_recovery" 50 "$build/bench-recovery"
check recovery "recovery copy of 2 x 5201 points, worst of 50 writes" \
  "$(fig recovery 's/^recovery copy of 2 x 5201 points: median [0-9.]+ ms, worst ([0-9.]+) ms.*/\1/')" "<" 20 "ms"
rm -rf "$build/bench-recovery"

run termbytes "$build/bench/bench_termbytes" "$QMXDESK"
check termbytes "terminal output, full main-screen draw" \
  "$(fig termbytes 's/.*full main screen ([0-9]+) bytes.*/\1/')" "<=" 6144 "bytes"
check termbytes "terminal output, one key in a dialog" \
  "$(fig termbytes 's/.*one dialog key ([0-9]+) bytes.*/\1/')" "<=" 300 "bytes"

run table "$build/bench/bench_table_bytes"
check table "table view, a page" "$(fig table 's/.* page ([0-9]+) bytes.*/\1/')" "<=" 2048 "bytes"
check table "table view, one line down" "$(fig table 's/.* line down ([0-9]+),.*/\1/')" "<=" 400 "bytes"
check table "table view, one line up" "$(fig table 's/.* line up ([0-9]+) bytes.*/\1/')" "<=" 400 "bytes"

run picture bash "$here/bench/graph_picture.sh" "$build"
check picture "graph, full picture of 5201 points, grid and crosses" \
  "$(fig picture 's/^full picture of 5201 points.*: ([0-9]+) instructions.*/\1/')" "<" 15000000 "instr"
check picture "graph, one marker step" "$(fig picture 's/^one marker step: ([0-9]+) instructions.*/\1/')" "<" 200000 "instr"
run rss "$build/bench/bench_graph_picture" 1
check rss "peak RSS, 2 x 5201 points and the graph drawn (headless front end)" \
  "$(mb "$(fig rss 's/^peak RSS[^:]*:[[:space:]]*([0-9]+) kB.*/\1/')")" "<" 10 "MB"
run rssterm bash "$here/bench/memory.sh" terminal
check rssterm "peak RSS, terminal (tmux, symbols) with 2 x 5201 points and the graph open" \
  "$(mb "$(fig rssterm 's/^peak memory, terminal \(tmux, symbols\): ([0-9]+) kB.*/\1/')")" "<" 10 "MB"
run rsssixel bash "$here/bench/memory.sh" sixel
check rsssixel "peak RSS, terminal (xterm, sixel) with 2 x 5201 points and the graph open" \
  "$(mb "$(fig rsssixel 's/^peak memory, terminal \(xterm, sixel\): ([0-9]+) kB.*/\1/')")" "<" 10 "MB"

run graphbytes "$build/bench/bench_graph_termbytes" "$QMXDESK"
check graphbytes "graph, a marker step of the program as sixel" \
  "$(fig graphbytes 's/^marker step in sixel: ([0-9]+) bytes.*/\1/')" "<=" 2048 "bytes"
check graphbytes "graph, a marker step of the program as kitty" \
  "$(fig graphbytes 's/^marker step in kitty: ([0-9]+) bytes.*/\1/')" "<=" 2048 "bytes"
check graphbytes "graph, a key that changes nothing (sixel, kitty, symbols)" \
  "$(fig graphbytes 's/^a key that changes nothing: at most ([0-9]+) bytes.*/\1/')" "<=" 0 "bytes"
run gfxbytes "$build/bench/bench_gfx_bytes"
check gfxbytes "graph, one marker line step as sixel (encoder alone)" \
  "$(fig gfxbytes 's/^one marker line step: ([0-9]+) bytes of sixel.*/\1/')" "<=" 2048 "bytes"

run logo bash "$here/bench/gfx_logo.sh" "$build"
check logo "logo into the framebuffer" "$(fig logo 's/^logo into the framebuffer: ([0-9]+) instructions.*/\1/')" "<" 5000000 "instr"

run startup "$build/bench/bench_startup" "$QMXDESK" 21 --link "$QMXSIM"
check startup "start-up with the link, median of 21 / line time of its exchanges" \
  "$(fig startup 's/.*median ([0-9.]+) x the line time.*/\1/')" "<=" 1.1 "x"
run whiptail bash "$here/bench/startup_whiptail.sh" "$build" 401
for where in pty tmux; do
  check whiptail "start-up, logo skipped, median / whiptail --msgbox's, $where" \
    "$(fig whiptail "s/^$where: qmxdesk .* ratio ([0-9.]+) x.*/\1/")" "<=" 1 "x"
  check whiptail "start-up instructions, logo skipped / whiptail --msgbox's, $where" \
    "$(fig whiptail "s/^instructions, $where: .* ratio ([0-9.]+) x.*/\1/")" "<" 2 "x"
done
check whiptail "SDL2 and X11 libraries mapped by a start in the terminal" \
  "$(fig whiptail 's/^libraries of SDL2 or X11 mapped in the terminal: ([0-9]+).*/\1/')" "<=" 0 "libraries"
check whiptail "start-up with the logo and its prompt" \
  "$(fig whiptail 's/^instructions, start-up with the logo and its prompt: ([0-9]+).*/\1/')" "<" 25000000 "instr"

run screen bash "$here/bench/screen_readback.sh" "$build"
check screen "terminal bytes during a read-back, a redraw of its count (nothing else changes)" \
  "$(fig screen 's/^terminal bytes a redraw of the count: ([0-9]+)$/\1/')" "<=" 32 "bytes"
check screen "redraws in memory of an unchanged screen during a read-back" \
  "$(fig screen 's/^redraws in memory of an unchanged screen: ([0-9]+)$/\1/')" "<=" 0 "redraws"

run browser "$build/bench/bench_data_browser"
check browser "folder listing, 10,000 files against 100" "$(fig browser 's/.* ratio ([0-9.]+) .*/\1/')" "<=" 110 "x"

run holdarrow bash "$here/bench/graph_holdarrow.sh" 5
check holdarrow "held arrow on the graph: marker settles after the last key" \
  "$(fig holdarrow 's/.*settled ([0-9.]+) s after the last key.*/\1/')" "<" 0.3 "s"

run cli bash "$here/bench/cli_forms.sh" "$build"
check cli "qmxdesk export of 5201 points, whole process" "$(fig cli 's/^export of 5201 points: ([0-9.]+) ms CPU.*/\1/')" "<" 50 "ms CPU"
check cli "qmxdesk plot (PNG) of 5201 points, whole process" "$(fig cli 's/^plot of 5201 points: ([0-9.]+) ms CPU.*/\1/')" "<" 50 "ms CPU"
run clirun bash "$here/bench/cli_run.sh" "$build"
check clirun "qmxdesk run: read-back line time over the wire's, 9600 baud" \
  "$(fig clirun 's/^read-back of .* (-?[0-9.]+) % more.*/\1/')" "<" 5 "%"

if [ "$long" = 1 ]; then
  run keystorm bash "$here/bench/keystorm.sh" 600
  check keystorm "key storm, 10 minutes: exit status" "${status[keystorm]}" "<=" 0 "(exit status)"
  run fuzz bash "$here/bench/fuzz.sh" 10000000
  check fuzz "fuzzers, 10 million inputs each: exit status" "${status[fuzz]}" "<=" 0 "(exit status)"
else
  row "key storm, 10 minutes" "not run (--long)" "no crash or hang" "-"
  row "fuzzers, 10 million inputs each" "not run (--long)" "no crash, hang or leak" "-"
fi

w1=0 w2=0 w3=0
for r in "${rows[@]}"; do
  IFS='|' read -r a b c _ <<< "$r"
  [ ${#a} -gt $w1 ] && w1=${#a}
  [ ${#b} -gt $w2 ] && w2=${#b}
  [ ${#c} -gt $w3 ] && w3=${#c}
done
printf "%-${w1}s | %-${w2}s | %-${w3}s | %s\n" what measured target verdict
for r in "${rows[@]}"; do
  IFS='|' read -r a b c d <<< "$r"
  printf "%-${w1}s | %-${w2}s | %-${w3}s | %s\n" "$a" "$b" "$c" "$d"
done
if [ "$missed" = 0 ]; then
  rm -rf "$out"
  echo "$(( $(date +%s) - start )) s, every figure measured is on target"
else
  echo "$(( $(date +%s) - start )) s; the benchmarks' own output is kept in $out"
fi
exit $missed
