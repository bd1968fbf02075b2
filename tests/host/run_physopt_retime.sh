#!/bin/sh
# The measured compile of physopt_run (--compile --measure) and its short
# form for retiming (--retime PARAMS), each run in a folder of its own below
# WORK_DIR.
#   default PROGRAM SOURCE_DIR WORK_DIR: the program without options retimes
#     its embedded example: the version, families and example lines, the
#     counts, the measure lines in order, depth 4 and fom -2000 before, the
#     loop's retiming bound of 2 levels (depth_bound 2; fom 0 at 2000 ps,
#     depth_all_before 4 and depth_all_after 2) after, sim_check
#     ok, no internal errors, exit 0 and nothing left in the working folder;
#     two runs print the same lines but for those that report times.
#   example PROGRAM SOURCE_DIR WORK_DIR: on the example pipeline (family 12)
#     --retime "" and --compile --measure with another test string print the
#     measure lines in order around the compile, "sim_check: ok (2000
#     cycles)" and exit 0 with the netlist saved; --measure prints nothing
#     more than the plain compile apart from its own lines; a netlist with a
#     combinational loop is refused with status 1 naming the atom, before the
#     compile, with nothing saved; parameters holding ';' are refused with
#     status 2 before anything is read; family-51 netlists with a malformed
#     qfbk cell are refused at its line with nothing saved.
#   frisc PROGRAM BENCH_DIR WORK_DIR: family 12 on a 29 x 29 grid (the
#     grid that holds what the retiming makes of frisc), the unit-delay
#     preset, period 8000, --retime "": fom_before -15000, depth_before 23,
#     registers_before 886, depth_bound 8, depth_after below
#     depth_before, sim_check ok, no internal errors, exit 0.
#   family PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST: --retime "" exits 0
#     with sim_check ok and no internal errors.
#   twice PROGRAM BENCH_DIR WORK_DIR: frisc as above with --save and the full
#     trace and node-tracking dumps switched on, run twice in separate
#     processes and folders: the same netlist file and node-tracking dumps
#     byte for byte, the same trace file and printed lines but for the
#     lines that report times (seconds, CPU time, elapsed time).
#   bench PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST PERIOD DEPTH [TARGET [GRID]]:
#     the unit-delay preset at PERIOD ps, --retime "" (on a GRID x GRID
#     grid when given): depth_before DEPTH,
#     depth_after at most depth_before (and at most TARGET when given),
#     fom_after at least fom_before, sim_check ok, no internal errors, exit 0.
#     Default switches: the placement estimate the late flow times with
#     follows the preset (no interconnect).
#   new_bench PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST PERIOD DEPTH: bench
#     with the skew-driven retiming switched on (and the experimental ICP
#     off): its start line is printed, the same figures hold.
#   new_twice PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST PERIOD: bench_twice
#     with the skew-driven retiming switched on.
#   bench_twice PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST PERIOD: that run
#     twice as in twice; on family 27 with the change log for migration
#     partner 6 written, and the same change-log files byte for byte.
#   replay PROGRAM BENCH_DIR WORK_DIR 27 NETLIST PERIOD: the bench run on
#     family 27 with the change log for migration partner 6 written; a fresh
#     family-6 import replays it (--read-log, measured): the replay succeeds
#     and both runs pass the simulation check against the import, with the
#     same depth and counts after.
#   blocks PROGRAM SOURCE_DIR WORK_DIR: the DSP and RAM example (family 6)
#     with MAC and RAM retiming switched on, --retime "": the measure lines
#     with the packed MAC register and registered RAM output counts before
#     (0 and 4, ahead of the first compile point) and after (behind the
#     last), sim_check ok, no internal errors, the netlist saved; run twice
#     in separate processes with the full trace and node-tracking dumps:
#     the same netlist file and dumps byte for byte, the same trace and
#     printed lines but for the lines that report times.
#   new_blocks PROGRAM SOURCE_DIR WORK_DIR: the DSP and RAM example (family
#     6) with the skew-driven retiming switched on, --retime "": the measure
#     lines, 0 packed MAC registers and 4 registered RAM outputs before,
#     sim_check ok, no internal errors, a trace building the one MAC slice;
#     run twice in separate processes: the same netlist file byte for byte,
#     the same trace and printed lines but for the lines that report times.
#   new_replay PROGRAM BENCH_DIR WORK_DIR 6 NETLIST PERIOD: the skew-driven
#     retiming on family 6 with the change log for migration partner 27
#     written; a fresh family-27 import replays it (--read-log, measured):
#     the replay succeeds and passes the simulation check, with the same
#     depth and counts after as the family-6 run.
#   switches PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST: a netlist without DSP
#     or RAM blocks, --retime "" with MAC and RAM retiming switched on and
#     off: both pass the check, report no block registers, and save the same
#     netlist byte for byte.
#   kesmin_example PROGRAM SOURCE_DIR WORK_DIR: family 51 (no late flow: the
#     retiming runs in the post-clustering flow) on the kesmin counter with
#     the unit-delay preset at 1000 ps: registers move (new register cells),
#     sim_check ok, no internal errors, exit 0.
#   kesmin PROGRAM BENCH_DIR WORK_DIR: frisc on family 51 on a 35 x 35 grid
#     (which holds the retimed frisc), the unit-delay preset at 8000 ps, --retime "": depth_before 23, depth_after below it,
#     fom_after at least fom_before, sim_check ok, no internal errors, the
#     post-clustering flow run and the late flow not; every register that is
#     not one of the import's powers up low (saved netlist against the
#     import's).
#   shift_registers PROGRAM SOURCE_DIR WORK_DIR: the RAM delay line of
#     examples/shift_reg_vexan.cdb (family 46, clock 1500 ps) with the
#     skew-driven retiming in the early flow (before placement, where RAMs
#     are skewed): "Reducing shift register on output", fom_after above the
#     fom_after of the same command with "fsyn_shift_reg_opts" off (which
#     reduces nothing), sim_check ok and no internal errors in both; two
#     runs in separate processes save the same netlist byte for byte.
#   shift_reg_switch PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST: a netlist
#     without RAM, the skew-driven retiming with "fsyn_shift_reg_opts" on
#     and off: the same netlist saved byte for byte.
#   bound PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST [PERIOD]: --retime ""
#     with the netlist sweeper off (under the unit-delay preset at PERIOD ps
#     when given), so that the run only moves registers: depth_bound at most
#     depth_all_before and depth_all_after not below depth_bound, sim_check
#     ok, no internal errors, exit 0.
#   new_bound PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST [PERIOD]: bound with
#     the skew-driven retiming switched on.
#   bound_examples PROGRAM SOURCE_DIR WORK_DIR: the same on the examples
#     (the pipeline, the DSP and RAM example with MAC and RAM retiming on,
#     which reaches its bound of 2, the fixture, the RAM delay line) and on a
#     pipelined 8-bit ripple adder (input registers, three output stages) on
#     families 12 and 6 at 3000 ps, where the bound and the depth reached
#     are both 2.
# Exit status 77 (skip) when the benchmark netlist is absent.
# Usage: run_physopt_retime.sh MODE PROGRAM SOURCE_OR_BENCH_DIR WORK_DIR [FAMILY NETLIST [PERIOD [DEPTH [TARGET]]]]
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; dir=$3; work=$4; family=$5; name=$6; period=$7; depth=$8; target=$9; grid=${10}
# The first retiming dumps its node tracking at its end; the skew-driven one
# records none.
case $mode in new_*) require_node_tracking=0 ;; *) require_node_tracking=1 ;; esac
case $mode in default|example|blocks|new_blocks|kesmin_example|shift_registers|bound_examples) ;; *)
    dir=${PHYSOPT_BENCH_DIR:-$dir}
    case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
    file=${name:-mcnc_frisc_k4}.blif.gz
    [ -f "$dir/$file" ] || { echo "benchmark netlist $file not found (set PHYSOPT_BENCH_DIR): skipped"; exit 77; }
    ;;
