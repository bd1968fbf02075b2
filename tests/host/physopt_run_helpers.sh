# Shell helpers the physopt_run test scripts share (sourced, never run):
# each run in a folder of its own below the current one, with the program in
# $prog.  same_runs requires node-tracking dumps when $require_node_tracking
# is 1 (the first retiming writes them at its end; other algorithms do not).

# One run in folder $1 (created) with the remaining arguments; its output in
# $1/out.txt and $1/err.txt, its exit status in $status.
run() {
    folder=$1; shift
    mkdir -p "$folder" || exit 1
    (cd "$folder" && "$prog" "$@" >out.txt 2>err.txt)
    status=$?
}
# A run that must succeed with the measure lines and a passing check.
measured() {
    run "$@"
    [ $status -eq 0 ] || fail "$folder: exit status $status: $(tail -5 "$folder/err.txt")"
    grep -q '^internal errors: 0$' "$folder/out.txt" || fail "$folder: $(grep -m5 '^internal error' "$folder/out.txt")"
    grep -q '^sim_check: ok (2000 cycles)$' "$folder/out.txt" || fail "$folder: $(grep '^sim_check' "$folder/out.txt")"
    # The lines in order: before the first compile point, after the last.
    order=$(grep -e '^fom_before: ' -e '^depth_before: ' -e '^registers_before: ' -e '^luts_before: ' \
                 -e '^depth_bound: ' -e '^flow [0-6] ' -e '^fom_after: ' -e '^depth_after: ' \
                 -e '^registers_after: ' -e '^luts_after: ' -e '^sim_check: ' -e '^after luts: ' \
                 -e '^teardown: done$' "$folder/out.txt" | sed 's/:.*//; s/^flow [0-6] .*/flow/' | uniq | tr '\n' ' ')
    [ "$order" = "fom_before depth_before registers_before luts_before depth_bound flow fom_after depth_after registers_after luts_after sim_check after luts teardown " ] ||
        fail "$folder: lines out of order: $order"
}
value() { sed -n "s/^$1: //p" "$2/out.txt"; }
# The outcome of a matrix cell $1 whose run ended with status $status (its
# standard error in err.txt): printed as "CELL OUTCOME", the details on the
# standard error.  $2 is the run's warning line for the request ("" for
# none), $3 the number of its start lines, $4 the outcome a warning gives;
# a refusal (status 2) whose first line matches the pattern $5 is
# "refused $6", another "refused otherwise".
cell_outcome() {
    if [ $status -eq 2 ]; then
        echo "$1: refused ($(head -1 err.txt))" >&2
        if head -1 err.txt | grep -q -- "$5"; then echo "$1 refused $6"; else echo "$1 refused otherwise"; fi
    elif [ $status -ne 0 ]; then
        echo "$1: exit $status" >&2
        echo "$1 exit $status"
    elif [ -n "$2" ] && [ "$3" -gt 0 ]; then
        echo "$1: the request runs, yet: $2" >&2
        echo "$1 runs and warns"
    elif [ -n "$2" ]; then
        echo "$1: $2" >&2
        echo "$1 $4"
    elif [ "$3" -gt 0 ]; then
        echo "$1 runs"
    else
        echo "$1: exit 0, no start line, no warning" >&2
        echo "$1 neither runs nor warns"
    fi
}
# The cells' outcomes in file $1, one line each, against the table of
# expected outcomes $2 (its lines but '#' comments and empty ones), line for
# line: the difference printed and $failed set to 1 when they differ.
same_as_table() {
    grep -v -e '^#' -e '^$' "$2" >expected.txt
    cmp -s expected.txt "$1" && return 0
    echo "FAILED: the cells' outcomes differ from $2 (< expected, > run):"
    diff expected.txt "$1"
    failed=1
}
# Two runs (folders $1 and $2) with --save out.cdb, the full trace and the
# node-tracking dumps (when there are any): the same netlist and dumps byte for byte, the trace
# and the printed lines the same but for the lines that report how long
# something took.
same_runs() {
    [ -s "$1/out.cdb" ] || fail "no netlist saved"
    [ -s "$1/fsyn_debug_dump.txt" ] || fail "no trace file"
    dumps=$(cd "$1" && ls fsyn_node_tracking_*.txt 2>/dev/null)
    [ "$require_node_tracking" != 1 ] || [ -n "$dumps" ] || fail "no node-tracking dump"
    [ "$dumps" = "$(cd "$2" && ls fsyn_node_tracking_*.txt 2>/dev/null)" ] || fail "the runs dumped different files"
    for f in out.cdb $dumps; do
        cmp "$1/$f" "$2/$f" || fail "$f differs between the runs"
    done
    for f in fsyn_debug_dump.txt out.txt; do
        difference=$(same_untimed "$1/$f" "$2/$f") || fail "$f differs between the runs: $difference"
    done
    # The full traces are large; a passing run does not keep them.
    rm -f "$1/fsyn_debug_dump.txt" "$2/fsyn_debug_dump.txt"
}
# The change logs the runs in folders $1 and $2 wrote: the same files, byte
# for byte.
same_change_logs() {
    [ -s "$1/db/physopt.cmp.psl" ] || fail "no change log written"
    logs=$(cd "$1" && find db -type f | sort)
    [ "$logs" = "$(cd "$2" && find db -type f | sort)" ] || fail "the runs wrote different change-log files"
    for f in $logs; do
        cmp "$1/$f" "$2/$f" || fail "$f differs between the runs"
    done
}
# File $1 (the standard input without it) without the lines that hold a
# time: a duration ("place seconds: 0.012", "took 1 sec", "ICP time for this
# iteration was 0 sec"), a CPU or elapsed time ("elapsed CPU time is
# 00:00:01"), a stopwatch's lap ("done in 00:00:00") or a rate ("per
# second", "/sec").  Every row that compares the reports, traces or files of
# two runs compares them through it: a loaded machine rounds a time either
# way.  The C++ tests hold the same rule (holds_time in tests/test_support.h).
untimed() {
    grep -v -i -E -e 'seconds' -e '[0-9] secs?\>' -e 'cpu time' -e 'elapsed' -e 'done in [0-9]+:' \
        -e '(per |/)sec(ond)?\>' "$@"
}
# Files $1 and $2 the same but for the lines that hold a time (untimed):
# status 0, else 1 with the first lines of their difference on the
# standard output.
same_untimed() {
    untimed "$1" >"$1.untimed"; untimed "$2" >"$2.untimed"
    if cmp -s "$1.untimed" "$2.untimed"; then
        rm -f "$1.untimed" "$2.untimed"
        return 0
    fi
    diff "$1.untimed" "$2.untimed" | head -10
    rm -f "$1.untimed" "$2.untimed"
    return 1
}
# The change log that the run in folder w wrote (on family $2) replayed on
# a fresh family-$1 import in folder r: the replay succeeds, passes the
# simulation check and ends with the same depth and counts as the run.
replay_log_of_w() {
    [ -s w/db/physopt.cmp.psl ] || fail "no change log written"
    run r --family "$1" --blif "$dir/$file" --delay-model unit --period "$period" \
        --read-log "$PWD/w/db/physopt.cmp.psl" --measure --save out.cdb
    [ $status -eq 0 ] || fail "replay: exit status $status: $(tail -5 r/err.txt)"
    grep -q '^replay: ok$' r/out.txt || fail "replay: no replay line"
    grep -q '^internal errors: 0$' r/out.txt || fail "replay: $(grep -m5 '^internal error' r/out.txt)"
    grep -q '^sim_check: ok (2000 cycles)$' r/out.txt || fail "replay: $(grep '^sim_check' r/out.txt)"
    for v in depth_after registers_after luts_after; do
        [ "$(value $v r)" = "$(value $v w)" ] || fail "replay: $v $(value $v r), the family-$2 run $(value $v w)"
    done
    grep -e '_after: ' -e '^replayed entries: ' r/out.txt
}
# The benchmark netlist $file of folder $dir (PHYSOPT_BENCH_DIR when set),
# with $dir made absolute; exit status 77 (skip) when the netlist is absent.
need_bench_file() {
    dir=${PHYSOPT_BENCH_DIR:-$dir}
    case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
    [ -f "$dir/$file" ] || { echo "benchmark netlist $file not found (set PHYSOPT_BENCH_DIR): skipped"; exit 77; }
}
# A fresh folder $work as the current one.
enter_work() {
    rm -rf "$work" && mkdir -p "$work" || exit 1
    cd "$work" || exit 1
}
# The benchmark netlist $name.blif.gz as "$dir/$file" (need_bench_file), and
# a fresh folder $work as the current one.
enter_bench_work() {
    file=$name.blif.gz
    need_bench_file
    enter_work
}
# The run whose output is in file $1, with exit status $status, ended clean:
# its measure lines shown, exit 0, "sim_check: ok" and "internal errors: 0".
clean_end() {
    grep -E '^(internal error|sim_check|fom_before|fom_after|internal errors)' "$1"
    [ "$status" -eq 0 ] || { echo "exit status $status"; exit 1; }
    grep -q '^sim_check: ok' "$1" || { echo "no 'sim_check: ok'"; exit 1; }
    grep -q '^internal errors: 0$' "$1" || { echo "internal errors"; exit 1; }
}

