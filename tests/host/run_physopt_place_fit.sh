#!/bin/sh
# A job that places ends with a result that fits the device it was compiled
# on: every atom of the saved netlist has a location (loc=).  Each case in a
# folder of its own under a temporary folder:
#   retime_frisc_12   the README's frisc --retime "" (family 12, the
#                     unit-delay preset at 8000 ps) on its own grid (skipped,
#                     77, without the bench)
#   retime_mult16_12  fixtures/mult16.blif with "clock clk 20000", family 12,
#                     --retime ""
#   retime_mult16_51  the same multiplier on family 51 under the unit-delay
#                     preset at 8000 ps
#   retime_mult32_12  fixtures/mult32.blif (32 x 32) on family 12, --retime ""
#                     (every clock at 10000 ps)
#   retime_acc32_27   fixtures/acc32.blif on family 27 at 4000 ps, --retime "":
#                     the grid its placing steps need (44) is not enough, as
#                     the engine's run there takes other steps (51)
#   retime_elliptic_27  the bench's elliptic on family 27, --retime "" on its
#                     own grid (61): on 80 it grows past that grid too, 99
#                     holds it (skipped, 77, without the bench)
#   compile_mult16_12 the multiplier's optimising compile on family 12
#                     (--optimize retiming,resynthesis,replication --effort
#                     extra)
#   compile_grid10_sha1_46  sha1's optimising compile on family 46 with
#                     --grid 10, which does not hold it (skipped, 77, without
#                     the bench)
#   early_retime_mult21_45  fixtures/mult21_registered.blif (21 x 21,
#                     registered at both ends) on family 45 under the
#                     unit-delay preset, a test string whose flow before
#                     placement retimes, on the 14 x 14 grid: its first
#                     placement is refused, and on the grid that refusal
#                     sizes (16) the flow before placement, given a larger
#                     device, makes a larger netlist (19 holds it)
#   stress_icp_grid12_mult16_13  the multiplier's BDD-cut compile on family 13
#                     on the 12 x 12 grid with fsyn_stress_icp=1: cells are
#                     left without a slot on 12 and, checked, on the 13 x 13
#                     grid that would hold it too, so no grid is advised
#   stress_icp_acc32_6  fixtures/acc32.blif on family 6, --retime "" on the
#                     30 x 30 grid with the engine's fsyn_stress_icp=0.5: the
#                     engine leaves cells without a location
# The retiming runs grow the netlist past their grid: an incremental
# placement step asked to place fails, the engine restores the netlist it
# started from ("ICP failed, restoring initial netlist" in the trace), and
# the job ends exit 0 with that netlist (the counts before and after alike,
# gain 0), 0 internal errors.  The compile ends exit 0 with every atom
# placed, or exit 1 with nothing saved and a message naming a grid
# ("give --grid N or more").  Advice holds: when a note or a refusal names a
# grid, the same command on that grid ends exit 0, with every atom placed and
# neither a note of an undone step nor an advice.  A result whose grid is not
# the cause (stress_icp_acc32_6: the design packs into 9 of the grid's 616
# LABs) is refused naming the first cell without a slot, and no grid.  The
# runs of the command that a job makes to check its advice work in folders
# of their own under TMPDIR: they leave nothing there or in the job's folder.
# Usage: run_physopt_place_fit.sh CASE PROGRAM FIXTURE_DIR BENCH_DIR
case=$1; prog=$2; fixtures=$3; bench=${PHYSOPT_BENCH_DIR:-$4}
fail() { echo "FAILED: $*"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/physopt_place_fit.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir "$work/tmp" || exit 1
TMPDIR=$work/tmp
export TMPDIR
# Nothing left by a rerun that checked an advice (its folder under TMPDIR,
# the engine's netlist states in the job's folder).
check_left() {
    [ -z "$(ls -A "$work/tmp")" ] || fail "$case: left in TMPDIR: $(ls -A "$work/tmp")"
    ! ls ruve_atom_save_restore_* > /dev/null 2>&1 || fail "$case: netlist states left: $(ls ruve_atom_save_restore_*)"
}
multiplier() { cp "$fixtures/mult16.blif" in.blif && echo "clock clk 20000" > in.blif.clocks || exit 1; }
# A refusal where the grid is not what failed: exit 1, nothing saved, the
# refusal matching PATTERN (else FAILED: WHY), no grid advised, and nothing
# left by the advice check's reruns.
#   refused_without_grid PATTERN WHY ARGS...
refused_without_grid() {
    pattern=$1; why=$2; shift 2
    "$prog" "$@" --save out.cdb > out.txt 2> err.txt
    status=$?
    cat err.txt
    [ $status -eq 1 ] || fail "$case: exit $status"
    [ ! -e out.cdb ] || fail "$case: a result that does not fit was saved"
    grep -Eq "$pattern" err.txt || fail "$case: $why"
    ! grep -q 'give --grid' out.txt err.txt || fail "$case: a grid is advised that is not what failed"
    check_left
    echo "ok: $case"
    exit 0
}
restores=1
case $case in
    retime_frisc_12)
        [ -f "$bench/mcnc_frisc_k4.blif.gz" ] || { echo "mcnc_frisc_k4.blif.gz not found: skipped"; exit 77; }
        set -- --family 12 --blif "$bench/mcnc_frisc_k4.blif.gz" --delay-model unit --period 8000 --retime "" ;;
    retime_mult16_12)
        multiplier
        set -- --family 12 --blif in.blif --retime "" ;;
    retime_mult16_51)
        cp "$fixtures/mult16.blif" in.blif || exit 1
        set -- --family 51 --blif in.blif --delay-model unit --period 8000 --retime "" ;;
    retime_mult32_12)
        cp "$fixtures/mult32.blif" in.blif || exit 1
        set -- --family 12 --blif in.blif --retime "" ;;
    retime_acc32_27)
        cp "$fixtures/acc32.blif" in.blif || exit 1
        set -- --family 27 --blif in.blif --period 4000 --retime "" ;;
    retime_elliptic_27)
        [ -f "$bench/mcnc_elliptic_k6.blif.gz" ] || { echo "mcnc_elliptic_k6.blif.gz not found: skipped"; exit 77; }
        set -- --family 27 --blif "$bench/mcnc_elliptic_k6.blif.gz" --retime "" ;;
    compile_mult16_12)
        multiplier; restores=0
        set -- --family 12 --blif in.blif --compile --measure --optimize retiming,resynthesis,replication \
            --effort extra ;;
    compile_grid10_sha1_46)
        [ -f "$bench/sha1_k6.blif.gz" ] || { echo "sha1_k6.blif.gz not found: skipped"; exit 77; }
        restores=0
        set -- --family 46 --blif "$bench/sha1_k6.blif.gz" --compile --measure \
            --optimize retiming,resynthesis,replication,resplitting --effort extra --grid 10 ;;
    early_retime_mult21_45)
        cp "$fixtures/mult21_registered.blif" in.blif && echo "clock clk 24000" > in.blif.clocks || exit 1
        restores=0
        set -- --family 45 --blif in.blif --seed 29 --delay-model unit --compile --measure \
            --test-string 'SAVE_RESTORE();SAVE_RESTORE(BEST=1);REG_UNPACK();RTM()||' --grid 14 ;;
    stress_icp_acc32_6)
        cp "$fixtures/acc32.blif" in.blif || exit 1
        refused_without_grid \
            '^physopt_run: the compile left [0-9]+ logic cells? without a slot on the 30 x 30 grid, which holds the design \(the design packs into [0-9]+ of its 616 LABs\): the first is atom [0-9]+ ".*"$' \
            "the refusal does not name the first cell without a slot" \
            --family 6 --blif in.blif --seed 46 --retime "" --cfg fsyn_stress_icp=0.5 --grid 30 ;;
    stress_icp_grid12_mult16_13)
        multiplier
        refused_without_grid \
            '^physopt_run: the compile left [0-9]+ logic cells? without a slot on the 12 x 12 grid \(the design packs into [0-9]+ of its 70 LABs\); on the 13 x 13 grid that would hold it the same command fails too: the compile left [0-9]+ logic cells? without a slot on the 13 x 13 grid, which holds the design .*: the first is atom [0-9]+ ".*"$' \
            "the refusal does not say that the grid that would hold it fails too" \
            --family 13 --blif in.blif --seed 79 --compile --measure --test-string '|||BDD_SYN()' \
            --cfg fsyn_stress_icp=1 --grid 12 ;;
    *) fail "unknown case $case" ;;
