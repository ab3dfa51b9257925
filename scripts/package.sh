#!/usr/bin/env bash
# Builds the Debian package of QMXDESK into build/ (qmxdesk_<version>_<arch>.deb).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
cd "$here/build"
cpack -G DEB
