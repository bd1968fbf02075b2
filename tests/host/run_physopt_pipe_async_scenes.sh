#!/bin/sh
# Small reset netlists (tests/host/fixtures) through --pipe-async "" with the
# timing checks skipped, each run in a folder of its own below WORK_DIR:
# exit 0, no internal errors, sim_check ok, and the report's rows.
#   two_resets PROGRAM FIXTURES WORK_DIR: S and S2 kept, S2's only clear on
#     a register without a clock never chosen (pipe_async_two_resets_46.cdb):
#     S pipelined, S2 dropped; the table is written with S's one row.
#   buf_and_direct PROGRAM FIXTURES WORK_DIR: S clears through its global
#     buffer and directly (pipe_async_buf_and_direct_46.cdb): S and its
#     buffer are one signal, one row names S.
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; fixtures=$3; work=$4
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1

# One pipelining run of fixture $1 in folder p; its one report row must name
# the net $2.
one_row() {
    run p --family 46 --netlist "$fixtures/$1" --pipe-async "" --cfg fsyn_pipe_async_skip_timing_checks=on
    [ $status -eq 0 ] || fail "exit status $status: $(tail -3 p/err.txt)"
    grep -q '^internal errors: 0$' p/out.txt || fail "$(grep -m5 '^internal error' p/out.txt)"
    grep -q '^sim_check: ok (2000 cycles)$' p/out.txt || fail "$(grep '^sim_check' p/out.txt)"
    rows=$(grep '^pipelined: ' p/out.txt)
    [ "$(echo "$rows" | grep -c .)" -eq 1 ] || fail "rows: $rows"
    echo "$rows" | grep -q "^pipelined: $2 stages [1-9][0-9]* registers [1-9][0-9]* note \"\"\$" || fail "row: $rows"
    echo "$rows"
}

case $mode in
two_resets) one_row pipe_async_two_resets_46.cdb S ;;
buf_and_direct) one_row pipe_async_buf_and_direct_46.cdb S ;;
*) fail "unknown mode $mode" ;;
esac
exit 0
