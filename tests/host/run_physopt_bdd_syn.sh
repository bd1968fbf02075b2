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
mode=$1; prog=$2; dir=$3; work=$4; family=$5; name=$6; period=$7
case $mode in
bench) depth=$8; fom=$9; shift 9; test_string=$1 ;;
twice) shift 7; test_string=$1 ;;
*) test_string="BDD_SYN()" ;;
esac
dir=${PHYSOPT_BENCH_DIR:-$dir}
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
file=$name.blif.gz
[ -f "$dir/$file" ] || { echo "benchmark netlist $file not found (set PHYSOPT_BENCH_DIR): skipped"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1

# The helpers below are those of run_physopt_retime.sh, which runs its modes
# as soon as it is read (same_runs accepts runs without node-tracking dumps).
# One run in folder $1 (created) with the remaining arguments; its output in
# $1/out.txt and $1/err.txt, its exit status in $status.
run() {
    folder=$1; shift
    mkdir -p "$folder" || exit 1
    (cd "$folder" && "$prog" "$@" >out.txt 2>err.txt)
    status=$?
}
# A run that must succeed with the measure lines and a passing check.
measured() {
    run "$@"
    [ $status -eq 0 ] || fail "$folder: exit status $status: $(tail -5 "$folder/err.txt")"
    grep -q '^internal errors: 0$' "$folder/out.txt" || fail "$folder: $(grep -m5 '^internal error' "$folder/out.txt")"
    grep -q '^sim_check: ok (2000 cycles)$' "$folder/out.txt" || fail "$folder: $(grep '^sim_check' "$folder/out.txt")"
    # The lines in order: before the first compile point, after the last.
    order=$(grep -e '^fom_before: ' -e '^depth_before: ' -e '^registers_before: ' -e '^luts_before: ' \
                 -e '^depth_bound: ' -e '^flow [0-6] ' -e '^fom_after: ' -e '^depth_after: ' \
                 -e '^registers_after: ' -e '^luts_after: ' -e '^sim_check: ' -e '^after luts: ' \
                 -e '^teardown: done$' "$folder/out.txt" | sed 's/:.*//; s/^flow [0-6] .*/flow/' | uniq | tr '\n' ' ')
    [ "$order" = "fom_before depth_before registers_before luts_before depth_bound flow fom_after depth_after registers_after luts_after sim_check after luts teardown " ] ||
        fail "$folder: lines out of order: $order"
}
value() { sed -n "s/^$1: //p" "$2/out.txt"; }
# Two runs (folders $1 and $2) with --save out.cdb, the full trace and the
# node-tracking dumps: the same netlist and dumps byte for byte, the trace
# and the printed lines the same but for the lines that report how long
# something took.
same_runs() {
    [ -s "$1/out.cdb" ] || fail "no netlist saved"
    [ -s "$1/fsyn_debug_dump.txt" ] || fail "no trace file"
    # Only retiming dumps its node tracking at its end: a BDD_SYN run may
    # leave none, and then neither run has one.
    dumps=$(cd "$1" && ls fsyn_node_tracking_*.txt 2>/dev/null)
    [ "$dumps" = "$(cd "$2" && ls fsyn_node_tracking_*.txt 2>/dev/null)" ] || fail "the runs dumped different files"
    for f in out.cdb $dumps; do
        cmp "$1/$f" "$2/$f" || fail "$f differs between the runs"
    done
    for f in fsyn_debug_dump.txt out.txt; do
        untimed "$1/$f" >"$1/untimed.txt"; untimed "$2/$f" >"$2/untimed.txt"
        cmp "$1/untimed.txt" "$2/untimed.txt" ||
            fail "$f differs between the runs: $(diff "$1/untimed.txt" "$2/untimed.txt" | head -5)"
    done
    # The full traces are large; a passing run does not keep them.
    rm -f "$1/fsyn_debug_dump.txt" "$2/fsyn_debug_dump.txt" "$1/untimed.txt" "$2/untimed.txt"
}
# A file without the lines that measure time.
untimed() { grep -v -i -E -e 'seconds' -e '[0-9] secs?\>' -e 'cpu time' -e 'elapsed' "$1"; }

# The measured compile of the benchmark with the test string, in folder $1.
compile() {
    folder=$1; shift
    measured "$folder" --family "$family" --blif "$dir/$file" --compile --delay-model unit --period "$period" \
        --measure --cfg fsyn_disable_experimental_icp=on --test-string "$test_string" "$@"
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
        [ -s r1/db/physopt.cmp.psl ] || fail "no change log written"
        logs=$(cd r1 && find db -type f | sort)
        [ "$logs" = "$(cd r2 && find db -type f | sort)" ] || fail "the runs wrote different change-log files"
        for f in $logs; do
            cmp "r1/$f" "r2/$f" || fail "$f differs between the runs"
        done
    fi
    same_runs r1 r2
    grep -e '_after: ' r1/out.txt
    ;;
replay)
    [ "$family" = 27 ] || fail "replay runs family 27"
    compile w --migration 6 --save out.cdb
    [ -s w/db/physopt.cmp.psl ] || fail "no change log written"
    run r --family 6 --blif "$dir/$file" --delay-model unit --period "$period" \
        --read-log "$PWD/w/db/physopt.cmp.psl" --measure --save out.cdb
    [ $status -eq 0 ] || fail "replay: exit status $status: $(tail -5 r/err.txt)"
    grep -q '^replay: ok$' r/out.txt || fail "replay: no replay line"
    grep -q '^internal errors: 0$' r/out.txt || fail "replay: $(grep -m5 '^internal error' r/out.txt)"
    grep -q '^sim_check: ok (2000 cycles)$' r/out.txt || fail "replay: $(grep '^sim_check' r/out.txt)"
    for v in depth_after registers_after luts_after; do
        [ "$(value $v r)" = "$(value $v w)" ] || fail "replay: $v $(value $v r), the family-27 run $(value $v w)"
    done
    grep -e '_after: ' -e '^replayed entries: ' r/out.txt
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
exit 0
