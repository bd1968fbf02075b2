#!/bin/sh
# Small counters through physopt_run, each run in a folder of its own below
# WORK_DIR; the netlists are in tests/host/fixtures.
#   load_counter PROGRAM FIXTURES WORK_DIR: the family-6 counter whose
#     registers clear through an asynchronous load from pin clr of an open
#     data term (ram_map_load_counter_6.cdb), and the same with the load
#     inverted, with --ram-map "NI=1:FOM=-50000": RAM slices made, one
#     asynchronous-clear register shared by them, sim_check ok, no internal
#     errors, exit 0.
#   load_sets_counter PROGRAM FIXTURES WORK_DIR: the same counter with its
#     asynchronous data tied to VCC (ram_map_load_sets_counter_6.cdb; the
#     load sets the registers, so the load and its inverse are no clear),
#     with --ram-map "NI=1:FOM=-50000": no memory, no asynchronous-clear
#     register, sim_check ok, no internal errors, exit 0.
#   mif_fifo PROGRAM FIXTURES WORK_DIR: the same run where the memory's file
#     db/physopt.0.rmp.mif is a FIFO: the run ends, the FIFO is left, the
#     refusal is one internal error naming it (exit 3), no memory is made
#     and the netlist still simulates as before.
#   shift_reg_tap PROGRAM FIXTURES WORK_DIR: the RAM delay line of
#     examples/shift_reg_vexan.cdb with a register tr reading its counter's
#     next-state LUT n1 and a pin tap on tr (shift_reg_tap_46.cdb), through
#     the skew-driven retiming before placement at 1500 ps: the counter is
#     read outside, so nothing is shortened; sim_check ok, no internal
#     errors, exit 0.
#   shift_reg_loop PROGRAM FIXTURES WORK_DIR: the delay line with a LUT that
#     reads its own output in the counter (shift_reg_loop_46.cdb), the same
#     compile: the RAM is no shift register (nothing shortened), no internal
#     errors, exit 0.  The simulator refuses a netlist with a combinational
#     loop, so this run is not measured.
#   shift_reg_onebit, shift_reg_sclr_vcc, shift_reg_ena_gnd, shift_reg_repeat
#     PROGRAM FIXTURES WORK_DIR: delay lines whose counter cycle does not
#     give the RAM's delay, through retiming at 1500 ps with the full trace:
#     a 1-bit counter on a 2-word RAM (shift_reg_onebit_46.cdb), the
#     example's counter held by a synchronous clear tied to VCC or a clock
#     enable tied to GND on its three registers (a cycle of one state; made
#     here from examples/shift_reg_vexan.cdb), both offsets holding; and a
#     counter that writes two addresses twice a cycle
#     (shift_reg_repeat_46.cdb).  The trace says why the RAM is no shift
#     register, nothing is shortened, sim_check ok, no internal errors, exit 0.
#   unclocked_latches PROGRAM FIXTURES WORK_DIR: the 2-bit counter whose
#     inverted bit feeds three latches without a clock and, through a
#     buffer, a pin (counter2_unclocked_latches.blif, 1000 ps, unit delays)
#     through --optimize resplitting --cluster-retry on the 4-input and
#     kesmin families: a register without a clock holds its power-up value,
#     so the pin is never moved onto a latch; sim_check ok, no internal
#     errors, exit 0.
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; fixtures=$3; work=$4
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
skew_rtm="RTM(SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1)|"
# The family-6 counter $1 (a fixture) and the same with its three loads
# inverted, each through --ram-map in folder plain or inverted and measured;
# then the check $2 with the folder.
both_polarities() {
    sed 's/^  in DB_ASYNCH_LOAD src=2$/  in DB_ASYNCH_LOAD src=2 inv/' "$fixtures/$1" >inverted.cdb
    [ "$(grep -c ' inv$' inverted.cdb)" -eq 3 ] || fail "the inverted netlist has not three inverted loads"
    for polarity in plain inverted; do
        netlist=$fixtures/$1
        [ $polarity = inverted ] && netlist=$PWD/inverted.cdb
        measured $polarity --family 6 --netlist "$netlist" --ram-map "NI=1:FOM=-50000" --save out.cdb
        $2 $polarity
    done
}

case $mode in
unclocked_latches)
    cp "$fixtures/counter2_unclocked_latches.blif" design.blif || exit 1
    printf 'clock clk 1000\n' >design.blif.clocks
    for family in 12 13 39 51; do
        measured f$family --family $family --blif ../design.blif --seed 83 --delay-model unit --compile --measure \
            --optimize resplitting --cluster-retry
        echo "family $family: sim_check ok"
    done
    ;;
