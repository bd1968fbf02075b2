#!/bin/sh
# Jobs stopped by SIGTERM, SIGINT and SIGHUP: each dies by the signal (the
# shell's status 128+N), says so in one line, and leaves its folder as it
# found it: no staged temporary, no state file of the engine, nothing under
# db/, no project folder; the inputs and the existing --save target byte for
# byte as they were.
#
# Mode "points": the job sends itself the signal at a named polling point
# (PHYSOPT_TEST_STOP_AT), on the project's fixtures; a signal after the
# outputs are renamed into place, or while the program exits after its
# job, stops nothing.  Mode "kill": a compile of
# a benchmark netlist killed from outside once its first engine state file
# appears (exit 77, skipped, without the netlist).
# Usage: run_physopt_stop_signals.sh points|kill PROGRAM SOURCE_DIR BENCH_DIR WORK_DIR
mode=$1; prog=$2; src=$3; bench=${PHYSOPT_BENCH_DIR:-$4}; work=$5
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# A fresh folder $1 with the inputs and an old --save target.
prepare() {
    rm -rf "$1" && mkdir -p "$1" || exit 1
    cp "$src/tests/host/fixtures/accumulator.blif" "$1/in.blif" || exit 1
    cp "$src/examples/parity_dorrel_k6.cdb" "$1/in.cdb" || exit 1
    echo "old bytes of out.cdb" >"$1/out.cdb"
    (cd "$1" && find . | sort >../listing.before && cksum in.blif in.cdb out.cdb >../sums.before)
}
# The checks after a stopped run in folder $1 whose status was $status, for
# signal $2 (TERM, INT, HUP) of number $3.
check_stopped() {
    [ "$status" -eq $((128 + $3)) ] || fail "$1: exit status $status, not $((128 + $3)) (SIG$2): $(tail -3 "$1.err")"
    [ "$(grep -c 'stopped by' "$1.err")" -eq 1 ] &&
        grep -qx "physopt_run: stopped by SIG$2; nothing was saved" "$1.err" ||
        fail "$1: not one line saying the job was stopped: $(cat "$1.err")"
    (cd "$1" && find . | sort >../listing.after && cksum in.blif in.cdb out.cdb >../sums.after)
    cmp -s listing.before listing.after || fail "$1: the folder changed: $(diff listing.before listing.after)"
    cmp -s sums.before sums.after || fail "$1: an input or the old output changed"
}
# Runs the job of the remaining arguments in folder $1, stopped by SIG$2 at
# polling point $3 (of number $4).  The same job killed there first (SIGKILL:
# nothing unwinds) must leave files behind that match the pattern $5 (find
# -path), so that the row shows the stop removing them.
stopped_at() {
    folder=$1; sig=$2; point=$3; number=$4; left=$5
    shift 5
    prepare "$folder.killed"
    (cd "$folder.killed" && PHYSOPT_TEST_STOP_AT="$point:KILL" exec "$prog" "$@") >/dev/null 2>&1
    status=$?
    [ "$status" -eq 137 ] || fail "$folder: not killed at '$point' (status $status)"
    found=$(cd "$folder.killed" && find . -path "$left" | sort | tr '\n' ' ')
    [ -n "$found" ] || fail "$folder: nothing matching '$left' left by a job killed at '$point'"
    prepare "$folder"
    (cd "$folder" && PHYSOPT_TEST_STOP_AT="$point:$sig" exec "$prog" "$@") >"$folder.out" 2>"$folder.err"
    status=$?
    check_stopped "$folder" "$sig" "$number"
    echo "$folder: stopped by SIG$sig at '$point' (killed there it leaves $found): ok"
}

# Runs the job of the remaining arguments in folder $1, sent SIG$2 at test
# point $3, which comes once outputs are in place: "renamed" (after a set of
# its outputs is renamed into place) or "exit" (the job is over and the
# program exits).  That is no stop: the job ends as it does alone (status 0,
# the same report but for its times, the same files byte for byte), and its
# standard error is $4
# exactly.  The same job killed at the point first (SIGKILL: status 137)
# shows the point reached once output $5 is written: that file holds the
# bytes it holds after the job alone.
not_stopped_at() {
    folder=$1; sig=$2; point=$3; said=$4; written=$5
    shift 5
    prepare "$folder.alone"
    (cd "$folder.alone" && exec "$prog" "$@") >"$folder.alone.out" 2>"$folder.alone.err" ||
        fail "$folder: the job alone failed: $(cat "$folder.alone.err")"
    prepare "$folder.killed"
    (cd "$folder.killed" && PHYSOPT_TEST_STOP_AT="$point:KILL" exec "$prog" "$@") >/dev/null 2>&1
    status=$?
    [ "$status" -eq 137 ] || fail "$folder: not killed at '$point' (status $status)"
    cmp -s "$folder.alone/$written" "$folder.killed/$written" ||
        fail "$folder: killed at '$point', $written is not the one the job writes alone"
    prepare "$folder"
    (cd "$folder" && PHYSOPT_TEST_STOP_AT="$point:$sig" exec "$prog" "$@") >"$folder.out" 2>"$folder.err"
    status=$?
    [ "$status" -eq 0 ] || fail "$folder: exit status $status for a job whose outputs were written (SIG$sig at '$point')"
    [ "$(cat "$folder.err")" = "$said" ] || fail "$folder: the standard error is not '$said': $(cat "$folder.err")"
    difference=$(same_untimed "$folder.alone.out" "$folder.out") || fail "$folder: the report differs: $difference"
    diff -r "$folder.alone" "$folder" >/dev/null || fail "$folder: the files differ from the job's alone: $(diff -r "$folder.alone" "$folder")"
    grep -q '^cdb-netlist' "$folder/out.cdb" || fail "$folder: out.cdb was not saved"
    echo "$folder: SIG$sig at '$point' (killed there, $written is written) stops nothing: ok"
}

