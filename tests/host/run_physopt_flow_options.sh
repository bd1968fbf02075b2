#!/bin/sh
# The flow-selection options of physopt_run.
#   usage TEXT PROGRAM ARGS...: the arguments are refused before anything is
#     loaded (exit status 2, nothing on standard output) with a message that
#     holds TEXT.
#   family_usage TEXT PROGRAM FAMILY ARGS...: the same for family FAMILY.
#   select PROGRAM BENCH_DIR NETLIST FAMILY...: for each family the engine
#     summary of the netlist runs twice; both runs print the same selection
#     lines and exit 0; with every optimisation or a two-part test string
#     and no --compile the run is refused (exit 2).  Exit status 77 when the
#     benchmark netlists are absent.
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; shift
case $mode in
usage|family_usage)
    text=$1; prog=$2; shift 2
    family=12
    [ "$mode" = family_usage ] && { family=$1; shift; }
    errfile=$(mktemp) || fail "mktemp"
    out=$("$prog" --family "$family" --blif /nonexistent/never_read.blif "$@" 2>"$errfile")
    status=$?
    err=$(cat "$errfile"); rm -f "$errfile"
    echo "$err" | head -1
    [ "$status" -eq 2 ] || fail "exit status $status, expected 2"
    [ -z "$out" ] || fail "standard output is not empty: $out"
    echo "$err" | grep -qF -- "$text" || fail "the message lacks: $text"
    ;;
select)
    prog=$1; dir=$2; netlist=$3; shift 3
    [ -f "$dir/$netlist" ] || { echo "benchmark netlists not found in $dir"; exit 77; }
    for family in "$@"; do
        one=$("$prog" --family "$family" --blif "$dir/$netlist") || fail "family $family: exit $?"
        two=$("$prog" --family "$family" --blif "$dir/$netlist") || fail "family $family: exit $?"
        [ "$(echo "$one" | untimed)" = "$(echo "$two" | untimed)" ] || fail "family $family: two runs differ"
        lines=$(echo "$one" | grep -E '^(flow type|flows enabled|algorithms enabled|flat flow): ')
        [ "$(echo "$lines" | wc -l)" -eq 4 ] || fail "family $family: selection lines missing"
        echo "family $family"; echo "$lines"
        # The flow settings choose a compile's runs: without --compile the
        # summary is not a job for them.
        for option in "--optimize retiming,resynthesis,replication,resplitting,ram,pipelining" \
                      "--test-string TEST()|TEST(NP=2)"; do
            # shellcheck disable=SC2086
            "$prog" --family "$family" --blif "$dir/$netlist" $option >/dev/null 2>&1
            status=$?
            [ $status -eq 2 ] || fail "family $family $option without --compile: exit $status, not 2"
        done
    done
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo passed
