#!/bin/sh
# What physopt_run makes of the clock file beside the netlist and of a BLIF's
# unclocked latches.
#   usage: PROGRAM FIXTURES WORK_DIR CASE
#   unknown_clock: `clock nosuch 3000` names no clock of the netlist: refused
#     with file:line and the netlist's clocks, exit 1, nothing timed or
#     written.
#   known_clock: `clock clk 3000` times the clock at 3000 ps (exit 0).
#   network_name: `clock clk~clkbuf 3000`, the clock buffer's output on the
#     clock's network, times the clock at 3000 ps as well (it used to be
#     taken and given to no clock).
#   network_twice: that entry beside `clock clk 3000` gives the clock a
#     second period: refused with file:line, exit 1.
#   gated_gate, gated_pin, gated_buffer, gated_data_first: a clock gated by a
#     LUT (`.names clk x g`, `.latch x q re g 0`) is a clock of its own, named
#     by the gate `g`, the analysis's root; `clock g 2000`, the pin before the
#     gate (`clock clk 2000`) and the buffer after it (`clock g~clkbuf 2000`)
#     all time it at 2000 ps (worst slack -2785, as `default_period 2000`),
#     whatever the order of the gate's inputs.  They used to be taken and
#     given to no clock the analysis timed (worst slack 5215, at 10000 ps).
#   gated_unknown: the register's output `clock y 2000` is on no clock's
#     network: refused with file:line and the clock `g`.
#   fifo: a FIFO at <netlist>.clocks (no writer) is refused unopened with a
#     message, exit 1, within the timeout (it used to wait for ever).
#   short_latch: a BLIF latch in the short form `.latch IN OUT INIT` loads
#     with one warning that it has no clock and how to give it one.
fail() { echo "FAILED: $*"; exit 1; }
prog=$1; fixtures=$2; work=$3; case=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cp "$fixtures/accumulator.blif" acc.blif || exit 1
set -- --family 12 --blif acc.blif --timing --delay-model unit
expect=1
case $case in
unknown_clock)
    printf '# spelt wrong\nclock nosuch 3000\n' >acc.blif.clocks
    text='physopt_run: acc.blif.clocks:2: clock "nosuch" names no clock of the netlist (its clocks: clk)' ;;
known_clock)
    printf 'clock clk 3000\n' >acc.blif.clocks
    expect=0; text='worst slack: -1000' ;;
network_name)
    printf 'clock clk~clkbuf 3000\n' >acc.blif.clocks
    expect=0; text='worst slack: -1000' ;;
network_twice)
    printf 'clock clk 3000\nclock clk~clkbuf 2000\n' >acc.blif.clocks
    text='physopt_run: acc.blif.clocks:2: clock "clk~clkbuf" is on the clock network of "clk" (line 1), which already gives it a period: give one of them' ;;
gated_*)
    printf '.model a\n.inputs clk x\n.outputs y\n.names clk x g\n11 1\n.latch x q re g 0\n.names q y\n1 1\n.end\n' >acc.blif
    set -- --family 12 --blif acc.blif --timing
    expect=0; text='worst slack: -2785'
    case $case in
    gated_gate) printf 'clock g 2000\n' >acc.blif.clocks ;;
    gated_pin) printf 'clock clk 2000\n' >acc.blif.clocks ;;
    gated_buffer) printf 'clock g~clkbuf 2000\n' >acc.blif.clocks ;;
    gated_data_first)
        sed 's/^.names clk x g$/.names x clk g/' acc.blif >swapped.blif && mv swapped.blif acc.blif || exit 1
        printf 'clock clk 2000\n' >acc.blif.clocks ;;
    gated_twice)
        # The gated clock and the clock it gates: the gated one is on the
        # other's network.
        printf 'clock clk 2000\nclock g 2000\n' >acc.blif.clocks
        expect=1; text='physopt_run: acc.blif.clocks:2: clock "g" is on the clock network of "clk" (line 1), which already gives it a period: give one of them' ;;
    gated_two_pins)
        # A gate of two clock pins: their networks meet at the gate.
        sed 's/^.inputs clk x$/.inputs clk x c2/; s/^.names clk x g$/.names clk c2 g/' acc.blif >two.blif && mv two.blif acc.blif || exit 1
        printf 'clock clk 2000\nclock c2 2000\n' >acc.blif.clocks
        expect=1; text='physopt_run: acc.blif.clocks:2: clock "c2" reaches clock "g", as "clk" (line 1) does, which already gives it a period: give one of them' ;;
    gated_unknown)
        printf 'clock y 2000\n' >acc.blif.clocks
        expect=1; text='physopt_run: acc.blif.clocks:1: clock "y" names no clock of the netlist (its clocks: g)' ;;
    *) fail "unknown case $case" ;;
    esac ;;
fifo)
    mkfifo acc.blif.clocks || exit 1
    text='physopt_run: acc.blif.clocks: a FIFO, not a regular file (the clock settings beside a netlist are read from a regular file only)' ;;
short_latch)
    printf '.model abc\n.inputs a b\n.outputs y\n.latch n1 q 0\n.names a b q n1\n111 1\n.names q y\n1 1\n.end\n' >acc.blif
    expect=0
    text="warning: acc.blif:4: the latch 'q' has no clock (the short form '.latch IN OUT INIT'): its register is not timed; give it a clock as '.latch IN OUT re CLK INIT'" ;;
*) fail "unknown case $case" ;;
esac
before=$(ls -A | sort)
timeout 20 "$prog" "$@" >out.txt 2>err.txt
status=$?
[ "$status" -eq "$expect" ] || fail "exit status $status, expected $expect: $(head -3 err.txt)"
if [ "$expect" -eq 1 ]; then
    [ "$(cat err.txt)" = "$text" ] || fail "standard error: $(cat err.txt)"
    grep -q 'slack' out.txt && fail "timed: $(grep slack out.txt)"
else
    grep -qxF -- "$text" out.txt err.txt || fail "no line: $text: $(cat err.txt)"
    [ "$(grep -c 'warning' err.txt)" -le 1 ] || fail "more than one warning: $(cat err.txt)"
fi
after=$(ls -A | grep -v -x -e out.txt -e err.txt | sort)
[ "$before" = "$after" ] || fail "files written: $after"
echo passed
