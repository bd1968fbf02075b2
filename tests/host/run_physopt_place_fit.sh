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
#   compile_mult16_12 the multiplier's optimising compile on family 12
#                     (--optimize retiming,resynthesis,replication --effort
#                     extra)
# The retiming runs grow the netlist past their grid: an incremental
# placement step asked to place fails, the engine restores the netlist it
# started from ("ICP failed, restoring initial netlist" in the trace), and
# the job ends exit 0 with that netlist (the counts before and after alike,
# gain 0), 0 internal errors.  The compile ends exit 0 with every atom
# placed, or exit 1 with nothing saved and a message naming a grid
# ("give --grid N or more").
# Usage: run_physopt_place_fit.sh CASE PROGRAM FIXTURE_DIR BENCH_DIR
case=$1; prog=$2; fixtures=$3; bench=${PHYSOPT_BENCH_DIR:-$4}
fail() { echo "FAILED: $*"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/physopt_place_fit.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
multiplier() { cp "$fixtures/mult16.blif" in.blif && echo "clock clk 20000" > in.blif.clocks || exit 1; }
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
    compile_mult16_12)
        multiplier; restores=0
        set -- --family 12 --blif in.blif --compile --measure --optimize retiming,resynthesis,replication \
            --effort extra ;;
    *) fail "unknown case $case" ;;
esac
"$prog" "$@" --trace --save out.cdb > out.txt 2> err.txt
status=$?
value() { sed -n "s/^$1: //p" out.txt; }
grep -E '^(grid|luts_before|luts_after|registers_before|registers_after|gain|internal errors):' out.txt
cat err.txt
if [ $status -eq 1 ] && [ $restores = 0 ]; then
    grep -q 'give --grid [0-9]* or more$' err.txt || fail "$case: exit 1 without a grid that holds the result"
    [ ! -e out.cdb ] || fail "$case: a result that does not fit was saved"
    echo "ok: $case (refused)"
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