esac
# The new_ modes run the skew-driven retiming (family 6) in place of the
# first one, on the same command.
new_switches=
case $mode in new_*) new_switches="--cfg fsyn_disable_experimental_icp=on --cfg fsyn_enable_new_retiming=on" ;; esac
# A measured --retime run in folder $1 (the remaining arguments with the
# netlist sweeper off): the depth over every path never below the bound.
within_bound() {
    folder=$1; shift
    measured "$folder" "$@" --retime "" --cfg fsyn_disable_netlist_sweeper=on
    bound=$(value depth_bound "$folder"); all_before=$(value depth_all_before "$folder")
    all_after=$(value depth_all_after "$folder")
    [ -n "$bound" ] && [ -n "$all_before" ] && [ -n "$all_after" ] || fail "$folder: no depth_bound or depth_all lines"
    [ "$bound" -le "$all_before" ] || fail "$folder: depth_bound $bound above depth_all_before $all_before"
    [ "$all_after" -ge "$bound" ] || fail "$folder: depth_all_after $all_after below depth_bound $bound"
    echo "$folder: depth_bound $bound depth_all_before $all_before depth_all_after $all_after"
}
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1

case $mode in
bound|new_bound)
    within_bound r --family "$family" --blif "$dir/$file" ${period:+--delay-model unit --period "$period"} $new_switches
    ;;
