#!/usr/bin/env bash
# The printing tests leave the machine as they found it: a test that uses
# cups.sh, ended by passing, by failing or by SIGTERM, leaves no scheduler of
# its own running, no folder of it, and no queue on the machine's own
# scheduler, whose state (running or not) is as it was.
. "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

[ "$(id -u)" = 0 ] || skip "the printing tests print only as root"

# The machine's scheduler as the user's programs see it.
machine() { env -u CUPS_SERVER "$@"; }
running_before=$(machine lpstat -r 2>&1 || true)

# A test of printing that starts its queue, says where it is, and ends as
# $1 tells it.
cat > "$WORK/printing_test.sh" << EOF
. "$here/lib.sh"
. "$here/cups.sh"
cups_start
lpstat -p "\$CUPS_QUEUE" > /dev/null || fail "the queue is not on the test's scheduler"
echo "\${CUPSD_PID:-}|\${CUPS_DIR:-}|\$CUPS_QUEUE|\$WORK" > "$WORK/where"
case \$1 in
  pass) exit 0 ;;
  fail) fail "ended on purpose" ;;
  term) kill -TERM \$\$ ;;
esac
EOF

for how in pass fail term; do
  rm -f "$WORK/where"
  bash "$WORK/printing_test.sh" "$how" > "$WORK/child.out" 2>&1 || true
  [ -s "$WORK/where" ] || fail "$how: the printing test did not start: $(tail -5 "$WORK/child.out")"
  IFS="|" read -r pid dir queue childwork < "$WORK/where"
  rm -rf "$childwork"  # a failed test keeps its folder for a person's look
  [ -z "$pid" ] || ! kill -0 "$pid" 2> /dev/null || fail "$how: its cupsd $pid still runs"
  [ -z "$dir" ] || [ ! -e "$dir" ] || fail "$how: its folder $dir is left"
  ! machine lpstat -p "$queue" > /dev/null 2>&1 || fail "$how: queue $queue on the machine's scheduler"
  [ "$(machine lpstat -r 2>&1 || true)" = "$running_before" ] ||
    fail "$how: the machine's scheduler was [$running_before], is [$(machine lpstat -r 2>&1)]"
done
echo "CUPS hygiene test passed"
