#!/usr/bin/env bash
# Instructions of the program inside readdatablk during a 2 x 5201-point
# block read-back with the main screen on a terminal, counted by callgrind on
# bench_screen_readback. An unchanged screen must cost nothing to present:
# no bytes, and no redraw in memory. The screen changes only where the
# read-back draws its count (whose redraws may send only the count); every
# other present must end at its check, before the terminal's renderer
# rebuilds any output. A redraw that writes nothing is such a needless one:
# its screen was what the terminal showed.
# Usage: bench/screen_readback.sh [BUILD-DIR] [BAUD]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
baud=${2:-9600}
bin=$build/bench/bench_screen_readback
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect='readdatablk()' \
  "$bin" "$baud" > "$out/stdout" 2> "$out/log" || { cat "$out/stdout" "$out/log" >&2; exit 1; }
cat "$out/stdout"
ir=$(callgrind_annotate "$out/cg" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }')

# The calls and their inclusive instructions, from callgrind's own file (the
# annotated listing leaves out what is below its threshold): the terminal's
# presents, whoever asks for them, its renders (the redraws in memory), and
# the presents' writes to the terminal, one for each render that had bytes
# to send: the calls of writeall, or of write where writeall went inline (a
# write cut short then counts twice, and can only hide a needless redraw).
bytes=$(sed -nE 's/.* s, ([0-9]+) terminal bytes$/\1/p' "$out/stdout")
awk -v ir="$ir" -v bytes="${bytes:-}" '
  function name(s,   id, rest) {
    id = s; sub(/^[^(]*\(/, "", id); sub(/\).*/, "", id)
    rest = s; sub(/^[^)]*\) ?/, "", rest)
    if (rest != "") names[id] = rest
    return names[id]
  }
  BEGIN { present = "terminal::present\\(\\)( \\[clone [^]]*\\])?$" }
  /^fn=/  { fn = name($0) }
  /^cfn=/ { cfn = name($0) }
  /^calls=/ {
    split($0, c, /[= ]/); n = c[2]
    getline; cost = $NF
    if (cfn ~ present) { presents += n; presentir += cost }
    if (cfn ~ /^plat::detail::termrender::render\(/) { renders += n; renderir += cost }
    if (fn ~ present && (cfn ~ /::writeall\(/ || cfn ~ /^(write|__libc_write|__write)$/)) writes += n
  }
  END {
    needless = renders - writes
    if (needless < 0) needless = 0
    perredraw = renders ? renderir / renders : 0
    perpresent = presents > renders ? (presentir - renderir) / (presents - renders) : 0
    printf "readdatablk: %s instructions, of which presenting the screen %d\n", ir, presentir
    printf "presents: %d, %d of them redrawing in memory, %d of those writing to the terminal\n",
      presents, renders, writes
    printf "presenting: %d instructions, %d in the redraws (%d a redraw), %d a present without one\n",
      presentir, renderir, perredraw, perpresent
    # No present seen is no figure: the names above no longer match the program.
    if (presents > 0) printf "redraws in memory of an unchanged screen: %d\n", needless
    # The only change is the count: what each of its redraws sent.
    if (writes > 0 && bytes != "") printf "terminal bytes a redraw of the count: %d\n", bytes / writes
    else print "no present of the terminal found in the profile"
  }' "$out/cg"
