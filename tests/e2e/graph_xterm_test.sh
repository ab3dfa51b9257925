#!/usr/bin/env bash
# The graph in a sixel terminal: xterm -ti vt340 under Xvfb against the
# simulator; a run, Display data, item 1, and a screenshot of the X screen
# shows the curve's colour inside the plot area. Keys go in by xdotool; each
# step waits for its effect in the simulator's trace or on the screenshot.
. "$(dirname "$0")/lib.sh"

. "$(dirname "$0")/xtermlib.sh"

start_xvfb

start_sim
ini_serial "FRONTEND TERMINAL"
start_xterm -ti vt340 -geometry 80x30+0+0 -e sh -c "$(progline env TERM=xterm)"

# Waits until the simulator received a line (default 15 s); with a key, sends
# it again every second meanwhile (a key typed before its dialog waits for it
# may be cleared away).
until_received() {
  local line=$1 key=${2:-} limit=${3:-15} end next
  end=$(( $(date +%s%N) + limit * 1000000000 ))
  next=0
  while [ "$(date +%s%N)" -lt "$end" ]; do
    received | grep -qxF -- "$line" && return 0
    if [ -n "$key" ] && [ "$(date +%s%N)" -ge "$next" ]; then
      xdotool key --clearmodifiers "$key"
      next=$(( $(date +%s%N) + 1000000000 ))
    fi
    sleep 0.05
  done
  fail "the simulator never received $line"
}
count_received() { received | grep -cxF -- "$1" || true; }

# Pixels of the curve's colour (61, 0, 17 of 63) in the plot area of the
# screenshot: the xterm stands at the top left, the picture below row 3.
curve_pixels() {
  shoot_root_png || { echo 0; return; }
  convert "$WORK/shot.png" -crop 440x240+20+60 +repage -fill black +opaque 'rgb(248,0,69)' \
    -fill white -opaque 'rgb(248,0,69)' -format '%[fx:round(mean*w*h)]' info: 2> /dev/null || echo 0
}

until_received "CHA,*"
find_window
xdotool windowfocus --sync "$WID" > /dev/null 2>&1 || true
# The main screen polls the instrument after a second without a key.
polls=$(count_received "STB,3")
end=$(( $(date +%s) + 20 ))
next=0
while [ "$(count_received "STB,3")" -le "$polls" ]; do
  [ "$(date +%s)" -lt "$end" ] || fail "the main screen never came"
  if [ "$(date +%s)" -ge "$next" ]; then
    xdotool key space
    next=$(( $(date +%s) + 3 ))
  fi
  sleep 0.1
done
until_received "DSP,,RDY " a
until_received "RUN" Return
until_received "ENQ" "" 30
# Back on the main screen once it polls again after the read-back.
polls=$(count_received "STB,3")
end=$(( $(date +%s) + 20 ))
while [ "$(count_received "STB,3")" -le "$polls" ]; do
  [ "$(date +%s)" -lt "$end" ] || fail "the main screen never came back"
  sleep 0.1
done

xdotool type d
end=$(( $(date +%s) + 15 ))
next=0
while :; do
  [ "$(curve_pixels)" -gt 20 ] && break
  [ "$(date +%s)" -lt "$end" ] || { cp "$WORK/shot.png" "$WORK/last.png"; FAILED=1; fail "no curve in the plot area"; }
  if [ "$(date +%s)" -ge "$next" ]; then
    xdotool type 1
    next=$(( $(date +%s) + 3 ))
  fi
done
stop_terminal
