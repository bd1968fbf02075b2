#!/bin/sh
# What a measured compile says about what its algorithms did, and the result
# it keeps, one CASE a row (each in a temporary folder of its own):
#   undone_mult16_12: fixtures/mult16.blif ("clock clk 20000") on family 12,
#     --retime "": the retiming outgrows the grid and is undone; one note
#     names the algorithm undone (not the placing steps, most of them
#     pass-end refreshes the run went on from) and the grid that holds it;
#     with two retiming runs in the late flow, one note counts both.
#   put_back_fom_12: fixtures/barrel32.blif on family 12, --retime
#     "FOM=100000": no result reaches the figure it started from plus that
#     margin; a note says the retiming was put back and why, beside the
#     engine's "estimated slack improvement of 0 ps".
#   put_back_sha1_27: the bench's sha1 on family 27, --retime "" (skipped,
#     77, without the bench): the retiming ends below the figure it started
#     from and the note says so.
#   keep_input_barrel_51: fixtures/barrel32.blif (clock 4000) on family 51,
#     whose --retime runs in the post-clustering flow, where the engine
#     judges by its clustered estimate: the placed result is below the input
#     placed, so the job keeps the input placed (the note names the figure
#     it replaced; fom_after is fom_placed_before, gain 0) and saves it; the
#     saved netlist placed again times as fom_placed_before.  The advice of
#     --optimize retiming (try --retime "") then holds (its three later
#     retiming runs, put back alike, make one note); with
#     RESTORE_NETLIST=0 the worse result is kept, with its warning.
#   items_27_cnt128: fixtures/cnt128.blif (clock 60000) on family 27: an
#     --optimize item the family does not run is not handed to the engine
#     (replication alone: the plain compile, its figures, and the warning
#     says so); pipelining, which runs there and finds nothing, is named as
#     changing nothing, and the compile says it ran without the plain
#     compile's LUT-input reordering (so does --retime); family 6, whose
#     plain compile reorders nothing, says neither.
# Usage: run_physopt_compile_words.sh CASE PROGRAM FIXTURE_DIR BENCH_DIR
case=$1; prog=$2; fixtures=$3; bench=${PHYSOPT_BENCH_DIR:-$4}
fail() { echo "FAILED: $case: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/physopt_compile_words.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1

# A run in folder $1 that must end clean: exit 0, no internal error, the
# simulation check passed.
clean() {
    run "$@"
    [ $status -eq 0 ] || fail "$folder: exit status $status: $(tail -3 "$folder/err.txt")"
    grep -q '^internal errors: 0$' "$folder/out.txt" || fail "$folder: $(grep -m5 '^internal error' "$folder/out.txt")"
    grep -q '^sim_check: ok (2000 cycles)$' "$folder/out.txt" || fail "$folder: $(grep '^sim_check' "$folder/out.txt")"
}
notes() { grep '^note: ' "$1/out.txt"; }
has_line() { grep -qx -- "$2" "$1/out.txt" || fail "$1: no line '$2'; the notes: $(notes "$1")"; }
no_line() { ! grep -q -- "$2" "$1/out.txt" || fail "$1: $(grep -- "$2" "$1/out.txt")"; }

case $case in
undone_mult16_12)
    cp "$fixtures/mult16.blif" in.blif && echo "clock clk 20000" > in.blif.clocks || exit 1
    clean r --family 12 --blif ../in.blif --retime ""
    undone=$(grep -c '^note: register retiming was undone: a placing step found no slot for every cell, so it put the netlist back where it started: a placing step .*: give --grid [0-9]* or more$' r/out.txt)
    [ "$undone" = 1 ] || fail "$undone notes of the undone retiming; the notes: $(notes r)"
    no_line r 'placing steps'
    [ "$(value gain r)" = "fom 0 depth 0" ] || fail "gain: $(value gain r)"
    notes r
    # Two runs undone: counted, by their name.
    clean two --family 12 --blif ../in.blif --compile --measure --test-string "|RTM();RTM()"
    grep -q '^note: 2 algorithm runs were undone (register retiming 2 times): in each, a placing step found no slot for every cell, so it put the netlist back where it started: .*: give --grid [0-9]* or more$' two/out.txt ||
        fail "two runs undone: $(notes two)"
    notes two
    ;;
put_back_fom_12)
    cp "$fixtures/barrel32.blif" "$fixtures/barrel32.blif.clocks" . || exit 1
    clean r --family 12 --blif ../barrel32.blif --retime "FOM=100000"
    grep -q 'register retiming complete: estimated slack improvement of 0 ps$' r/out.txt || fail "no end line of the run"
    grep -qx 'note: register retiming was put back: the figure of merit it reached, -*[0-9]* by the engine'"'"'s estimate, is short of the -*[0-9]* it started from plus its FOM of 100000' r/out.txt ||
        fail "no note of the retiming put back; the notes: $(notes r)"
    [ "$(value gain r)" = "fom 0 depth 0" ] || fail "gain: $(value gain r)"
    notes r
    ;;
