#!/bin/sh
# Checks physopt_run's --dup-sets option.
# Usage: run_physopt_dup_sets.sh PROGRAM BENCH_DIR WORK_DIR
#  - given twice, it ends with the usage message and status 2 before
#    anything is loaded (the netlist named does not exist);
#  - four registers loading one signal, one of them powering up high: the
#    other three (power-up low, don't care, unknown) make the one group, on
#    families 12 and 27;
#  - on mcnc_elliptic_k6 (family 27), when present: "dup_groups:" and
#    "dup_outputs:" follow the engine summary (and --measures, when given)
#    and precede "teardown: done", and two runs print the same.
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; work=$3
mkdir -p "$work" && cd "$work" || exit 1
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/physopt_run_helpers.sh"

"$prog" --family 27 --blif "$work/never.blif" --dup-sets --dup-sets >out.txt 2>err.txt
rc=$?
cat out.txt err.txt
[ "$rc" -eq 2 ] || fail "--dup-sets twice: exit status $rc, not 2"
grep -qF "physopt_run: option '--dup-sets' is given twice" err.txt || fail "no message about the option"
grep -qx 'physopt_run --help for every option' err.txt || fail "no pointer to the help"
[ "$(wc -l <err.txt)" -eq 2 ] || fail "more than the message and the pointer to the help"
[ ! -s out.txt ] || fail "something was loaded"

cat >power_up.blif <<'EOF'
.model t
.inputs clk a b
.outputs q0 q1 q2 q3
.names a b n
11 1
.latch n q0 re clk 0
.latch n q1 re clk 1
.latch n q2 re clk 2
.latch n q3 re clk 3
.end
EOF
for family in 12 27; do
    got=$("$prog" --family $family --blif power_up.blif --dup-sets) || { echo "$got"; fail "power-up registers, family $family"; }
    echo "$got" | grep -q '^dup_groups: 1$' || { echo "$got"; fail "family $family: not one group"; }
    echo "$got" | grep -q '^dup_outputs: 3$' || { echo "$got"; fail "family $family: the register powering up high is grouped"; }
done

if [ ! -f "$dir/mcnc_elliptic_k6.blif.gz" ]; then
    echo "benchmark netlist mcnc_elliptic_k6.blif.gz not found (set PHYSOPT_BENCH_DIR): skipped"
    exit 77
fi
one=$("$prog" --family 27 --blif "$dir/mcnc_elliptic_k6.blif.gz" --dup-sets) || { echo "$one"; fail "first run"; }
two=$("$prog" --family 27 --blif "$dir/mcnc_elliptic_k6.blif.gz" --dup-sets) || { echo "$two"; fail "second run"; }
echo "$one"
[ "$(echo "$one" | untimed)" = "$(echo "$two" | untimed)" ] || fail "two runs differ"
order=$(echo "$one" | sed -n '/^flat flow: /,/^teardown: done$/p' | cut -d: -f1 | tr '\n' ' ')
[ "$order" = "flat flow dup_groups dup_outputs teardown " ] || fail "order: $order"
echo "$one" | grep -q '^dup_groups: [0-9][0-9]*$' || fail "dup_groups is not a count"
echo "$one" | grep -q '^dup_outputs: [0-9][0-9]*$' || fail "dup_outputs is not a count"
# With the measures, the groups come after them.
both=$("$prog" --family 27 --blif "$dir/mcnc_elliptic_k6.blif.gz" --dup-sets --measures) || { echo "$both"; fail "with --measures"; }
order=$(echo "$both" | sed -n '/^timing_stability: /,/^teardown: done$/p' | cut -d: -f1 | tr '\n' ' ')
[ "$order" = "timing_stability dup_groups dup_outputs teardown " ] || fail "order with --measures: $order"
echo "passed"
