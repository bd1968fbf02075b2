#!/bin/sh
# Runs physopt_run on a benchmark netlist in a folder of its own and asks for
# a clean end: exit 0, "sim_check: ok" and "internal errors: 0".  Exit 77
# (skip) when the netlist is not present.
# Usage: run_physopt_bench_clean.sh PROGRAM BENCH_DIR FILE WORK_DIR FAMILY [OPTION...]
. "$(dirname "$0")/physopt_run_helpers.sh"
prog=$1; dir=$2; file=$3; work=$4; family=$5
shift 5
need_bench_file
enter_work
"$prog" --family "$family" --blif "$dir/$file" "$@" > run.out 2>&1
status=$?
clean_end run.out