esac
# The grid a note or a refusal advises, with the command on it (any --grid
# given replaced) for the check at the end.
advised=
advice() { advised=$(sed -n 's/.*: give --grid \([0-9]*\) or more$/\1/p' out.txt err.txt | tail -n 1); }
rerun_on_advice() {
    [ -n "$advised" ] || return 0
    n=$#; skip=0
    for arg in "$@"; do
        if [ $skip = 1 ]; then skip=0
        elif [ "$arg" = --grid ]; then skip=1
        else set -- "$@" "$arg"; fi
    done
    shift $n
    mkdir advised && cd advised || exit 1
    [ -f ../in.blif ] && { cp ../in.blif . ; [ -f ../in.blif.clocks ] && cp ../in.blif.clocks . ; }
    "$prog" "$@" --grid "$advised" --save out.cdb > out.txt 2> err.txt
    status=$?
    grep -E '^(grid|gain|internal errors|note: [0-9]+ placing):' out.txt
    cat err.txt
    [ $status -eq 0 ] || fail "$case: on the advised grid $advised: exit $status"
    ! grep -q 'give --grid' out.txt err.txt || fail "$case: on the advised grid $advised another grid is advised"
    ! grep -q '^note: [0-9]* placing step' out.txt || fail "$case: on the advised grid $advised a step was undone"
    ! grep -q '^note: .* was undone: ' out.txt || fail "$case: on the advised grid $advised a run was undone"
    grep -q '^internal errors: 0$' out.txt || fail "$case: on the advised grid $advised: internal errors"
    grep -q '^sim_check: ok' out.txt || fail "$case: on the advised grid $advised: no 'sim_check: ok'"
    unplaced=$(grep '^atom ' out.cdb | grep -vc ' loc=')
    [ "$unplaced" = 0 ] || fail "$case: on the advised grid $advised: $unplaced atoms have no location"
    check_left
    echo "ok: $case holds on the advised grid $advised"
}
"$prog" "$@" --trace --save out.cdb > out.txt 2> err.txt
status=$?
value() { sed -n "s/^$1: //p" out.txt; }
grep -E '^(grid|luts_before|luts_after|registers_before|registers_after|gain|internal errors):' out.txt
cat err.txt
check_left
advice
if [ $status -eq 1 ] && [ $restores = 0 ]; then
    grep -q 'give --grid [0-9]* or more$' err.txt || fail "$case: exit 1 without a grid that holds the result"
    [ ! -e out.cdb ] || fail "$case: a result that does not fit was saved"
    echo "ok: $case (refused)"
    rerun_on_advice "$@"
    exit 0
