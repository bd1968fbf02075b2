#!/bin/sh
# Checks physopt_run's --measures and --seed options.
# Usage: run_physopt_measures.sh PROGRAM BENCH_DIR NETLIST_FILE WORK_DIR
#  - bad values of --seed, or --measures given twice, end with status 2 and
#    write nothing (the --save file stays absent);
#  - on sha1_k6 (family 27), when present: the measure lines come after the
#    engine summary and before "teardown: done", the logic-cell and register
#    counts equal "luts:" and "registers:", and two runs print the same.
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; netlist=$3; work=$4
. "$(dirname "$0")/physopt_run_helpers.sh"
mkdir -p "$work" && cd "$work" || exit 1
saved="$work/physopt_measures_saved.cdb"
for args in "--seed 100001" "--seed -1" "--seed 1x" "--seed" "--measures --measures" "--seed 1 --seed 2"; do
    rm -f "$saved"
    # shellcheck disable=SC2086
    "$prog" --family 12 --netlist "$netlist" --save "$saved" $args >/dev/null 2>&1
    rc=$?
    if [ "$rc" -ne 2 ]; then echo "'$args': exit status $rc, not 2"; exit 1; fi
    if [ -e "$saved" ]; then echo "'$args': a file was written"; exit 1; fi
done
out=$("$prog" --family 12 --netlist "$netlist" --seed 0 --measures) || { echo "$out"; exit 1; }
echo "$out" | grep -q '^les_in_netlist: 4$' || { echo "$out"; echo "les_in_netlist of the example"; exit 1; }
# The netlist check names the atom of each finding and says fault or note:
# a constant ".names zero" (no inputs) is legal, a note.
printf '.model k\n.inputs a\n.outputs y\n.names zero\n.names a zero y\n11 1\n.end\n' >const.blif
out=$("$prog" --family 12 --blif const.blif --measures) || { echo "$out"; exit 1; }
findings=$(cat fsyn_check_atom_netlist.txt) || exit 1
echo "$findings" | grep -Eq '^note: atom [0-9]+ "zero": has 0 iterm \(no inputs: a constant\)$' ||
    { echo "$findings"; echo "the constant's finding"; exit 1; }
echo "$findings" | grep -Ev '^(fault|note): atom [0-9]+ ' && { echo "a finding without its kind and atom"; exit 1; }
rm -f const.blif fsyn_check_atom_netlist.txt

if [ ! -f "$dir/sha1_k6.blif.gz" ]; then
    echo "benchmark netlist sha1_k6.blif.gz not found (set PHYSOPT_BENCH_DIR): skipped"
    exit 77
fi
one=$("$prog" --family 27 --blif "$dir/sha1_k6.blif.gz" --measures --seed 3) || { echo "$one"; exit 1; }
two=$("$prog" --family 27 --blif "$dir/sha1_k6.blif.gz" --measures --seed 3) || { echo "$two"; exit 1; }
echo "$one"
[ "$(echo "$one" | untimed)" = "$(echo "$two" | untimed)" ] || { echo "two runs differ"; exit 1; }
# The measures stand, in order, between the summary's last line and the teardown.
order=$(echo "$one" | sed -n '/^flat flow: /,/^teardown: done$/p' | cut -d: -f1 | tr '\n' ' ')
expected="flat flow les_in_netlist ffs_in_netlist early_vslots back_annotated_fraction check_atom_netlist timing_stability teardown "
case "$order" in
    "flat flow les_in_netlist ffs_in_netlist early_vslots back_annotated_fraction check_atom_netlist timing_stability "*"teardown ") ;;
    *) echo "order: $order (expected $expected)"; exit 1 ;;
esac
luts=$(echo "$one" | sed -n 's/^luts: //p')
regs=$(echo "$one" | sed -n 's/^registers: //p')
les=$(echo "$one" | sed -n 's/^les_in_netlist: //p')
ffs=$(echo "$one" | sed -n 's/^ffs_in_netlist: //p')
[ -n "$les" ] && [ "$luts" = "$les" ] && [ "$regs" = "$ffs" ] || { echo "counts differ: $luts/$les $regs/$ffs"; exit 1; }
echo "$one" | grep -q '^back_annotated_fraction: 0\.000000$' || { echo "back-annotated fraction"; exit 1; }
echo "$one" | grep -Eq '^check_atom_netlist: (ok|[1-9][0-9]*)$' || { echo "check_atom_netlist line"; exit 1; }
echo "$one" | grep -Eq '^timing_stability: [0-9]+\.[0-9]{6}$' || { echo "timing_stability line"; exit 1; }
# Another seed perturbs the estimates differently.
four=$("$prog" --family 27 --blif "$dir/sha1_k6.blif.gz" --measures --seed 4) || { echo "$four"; exit 1; }
s3=$(echo "$one" | sed -n 's/^timing_stability: //p')
s4=$(echo "$four" | sed -n 's/^timing_stability: //p')
[ "$s3" != "$s4" ] || { echo "seeds 3 and 4 give the same timing stability $s3"; exit 1; }
exit 0
