# The table view as the end-to-end tests read it: rows inside the frame, and
# the whole listing gathered page by page. Source after lib.sh, with
# LC_ALL=C.UTF-8 so that the frame counts as one character.

# Row n of the table view without the frame: columns 2 to 79.
table_row() { local l; l=$(row "$1"); echo "${l:1:78}"; }

# Waits until row n of the view begins with the text.
wait_row() {
  local n=$1 text=$2 end=$(($(date +%s) + 10))
  while [ "$(date +%s)" -lt "$end" ]; do
    case "$(table_row "$n")" in "$text"*) return 0 ;; esac
    sleep 0.05
  done
  fail "row $n never began with [$text]"
}

# Writes the listing the open table view shows to file $1: the header rows
# 2-11, then points 0 to $2 once each, in order, gathered with PgDn (the
# pages overlap and the last one ends in blank rows). Leaves the view at
# its first page.
table_listing() {
  local out=$1 last=$2 first r
  : > "$out"
  wait_row 12 "    0)"
  for r in $(seq 2 11); do table_row "$r" >> "$out"; done
  : > "$out.points"
  for ((first = 0; first <= last; first += 10)); do
    wait_row 12 "$(printf '%5d)' "$first")"
    for r in $(seq 12 22); do table_row "$r" >> "$out.points"; done
    keys NPage
  done
  sed -n 's/^ *\([0-9][0-9]*\)) .*/\1 &/p' "$out.points" | sort -n -u -k1,1 | cut -d' ' -f2- > "$out.sorted"
  [ "$(wc -l < "$out.sorted")" = $((last + 1)) ] || fail "expected $((last + 1)) points, got $(wc -l < "$out.sorted")"
  cat "$out.sorted" >> "$out"
  keys Home
  wait_row 12 "    0)"
}