fi
[ $status -eq 0 ] || fail "$case: exit $status"
grep -q '^internal errors: 0$' out.txt || fail "$case: internal errors"
grep -q '^sim_check: ok' out.txt || fail "$case: no 'sim_check: ok'"
unplaced=$(grep '^atom ' out.cdb | grep -vc ' loc=')
[ "$unplaced" = 0 ] || fail "$case: $unplaced atoms of the saved result have no location"
if [ $restores = 1 ]; then
    grep -q '^trace: !!!    ICP failed, restoring initial netlist$' out.txt ||
        fail "$case: no failed placement step restored the initial netlist"
    # Without --trace the job names what was undone and the grid that holds it.
    grep -q '^note: .* was undone: a placing step found no slot for every cell, so it put the netlist back where it started: a placing step .*: give --grid [0-9]* or more$' out.txt ||
        fail "$case: no note names the undone step: $(grep '^note:' out.txt)"
    [ "$(value luts_after)" = "$(value luts_before)" ] || fail "$case: luts $(value luts_before) -> $(value luts_after)"
    [ "$(value registers_after)" = "$(value registers_before)" ] ||
        fail "$case: registers $(value registers_before) -> $(value registers_after)"
    [ "$(value gain)" = "fom 0 depth 0" ] || fail "$case: gain: $(value gain)"
fi
echo "ok: $case"
rerun_on_advice "$@"
