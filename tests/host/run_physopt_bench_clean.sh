#!/bin/sh
# Runs physopt_run on a benchmark netlist in a folder of its own and asks for
# a clean end: exit 0, "sim_check: ok" and "internal errors: 0".  Exit 77
# (skip) when the netlist is not present.
# Usage: run_physopt_bench_clean.sh PROGRAM BENCH_DIR FILE WORK_DIR FAMILY [OPTION...]
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; file=$3; work=$4; family=$5
shift 5
if [ ! -f "$dir/$file" ]; then
    echo "benchmark netlist $file not found (set PHYSOPT_BENCH_DIR): skipped"
    exit 77
fi
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
"$prog" --family "$family" --blif "$dir/$file" "$@" > run.out 2>&1
status=$?
grep -E '^(internal error|sim_check|fom_before|fom_after|internal errors)' run.out
[ "$status" -eq 0 ] || { echo "exit status $status"; exit 1; }
grep -q '^sim_check: ok' run.out || { echo "no 'sim_check: ok'"; exit 1; }
grep -q '^internal errors: 0$' run.out || { echo "internal errors"; exit 1; }
