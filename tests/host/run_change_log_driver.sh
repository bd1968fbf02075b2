#!/bin/sh
# The change-log driver on each netlist of NETLISTS (all four benchmark
# netlists when not given) for families 27 and 6, twice in separate
# processes: the final log, the edited netlist and every part file (taken
# before the flow's clean-up) are byte-identical; the final log ends with
# END_OF_LOG and holds no entry of the rolled-back batch, and no original
# node is described twice.  Exit 77 (skip) when no netlist is there.
# Usage: run_change_log_driver.sh DRIVER BENCH_DIR WORK_DIR [NETLISTS]
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; work=$3
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
netlists=${4:-"mcnc_frisc_k4.blif.gz mcnc_elliptic_k6.blif.gz sha1_k6.blif.gz vga_lcd_k6.blif.gz"}
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
fail() { echo "FAILED: $*"; exit 1; }
found=
for name in $netlists; do
    if [ ! -f "$dir/$name" ]; then
        echo "benchmark netlist $name not found (set PHYSOPT_BENCH_DIR): skipped"
        continue
    fi
    found=1
    for family in 27 6; do
        for run in 1 2; do
            mkdir -p "$name/r$family.$run" && cd "$name/r$family.$run" || exit 1
            out=$("$prog" "$dir/$name" $family 5 60) || fail "$name family $family run $run: $out"
            cd ../.. || exit 1
        done
        a=$name/r$family.1; b=$name/r$family.2
        cmp "$a/log.psl" "$b/log.psl" || fail "$name family $family: final logs differ"
        cmp "$a/edited.cdb" "$b/edited.cdb" || fail "$name family $family: netlists differ"
        [ -n "$(ls "$a/parts")" ] || fail "$name family $family: no part file"
        for part in "$a"/parts/*; do
            cmp "$part" "$b/parts/$(basename "$part")" || fail "$name family $family: part files differ"
        done
        [ "$(ls "$a/parts")" = "$(ls "$b/parts")" ] || fail "$name family $family: other part files"
        tail -n 1 "$a/log.psl" | grep -q '^46	' || fail "$name family $family: no END_OF_LOG at the end"
        # Two batches reach the final log (END_OF_LOG_PRINT, type code 42);
        # the third was rolled back.
        [ "$(grep -c '^42	' "$a/log.psl")" -eq 2 ] || fail "$name family $family: not two batches"
        # STORE_NODE_INFO (type code 27) at most once per node id.
        dup=$(grep '^27	' "$a/log.psl" | cut -f3 | sort | uniq -d | head -n 1)
        [ -z "$dup" ] || fail "$name family $family: node $dup described twice"
    done
done
[ -n "$found" ] || { echo "no benchmark netlist found (set PHYSOPT_BENCH_DIR): skipped"; exit 77; }
"$prog" x 13 1 1 >/dev/null 2>&1; [ $? -eq 2 ] || fail "family 13 accepted"
echo "ok"