put_back_sha1_27)
    [ -f "$bench/sha1_k6.blif.gz" ] || { echo "sha1_k6.blif.gz not found: skipped"; exit 77; }
    clean r --family 27 --blif "$bench/sha1_k6.blif.gz" --retime ""
    line=$(grep '^note: register retiming was put back: ' r/out.txt)
    reached=$(echo "$line" | sed -n 's/.*it reached, \(-*[0-9]*\) by the engine.s estimate, is below the \(-*[0-9]*\) it started from$/\1/p')
    start=$(echo "$line" | sed -n 's/.*, is below the \(-*[0-9]*\) it started from$/\1/p')
    [ -n "$reached" ] && [ -n "$start" ] && [ "$reached" -lt "$start" ] || fail "the note: '$line'"
    [ "$(value gain r)" = "fom 0 depth 0" ] || fail "gain: $(value gain r)"
    echo "$line"
    ;;
keep_input_barrel_51)
    cp "$fixtures/barrel32.blif" "$fixtures/barrel32.blif.clocks" . || exit 1
    clean r --family 51 --blif ../barrel32.blif --retime "" --save out.cdb
    placed=$(value fom_placed_before r)
    [ "$(value fom_after r)" = "$placed" ] || fail "fom_after $(value fom_after r), fom_placed_before $placed"
    [ "$(value gain r)" = "fom 0 depth 0" ] || fail "gain: $(value gain r)"
    grep -qx "note: the compile's result measures fom -*[0-9]* placed, below fom_placed_before $placed: --retime keeps the input placed instead" r/out.txt ||
        fail "no note of the input kept; the notes: $(notes r)"
    [ "$(value registers_after r)" = "$(value registers_before r)" ] && [ "$(value luts_after r)" = "$(value luts_before r)" ] ||
        fail "the counts of the result: $(value registers_after r) registers, $(value luts_after r) LUTs"
    no_line r '^warning: '
    run t --family 51 --netlist ../r/out.cdb --place --timing
    [ $status -eq 0 ] && [ "$(value 'worst slack' t)" = "$placed" ] ||
        fail "the saved result placed again: exit $status, worst slack $(value 'worst slack' t)"
    # The advice of the optimising compile that ends worse, taken.
    clean o --family 51 --blif ../barrel32.blif --compile --measure --optimize retiming
    grep -q '^warning: fom_after .*: try --retime "", ' o/out.txt || fail "no advice: $(grep '^warning' o/out.txt)"
    # Its later retiming runs find nothing, alike: one line.
    [ "$(grep -c '^note: register retiming was put back: .* (3 runs alike)$' o/out.txt)" = 1 ] &&
        [ "$(grep -c '^note: register retiming was put back' o/out.txt)" = 1 ] || fail "the runs put back: $(notes o)"
    gain=$(value gain r | sed 's/^fom \(-*[0-9]*\) .*/\1/')
    [ "$gain" -ge 0 ] || fail "the advised --retime \"\" gains $gain"
    # RESTORE_NETLIST=0 keeps the retiming's result whatever it measures.
    clean k --family 51 --blif ../barrel32.blif --retime "RESTORE_NETLIST=0"
    [ "$(value fom_after k)" -lt "$(value fom_placed_before k)" ] || fail "RESTORE_NETLIST=0: fom_after $(value fom_after k)"
    grep -q '^warning: fom_after ' k/out.txt || fail "RESTORE_NETLIST=0: no warning"
    no_line k 'keeps the input placed instead'
    echo "kept the input placed at $placed; the advice gains $gain"
    ;;
items_27_cnt128)
    cp "$fixtures/cnt128.blif" "$fixtures/cnt128.blif.clocks" . || exit 1
    reorder="note: a plain compile of family 27 reorders LUT inputs in its fit-early flow; this compile, with"
    clean plain --family 27 --blif ../cnt128.blif --compile --measure
    clean rep --family 27 --blif ../cnt128.blif --compile --measure --optimize replication
    for figure in fom_after depth_after registers_after luts_after gain; do
        [ "$(value $figure rep)" = "$(value $figure plain)" ] ||
            fail "--optimize replication: $figure $(value $figure rep), the plain compile $(value $figure plain)"
    done
    has_line rep "warning: --optimize replication will not run: no flow of the family-27 expert runs it"
    has_line rep "warning: no item of --optimize runs on family 27: the compile runs as without --optimize"
    no_line rep "$reorder"
    clean pipe --family 27 --blif ../cnt128.blif --compile --measure --optimize pipelining,replication
    has_line pipe "note: --optimize pipelining ran and changed nothing"
    has_line pipe "$reorder --optimize, runs without the reordering (compare --compile --measure alone)"
    no_line pipe "no item of --optimize runs"
    clean rtm --family 27 --blif ../cnt128.blif --retime "" --grid 36
    has_line rtm "$reorder --retime, runs without the reordering (compare --compile --measure alone)"
    no_line rtm "ran and changed nothing"
    for f in plain rtm; do no_line $f "ran and changed nothing"; done
    clean six --family 6 --blif ../cnt128.blif --compile --measure --optimize pipelining
    no_line six "reorders LUT inputs"
    echo "plain and replication: $(value gain plain); pipelining: $(value gain pipe); --retime: $(value gain rtm)"
    ;;
*) fail "unknown case" ;;
esac
echo "ok: $case"
