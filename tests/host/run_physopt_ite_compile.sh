#!/bin/sh
# A measured retiming compile of elliptic (family 27, unit delays) with the
# incremental timing estimator switched on for the early flow: every timing
# analysis of the retiming run goes through the estimator.  It ends with
# status 0 and no internal error, prints the measure lines, and two runs in
# separate folders print the same lines apart from run times.
# Usage: run_physopt_ite_compile.sh PROGRAM BENCH_DIR WORK_DIR
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; work=$3
. "$(dirname "$0")/physopt_run_helpers.sh"
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
case $prog in /*) ;; */*) prog=$PWD/$prog ;; esac
netlist=$dir/mcnc_elliptic_k6.blif.gz
if [ ! -f "$netlist" ]; then
    echo "benchmark netlist mcnc_elliptic_k6.blif.gz not found (set PHYSOPT_BENCH_DIR): skipped"
    exit 77
fi
rm -rf "$work" && mkdir -p "$work" || exit 1
for run in 1 2; do
    mkdir -p "$work/$run" && cd "$work/$run" || exit 1
    "$prog" --family 27 --blif "$netlist" --delay-model unit --compile --measure --trace --test-string "RTM()|" \
        --cfg fsyn_use_new_timing_flow=on --cfg fsyn_enable_ite=on > out.txt 2>&1
    rc=$?
    [ "$rc" -eq 0 ] || { cat out.txt; echo "run $run: exit status $rc"; exit 1; }
    grep -q '^internal errors: 0$' out.txt || { cat out.txt; echo "run $run: internal errors"; exit 1; }
    for key in fom_before depth_before fom_after depth_after; do
        grep -q "^$key: " out.txt || { cat out.txt; echo "run $run: no $key line"; exit 1; }
    done
    grep -q '^sim_check: ok (2000 cycles)$' out.txt || { cat out.txt; echo "run $run: no sim_check"; exit 1; }
    grep -q '^trace: iTEst: full_timing_analysis: complete$' out.txt ||
        { cat out.txt; echo "run $run: no analysis through the estimator"; exit 1; }
    untimed out.txt > lines.txt
done
cmp "$work/1/lines.txt" "$work/2/lines.txt" || { echo "the two runs differ"; exit 1; }
grep -E '^(fom|depth)_(before|after): ' "$work/1/out.txt" | tr '\n' ' '; echo
