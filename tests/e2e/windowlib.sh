# Helpers for the tests of the window front end, sourced after lib.sh with an
# X server started (start_xvfb): the real qmxdesk in its window, keys by
# xdotool, the colours of a text cell read from an `import -window` shot at
# the place the layout puts it.

for tool in xdotool import convert identify python3; do
  command -v "$tool" > /dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done

PROG_PID=
stop_x() {
  local p
  for p in $PROG_PID $XVFB_PID; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  PROG_PID=
  XVFB_PID=
}

# Starts qmxdesk in $WORK on the X display; its exit status lands in
# $WORK/exit, its standard error in $WORK/prog.err.
start_window() {
  rm -f "$WORK/exit"
  (cd "$WORK"; status=0
   QMXSIM_GPIB_SOCKET="$WORK/gpib.sock" "$QMXDESK" > "$WORK/prog.out" 2> "$WORK/prog.err" || status=$?
   echo "$status" > "$WORK/exit") &
  PROG_PID=$!
  WID=
  local end=$(( $(date +%s) + 20 ))
  while [ "$(date +%s)" -lt "$end" ]; do
    WID=$(xdotool search --name '^QMXDESK$' 2>/dev/null | head -1 || true)
    [ -n "$WID" ] && break
    sleep 0.1
  done
  [ -n "$WID" ] || fail "no window came up: $(cat "$WORK/prog.err")"
  timeout 10 xdotool windowfocus --sync "$WID" || fail "the window never took the focus"
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  # The 640 x 400 text screen at the largest integer scale, centred.
  S=$(( WIDTH / 640 < HEIGHT / 400 ? WIDTH / 640 : HEIGHT / 400 ))
  [ "$S" -ge 1 ] || fail "window of ${WIDTH}x${HEIGHT}"
  OX=$(( (WIDTH - 640 * S) / 2 ))
  OY=$(( (HEIGHT - 400 * S) / 2 ))
}

# The colours in text cell (row, col) of the window as it is now, one
# #RRGGBB a line.
cellcolours() {
  timeout 10 import -window "$WID" "$WORK/shot.png" 2> /dev/null || true
  convert "$WORK/shot.png" -crop "$((8 * S))x$((16 * S))+$((OX + ($2 - 1) * 8 * S))+$((OY + ($1 - 1) * 16 * S))" \
    +repage -unique-colors txt:- | grep -o '#[0-9A-F]\{6\}' | sort -u
}

# Waits until cell (row, col) shows exactly the colours given (sorted, blank
# separated), within 15 s.
wait_cell() {
  local row=$1 col=$2 want=$3 got= end=$(( $(date +%s) + 15 ))
  while [ "$(date +%s)" -lt "$end" ]; do
    got=$(cellcolours "$row" "$col" | tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$want" ] && return 0
    sleep 0.1
  done
  fail "cell ($row, $col): expected [$want], got [$got]"
}

grey='#AAAAAA'; black='#000000'; blue='#0000AA'; cyan='#00AAAA'; yellow='#FFFF55'; white='#FFFFFF'

# From the logo to the main screen: the logo is up once the start-up has set
# the channels; a key then ends it (sent again until the main screen shows,
# since a key typed while the start-up talks to the instrument may be cleared
# away). The title row is yellow letters on blue.
pass_logo() {
  local end=$(( $(date +%s) + 20 ))
  until received | grep -qxF "CHA,*"; do [ "$(date +%s)" -lt "$end" ] || fail "no start-up"; sleep 0.1; done
  for _ in $(seq 10); do
    xdotool key space
    [ "$(cellcolours 2 3 | tr '\n' ' ')" = "$blue $yellow " ] && break
    sleep 1
  done
  wait_cell 2 3 "$blue $yellow"
}

# Waits until the graph's 640 x 480 screen, at its own scale, shows the curve
# (light red) inside the blue plot area, within 20 s.
wait_curve() {
  local end=$(( $(date +%s) + 20 )) g crop red
  while :; do
    timeout 10 import -window "$WID" "$WORK/shot.png" 2> /dev/null || true
    g=$(( WIDTH / 640 < HEIGHT / 480 ? WIDTH / 640 : HEIGHT / 480 ))
    crop="$((440 * g))x$((240 * g))+$(( (WIDTH - 640 * g) / 2 + 60 * g ))+$(( (HEIGHT - 480 * g) / 2 + 80 * g ))"
    red=$(convert "$WORK/shot.png" -crop "$crop" +repage -fx 'r > 0.8 && g < 0.2 && b < 0.4 ? 1 : 0' \
      -format '%[fx:round(mean*w*h)]' info: 2> /dev/null || echo 0)
    [ "$red" -gt 20 ] && return 0
    [ "$(date +%s)" -lt "$end" ] || fail "no curve in the window's plot area"
    sleep 0.2
  done
}

# Sends the window a message from another X client: WM_DELETE_WINDOW as a
# window manager does for the close button (close), or destroys it outright
# (destroy).
xclient() {
  python3 - "$1" "$WID" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
win = int(sys.argv[2])
if sys.argv[1] == "destroy":
    x.XDestroyWindow(d, win)
else:
    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
    e = Event()
    e.xclient.type = 33  # ClientMessage
    e.xclient.window = win
    e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    e.xclient.format = 32
    e.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(d, win, 0, 0, ctypes.byref(e))
x.XSync(d, 0)
PY
}
close_window() { xclient close; }
