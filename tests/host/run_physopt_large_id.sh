#!/bin/sh
# A one-atom netlist whose atom has the id 1073741823, and a two-bit counter
# whose atoms have ids 0 to 8 but for one register at 1073741823, through
# the jobs of physopt_run, each under an address-space limit of 1 GiB: every
# table the jobs keep by atom id grows with the atoms present, not with the
# largest id or the span of the ids.  Each job ends with status 0.  (Release build only: the sanitizers
# reserve more address space than the limit.)
# With EXAMPLES (the examples folder): an example whose register sits at
# id 16777215 (the top of the netlist writer's dense tables) saved, retimed
# and swept; and examples with one register at 16777215, with their atom and
# term ids shifted to end at 1073741823 (the largest id a file holds) and
# spread over 0 .. 1073741823, their counters at the top, mapped to RAM,
# retimed and pipelined, each measured (sim_check: ok).  New atoms and terms
# then take free ids inside the range: a retimed netlist saves and reads
# back.
# Usage: run_physopt_large_id.sh PROGRAM WORK_DIR [EXAMPLES]
prog=$1; work=$2; examples=$3
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
printf 'cdb-netlist 1\natom 1073741823 CDB_ATOM_PIN "a" setup\n' > large_id.cdb
cat > far_apart.cdb <<'EOF'
cdb-netlist 1
counters atom=1073741824 oterm=9 new_oterm=-1
atom 0 CDB_ATOM_PIN "en" setup
  out 0 DB_PIN_OUT id=0 name="en"
atom 1 CDB_ATOM_PIN "clk" setup
  out 0 DB_PIN_OUT id=1 name="clk"
atom 2 CDB_ATOM_PIN "q0" setup
  in 0 DB_IO_DATAIN src=5
  out 2 DB_PADOUT id=2 name="q0"
atom 3 CDB_ATOM_PIN "q1" setup
  in 0 DB_IO_DATAIN src=6
  out 2 DB_PADOUT id=3 name="q1"
atom 4 CDB_ATOM_CLKBUF "clk~clkbuf" setup
  in 0 DB_CLKBUF_IN src=1
  out 0 DB_CLKBUF_OUT id=4 name="clk~clkbuf"
atom 5 CDB_ATOM_KSM_LCELL "s0" bits=0x20000000 lut=4:0x6666 setup reg_out=1
  in 0 DB_DATA_A src=0
  in 1 DB_DATA_B src=7
  in 13 DB_CLOCK src=4 global=4
  out 1 DB_REG_OUT id=7 name="s0"
atom 1073741823 CDB_ATOM_KSM_LCELL "s1" bits=0x20000000 lut=4:0x7878 setup reg_out=1
  in 0 DB_DATA_A src=0
  in 1 DB_DATA_B src=7
  in 2 DB_DATA_C src=8
  in 13 DB_CLOCK src=4 global=4
  out 1 DB_REG_OUT id=8 name="s1"
atom 7 CDB_ATOM_KSM_LCELL "q0~comb" bits=0x20000000 lut=4:0xaaaa setup
  in 0 DB_DATA_A src=7
  out 0 DB_COMB_OUT id=5 name="q0"
atom 8 CDB_ATOM_KSM_LCELL "q1~comb" bits=0x20000000 lut=4:0xaaaa setup
  in 0 DB_DATA_A src=8
  out 0 DB_COMB_OUT id=6 name="q1"
EOF
printf '43\t0\t-1\tDUMMY_NAME\t7.2\n46\t1\t-1\tDUMMY_NAME\n' > empty.psl
failed=0
netlist=large_id.cdb
# job FAMILY OPTION...: one job in a fresh folder.
job() {
    family=$1; shift
    rm -rf run && mkdir run || exit 1
    (cd run && ulimit -v 1048576 && exec "$prog" --family "$family" --netlist "../$netlist" "$@") >out.txt 2>&1
    status=$?
    if [ $status -ne 0 ]; then
        echo "FAILED: $netlist --family $family $*: status $status: $(tail -2 out.txt)"
        failed=1
    fi
}
for family in 6 27 12 46 51; do
    job $family
    job $family --place
    job $family --compile
    job $family --compile --measure
    job $family --sweep
    job $family --measures
    job $family --timing
    job $family --timing --ite
    job $family --bounds
    job $family --timing --bounds
    job $family --dup-sets
    job $family --retime ""
    job $family --compile --optimize retiming,resynthesis,replication,resplitting,ram,pipelining --effort extra
