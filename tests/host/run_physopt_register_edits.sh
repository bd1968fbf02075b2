#!/bin/sh
# physopt_run --register-edits, each run in a folder of its own below WORK_DIR.
#   small PROGRAM BENCH_DIR WORK_DIR FAMILY: a ring of twelve registers gets
#     40 seeded register edits; the count line, every kind of edit in the
#     saved netlist, the same bytes for the same seed and others for another,
#     and a measured compile of the saved netlist that passes its simulation
#     check against it.
#   refusals PROGRAM BENCH_DIR WORK_DIR: the option with a compile, given
#     twice, or with a bad count: status 2, nothing written.
#   retime PROGRAM BENCH_DIR WORK_DIR NETLIST PERIOD SEED: the benchmark
#     netlist (family 6) with 300 register edits of seed SEED, retimed by the
#     new retiming (unit delays, period PERIOD, RESTORE_NETLIST=0; the edits
#     tie synchronous clears among other controls): exit 0,
#     no internal error, sim_check ok.  Exit status 77 (skip) when the
#     netlist is absent.
#   first PROGRAM BENCH_DIR WORK_DIR NETLIST FAMILY PERIOD SEED RETIME: the
#     same with the first retiming of family FAMILY (--retime "RETIME"):
#     the edits tie register controls to GND and VCC, and the retimed run
#     exits 0 with no internal error and sim_check ok.
# Usage: run_physopt_register_edits.sh MODE PROGRAM BENCH_DIR WORK_DIR [ARGS...]
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; dir=$3; work=$4
shift 4

# A ring of twelve registers, each loading a LUT of its predecessor, a
# register further on and an input.
write_ring() {
    {
        echo ".model ring"
        echo ".inputs clk a b"
        echo ".outputs y"
        i=0
        while [ $i -lt 12 ]; do
            echo ".names q$(( (i + 11) % 12 )) q$(( (i + 5) % 12 )) $( [ $((i % 2)) -eq 0 ] && echo a || echo b) n$i"
            printf '100 1\n010 1\n001 1\n111 1\n'
            echo ".latch n$i q$i re clk $((i % 2))"
            i=$((i + 1))
        done
        echo ".names q11 q3 y"
        echo "11 1"
        echo ".end"
    } >"$1"
}

case $mode in
small)
    family=$1
    rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
    write_ring ring.blif
    run e --family "$family" --blif "$PWD/ring.blif" --register-edits 40 --seed 3 --save e.cdb
    [ $status -eq 0 ] || fail "edits: exit status $status: $(tail -5 e/err.txt)"
    made=$(sed -n 's/^register edits: \([0-9]*\) of 40$/\1/p' e/out.txt)
    [ -n "$made" ] && [ "$made" -gt 20 ] || fail "count line: $(grep '^register edits' e/out.txt)"
    # Every kind of edit, on the family's register ports.
    for kind in 'DB_CLOCK_ENABLE src=' 'DB_SYNCH_CLEAR src=' ' DB_CLEAR src=' 'DB_SYNCH_LOAD gnd' 'DB_SYNCH_DATA src=' \
                'DB_ASYNCH_LOAD gnd' 'power_up=1' 'DB_SYNCH_CLEAR [gv][nc][dc]' 'DB_CLOCK_ENABLE gnd' 'DB_CLOCK_ENABLE vcc'; do
        grep -q -- "$kind" e/e.cdb || fail "no edit '$kind' in the saved netlist"
    done
    [ "$family" = 51 ] || grep -q 'DB_REGIN src=[0-9]* inv' e/e.cdb || fail "no inverted data input"
    grep -q ' inv$' e/e.cdb || fail "no inverted control"
    run s --family "$family" --blif "$PWD/ring.blif" --register-edits 40 --seed 3 --save e.cdb
    cmp e/e.cdb s/e.cdb || fail "the same seed saved other bytes"
    run o --family "$family" --blif "$PWD/ring.blif" --register-edits 40 --seed 4 --save e.cdb
    ! cmp -s e/e.cdb o/e.cdb || fail "another seed saved the same bytes"
    run c --family "$family" --netlist "$PWD/e/e.cdb" --compile --measure
    [ $status -eq 0 ] || fail "compile: exit status $status: $(tail -5 c/err.txt)"
    grep -q '^sim_check: ok (2000 cycles)$' c/out.txt || fail "compile: $(grep '^sim_check' c/out.txt)"
    grep -e '^register edits: ' e/out.txt
    ;;
refusals)
    rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
    write_ring ring.blif
    for args in "--register-edits 5 --compile" "--register-edits 5 --edits 5" "--register-edits 5 --register-edits 6" \
                "--register-edits x" "--register-edits 100001" "--register-edits 5 --place"; do
        run r --family 6 --blif "$PWD/ring.blif" $args --save e.cdb
        [ $status -eq 2 ] || fail "'$args': exit status $status, expected 2"
        grep -q -e "register-edits" -e "invalid number of edits" r/err.txt || fail "'$args': $(cat r/err.txt)"
        [ ! -e r/e.cdb ] || fail "'$args' wrote its netlist"
    done
    ;;
retime)
    name=$1; period=$2; seed=$3
    enter_bench_work
    run e --family 6 --blif "$dir/$file" --register-edits 300 --seed "$seed" --save e.cdb
    [ $status -eq 0 ] || fail "edits: exit status $status: $(tail -5 e/err.txt)"
    grep -q -e 'DB_SYNCH_CLEAR gnd' -e 'DB_SYNCH_CLEAR vcc' e/e.cdb || fail "edits: no tied synchronous clear"
    run r --family 6 --netlist "$PWD/e/e.cdb" --delay-model unit --period "$period" \
        --cfg fsyn_enable_new_retiming=on --retime "RESTORE_NETLIST=0"
    [ $status -eq 0 ] || fail "retime: exit status $status: $(sort r/err.txt | uniq -c | head -5)"
    grep -q '^internal errors: 0$' r/out.txt || fail "$(grep -m5 '^internal error' r/out.txt)"
    grep -q '^sim_check: ok (2000 cycles)$' r/out.txt || fail "$(grep '^sim_check' r/out.txt)"
    grep -e '^register edits: ' e/out.txt
    grep -e '^depth_' -e '^registers_' -e '^luts_' r/out.txt
    ;;
first)
    name=$1; family=$2; period=$3; seed=$4; retime=$5
    enter_bench_work
    run e --family "$family" --blif "$dir/$file" --register-edits 300 --seed "$seed" --save e.cdb
    [ $status -eq 0 ] || fail "edits: exit status $status: $(tail -5 e/err.txt)"
    for kind in 'DB_SYNCH_CLEAR' 'DB_CLOCK_ENABLE' 'DB_SYNCH_LOAD'; do
        grep -q -- "$kind gnd" e/e.cdb && grep -q -- "$kind vcc" e/e.cdb || fail "edits: no $kind tied to GND and VCC"
    done
    run r --family "$family" --netlist "$PWD/e/e.cdb" --delay-model unit --period "$period" --retime "$retime"
    [ $status -eq 0 ] || fail "retime: exit status $status: $(sort r/err.txt | uniq -c | head -5)"
    grep -q '^internal errors: 0$' r/out.txt || fail "$(grep -m5 '^internal error' r/out.txt)"
    grep -q '^sim_check: ok (2000 cycles)$' r/out.txt || fail "$(grep '^sim_check' r/out.txt)"
    grep -e '^register edits: ' e/out.txt
    grep -e '^depth_' -e '^registers_' -e '^luts_' r/out.txt
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
exit 0
