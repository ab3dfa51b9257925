#!/usr/bin/env bash
# qmxdesk(1) from the source tree: groff -ww finds nothing to warn about, and
# the page has its KEYS section with every screen and the front-end options.
. "$(dirname "$0")/lib.sh"
command -v groff > /dev/null || skip "groff is not installed (scripts/setup.sh installs it)"
page="$(dirname "$0")/../../packaging/qmxdesk.1"
warnings=$(LC_ALL=C.UTF-8 groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || fail "groff -ww: $warnings"
LC_ALL=C.UTF-8 groff -man -Tutf8 -P -cbou "$page" > "$WORK/page.txt" 2>&1
for text in "^KEYS" "^   Main menu" "^   Dialogs" "^   Table view" "^   Graph" "F1" "--window" "--terminal" \
  "--desktop" "SERIALDEVICES"; do
  grep -q -- "$text" "$WORK/page.txt" || fail "qmxdesk(1) lacks: $text"
done
echo "manual page: ok"