bound_examples)
    ex=$dir/examples
    within_bound pipeline --family 12 --netlist "$ex/pipeline_poma_k4.cdb"
    within_bound blocks --family 6 --netlist "$ex/mac_ram_blv.cdb" \
        --cfg fsyn_enable_late_mac_retiming=on --cfg fsyn_enable_ram_retiming=on
    within_bound fixture --family 12 --blif "$ex/fixture_a_poma_k4.blif"
    within_bound delay_line --family 46 --netlist "$ex/shift_reg_vexan.cdb"
    [ "$(value depth_bound blocks)" = 2 ] && [ "$(value depth_all_after blocks)" = 2 ] ||
        fail "blocks: depth_bound $(value depth_bound blocks) depth_all_after $(value depth_all_after blocks), expected 2 and 2"
    awk 'BEGIN {
        n = 8; printf ".model padd8\n.inputs clk"
        for (i = 0; i < n; ++i) printf " a%d b%d", i, i
        printf " cin\n.outputs"
        for (i = 0; i <= n; ++i) printf " s%d", i
        printf "\n"
        for (i = 0; i < n; ++i) printf ".latch a%d ra%d re clk 0\n.latch b%d rb%d re clk 0\n", i, i, i, i
        printf ".latch cin c0 re clk 0\n"
        for (i = 0; i < n; ++i) {
            printf ".names ra%d rb%d c%d x%d\n100 1\n010 1\n001 1\n111 1\n", i, i, i, i
            printf ".names ra%d rb%d c%d c%d\n11- 1\n1-1 1\n-11 1\n", i, i, i, i + 1
        }
        for (i = 0; i <= n; ++i) {
            o = i < n ? "x" i : "c" n
            printf ".latch %s p1_%d re clk 0\n.latch p1_%d p2_%d re clk 0\n.latch p2_%d s%d re clk 0\n", o, i, i, i, i, i
        }
        printf ".end\n"
    }' >padd8.blif
    for f in 12 6; do
        within_bound adder_$f --family $f --blif "$PWD/padd8.blif" --delay-model unit --period 3000
        for v in "depth_all_before 8" "depth_bound 2" "depth_all_after 2"; do
            set -- $v
            [ "$(value $1 adder_$f)" = "$2" ] || fail "adder_$f: $1 $(value $1 adder_$f), expected $2"
        done
    done
    ;;
