#!/bin/sh
# LUT input reordering, register unpacking and the test harness through
# physopt_run's measured compile (--compile --measure, no interconnect
# estimate: fsyn_disable_experimental_icp=on), each run in a folder of its
# own below WORK_DIR.  The reference of a run is its baseline: the same
# command with each algorithm of the test string replaced by TEST() in the
# same flow position.  Every run exits 0 with no internal errors and a
# passing simulation check, and its algorithm is not skipped.
#   lir PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST: "LIR()" and its baseline,
#     both without the driver's netlist sweep (it would remove LUTs the
#     baseline keeps): fom_after at least the baseline's, luts_after equal,
#     and every LUT of the saved netlist, by atom id, keeps its mask and the
#     set of signals on its inputs (the permutation stays within inputs that
#     the mask treats alike).
#   reg_unpack PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST TEST_STRING BASELINE:
#     both without the driver's netlist sweep: fom_after at least the baseline's
#     (family 51, whose early-flow run is judged before placement: the
#     driver's final figure at least its initial one); the LUT count grows by at most
#     floor(5 % of the LUTs) + 1 per iteration for family 51, not at all for
#     the others.
#   util PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST: "UTIL(DUMP_TIMING=1)" with
#     the full trace: the delay dump in the trace, the saved netlist the
#     baseline's, fom_after the baseline's.
#   util_break PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST: without --measure,
#     "UTIL(BREAK=3)" saves a netlist that differs from the one "UTIL()"
#     saves only in the inputs of the three LUTs its trace names (a LUT
#     whose two drawn inputs coincide keeps them).
#   twice PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST TEST_STRING [ARGS]: the run
#     twice in separate processes and folders with --save and the full trace:
#     the same netlist file byte for byte, the same trace and printed lines
#     but for the lines that report times, and the same change-log files.
# Exit status 77 (skip) when the benchmark netlist is absent.
# Usage: run_physopt_local.sh MODE PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST [...]
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; dir=$3; work=$4; family=$5; name=$6
shift 6
enter_bench_work

# The measured compile with test string $2 in folder $1 (further arguments
# follow); algorithm $3 (when given) must have run.
compile() {
    folder=$1; ts=$2; algorithm=$3; shift 3
    measured "$folder" --family "$family" --blif "$dir/$file" --compile --measure --trace \
        --cfg fsyn_disable_experimental_icp=on --test-string "$ts" --save out.cdb "$@"
    grep -q 'is not available in this build' "$folder/out.txt" && fail "$folder: $(grep -m1 'not available' "$folder/out.txt")"
    [ -z "$algorithm" ] || grep -q "^trace: Starting FSYN $algorithm\$" "$folder/out.txt" ||
        fail "$folder: $algorithm did not run"
}
# fom_after of folder $1 at least that of folder $2.
not_worse() {
    [ "$(value fom_after "$1")" -ge "$(value fom_after "$2")" ] ||
        fail "fom_after $(value fom_after "$1") is below the baseline's $(value fom_after "$2")"
}
# Per atom of a saved netlist: "id mask src[:inv] ..." with the sources sorted.
lut_signals() {
    awk 'function flush(  i, j, t) {
             if (id == "") return
             for (i = 2; i <= n; ++i) for (j = i; j > 1 && s[j - 1] > s[j]; --j) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
             line = id " " mask
             for (i = 1; i <= n; ++i) line = line " " s[i]
             print line
         }
         /^atom / { flush(); id = $2; mask = "-"; n = 0
                    for (i = 3; i <= NF; ++i) if ($i ~ /^lut=/) mask = $i; next }
         /^  in / { v = ""; for (i = 3; i <= NF; ++i) { if ($i ~ /^src=/) { v = $i; sub(/:[0-9]+$/, "", v) } if ($i == "inv") v = v ":inv" }
                    if (v != "") s[++n] = v }
         END { flush() }' "$1"
}

case $mode in
lir)
    compile r "LIR()" LIR --cfg fsyn_disable_netlist_sweeper=on
    compile b "TEST()" TEST --cfg fsyn_disable_netlist_sweeper=on
    not_worse r b
    [ "$(value luts_after r)" = "$(value luts_after b)" ] ||
        fail "luts_after $(value luts_after r), the baseline's $(value luts_after b)"
    lut_signals r/out.cdb >r/signals.txt; lut_signals b/out.cdb >b/signals.txt
    cmp -s r/signals.txt b/signals.txt ||
        fail "an atom changed its mask or its signals: $(diff r/signals.txt b/signals.txt | head -4)"
    awk '/^  in /' r/out.cdb >r/in.txt; awk '/^  in /' b/out.cdb >b/in.txt
    echo "input lines changed: $(diff r/in.txt b/in.txt | grep -c '^<')"
    grep -e '^fom_after: ' r/out.txt b/out.txt
    ;;
