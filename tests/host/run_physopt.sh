#!/bin/sh
# Runs physopt_run on a benchmark netlist when it is present; exit 77 (skip)
# when it is not.  Usage: run_physopt.sh PROGRAM BENCH_DIR FAMILY FILE
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; family=$3; file=$4
if [ ! -f "$dir/$file" ]; then
    echo "benchmark netlist $file not found (set PHYSOPT_BENCH_DIR): skipped"
    exit 77
fi
out=$("$prog" --family "$family" --blif "$dir/$file") || { echo "$out"; exit 1; }
echo "$out"
echo "$out" | grep -q '^total: ' && echo "$out" | grep -q '^teardown: done$'
