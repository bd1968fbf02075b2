#!/bin/sh
# physopt_run --ram-map PARAMS (logic-to-RAM mapping in a measured compile),
# each run in a folder of its own below WORK_DIR; MIF_CHECK is the program
# that compares Memory Initialization Files with a saved netlist's RAM slices
# (tests/host/ram_mif_driver.cpp).
#   example PROGRAM MIF_CHECK SOURCE_DIR WORK_DIR: the counter example (family 46) with
#     --ram-map "NI=1:FOM=-50000" and the sweeper on: 4 LUTs, 3 registers and
#     no RAM before, none of either and 4 RAM atoms after, one memory
#     created, its file db/physopt.0.rmp.mif of 4 x 16 holding the counter's
#     sixteen words, sim_check ok, no internal errors, exit 0; parameters
#     holding ';', and family 27, are refused with status 2 before anything
#     is read.
#   unclocked PROGRAM MIF_CHECK SOURCE_DIR WORK_DIR: registers without a clock,
#     which the loader accepts, are no candidates: the short-form latch of
#     docs/your_design.md (`.latch IN OUT INIT`) with --ram-map "" on families
#     12 and 46, and the counter example with q1's clock line removed under
#     the example's parameters and under --ram-map "": exit 0, sim_check ok,
#     no internal errors; a memory file stays only for a memory the run kept
#     (its mif: lines name exactly the files in db/, which hold its slices'
#     contents), and a run that keeps none leaves no db/ folder.
#   family PROGRAM MIF_CHECK BENCH_DIR WORK_DIR FAMILY NETLIST [PARAMS]: the benchmark
#     netlist with --ram-map PARAMS ("NI=1:FOM=-50000" when not given) and
#     the sweeper on: exit 0 with sim_check ok and no internal errors (family
#     51, without a RAM-map utility: refused with status 2, nothing written
#     or printed); rams_after - rams_before is the number of slices, which the
#     widths of the mif: lines add up to; each file's WIDTH, DEPTH and words
#     equal its slices' logical width, depth and contents in the netlist
#     saved by the run; with memories made, registers_after is at most registers_before
#     (plus one asynchronous-clear register per memory in families 6 and 13)
#     and luts_after, less the power-up inverters and VCC ties it added, is
#     below luts_before.
#     The figures are printed.
#   twice PROGRAM MIF_CHECK BENCH_DIR WORK_DIR FAMILY NETLIST: the family run twice in
#     separate processes and folders with --save and the full trace: the same
#     netlist and Memory Initialization Files byte for byte, the same trace
#     and printed lines but for the lines that report times.
#   saved PROGRAM MIF_CHECK SOURCE_DIR WORK_DIR: two RAM-mapping jobs with --save
#     in one folder (the counter example, then it with q1's clock line
#     removed; both write db/physopt.0.rmp.mif): the first save names its own
#     memory file a.cdb.0.mif, a copy of its job's, holding its slices'
#     contents, and the second job leaves it and a.cdb unchanged; the second
#     save names b.cdb.0.mif and b.cdb.1.mif; a.cdb loads again for
#     --measures and --timing; a job reading a.cdb.0.mif with --save a.cdb is
#     refused with status 2.
# Exit status 77 (skip) when the benchmark netlist is absent.
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; mif_check=$3; dir=$4; work=$5; family=$6; name=$7; params=${8-NI=1:FOM=-50000}
require_node_tracking=0
case $mode in example|unclocked|saved) ;; *)
    dir=${PHYSOPT_BENCH_DIR:-$dir}
    case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
    file=$name.blif.gz
    [ -f "$dir/$file" ] || { echo "benchmark netlist $file not found (set PHYSOPT_BENCH_DIR): skipped"; exit 77; }
    ;;
esac
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1

