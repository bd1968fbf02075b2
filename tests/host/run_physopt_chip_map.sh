#!/bin/sh
# The chip map the late flow finds after a clustering flow, and the location
# check after RAM mapping: two measured runs of one command in folders of
# their own below WORK_DIR, each with exit 0, no internal error and
# sim_check ok, saving the same netlist and writing the same trace.
#   late_ale PROGRAM SOURCE_DIR WORK_DIR FAMILY NETLIST ARGS: a compile
#     whose late flow rewires (6-input rewiring asks the ALE partner of every
#     cell it swaps) after the cluster-retry or the post-clustering flow; the
#     rewiring ran.
#   ram_located PROGRAM SOURCE_DIR WORK_DIR FAMILY NETLIST ARGS: a RAM
#     mapping with fsyn_check_atom_locations on; it made at least one memory.
# NETLIST is relative to SOURCE_DIR (.blif imported, anything else loaded);
# ARGS is one argument, the job's options as the shell reads them.
. "$(dirname "$0")/physopt_run_helpers.sh"
fail() { echo "FAILED: $*"; exit 1; }
mode=$1; prog=$2; src=$3; work=$4; family=$5; netlist=$6; args=$7
case $netlist in
*.blif) input="--blif $src/$netlist" ;;
*) input="--netlist $src/$netlist" ;;
esac
enter_work
eval "set -- $args"
for r in r1 r2; do
    measured $r --family "$family" $input "$@" --cfg fsyn_debug_msg_full=on --save out.cdb
done
same_runs r1 r2
case $mode in
late_ale)
    grep -q 'Physical synthesis algorithm local logic rewiring complete' r1/out.txt || fail "no rewiring ran"
    ;;
ram_located)
    [ "$(value memories_created r1)" -gt 0 ] || fail "no memory made: $(grep '^memories_created' r1/out.txt)"
    ;;
*) fail "unknown mode $mode" ;;
esac
grep -e '^fom_after: ' -e '^memories_created: ' -e '^sim_check: ' -e '^internal errors: ' r1/out.txt
echo "ok"
