#!/bin/sh
# Small reset netlists (tests/host/fixtures) through asynchronous-signal
# pipelining, each run in a folder of its own below WORK_DIR: exit 0, no
# internal errors, sim_check ok (the reference delayed by the report's
# stages), and the report's rows.
#   two_resets PROGRAM FIXTURES WORK_DIR: --pipe-async "" with the timing
#     checks skipped; S and S2 kept, S2's only clear on a register without a
#     clock never chosen (pipe_async_two_resets_46.cdb): S pipelined, S2
#     dropped; the table is written with S's one row.
#   buf_and_direct PROGRAM FIXTURES WORK_DIR: the same; S clears through its
#     global buffer and directly (pipe_async_buf_and_direct_46.cdb): S and
#     its buffer are one signal, one row names S.
#   cut_chain PROGRAM FIXTURES WORK_DIR: --pipe-async "" with the timing
#     checks skipped, --async-reset camp_rst and seed 79, on families 38 and
#     45 (pipe_async_cut_chain_45.cdb, a state machine whose carry chain is
#     cut before its cell fn8, fn8's carry-in open): the sweep after the
#     pipelining folds the constant fn7 into fn8, an arithmetic cell whose
#     combinational output reads its whole mirrored mask; one row,
#     camp_rst~sync, and the result simulates as its input.
#   routes PROGRAM FIXTURES WORK_DIR: the pipelining asked for otherwise than
#     by --pipe-async, through --optimize pipelining and through the long
#     form --test-string "PIPE_ASYNC()|PIPE_ASYNC()" of a measured compile:
#     accumulator.blif on family 12 with --async-reset rst_x --period 1000
#     (one row, rst_x~sync) and pipe_async_buf_and_direct_46.cdb on family 46
#     with the timing checks skipped (one row, S).
#   no_room PROGRAM FIXTURES WORK_DIR: pipelining that finds no slot on a
#     grid of 5 and is put back: a 95-register chain on family 12 (written
#     here; its 6 LABs fill the grid) through --pipe-async, and
#     examples/shift_reg_vexan.cdb through --pipeline "" with 705 = 200 on
#     its register dr; each run says that a placing step found no slot,
#     reports no "pipelined:" row, ends with the registers it began with and
#     simulates as its input (the reference gets no latency that the netlist
#     does not hold); with 705 = 40 the registers fit and are kept.
#   force_restore PROGRAM FIXTURES WORK_DIR: --pipe-async "" with the timing
#     checks skipped and fsyn_force_restore=on, which puts every algorithm's
#     changes back: accumulator.blif on family 13 with --async-reset rst_x
#     and pipe_async_buf_and_direct_46.cdb on 46; each run ends with the
#     registers it began with, says below the report's rows that the
#     pipelining is not in the result, and simulates as its input.
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; fixtures=$3; work=$4
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1

# One pipelining run in folder p: compile arguments "$@" after the net $1
# the one report row must name.
one_row() {
    net=$1; shift
    run p "$@"
    [ $status -eq 0 ] || fail "$*: exit status $status: $(tail -3 p/err.txt)"
    grep -q '^internal errors: 0$' p/out.txt || fail "$*: $(grep -m5 '^internal error' p/out.txt)"
    grep -q '^sim_check: ok (2000 cycles)$' p/out.txt || fail "$*: $(grep '^sim_check' p/out.txt)"
    rows=$(grep '^pipelined: ' p/out.txt)
    [ "$(echo "$rows" | grep -c .)" -eq 1 ] || fail "$*: rows: $rows"
    echo "$rows" | grep -q "^pipelined: $net stages [1-9][0-9]* registers [1-9][0-9]* note \"\"\$" ||
        fail "$*: row: $rows"
    echo "$rows"
}

# Fixture $2 on family 46 through --pipe-async, its row naming $1.
pipe_async_46() {
    one_row "$1" --family 46 --netlist "$fixtures/$2" --pipe-async "" --cfg fsyn_pipe_async_skip_timing_checks=on
}

# A run in folder $1 (arguments after it) put back for want of room: exit
# 0, no internal error, sim_check ok, the note, no row, no register added.
put_back() {
    folder=$1; shift
    run "$folder" "$@"
    [ $status -eq 0 ] || fail "$folder: exit status $status: $(tail -3 "$folder/err.txt")"
    grep -q '^internal errors: 0$' "$folder/out.txt" || fail "$folder: $(grep -m5 '^internal error' "$folder/out.txt")"
    grep -q '^sim_check: ok (2000 cycles)$' "$folder/out.txt" || fail "$folder: $(grep '^sim_check' "$folder/out.txt")"
    grep -q '^note: .* was undone: a placing step found no slot for every cell, so it put the netlist back' "$folder/out.txt" ||
        fail "$folder: no note of the placing step"
    grep -q '^pipelined: ' "$folder/out.txt" && fail "$folder: $(grep '^pipelined: ' "$folder/out.txt")"
    [ "$(value registers_after "$folder")" = "$(value registers_before "$folder")" ] ||
        fail "$folder: registers $(value registers_before "$folder") -> $(value registers_after "$folder")"
    echo "$folder: put back, $(value registers_after "$folder") registers, sim_check ok"
}

