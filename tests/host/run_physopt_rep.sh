#!/bin/sh
# Measured compiles of physopt_run with logic replication, fanout
# resplitting and local rewiring on placed benchmark netlists (the placed
# delay model, fsyn_disable_experimental_icp=on so that the host places and
# analyses), each run in a folder of its own below WORK_DIR.
#   bench PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST TEST: the compile with
#     test string TEST and the baseline with every algorithm of TEST replaced
#     by "TEST()" both exit 0 without internal errors, pass sim_check with
#     the measure lines in order; no "is not available in this build" line;
#     the run's fom_after is at least the baseline's; the _after: lines and
#     the counts of copies, moves and swaps printed.
#   post_clustering PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST: "|REP(PC_MODE=1)|"
#     runs in the post-clustering flow with the checks of bench and writes
#     both cluster-map files; "REP(PC_MODE=1)" in the late flow is refused
#     before the netlist is read (exit status 2, nothing saved).
#   twice PROGRAM BENCH_DIR WORK_DIR 27 NETLIST TEST: the run with --migration 6
#     twice in separate processes: the same netlist, trace and change logs
#     byte for byte (printed lines alike but for times); family 6 replays
#     the log (--read-log, measured, on a grid that holds the result) with
#     sim_check ok and the same LUT and
#     register counts.
# Exit status 77 (skip) when the benchmark netlist is absent.
# A "+" in TEST stands for ";" (which CMake takes for a list separator).
# Usage: run_physopt_rep.sh MODE PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST [TEST]
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; dir=$3; work=$4; family=$5; name=$6; test_string=$(echo "${7:-REP()}" | tr '+' ';')
enter_bench_work

placed="--compile --measure --trace --cfg fsyn_disable_experimental_icp=on"
# The test string with every algorithm call replaced by TEST().
baseline_of() { echo "$1" | sed 's/[A-Z_][A-Z_]*([^)]*)/TEST()/g'; }
# A measured run with no algorithm skipped.
ran() {
    measured "$@"
    grep -q 'is not available in this build' "$folder/out.txt" && fail "$folder: $(grep -m1 'is not available' "$folder/out.txt")"
    return 0
}
# Copies, moves and swaps a run reports ("do_iter: alg=NAME ... ops=N").
ops_of() {
    grep -o "do_iter: alg=$2, pass=[0-9]*, iter=[0-9]*, ops=[0-9]*" "$1/out.txt" | sed 's/.*ops=//' |
        awk '{ s += $1 } END { print s + 0 }'
}

case $mode in
bench)
    ran r --family "$family" --blif "$dir/$file" $placed --test-string "$test_string" --save out.cdb
    ran b --family "$family" --blif "$dir/$file" $placed --test-string "$(baseline_of "$test_string")" --save out.cdb
    [ "$(value fom_after r)" -ge "$(value fom_after b)" ] ||
        fail "fom_after $(value fom_after r) is below the baseline's $(value fom_after b)"
    echo "baseline fom_after: $(value fom_after b)"
    grep -e '_after: ' r/out.txt
    echo "copies: $(ops_of r REP) moves: $(ops_of r RESPLIT) swaps: $(ops_of r RWR)"
    ;;
post_clustering)
    ran r --family "$family" --blif "$dir/$file" $placed --test-string "|REP(PC_MODE=1)|" --save out.cdb
    ran b --family "$family" --blif "$dir/$file" $placed --test-string "|TEST()|" --save out.cdb
    for when in before after; do
        [ -f "r/fsyn_cluster_map_0_0_$when.txt" ] || fail "no fsyn_cluster_map_0_0_$when.txt"
    done
    [ "$(value fom_after r)" -ge "$(value fom_after b)" ] ||
        fail "fom_after $(value fom_after r) is below the baseline's $(value fom_after b)"
    echo "baseline fom_after: $(value fom_after b)"
    grep -e '_after: ' r/out.txt
    echo "copies: $(ops_of r REP)"
    # In the late flow the replication cannot run: refused before loading.
    run late --family "$family" --blif "$dir/$file" $placed --test-string "REP(PC_MODE=1)" --save out.cdb
    [ $status -eq 2 ] || fail "late: exit status $status, expected 2"
    grep -q "invalid test string item 'REP(PC_MODE=1)' (REP with PC_MODE=1 runs in the post-clustering flow only" \
        late/err.txt || fail "late: $(head -1 late/err.txt)"
    [ -s late/out.txt ] && fail "late: $(head -3 late/out.txt)"
    [ ! -e late/out.cdb ] || fail "late: the netlist was saved"
    ;;
twice)
    for r in r1 r2; do
        ran $r --family "$family" --blif "$dir/$file" $placed --test-string "$test_string" --migration 6 \
            --save out.cdb --cfg fsyn_debug_msg_full=on
    done
    same_change_logs r1 r2
    same_runs r1 r2
    # The compile grew the netlist on its own family's device; the replay
    # places the result on family 6 on a grid that holds it.
    run replay --family 6 --blif "$dir/$file" --read-log "$PWD/r1/db/physopt.cmp.psl" --measure --save out.cdb \
        --grid 20
    [ $status -eq 0 ] || fail "replay: exit status $status: $(tail -5 replay/err.txt)"
    grep -q '^replay: ok$' replay/out.txt || fail "replay: no replay line"
    grep -q '^internal errors: 0$' replay/out.txt || fail "replay: $(grep -m5 '^internal error' replay/out.txt)"
    grep -q '^sim_check: ok (2000 cycles)$' replay/out.txt || fail "replay: $(grep '^sim_check' replay/out.txt)"
    for v in registers_after luts_after; do
        [ "$(value $v replay)" = "$(value $v r1)" ] || fail "replay: $v $(value $v replay), the run $(value $v r1)"
    done
    grep -e '_after: ' r1/out.txt
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
exit 0