default)
    for r in r1 r2; do
        measured $r
        [ "$(head -3 $r/out.txt | sed 's/[: ].*//' | tr '\n' ' ')" = "physopt families example " ] ||
            fail "$r: the first lines: $(head -3 $r/out.txt)"
        [ "$(value example $r)" = example_pipeline ] || fail "$r: example $(value example $r)"
        grep -q '^luts: [1-9]' $r/out.txt || fail "$r: no counts"
        grep -q '^flow 4 LATE: true$' $r/out.txt || fail "$r: the late flow did not run"
        # From four levels to the loop's bound of two, which meets the period.
        for pair in "depth_before 4" "fom_before -2000" "depth_after 2" "fom_after 0" "depth_bound 2" \
                    "depth_all_before 4" "depth_all_after 2"; do
            set -- $pair
            [ "$(value "$1" $r)" = "$2" ] || fail "$r: $1: $(value "$1" $r), expected $2"
        done
        [ -s $r/err.txt ] && fail "$r: $(head -3 $r/err.txt)"
        left=$(cd $r && ls -A | grep -v -x -e out.txt -e err.txt)
        [ -z "$left" ] && continue
        fail "$r: files left in the working folder: $left"
    done
    difference=$(same_untimed r1/out.txt r2/out.txt) || fail "two runs differ: $difference"
    grep -e '_before: ' -e '_after: ' -e '^depth_bound: ' -e '^sim_check: ' r1/out.txt
    ;;
example)
    netlist=$dir/examples/pipeline_poma_k4.cdb
    measured retime --family 12 --netlist "$netlist" --retime "" --save out.cdb
    [ -s retime/out.cdb ] || fail "retime: no netlist saved"
    grep -q '^flow 4 LATE: true$' retime/out.txt || fail "retime: the late flow did not run"
    grep -q 'ALGO_START: .*RTM\|ALGO_START: .*[Rr]etim' retime/out.txt || fail "retime: no retiming run in the log"
    [ "$(value registers_before retime)" -eq "$(value registers retime)" ] || fail "registers_before is not the count"
    [ "$(value luts_after retime)" -eq "$(value 'after luts' retime)" ] || fail "luts_after is not the count after"
    # Any compile can be measured; the measure lines are all it adds.
    measured test --family 12 --netlist "$netlist" --compile --measure --test-string "TEST()|TEST()"
    run plain --family 12 --netlist "$netlist" --compile --test-string "TEST()|TEST()"
    [ $status -eq 0 ] || fail "plain: exit status $status"
    grep -v -e '_before: ' -e '_after: ' -e '^depth_bound: ' -e '^memories_created: ' -e '^mif: ' -e '^sim_check: ' -e '^gain: ' \
        -e '^note: no clock file ' -e '^trace: ' test/out.txt >test/rest.txt
    grep -v -e '^trace: ' plain/out.txt >plain/rest.txt
    difference=$(same_untimed test/rest.txt plain/rest.txt) || fail "--measure changed the compile's lines: $difference"
    # A ';' in the parameters would start a second item: refused before reading.
    run semicolon --family 12 --netlist "$netlist" --retime "NI=1;TEST()" --save out.cdb
    [ $status -eq 2 ] || fail "semicolon: exit status $status, expected 2"
    grep -q "^physopt_run: invalid retiming parameters 'NI=1;TEST()' (no ';'" semicolon/err.txt ||
        fail "semicolon: $(head -1 semicolon/err.txt)"
    [ -s semicolon/out.txt ] && fail "semicolon: standard output is not empty"
    [ -e semicolon/out.cdb ] && fail "semicolon: a netlist was saved"
    # A combinational loop has no depth: refused before the compile.
    printf '.model top\n.inputs a clk\n.outputs u\n.names a z y\n11 1\n.names y w\n0 1\n.names w z\n1 1\n.names y q\n1 1\n.latch q u re clk 0\n.end\n' >loop.blif
    run loop --family 12 --blif "$PWD/loop.blif" --retime "NI=2" --save out.cdb
    [ $status -eq 1 ] || fail "loop: exit status $status, expected 1"
    grep -q "^physopt_run: .*loop.blif: no unit-delay depth: .* [wyz] (id [0-9]*): .*loop" loop/err.txt || fail "loop: $(cat loop/err.txt)"
    [ -e loop/out.cdb ] && fail "loop: a netlist was saved"
    grep -q -e '^fom_before' -e '^flow ' loop/out.txt && fail "loop: the compile started"
    # Family 51: kesmin cells in qfbk mode without load data, or with a
    # connected C input, are refused at their line, naming the atom, with
    # nothing loaded or saved.
    printf 'cdb-netlist 1\natom 1 CDB_ATOM_PIN "p"\n  out DB_PIN_OUT id=1\natom 2 CDB_ATOM_KSM_LCELL "c" bits=0x8 reg_out=1\n' >qfbk_head.cdb
    { cat qfbk_head.cdb; printf '  in 2 DB_DATA_C src=1\n  in 7 DB_SYNCH_DATA src=1\n  out 0 DB_COMB_OUT id=3\n  out 1 DB_REG_OUT id=2\n'; } >qfbk_c.cdb
    { cat qfbk_head.cdb; printf '  in 2 DB_DATA_C\n  out 0 DB_COMB_OUT id=3\n  out 1 DB_REG_OUT id=2\n'; } >qfbk_sdata.cdb
    for bad in qfbk_c qfbk_sdata; do
        run $bad --family 51 --netlist "$PWD/$bad.cdb" --retime "" --save out.cdb
        [ $status -ne 0 ] || fail "$bad: exit status 0"
        grep -q "^physopt_run: .*$bad.cdb:4: atom 2 \"c\": a kesmin cell in qfbk mode " $bad/err.txt || fail "$bad: $(cat $bad/err.txt)"
        [ -e $bad/out.cdb ] && fail "$bad: a netlist was saved"
        grep -q -e '^fom_before' -e '^flow ' $bad/out.txt && fail "$bad: the compile started"
    done
    ;;
