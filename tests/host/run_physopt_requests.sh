#!/bin/sh
# The lines a user reads from a measured compile: no engine trace unless
# --trace asks for it; the input placed without the compile
# ("fom_placed_before:"), one "gain:" line against it, and one "warning:"
# line when the result is worse than that.  On sha1 family 27 (when the
# benchmark netlists are present) a plain --retime keeps the input's figure
# (it restores a worse netlist) and RESTORE_NETLIST=0 keeps the worse one,
# with the warning.  An optimisation asked for that no enabled flow runs is
# named with what it needs.  --timing and --bounds read the clock file beside
# the netlist.  A netlist with nothing timed prints its figures as none.  The
# gain's depth is the one over every kind of path, the register-to-register
# one beside it where that differs.
# Usage: run_physopt_requests.sh PROGRAM SOURCE_DIR WORK_DIR
prog=$1; src=$2; work=$3
fail() { echo "FAILED: $*"; exit 1; }
case $prog in /*) ;; */*) prog=$PWD/$prog ;; esac
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
value() { sed -n "s/^$1: //p" "$2"; }

"$prog" >plain.txt 2>err.txt || fail "the example: exit status $?: $(cat err.txt)"
grep -q '^trace: ' plain.txt && fail "trace lines without --trace"
[ "$(value fom_placed_before plain.txt)" = -2000 ] || fail "fom_placed_before: $(value fom_placed_before plain.txt)"
[ "$(grep -c '^gain: ' plain.txt)" = 1 ] && grep -qx 'gain: fom 2000 depth 2' plain.txt ||
    fail "gain: $(grep '^gain' plain.txt)"
grep -q '^warning: ' plain.txt && fail "a warning on an improved result"
"$prog" --trace >traced.txt 2>err.txt || fail "the example with --trace: exit status $?"
grep -q '^trace: ' traced.txt || fail "no trace lines with --trace"
[ "$(grep -v '^trace: ' traced.txt | grep -v seconds)" = "$(grep -v seconds plain.txt)" ] ||
    fail "--trace changed more than the trace lines"
echo "example: $(wc -l <plain.txt) lines, $(wc -l <traced.txt) with --trace"

# Optimisations no enabled flow runs are named, one line each, in the order
# asked; those that run are not.
"$prog" --family 12 --blif "$src/examples/fixture_a_poma_k4.blif" --compile --optimize retiming,ram,resplitting \
    >ram.txt 2>err.txt || fail "--optimize ram: exit status $?: $(cat err.txt)"
[ "$(grep '^warning: --optimize ' ram.txt | tr '\n' '|')" = "warning: --optimize ram will not run: it runs only in the cluster-retry flow: add --cluster-retry|warning: --optimize resplitting will not run: it runs only in the cluster-retry flow: add --cluster-retry|" ] ||
    fail "family 12: $(grep '^warning' ram.txt)"
"$prog" --family 12 --blif "$src/examples/fixture_a_poma_k4.blif" --compile --cluster-retry --optimize ram \
    >retry.txt 2>err.txt || fail "--cluster-retry --optimize ram: exit status $?: $(cat err.txt)"
grep -q '^warning: --optimize ' retry.txt && fail "with --cluster-retry: $(grep '^warning' retry.txt)"
"$prog" --family 51 --netlist "$src/examples/counter_kesmin.cdb" --compile --optimize replication,retiming \
    >k51.txt 2>err.txt || fail "family 51: exit status $?: $(cat err.txt)"
[ "$(grep '^warning: ' k51.txt)" = "warning: --optimize replication will not run: no flow of the family-51 expert runs it" ] ||
    fail "family 51: $(grep '^warning' k51.txt)"
# An effort that changes no run is named: with a test string (here --retime),
# and on family 27, whose scripts read none; on family 6 it picks the scripts.
fix=$src/examples/fixture_a_poma_k4.blif
"$prog" --family 12 --blif "$fix" --delay-model unit --period 2000 --retime "" --effort extra >e12.txt 2>err.txt ||
    fail "--retime --effort: exit status $?: $(cat err.txt)"
