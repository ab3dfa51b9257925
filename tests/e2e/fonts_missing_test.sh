#!/usr/bin/env bash
# The glyphs come from Debian's font packages at run time: with the folder of
# each package hidden (a tmpfs mounted over it in a mount namespace of the
# test's own), the graphics test names the missing package and the program's
# graphics go on without the glyphs.
set -euo pipefail
: "${QMXDESK:?QMXDESK must name the qmxdesk binary}"
bin=$(dirname "$QMXDESK")/tests/platform_graphics_test
[ -x "$bin" ] || { echo "FAIL: no $bin" >&2; exit 1; }
if ! unshare -m --propagation private true 2> /dev/null; then
  [ "${CI:-}" = true ] && { echo "FAIL: unshare -m fails, and CI runs as root" >&2; exit 1; }
  echo "SKIP: no mount namespace may be made here (unshare -m needs CAP_SYS_ADMIN)"
  exit 77
fi
for dir in /usr/share/consolefonts /usr/share/unifont; do
  unshare -m --propagation private sh -c "mount -t tmpfs none '$dir' && exec '$bin' --gtest_filter='Fonts.*'" \
    > /tmp/qmxfonts.$$ 2>&1 || { cat /tmp/qmxfonts.$$ >&2; rm -f /tmp/qmxfonts.$$; echo "FAIL: without $dir" >&2; exit 1; }
  grep -q "PASSED.*1 test" /tmp/qmxfonts.$$ || { cat /tmp/qmxfonts.$$ >&2; rm -f /tmp/qmxfonts.$$; exit 1; }
done
rm -f /tmp/qmxfonts.$$
echo "missing fonts: ok"
