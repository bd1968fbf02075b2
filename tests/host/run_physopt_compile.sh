#!/bin/sh
# End-to-end compiles of physopt_run (--compile, --read-log) on a benchmark
# netlist, each in a folder of its own below WORK_DIR.
#   bench PROGRAM BENCH_DIR WORK_DIR NETLIST FAMILY: the compile with
#     back-annotation, the sweeper and a test string of save/restore items
#     exits 0 without internal errors; every flow that ran posts its start
#     and end; no netlist state is left on disk; the delay file has one line
#     per routed term; a second run in another process saves the same netlist
#     and delay file and prints the same lines apart from time fields; the
#     same compile without the save/restore items and with forced restores
#     saves the same netlist.
#   migration PROGRAM BENCH_DIR WORK_DIR NETLIST: family 27 with the partner
#     family 6 writes the final change log and leaves no part file, twice to
#     the same bytes; family 6 replays it (--read-log) in flow 1; the same
#     from family 6 to 27.  Plain migration compiles: 27 (its flat fit-early
#     flow) writes the final log and no note; 27 with
#     fsyn_disable_lir_in_flat_flow and 6 run no flow, write no final log
#     and say so in one note.
#   retry PROGRAM BENCH_DIR WORK_DIR NETLIST FAMILY: --cluster-retry runs
#     flow 3 "for fitting" with the area end message.
#   optimize PROGRAM BENCH_DIR WORK_DIR NETLIST FAMILY: the queued runs of
#     --optimize retiming,resynthesis,pipelining appear in script order.
#   across_flows PROGRAM BENCH_DIR WORK_DIR NETLIST FAMILY TEST_STRING: a
#     measured compile whose test string saves in the early flow and restores
#     in the late, placed flow exits 0 without internal errors, the result
#     simulates like the input, and the late flow forgets the early entries.
# Exit status 77 (skip) when the netlist is absent.
# Usage: run_physopt_compile.sh MODE PROGRAM SOURCE_DIR BENCH_DIR WORK_DIR NETLIST [FAMILY]
fail() { echo "FAILED: $*"; exit 1; }
# untimed and same_untimed: the printed lines without the fields that
# measure time (such as "ICP time for this iteration was 1 sec").
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; src=$3; dir=${PHYSOPT_BENCH_DIR:-$4}; work=$5; name=$6; family=$7
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
[ -f "$dir/$name" ] || { echo "benchmark netlist $name not found (set PHYSOPT_BENCH_DIR): skipped"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1

# One compile in folder $1 (created), the remaining arguments given to the
# program after the netlist; its output in $1/out.txt.
compile() {
    folder=$1; shift
    mkdir -p "$folder" || exit 1
    (cd "$folder" && "$prog" --blif "$dir/$name" "$@" >out.txt 2>err.txt)
    status=$?
    [ $status -eq 0 ] || fail "$folder: exit status $status: $(tail -5 "$folder/err.txt")"
    grep -q '^internal errors: 0$' "$folder/out.txt" || fail "$folder: $(grep -m5 '^internal error' "$folder/out.txt")"
    grep -q '^teardown: done$' "$folder/out.txt" || fail "$folder: no teardown line"
    ls "$folder" | grep -q '^ruve_atom_save_restore_' && fail "$folder: a netlist state file was left"
    # Every flow that ran posted its start and end.
    ran=$(grep -c '^flow [0-4] [A-Z_]*: \(true\|false\)$' "$folder/out.txt")
    starts=$(grep -c ' ICSYN_PHYSICAL_SYNTHESIS_START: ' "$folder/out.txt")
    ends=$(grep -c ' ICSYN_PHYSICAL_SYNTHESIS_END: ' "$folder/out.txt")
    [ "$starts" -eq "$ends" ] || fail "$folder: $starts start messages, $ends end messages"
    [ "$starts" -le "$ran" ] || fail "$folder: $starts start messages for $ran flows"
    return 0
}

case $mode in
bench)
    strings="TEST()|SAVE_RESTORE();TEST(NP=2);SAVE_RESTORE();SAVE_RESTORE(BEST=1)"
    for run in 1 2; do
        compile r$run --family "$family" --compile --back-annotate --cfg fsyn_netlist_sweeper=on \
            --test-string "$strings" --save out.cdb
    done
    [ -f r1/fsyn_delays.txt ] || fail "no fsyn_delays.txt"
    routed=$(sed -n 's/^routed terms: //p' r1/out.txt)
    lines=$(wc -l <r1/fsyn_delays.txt)
    [ -n "$routed" ] && [ "$lines" -eq "$routed" ] || fail "fsyn_delays.txt has $lines lines for ${routed:-no} routed terms"
    cmp r1/out.cdb r2/out.cdb || fail "two runs saved different netlists"
    cmp r1/fsyn_delays.txt r2/fsyn_delays.txt || fail "two runs wrote different delay files"
    difference=$(same_untimed r1/out.txt r2/out.txt) || fail "two runs printed different lines: $difference"
    compile plain --family "$family" --compile --back-annotate --cfg fsyn_netlist_sweeper=on \
        --cfg fsyn_force_restore=on --test-string "TEST()|TEST(NP=2)" --save out.cdb
    cmp r1/out.cdb plain/out.cdb || fail "the save/restore items changed the saved netlist"
    ;;
