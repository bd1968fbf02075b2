#!/bin/sh
# tests/host/README.md names every file of tests/host (fixtures/ as one
# folder), each in backticks, and names no file that is not there.
set -eu
dir=${1:?usage: check_host_tests_index.sh <tests/host folder>}
index="$dir/README.md"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for f in "$dir"/*; do
    b=${f##*/}
    [ "$b" = README.md ] && continue
    [ -d "$f" ] && b="$b/"
    echo "$b"
done | sort -u > "$tmp/files"
# Names in backticks that look like files of the folder: a stem and an ending,
# or a folder name with its slash.
grep -o '`[A-Za-z0-9_.]*\(\.[a-z]*\|/\)`' "$index" | tr -d '`' | sort -u > "$tmp/named"
status=0
missing=$(comm -23 "$tmp/files" "$tmp/named")
stale=$(comm -13 "$tmp/files" "$tmp/named")
[ -z "$missing" ] || { echo "tests/host/README.md: no line names: $missing" | tr '\n' ' '; echo; status=1; }
[ -z "$stale" ] || { echo "tests/host/README.md: names files that do not exist: $stale" | tr '\n' ' '; echo; status=1; }
[ "$status" = 0 ] && echo "tests/host/README.md: $(wc -l < "$tmp/files") files listed"
exit $status
