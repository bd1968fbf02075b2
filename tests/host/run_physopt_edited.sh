#!/bin/sh
# physopt_run on benchmark netlists, each run in a folder of its own below
# WORK_DIR.
#   edited PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST TEST: the netlist with
#     300 seeded edits (--edits 300 --seed 3, which inverts LUT inputs) is
#     saved, then compiled from the saved file with test string TEST, placed
#     and measured (fsyn_disable_experimental_icp=on); the run exits 0
#     without internal errors and passes sim_check with the measure lines in
#     order.  With RESTORE_NETLIST=0 in TEST the check judges the netlist the
#     algorithm left.  The _after: lines and the operation counts printed.
#   clean PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST TEST [OPTION...]: the
#     compile of the netlist with test string TEST and the options given
#     exits 0 and reports no internal error.
# Exit status 77 (skip) when the benchmark netlist is absent.
# A "+" in TEST stands for ";" (which CMake takes for a list separator).
# Usage: run_physopt_edited.sh MODE PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST TEST [OPTION...]
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; dir=$3; work=$4; family=$5; name=$6; test_string=$(echo "$7" | tr '+' ';')
shift 7
enter_bench_work

case $mode in
edited)
    run e --family "$family" --blif "$dir/$file" --edits 300 --seed 3 --save edited.cdb
    [ $status -eq 0 ] || fail "edits: exit status $status: $(tail -5 e/err.txt)"
    measured r --family "$family" --netlist "$PWD/e/edited.cdb" --compile --measure --trace \
        --cfg fsyn_disable_experimental_icp=on --test-string "$test_string" --save out.cdb
    grep -e '_after: ' r/out.txt
    grep -o 'do_iter: alg=[A-Z_]*, pass=[0-9]*, iter=[0-9]*, ops=[0-9]*' r/out.txt |
        sed 's/do_iter: alg=\([A-Z_]*\),.*ops=/\1 /' | awk '{ s[$1] += $2 } END { for (a in s) print a " ops: " s[a] }'
    ;;
clean)
    run c --family "$family" --blif "$dir/$file" --test-string "$test_string" "$@"
    [ $status -eq 0 ] || fail "exit status $status: $(grep -m5 '^internal error' c/out.txt) $(tail -5 c/err.txt)"
    grep -q '^internal errors: 0$' c/out.txt || fail "$(grep -m5 '^internal error' c/out.txt)"
    grep -e '_after: ' -e '^sim_check: ' c/out.txt
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
exit 0
