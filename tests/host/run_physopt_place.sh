#!/bin/sh
# Checks physopt_run --place and --grid.
# Usage: run_physopt_place.sh PROGRAM BENCH_DIR NETLIST_FILE WORK_DIR CASE
# CASE "usage":
#  - bad grid sizes, --grid without --place and --place twice end with status
#    2 and write nothing;
#  - the example netlist places on a 12 x 12 grid and prints the placement's
#    lines, in order, between the atom counts and the engine summary (first
#    the note that it has no clock file).
# CASE "FAMILY:NETLIST" (a benchmark netlist without .blif.gz): exit 0, two
#    runs save the same bytes and print the same lines apart from "place
#    seconds", the fom after placement differs from the one before, and the
#    saved netlist placed again saves the same bytes.
# CASE "grid8": vga_lcd_k6 on an 8 x 8 grid names the LABs needed and those
#    the grid has, exits 1 and writes no file.
# Exit 77 (skip) when a benchmark netlist is absent.
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; netlist=$3; work=$4; case=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
saved="$work/saved.cdb"
need() {
    [ -f "$dir/$1.blif.gz" ] && return 0
    echo "benchmark netlist $1.blif.gz not found in $dir (set PHYSOPT_BENCH_DIR): skipped"
    exit 77
}

case $case in
usage)
for args in "--place --grid 3" "--place --grid 5000" "--place --grid x" "--place --grid" "--grid 20" \
            "--place --place" "--place --grid 20 --grid 20"; do
    rm -f "$saved"
    # shellcheck disable=SC2086
    "$prog" --family 12 --netlist "$netlist" --save "$saved" $args >/dev/null 2>&1
    rc=$?
    if [ "$rc" -ne 2 ]; then echo "'$args': exit status $rc, not 2"; exit 1; fi
    if [ -e "$saved" ]; then echo "'$args': a file was written"; exit 1; fi
done
out=$("$prog" --family 12 --netlist "$netlist" --place) || { echo "$out"; exit 1; }
order=$(echo "$out" | sed -n '/^total: /,/^engine family: /p' | cut -d: -f1 | tr '\n' ',')
expected="total,note,grid,labs in use,placed atoms,wirelength,fom before placement,fom after placement,place seconds,engine family,"
[ "$order" = "$expected" ] || { echo "$out"; echo "order: $order"; exit 1; }
echo "$out" | grep -q '^grid: 12 x 12$' || { echo "$out"; echo "grid of the example"; exit 1; }
echo "$out" | grep -Eq '^place seconds: [0-9]+\.[0-9]{3}$' || { echo "$out"; echo "place seconds"; exit 1; }
out=$("$prog" --family 12 --netlist "$netlist" --place --grid 40) || { echo "$out"; exit 1; }
echo "$out" | grep -q '^grid: 40 x 40$' || { echo "$out"; echo "fixed grid"; exit 1; }
;;
grid8)
    need vga_lcd_k6
    rm -f "$saved"
    "$prog" --family 6 --blif "$dir/vga_lcd_k6.blif.gz" --place --grid 8 --save "$saved" >/dev/null 2>"$work/err.txt"
    rc=$?
    [ "$rc" -eq 1 ] || { cat "$work/err.txt"; echo "--grid 8: exit status $rc, not 1"; exit 1; }
    grep -Eq 'placement: [0-9]+ LABs needed, the 8 x 8 grid has 30 LAB locations' "$work/err.txt" ||
        { cat "$work/err.txt"; echo "--grid 8: message"; exit 1; }
    [ ! -e "$saved" ] || { echo "--grid 8: a file was written"; exit 1; }
    cat "$work/err.txt"
;;
*:*)
    job=$case
    family=${job%%:*}; f=${job#*:}
    need "$f"
    a="$work/$f.$family.a.cdb"; b="$work/$f.$family.b.cdb"; c="$work/$f.$family.c.cdb"
    one=$("$prog" --family "$family" --blif "$dir/$f.blif.gz" --place --save "$a") || { echo "$one"; echo "FAILED: $job"; exit 1; }
    two=$("$prog" --family "$family" --blif "$dir/$f.blif.gz" --place --save "$b") || { echo "$two"; echo "FAILED: $job"; exit 1; }
    cmp "$a" "$b" || { echo "FAILED: $job: two runs save different netlists"; exit 1; }
    [ "$(echo "$one" | grep -v '^place seconds: ')" = "$(echo "$two" | grep -v '^place seconds: ')" ] ||
        { echo "FAILED: $job: two runs print different lines"; exit 1; }
    before=$(echo "$one" | sed -n 's/^fom before placement: //p')
    after=$(echo "$one" | sed -n 's/^fom after placement: //p')
    [ -n "$before" ] && [ "$before" != "$after" ] || { echo "$one"; echo "FAILED: $job: fom $before / $after"; exit 1; }
    again=$("$prog" --family "$family" --netlist "$a" --place --save "$c") || { echo "$again"; echo "FAILED: $job: reload"; exit 1; }
    cmp "$a" "$c" || { echo "FAILED: $job: the reloaded netlist places differently"; exit 1; }
    echo "family $family: $f: $(echo "$one" | grep -E '^(grid|labs in use|wirelength|fom|place seconds)' | tr '\n' ' ')"
;;
*)
    echo "unknown case $case"; exit 1
;;
esac
rm -rf "$work"
exit 0
