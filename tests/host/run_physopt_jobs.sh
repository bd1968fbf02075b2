#!/bin/sh
# physopt_run jobs one after another in one process (physopt_run_jobs_driver),
# each compared with the same job run alone in a process of its own: a job
# prints the same lines, the engine's trace included (but for the lines that
# report times), saves the same bytes (each job's --save FILE, with its
# FILE.clocks and its memory files FILE.<n>.mif, is compared with the same
# job's save alone: a job's atom ids and instance names are its own), and
# ends with the same status whatever ran before it.  The engine's own
# process-wide counters go on counting: the
# number of an algorithm run in the trace, the change log's ids, and the
# numbers of the instance names the engine makes ("_NEW_REG<N>", so a row
# saves no job that makes such names after another job did).
#   timing DRIVER SOURCE_DIR WORK_DIR: measured compiles of the fixture
#     accumulator and of the RAM example (a clock file beside it) with a unit
#     model and a period given, then with the family's model (12 then 27),
#     then without a clock file: each compile is timed with its own model
#     and clocks, not the ones of the job before.
#   pipe_async DRIVER SOURCE_DIR WORK_DIR: the accumulator placed with an
#     asynchronous reset, then its asynchronous-signal pipelining twice: the
#     second reports its own signal once, sim_check ok.
#   log DRIVER SOURCE_DIR WORK_DIR: a change-logging compile (family 6 for
#     partner 27) twice in one folder: the second's final log holds its own
#     entries only (as many lines, the same entries but their log ids, as
#     alone).
#   viewer DRIVER SOURCE_DIR WORK_DIR: a compile asking for the viewer with
#     no viewer listening, twice: the second reports the missing viewer and
#     ends exit 1 as the first does, not silently without it.
#   ram_map DRIVER SOURCE_DIR WORK_DIR: logic-to-RAM mapping of the family-6
#     load counter, the shift-register example through retiming, then the
#     mapping of the family-46 counter twice: each mapping names its memory
#     file db/physopt.0.rmp.mif and writes it as alone (the files are numbered
#     per compile), and its memory (n0_FSYN_RAM, not n0_FSYN_RAM~1) and the
#     atoms it makes as alone; no db/physopt.1.rmp.mif is written.
#   saves DRIVER SOURCE_DIR WORK_DIR: the fixture accumulator imported and
#     saved on family 12, then on family 27, then again on family 12: each
#     save numbers the atoms from 0 and names them as alone.
#   bench_saves DRIVER SOURCE_DIR WORK_DIR BENCH_DIR: on the benchmark
#     netlists (PHYSOPT_BENCH_DIR when set; skipped, status 77, without
#     them): sha1's compile on family 27, then elliptic's compile with
#     replication (its atoms numbered from 0, not after sha1's);
#     elliptic's replication compile on family 6 twice (the copies' names
#     "<name>_HOST_DUP" as alone, not "~1" after the first job's).
#   after_failure DRIVER SOURCE_DIR WORK_DIR: jobs after failed ones start
#     clean: a compile that loses the viewer (status 1) with a project
#     folder, then one refused after its switches were read (status 2), then
#     a measured compile that prints what it prints alone (no viewer, no
#     switch, no project of the jobs before), then a compile asking for the
#     viewer again, which reports it missing once, as alone.
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; src=$3; work=$4; bench=${PHYSOPT_BENCH_DIR:-${5:-}}
case $prog in /*) ;; *) prog=$PWD/$prog ;; esac
case $src in /*) ;; *) src=$PWD/$src ;; esac
case $bench in /* | '') ;; *) bench=$PWD/$bench ;; esac
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
acc=$src/tests/host/fixtures/accumulator.blif

# Job $2's block of the driver's output $1, without its header lines and the
# lines that report times; the number of an algorithm run (a count of the
# process's runs, "RTM(3) running ...") reads N.
job_lines() {
    sed -n "/^=== job $2\$/,/^=== job $2 status/p" "$1" | grep -v -e '^=== job ' |
        untimed |
        sed -e 's/^\(trace: [A-Z_]*\)([0-9]*) running /\1(N) running /'
}
job_status() { sed -n "s/^=== job $2 status //p" "$1"; }

# The file "--save FILE" names in a job's arguments; "" when it saves
# nothing.
save_of() {
    while [ $# -gt 1 ]; do
        [ "$1" = --save ] && { echo "$2"; return; }
        shift
    done
}

# Job $1's files that match the patterns of the remaining arguments (paths
# in its folder): together/ holds the same ones as alone.$1/, each byte for
# byte as alone.
same_files_as_alone() {
    job=$1; shift
    for pattern in "$@"; do
        (cd "alone.$job" && for f in $pattern; do [ -e "$f" ] && echo "$f"; done) >alone.files
        (cd together && for f in $pattern; do [ -e "$f" ] && echo "$f"; done) >together.files
        cmp -s alone.files together.files ||
            fail "job $job: files $pattern: $(tr '\n' ' ' <together.files)after the others, $(tr '\n' ' ' <alone.files)alone"
        while read -r f; do
            cmp -s "together/$f" "alone.$job/$f" ||
                fail "job $job saves another $f after the others than alone:
$(diff "alone.$job/$f" "together/$f" | head -20)
($(diff "alone.$job/$f" "together/$f" | grep -c '^[<>]') lines differ)"
        done <alone.files
    done
}

# Runs the jobs given as "--- "-separated arguments together in folder
# together/, and job k alone in folder alone.k/; each job's lines, status and
# saved files must match (the jobs of one row save to files of their own
# names).  Prints the figures of merit of every job.
same_as_alone() {
    mkdir together && (cd together && "$prog" "$@" >out.txt 2>err.txt)
    k=0
    set -- "$@" ---
    args=
    for a in "$@"; do
        if [ "$a" = --- ]; then
            mkdir "alone.$k" || exit 1
            (cd "alone.$k" && eval "\"\$prog\" $args" >out.txt 2>err.txt)
            [ "$(job_status together/out.txt $k)" = "$(job_status "alone.$k/out.txt" 0)" ] ||
                fail "job $k: status $(job_status together/out.txt $k) after the others, $(job_status "alone.$k/out.txt" 0) alone"
            job_lines together/out.txt $k >"together.$k.txt"
            job_lines "alone.$k/out.txt" 0 >"alone.$k.txt"
            cmp -s "together.$k.txt" "alone.$k.txt" ||
                fail "job $k prints otherwise after the others than alone:
$(diff "alone.$k.txt" "together.$k.txt" | head -20)"
            save=$(eval "save_of $args")
            if [ -n "$save" ]; then
                [ -e "alone.$k/$save" ] || fail "job $k saved no $save alone"
                same_files_as_alone $k "$save" "$save.clocks" "$save.*.mif"
            fi
            echo "job $k: $(grep -e '^fom_' "alone.$k.txt" | tr '\n' ' ')status $(job_status "alone.$k/out.txt" 0)${save:+, $save as alone}"
            k=$((k + 1))
            args=
        else
            args="$args '$a'"
        fi
    done
}

case $mode in
timing)
    same_as_alone --family 12 --blif "$acc" --delay-model unit --period 8000 --compile --measure --trace \
        --- --family 12 --blif "$acc" --compile --measure --trace \
        --- --family 27 --blif "$acc" --compile --measure --trace \
        --- --family 6 --netlist "$src/examples/mac_ram_blv.cdb" --compile --measure --trace \
        --- --family 6 --blif "$acc" --compile --measure --trace
    ;;
pipe_async)
    "$prog" --family 12 --blif "$acc" --async-reset rst_n --place --save acc_rst.cdb >place.txt 2>&1 ||
        fail "placing with the reset: $(tail -3 place.txt)"
    job="--family 12 --netlist $PWD/acc_rst.cdb --pipe-async '' --cfg fsyn_pipe_async_skip_timing_checks=on --trace"
    eval "same_as_alone $job --- $job"
    [ "$(grep -c '^pipelined: ' together.1.txt)" = 1 ] || fail "$(grep '^pipelined: ' together.1.txt)"
    grep -q '^sim_check: ok' together.1.txt || fail "$(grep '^sim_check' together.1.txt)"
    grep '^pipelined: ' together.1.txt
    ;;
log)
    job="--family 6 --migration 27 --blif $acc --compile --test-string RTM()"
    mkdir -p together alone.0 && (cd together && "$prog" $job --- $job >out.txt 2>err.txt) &&
        (cd alone.0 && "$prog" $job >out.txt 2>err.txt) || fail "$(tail -3 together/err.txt alone.0/err.txt)"
    for f in together/db/physopt.cmp.psl alone.0/db/physopt.cmp.psl; do
        [ -s "$f" ] || fail "no final log $f"
    done
    # Every entry but its log id (the engine's process-wide count).
    cut -f1,3- together/db/physopt.cmp.psl >together.ops
    cut -f1,3- alone.0/db/physopt.cmp.psl >alone.ops
    cmp -s together.ops alone.ops ||
        fail "the second compile's final log has $(wc -l <together.ops) entries, alone $(wc -l <alone.ops)"
    echo "final log: $(wc -l <alone.ops) entries, as alone"
    ;;
viewer)
    job="--family 12 --blif $acc --compile --cfg fsyn_enable_zorvath=on"
    eval "same_as_alone $job --- $job"
    [ "$(job_status together/out.txt 1)" = 1 ] || fail "the second job ended $(job_status together/out.txt 1)"
    [ "$(cat together/out.txt together/err.txt | grep -c ECSYN_FSYN_ZORVATH_VIEWER_NOT_REACHABLE)" = 2 ] ||
        fail "not one viewer error per job: $(grep -h ZORVATH together/out.txt together/err.txt)"
    echo "each job: one viewer error, status 1"
    ;;
after_failure)
    same_as_alone --family 12 --blif "$acc" --compile --cfg fsyn_enable_zorvath=on --project proj \
        --- --family 12 --blif "$acc" --cfg fsyn_enable_zorvath=on --cfg fsyn_debug_msg=on --compile --place \
        --- --family 12 --blif "$acc" --compile --measure --trace \
        --- --family 12 --blif "$acc" --compile --cfg fsyn_enable_zorvath=on
    for k in 0 1 2 3; do printf '%s ' "$(job_status together/out.txt $k)"; done >statuses.txt
    [ "$(cat statuses.txt)" = "1 2 0 1 " ] || fail "statuses $(cat statuses.txt), not 1 2 0 1"
    [ "$(grep -c ECSYN_FSYN_ZORVATH_VIEWER_NOT_REACHABLE together.2.txt)" = 0 ] ||
        fail "the job after a lost viewer reports it: $(grep ZORVATH together.2.txt)"
    [ "$(grep -c ECSYN_FSYN_ZORVATH_VIEWER_NOT_REACHABLE together.3.txt)" = 1 ] ||
        fail "the job asking for the viewer again: $(grep ZORVATH together.3.txt)"
    grep -q '^sim_check: ok' together.2.txt || fail "$(grep '^sim_check' together.2.txt)"
    echo "statuses 1 2 0 1, each as alone"
    ;;
ram_map)
    map="--ram-map NI=1:FOM=-50000"
    fsm="--family 46 --netlist $src/examples/fsm_counter_vexan.cdb $map --cfg fsyn_netlist_sweeper=on"
    same_as_alone --family 6 --netlist "$src/tests/host/fixtures/ram_map_load_counter_6.cdb" $map --save map0.cdb \
        --- --family 46 --netlist "$src/examples/shift_reg_vexan.cdb" --compile --measure --optimize retiming --trace \
        --- $fsm --save map2.cdb --- $fsm --save map3.cdb
    for k in 0 2 3; do
        [ "$(grep -c '^mif: db/physopt\.0\.rmp\.mif ' together.$k.txt)" = 1 ] ||
            fail "job $k: $(grep '^mif:' together.$k.txt)"
        grep -q '^sim_check: ok' together.$k.txt || fail "job $k: $(grep '^sim_check' together.$k.txt)"
    done
    [ -e together/db/physopt.1.rmp.mif ] && fail "a later compile wrote db/physopt.1.rmp.mif"
    # The last mapping's files, as it writes them alone.
    same_files_as_alone 3 'db/*.mif'
    echo "each mapping: $(grep '^mif:' together.3.txt), as alone"
    ;;
saves)
    same_as_alone --family 12 --blif "$acc" --save acc12.cdb --- --family 27 --blif "$acc" --save acc27.cdb \
        --- --family 12 --blif "$acc" --save acc12_again.cdb
    ;;
bench_saves)
    for f in sha1_k6.blif.gz mcnc_elliptic_k6.blif.gz; do
        [ -f "$bench/$f" ] || { echo "benchmark netlist $f not found (set PHYSOPT_BENCH_DIR): skipped"; exit 77; }
    done
    same_as_alone --family 27 --blif "$bench/sha1_k6.blif.gz" --compile --measure --optimize resynthesis \
        --- --family 27 --blif "$bench/mcnc_elliptic_k6.blif.gz" --compile --measure --optimize resynthesis,replication \
        --save elliptic27.cdb
    rm -rf together alone.*
    job="--family 6 --blif $bench/mcnc_elliptic_k6.blif.gz --compile --measure --optimize replication"
    eval "same_as_alone $job --save dup0.cdb --- $job --save dup1.cdb"
    grep -q '^sim_check: ok' together.1.txt || fail "$(grep '^sim_check' together.1.txt)"
    grep -q '_HOST_DUP"' together/dup1.cdb || fail "the replication made no copy"
    ;;
*) fail "unknown mode $mode" ;;
esac
