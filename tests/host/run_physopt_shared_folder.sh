#!/bin/sh
# Compiles running at once in one folder: eight measured compiles of the
# README's optimising example start together in WORK_DIR, twice.  Their
# netlist-state files are each reserved under a free name, and a name one
# compile frees may at once be another's: every compile ends exit 0 with no
# internal error and sim_check ok, and no state file is left.
# Usage: run_physopt_shared_folder.sh PROGRAM EXAMPLES_DIR WORK_DIR
prog=$1; examples=$2; work=$3
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
fail() { echo "FAILED: $*"; exit 1; }
for round in 1 2; do
    pids=
    for i in 1 2 3 4 5 6 7 8; do
        "$prog" --family 12 --blif "$examples/fixture_a_poma_k4.blif" --compile --measure \
            --optimize retiming,resynthesis,replication --effort extra --period 2000 >out$i.txt 2>err$i.txt &
        pids="$pids $!"
    done
    i=0
    for pid in $pids; do
        i=$((i + 1))
        wait "$pid" || fail "round $round, compile $i: exit status $?: $(grep -m3 '^internal error' out$i.txt) $(tail -2 err$i.txt)"
        grep -q '^internal errors: 0$' out$i.txt || fail "round $round, compile $i: $(grep -m3 '^internal error' out$i.txt)"
        grep -q '^sim_check: ok (2000 cycles)$' out$i.txt || fail "round $round, compile $i: $(grep '^sim_check' out$i.txt)"
    done
    left=$(ls | grep -c '^ruve_atom_save_restore_')
    [ "$left" -eq 0 ] || fail "round $round: $left state files left"
    echo "round $round: 8 compiles at once, each exit 0, sim_check ok"
done
exit 0
