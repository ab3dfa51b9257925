#!/bin/bash
# Every C++ file of the program, the simulator, the tests and the benchmarks
# is laid out as .clang-format says, so a change shows only what it changes.
# Fix with: clang-format -i FILE
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2
command -v clang-format > /dev/null || { echo "clang-format is missing (scripts/setup.sh installs it)" >&2; exit 1; }
mapfile -t files < <(find platform core ui link instrument settings acquisition data graph report app sim tests bench \
                          -name '*.cpp' -o -name '*.h' | sort)
# A tree where nothing was found would pass for nothing.
[ "${#files[@]}" -gt 100 ] || { echo "only ${#files[@]} files found under $root" >&2; exit 1; }
report=$(clang-format --dry-run -Werror "${files[@]}" 2>&1) && exit 0
grep -E '^[^ ].*: (error|warning):' <<< "$report" | sed 's/:[0-9]*:[0-9]*: .*//' | sort -u |
  sed 's/$/: not laid out as .clang-format says/' >&2
exit 1
