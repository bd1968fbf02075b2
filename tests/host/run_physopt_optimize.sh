#!/bin/sh
# A measured compile of physopt_run with the optimisations together
# (--optimize retiming,resynthesis,replication,resplitting --effort extra),
# as a user runs them, in a folder of its own below WORK_DIR.
#   PERIOD given: the unit-delay preset at that clock period; exit 0, no
#     internal errors, sim_check ok, the measure lines in order, and
#     fom_after at least fom_before.
#   PERIOD absent: the family's delay model; exit 0, no internal errors,
#     sim_check ok, the measure lines in order (the placement's interconnect
#     can leave the figure of merit below the unplaced one).
# The _before: and _after: lines printed.
# Exit status 77 (skip) when the benchmark netlist is absent.
# Usage: run_physopt_optimize.sh PROGRAM BENCH_DIR WORK_DIR FAMILY NETLIST [PERIOD]
# A failure names the run's first internal errors as well.
fail() {
    echo "FAILED: $*"
    [ -f r/out.txt ] && grep -m3 '^internal error' r/out.txt
    exit 1
}
. "$(dirname "$0")/physopt_run_helpers.sh"
prog=$1; dir=$2; work=$3; family=$4; name=$5; period=$6
enter_bench_work

optimize="--optimize retiming,resynthesis,replication,resplitting --effort extra"
if [ -n "$period" ]; then
    measured r --family "$family" --blif "$dir/$file" --delay-model unit --period "$period" --compile --measure $optimize
    [ "$(value fom_after r)" -ge "$(value fom_before r)" ] ||
        fail "fom_after $(value fom_after r) is below fom_before $(value fom_before r)"
else
    measured r --family "$family" --blif "$dir/$file" --compile --measure $optimize
fi
grep -e '_before: ' -e '_after: ' r/out.txt
exit 0
