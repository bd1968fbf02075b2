#!/bin/sh
# Manual operations from an operations file (fsyn_read_manual_ops_file) on
# every kind of atom the file can name, in a folder of its own; each run
# --compile --measure with the test string given, and a clean end: exit 0,
# "sim_check: ok" and "internal errors: 0".
#   one PROGRAM SRC_DIR WORK_DIR FAMILY INPUT TEST_STRING OPS TRACE
#       The operations OPS (lines "op id" joined by ",") on INPUT (a BLIF
#       or netlist below SRC_DIR); the engine's trace holds the line TRACE.
#   kinds PROGRAM SRC_DIR WORK_DIR FAMILY INPUT TEST_STRING...
#       The first atom of each kind of INPUT (its class, its output ports,
#       whether it names a register output, its bits), and ids no atom has:
#       each of fp, bp, demux, split and resyn on it alone, then all five in
#       one file, with each test string.
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; src=$3; work=$4; family=$5; input=$6
shift 6
case $input in
*.blif) load="--blif" ;;
*) load="--netlist" ;;
esac
enter_work
# One run in folder $1 of the operations file $2 with test string $3.
manual_run() {
    mkdir -p "$1" && printf '%s\n' "$2" | tr ',' '\n' > "$1/fsyn_manual.txt"
    run "$1" --family "$family" $load "$src/$input" --compile --measure --cfg fsyn_read_manual_ops_file=on \
        --test-string "$3" --trace
    echo "$1: $(echo "$2" | tr ',' ' ') in $3:"
    clean_end "$1/out.txt"
}
case $mode in
one)
    manual_run 1 "$2" "$1"
    grep -q -F "trace: $3" 1/out.txt || { echo "no trace line: $3"; exit 1; }
    echo "trace: $3"
    ;;
kinds)
    if [ $load = --blif ]; then
        "$prog" --family "$family" --blif "$src/$input" --save in.cdb > save.out 2>&1 || { cat save.out; exit 1; }
        netlist=in.cdb
    else
        netlist=$src/$input
    fi
    ids=$(awk '
function flush() { if (id != "" && !(key in seen)) { seen[key] = 1; printf "%s ", id } }
$1 == "atom" { flush(); id = $2; key = $3 (/ reg_out=/ ? " reg" : ""); if (match($0, / bits=0x[0-9a-f]+/)) key = key substr($0, RSTART, RLENGTH); next }
$1 == "out" { for (i = 2; i <= NF; i++) if ($i ~ /^DB_/) { key = key " " $i; break } }
END { flush() }' "$netlist")
    n=0
    for id in $ids 99999 -1; do
        for ops in "fp $id" "bp $id" "demux $id" "split $id" "resyn $id" "fp $id,bp $id,demux $id,split $id,resyn $id"; do
            for ts in "$@"; do
                n=$((n + 1))
                (manual_run $n "$ops" "$ts") > $n.txt || { cat $n.txt; exit 1; }
                rm -rf $n $n.txt
            done
        done
    done
    echo "$n runs on the atoms $ids"
    ;;
*) echo "unknown mode $mode"; exit 2 ;;
esac
exit 0
