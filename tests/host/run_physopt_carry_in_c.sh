#!/bin/sh
# Cells whose C reads the open carry-in while DB_DATA_C holds a signal
# (family 51: bit 28 set; 12, 13, 39: bit 29 clear): every copy of such a
# cell, and every edit of it, computes what the cell computes.  In a folder
# of its own:
#   PROGRAM SRC_DIR WORK_DIR FAMILY FIXTURE CELLS [--tie-b] JOB...
# The fixture (tests/host/fixtures, a BLIF) is imported on FAMILY and saved;
# the cells CELLS names (instance names, or "every-other": every other LUT
# cell in file order) are edited so where DB_DATA_C is driven and no carry-in
# is (with --tie-b their DB_DATA_B is also tied to VCC); then each JOB runs on it with unit delays at 3000 ps and
# --compile --measure and ends clean.  A JOB is a test string,
# "sweeper:S" (test string S with the netlist sweeper on), "optimize"
# (retiming, resynthesis, replication and resplitting at extra effort) or
# "copies:S" (test string S without --measure, saved: every copy the host
# made of a cell, "<name>_HOST_DUP", holds the cell's bits and DB_DATA_C
# source).
. "$(dirname "$0")/physopt_run_helpers.sh"
prog=$1; src=$2; work=$3; family=$4; fixture=$5; cells=$6
shift 6
tie_b=0
if [ "$1" = --tie-b ]; then tie_b=1; shift; fi
enter_work
"$prog" --family "$family" --blif "$src/tests/host/fixtures/$fixture" --save full.cdb > save.out 2>&1 ||
    { cat save.out; exit 1; }
awk -v cells=" $cells " -v family="$family" -v tie_b=$tie_b '
function flush() {
    if (!held) return
    if (edit && dc && !ci) {
        if (family == 51) sub(/ bits=0x20000000/, " bits=0x30000000", line)
        else sub(/ bits=0x20000000/, "", line)
        ++edited
        if (tie_b) for (i = 1; i <= n; i++) if (body[i] ~ /^  in [0-9]+ DB_DATA_B src=/) sub(/ src=[^ ]*/, " vcc", body[i])
    }
    print line
    for (i = 1; i <= n; i++) print body[i]
    held = 0
}
$1 == "atom" {
    flush()
    lut = $3 ~ /LCELL/ && / bits=0x20000000/
    if (cells == " every-other ") edit = lut && (++luts % 2 == 1)
    else edit = index(cells, " " substr($4, 2, length($4) - 2) " ") > 0
    held = 1; line = $0; n = 0; dc = 0; ci = 0
    next
}
held && $1 == "in" && $3 == "DB_DATA_C" && $4 ~ /^src=/ { dc = 1 }
held && $1 == "in" && $3 == "DB_CARRY_IN" && $4 ~ /^src=/ { ci = 1 }
held { body[++n] = $0; next }
{ print }
END { flush(); if (!edited) { print "no cell edited" > "/dev/stderr"; exit 1 } }' full.cdb > one.cdb || exit 1
n=0
for job in "$@"; do
    n=$((n + 1))
    case $job in
    optimize)
        run $n --family "$family" --netlist ../one.cdb --delay-model unit --period 3000 --compile --measure \
            --optimize retiming,resynthesis,replication,resplitting --effort extra ;;
    sweeper:*)
        run $n --family "$family" --netlist ../one.cdb --delay-model unit --period 3000 --compile --measure \
            --test-string "${job#sweeper:}" --cfg fsyn_netlist_sweeper=on ;;
    copies:*)
        run $n --family "$family" --netlist ../one.cdb --delay-model unit --period 3000 --compile \
            --test-string "${job#copies:}" --save out.cdb
        [ $status -eq 0 ] || { cat $n/err.txt; echo "$job: exit status $status"; exit 1; }
        grep -q '^internal errors: 0$' $n/out.txt || { echo "$job: internal errors"; exit 1; }
        # Each atom: its name, bits and DB_DATA_C source; each copy against
        # the cell it copies.
        awk '
$1 == "atom" { name = $4; sub(/^"(physopt\|)?/, "", name); sub(/"$/, "", name)
               bits[name] = "0"; if (match($0, / bits=0x[0-9a-f]+/)) bits[name] = substr($0, RSTART + 6, RLENGTH - 6) }
$1 == "in" && $3 == "DB_DATA_C" { c[name] = $4; sub(/:.*/, "", c[name]) }
END { for (x in bits) if (x ~ /_HOST_DUP$/) { o = x; sub(/_HOST_DUP$/, "", o)
          if (!(o in bits)) continue
          ++copies
          if (bits[x] != bits[o] || c[x] != c[o]) { print "copy " x ": bits " bits[x] " C " c[x] ", its cell " o ": bits " bits[o] " C " c[o]; bad = 1 } }
      print copies + 0 " copies of cells"; exit bad }' $n/out.cdb || exit 1
        echo "$job: every copy as its cell"
        continue ;;
    *)
        run $n --family "$family" --netlist ../one.cdb --delay-model unit --period 3000 --compile --measure \
            --test-string "$job" ;;
    esac
    echo "$job:"
    clean_end $n/out.txt
done
exit 0
