#!/bin/sh
# Checks physopt_run's --ite-check option.
# Usage: run_physopt_ite_check.sh PROGRAM BENCH_DIR NETLIST_FILE WORK_DIR
#  - --ite-check without --timing --ite, with a count that is no positive
#    integer, or given twice, ends with status 2 and writes nothing;
#  - on the benchmark netlists, when present (elliptic at 10000 ps, frisc at
#    23000 ps, unit delays): the check lines follow the --ite lines, every
#    slack equals the full analysis's, the estimator's figure of merit equals
#    the full one, and two runs print the same lines.
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; netlist=$3; work=$4
. "$(dirname "$0")/physopt_run_helpers.sh"
mkdir -p "$work" && cd "$work" || exit 1
saved="$work/physopt_ite_check_saved.cdb"
for args in "--ite-check 3" "--timing --ite-check 3" "--timing --ite --ite-check 0" "--timing --ite --ite-check x" \
            "--timing --ite --ite-check" "--timing --ite --ite-check 2 --ite-check 2"; do
    rm -f "$saved"
    # shellcheck disable=SC2086
    "$prog" --family 12 --netlist "$netlist" --save "$saved" $args >/dev/null 2>&1
    rc=$?
    if [ "$rc" -ne 2 ]; then echo "'$args': exit status $rc, not 2"; exit 1; fi
    if [ -e "$saved" ]; then echo "'$args': a file was written"; exit 1; fi
done
err=$("$prog" --family 12 --netlist "$netlist" --timing --ite-check 3 2>&1 >/dev/null)
echo "$err" | grep -q "'--ite-check' needs '--timing --ite'" || { echo "$err"; echo "no usage message"; exit 1; }

if [ ! -f "$dir/mcnc_frisc_k4.blif.gz" ]; then
    echo "benchmark netlists not found (set PHYSOPT_BENCH_DIR): skipped"
    exit 77
fi
status=0
check() {  # family file period
    got=$("$prog" --family "$1" --blif "$dir/$2" --timing --period "$3" --delay-model unit --ite --ite-check 20) ||
        { echo "$got"; exit 1; }
    again=$("$prog" --family "$1" --blif "$dir/$2" --timing --period "$3" --delay-model unit --ite --ite-check 20)
    [ "$(echo "$got" | untimed)" = "$(echo "$again" | untimed)" ] || { echo "$2: two runs differ"; exit 1; }
    echo "$2:"; echo "$got" | sed -n '/^ite check edits: /,/^full fom: /p' | sed 's/^/  /'
    order=$(echo "$got" | sed -n '/^ite fom: /,/^teardown: done$/p' | cut -d: -f1 | tr '\n' '|')
    [ "$order" = "ite fom|ite check edits|ite check slack differences|ite check max slack difference|ite check ratio differences|ite fom|full fom|teardown|" ] ||
        { echo "  report order: $order"; status=1; }
    echo "$got" | grep -qx "ite check edits: 20" || { echo "  not 20 edits"; status=1; }
    echo "$got" | grep -q "^ite check slack differences: 0 / " || { echo "  slacks differ"; status=1; }
    ite=$(echo "$got" | sed -n 's/^ite fom: //p' | tail -n 1)
    full=$(echo "$got" | sed -n 's/^full fom: //p')
    [ "$ite" = "$full" ] || { echo "  figures of merit differ: $ite and $full"; status=1; }
}
check 27 mcnc_elliptic_k6.blif.gz 10000
check 12 mcnc_frisc_k4.blif.gz 23000
exit $status
