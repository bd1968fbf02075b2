#!/bin/sh
# The test-harness driver on each case of CASES (elliptic for family 6 when
# not given), twice in separate processes: the final netlist, the trace and
# the printed figures are byte-identical.  Exit 77 (skip) when no netlist is
# there.
# Usage: run_util_driver.sh DRIVER BENCH_DIR WORK_DIR [CASES]
#   CASES: "file:family ..."
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; work=$3
cases=${4:-"mcnc_elliptic_k6.blif.gz:6"}
out=figures.txt
check_case() {
    cmp "$a/edited.cdb" "$b/edited.cdb" || fail "$name family $family: netlists differ"
    cmp "$a/trace.txt" "$b/trace.txt" || fail "$name family $family: traces differ"
    cmp "$a/figures.txt" "$b/figures.txt" || fail "$name family $family: figures differ"
    grep -q "^swapped 200," "$a/figures.txt" || fail "$name family $family: $(cat "$a/figures.txt")"
    echo "$name family $family: $(cat "$a/figures.txt")"
}
. "$(dirname "$0")/../run_driver_twice.sh"
"$prog" x >/dev/null 2>&1; [ $? -eq 2 ] || fail "one argument accepted"
echo "ok"
