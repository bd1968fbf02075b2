#!/bin/sh
# The netlist faults of suite/cdb/cdb_netlist_faults.h at physopt_run's load,
# and the notes the netlist check writes on legal states.
# Usage: run_physopt_load_faults.sh CASE PROGRAM SOURCE_DIR BENCH_DIR WORK_DIR
#   qfbk_example  the example counter's cell s0 (family 51) turned to qfbk
#                 mode with its synchronous load tied to VCC and no
#                 DB_COMB_OUT is refused by every job at the atom's line,
#                 naming it, with nothing printed or saved besides; with its
#                 DB_COMB_OUT read by a pin it loads and retimes clean.
#   qfbk_frisc    the same edit of a register cell of frisc saved on 51
#                 (skipped without the bench netlist): refused the same way.
#   tied_notes    the latch example's tied LUT data inputs are notes of the
#                 netlist check, not faults, and the netlist loads.
#   carry_ring    the shift-register fixture's carry chain (family 46, four
#                 cells) closed from its last cell back onto its first, and
#                 its last cell on its own carry output: each is refused by
#                 every job (the placement, the timing report and the edits
#                 too) at the line of the first cell no chain head reaches,
#                 naming it; the fixture as it is loads with a clean check.
. "$(dirname "$0")/physopt_run_helpers.sh"
case=$1; prog=$2; src=$3; dir=$4; work=$5
fail() { echo "FAILED: $*"; exit 1; }
qfbk_text='a kesmin cell in qfbk mode has no DB_COMB_OUT term (the output of the LUT that reads its register)'
# The netlist $1 (of family $family, 51 when unset) refused by every job
# (and those of $more_jobs) with the one line "$2".
refused_by_every_job() {
    for job in "--measures" "--retime=" "--retime=RESTORE_NETLIST=0" "--sweep" "--register-edits 3" \
        "--compile --measure --optimize retiming,resynthesis,replication --effort extra" $more_jobs; do
        case $job in
        --*=*) set -- "$1" "$2" "${job%%=*}" "${job#*=}" ;;
        *) set -- "$1" "$2" $job ;;
        esac
        netlist=$1; message=$2; shift 2
        run job --family "${family:-51}" --netlist "$PWD/$netlist" "$@" --save "$PWD/never.cdb"
        [ $status -eq 1 ] || fail "$netlist $*: exit status $status, expected 1: $(tail -3 job/err.txt)"
        [ "$(cat job/err.txt)" = "physopt_run: $PWD/$message" ] || fail "$netlist $*: $(cat job/err.txt)"
        [ ! -s job/out.txt ] || fail "$netlist $*: output before the refusal: $(head -3 job/out.txt)"
        [ ! -e never.cdb ] || fail "$netlist $*: a file was saved"
        set -- "$netlist" "$message"
    done
}
case $case in
qfbk_example)
    enter_work
    # s0: qfbk (bit 3), its register loading the pin en for good.
    sed -e '/^atom 5 CDB_ATOM_KSM_LCELL "s0" /s/bits=0x20000000/bits=0x20000008/' \
        -e '/^atom 5 /,/^atom 6 / s/^  in 13 DB_CLOCK src=4 global=4$/  in 7 DB_SYNCH_DATA src=0\
  in 8 DB_SYNCH_LOAD vcc\
&/' "$src/examples/counter_kesmin.cdb" >q.cdb
    grep -q '^atom 5 .* bits=0x20000008 ' q.cdb && grep -q '^  in 8 DB_SYNCH_LOAD vcc$' q.cdb || fail "no qfbk cell made"
    line=$(grep -n '^atom 5 ' q.cdb | cut -d: -f1)
    refused_by_every_job q.cdb "q.cdb:$line: atom 5 \"s0\": $qfbk_text"
    # With a DB_COMB_OUT that a new pin reads, the cell is sound.
    sed -e 's/^counters atom=9 oterm=9 /counters atom=10 oterm=10 /' \
        -e '/^atom 5 /,/^atom 6 / s/^  out 1 DB_REG_OUT id=7 name="s0"$/  out 0 DB_COMB_OUT id=9 name="s0c"\
&/' -e '$a\
atom 9 CDB_ATOM_PIN "s0c" setup\
  in 0 DB_IO_DATAIN src=9\
  out 2 DB_PADOUT id=10 name="s0c"' q.cdb >qc.cdb
    grep -q '^  out 0 DB_COMB_OUT id=9 name="s0c"$' qc.cdb || fail "no DB_COMB_OUT made"
    run sound --family 51 --netlist "$PWD/qc.cdb" --measures
    [ $status -eq 0 ] || fail "qc.cdb --measures: exit status $status: $(cat sound/err.txt)"
    grep -q '^check_atom_netlist: ok$' sound/out.txt || fail "qc.cdb: $(cat sound/fsyn_check_atom_netlist.txt)"
    for job in "--retime=" "--compile --measure --optimize retiming,resynthesis,replication --effort extra"; do
        case $job in
        --*=*) set -- "${job%%=*}" "${job#*=}" ;;
        *) set -- $job ;;
        esac
        run sound --family 51 --netlist "$PWD/qc.cdb" "$@"
        [ $status -eq 0 ] || fail "qc.cdb $*: exit status $status: $(tail -3 sound/err.txt)"
        grep -q '^internal errors: 0$' sound/out.txt || fail "qc.cdb $*: $(grep -m3 'internal error' sound/out.txt)"
        grep -q '^sim_check: ok' sound/out.txt || fail "qc.cdb $*: $(grep '^sim_check' sound/out.txt)"
    done
    ;;