done
job 27 --edits 3
job 27 --edits 3 --log y.psl
job 27 --place --project P
job 27 --compile --project P
job 27 --compile --cluster-retry --back-annotate
job 27 --place --grid 8 --save s.cdb
job 27 --replay ../empty.psl
job 27 --read-log ../empty.psl
netlist=far_apart.cdb
for option in "" --place --compile "--compile --measure" --sweep --measures --timing "--timing --ite" --bounds \
        --dup-sets "--edits 3" "--place --grid 8 --save s.cdb"; do
    # shellcheck disable=SC2086 # the options split into words
    job 51 $option
done
job 51 --retime ""
job 51 --compile --measure --optimize retiming,resynthesis,replication,resplitting,ram,pipelining --effort extra
# Atom ids and output term ids renumbered: mode=top shifts them so that the
# largest is 1073741823, mode=spread spreads them evenly over 0 .. 1073741823
# in their order; the counters stand at the top.  The file is given twice
# (the first pass collects the ids, sorted by sort(1) into atom_ids.txt and
# term_ids.txt).
cat > renumber.awk <<'EOF'
function place(kind, file, n, v, i) {
    close("sort -n -u > " file)
    n = 0
    while ((getline v < file) > 0) sorted[++n] = v + 0
    close(file)
    for (i = 1; i <= n; i++)
        to[kind, sorted[i]] = mode == "top" ? sorted[i] + 1073741823 - sorted[n] : (n == 1 ? 1073741823 : int((i - 1) * (1073741823 / (n - 1))))
    delete sorted
}
FNR == NR {
    if ($1 == "atom" && $2 ~ /^[0-9]+$/) print $2 | "sort -n -u > atom_ids.txt"
    if ($1 == "out") for (f = 2; f <= NF; f++) if ($f ~ /^id=[0-9]+$/) print substr($f, 4) | "sort -n -u > term_ids.txt"
    next
}
FNR == 1 { place("atom", "atom_ids.txt"); place("term", "term_ids.txt") }
$1 == "counters" { print "counters atom=1073741824 oterm=1073741824 new_oterm=-1"; next }
{
    if ($1 == "atom" && $2 ~ /^[0-9]+$/) sub(/^atom [0-9]+ /, "atom " to["atom", $2 + 0] " ")
    rest = $0; done = ""
    while (match(rest, /(^| )(id|src)=[0-9]+/)) {
        token = substr(rest, RSTART, RLENGTH); done = done substr(rest, 1, RSTART - 1)
        rest = substr(rest, RSTART + RLENGTH); eq = index(token, "=")
        done = done substr(token, 1, eq) to["term", substr(token, eq + 1) + 0]
    }
    print done rest
}
EOF
if [ -n "$examples" ]; then
    sed 's/^counters atom=15 oterm=15/counters atom=16777216 oterm=16777216/; s/^atom 14 /atom 16777215 /; s/id=14 name="q"/id=16777215 name="q"/; s/src=14$/src=16777215/' \
        "$examples/parity_dorrel_k6.cdb" > id24.cdb || exit 1
    netlist=id24.cdb
    job 27 --save s.cdb
    job 27 --retime ""
    job 27 --sweep --save s.cdb
    job 27 --compile --save s.cdb
    # measured FAMILY OPTION...: a job that ends with sim_check: ok.
    measured() {
        job "$@"
        grep -q '^sim_check: ok' out.txt || { echo "FAILED: $netlist --family $*: $(grep -m1 sim_check out.txt)"; failed=1; }
    }
    sed 's/^counters atom=11 oterm=11/counters atom=16777216 oterm=16777216/; s/^atom 9 /atom 16777215 /; s/id=9 name="q1"/id=16777215 name="q1"/; s/src=9$/src=16777215/' \
        "$examples/fsm_counter_vexan.cdb" > fsm_id24.cdb || exit 1
    for mode in top spread; do
        for example in fsm_counter_vexan mac_ram_blv; do
            awk -v mode=$mode -f renumber.awk "$examples/$example.cdb" "$examples/$example.cdb" > ${example}_$mode.cdb || exit 1
            [ ! -e "$examples/$example.cdb.clocks" ] || cp "$examples/$example.cdb.clocks" ${example}_$mode.cdb.clocks
        done
    done
    grep -q '^atom 1073741823 ' fsm_counter_vexan_spread.cdb && grep -q '^atom 0 ' fsm_counter_vexan_spread.cdb ||
        { echo "FAILED: the spread netlist"; exit 1; }
    for netlist in fsm_id24.cdb fsm_counter_vexan_top.cdb fsm_counter_vexan_spread.cdb; do
        measured 46 --ram-map "NI=1:FOM=-50000" --cfg fsyn_netlist_sweeper=on
        measured 46 --retime ""
        measured 46 --async-reset rst_new --pipe-async "" --measure
    done
    for netlist in mac_ram_blv_top.cdb mac_ram_blv_spread.cdb; do
        measured 6 --retime ""
        # The pipelining adds atoms and terms: they take free ids a file
        # holds, so the saved netlist reads back, is measured against, and
        # is retimed again.
        rm -f piped.cdb
        measured 6 --async-reset rst_new --pipe-async "" --measure --save ../piped.cdb
        [ "$(grep -c '^atom ' piped.cdb)" -gt "$(grep -c '^atom ' $netlist)" ] ||
            { echo "FAILED: $netlist: no atom added"; failed=1; }
        awk '$1 == "atom" && ($2 + 0 < 0 || $2 + 0 > 1073741823) { bad = 1 } END { exit bad }' piped.cdb ||
            { echo "FAILED: $netlist: an atom id past the range"; failed=1; }
        given=$netlist
        netlist=piped.cdb
        measured 6 --retime ""
        netlist=$given
    done
