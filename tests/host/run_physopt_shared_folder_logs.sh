#!/bin/sh
# Change-log jobs running at once in one folder: a log job (--edits --log
# --save), a --read-log compile and a --place --replay job start together in
# WORK_DIR/shared, 12 rounds.  Each job takes a name of its own for the
# engine's files there (the second and third "physopt_b", "physopt_c", with a
# note), so none removes a change log another one is writing or reading:
# every job ends exit 0, and its saved netlist, its log and its lines (but
# the note and the times) are those of the same job run alone, in
# WORK_DIR/alone.  After the rounds db/ holds final logs of those names only,
# and a job run alone again takes "physopt".
# Usage: run_physopt_shared_folder_logs.sh PROGRAM FIXTURES_DIR WORK_DIR
prog=$1; fixtures=$2; work=$3
. "$(dirname "$0")/physopt_run_helpers.sh"
rm -rf "$work" && mkdir -p "$work/alone" "$work/shared" || exit 1
work=$(cd "$work" && pwd)
cd "$work" || exit 1
fail() { echo "FAILED: $*"; exit 1; }
blif=$fixtures/acc32.blif
# The log the two replaying jobs read, made once (family 27, the partner).
"$prog" --family 27 --blif "$blif" --edits 40 --log "$work/in.psl" >/dev/null 2>&1 || fail "the input log"
# The three jobs, in the current folder; outputs o1 (log job), o2 (read-log
# compile), o3 (replay), each job's lines in jN.out and jN.err.
start_jobs() {
    "$prog" --family 6 --blif "$blif" --edits 40 --log o1.psl --save o1.cdb >j1.out 2>j1.err & p1=$!
    "$prog" --family 6 --blif "$blif" --read-log "$work/in.psl" --save o2.cdb >j2.out 2>j2.err & p2=$!
    "$prog" --family 6 --blif "$blif" --place --replay "$work/in.psl" --save o3.cdb >j3.out 2>j3.err & p3=$!
}
# Each job alone, one after another: the reference.
cd alone || exit 1
"$prog" --family 6 --blif "$blif" --edits 40 --log o1.psl --save o1.cdb >j1.out 2>j1.err || fail "log job alone"
"$prog" --family 6 --blif "$blif" --read-log "$work/in.psl" --save o2.cdb >j2.out 2>j2.err || fail "read-log alone"
"$prog" --family 6 --blif "$blif" --place --replay "$work/in.psl" --save o3.cdb >j3.out 2>j3.err || fail "replay alone"
cd ../shared || exit 1
for round in 1 2 3 4 5 6 7 8 9 10 11 12; do
    start_jobs
    # Every job ended before any is judged: none is left writing here.
    wait $p1; s1=$?; wait $p2; s2=$?; wait $p3; s3=$?
    for j in 1 2 3; do
        eval "status=\$s$j"
        [ "$status" -eq 0 ] || fail "round $round, job $j: exit status $status: $(tail -3 j$j.err)"
    done
    for f in o1.psl o1.cdb o2.cdb o3.cdb; do
        cmp -s "$f" "../alone/$f" || fail "round $round: $f differs from the job's own alone"
    done
    for j in 1 2 3; do
        grep -v "^note: another job running in this folder holds the name physopt: this job's change logs are db/physopt_[bc].cmp.psl and db/physopt_[bc]<N>.kas$" j$j.out >j$j.kept
        same_untimed j$j.kept ../alone/j$j.out || fail "round $round, job $j: its lines differ from its own alone"
    done
done
left=$(ls db | grep -v -x -E 'physopt(_[bc])?\.cmp\.psl|physopt(_[bc])?[0-9]+\.kas' | tr '\n' ' ')
[ -z "$left" ] || fail "db/ holds $left"
"$prog" --family 6 --blif "$blif" --read-log "$work/in.psl" --save o2.cdb >j2.out 2>j2.err || fail "read-log after"
grep -q '^note: another job' j2.out && fail "a job alone took another name: $(grep '^note: another' j2.out)"
echo "12 rounds of a log job, a --read-log compile and a --replay job at once: each exit 0, each as alone"
exit 0
