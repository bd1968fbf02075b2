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
#   kesmin PROGRAM BENCH_DIR WORK_DIR SEED: frisc on family 51 with 300
#     register edits of seed SEED, among them a synchronous load tied to VCC;
#     the first retiming (--retime "") and the measured compile with the
#     optimisations retiming, resynthesis, replication and resplitting at
#     extra effort each exit 0 with no internal error and sim_check ok.
#   tied_load PROGRAM BENCH_DIR WORK_DIR: frisc on family 51 with the cell
#     "[17986]", whose C input reads its own register, given a synchronous
#     load tied to VCC and no synchronous data (its register loads 0 every
#     enabled cycle), "[10700]" made to power up high, and in the second
#     netlist also an enable from a new pin: both netlists through the same
#     two runs as kesmin.
#   asynch_load PROGRAM BENCH_DIR WORK_DIR FAMILY: the 16 x 16 multiplier
#     (fixtures/mult16.blif) saved on FAMILY, its input register "ra5" given an asynchronous load from a new pin (no
#     asynchronous data: the load clears it) and, in a second netlist, every
#     input register a load tied to VCC; each through the measured compile
#     with --optimize retiming and through --retime "" at unit delays: a
#     clean end (retiming leaves the registers it cannot rebuild in place).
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

# A run in folder $1 with the remaining arguments that ends clean: exit 0,
# no internal error, sim_check ok.
clean_run() {
    run "$@"
    [ $status -eq 0 ] || fail "$folder: exit status $status: $(grep -m3 -e '^internal error' -e '^sim_check' "$folder/out.txt")
$(sort "$folder/err.txt" | uniq -c | head -5)"
    grep -q '^internal errors: 0$' "$folder/out.txt" || fail "$folder: $(grep -m5 '^internal error' "$folder/out.txt")"
    grep -q '^sim_check: ok (2000 cycles)$' "$folder/out.txt" || fail "$folder: $(grep '^sim_check' "$folder/out.txt")"
    echo "$folder: $(grep '^sim_check' "$folder/out.txt")"
}
# Folder $1 runs the saved family-51 netlist $2 through the first retiming
# and the measured compile with four optimisations: each ends clean.
kesmin_runs() {
    clean_run "$1/retime" --family 51 --netlist "$2" --retime ""
    clean_run "$1/optimize" --family 51 --netlist "$2" --compile --measure \
        --optimize retiming,resynthesis,replication,resplitting --effort extra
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
    clean_run r --family 6 --netlist "$PWD/e/e.cdb" --delay-model unit --period "$period" \
        --cfg fsyn_enable_new_retiming=on --retime "RESTORE_NETLIST=0"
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
    clean_run r --family "$family" --netlist "$PWD/e/e.cdb" --delay-model unit --period "$period" --retime "$retime"
    grep -e '^register edits: ' e/out.txt
    grep -e '^depth_' -e '^registers_' -e '^luts_' r/out.txt
    ;;
kesmin)
    name=mcnc_frisc_k4; seed=$1
    enter_bench_work
    run e --family 51 --blif "$dir/$file" --register-edits 300 --seed "$seed" --save e.cdb
    [ $status -eq 0 ] || fail "edits: exit status $status: $(tail -5 e/err.txt)"
    grep -q 'DB_SYNCH_LOAD vcc' e/e.cdb || fail "edits: no synchronous load tied to VCC"
    kesmin_runs k "$PWD/e/e.cdb"
    grep -e '^register edits: ' e/out.txt
    ;;
tied_load)
    name=mcnc_frisc_k4
    enter_bench_work
    run p --family 51 --blif "$dir/$file" --save p.cdb
    [ $status -eq 0 ] || fail "save: exit status $status: $(tail -5 p/err.txt)"
    # The load goes after the header of "[17986]", whose DB_DATA_C reads its
    # DB_REG_OUT; the enable's pin takes an atom and output id above the
    # netlist's counters.
    grep -q '^atom [0-9]* CDB_ATOM_KSM_LCELL "\[17986\]" .*power_up=2' p/p.cdb || fail "no cell [17986]"
    grep -q '^atom [0-9]* CDB_ATOM_KSM_LCELL "\[10700\]" .*power_up=2' p/p.cdb || fail "no cell [10700]"
    for enable in 0 1; do
        awk -v enable=$enable '
            /^counters / { for (i = 2; i <= NF; ++i) { split($i, kv, "="); top[kv[1]] = kv[2] } }
            /^atom / { cell = $4 }
            /^atom [0-9]* CDB_ATOM_KSM_LCELL "\[10700\]" / { sub(/power_up=2/, "power_up=1") }
            cell == "\"[17986]\"" && / DB_DATA_C src=/ { split($4, s, "="); data_c = s[2] }
            cell == "\"[17986]\"" && / DB_REG_OUT id=/ { split($4, s, "="); reg_out = s[2] }
            { print }
            /^atom [0-9]* CDB_ATOM_KSM_LCELL "\[17986\]" / {
                print "  in 8 DB_SYNCH_LOAD vcc"
                if (enable) print "  in 14 DB_CLOCK_ENABLE src=" top["oterm"] + 100
            }
            END {
                if (data_c == "" || data_c != reg_out) { print "[17986] does not read its own register" > "/dev/stderr"; exit 1 }
                if (enable) {
                    print "atom " top["atom"] + 100 " CDB_ATOM_PIN \"tied_load_enable\" setup"
                    print "  out 0 DB_PIN_OUT id=" top["oterm"] + 100 " name=\"tied_load_enable\""
                }
            }' p/p.cdb >t$enable.cdb || fail "editing the netlist"
        kesmin_runs t$enable "$PWD/t$enable.cdb"
    done
    ;;
asynch_load)
    family=$1
    fixtures=$(cd "$(dirname "$0")" && pwd)/fixtures
    enter_work
    run p --family "$family" --blif "$fixtures/mult16.blif" --save p.cdb
    [ $status -eq 0 ] || fail "save: exit status $status: $(tail -5 p/err.txt)"
    for load in pin vcc; do
        awk -v load=$load '
            /^counters / { for (i = 2; i <= NF; ++i) { split($i, kv, "="); top[kv[1]] = kv[2] } }
            /^atom / { take = load == "pin" ? $4 == "\"ra5\"" : $4 ~ /^"r[ab][0-9]+"$/ }
            take && /^  out / {
                print "  in DB_ASYNCH_LOAD " (load == "pin" ? "src=" top["oterm"] + 100 : "vcc")
                take = 0; ++loads
            }
            { print }
            END {
                if (loads != (load == "pin" ? 1 : 32)) { print "input registers not found" > "/dev/stderr"; exit 1 }
                if (load == "pin") {
                    print "atom " top["atom"] + 100 " CDB_ATOM_PIN \"asynch_load\" setup"
                    print "  out 0 DB_PIN_OUT id=" top["oterm"] + 100 " name=\"asynch_load\""
                }
            }' p/p.cdb >$load.cdb || fail "editing the netlist"
        clean_run $load/optimize --family "$family" --netlist "$PWD/$load.cdb" --compile --measure --optimize retiming
        clean_run $load/retime --family "$family" --netlist "$PWD/$load.cdb" --delay-model unit --period 3000 --retime ""
    done
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
exit 0