# The mif: lines of run $1 agree with their files (WIDTH and DEPTH), the
# widths add up to the slices made, and each file's words are its slices'
# contents in the netlist the run saved ($1/out.cdb).
check_mifs() {
    slices=$(( $(value rams_after "$1") - $(value rams_before "$1") ))
    total=0
    files=$(sed -n 's/^mif: \([^ ]*\) .*/\1/p' "$1/out.txt")
    for f in $files; do
        [ -s "$1/$f" ] || fail "$1: no file $f"
        set -- "$1" $(sed -n "s|^mif: $f \([0-9]*\) x \([0-9]*\)\$|\1 \2|p" "$1/out.txt")
        grep -q "^WIDTH=$2;\$" "$1/$f" || fail "$1: $f: not WIDTH=$2"
        grep -q "^DEPTH=$3;\$" "$1/$f" || fail "$1: $f: not DEPTH=$3"
        total=$((total + $2))
    done
    [ "$total" -eq "$slices" ] || fail "$1: the files hold $total data bits, $slices slices were made"
    [ -z "$files" ] && return
    [ -s "$1/out.cdb" ] || fail "$1: no netlist saved"
    # The save names files of its own beside it, one for each of the job's
    # (the same bytes), which hold its slices' contents.
    saved=$(cd "$1" && ls out.cdb.*.mif 2>/dev/null)
    [ "$(echo $saved | wc -w)" -eq "$(echo $files | wc -w)" ] || fail "$1: saved files '$saved' for '$files'"
    for f in $files; do
        found=0
        for g in $saved; do cmp -s "$1/$f" "$1/$g" && found=1; done
        [ $found = 1 ] || fail "$1: no saved file holds $f"
    done
    grep -q '"db/' "$1/out.cdb" && fail "$1: the saved netlist names $(grep -m1 -o '"db/[^"]*"' "$1/out.cdb")"
    (cd "$1" && "$mif_check" out.cdb $saved >mif_check.txt 2>&1) || fail "$1: $(tail -3 "$1/mif_check.txt")"
}

case $mode in
example)
    measured r --family 46 --netlist "$dir/examples/fsm_counter_vexan.cdb" --ram-map "NI=1:FOM=-50000" \
        --cfg fsyn_netlist_sweeper=on --save out.cdb
    for pair in "luts_before 4" "registers_before 3" "rams_before 0" "luts_after 0" "registers_after 0" \
                "rams_after 4" "memories_created 1" "mif db/physopt.0.rmp.mif 4 x 16"; do
        set -- $pair
        v=$1; shift
        [ "$(value "$v" r)" = "$*" ] || fail "$v: $(value "$v" r), expected $*"
    done
    # rams_ lines follow the registered RAM outputs.
    order=$(grep -e '^ram_registered_outputs_' -e '^rams_' r/out.txt | sed 's/:.*//' | tr '\n' ' ')
    [ "$order" = "ram_registered_outputs_before rams_before ram_registered_outputs_after rams_after " ] ||
        fail "lines out of order: $order"
    words=$(sed -n 's/^    \([0-9]*\)  :  \([0-9]*\);$/\1:\2/p' r/db/physopt.0.rmp.mif | tr '\n' ' ')
    [ "$words" = "0:0 1:2 2:2 3:4 4:4 5:6 6:6 7:8 8:8 9:10 10:10 11:12 12:12 13:15 14:15 15:0 " ] ||
        fail "the words: $words"
    check_mifs r
    run semi --family 46 --netlist "$dir/examples/fsm_counter_vexan.cdb" --ram-map "NI=1;TEST()"
    [ $status -eq 2 ] || fail "semi: exit status $status"
    grep -q "invalid RAM-map parameters 'NI=1;TEST()'" semi/err.txt || fail "semi: $(cat semi/err.txt)"
    [ -z "$(cd semi && ls -A | grep -v -x -e out.txt -e err.txt)" ] || fail "semi: files written"
    # Family 27 has no logic-to-RAM mapping.
    run f27 --family 27 --netlist "$dir/examples/parity_dorrel_k6.cdb" --ram-map ""
    [ $status -eq 2 ] || fail "f27: exit status $status"
    grep -q "'--ram-map' needs a family with logic-to-RAM mapping (not 27)" f27/err.txt || fail "f27: $(cat f27/err.txt)"
    [ -s f27/out.txt ] && fail "f27: $(head -3 f27/out.txt)"
    grep -e '_before: ' -e '_after: ' -e '^memories_created: ' -e '^mif: ' r/out.txt
    ;;
