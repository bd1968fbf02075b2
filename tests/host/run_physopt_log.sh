#!/bin/sh
# physopt_run --edits/--log: two runs in separate processes give the same
# change log and edited netlist byte for byte; the log ends complete; bad
# input is refused with nothing written.  Exit 77 (skip) without the
# benchmark netlists.  Usage: run_physopt_log.sh PROGRAM BENCH_DIR WORK_DIR
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; work=$3
file=sha1_k6.blif.gz
if [ ! -f "$dir/$file" ]; then
    echo "benchmark netlist $file not found (set PHYSOPT_BENCH_DIR): skipped"
    exit 77
fi
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
fail() { echo "FAILED: $*"; exit 1; }
for family in 27 6; do
    for run in 1 2; do
        mkdir -p "r$family.$run" && cd "r$family.$run" || exit 1
        out=$("$prog" --family $family --blif "$dir/$file" --edits 100 --seed 3 --log log.psl --save edited.cdb) ||
            fail "family $family run $run: $out"
        echo "$out" | grep -q '^log entries: [1-9]' || fail "no entries: $out"
        echo "$out" | grep -q '^log file: log.psl$' || fail "no log file line: $out"
        cd .. || exit 1
    done
    cmp "r$family.1/log.psl" "r$family.2/log.psl" || fail "family $family: logs differ"
    cmp "r$family.1/edited.cdb" "r$family.2/edited.cdb" || fail "family $family: netlists differ"
    # The final log ends with END_OF_LOG (type code 46).
    tail -n 1 "r$family.1/log.psl" | grep -q '^46	' || fail "family $family: no END_OF_LOG at the end"
done
# Bad input: usage errors (2) and an unwritable file (1), nothing left behind.
"$prog" --family 13 --blif "$dir/$file" --log x.psl >/dev/null 2>err.txt; [ $? -eq 2 ] || fail "family 13 accepted"
grep -q -- '--log needs family 6 or 27 (the migration pair)' err.txt || fail "message: $(cat err.txt)"
"$prog" --family 27 --blif "$dir/$file" --edits 100001 >/dev/null 2>&1; [ $? -eq 2 ] || fail "100001 edits accepted"
"$prog" --family 27 --blif "$dir/$file" --edits >/dev/null 2>&1; [ $? -eq 2 ] || fail "--edits without a number"
"$prog" --family 27 --blif "$dir/$file" --edits 5 --log missing_dir/x.psl >/dev/null 2>&1; [ $? -eq 1 ] ||
    fail "unwritable log accepted"
[ ! -e missing_dir ] || fail "a partial file was left"
[ ! -e x.psl ] || fail "x.psl was written"
echo "ok"
