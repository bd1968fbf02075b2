#!/bin/sh
# A family's import of the benchmark netlists saves, loads again with the
# same --family and saves the same bytes: frisc (4-input LUTs) for every
# family, the 6-input netlists for the families with 6-input LUT cells.
# Exit 77 (skip) when the benchmark netlists are absent.  With "small" as
# the fifth argument (the sanitizer build) only frisc is read.
# Usage: family_roundtrip.sh PROGRAM BENCH_DIR FAMILY WORK_DIR [small]
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; family=$3; work=$4; size=$5
if [ ! -f "$dir/mcnc_frisc_k4.blif.gz" ]; then
    echo "benchmark netlists not found in $dir (set PHYSOPT_BENCH_DIR): skipped"
    exit 77
fi
case $size:$family in
small:* | *:12 | *:13 | *:39 | *:51) files="mcnc_frisc_k4.blif.gz" ;;
*) files="mcnc_frisc_k4.blif.gz mcnc_elliptic_k6.blif.gz sha1_k6.blif.gz" ;;
esac
rm -rf "$work" && mkdir -p "$work" || exit 1
for f in $files; do
    a="$work/$f.first.cdb"
    b="$work/$f.again.cdb"
    "$prog" --family "$family" --blif "$dir/$f" --save "$a" >"$work/out.txt" 2>&1 ||
        { cat "$work/out.txt"; echo "FAILED: family $family: import of $f"; exit 1; }
    "$prog" --family "$family" --netlist "$a" --save "$b" >"$work/out.txt" 2>&1 ||
        { cat "$work/out.txt"; echo "FAILED: family $family: reload of $f"; exit 1; }
    cmp "$a" "$b" || { echo "FAILED: family $family: $f saves differently after a reload"; exit 1; }
    echo "family $family: $f: $(wc -c <"$a") bytes, saved again unchanged"
done
rm -rf "$work"