unclocked)
    printf '.model loop\n.inputs clk a b\n.outputs y\n.latch n1 q 0\n.names a b q n1\n111 1\n.names q y\n1 1\n.end\n' \
        >short_latch.blif
    sed '/ "q1" setup$/,/^atom/ { /^  in 6 DB_CLOCK /d; }' "$dir/examples/fsm_counter_vexan.cdb" >no_clock.cdb
    [ "$(grep -c DB_CLOCK no_clock.cdb)" -eq 2 ] || fail "q1's clock line was not removed"
    for f in 12 46; do
        measured latch$f --family $f --blif ../short_latch.blif --ram-map ""
        [ "$(value memories_created latch$f)" = 0 ] || fail "latch$f: $(value memories_created latch$f) memories"
        [ -e latch$f/db ] && fail "latch$f: left $(ls -A latch$f/db)"
    done
    measured kept --family 46 --netlist ../no_clock.cdb --ram-map "NI=1:FOM=-50000" --cfg fsyn_netlist_sweeper=on \
        --save out.cdb
    [ "$(value memories_created kept)" -ge 1 ] || fail "kept: no memory made"
    [ "$(sed -n 's/^mif: \([^ ]*\) .*/\1/p' kept/out.txt)" = "$(cd kept && ls db/*)" ] ||
        fail "kept: the files in db/ ($(cd kept && ls db)) are not those of the mif: lines"
    check_mifs kept
    # The one-iteration default keeps no memory here: its files go with it.
    measured undone --family 46 --netlist ../no_clock.cdb --ram-map "" --save out.cdb
    [ "$(value memories_created undone)" = 0 ] || fail "undone: $(value memories_created undone) memories"
    grep -q '^mif: ' undone/out.txt && fail "undone: $(grep '^mif: ' undone/out.txt)"
    [ -e undone/db ] && fail "undone: left $(ls -A undone/db)"
    grep -e '^memories_created: ' -e '^mif: ' kept/out.txt
    ;;
family)
    run r --family "$family" --blif "$dir/$file" --ram-map "$params" --cfg fsyn_netlist_sweeper=on --save out.cdb
    if [ "$family" = 51 ]; then
        # No RAM-map utility: refused before the netlist is read.
        [ $status -eq 2 ] || fail "family 51: exit status $status, expected 2"
        grep -q "'--ram-map' needs a family with logic-to-RAM mapping (not 51)" r/err.txt ||
            fail "family 51: $(cat r/err.txt)"
        [ -z "$(cd r && ls -A | grep -v -x -e out.txt -e err.txt)" ] || fail "family 51: files written"
        [ -s r/out.txt ] && fail "family 51: $(head -3 r/out.txt)"
        exit 0
    fi
    [ $status -eq 0 ] || fail "exit status $status: $(tail -5 r/err.txt)"
    grep -q '^internal errors: 0$' r/out.txt || fail "$(grep -m5 '^internal error' r/out.txt)"
    grep -q '^sim_check: ok (2000 cycles)$' r/out.txt || fail "$(grep '^sim_check' r/out.txt)"
    check_mifs r
    memories=$(value memories_created r)
    if [ "$memories" -gt 0 ]; then
        extra=0
        case $family in 6|13) extra=$memories ;; esac
        [ "$(value registers_after r)" -le $(( $(value registers_before r) + extra )) ] ||
            fail "registers $(value registers_before r) -> $(value registers_after r)"
        # Fewer LUTs but for those the gain does not count: the inverters of
        # data bits that power up at 1 and the VCC data-input ties ("_RTM" LUTs).
        ties=$(grep -c '^atom [0-9]* [A-Z_]*LCELL[A-Z_]* "[^"]*_RTM[0-9]*"' r/out.cdb)
        [ $(( $(value luts_after r) - ties )) -lt "$(value luts_before r)" ] ||
            fail "luts $(value luts_before r) -> $(value luts_after r) with $ties inverters and ties"
    fi
    echo "$name family $family: memories $memories, rams $(value rams_before r) -> $(value rams_after r)," \
         "luts $(value luts_before r) -> $(value luts_after r), registers $(value registers_before r) ->" \
         "$(value registers_after r)"
    ;;
