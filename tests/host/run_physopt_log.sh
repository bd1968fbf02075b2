#!/bin/sh
# physopt_run --edits/--log: two runs in separate processes give the same
# change log and edited netlist byte for byte; the log ends complete and
# replays onto the other family of the pair, twice to the same bytes; bad
# input is refused with nothing written, on each netlist of NETLISTS (a
# space-separated list; all four benchmark netlists when not given).  An
# absent netlist is skipped with a message; exit 77 (skip) when none is
# there.  Usage: run_physopt_log.sh PROGRAM BENCH_DIR WORK_DIR [NETLISTS]
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; work=$3
# The runs happen in folders below WORK_DIR: a relative BENCH_DIR is made absolute.
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
netlists=${4:-"mcnc_frisc_k4.blif.gz mcnc_elliptic_k6.blif.gz sha1_k6.blif.gz vga_lcd_k6.blif.gz"}
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
fail() { echo "FAILED: $*"; exit 1; }
file=
for name in $netlists; do
    if [ ! -f "$dir/$name" ]; then
        echo "benchmark netlist $name not found (set PHYSOPT_BENCH_DIR): skipped"
        continue
    fi
    file=$name
    for family in 27 6; do
        for run in 1 2; do
            mkdir -p "$name/r$family.$run" && cd "$name/r$family.$run" || exit 1
            out=$("$prog" --family $family --blif "$dir/$name" --edits 100 --seed 3 --log log.psl --save edited.cdb) ||
                fail "$name family $family run $run: $out"
            echo "$out" | grep -q '^log entries: [1-9]' || fail "$name: no entries: $out"
            echo "$out" | grep -q '^log file: log.psl$' || fail "$name: no log file line: $out"
            cd ../.. || exit 1
        done
        cmp "$name/r$family.1/log.psl" "$name/r$family.2/log.psl" || fail "$name family $family: logs differ"
        cmp "$name/r$family.1/edited.cdb" "$name/r$family.2/edited.cdb" || fail "$name family $family: netlists differ"
        # The final log ends with END_OF_LOG (type code 46).
        tail -n 1 "$name/r$family.1/log.psl" | grep -q '^46	' || fail "$name family $family: no END_OF_LOG at the end"
        # A register was inserted (an INSERT_ATOM entry, type code 2, whose
        # is-comb field is 0).
        grep -q '^2	[^	]*	[^	]*	[^	]*	[^	]*	0	' "$name/r$family.1/log.psl" ||
            fail "$name family $family: no register inserted"
    done
    # Each family's log replays onto the other family's import of the same
    # netlist; two replays in separate processes save the same bytes.
    for family in 27 6; do
        other=6; [ $family = 6 ] && other=27
        for run in 1 2; do
            out=$("$prog" --family $other --blif "$dir/$name" --replay "$name/r$family.1/log.psl" \
                  --save "$name/replay$other.$run.cdb") || fail "$name replay onto $other run $run: $out"
            echo "$out" | grep -q '^replay: ok$' || fail "$name replay onto $other: $out"
        done
        cmp "$name/replay$other.1.cdb" "$name/replay$other.2.cdb" || fail "$name replay onto $other: netlists differ"
    done
done
if [ -z "$file" ]; then
    echo "no benchmark netlist found (set PHYSOPT_BENCH_DIR): skipped"
    exit 77
fi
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