if [ "$mode" = points ]; then
    # A signal once the outputs are in place: a save (and its clock file),
    # and a log job's change log and save; one line says it came late.
    late="arrived after the outputs were written; they are complete"
    not_stopped_at save_renamed TERM renamed "physopt_run: SIGTERM $late" out.cdb --family 27 --blif in.blif --save out.cdb
    not_stopped_at timing_save_renamed INT renamed "physopt_run: SIGINT $late" out.cdb \
        --family 27 --netlist in.cdb --timing --save out.cdb
    not_stopped_at log_renamed HUP renamed "physopt_run: SIGHUP $late" out.psl \
        --family 6 --blif in.blif --edits 20 --log out.psl --save out.cdb
    # A signal while the program exits, after its job: a save, a log job;
    # nothing on the standard error.
    not_stopped_at save_exit TERM exit "" out.cdb --family 27 --blif in.blif --save out.cdb
    not_stopped_at log_exit INT exit "" out.psl --family 6 --blif in.blif --edits 20 --log out.psl --save out.cdb
    # A save: while the temporary is being written, and before the rename.
    stopped_at save_stage TERM stage 15 './out.cdb.tmp*' --family 27 --blif in.blif --save out.cdb
    stopped_at save_commit INT commit 2 './out.cdb.tmp*' --family 27 --netlist in.cdb --timing --save out.cdb
    # A compile that keeps netlist states on disk and change logs under db/
    # (the migration partner): stopped at its placement (the early netlist
    # kept on disk), between its flows (the logs of the first flows made),
    # and at its commit.
    compile="--family 27 --blif in.blif --compile --migration 6 --optimize retiming --measure --save out.cdb"
    stopped_at compile_place HUP place 1 './ruve_atom_save_restore_*' $compile
    stopped_at compile_late TERM "flow 4" 15 './db/*.kas' $compile
    stopped_at compile_commit TERM commit 15 './Q/db' $compile --project Q
    # Its project's manifest is the first of its outputs renamed into place.
    not_stopped_at compile_renamed TERM renamed "physopt_run: SIGTERM $late" Q/project.pjc $compile --project Q
    # The project folders a job made (two levels) go too.
    stopped_at compile_project INT "flow 2" 2 './P/Q/db' $compile --project P/Q
    stopped_at place_project HUP place 1 './P' --family 27 --netlist in.cdb --place --project P --save out.cdb
    # A signal the caller ignores stays ignored: the job ends as usual.
    prepare ignored
    (cd ignored && trap '' HUP && PHYSOPT_TEST_STOP_AT="commit:HUP" exec "$prog" --family 27 --blif in.blif --save out.cdb) \
        >ignored.out 2>ignored.err
    status=$?
    [ "$status" -eq 0 ] || fail "ignored: exit status $status: $(cat ignored.err)"
    grep -q 'cdb-netlist' ignored/out.cdb || fail "ignored: out.cdb not saved"
    echo "ignored: a job whose caller ignores SIGHUP runs to its end: ok"
    exit 0
fi

# Mode kill: the migration compile of sha1 (a few seconds) killed from
# outside once its first netlist state is on disk, by SIGTERM and by SIGHUP
# (a shell starts a background job with SIGINT ignored).
if [ ! -f "$bench/sha1_k6.blif.gz" ]; then
    echo "benchmark netlist sha1_k6.blif.gz not found (set PHYSOPT_BENCH_DIR): skipped"
    exit 77
fi
for case in TERM:15 HUP:1; do
    sig=${case%:*}; number=${case#*:}
    folder=kill_$sig
    prepare "$folder"
    (cd "$folder" && exec "$prog" --family 27 --blif "$bench/sha1_k6.blif.gz" --compile --migration 6 \
        --optimize retiming --measure --save out.cdb) >"$folder.out" 2>"$folder.err" &
    pid=$!
    tries=0
    until ls "$folder"/ruve_atom_save_restore_netlist_* >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ $tries -le 600 ] || { kill -KILL $pid; fail "$folder: no state file within 60 s"; }
        kill -0 $pid 2>/dev/null || fail "$folder: the job ended before a state file appeared"
        sleep 0.1
    done
    kill -$sig $pid
    wait $pid
    status=$?
    check_stopped "$folder" "$sig" "$number"
    echo "$folder: killed by SIG$sig with its state files on disk: ok"
done
exit 0
