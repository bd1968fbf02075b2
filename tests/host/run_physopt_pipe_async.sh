#!/bin/sh
# Asynchronous-signal pipelining and user pipelining through physopt_run on
# the benchmark netlists, each run in a folder of its own below WORK_DIR.
#   bench PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST: --async-reset rst_n
#     --pipe-async "" with the timing checks skipped, and the baseline (the
#     same with --compile --measure --test-string "TEST()|TEST()"): the
#     evaluation finds and keeps the one reset, one "pipelined:" row with
#     stages >= 1, registers_after = registers_before + its registers, a
#     clear slack after that is met (0 or more), so above the baseline's
#     where the baseline's fails (elliptic), a figure of merit after at
#     least the baseline's, sim_check ok and no internal errors in both runs;
#     both clear slacks printed; the warning on the demoted clock buffer at
#     the start of its line.  The stage registers are timed at the
#     places the host gives them (the LABs the pipelining chose).  The
#     register reach is the longest hop whose placed delay fits the reset's
#     target period, so a hop's slack is that period less the hop's delay:
#     where the reset met timing over the global network (frisc, sha1,
#     vga_lcd) a hop of the full reach is slower than the network and the
#     pipelined slack, still met, lies below the baseline's.
#   noskip PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST: the same without the
#     skip switch: what the analyser decides, still sim_check ok.
#   twice PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST: the bench run twice in
#     separate processes with --save and the full trace: the same netlist
#     byte for byte, the same "pipelined:" rows and the same trace but for
#     the lines that report times.
#   refusals PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST: --async-reset naming
#     an existing pin, an --assign path that names no instance: status 1
#     before any flow, nothing saved.
#   pipeline PROGRAM BENCH_DIR WORK_DIR 46 NETLIST: --pipeline "" with 705 = 2
#     on three registers: registers_after = registers_before + 6, sim_check ok.
#   bench_drc PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST: bench with the
#     synchronizer check around every flow ("fsyn_use_drc", "fsyn_debug_msg",
#     the sweeper off, the trace printed) in both runs: the baseline's flows
#     all end in "0 total errors, 0 total warnings."; in the pipelining run
#     the early flow's summary is that too, and the late flow, whose clears
#     now hang on the pipeline registers built for their own signal, counts
#     no error and 1 node deletion warning (the demoted buffer):
#     "0 total errors, 1 total warning.", no internal error, exit 0,
#     sim_check ok.
#   drc PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST: the pipelining run of
#     bench_drc alone.
#   readme_drc PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST: the README's
#     pipelining command with "fsyn_use_drc" on and nothing else: exit 0,
#     no internal error, sim_check ok.
#   drc_flows PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST: --compile
#     --test-string "TEST()|TEST()" with the check: every flow's summary is
#     "0 total errors, 0 total warnings.", exit 0.
# Exit status 77 (skip) when the benchmark netlist is absent.
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; dir=$3; work=$4; family=$5; name=$6
enter_bench_work

# A run that must succeed: exit 0, no internal error, sim_check ok.
run() {
    folder=$1; shift
    mkdir -p "$folder" || exit 1
    (cd "$folder" && "$prog" "$@" >out.txt 2>err.txt)
    status=$?
    [ $status -eq 0 ] || fail "$folder: exit status $status: $(tail -5 "$folder/err.txt")"
    grep -q "^internal errors: 0\$" "$folder/out.txt" ||
        fail "$folder: $(grep -m5 '^internal error' "$folder/out.txt")"
    grep -q '^sim_check: ok (2000 cycles)$' "$folder/out.txt" || fail "$folder: $(grep '^sim_check' "$folder/out.txt")"
}
drc="--cfg fsyn_use_drc=on --cfg fsyn_debug_msg=on --cfg fsyn_disable_netlist_sweeper=on"
clean="0 total errors, 0 total warnings."
# The synchronizer check's summaries of a pipelining run in $1: the early
# flow clean, the late one with the demoted buffer deleted and no error:
# every moved clear hangs on a pipeline register of its own signal.
drc_checks() {
    summaries=$(grep -e 'total errors\?, ' "$1/out.txt")
    [ "$(echo "$summaries" | head -1)" = "$clean" ] || fail "$1: early flow: $(echo "$summaries" | head -1)"
    [ "$(echo "$summaries" | tail -1)" = "0 total errors, 1 total warning." ] ||
        fail "$1: late flow: $(echo "$summaries" | tail -1)"
    grep -q "^trace: 0 tracked don't-touch node errors, 0 missing iterm errors, 0 mismatched iterm errors, .* 1 node deletion warning, 0 synchronizer weakening warnings\.\$" "$1/out.txt" ||
        fail "$1: $(grep 'mismatched iterm' "$1/out.txt" | tail -1)"
    echo "$summaries"
}
skip="--cfg fsyn_pipe_async_skip_timing_checks=on"

