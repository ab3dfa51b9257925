#!/usr/bin/env bash
# The command line: --help and --version answer on standard output; any
# other argument is named on standard error with the usage line, status 2,
# and nothing goes to standard output or the terminal.
. "$(dirname "$0")/lib.sh"

# Runs qmxdesk with the arguments, standard input closed to the terminal.
run() {
  set +e
  "$QMXDESK" "$@" < /dev/null > "$WORK/out" 2> "$WORK/err"
  status=$?
  set -e
}

run --help
[ "$status" = 0 ] || fail "--help: status $status"
head -1 "$WORK/out" | grep -qxF "usage: qmxdesk [--help | --version]" || fail "--help: $(head -1 "$WORK/out")"
run --version
[ "$status" = 0 ] && grep -q '^qmxdesk [0-9]' "$WORK/out" || fail "--version: status $status, $(cat "$WORK/out")"

# The argument, then the line qmxdesk must say about it.
while IFS='|' read -r args want; do
  eval "set -- $args"
  run "$@"
  [ "$status" = 2 ] || fail "$args: status $status"
  [ -s "$WORK/out" ] && fail "$args wrote to standard output: $(cat "$WORK/out")"
  [ "$(sed -n 1p "$WORK/err")" = "$want" ] || fail "$args: said [$(sed -n 1p "$WORK/err")], want [$want]"
  [ "$(sed -n 2p "$WORK/err")" = "usage: qmxdesk [--help | --version]" ] || fail "$args: no usage line: $(cat "$WORK/err")"
  [ "$(wc -l < "$WORK/err")" = 2 ] || fail "$args: more than two lines: $(cat "$WORK/err")"
done << 'CASES'
--bogus|qmxdesk: unknown argument '--bogus'
-h|qmxdesk: unknown argument '-h'
''|qmxdesk: unknown argument ''
--bogus --help|qmxdesk: unknown argument '--bogus'
--help --version|qmxdesk: --help takes no further argument: '--version' not understood
--version x|qmxdesk: --version takes no further argument: 'x' not understood
$'--a\e[2Jb'|qmxdesk: unknown argument '--a\x1b[2Jb'
$'\xc2\x9b31m\x9b'|qmxdesk: unknown argument '\xc2\x9b31m\x9b'
CASES
echo "command line test passed"