load_counter)
    mapped() {
        made=$(( $(value rams_after $1) - $(value rams_before $1) ))
        [ "$made" -gt 0 ] || fail "$1: no RAM slice made"
        regged=$(grep -c '^atom [0-9]* [A-Z_]*_FF "[^"]*_REGGED\(~[0-9]*\)\{0,1\}"' $1/out.cdb)
        [ "$regged" -eq 1 ] || fail "$1: $regged asynchronous-clear registers, expected 1"
        echo "$1: $made slices, sim_check ok"
    }
    both_polarities ram_map_load_counter_6.cdb mapped
    ;;
load_sets_counter)
    unmapped() {
        [ "$(value memories_created $1)" = 0 ] || fail "$1: $(value memories_created $1) memories made"
        grep -q '_REGGED' $1/out.cdb && fail "$1: an asynchronous-clear register was made"
        echo "$1: nothing mapped, sim_check ok"
    }
    both_polarities ram_map_load_sets_counter_6.cdb unmapped
    ;;
mif_fifo)
    mkdir -p fifo/db && mkfifo fifo/db/physopt.0.rmp.mif || exit 1
    run fifo --family 6 --netlist "$fixtures/ram_map_load_counter_6.cdb" --ram-map "NI=1:FOM=-50000"
    [ $status -eq 3 ] || fail "exit status $status, expected 3: $(tail -3 fifo/err.txt)"
    # The source file is named relative to the source tree, as in every build folder.
    grep -q '^internal error: db/physopt.0.rmp.mif: not a regular file (db/ruve/ruve_ram_map_mif.cpp:[0-9]*)$' fifo/out.txt ||
        fail "no internal error names the file: $(grep '^internal error' fifo/out.txt)"
    grep -q '^internal errors: 1$' fifo/out.txt || fail "$(grep '^internal errors' fifo/out.txt)"
    grep -q '^sim_check: ok (2000 cycles)$' fifo/out.txt || fail "$(grep '^sim_check' fifo/out.txt)"
    [ "$(value rams_after fifo)" = 0 ] || fail "a memory was made"
    [ -p fifo/db/physopt.0.rmp.mif ] || fail "the FIFO was replaced"
    ;;
shift_reg_tap)
    measured tap --family 46 --netlist "$fixtures/shift_reg_tap_46.cdb" --compile --measure --trace --period 1500 \
        --test-string "$skew_rtm"
    grep -q 'Reducing shift register' tap/out.txt && fail "the shift register was shortened"
    echo "tap: nothing shortened, sim_check ok"
    ;;
shift_reg_loop)
    run loop --family 46 --netlist "$fixtures/shift_reg_loop_46.cdb" --compile --trace --test-string "$skew_rtm"
    [ $status -eq 0 ] || fail "exit status $status: $(tail -3 loop/err.txt)"
    grep -q '^internal errors: 0$' loop/out.txt || fail "$(grep -m5 '^internal error' loop/out.txt)"
    grep -q '^teardown: done$' loop/out.txt || fail "no teardown"
    grep -q 'Reducing shift register' loop/out.txt && fail "the shift register was shortened"
    echo "loop: no shift register, exit 0"
    ;;
shift_reg_onebit | shift_reg_sclr_vcc | shift_reg_ena_gnd | shift_reg_repeat)
    netlist=$fixtures/${mode}_46.cdb reason="offsets 2 and 0 both hold"
    case $mode in
    shift_reg_sclr_vcc | shift_reg_ena_gnd)
        control="DB_SYNCH_CLEAR vcc"
        [ $mode = shift_reg_ena_gnd ] && control="DB_CLOCK_ENABLE gnd"
        # The line after each counter register's clock (c0, c1, c2).
        awk -v line="  in $control" '{ print } /^atom 1[345] CDB_ATOM_VEXAN_FF/ { reg = 1 }
            reg && / DB_CLOCK src=/ { print line; reg = 0 }' "$fixtures/../../../examples/shift_reg_vexan.cdb" >held.cdb
        [ "$(grep -c "^  in $control\$" held.cdb)" -eq 3 ] || fail "the counter is not held on three registers"
        netlist=$PWD/held.cdb
        ;;
    shift_reg_repeat) reason="write address 0 repeats in the cycle (states 0 and 4)" ;;
    esac
    measured short --family 46 --netlist "$netlist" --compile --measure --optimize retiming --period 1500 --trace \
        --cfg fsyn_debug_msg_full=on
    grep -q 'Reducing shift register' short/out.txt && fail "the shift register was shortened"
    grep -qF "$reason" short/fsyn_debug_dump.txt || fail "the trace does not say: $reason"
    grep -q 'SHIFT REGISTER OF LENGTH [1-9]' short/fsyn_debug_dump.txt && fail "taken for a shift register"
    rm -f short/fsyn_debug_dump.txt
    echo "$mode: no shift register ($reason), sim_check ok"
    ;;
*) fail "unknown mode $mode" ;;
esac
exit 0