reg_unpack)
    test_string=$1; baseline=$2
    compile r "$test_string" REG_UNPACK --cfg fsyn_disable_netlist_sweeper=on
    compile b "$baseline" TEST --cfg fsyn_disable_netlist_sweeper=on
    if [ "$family" = 51 ]; then
        # The early flow keeps an iteration on its own estimate (an equal one
        # included); the placed netlist's figure moves with the LUTs it adds.
        first=$(sed -n 's/^trace: Initial FOM    = //p' r/out.txt)
        best=$(sed -n 's/^trace: Final best FOM = //p' r/out.txt)
        [ -n "$first" ] && [ -n "$best" ] && awk "BEGIN { exit !($best >= $first) }" ||
            fail "the driver's figure went from $first to $best"
    else
        not_worse r b
    fi
    grown=$(($(value luts_after r) - $(value luts_after b)))
    limit=0
    if [ "$family" = 51 ]; then
        iterations=$(grep -c '^trace: do_iter: alg=REG_UNPACK' r/out.txt)
        limit=$(( ($(value luts_before r) / 20 + 1) * iterations ))
    fi
    [ "$grown" -ge 0 ] && [ "$grown" -le "$limit" ] || fail "the LUT count grew by $grown (at most $limit)"
    echo "luts grown: $grown"
    grep -e '^fom_after: ' r/out.txt b/out.txt
    ;;
util)
    compile r "UTIL(DUMP_TIMING=1)" UTIL --cfg fsyn_debug_msg_full=on
    compile b "TEST()" TEST
    grep -q '^cell_dump_io: ' r/fsyn_debug_dump.txt || fail "no delay dump in the trace"
    cmp r/out.cdb b/out.cdb || fail "the harness changed the netlist"
    [ "$(value fom_after r)" = "$(value fom_after b)" ] || fail "fom_after differs from the baseline's"
    echo "dump lines: $(grep -c -e '^cell_dump_' -e '^reg: ' r/fsyn_debug_dump.txt)"
    ;;
util_break)
    for r in broken plain; do
        ts="UTIL(BREAK=3)"; [ $r = plain ] && ts="UTIL()"
        run $r --family "$family" --blif "$dir/$file" --compile --trace --cfg fsyn_disable_experimental_icp=on \
            --test-string "$ts" --save out.cdb
        [ $status -eq 0 ] || fail "$r: exit status $status: $(tail -5 $r/err.txt)"
        grep -q '^internal errors: 0$' $r/out.txt || fail "$r: $(grep -m5 '^internal error' $r/out.txt)"
    done
    named=$(sed -n 's/^trace: Randomlly swapping two inputs in atom \([0-9]*\)\.$/\1/p' broken/out.txt | sort -n | tr '\n' ' ')
    [ "$(echo $named | wc -w)" = 3 ] || fail "the trace names the LUTs '$named'"
    # Each line tagged with its atom; the atoms whose lines differ are the named ones.
    # A source's rank (its place in a fanout list) is not part of the function.
    tag() { awk '/^atom / { id = $2 } { gsub(/ src=[0-9]+:[0-9]+/, "&@"); gsub(/:[0-9]+@/, ""); print id "|" $0 }' "$1"; }
    tag broken/out.cdb >broken/tagged.txt; tag plain/out.cdb >plain/tagged.txt
    changed=$(diff broken/tagged.txt plain/tagged.txt | sed -n 's/^[<>] \([0-9]*\)|.*/\1/p' | sort -n | uniq | tr '\n' ' ')
    # Two drawn indices may coincide: a named LUT may keep its inputs.
    [ -n "$changed" ] || fail "the saved netlists are the same"
    for id in $changed; do
        case " $named" in *" $id "*) ;; *) fail "atom $id differs, the trace names $named" ;; esac
    done
    diff broken/tagged.txt plain/tagged.txt | grep '^[<>]' | grep -v '^[<>] [0-9]*|  in ' &&
        fail "a line other than an input differs"
    echo "broken: $named, changed: $changed"
    ;;
twice)
    test_string=$1; shift
    for r in r1 r2; do
        compile $r "$test_string" "" --cfg fsyn_debug_msg_full=on "$@"
    done
    if [ -d r1/db ]; then
        logs=$(cd r1 && find db -type f | sort)
        [ "$logs" = "$(cd r2 && find db -type f | sort)" ] || fail "the runs wrote different change-log files"
        for f in $logs; do
            cmp "r1/$f" "r2/$f" || fail "$f differs between the runs"
        done
    fi
    same_runs r1 r2
    grep -e '_after: ' r1/out.txt
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
exit 0
