#!/bin/sh
# Checks physopt_run's --timing, --period and --delay-model options.
# Usage: run_physopt_timing.sh PROGRAM BENCH_DIR NETLIST_FILE WORK_DIR
#  - a period that is no positive integer, a repeated option, or --period /
#    --delay-model without --timing end with status 2 and write nothing;
#  - a malformed delay settings file ends with its file:line message and
#    status 1;
#  - the report stands after the engine summary and before "teardown: done":
#    worst slack, fmax and 21 histogram lines;
#  - on the benchmark netlists, when present, with the unit-delay preset: the
#    worst slack and fmax of each, the period setting, and two equal runs.
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; netlist=$3; work=$4
. "$(dirname "$0")/physopt_run_helpers.sh"
mkdir -p "$work" && cd "$work" || exit 1
saved="$work/physopt_timing_saved.cdb"
for args in "--timing --period 0" "--timing --period -5" "--timing --period 12x" "--timing --period" \
            "--timing --timing" "--period 100" "--delay-model unit" "--timing --period 1 --period 2"; do
    rm -f "$saved"
    # shellcheck disable=SC2086
    "$prog" --family 12 --netlist "$netlist" --save "$saved" $args >/dev/null 2>&1
    rc=$?
    if [ "$rc" -ne 2 ]; then echo "'$args': exit status $rc, not 2"; exit 1; fi
    if [ -e "$saved" ]; then echo "'$args': a file was written"; exit 1; fi
done
printf 'name bad\nnot_an_entry 3\n' > "$work/bad_delays.txt"
err=$("$prog" --family 12 --netlist "$netlist" --timing --delay-model "$work/bad_delays.txt" 2>&1 >/dev/null)
rc=$?
[ "$rc" -eq 1 ] || { echo "malformed delay file: exit status $rc, not 1"; exit 1; }
echo "$err" | grep -q "bad_delays.txt:2:" || { echo "$err"; echo "no file:line message"; exit 1; }

out=$("$prog" --family 12 --netlist "$netlist" --timing --delay-model unit --period 5000) || { echo "$out"; exit 1; }
order=$(echo "$out" | sed -n '/^worst slack: /,/^teardown: done$/p' | cut -c1-6 | tr '\n' '|')
lines=$(echo "$out" | sed -n '/^worst slack: /,/^teardown: done$/p' | wc -l)
case "$order" in
    "worst |fmax: |  0.00|"*"   1.0|teardo|") ;;
    *) echo "$out"; echo "report order: $order"; exit 1 ;;
esac
[ "$lines" -eq 24 ] || { echo "$out"; echo "report has $lines lines, not 24"; exit 1; }

status=0
check() {  # family file extra-args worst fmax
    got=$("$prog" --family "$1" --blif "$dir/$2" --timing --delay-model unit $3) || { echo "$got"; exit 1; }
    again=$("$prog" --family "$1" --blif "$dir/$2" --timing --delay-model unit $3)
    [ "$(echo "$got" | untimed)" = "$(echo "$again" | untimed)" ] || { echo "$2: two runs differ"; exit 1; }
    w=$(echo "$got" | sed -n 's/^worst slack: //p')
    f=$(echo "$got" | sed -n 's/^fmax: //p')
    echo "$2 $3: worst slack $w, fmax $f"
    if [ "$w" != "$4" ] || [ "$f" != "$5" ]; then echo "  expected $4 and $5"; status=1; fi
}
if [ ! -f "$dir/mcnc_frisc_k4.blif.gz" ]; then
    echo "benchmark netlists not found (set PHYSOPT_BENCH_DIR): skipped"
    exit 77
fi
check 12 mcnc_frisc_k4.blif.gz "" -13000 43.48
check 12 mcnc_frisc_k4.blif.gz "--period 8000" -15000 43.48
check 27 mcnc_elliptic_k6.blif.gz "" 0 100.00
check 27 sha1_k6.blif.gz "" -7000 58.82
check 27 vga_lcd_k6.blif.gz "" 3000 142.86
exit $status
