# A real CUPS queue with the cups-pdf printer for the end-to-end tests, on a
# CUPS scheduler of the test's own: cupsd with its configuration, spool,
# cache and logs in a folder of its own, listening on a socket there
# (CUPS_SERVER, which lp, lpstat and the program's print command follow),
# stopped and removed by the test's exit trap. The machine's own scheduler
# and its queues are never touched, and tests side by side share nothing.
# A printed job is found again as the PDF that cups-pdf wrote. Source after
# lib.sh.

CUPS_QUEUE="qmxe2e-$(basename "$0" _test.sh)"
CUPS_DIR=
CUPSD_PID=

# Skips the test (status 77, ctest's skip) where CUPS cannot be had; in CI
# that is a failure.
cups_skip() {
  if [ "${CI:-}" = true ]; then fail "CUPS: $*"; fi
  echo "SKIP: $* (CUPS cannot be started here)" >&2
  exit 77
}

# Ends the test's scheduler (its jobs and filters with it) and removes its
# folder; a failed test keeps the scheduler's error log in $WORK.
cups_stop() {
  if [ -n "$CUPSD_PID" ]; then
    kill -TERM "$CUPSD_PID" 2> /dev/null || true
    wait "$CUPSD_PID" 2> /dev/null || true
    CUPSD_PID=
  fi
  if [ -n "$CUPS_DIR" ]; then
    if [ "$FAILED" != 0 ] && [ -d "$WORK" ]; then
      cp "$CUPS_DIR/log/error_log" "$WORK/cups-error_log" 2> /dev/null || true
    fi
    rm -rf "$CUPS_DIR"
    CUPS_DIR=
  fi
}

# The scheduler's two configuration files, for the folder $1.
cups_config() {
  local dir=$1
  printf '%s\n' \
    "ServerRoot $dir/etc" "RequestRoot $dir/spool" "TempDir $dir/spool/tmp" "CacheDir $dir/cache" \
    "StateDir $dir/state" "ErrorLog $dir/log/error_log" "AccessLog $dir/log/access_log" \
    "PageLog $dir/log/page_log" "Printcap $dir/printcap" "SystemGroup root" > "$dir/etc/cups-files.conf"
  # Anyone on the socket may do anything: only this test can reach it.
  printf '%s\n' \
    "Listen $dir/cups.sock" "LogLevel warn" "Browsing No" "WebInterface No" "DefaultAuthType None" \
    "<Location />" "  Order allow,deny" "  Allow all" "</Location>" \
    "<Policy default>" "  JobPrivateAccess default" "  JobPrivateValues default" \
    "  SubscriptionPrivateAccess default" "  SubscriptionPrivateValues default" \
    "  <Limit All>" "    Order allow,deny" "    Allow all" "  </Limit>" "</Policy>" > "$dir/etc/cupsd.conf"
}

# Starts the test's scheduler and adds the cups-pdf queue $CUPS_QUEUE.
cups_start() {
  # cups-pdf refuses to run as anyone but root, so only a scheduler run by
  # root can print to it.
  [ "$(id -u)" = 0 ] || cups_skip "the cups-pdf backend needs a scheduler run by root"
  command -v lpadmin > /dev/null && command -v cupsd > /dev/null && command -v pdftoppm > /dev/null ||
    cups_skip "cups, cups-bsd, printer-driver-cups-pdf or poppler-utils missing"
  [ -e /usr/lib/cups/backend/cups-pdf ] || cups_skip "the cups-pdf backend is missing"
  # A test ended by a signal goes out through its exit trap too.
  trap 'cups_stop; cleanup' EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  # A folder of its own, not $WORK: the filters run as lp and must reach
  # the spool through every folder above it.
  CUPS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qmxcups.XXXXXX")
  chmod 755 "$CUPS_DIR"
  mkdir -p "$CUPS_DIR/etc" "$CUPS_DIR/spool/tmp" "$CUPS_DIR/cache" "$CUPS_DIR/state" "$CUPS_DIR/log"
  cups_config "$CUPS_DIR"
  export CUPS_SERVER="$CUPS_DIR/cups.sock"
  cupsd -f -c "$CUPS_DIR/etc/cupsd.conf" -s "$CUPS_DIR/etc/cups-files.conf" < /dev/null \
    > "$CUPS_DIR/log/cupsd.out" 2>&1 &
  CUPSD_PID=$!
  local end model
  end=$(( $(date +%s%N) + 30000000000 ))
  until lpstat -r 2> /dev/null | grep -q 'is running'; do
    kill -0 "$CUPSD_PID" 2> /dev/null ||
      fail "cupsd did not start: $(cat "$CUPS_DIR/log/cupsd.out" "$CUPS_DIR/log/error_log" 2> /dev/null | tail -3)"
    deadline_left "$end" || fail "cupsd did not answer within 30 s"
    sleep 0.05
  done
  # awk reads to the end: lpinfo must not die of a closed pipe (pipefail).
  model=$(lpinfo -m 2> /dev/null | awk '/CUPS-PDF_noopt/ && m == "" {m = $1} END {print m}')
  [ -n "$model" ] || fail "the scheduler knows no CUPS-PDF model"
  lpadmin -p "$CUPS_QUEUE" -E -v cups-pdf:/ -m "$model" 2> "$WORK/lpadmin.err" ||
    fail "the cups-pdf queue could not be added: $(cat "$WORK/lpadmin.err")"
  touch "$WORK/cups.since"
}

