#!/usr/bin/env bash
# A machine without GoogleTest still configures the project, and its build
# holds the program, the simulator and the GPIB library but no test and no
# benchmark; asking for the tests there says what is missing.
set -euo pipefail
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/qmxbuild.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# configure NAME OPTION...: a fresh build folder configured with the options.
configure() {
  local name=$1; shift
  cmake -G "Unix Makefiles" -S "$src" -B "$work/$name" "$@" > "$work/$name.log" 2>&1
}

# The targets the build folder can make, one a line.
targets() { cmake --build "$work/$1" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p'; }

programonly() {
  local name=$1 t
  t=$(targets "$name")
  for want in qmxdesk qmxsim qmxgpib; do
    grep -qx "$want" <<< "$t" || fail "$name: no target $want"
  done
  for unwanted in settings_inifile_test sim_serial_test qmxtestsupport bench_startup qmxsim_pacing; do
    grep -qx "$unwanted" <<< "$t" && fail "$name: target $unwanted without GoogleTest"
  done
  return 0
}

configure missing -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON || { cat "$work/missing.log" >&2; fail "no configure without GoogleTest"; }
programonly missing
configure off -DQMXDESK_TESTS=OFF || { cat "$work/off.log" >&2; fail "no configure with QMXDESK_TESTS=OFF"; }
programonly off

if configure on -DQMXDESK_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON; then
  fail "QMXDESK_TESTS=ON configured without GoogleTest"
fi
grep -q "GTest" "$work/on.log" || fail "the failed configure does not name GoogleTest: $(cat "$work/on.log")"

# Where GoogleTest is installed, the default builds the tests too.
configure found || { cat "$work/found.log" >&2; fail "no configure with GoogleTest"; }
# (grep -q would end the pipe early and, with pipefail, fail it.)
targets found | grep -x settings_inifile_test > /dev/null || fail "GoogleTest found, but no tests"