[ "$(grep '^warning: ' e12.txt)" = "warning: --effort extra has no effect: the test string chooses the runs of this compile" ] ||
    fail "--retime --effort: $(grep '^warning' e12.txt)"
"$prog" --family 27 --blif "$fix" --delay-model unit --period 2000 --compile --optimize retiming --effort fast \
    >e27.txt 2>err.txt || fail "family 27 --effort: exit status $?: $(cat err.txt)"
[ "$(grep '^warning: ' e27.txt)" = "warning: --effort fast has no effect: the family-27 expert runs the same scripts at every effort" ] ||
    fail "family 27 --effort: $(grep '^warning' e27.txt)"
"$prog" --family 6 --blif "$fix" --delay-model unit --period 2000 --compile --optimize retiming --effort fast \
    >e6.txt 2>err.txt || fail "family 6 --effort: exit status $?: $(cat err.txt)"
grep -q '^warning: ' e6.txt && fail "family 6 --effort: $(grep '^warning' e6.txt)"
# A --pipeline compile whose 705 assignments ask for no register.
"$prog" --family 46 --blif "$fix" --delay-model unit --period 2000 --pipeline "" >p46.txt 2>err.txt ||
    fail "--pipeline: exit status $?: $(cat err.txt)"
[ "$(grep -c '^warning: --pipeline has nothing to do: no instance asks for registers' p46.txt)" = 1 ] ||
    fail "--pipeline: $(grep '^warning' p46.txt)"

# --timing and --bounds analyse at the clock file's period, as --place does;
# --period is named as having no effect when the file names every clock.
mac=$src/examples/mac_ram_blv.cdb
"$prog" --family 6 --netlist "$mac" --timing >timing.txt 2>err.txt || fail "--timing: exit status $?"
"$prog" --family 6 --netlist "$mac" --place --timing >placed.txt 2>err.txt || fail "--place --timing: exit status $?"
[ "$(value 'worst slack' timing.txt)" = -443 ] || fail "--timing: worst slack $(value 'worst slack' timing.txt), not -443"
[ "$(value 'fom before placement' placed.txt)" = -443 ] || fail "--place: $(grep 'fom before' placed.txt)"
"$prog" --family 6 --netlist "$mac" --timing --period 5000 >period.txt 2>err.txt || fail "--period: exit status $?"
[ "$(grep -c '^note: --period 5000 has no effect: .*mac_ram_blv.cdb.clocks names every clock$' period.txt)" = 1 ] ||
    fail "--period: $(grep '^note' period.txt)"
[ "$(value 'worst slack' period.txt)" = -443 ] || fail "--period changed a clock the file names"
"$prog" --family 6 --netlist "$mac" --bounds >bounds.txt 2>err.txt || fail "--bounds: exit status $?"
grep -q '^note: ' timing.txt bounds.txt && fail "a note without --period"

# Nothing timed (registers in the short .latch form have no clock; no path
# from an input to an output through logic alone; clears none): every figure
# of merit and slack prints none, never INT_MAX, and the gain leaves the
# figure of merit out.
unclocked=$src/tests/host/fixtures/unclocked_latches.blif
"$prog" --family 12 --blif "$unclocked" --place --timing --bounds >none_timing.txt 2>err.txt ||
    fail "unclocked --timing: exit status $?: $(cat err.txt)"
for line in 'worst slack: none' 'fmax: none' 'fom before placement: none' 'fom after placement: none' \
            'retiming lb fom: none' 'bdd lb fom: none' 'optimal skew fom: none'; do
    grep -qx "$line" none_timing.txt || fail "unclocked --timing: no '$line': $(grep -e fom -e slack none_timing.txt)"
done
"$prog" --family 12 --blif "$unclocked" --compile --measure >none_measure.txt 2>err.txt ||
    fail "unclocked --measure: exit status $?: $(cat err.txt)"