# The folder cups-pdf writes this user's jobs to.
cups_outdir() {
  local out home
  out=$(sed -n 's/^Out[[:space:]]*//p' /etc/cups/cups-pdf.conf 2> /dev/null | tail -1)
  home=$(getent passwd "$(id -un)" | cut -d: -f6)
  [ -n "$out" ] || out='/var/spool/cups-pdf/${USER}'
  out=${out//'${HOME}'/$home}
  echo "${out//'${USER}'/$(id -un)}"
}

# Waits for the PDF of the job titled $1 and prints its path.
cups_pdf() {
  local title=$1 dir f end
  dir=$(cups_outdir)
  end=$(($(date +%s) + 60))
  while [ "$(date +%s)" -lt "$end" ]; do
    # cups-pdf names the file after the title, at times with "_..." added.
    for f in "$dir/$title".pdf "$dir/$title"_*.pdf; do
      # cups-pdf writes the file in place: it is done when it reads whole.
      # A file of an earlier run of the same title (the process number of
      # the test comes round again) is older than this test's queue.
      [ -s "$f" ] && [ "$f" -nt "$WORK/cups.since" ] && pdfinfo "$f" > /dev/null 2>&1 && { echo "$f"; return 0; }
    done
    sleep 0.2
  done
  fail "no PDF of job $title in $dir"
}

# Whether two PDFs hold the same text (status 0), else why in CUPS_WHY.
# Where the text can be read back (pdftotext) it is compared line by line,
# blanks at line ends aside; where the fonts carry no Unicode map (Debian
# 12's texttopdf embeds its font without one) the pages are compared as
# pictures, which shows any character that differs.
cups_same() {
  local got=$1 want=$2 p n=0
  CUPS_WHY=
  if [ "$(pdfinfo "$got" | grep '^Pages:')" != "$(pdfinfo "$want" | grep '^Pages:')" ]; then
    CUPS_WHY="page counts differ"
    return 1
  fi
  pdftotext -layout "$got" "$WORK/got.txt"
  pdftotext -layout "$want" "$WORK/want.txt"
  if grep -q 'QMX7300' "$WORK/want.txt"; then
    diff <(sed 's/[[:space:]]*$//' "$WORK/got.txt") <(sed 's/[[:space:]]*$//' "$WORK/want.txt") > /dev/null && return 0
    CUPS_WHY="the printed text differs"
    return 1
  fi
  rm -f "$WORK"/gotpage*.pgm "$WORK"/wantpage*.pgm
  pdftoppm -r 72 -gray "$got" "$WORK/gotpage" 2> /dev/null
  pdftoppm -r 72 -gray "$want" "$WORK/wantpage" 2> /dev/null
  for p in "$WORK"/wantpage*.pgm; do
    [ -e "$p" ] || break
    if ! cmp -s "$p" "${p/wantpage/gotpage}"; then
      CUPS_WHY="printed page $(basename "$p") differs"
      return 1
    fi
    n=$((n + 1))
  done
  [ "$n" -gt 0 ] || { CUPS_WHY="no page rendered"; return 1; }
}
