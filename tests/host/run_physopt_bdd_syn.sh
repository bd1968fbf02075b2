#!/bin/sh
# BDD-cut decomposition through physopt_run's measured compile
# (--compile --measure, the unit-delay preset, no interconnect estimate:
# fsyn_disable_experimental_icp=on), each run in a folder of its own below
# WORK_DIR.
#   bench PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST PERIOD DEPTH FOM TEST_STRING:
#     the lines in order, depth_before DEPTH and fom_before FOM, fom_after at
#     least fom_before, depth_after at most depth_before, sim_check ok, no
#     internal errors, exit 0, and no line saying that BDD_SYN is not
#     available; the _after lines are printed.
#   twice PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST PERIOD TEST_STRING: that
#     run twice in separate processes and folders with --save, the full trace
#     and the node-tracking dumps: the same netlist file and dumps byte for
#     byte, the same trace and printed lines but for the lines that report
#     times; on family 27 with the change log for migration partner 6
#     written, and the same change-log files byte for byte.
#   replay PROGRAM BENCH_DIR WORK_DIR 27 NETLIST PERIOD: the run on family 27
#     with the change log for migration partner 6 written; a fresh family-6
#     import replays it (--read-log, measured): the replay succeeds and both
#     runs pass the simulation check against the import, with the same depth
#     and counts after.
# Exit status 77 (skip) when the benchmark netlist is absent.
# Usage: run_physopt_bdd_syn.sh MODE PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST PERIOD [DEPTH FOM] [TEST_STRING]
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; dir=$3; work=$4; family=$5; name=$6; period=$7
case $mode in
bench) depth=$8; fom=$9; shift 9; test_string=$1 ;;
twice) shift 7; test_string=$1 ;;
*) test_string="BDD_SYN()" ;;
esac
enter_bench_work

# The measured compile of the benchmark with the test string, in folder $1.
compile() {
    folder=$1; shift
    measured "$folder" --family "$family" --blif "$dir/$file" --compile --delay-model unit --period "$period" \
        --measure --trace --cfg fsyn_disable_experimental_icp=on --test-string "$test_string" "$@"
    grep -q 'Algorithm BDD_SYN is not available' "$folder/out.txt" && fail "$folder: BDD_SYN was skipped"
    grep -q '^trace: Starting FSYN BDD_SYN$' "$folder/out.txt" || fail "$folder: BDD_SYN did not run"
}

case $mode in
bench)
    compile r
    [ "$(value depth_before r)" = "$depth" ] || fail "depth_before: $(value depth_before r), expected $depth"
    [ "$(value fom_before r)" = "$fom" ] || fail "fom_before: $(value fom_before r), expected $fom"
    [ "$(value depth_after r)" -le "$depth" ] || fail "depth_after $(value depth_after r) is above depth_before $depth"
    [ "$(value fom_after r)" -ge "$(value fom_before r)" ] ||
        fail "fom_after $(value fom_after r) is below fom_before $(value fom_before r)"
    grep -e '_before: ' -e '_after: ' r/out.txt
    ;;
twice)
    migration=
    [ "$family" = 27 ] && migration="--migration 6"
    for r in r1 r2; do
        compile $r $migration --save out.cdb --cfg fsyn_debug_msg_full=on --cfg fsyn_dump_node_tracking=on
    done
    if [ -n "$migration" ]; then
        same_change_logs r1 r2
    fi
    same_runs r1 r2
    grep -e '_after: ' r1/out.txt
    ;;
replay)
    [ "$family" = 27 ] || fail "replay runs family 27"
    compile w --migration 6 --save out.cdb
    replay_log_of_w 6 27
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
exit 0
