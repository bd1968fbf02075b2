#!/bin/sh
# The timing-layer driver on each netlist of NETLISTS (frisc for families 12
# and 6, elliptic for 27 when not given), twice in separate processes: the
# trace and every timing-netlist dump are byte-identical, and the trace holds
# the analyses, the histograms and the delay dump.  Exit 77 (skip) when no
# netlist is there.
# Usage: run_timing_driver.sh DRIVER BENCH_DIR WORK_DIR [CASES]
#   CASES: "file:family ..."
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; work=$3
cases=${4:-"mcnc_frisc_k4.blif.gz:12 mcnc_frisc_k4.blif.gz:6 mcnc_elliptic_k6.blif.gz:27"}
out=steps.txt
check_case() {
    [ "$(ls "$a")" = "$(ls "$b")" ] || fail "$name family $family: the runs left other files"
    for f in "$a"/*; do
        cmp "$f" "$b/$(basename "$f")" || fail "$name family $family: $(basename "$f") differs"
    done
    [ -s "$a/ruve_tdb_final" ] || fail "$name family $family: no final dump"
    dumps=$(ls "$a" | grep -c '^ruve_tdb_dump_')
    [ "$dumps" -ge 8 ] || fail "$name family $family: $dumps analysis dumps"
    trace=$a/fsyn_debug_dump.txt
    grep -q '^TAN Parameters: ' "$trace" || fail "$name family $family: no analysis in the trace"
    grep -q '^dump: ' "$trace" || fail "$name family $family: no delay dump in the trace"
    [ "$(grep -c '^   1.00 (inf): ' "$trace")" -ge 2 ] || fail "$name family $family: no histograms in the trace"
    echo "$name family $family: $dumps dumps, $(wc -l < "$trace") trace lines, $(tr '\n' ' ' < "$a/steps.txt")"
}
. "$(dirname "$0")/../run_driver_twice.sh"
"$prog" x 12 1 >/dev/null 2>&1; [ $? -eq 2 ] || fail "three arguments accepted"
echo "ok"
