#!/bin/sh
# The early flow's retiming on elliptic (family 27, unit delays) with every
# timing analysis of its passes through the incremental estimator and the
# slack-ratio comparison switched on: each estimation of the compile prints
# one "iTEst: sr compare:" line at trace level 1, so that the compile shows
# how far the estimator drifts from a full analysis.  The lines are printed.
# Usage: run_physopt_ite_compare.sh PROGRAM BENCH_DIR WORK_DIR
prog=$1; dir=$2; work=$3; name=mcnc_elliptic_k6
. "$(dirname "$0")/physopt_run_helpers.sh"
fail() { echo "FAILED: $*"; exit 1; }
case $prog in /*) ;; */*) prog=$PWD/$prog ;; esac
enter_bench_work
run compare --family 27 --blif "$dir/$file" --delay-model unit --compile --measure --trace \
    --test-string "RTM()|" --cfg fsyn_use_new_timing_flow=on --cfg fsyn_enable_ite=on \
    --cfg fsyn_ite_do_sr_compare=on
[ $status -eq 0 ] || fail "exit status $status: $(tail -5 compare/err.txt)"
grep -q '^internal errors: 0$' compare/out.txt || fail "$(grep -m5 '^internal error' compare/out.txt)"
grep -q '^sim_check: ok (2000 cycles)$' compare/out.txt || fail "$(grep '^sim_check' compare/out.txt)"
estimations=$(grep -c '^trace: iTEst: timing_estimation: complete$' compare/out.txt)
compared=$(grep -c '^trace: iTEst: sr compare: [0-9]* / [0-9]* slack differences (max [0-9]*), [0-9]* slack ratio differences (max [0-9.]*)$' compare/out.txt)
[ "$estimations" -gt 0 ] || fail "no estimation completed"
[ "$compared" -eq "$estimations" ] || fail "$estimations estimations, $compared comparison lines"
grep '^trace: iTEst: sr compare: ' compare/out.txt
echo "$estimations estimations compared: ok"