fi
# A netlist of thousands of atoms (2000 registers, each fed by a 4-input
# LUT of neighbouring registers, in short combinational chains), saved with
# dense ids and with its ids spread over 0 .. 1073741823 (one atom every
# 260000 ids): --place, --timing and --retime take at most three times the
# dense run's peak resident memory (measured by /usr/bin/time when it is
# there), and the retimed netlist is measured (sim_check: ok).
awk -v n=2000 'BEGIN {
    print ".model spread"
    print ".inputs clk a0 a1 a2 a3"
    printf ".outputs"
    for (k = 0; k < 16; k++) printf " y%d", k
    print ""
    for (i = 0; i < n; i++) {
        side = i % 8 ? "d" (i - 1) : "r" ((i + n - 2) % n)
        print ".names r" ((i + n - 1) % n) " " side " r" ((7 * i + 3) % n) " a" (i % 4) " d" i
        for (v = 0; v < 16; v++)
            if ((int(v / 8) + int(v / 4) + int(v / 2) + v) % 2) print int(v / 8) % 2 int(v / 4) % 2 int(v / 2) % 2 v % 2 " 1"
        print ".latch d" i " r" i " re clk 0"
    }
    for (k = 0; k < 16; k++) print ".names r" (k * int(n / 16)) " y" k "\n1 1"
    print ".end"
}' > ring.blif || exit 1
"$prog" --family 12 --blif ring.blif --save ring.cdb >/dev/null 2>&1 || { echo "FAILED: ring.blif not saved"; exit 1; }
awk -v mode=spread -f renumber.awk ring.cdb ring.cdb > ring_spread.cdb || exit 1
[ "$(grep -c '^atom ' ring_spread.cdb)" -ge 4000 ] &&
    awk '$1 == "atom" && $2 + 0 > 1073000000 { top = 1 } END { exit !top }' ring_spread.cdb ||
    { echo "FAILED: the spread ring netlist"; exit 1; }
timer=
/usr/bin/time -f %M -o peak.txt true 2>/dev/null && [ -s peak.txt ] && timer="/usr/bin/time -f %M -o ../peak.txt"
# peaked OPTION...: the job on ring.cdb and ring_spread.cdb; the second's
# peak resident memory at most three times the first's.
peaked() {
    dense=
    for netlist in ring.cdb ring_spread.cdb; do
        rm -rf run peak.txt && mkdir run || exit 1
        # shellcheck disable=SC2086 # the timer splits into words
        (cd run && ulimit -v 1048576 && exec $timer "$prog" --family 12 --netlist "../$netlist" "$@") >out.txt 2>&1
        status=$?
        if [ $status -ne 0 ]; then
            echo "FAILED: $netlist --family 12 $*: status $status: $(tail -2 out.txt)"
            failed=1
        elif grep -q '^internal errors: [1-9]' out.txt; then
            echo "FAILED: $netlist --family 12 $*: $(grep -m1 '^internal errors' out.txt)"
            failed=1
        fi
        case "$*" in *--measure*) grep -q '^sim_check: ok' out.txt ||
            { echo "FAILED: $netlist --family 12 $*: $(grep -m1 sim_check out.txt)"; failed=1; } ;; esac
        [ -n "$timer" ] || continue
        peak=$(tail -1 peak.txt)
        if [ -z "$dense" ]; then
            dense=$peak
        elif [ "$peak" -gt $((3 * dense)) ]; then
            echo "FAILED: ring_spread.cdb --family 12 $*: peak $peak kB, dense $dense kB"
            failed=1
        fi
    done
}
peaked --place
peaked --timing --delay-model unit
peaked --delay-model unit --retime "" --measure
[ $failed -eq 0 ] || exit 1
echo "ok"