# A fresh $work, and the netlists the case rows run on as physopt_run
# arguments: $pipeline (family 12, unit delays at 2000 ps), $counter and
# $resets (family 46).
case_row_netlists() {
    ex=$src/examples; fx=$src/tests/host/fixtures
    rm -rf "$work" && mkdir -p "$work" || exit 1
    pipeline="--family 12 --netlist $ex/pipeline_poma_k4.cdb --delay-model unit --period 2000"
    counter="--family 46 --netlist $ex/fsm_counter_vexan.cdb"
    resets="--family 46 --netlist $fx/pipe_async_two_resets_46.cdb"
}

# The rows of $cases, one a line as STATUS#MESSAGE#ARGUMENTS (the arguments
# as the shell reads them), each run in folder $work/<row number>: a refusal
# (status 2) prints nothing on standard output and exactly "physopt_run:
# MESSAGE" and the pointer to the help on standard error; a run (status 0)
# ends with no internal error and sim_check ok.
run_case_rows() {
    n=0
    echo "$cases" | while IFS='#' read -r status message args; do
        n=$((n + 1))
        mkdir "$work/$n" && cd "$work/$n" || exit 1
        eval "set -- $args"
        "$prog" "$@" >out.txt 2>err.txt
        got=$?
        echo "case $n: exit $got: $args"
        [ "$got" -eq "$status" ] || { cat err.txt; fail "case $n: exit status $got, expected $status"; }
        if [ "$status" -eq 2 ]; then
            [ ! -s out.txt ] || fail "case $n: standard output is not empty"
            printf 'physopt_run: %s\nphysopt_run --help for every option\n' "$message" >want.txt
            cmp -s want.txt err.txt || { cat err.txt; fail "case $n: the messages are not: $message"; }
            head -1 err.txt
        else
            grep -q '^internal errors: 0$' out.txt || fail "case $n: $(grep '^internal errors' out.txt)"
            grep -q '^sim_check: ok' out.txt || fail "case $n: $(grep '^sim_check' out.txt)"
        fi
    done || exit 1
}