frisc)
    measured r --family 12 --grid 29 --blif "$dir/$file" --delay-model unit --period 8000 --retime ""
    for pair in "fom_before -15000" "depth_before 23" "registers_before 886"; do
        set -- $pair
        [ "$(value "$1" r)" = "$2" ] || fail "$1: $(value "$1" r), expected $2"
    done
    # Register moves alone reach 8 levels at best (every kind of path).
    [ "$(value depth_bound r)" = 8 ] || fail "depth_bound $(value depth_bound r), expected 8"
    after=$(value depth_after r)
    [ "$after" -lt 23 ] || fail "depth_after $after is not below depth_before 23"
    grep -e '_before: ' -e '_after: ' -e '^depth_bound: ' -e '^sim_check: ' r/out.txt
    ;;
family)
    measured r --family "$family" --blif "$dir/$file" --retime ""
    grep -e '_before: ' -e '_after: ' -e '^depth_bound: ' r/out.txt
    ;;
twice|bench_twice|new_twice)
    if [ "$mode" = twice ]; then family=12; period=8000; fi
    migration=
    [ "$family" = 27 ] && migration="--migration 6"
    for r in r1 r2; do
        measured $r --family "$family" --blif "$dir/$file" --delay-model unit --period "$period" --retime "" \
            $migration $new_switches --save out.cdb --cfg fsyn_debug_msg_full=on --cfg fsyn_dump_node_tracking=on
    done
    if [ -n "$migration" ]; then
        same_change_logs r1 r2
    fi
    same_runs r1 r2
    ;;
new_replay)
    measured w --family 6 --blif "$dir/$file" --delay-model unit --period "$period" --retime "" $new_switches \
        --migration 27 --save out.cdb
    grep -q 'ALGO_START: .*NEW register retiming$' w/out.txt || fail "the new retiming did not run"
    replay_log_of_w 27 6
    ;;
replay)
    measured w --family 27 --blif "$dir/$file" --delay-model unit --period "$period" --retime "" \
        --cfg fsyn_disable_experimental_icp=on --migration 6 --save out.cdb
    replay_log_of_w 6 27
    ;;
kesmin_example)
    measured r --family 51 --netlist "$dir/examples/counter_kesmin.cdb" --delay-model unit --period 1000 \
        --retime "" --save out.cdb
    grep -q '^flow 2 POST_CLUSTERING: true$' r/out.txt || fail "the post-clustering flow did not run"
    grep -q '^atom .*_RTM[0-9]' r/out.cdb || fail "no register moved"
    grep -e '_before: ' -e '_after: ' r/out.txt
    ;;