twice)
    for r in r1 r2; do
        measured $r --family "$family" --blif "$dir/$file" --ram-map "NI=1:FOM=-50000" --cfg fsyn_netlist_sweeper=on \
            --cfg fsyn_debug_msg_full=on --save out.cdb
    done
    for f in $(cd r1 && ls db/*.mif 2>/dev/null); do cmp "r1/$f" "r2/$f" || fail "$f differs between the runs"; done
    [ "$(cd r1 && ls db/*.mif 2>/dev/null)" = "$(cd r2 && ls db/*.mif 2>/dev/null)" ] || fail "different files written"
    same_runs r1 r2
    check_mifs r1
    grep -e '^memories_created: ' -e '^mif: ' r1/out.txt
    ;;
saved)
    # Two RAM-mapping jobs in one folder, both rewriting db/physopt.0.rmp.mif:
    # the first one's save keeps naming its own memory file, unchanged.
    sed '/ "q1" setup$/,/^atom/ { /^  in 6 DB_CLOCK /d; }' "$dir/examples/fsm_counter_vexan.cdb" >no_clock.cdb
    measured s --family 46 --netlist "$dir/examples/fsm_counter_vexan.cdb" --ram-map "NI=1:FOM=-50000" \
        --cfg fsyn_netlist_sweeper=on --save a.cdb
    [ "$(grep -c 'mif="a.cdb.0.mif"' s/a.cdb)" -eq 8 ] && [ "$(grep -c 'text="a.cdb.0.mif"' s/a.cdb)" -eq 4 ] ||
        fail "a.cdb names $(grep -o -e 'mif="[^"]*"' -e 'text="[^"]*"' s/a.cdb | sort -u | tr '\n' ' ')"
    [ "$(cd s && ls a.cdb*)" = "$(printf 'a.cdb\na.cdb.0.mif')" ] || fail "saved: $(cd s && ls a.cdb*)"
    cmp s/a.cdb.0.mif s/db/physopt.0.rmp.mif || fail "a.cdb.0.mif is not the job's memory file"
    cp s/a.cdb s/a.cdb.0.mif . || exit 1
    measured s --family 46 --netlist ../no_clock.cdb --ram-map "NI=1:FOM=-50000" --cfg fsyn_netlist_sweeper=on \
        --save b.cdb
    cmp -s a.cdb.0.mif s/db/physopt.0.rmp.mif && fail "the second job wrote the same memory file"
    cmp a.cdb s/a.cdb && cmp a.cdb.0.mif s/a.cdb.0.mif || fail "the second job changed the first one's save"
    [ "$(cd s && ls b.cdb.*.mif | tr '\n' ' ')" = "b.cdb.0.mif b.cdb.1.mif " ] || fail "b.cdb: $(cd s && ls b.cdb*)"
    (cd s && "$mif_check" a.cdb a.cdb.0.mif && "$mif_check" b.cdb b.cdb.0.mif b.cdb.1.mif) >mif_check.txt 2>&1 ||
        fail "$(tail -3 mif_check.txt)"
    # The save loads again, and its memory files are no input of a job that
    # writes them.
    for job in --measures --timing; do
        rm -f s/out.txt s/err.txt
        run s --family 46 --netlist a.cdb $job
        [ $status -eq 0 ] || fail "a.cdb $job: exit status $status: $(tail -3 s/err.txt)"
        grep -q 'internal error' s/out.txt s/err.txt && fail "a.cdb $job: $(grep -h -m3 'internal error' s/*.txt)"
    done
    run s --family 46 --netlist a.cdb.0.mif --save a.cdb
    [ $status -eq 2 ] || fail "a.cdb.0.mif as input: exit status $status"
    grep -q "'--netlist a.cdb.0.mif' names a memory file of '--save a.cdb'" s/err.txt || fail "$(cat s/err.txt)"
    cmp a.cdb s/a.cdb || fail "a refused job changed a.cdb"
    cat mif_check.txt
    ;;
*) fail "unknown mode $mode" ;;
esac
exit 0
