#!/bin/sh
# A carry chain whose head's carry-in is open, a state the loader takes,
# through the algorithms that meet chain cells they cannot handle (a 6-input
# retiming push on a cell that uses DB_DATA_E, RAM mapping of a cluster that
# reads a carry-out): the cell is left alone and the run ends clean.  In a
# folder of its own:
#   PROGRAM SRC_DIR WORK_DIR FAMILY FIXTURE CELLS JOB...
# The fixture (tests/host/fixtures, a BLIF) is imported on FAMILY and saved;
# the cells CELLS names (instance names, in chain order) are linked carry-out
# to carry-in, the first one's carry-in open; then each JOB ("retime" or
# "ram-map") runs on it with unit delays at 3000 ps and --compile --measure
# and ends with exit 0, "sim_check: ok" and "internal errors: 0".
. "$(dirname "$0")/physopt_run_helpers.sh"
prog=$1; src=$2; work=$3; family=$4; fixture=$5; cells=$6
shift 6
enter_work
"$prog" --family "$family" --blif "$src/tests/host/fixtures/$fixture" --save full.cdb > save.out 2>&1 ||
    { cat save.out; exit 1; }
awk -v cells="$cells" '
BEGIN { n = split(cells, order, " "); for (i = 1; i <= n; i++) pos[order[i]] = i }
function flush() {
    if (!held) return
    print line
    for (i = 1; i <= m; i++) print body[i]
    if (at) {
        print "  in DB_CARRY_IN" (at > 1 ? " src=" (900000 + at - 1) : "")
        print "  out DB_CARRY_OUT id=" (900000 + at)
        ++linked
    }
    held = 0
}
$1 == "atom" {
    flush()
    name = substr($4, 2, length($4) - 2)
    at = (name in pos) ? pos[name] : 0
    held = 1; line = $0; m = 0
    next
}
held && ($1 == "in" || $1 == "out") { body[++m] = $0; next }
{ flush(); print }
END { flush(); if (linked != n) { print "linked " linked + 0 " of " n " cells" > "/dev/stderr"; exit 1 } }' full.cdb > chain.cdb || exit 1
[ -f full.cdb.clocks ] && cp full.cdb.clocks chain.cdb.clocks
n=0
for job in "$@"; do
    n=$((n + 1))
    case $job in
    retime) run $n --family "$family" --netlist ../chain.cdb --delay-model unit --period 3000 --compile --measure \
                --retime '' ;;
    ram-map) run $n --family "$family" --netlist ../chain.cdb --delay-model unit --period 3000 --compile --measure \
                 --ram-map '' ;;
    *) echo "unknown job $job"; exit 1 ;;
    esac
    echo "$job:"
    clean_end $n/out.txt
done
exit 0
