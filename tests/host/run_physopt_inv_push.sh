#!/bin/sh
# Measured family-27 compiles of physopt_run with inverter pushing (test
# string "INV_PUSH()") under the family's built-in delay model plus
# "cell lut inverting_output 80" (a LUT whose output is 1 when all its data
# inputs are 0 is 80 ps slower on each data input), each run in a folder of
# its own below WORK_DIR.  The baseline is the same command with "TEST()",
# which changes nothing: fom_after of both is taken on the placed netlist.
# Both runs switch the per-iteration netlist sweeper off, so that the counts
# measure the pushes alone (the baseline makes no operation and is never
# swept).
#   bench ...: the run and the baseline exit 0 with no internal errors and a
#     passing simulation check; INV_PUSH ran; the run keeps the baseline's
#     LUT and register counts, its fom_after is at least the baseline's,
#     every LUT mask it saved is legal by rotation and no netlist state is
#     left on disk.  Prints both fom_after lines and the number of masks
#     that differ from the baseline's saved netlist.
#   twice ...: bench, and the run again in a separate process with the full
#     trace: the same netlist byte for byte, the same trace and printed lines
#     but for the lines that report times; also prints the pushes judged good.
# Exit status 77 (skip) when the benchmark netlist is absent.
# Usage: run_physopt_inv_push.sh MODE PROGRAM LUT_MASK_DRIVER BENCH_DIR WORK_DIR NETLIST
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; driver=$3; dir=$4; work=$5; name=$6
enter_bench_work

"$driver" model 27 80 >inverting.tdm || fail "cannot write the delay model"
grep -q '^cell lut inverting_output 80$' inverting.tdm || fail "no inverting_output line in the delay model"
compile="--family 27 --blif $dir/$file --compile --measure --trace --delay-model $PWD/inverting.tdm
         --cfg fsyn_disable_netlist_sweeper=on --save out.cdb"

inv_push_run() {
    measured "$@" $compile --test-string "INV_PUSH()"
    grep -q 'Algorithm INV_PUSH is not available' "$1/out.txt" && fail "$1: INV_PUSH was skipped"
    grep -q 'Starting FSYN INV_PUSH' "$1/out.txt" || fail "$1: INV_PUSH did not run"
    ls "$1" | grep -q '^ruve_atom_save_restore_' && fail "$1: a netlist state file was left"
    return 0
}

case $mode in
bench|twice)
    measured base $compile --test-string "TEST()"
    if [ "$mode" = twice ]; then
        inv_push_run r --cfg fsyn_debug_msg_full=on
    else
        inv_push_run r
    fi
    for v in luts_after registers_after; do
        [ "$(value $v r)" = "$(value $v base)" ] || fail "$v: $(value $v r), the baseline's $(value $v base)"
    done
    [ "$(value fom_after r)" -ge "$(value fom_after base)" ] ||
        fail "fom_after $(value fom_after r) is below the baseline's $(value fom_after base)"
    "$driver" legal 27 r/out.cdb >r/legal.txt || fail "$(cat r/legal.txt)"
    echo "fom_after: $(value fom_after r) (baseline $(value fom_after base))"
    "$driver" diff base/out.cdb r/out.cdb || fail "cannot compare the saved netlists"
    if [ "$mode" = twice ]; then
        echo "pushes judged good: $(grep -c 'Good! Do [0-9]*\.\.\.' r/fsyn_debug_dump.txt)"
        echo "pushes judged bad: $(grep -c "BAD! Don't do [0-9]*\.\.\." r/fsyn_debug_dump.txt)"
        inv_push_run r2 --cfg fsyn_debug_msg_full=on
        same_runs r r2
    fi
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
exit 0