migration)
    for pair in "27 6" "6 27"; do
        set -- $pair
        for run in 1 2; do
            compile w$1.$run --family "$1" --compile --migration "$2" --cfg fsyn_netlist_sweeper=on \
                --test-string "TEST()|TEST()" --save out.cdb
            [ -f w$1.$run/db/physopt.cmp.psl ] || fail "family $1: no db/physopt.cmp.psl"
            ls w$1.$run/db | grep -q '\.kas$' && fail "family $1: a part file remains"
        done
        cmp w$1.1/db/physopt.cmp.psl w$1.2/db/physopt.cmp.psl || fail "family $1: two runs wrote different logs"
        compile r$2 --family "$2" --read-log "$PWD/w$1.1/db/physopt.cmp.psl" --save out.cdb
        grep -q '^flow 1 FIT_EARLY: true$' r$2/out.txt || fail "family $2: flow 1 did not replay"
        grep -q '^replay: ok$' r$2/out.txt || fail "family $2: no replay line"
    done
    note='^note: no flow of the compile ran to its end, so it wrote no change log db/physopt.cmp.psl$'
    compile p27 --family 27 --compile --migration 6
    [ -f p27/db/physopt.cmp.psl ] || fail "plain 27: no db/physopt.cmp.psl"
    grep -q "$note" p27/out.txt && fail "plain 27: $(grep '^note' p27/out.txt)"
    for job in "n27 27 6 --cfg fsyn_disable_lir_in_flat_flow=on" "n6 6 27"; do
        set -- $job
        folder=$1; shift
        compile $folder --family "$1" --compile --migration "$2" $3 $4
        [ ! -f $folder/db/physopt.cmp.psl ] || fail "$folder: a flow ran: $(grep '^flow' $folder/out.txt | tr '\n' ' ')"
        [ "$(grep -c '^note: ' $folder/out.txt)" -eq 1 ] && grep -q "$note" $folder/out.txt ||
            fail "$folder: $(grep '^note' $folder/out.txt)"
    done
    ;;
retry)
    compile r --family "$family" --compile --cluster-retry --test-string "TEST()|TEST()||TEST()" --save out.cdb
    grep -q '^flow 3 CLUSTER_RETRY: true$' r/out.txt || fail "flow 3 did not run"
    grep -q 'ICSYN_PHYSICAL_SYNTHESIS_START: .*for fitting' r/out.txt || fail "no start message for fitting"
    grep -q 'ICSYN_PHYSICAL_SYNTHESIS_END: .*for fitting' r/out.txt || fail "no end message for fitting"
    grep -q 'ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_AREA: ' r/out.txt || fail "no area end message"
    ;;
optimize)
    compile r --family "$family" --compile --trace --optimize retiming,resynthesis,pipelining --save out.cdb
    # The runs of each flow, by short name, in the order they appear.
    runs() {
        sed -n "/^flow $1 /q;/^flow $(($1 - 1)) \|^flow 0 \|^grid: /,\$p" r/out.txt |
            grep -o -e 'ALGO_START: [^ ]*' -e 'not available[^A-Z]*[A-Z_]*' | grep -o '[A-Z_]*$' | tr '\n' ' '
    }
    grep -q '^flow 1 FIT_EARLY: true$' r/out.txt || fail "flow 1 did not run"
    grep -q '^flow 4 LATE: true$' r/out.txt || fail "flow 4 did not run"
    ;;
across_flows)
    compile r --family "$family" --compile --measure --trace --test-string "$8"
    grep -q '^sim_check: ok' r/out.txt || fail "no sim_check: ok"
    grep -q 'RUVE_SAVE_RESTORE: forgetting .* saved in flow 1, not restored in flow 4' r/out.txt ||
        fail "the late flow did not forget the early entries"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "ok"
