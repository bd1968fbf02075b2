#!/bin/sh
# The flow-selection options of physopt_run.
#   usage TEXT PROGRAM ARGS...: the arguments are refused before anything is
#     loaded (exit status 2, nothing on standard output) with a message that
#     holds TEXT.
#   family_usage TEXT PROGRAM FAMILY ARGS...: the same for family FAMILY.
#   select PROGRAM BENCH_DIR NETLIST FAMILY...: for each family the netlist
#     runs with every optimisation and with a two-part test string, twice
#     each; both runs print the same selection lines and exit 0.  Family 6
#     with retiming and resynthesis enables flows 1 and 4.  Exit status 77
#     when the benchmark netlists are absent.
fail() { echo "FAILED: $*"; exit 1; }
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
        for option in "--optimize retiming,resynthesis,replication,resplitting,ram,pipelining" \
                      "--test-string TEST()|TEST(NP=2)"; do
            # shellcheck disable=SC2086
            one=$("$prog" --family "$family" --blif "$dir/$netlist" $option) || fail "family $family $option: exit $?"
            # shellcheck disable=SC2086
            two=$("$prog" --family "$family" --blif "$dir/$netlist" $option) || fail "family $family $option: exit $?"
            [ "$one" = "$two" ] || fail "family $family $option: two runs differ"
            lines=$(echo "$one" | grep -E '^(flow type|flows enabled|algorithms enabled|flat flow): ')
            [ "$(echo "$lines" | wc -l)" -eq 4 ] || fail "family $family $option: selection lines missing"
            echo "family $family $option"; echo "$lines"
        done
    done
    case " $* " in
    *" 6 "*)
        out=$("$prog" --family 6 --blif "$dir/$netlist" --optimize retiming,resynthesis) || fail "family 6: exit $?"
        echo "$out" | grep -qx 'flows enabled: 1 4' || fail "family 6 retiming,resynthesis: $(echo "$out" | grep enabled)"
        ;;
    esac
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo passed
