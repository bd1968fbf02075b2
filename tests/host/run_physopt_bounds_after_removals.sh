#!/bin/sh
# One compile whose lower bound of the figure of merit runs right after a
# step that deleted atoms (see physopt_run_cases_bounds_after_removals.cmake).
# Usage: run_physopt_bounds_after_removals.sh PROGRAM WORK_DIR FAMILY INPUT TEST_STRING [SWITCH] [no-mac]
#  - exit status 0, "sim_check: ok" and "internal errors: 0";
#  - "no-mac" (a design without MAC blocks): the retiming bound, when it runs,
#    is not the answer kept for designs with MAC blocks (1000), which a walk
#    over freed terms took for one.
prog=$1; work=$2; family=$3; input=$4; test_string=$5; switch=$6; mac=$7
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
case $input in
    *.blif) read=--blif ;;
    *) read=--netlist ;;
esac
set -- --family "$family" "$read" "$input" --compile --measure --trace --test-string "$test_string"
[ -n "$switch" ] && set -- "$@" --cfg "$switch"
"$prog" "$@" >out.txt 2>&1
rc=$?
fail() { cat out.txt; echo "FAILED: $*"; exit 1; }
[ "$rc" -eq 0 ] || fail "exit status $rc, expected 0"
grep -q '^sim_check: ok' out.txt || fail "no 'sim_check: ok'"
grep -q '^internal errors: 0$' out.txt || fail "no 'internal errors: 0'"
if [ "$mac" = no-mac ] && grep -q 'Retiming LB FOM = 1000$' out.txt; then
    fail "the retiming bound answered as for a design with MAC blocks"
fi
exit 0