case $mode in
no_room)
    {
        printf '.model chain\n.inputs clk d\n.outputs q\n'
        prev=d
        i=0
        while [ $i -lt 95 ]; do
            printf '.names %s x%d\n0 1\n.latch x%d r%d re clk 0\n' $prev $i $i $i
            prev=r$i
            i=$((i + 1))
        done
        printf '.names %s q\n1 1\n.end\n' $prev
    } >chain95.blif
    put_back async --family 12 --blif ../chain95.blif --async-reset rst_n --pipe-async "" \
        --cfg fsyn_pipe_async_skip_timing_checks=on --grid 5
    example=$fixtures/../../../examples/shift_reg_vexan.cdb
    put_back user --family 46 --netlist "$example" --pipeline "" --assign dr:705=200 --grid 5
    run kept --family 46 --netlist "$example" --pipeline "" --assign dr:705=40 --grid 5
    [ $status -eq 0 ] || fail "kept: exit status $status: $(tail -3 kept/err.txt)"
    grep -q '^sim_check: ok (2000 cycles)$' kept/out.txt || fail "kept: $(grep '^sim_check' kept/out.txt)"
    [ "$(value registers_after kept)" = $(($(value registers_before kept) + 40)) ] ||
        fail "kept: registers $(value registers_before kept) -> $(value registers_after kept)"
    echo "kept: 40 registers added, sim_check ok"
    ;;
force_restore)
    skip="--cfg fsyn_pipe_async_skip_timing_checks=on --cfg fsyn_force_restore=on"
    for job in "13 --blif $fixtures/accumulator.blif --async-reset rst_x" \
               "46 --netlist $fixtures/pipe_async_buf_and_direct_46.cdb"; do
        folder=f${job%% *}
        # shellcheck disable=SC2086
        run $folder --family $job --pipe-async "" $skip
        [ $status -eq 0 ] || fail "$folder: exit status $status: $(tail -3 "$folder/err.txt")"
        grep -q '^internal errors: 0$' "$folder/out.txt" || fail "$folder: $(grep -m5 '^internal error' "$folder/out.txt")"
        grep -q '^sim_check: ok (2000 cycles)$' "$folder/out.txt" ||
            fail "$folder: $(grep -e '^sim_check' -e '^pipelined' "$folder/out.txt")"
        grep -q "^note: fsyn_force_restore=on put back every algorithm's changes: the pipelining above is not in the result\$" \
            "$folder/out.txt" || fail "$folder: no note of the restore"
        [ "$(value registers_after "$folder")" = "$(value registers_before "$folder")" ] ||
            fail "$folder: registers $(value registers_before "$folder") -> $(value registers_after "$folder")"
        echo "$folder: $(grep '^pipelined: ' "$folder/out.txt"), put back, sim_check ok"
    done ;;
two_resets) pipe_async_46 S pipe_async_two_resets_46.cdb ;;
buf_and_direct) pipe_async_46 S pipe_async_buf_and_direct_46.cdb ;;
cut_chain)
    for family in 38 45; do
        one_row camp_rst~sync --family $family --netlist "$fixtures/pipe_async_cut_chain_45.cdb" --seed 79 \
            --async-reset camp_rst --pipe-async "" --cfg fsyn_pipe_async_skip_timing_checks=on
    done ;;
routes)
    for route in "--optimize pipelining" "--test-string PIPE_ASYNC()|PIPE_ASYNC()"; do
        # The route's words split at the blank ("$route" holds one blank).
        set -f
        # shellcheck disable=SC2086
        one_row 'rst_x~sync' --family 12 --blif "$fixtures/accumulator.blif" --async-reset rst_x --period 1000 \
            --compile --measure $route
        # shellcheck disable=SC2086
        one_row S --family 46 --netlist "$fixtures/pipe_async_buf_and_direct_46.cdb" \
            --cfg fsyn_pipe_async_skip_timing_checks=on --compile --measure $route
        set +f
    done ;;
*) fail "unknown mode $mode" ;;
esac
exit 0
