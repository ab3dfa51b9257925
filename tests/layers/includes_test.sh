#!/bin/bash
# The floors of the program, lowest first: a file includes only headers of its
# own folder or of a folder on a lower floor, so nothing below can come to
# depend on what stands above it. instrument/ and settings/ share a floor.
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root" || exit 2
declare -A floor=([platform]=0 [core]=1 [ui]=2 [link]=3 [instrument]=4 [settings]=4
                  [acquisition]=5 [data]=6 [graph]=7 [report]=8 [app]=9)
status=0 checked=0
for dir in "${!floor[@]}"; do
    for file in "$dir"/*.cpp "$dir"/*.h; do
        [ -e "$file" ] || continue
        checked=$((checked + 1))
        while IFS=: read -r line target; do
            [[ -n ${floor[$target]+set} ]] || continue
            if [ "$target" != "$dir" ] && [ "${floor[$target]}" -ge "${floor[$dir]}" ]; then
                echo "$file:$line: includes $target/, which is not below $dir/" >&2
                status=1
            fi
        done < <(awk '/^[ \t]*#[ \t]*include[ \t]*"[a-z]+\// { t = $0; sub(/^[^"]*"/, "", t); sub(/\/.*/, "", t); print FNR ":" t }' "$file")
    done
done
# A tree with no files found would pass for nothing.
[ "$checked" -gt 50 ] || { echo "only $checked program files found under $root" >&2; exit 1; }
exit $status
