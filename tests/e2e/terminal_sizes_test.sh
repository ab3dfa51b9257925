#!/usr/bin/env bash
# The real program on a pseudo-terminal whose other side plays a sixel
# terminal that tells absurd cell sizes (CSI 16 t, the window's pixels):
# the logo falls back to symbols, memory stays bounded and the main screen
# comes; and a resize with a bigger font redraws the logo at the new size.
. "$(dirname "$0")/lib.sh"

command -v python3 > /dev/null || skip "no python3"
write_ini "COMPORT1 $WORK/no-such-port" "FRONTEND TERMINAL"

# Runs the program once; prints nothing and succeeds when every check held,
# else says what failed. Arguments: rows cols xpixels ypixels answer16t
# (none, or H;W) resize (none, or XP;YP) want (symbols, or WxH of the first
# sixel picture) wantafter (WxH of the picture after the resize, or -).
play() {
  python3 - "$QMXDESK" "$WORK" "$@" <<'PY'
import os, pty, re, select, struct, sys, termios, fcntl, time

prog, work, rows, cols, xpx, ypx, answer, resize, want, wantafter = sys.argv[1:]
rows, cols, xpx, ypx = int(rows), int(cols), int(xpx), int(ypx)

pid, fd = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, xpx, ypx))
    os.chdir(work)
    env = {k: v for k, v in os.environ.items()
           if k not in ("TMUX", "DISPLAY", "WAYLAND_DISPLAY", "QMXGRAPHICS", "COLORTERM")}
    env["TERM"] = "xterm"
    os.execve(prog, [prog], env)

def status_kb(field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0

# Under valgrind (scripts/memcheck.sh, a wrapper script) the process is
# valgrind's, whose own peak comes on top of the program's.
with open(prog, "rb") as f:
    valgrind = b"valgrind" in f.read(4096)
limit_kb = 400000 if valgrind else 100000
slow = 4 if valgrind else 1

tail = b""        # the last bytes written, for the texts looked for
keep = b""        # the last bytes of the previous read, for queries cut in two
total = 0
sixels = []       # sizes of the whole sixel pictures (after a clear), in order
peak = 0
csi = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]")

def why(text):
    print(text)
    with open(os.path.join(work, "sizes.out"), "wb") as f:
        f.write(tail)
    try:
        os.kill(pid, 9)
    except OSError:
        pass
    sys.exit(1)

# Reads and answers until the screen shows the text, or (text None) until
# `pictures` whole sixel pictures came.
def pump(until_text, seconds, pictures=0):
    global tail, keep, total, peak
    end = time.monotonic() + seconds * slow
    looked = 0
    while True:
        r, _, _ = select.select([fd], [], [], 0.1)
        if r:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                why("the program ended before it showed: %s" % until_text)
            total += len(chunk)
            buf = keep + chunk
            for m in re.finditer(rb"\x1b\[16t|\x1b\[c", buf):
                if m.end() <= len(keep):
                    continue  # answered already
                if m.group() == b"\x1b[16t":
                    if answer != "none":
                        os.write(fd, b"\x1b[6;" + answer.encode() + b"t")
                else:
                    os.write(fd, b"\x1b[?62;4c")  # a VT340: sixel
            for m in re.finditer(rb"\x1b\[2J\x1b\[1;1H\x1bP0;1;0q\"1;1;(\d+);(\d+)", buf):
                if m.end() > len(keep):
                    sixels.append("%sx%s" % (m.group(1).decode(), m.group(2).decode()))
            keep = buf[-40:]
            tail = (tail + chunk)[-(1 << 20):]
        peak = max(peak, status_kb("VmHWM"))
        if peak > limit_kb:
            why("peak memory %d kB" % peak)
        if time.monotonic() - looked > 0.1:
            looked = time.monotonic()
            if until_text is None and len(sixels) >= pictures:
                return
            # Blanks already blank are skipped with cursor moves: compared without them.
            if until_text is not None and until_text.replace(" ", "").encode() in csi.sub(b"", tail).replace(b" ", b""):
                tail = b""
                return
        if time.monotonic() > end:
            why("never showed within %d s: %s (%d bytes written, pictures %s)" % (seconds * slow, until_text, total, sixels))

# The logo's prompt is text among the symbols, pixels of a sixel picture.
if want == "symbols":
    pump("Press any key to continue...", 30)
    if sixels:
        why("a sixel picture of %s with absurd cells" % sixels[0])
else:
    pump(None, 30, 1)
    if sixels[0] != want:
        why("first picture %s, not %s" % (sixels[0], want))
if resize != "none":
    # A bigger font: as many cells, more pixels; the kernel says SIGWINCH.
    x, y = resize.split(";")
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, int(x), int(y)))
    pump(None, 30, 2)
    if sixels[1] != wantafter:
        why("picture after the resize %s, not %s" % (sixels[1], wantafter))
# Answers the prompt, or skips the rest of a logo still being drawn.
os.write(fd, b" ")
pump("program QMXDESK", 30)
os.write(fd, b"x")
end = time.monotonic() + 30 * slow
while True:
    try:
        r, _, _ = select.select([fd], [], [], 0.1)
        if r:
            os.read(fd, 65536)
    except OSError:
        pass
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
    if time.monotonic() > end:
        why("Exit did not end the program")
if status != 0:
    why("exit status %d" % status)
PY
}

# rows cols xpixels ypixels | answer to CSI 16 t | resize | first picture | after
cases=(
  "25 80 0 0|1000;1000|none|symbols|-"
  "25 80 0 0|1000000;1000000|none|symbols|-"
  "25 80 65535 65535|none|none|symbols|-"
  "25 80 65535 65535|1000;1000|none|symbols|-"
  "60 200 12800 7680|none|none|2560x1920|-"
  "25 80 640 400|none|1600;1000|512x384|1280x960"
)
for c in "${cases[@]}"; do
  IFS='|' read -r size answer resize want after <<< "$c"
  read -r rows cols xpx ypx <<< "$size"
  out=$(play "$rows" "$cols" "$xpx" "$ypx" "$answer" "$resize" "$want" "$after") || fail "[$c]: $out"
done
echo "terminal sizes: ok"