for line in 'fom_before: none' 'fom_placed_before: none' 'fom_after: none' 'gain: fom none depth 0' \
            'sim_check: ok (2000 cycles)'; do
    grep -qx "$line" none_measure.txt || fail "unclocked --measure: no '$line': $(grep -e fom -e gain none_measure.txt)"
done
grep -q '^warning: fom_after' none_measure.txt && fail "unclocked --measure: $(grep '^warning' none_measure.txt)"
"$prog" --family 12 --blif "$src/tests/host/fixtures/accumulator.blif" --pipe-async "" >no_clears.txt 2>err.txt ||
    fail "no clears: exit status $?: $(cat err.txt)"
grep -qx 'clear_slack_before: none' no_clears.txt && grep -qx 'clear_slack_after: none' no_clears.txt ||
    fail "no clears: $(grep '^clear_slack' no_clears.txt)"
grep -l 2147483647 none_timing.txt none_measure.txt no_clears.txt && fail "a figure printed as 2147483647"

# Registers only at the outputs (an 8x8 multiplier straight from the pins,
# two register stages): the retiming pipelines the logic and meets the clock,
# the depth over every path 21 -> 7, and the gain reads as one; the
# register-to-register depth (0 -> 7: before, only the hop between the two
# stages) follows in brackets.
mult=$src/tests/host/fixtures/mult8_output_registers.blif
"$prog" --family 12 --blif "$mult" --delay-model unit --period 8000 --retime "" >mult.txt 2>err.txt ||
    fail "multiplier --retime: exit status $?: $(cat err.txt)"
for line in 'depth_before: 0' 'depth_all_before: 21' 'fom_after: 1000' 'depth_after: 7' 'depth_all_after: 7' \
            'gain: fom 14000 depth 14 (register to register -7)' 'sim_check: ok (2000 cycles)'; do
    grep -qx "$line" mult.txt || fail "multiplier --retime: no '$line': $(grep -e '^fom' -e '^depth' -e '^gain' mult.txt)"
done

# --cfg wins over a switch exported in the environment.
fsyn_enable_new_retiming=off "$prog" --family 6 --netlist "$mac" --retime "" --cfg fsyn_enable_new_retiming=on \
    >cfg.txt 2>err.txt || fail "--cfg: exit status $?"
grep -q 'ALGO_START: .*NEW register retiming' cfg.txt || fail "--cfg lost to the environment"

# sha1 on family 27: a retiming whose result is worse than the input placed.
bench=$src/../shared/bench/sha1_k6.blif.gz
[ -f "$bench" ] || { echo "benchmark netlists absent: the retiming rows skipped"; exit 0; }
"$prog" --family 27 --blif "$bench" --retime "" >kept.txt 2>err.txt || fail "--retime: exit status $?"
[ "$(value fom_after kept.txt)" -ge "$(value fom_placed_before kept.txt)" ] ||
    fail "--retime left fom_after $(value fom_after kept.txt) below $(value fom_placed_before kept.txt)"
grep -q '^warning: ' kept.txt && fail "--retime: $(grep '^warning' kept.txt)"
grep -q '^sim_check: ok' kept.txt || fail "--retime: no sim_check"
"$prog" --family 27 --blif "$bench" --retime "RESTORE_NETLIST=0" >worse.txt 2>err.txt ||
    fail "RESTORE_NETLIST=0: exit status $?"
[ "$(value fom_after worse.txt)" -lt "$(value fom_placed_before worse.txt)" ] ||
    fail "RESTORE_NETLIST=0 did not leave the worse result: $(grep -e '^fom_' worse.txt)"
[ "$(grep -c '^warning: fom_after .* is below fom_placed_before ' worse.txt)" = 1 ] ||
    fail "no warning: $(grep '^warning' worse.txt)"
grep -e '^fom_' -e '^gain: ' -e '^warning: ' kept.txt worse.txt
exit 0
