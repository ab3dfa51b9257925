#!/bin/bash
# Only platform/ (and the simulator) make file, clock and memory system calls:
# a program file outside them that calls one of these by name fails the test.
# Comments are left out; a call is the name followed by "(", as a system call
# or through ::/std::, not a member (.open, ->read) or part of a longer name.
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root" || exit 2
names='open|openat|read|write|rename|renameat|unlink|unlinkat|opendir|readdir|stat|lstat|fstat|fstatat|fsync|fdatasync|clock_gettime|gettimeofday|getpid|sysconf|linkat|mkostemp|mkstemp|fopen|access'
# Calls that are not what they look like, as file:name.
#   instrument/trigcount.cpp:read  the dialog's own lambda that asks the instrument for its count
allowed='instrument/trigcount.cpp:read'
status=0
while IFS= read -r file; do
    while IFS=: read -r line name; do
        [[ -z $name || " $allowed " == *" $file:$name "* ]] && continue
        echo "$file:$line: calls $name outside platform/" >&2
        status=1
    done < <(perl -ne 's#//.*##; while (/(?:^|[^A-Za-z0-9_.>])(?:::|std::)?('"$names"')\s*\(/g) { print "$.:$1\n" }' "$file")
done < <(find core ui link instrument acquisition data graph settings report app -name '*.cpp' -o -name '*.h' | sort)
exit $status
