#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in build-essential cmake libgtest-dev libgmock-dev tmux procps dpkg-dev lintian groff-base; do
  have "$p" || need+=("$p")
done
# The graphics screen: PNG, the gzip-compressed console fonts, the glyphs, and
# the real terminals its tests draw on.
for p in libpng-dev zlib1g-dev unifont console-setup-linux xvfb xterm imagemagick; do
  have "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${need[@]}"
fi
