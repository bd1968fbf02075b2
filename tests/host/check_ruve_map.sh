#!/bin/sh
# db/ruve/README.md maps every source and header of db/ruve exactly once: each
# file stem (name without .h/.cpp) is named once in backticks (`{a,b}` stands
# for several stems), and every stem it names exists.
set -eu
dir=${1:?usage: check_ruve_map.sh <db/ruve folder>}
map="$dir/README.md"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Stems present.
for f in "$dir"/*.h "$dir"/*.cpp; do
    b=${f##*/}; b=${b%.cpp}; b=${b%.h}; echo "$b"
done | sort -u > "$tmp/files"
# Stems named: backticked words starting with ruve_, braces expanded.
grep -o '`ruve_[^`]*`' "$map" | tr -d '`' | awk '
    function emit(s) { sub(/\.(cpp|h)$/, "", s); print s }
    {
        s = $0
        if (match(s, /\{[^}]*\}/)) {
            pre = substr(s, 1, RSTART - 1); post = substr(s, RSTART + RLENGTH)
            n = split(substr(s, RSTART + 1, RLENGTH - 2), alt, ",")
            for (i = 1; i <= n; ++i) emit(pre alt[i] post)
        } else emit(s)
    }' | sort > "$tmp/named"
status=0
missing=$(comm -23 "$tmp/files" "$tmp/named")
stale=$(sort -u "$tmp/named" | comm -13 "$tmp/files" -)
twice=$(uniq -d "$tmp/named")
[ -z "$missing" ] || { echo "db/ruve/README.md: no line for: $missing" | tr '\n' ' '; echo; status=1; }
[ -z "$stale" ] || { echo "db/ruve/README.md: names files that do not exist: $stale" | tr '\n' ' '; echo; status=1; }
[ -z "$twice" ] || { echo "db/ruve/README.md: names more than once: $twice" | tr '\n' ' '; echo; status=1; }
[ "$status" = 0 ] && echo "db/ruve/README.md: $(wc -l < "$tmp/files") files mapped once each"
exit $status