kesmin)
    measured r --family 51 --grid 35 --blif "$dir/$file" --delay-model unit --period 8000 --retime "" --save out.cdb
    run import --family 51 --blif "$dir/$file" --save in.cdb
    [ $status -eq 0 ] || fail "import: exit status $status"
    grep -q '^flow 2 POST_CLUSTERING: true$' r/out.txt || fail "the post-clustering flow did not run"
    grep -q '^flow 4 LATE: not enabled$' r/out.txt || fail "the late flow is enabled"
    [ "$(value depth_before r)" = 23 ] || fail "depth_before: $(value depth_before r), expected 23"
    after=$(value depth_after r)
    [ "$after" -lt 23 ] || fail "depth_after $after is not below depth_before 23"
    [ "$(value fom_after r)" -ge "$(value fom_before r)" ] ||
        fail "fom_after $(value fom_after r) is below fom_before $(value fom_before r)"
    # Registers (atoms with a register output) by name with their power-up
    # mark; a register the import does not have with the same mark was made
    # or changed by a move and must power up low (no mark).
    registers() { sed -n '/power_up=/!s/^atom [0-9]* [A-Z_]* \("[^"]*"\).* reg_out=.*/\1/p; s/^atom [0-9]* [A-Z_]* \("[^"]*"\).*\(power_up=[0-9]\).* reg_out=.*/\1 \2/p' "$1" | sort -u; }
    registers import/in.cdb >import/registers.txt
    registers r/out.cdb >r/registers.txt
    moved=$(comm -13 import/registers.txt r/registers.txt)
    [ -n "$moved" ] || fail "no register moved"
    echo "$moved" | grep -q 'power_up=' && fail "moved registers not powering up low: $(echo "$moved" | grep 'power_up=' | head -3)"
    grep -e '_before: ' -e '_after: ' -e '^depth_bound: ' r/out.txt
    ;;
bench|new_bench)
    measured r --family "$family" ${grid:+--grid "$grid"} --blif "$dir/$file" --delay-model unit --period "$period" \
        --retime "" $new_switches
    if [ "$mode" = new_bench ]; then
        grep -q '^info ICSYN_PHYSICAL_SYNTHESIS_ALGO_START: Starting physical synthesis algorithm NEW register retiming$' \
            r/out.txt || fail "the new retiming did not run"
    fi
    [ "$(value depth_before r)" = "$depth" ] || fail "depth_before: $(value depth_before r), expected $depth"
    after=$(value depth_after r)
    [ "$after" -le "$depth" ] || fail "depth_after $after is above depth_before $depth"
    [ -z "$target" ] || [ "$after" -le "$target" ] || fail "depth_after $after is above the target $target"
    [ "$(value fom_after r)" -ge "$(value fom_before r)" ] ||
        fail "fom_after $(value fom_after r) is below fom_before $(value fom_before r)"
    grep -e '_before: ' -e '_after: ' -e '^depth_bound: ' r/out.txt
    ;;
blocks)
    netlist=$dir/examples/mac_ram_blv.cdb
    on="--cfg fsyn_enable_late_mac_retiming=on --cfg fsyn_enable_ram_retiming=on"
    for r in r1 r2; do
        measured $r --family 6 --netlist "$netlist" $on --retime "" --save out.cdb \
            --cfg fsyn_debug_msg_full=on --cfg fsyn_dump_node_tracking=on
    done
    # The block counts beside the other figures: before the first compile
    # point, after the last.
    order=$(grep -e '^luts_before: ' -e '^mac_packed_registers_before: ' -e '^ram_registered_outputs_before: ' \
                 -e '^depth_bound: ' -e '^flow [0-6] ' -e '^luts_after: ' -e '^mac_packed_registers_after: ' \
                 -e '^ram_registered_outputs_after: ' -e '^sim_check: ' r1/out.txt |
             sed 's/:.*//; s/^flow [0-6] .*/flow/' | uniq | tr '\n' ' ')
    [ "$order" = "luts_before mac_packed_registers_before ram_registered_outputs_before depth_bound flow luts_after mac_packed_registers_after ram_registered_outputs_after sim_check " ] ||
        fail "block lines out of order: $order"
    [ "$(value mac_packed_registers_before r1)" = 0 ] || fail "mac_packed_registers_before: $(value mac_packed_registers_before r1)"
    [ "$(value ram_registered_outputs_before r1)" = 4 ] || fail "ram_registered_outputs_before: $(value ram_registered_outputs_before r1)"
    for v in mac_packed_registers_after ram_registered_outputs_after; do
        case $(value $v r1) in ''|*[!0-9]*) fail "$v: '$(value $v r1)'" ;; esac
    done
    grep -q 'MAC Slices Found: 1' r1/fsyn_debug_dump.txt || fail "the run built no MAC slice"
    grep -q 'RAM Slices Found: ' r1/fsyn_debug_dump.txt || fail "the run built no RAM slices"
    grep -e '_before: ' -e '_after: ' -e '^depth_bound: ' -e '^sim_check: ' r1/out.txt
    same_runs r1 r2
    ;;
