# A real CUPS queue with the cups-pdf printer for the end-to-end tests:
# cupsd is started when none runs, the queue is added once, and a printed
# job is found again as the PDF that cups-pdf wrote. Source after lib.sh.

CUPS_QUEUE=qmxe2e

# Skips the test (status 77, ctest's skip) where CUPS cannot be had; in CI
# that is a failure.
cups_skip() {
  if [ "${CI:-}" = true ]; then fail "CUPS: $*"; fi
  echo "SKIP: $* (CUPS cannot be started here)" >&2
  exit 77
}

# Starts cupsd if no scheduler answers and adds the cups-pdf queue.
cups_start() {
  command -v lpadmin > /dev/null && command -v cupsd > /dev/null && command -v pdftoppm > /dev/null ||
    cups_skip "cups, cups-bsd, printer-driver-cups-pdf or poppler-utils missing"
  [ -e /usr/lib/cups/backend/cups-pdf ] || cups_skip "the cups-pdf backend is missing"
  (
    # Two tests may get here at once: one of them starts cupsd.
    flock 9
    if ! lpstat -r 2> /dev/null | grep -q 'is running'; then
      [ "$(id -u)" = 0 ] || exit 3
      cupsd || exit 3
      local i
      for i in $(seq 200); do
        lpstat -r 2> /dev/null | grep -q 'is running' && break
        sleep 0.05
      done
    fi
    lpstat -r 2> /dev/null | grep -q 'is running' || exit 3
    if ! lpstat -p "$CUPS_QUEUE" > /dev/null 2>&1; then
      local model
      model=$(lpinfo -m 2> /dev/null | awk '/CUPS-PDF_noopt/ {print $1; exit}')
      [ -n "$model" ] || exit 4
      lpadmin -p "$CUPS_QUEUE" -E -v cups-pdf:/ -m "$model" 2> /dev/null || exit 4
    fi
  ) 9> /tmp/qmxe2e-cups.lock
  case $? in
    0) touch "$WORK/cups.since" ;;
    3) cups_skip "no CUPS scheduler runs and this user cannot start one" ;;
    *) fail "the cups-pdf queue could not be added" ;;
  esac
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
