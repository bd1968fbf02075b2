#!/bin/sh
# Small state machines of tests/host/fixtures (their clock at 4000 ps)
# through retiming and logic-to-RAM mapping, each run in a folder of its own
# below WORK_DIR: the 6-bit binary counter binary_counter6.blif, where the
# retiming puts a register between two counter bits, and the LFSR lfsr5.blif,
# whose bits pass through buffer LUTs; the 12-bit Gray counter with a clear
# gray_counter12_clear.blif in the unit_jobs mode.  A RAM cluster that takes in a
# register its outputs read one cycle back must read it as an address bit.
#   together PROGRAM FIXTURES WORK_DIR FAMILY DESIGN: one compile with
#     --optimize retiming,ram --cluster-retry: sim_check ok, no internal
#     errors, exit 0.
#   two_jobs PROGRAM FIXTURES WORK_DIR FAMILY DESIGN: the retimed design
#     saved, then --ram-map "" on it, measured: the same.
#   unit_jobs PROGRAM FIXTURES WORK_DIR FAMILY DESIGN: under unit delays
#     and a 3000 ps clock, --retime "" saved, then --ram-map "" on it,
#     measured: the same (on the 12-bit Gray counter with a clear, a
#     cluster would read a register the retiming put among its outputs'
#     inputs two cycles back).
#   map PROGRAM FIXTURES WORK_DIR FAMILY DESIGN: --ram-map "NI=1:FOM=-50000"
#     on the design itself (the memories kept whatever the figure), measured:
#     the same.
#   put_back PROGRAM FIXTURES WORK_DIR: on family 6, the retimed counter's
#     mapping falls short of FOM 0 and is put back; the FOM its put-back
#     line names (never -1, the default) given back keeps the memory, with
#     no put-back line.
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; fixtures=$3; work=$4; family=${5:-6}; design=${6:-binary_counter6}
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
cp "$fixtures/$design.blif" design.blif || exit 1
printf 'clock clk 4000\n' >design.blif.clocks
# The retimed design saved as $PWD/retimed.cdb.
save_retimed() {
    run retime --family "$1" --blif ../design.blif --compile --optimize retiming --save ../retimed.cdb
    [ $status -eq 0 ] || fail "retime: exit status $status: $(tail -3 retime/err.txt)"
    grep -q '^internal errors: 0$' retime/out.txt || fail "retime: $(grep -m3 '^internal error' retime/out.txt)"
}
case $mode in
together)
    measured together --family "$family" --blif ../design.blif --compile --measure --optimize retiming,ram \
        --cluster-retry
    echo "family $family: memories $(value memories_created together), sim_check ok"
    ;;
two_jobs)
    save_retimed "$family"
    measured map --family "$family" --netlist ../retimed.cdb --ram-map "" --measure
    echo "family $family: memories $(value memories_created map), sim_check ok"
    ;;
unit_jobs)
    printf 'clock clk 3000\n' >design.blif.clocks
    unit="--seed 54 --delay-model unit"
    run retime --family "$family" --blif ../design.blif $unit --retime "" --save ../retimed.cdb
    [ $status -eq 0 ] || fail "retime: exit status $status: $(tail -3 retime/err.txt)"
    grep -q '^internal errors: 0$' retime/out.txt || fail "retime: $(grep -m3 '^internal error' retime/out.txt)"
    measured map --family "$family" --netlist ../retimed.cdb $unit --ram-map "" --measure
    echo "family $family: memories $(value memories_created map), sim_check ok"
    ;;
map)
    measured map --family "$family" --blif ../design.blif --ram-map "NI=1:FOM=-50000" --measure
    echo "family $family: memories $(value memories_created map), sim_check ok"
    ;;
put_back)
    save_retimed 6
    measured map --family 6 --netlist ../retimed.cdb --ram-map "" --measure
    line=$(grep 'ICSYN_FSYN_LOGIC_TO_MEMORY_MAPPING_PUT_BACK' map/out.txt)
    [ -n "$line" ] || fail "no put-back line"
    [ "$(value memories_created map)" = 0 ] || fail "the mapping was kept"
    keep=$(echo "$line" | sed -n 's/.*; FOM=\(-\{0,1\}[0-9][0-9]*\) or lower among the RAM_MAP parameters keeps its result$/\1/p')
    [ -n "$keep" ] || fail "the line names no FOM: $line"
    [ "$keep" != -1 ] || fail "the line names FOM=-1, the default"
    measured keep --family 6 --netlist ../retimed.cdb --ram-map "FOM=$keep" --measure
    grep -q 'ICSYN_FSYN_LOGIC_TO_MEMORY_MAPPING_PUT_BACK' keep/out.txt && fail "FOM=$keep put the mapping back too"
    [ "$(value memories_created keep)" -ge 1 ] || fail "FOM=$keep kept no memory"
    echo "FOM=$keep keeps $(value memories_created keep) memory"
    ;;
*) fail "unknown mode $mode" ;;
esac
