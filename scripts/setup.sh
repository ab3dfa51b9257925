#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# With --run (./run) only what builds and runs the program and the simulator.
set -euo pipefail
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
want() { for p in "$@"; do have "$p" || need+=("$p"); done; }
fortests=1
[ "${1:-}" = --run ] && fortests=0
want build-essential cmake
# The graphics screen: PNG and the gzip-compressed console fonts, the glyphs.
want libpng-dev zlib1g-dev unifont console-setup-linux
# The report plot of the command line: cairo, found through pkg-config.
want libcairo2-dev pkgconf
# The window front end, and Xlib's headers for its error handlers.
want libsdl2-dev libx11-dev
if [ "$fortests" = 1 ]; then
  want libgtest-dev libgmock-dev tmux procps dpkg-dev lintian groff-base desktop-file-utils
  # The real terminals the graphics tests draw on.
  want xvfb xterm kitty libgl1-mesa-dri imagemagick xdotool
  # The window test closes its window through Xlib from python3; tests hide
  # folders in mount namespaces of their own (unshare, mount, setpriv).
  want python3 util-linux mount
  # A FUSE file system that cannot make unnamed files, for the data file
  # save's fallback to a named temporary.
  want bindfs
  # Printing to a real queue: CUPS with its PDF printer, and reading the PDF back.
  want cups cups-bsd printer-driver-cups-pdf poppler-utils
  # The report plot's SVG checked by xmllint; the tree's format checked by
  # clang-format.
  want libxml2-utils clang-format
  # Every terminal type Debian describes, which the terminfo reader is
  # compared on with the system's own library.
  want ncurses-term
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${need[@]}"
fi
