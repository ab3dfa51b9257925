#!/usr/bin/env bash
# The end-to-end tests with the real program under valgrind memcheck: any
# error, or a definite leak, makes the program's exit status 99 and the test
# fail. The logs land in build/memcheck/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
command -v valgrind > /dev/null || { sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo; $sudo apt-get install -y -qq valgrind; }
"$here/scripts/build.sh"
logs="$here/build/memcheck"
mkdir -p "$logs"
rm -f "$logs"/*.log
wrapper="$logs/qmxdesk-memcheck"
cat > "$wrapper" <<WRAP
#!/bin/sh
exec valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
  --log-file="$logs/qmxdesk.%p.log" "$here/build/qmxdesk" "\$@"
WRAP
chmod +x "$wrapper"
export QMXDESK="$wrapper" QMXSIM="$here/build/sim/qmxsim" QMXGPIBLIB="$here/build/sim/libqmxgpib.so"
status=0
for t in "$here"/tests/e2e/{mainscreen,dialogs,acquisition,link_dialogs,graph,graphics_tmux,datafile,datafile_limit,saveloadprint,print_cups,hostile_line,settings_signal,startup_link}_test.sh; do
  if bash "$t" > "$logs/$(basename "$t" .sh).out" 2>&1; then echo "memcheck: $(basename "$t") passed"
  else echo "memcheck: $(basename "$t") FAILED (see $logs)"; status=1; fi
done
exit $status
