#!/bin/sh
# Retiming beside clock-domain crossings, with the synchronizer check on:
# two measured runs of one command in folders of their own below WORK_DIR,
# each with exit 0, no internal error and sim_check ok, saving the same
# netlist and writing the same trace; the check of every flow counted no
# error, and every register that feeds another clock domain or is fed from
# one is still in the saved netlist under its name.
#   PROGRAM SOURCE_DIR WORK_DIR FAMILY NETLIST ARGS CROSSING_REGISTERS
# NETLIST is relative to SOURCE_DIR; ARGS is one argument, the job's options
# as the shell reads them; CROSSING_REGISTERS the instance names, separated
# by spaces.
. "$(dirname "$0")/physopt_run_helpers.sh"
fail() { echo "FAILED: $*"; exit 1; }
prog=$1; src=$2; work=$3; family=$4; netlist=$5; args=$6; crossing=$7
enter_work
eval "set -- $args"
for r in r1 r2; do
    measured $r --family "$family" --netlist "$src/$netlist" "$@" --cfg fsyn_use_drc=on --cfg fsyn_debug_msg=on \
        --save out.cdb
done
checks=$(grep -c ' total errors\{0,1\}, ' r1/fsyn_debug_dump.txt)
[ "$checks" -gt 0 ] || fail "no synchronizer check ran"
bad=$(grep ' total errors\{0,1\}, ' r1/fsyn_debug_dump.txt | grep -v '^0 total errors, ')
[ -z "$bad" ] || fail "the synchronizer check found: $(grep -e 'synchronizer reclassification error' r1/fsyn_debug_dump.txt | grep -v '^0 ')"
for name in $crossing; do
    grep -q "^atom [0-9]* [A-Z_]* \"$name\" " r1/out.cdb || fail "register $name was moved"
done
same_runs r1 r2
echo "$checks synchronizer checks, 0 errors"
grep -e '^fom_after: ' -e '^sim_check: ' -e '^internal errors: ' r1/out.txt
cd / && rm -rf "$work"
echo "ok"