new_blocks)
    netlist=$dir/examples/mac_ram_blv.cdb
    for r in r1 r2; do
        measured $r --family 6 --netlist "$netlist" $new_switches --retime "" --save out.cdb \
            --cfg fsyn_debug_msg_full=on
    done
    grep -q 'ALGO_START: .*NEW register retiming$' r1/out.txt || fail "the new retiming did not run"
    [ "$(value mac_packed_registers_before r1)" = 0 ] || fail "mac_packed_registers_before: $(value mac_packed_registers_before r1)"
    [ "$(value ram_registered_outputs_before r1)" = 4 ] || fail "ram_registered_outputs_before: $(value ram_registered_outputs_before r1)"
    grep -q 'Inserting MAC {' r1/fsyn_debug_dump.txt || fail "the run inserted no MAC slice"
    grep -q 'MAC Slices Found: 1' r1/fsyn_debug_dump.txt || fail "the run built no MAC slice"
    grep -e '_before: ' -e '_after: ' -e '^depth_bound: ' -e '^sim_check: ' r1/out.txt
    same_runs r1 r2
    ;;
switches)
    for s in on off; do
        measured $s --family "$family" --blif "$dir/$file" --retime "" --save out.cdb \
            --cfg fsyn_enable_late_mac_retiming=$s --cfg fsyn_enable_ram_retiming=$s
        for v in mac_packed_registers_before mac_packed_registers_after ram_registered_outputs_before \
                 ram_registered_outputs_after; do
            [ "$(value $v $s)" = 0 ] || fail "$s: $v $(value $v $s), the netlist has no block"
        done
    done
    cmp on/out.cdb off/out.cdb || fail "the switches changed the saved netlist"
    grep -e '_after: ' on/out.txt
    ;;
shift_registers)
    netlist=$dir/examples/shift_reg_vexan.cdb
    rtm="RTM(SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1)|"
    for r in on r2 off; do
        sw=on; [ $r = off ] && sw=off
        measured $r --family 46 --netlist "$netlist" --compile --measure --trace --test-string "$rtm" \
            --cfg fsyn_shift_reg_opts=$sw --save out.cdb
    done
    grep -q '^trace: Reducing shift register on output$' on/out.txt || fail "on: no shift register reduced"
    grep -q 'Reducing shift register' off/out.txt && fail "off: a shift register was reduced"
    [ "$(value fom_after on)" -gt "$(value fom_after off)" ] ||
        fail "fom_after $(value fom_after on) is not above $(value fom_after off) without the reduction"
    cmp on/out.cdb r2/out.cdb || fail "two runs saved different netlists"
    grep -e '_before: ' -e '_after: ' -e '^sim_check: ' on/out.txt off/out.txt
    ;;
shift_reg_switch)
    for s in on off; do
        measured $s --family "$family" --blif "$dir/$file" --retime "SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1" \
            --cfg fsyn_shift_reg_opts=$s --save out.cdb
    done
    cmp on/out.cdb off/out.cdb || fail "the switch changed the saved netlist"
    grep -e '_after: ' on/out.txt
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "ok"