# One pipelining run in $1 and its checks; $2.. more options.
pipelined_run() {
    folder=$1; shift
    run "$folder" --family "$family" --blif "$dir/$file" --async-reset rst_n --trace --pipe-async "" "$@"
    grep -q 'Found 1 asynchronous signals of which 1 will be pipelined' "$folder/out.txt" ||
        fail "$folder: $(grep 'Found' "$folder/out.txt")"
    rows=$(grep -c '^pipelined: ' "$folder/out.txt")
    [ "$rows" -eq 1 ] || fail "$folder: $rows pipelined rows"
    row=$(grep '^pipelined: ' "$folder/out.txt")
    stages=$(echo "$row" | sed -n 's/.* stages \([0-9]*\) .*/\1/p')
    added=$(echo "$row" | sed -n 's/.* registers \([0-9]*\) .*/\1/p')
    [ "$stages" -ge 1 ] || fail "$folder: $row"
    [ "$(value registers_after "$folder")" -eq $(( $(value registers_before "$folder") + added )) ] ||
        fail "$folder: registers $(value registers_before "$folder") -> $(value registers_after "$folder"), $row"
    grep -q '^async_reset: rst_n registers [1-9]' "$folder/out.txt" || fail "$folder: no reset added"
    echo "$row"
}

case $mode in
bench|bench_drc)
    [ $mode = bench_drc ] || drc=
    pipelined_run p $skip $drc
    [ -z "$drc" ] || drc_checks p
    # The engine's warning on the demoted clock buffer, posted inside
    # another message, starts its line as every warning does.
    grep -q '^warning: WCSYN_FSYN_DEMOTING_GLOBAL_SIGNAL: ' p/out.txt ||
        fail "p: the demoting warning does not start its line: $(grep 'DEMOTING' p/out.txt)"
    run b --family "$family" --blif "$dir/$file" --async-reset rst_n --compile --measure --trace --test-string "TEST()|TEST()" $skip $drc
    [ -z "$drc" ] || [ -z "$(grep -e 'total errors\?, ' b/out.txt | grep -v -x -F "$clean")" ] ||
        fail "baseline: $(grep -e 'total errors\?, ' b/out.txt | grep -v -x -F "$clean" | head -1)"
    [ "$(value clear_slack_after p)" -ge 0 ] ||
        fail "clear slack after $(value clear_slack_after p), baseline $(value clear_slack_after b)"
    [ "$(value fom_after p)" -ge "$(value fom_after b)" ] ||
        fail "fom after $(value fom_after p), baseline $(value fom_after b)"
    grep -e '^clear_slack_' -e '^fom_' p/out.txt b/out.txt
    ;;
drc)
    pipelined_run p $skip $drc
    drc_checks p
    ;;
readme_drc)
    pipelined_run p $skip --cfg fsyn_use_drc=on
    ;;
drc_flows)
    (cd . && mkdir -p f && cd f && "$prog" --family "$family" --blif "$dir/$file" --compile --trace --test-string "TEST()|TEST()" \
        $drc >out.txt 2>err.txt)
    status=$?
    [ $status -eq 0 ] || fail "exit status $status: $(tail -5 f/err.txt)"
    flows=$(grep -c '^flow [0-4] .*: true$' f/out.txt)
    summaries=$(grep -c -x -F "$clean" f/out.txt)
    [ "$summaries" -ge 1 ] && [ -z "$(grep -e 'total errors\?, ' f/out.txt | grep -v -x -F "$clean")" ] ||
        fail "summaries: $(grep -e 'total errors\?, ' f/out.txt | head -3)"
    echo "$summaries clean summaries ($flows flows reported running)"
    ;;
noskip)
    run p --family "$family" --blif "$dir/$file" --async-reset rst_n --trace --pipe-async ""
    grep -e 'Found' -e '^pipelined: ' p/out.txt
    ;;
twice)
    for r in r1 r2; do
        pipelined_run $r $skip --save out.cdb --cfg fsyn_debug_msg_full=on
    done
    cmp r1/out.cdb r2/out.cdb || fail "the saved netlists differ"
    [ "$(grep '^pipelined: ' r1/out.txt)" = "$(grep '^pipelined: ' r2/out.txt)" ] || fail "the pipelined rows differ"
    [ -s r1/fsyn_debug_dump.txt ] || fail "no trace file"
    for f in fsyn_debug_dump.txt out.txt; do
        difference=$(same_untimed "r1/$f" "r2/$f") || fail "$f differs between the runs: $difference"
    done
    rm -f r1/fsyn_debug_dump.txt r2/fsyn_debug_dump.txt
    ;;
refusals)
    pin=$(gzip -dc "$dir/$file" | awk '$1 == ".inputs" { print $2; exit }')
    for args in "--async-reset $pin" "--assign no|such|instance:705=1"; do
        # shellcheck disable=SC2086
        (cd . && "$prog" --family "$family" --blif "$dir/$file" $args --compile --save out.cdb >out.txt 2>err.txt)
        status=$?
        [ $status -eq 1 ] || fail "$args: exit status $status"
        grep -q '^physopt_run: ' err.txt || fail "$args: no message"
        ! grep -q '^flow ' out.txt || fail "$args: a flow ran"
        [ ! -e out.cdb ] || fail "$args: a netlist was saved"
        head -1 err.txt
    done
    ;;
pipeline)
    # Three registers of the netlist, by the names of their outputs.
    regs=$(gzip -dc "$dir/$file" | awk '$1 == ".latch" { print $3 }' | head -3)
    set --
    for r in $regs; do set -- "$@" --assign "$r:705=2"; done
    run u --family "$family" --blif "$dir/$file" --pipeline "" "$@"
    [ "$(value registers_after u)" -eq $(( $(value registers_before u) + 6 )) ] ||
        fail "registers $(value registers_before u) -> $(value registers_after u)"
    grep -e '^registers_' u/out.txt
    ;;
*) fail "unknown mode $mode" ;;
esac
echo "ok"
