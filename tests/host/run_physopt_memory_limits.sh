#!/bin/sh
# physopt_run within an address-space limit (release build only: the
# sanitizers reserve more address space).
#   usage: PROGRAM SOURCE_DIR WORK_DIR MODE
#   save_restore: SAVE_RESTORE(NP=2000) on the 4-bit accumulator (family
#     27) within 200 MB: every pass keeps one netlist state, and a state of
#     a small netlist must stay small (about 108 kB a pass when each state's
#     chip map held a 4096-place block: 2000 passes then needed about 230
#     MB).  Exit 0 with no internal errors.
#   out_of_memory: the user pipelining of the shift register with 84480
#     registers (the most 705 may ask for) on an 80 x 80 grid, which holds
#     them (the job's own grid does not: the pipelining is undone there),
#     within 400 MB: the allocation
#     failure ends the job with "out of memory" and status 1 (never an
#     abort), nothing saved.
#   grid: --place --grid 4096 on a 14-atom netlist within 400 MB: the
#     device tables of the grid do not fit, which is reported as "out of
#     memory" (status 1), not as a missing device.
fail() { echo "FAILED: $*"; exit 1; }
prog=$1; src=$2; work=$3; mode=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
case $mode in
save_restore)
    (ulimit -v 200000 && "$prog" --family 27 --blif "$src/tests/host/fixtures/accumulator.blif" --compile \
        --test-string "SAVE_RESTORE(NP=2000)" >out.txt 2>err.txt)
    status=$?
    [ "$status" -eq 0 ] || fail "exit status $status: $(tail -3 err.txt)"
    grep -q '^internal errors: 0$' out.txt || fail "$(grep -m3 '^internal error' out.txt)"
    ;;
out_of_memory)
    (ulimit -v 400000 && "$prog" --family 46 --netlist "$src/examples/shift_reg_vexan.cdb" --pipeline NI=1 \
        --assign dr:705=84480 --grid 80 --save out.cdb >out.txt 2>err.txt)
    status=$?
    [ "$status" -eq 1 ] || fail "exit status $status: $(tail -3 err.txt)"
    grep -q '^physopt_run: out of memory while ' err.txt || fail "$(tail -3 err.txt)"
    [ ! -e out.cdb ] || fail "the netlist was saved"
    cat err.txt
    ;;
grid)
    (ulimit -v 400000 && "$prog" --family 12 --netlist "$src/examples/pipeline_poma_k4.cdb" --place --grid 4096 \
        >out.txt 2>err.txt)
    status=$?
    [ "$status" -eq 1 ] || fail "exit status $status: $(tail -3 err.txt)"
    grep -q '^physopt_run: placement: out of memory for the device tables of a 4096 x 4096 grid$' err.txt ||
        fail "$(tail -3 err.txt)"
    cat err.txt
    ;;
*) fail "unknown mode $mode" ;;
esac
echo passed
