#!/bin/sh
# Checks physopt_run --sweep.
# Usage: run_physopt_sweep.sh PROGRAM BENCH_DIR NETLIST_FILE WORK_DIR CASE
# CASE "usage":
#  - --sweep twice, --sweep with --place or --edits, and a bad --grid end
#    with status 2 and write nothing, before anything is loaded;
#  - a --save path that cannot be written ends with status 1 and leaves no
#    file (nor a temporary one) behind;
#  - the example netlist prints the sweep's lines, in order, between the
#    engine summary and the teardown, its "after luts" not above "luts".
# CASE "FAMILY:NETLIST" (a benchmark netlist without .blif.gz): two runs in
#    separate processes, with the engine's trace on, exit 0, save the same
#    bytes, print the same lines and write the same trace files apart from
#    the lines and fields that hold times; "after luts" is not above "luts".
# Exit 77 (skip) when a benchmark netlist is absent.
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; netlist=$3; work=$4; case=$5
. "$(dirname "$0")/physopt_run_helpers.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
saved="$work/saved.cdb"

# "after luts" never above "luts".
check_luts() {
    luts=$(echo "$1" | sed -n 's/^luts: //p')
    after=$(echo "$1" | sed -n 's/^after luts: //p')
    [ -n "$luts" ] && [ -n "$after" ] && [ "$after" -le "$luts" ] ||
        { echo "$1"; echo "FAILED: $2: luts $luts, after luts $after"; exit 1; }
}

case $case in
usage)
for args in "--sweep --sweep" "--sweep --place" "--sweep --edits 3" "--sweep --grid 3" "--sweep --grid"; do
    rm -f "$saved"
    # A netlist that does not exist: a usage error comes before the load.
    # shellcheck disable=SC2086
    "$prog" --family 12 --netlist "$work/none.cdb" --save "$saved" $args >/dev/null 2>"$work/err.txt"
    rc=$?
    if [ "$rc" -ne 2 ]; then cat "$work/err.txt"; echo "'$args': exit status $rc, not 2"; exit 1; fi
    grep -qx 'physopt_run --help for every option' "$work/err.txt" || { cat "$work/err.txt"; echo "'$args': no pointer to the help"; exit 1; }
    if [ -e "$saved" ]; then echo "'$args': a file was written"; exit 1; fi
done
mkdir -p "$work/out"
for target in "$work/missing/saved.cdb" "$work/out"; do
    "$prog" --family 12 --netlist "$netlist" --sweep --save "$target" >/dev/null 2>"$work/err.txt"
    rc=$?
    [ "$rc" -eq 1 ] || { cat "$work/err.txt"; echo "--save $target: exit status $rc, not 1"; exit 1; }
    [ -s "$work/err.txt" ] || { echo "--save $target: no message"; exit 1; }
done
# Only the message file and the empty folder are left: no temporary file.
[ "$(ls -A "$work" | tr '\n' ' ')" = "err.txt out " ] && [ -z "$(ls -A "$work/out")" ] ||
    { ls -laR "$work"; echo "a file was left behind"; exit 1; }
out=$("$prog" --family 12 --netlist "$netlist" --sweep --save "$saved") || { echo "$out"; exit 1; }
order=$(echo "$out" | sed -n '/^flat flow: /,$p' | cut -d: -f1 | tr '\n' ',')
expected="flat flow,sweep operations,sweep seconds,after luts,after registers,after pins,after clock_buffers,after black_boxes,after other,after total,teardown,"
[ "$order" = "$expected" ] || { echo "$out"; echo "order: $order"; exit 1; }
echo "$out" | grep -Eq '^sweep seconds: [0-9]+\.[0-9]{3}$' || { echo "$out"; echo "sweep seconds"; exit 1; }
echo "$out" | grep -Eq '^sweep operations: [0-9]+$' || { echo "$out"; echo "sweep operations"; exit 1; }
check_luts "$out" example
[ -s "$saved" ] || { echo "nothing saved"; exit 1; }
# The reports asked for after the summary follow the sweep.
out=$("$prog" --family 12 --netlist "$netlist" --sweep --grid 40 --measures) || { echo "$out"; exit 1; }
order=$(echo "$out" | grep -E '^(after total|les_in_netlist|teardown): ' | cut -d: -f1 | tr '\n' ',')
[ "$order" = "after total,les_in_netlist,teardown," ] || { echo "$out"; echo "order: $order"; exit 1; }
;;
*:*)
    job=$case
    family=${job%%:*}; f=${job#*:}
    [ -f "$dir/$f.blif.gz" ] || {
        echo "benchmark netlist $f.blif.gz not found in $dir (set PHYSOPT_BENCH_DIR): skipped"; exit 77; }
    for run in a b; do
        mkdir -p "$work/$run"
        (cd "$work/$run" && fsyn_debug_msg=on "$prog" --family "$family" --blif "$dir/$f.blif.gz" --sweep \
            --save "$work/$run/swept.cdb" >"$work/$run/out.txt") || { cat "$work/$run/out.txt"; echo "FAILED: $job"; exit 1; }
    done
    cmp "$work/a/swept.cdb" "$work/b/swept.cdb" || { echo "FAILED: $job: two runs save different netlists"; exit 1; }
    same_untimed "$work/a/out.txt" "$work/b/out.txt" || { echo "FAILED: $job: two runs print different lines"; exit 1; }
    for run in a b; do
        [ -f "$work/$run/fsyn_debug_dump.txt" ] || : >"$work/$run/fsyn_debug_dump.txt"
        # The sweeper's exit line with its CPU seconds left out (untimed
        # would drop the whole line, its count of iterations too).
        sed 's/^\(.*Exiting netlist sweeper (took \)[0-9]* sec (cpu time)/\1N/' "$work/$run/fsyn_debug_dump.txt" >"$work/$run.trace"
    done
    same_untimed "$work/a.trace" "$work/b.trace" || { echo "FAILED: $job: the traces differ"; exit 1; }
    check_luts "$(cat "$work/a/out.txt")" "$job"
    echo "family $family: $f: $(grep -E '^(luts|after luts|sweep operations|sweep seconds):' "$work/a/out.txt" | tr '\n' ' ')"
;;
*)
    echo "unknown case $case"; exit 1
;;
esac
rm -rf "$work"
exit 0
