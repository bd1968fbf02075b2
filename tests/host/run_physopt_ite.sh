#!/bin/sh
# Checks physopt_run's --ite option.
# Usage: run_physopt_ite.sh PROGRAM BENCH_DIR NETLIST_FILE WORK_DIR
#  - --ite without --timing, or given twice, ends with status 2 and writes
#    nothing;
#  - after --timing's lines the estimator's domains, domain groups and figure
#    of merit follow, before "teardown: done";
#  - on the benchmark netlists, when present, with the unit-delay preset and
#    the default period: the three figures of each, and two equal runs;
#  - with the estimator's full trace and its domain listing switched on, two
#    runs in separate folders write byte-identical traces, one listing entry
#    per domain.
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; netlist=$3; work=$4
. "$(dirname "$0")/physopt_run_helpers.sh"
mkdir -p "$work" && cd "$work" || exit 1
saved="$work/physopt_ite_saved.cdb"
for args in "--ite" "--timing --ite --ite" "--ite --delay-model unit" "--compile --ite"; do
    rm -f "$saved"
    # shellcheck disable=SC2086
    "$prog" --family 12 --netlist "$netlist" --save "$saved" $args >/dev/null 2>&1
    rc=$?
    if [ "$rc" -ne 2 ]; then echo "'$args': exit status $rc, not 2"; exit 1; fi
    if [ -e "$saved" ]; then echo "'$args': a file was written"; exit 1; fi
done
err=$("$prog" --family 12 --netlist "$netlist" --ite 2>&1 >/dev/null)
echo "$err" | grep -q "'--ite' needs '--timing'" || { echo "$err"; echo "no usage message"; exit 1; }

out=$("$prog" --family 12 --netlist "$netlist" --timing --delay-model unit --ite) || { echo "$out"; exit 1; }
order=$(echo "$out" | sed -n '/^worst slack: /,/^teardown: done$/p' | tail -n 5 | cut -d: -f1 | tr '\n' '|')
[ "$order" = "   1.00 (inf)|ite domains|ite domain groups|ite fom|teardown|" ] || {
    echo "$out"; echo "report order: $order"; exit 1; }

if [ ! -f "$dir/mcnc_frisc_k4.blif.gz" ]; then
    echo "benchmark netlists not found (set PHYSOPT_BENCH_DIR): skipped"
    exit 77
fi
status=0
check() {  # family file domains groups fom
    got=$("$prog" --family "$1" --blif "$dir/$2" --timing --delay-model unit --ite) || { echo "$got"; exit 1; }
    again=$("$prog" --family "$1" --blif "$dir/$2" --timing --delay-model unit --ite)
    [ "$(echo "$got" | untimed)" = "$(echo "$again" | untimed)" ] || { echo "$2: two runs differ"; exit 1; }
    d=$(echo "$got" | sed -n 's/^ite domains: //p')
    g=$(echo "$got" | sed -n 's/^ite domain groups: //p')
    f=$(echo "$got" | sed -n 's/^ite fom: //p')
    echo "$2: ite domains $d, groups $g, fom $f"
    if [ "$d" != "$3" ] || [ "$g" != "$4" ] || [ "$f" != "$5" ]; then echo "  expected $3, $4 and $5"; status=1; fi
}
check 27 mcnc_elliptic_k6.blif.gz 4 2 906.2500
check 27 sha1_k6.blif.gz 3 1 -6390.6250
check 12 mcnc_frisc_k4.blif.gz 4 2 -22382.8125
listing() {  # family file domains
    for run in 1 2; do
        mkdir -p "$work/listing.$2.$run" && cd "$work/listing.$2.$run" || exit 1
        rm -f fsyn_debug_dump.txt
        "$prog" --family "$1" --blif "$dir/$2" --timing --delay-model unit --ite --cfg fsyn_debug_msg=on \
            --cfg fsyn_ite_debug_full=on --cfg fsyn_ite_debug_dump_domain_info=on > out.txt 2>&1 ||
            { cat out.txt; exit 1; }
        cd "$work" || exit 1
    done
    same_untimed "$work/listing.$2.1/fsyn_debug_dump.txt" "$work/listing.$2.2/fsyn_debug_dump.txt" ||
        { echo "$2: the two traces differ"; exit 1; }
    n=$(grep -c '^iTEst: domain info (id = ' "$work/listing.$2.1/fsyn_debug_dump.txt")
    echo "$2: $n domains listed"
    [ "$n" -eq "$3" ] || { echo "  expected $3"; status=1; }
}
listing 27 mcnc_elliptic_k6.blif.gz 4
listing 12 mcnc_frisc_k4.blif.gz 4
exit $status
