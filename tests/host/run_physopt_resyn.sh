#!/bin/sh
# Measured compiles of physopt_run with the resynthesis by Boolean division
# (test string "RESYN()"), each run in a folder of its own below WORK_DIR,
# with the unit-delay preset, no interconnect estimate (the placement
# estimate follows the preset with fsyn_disable_experimental_icp=on) and a
# period one LUT level below the netlist's depth.
#   bench PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST PERIOD DEPTH FOM [TEST]:
#     the late flow runs RESYN (TEST replaces the test string: "|RESYN()|"
#     for family 51, which has no late flow; "RESYN()|RESYN()" also runs it
#     in the early flow): exit 0, no internal errors, sim_check ok, the
#     measure lines in order, depth_before DEPTH and fom_before FOM,
#     fom_after at least fom_before, depth_after at most depth_before, no
#     "Algorithm RESYN is not available" line; the _after: lines printed.
#   replay PROGRAM BENCH_DIR WORK_DIR 27 NETLIST PERIOD [TEST]: the RESYN run on
#     family 27 with the change log for migration partner 6 written; a fresh
#     family-6 import replays it (--read-log, measured): the replay succeeds
#     and both runs pass the simulation check, with the same depth and
#     counts after.
#   twice PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST PERIOD [TEST]: that run
#     twice in separate processes and folders with --save, the full trace,
#     the node-tracking dumps and the resynthesis dot file: the same netlist,
#     dumps (when there are any: only retiming writes them) and
#     "resynth.dot" byte for byte, the same trace and printed lines but for
#     the lines that report times; on family 27 with the change log for
#     migration partner 6 written, byte for byte the same.
# Exit status 77 (skip) when the benchmark netlist is absent.
# Usage: run_physopt_resyn.sh MODE PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST PERIOD [DEPTH FOM [TEST]]
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; dir=$3; work=$4; family=$5; name=$6; period=$7; depth=$8; fom=$9
test_string=${10:-"RESYN()"}
case $mode in twice|replay) test_string=${8:-"RESYN()"} ;; esac
enter_bench_work

unit="--delay-model unit --period $period --cfg fsyn_disable_experimental_icp=on --trace"
case $mode in
bench)
    measured r --family "$family" --blif "$dir/$file" --compile $unit --measure --test-string "$test_string"
    grep -q 'Algorithm RESYN is not available' r/out.txt && fail "RESYN was skipped"
    grep -q 'Starting FSYN RESYN' r/out.txt || fail "RESYN did not run"
    [ "$(value depth_before r)" = "$depth" ] || fail "depth_before: $(value depth_before r), expected $depth"
    [ "$(value fom_before r)" = "$fom" ] || fail "fom_before: $(value fom_before r), expected $fom"
    [ "$(value depth_after r)" -le "$depth" ] || fail "depth_after $(value depth_after r) is above depth_before $depth"
    [ "$(value fom_after r)" -ge "$(value fom_before r)" ] ||
        fail "fom_after $(value fom_after r) is below fom_before $(value fom_before r)"
    grep -e '_before: ' -e '_after: ' r/out.txt
    ;;
replay)
    measured w --family 27 --blif "$dir/$file" --compile $unit --measure --test-string "$test_string" \
        --migration 6 --save out.cdb
    replay_log_of_w 6 27
    ;;
twice)
    migration=
    [ "$family" = 27 ] && migration="--migration 6"
    for r in r1 r2; do
        measured $r --family "$family" --blif "$dir/$file" --compile $unit --measure --test-string "$test_string" \
            $migration --save out.cdb --cfg fsyn_debug_msg_full=on --cfg fsyn_dump_node_tracking=on \
            --cfg fsyn_resyn_dump_dot=on
    done
    grep -q '^digraph G0 {$' r1/resynth.dot || fail "no graph in resynth.dot"
    cmp r1/resynth.dot r2/resynth.dot || fail "resynth.dot differs between the runs"
    if [ -n "$migration" ]; then
        same_change_logs r1 r2
    fi
    same_runs r1 r2
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
exit 0
