#!/usr/bin/env bash
# Configures and builds into build/: scripts/build.sh [-DOPTION=value...] [target...]
# Without targets everything is built.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
options=() targets=()
for a in "$@"; do
  case "$a" in
    -D*) options+=("$a") ;;
    *) targets+=(--target "$a") ;;
  esac
done
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" > /dev/null
cmake --build "$here/build" -j "$jobs" "${targets[@]}"