qfbk_frisc)
    file=mcnc_frisc_k4.blif.gz
    need_bench_file
    enter_work
    run saved --family 51 --blif "$dir/$file" --save "$PWD/f51.cdb"
    [ $status -eq 0 ] || fail "saving frisc on 51: exit status $status"
    # A control-free register cell, only its register output used.
    grep -q '^atom 158 CDB_ATOM_KSM_LCELL "\[4310\]" bits=0x20000000 ' f51.cdb || fail "atom 158 changed"
    sed -e '/^atom 158 /s/bits=0x20000000/bits=0x20000008/' \
        -e '/^atom 158 /,/^atom 159 / s/^  in 2 DB_DATA_C src=2178$/  in 7 DB_SYNCH_DATA src=2178\
  in 8 DB_SYNCH_LOAD vcc/' f51.cdb >q.cdb
    grep -q '^  in 8 DB_SYNCH_LOAD vcc$' q.cdb || fail "no qfbk cell made"
    line=$(grep -n '^atom 158 ' q.cdb | cut -d: -f1)
    refused_by_every_job q.cdb "q.cdb:$line: atom 158 \"[4310]\": $qfbk_text"
    ;;
tied_notes)
    enter_work
    run measures --family 27 --netlist "$src/examples/latches_dorrel.cdb" --measures
    [ $status -eq 0 ] || fail "exit status $status: $(cat measures/err.txt)"
    grep -q '^check_atom_netlist: 3$' measures/out.txt || fail "$(grep '^check_atom_netlist' measures/out.txt)"
    findings=measures/fsyn_check_atom_netlist.txt
    [ "$(grep -c '^note: atom [0-9]* "[^"]*": data port DB_DATA_[A-G] tied to \(VCC\|GND\) (the LUT reads the constant)$' $findings)" -eq 3 ] ||
        fail "the tied inputs are not three notes: $(cat $findings)"
    ! grep -q '^fault: ' $findings || fail "faults: $(cat $findings)"
    ;;
carry_ring)
    enter_work
    family=46
    # Every other job with a word of its own (the loop splits on blanks).
    more_jobs="--place --timing --edits=30 --compile"
    fixture=$src/tests/host/fixtures/shift_reg_chain_46.cdb
    # The chain c0_shred5 -> 10 -> 15 -> 20 (atoms 19 to 22): the first
    # cell's open carry input takes the last cell's carry output, or the
    # last cell's carry input its own.
    grep -q '^atom 19 CDB_ATOM_VEXAN_LCELL_COMB "physopt|c0_shred5" ' "$fixture" || fail "atom 19 changed"
    sed -e '/^atom 19 /,/^atom 20 / s/^  in 7 DB_CARRY_IN$/  in 7 DB_CARRY_IN src=-19/' "$fixture" >ring.cdb
    sed -e '/^atom 22 /,/^atom 23 / s/^  in 7 DB_CARRY_IN src=-15$/  in 7 DB_CARRY_IN src=-19/' "$fixture" >self.cdb
    grep -c 'DB_CARRY_IN src=-19$' ring.cdb self.cdb | grep -qv ':1$' && fail "no ring made"
    tail_text="a chain is a simple path from a cell whose carry inputs are open or constant"
    refused_by_every_job ring.cdb "ring.cdb:$(grep -n '^atom 19 ' ring.cdb | cut -d: -f1): atom 19 \"physopt|c0_shred5\": carry input DB_CARRY_IN is driven by DB_CARRY_OUT of atom 22 \"physopt|c0_shred20\" and no chain head reaches the cell: it is on a carry ring or behind one; $tail_text"
    refused_by_every_job self.cdb "self.cdb:$(grep -n '^atom 22 ' self.cdb | cut -d: -f1): atom 22 \"physopt|c0_shred20\": carry input DB_CARRY_IN is driven by DB_CARRY_OUT of the cell itself (a carry ring of one cell); $tail_text"
    run sound --family 46 --netlist "$fixture" --measures
    [ $status -eq 0 ] || fail "the fixture --measures: exit status $status: $(cat sound/err.txt)"
    grep -q '^check_atom_netlist: ok$' sound/out.txt || fail "the fixture: $(grep '^check_atom_netlist' sound/out.txt)"
    ;;
*) fail "unknown case $case" ;;
esac
exit 0
