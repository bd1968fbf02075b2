#!/bin/sh
# Checks physopt_run's --bounds option.
# Usage: run_physopt_bounds.sh PROGRAM BENCH_DIR NETLIST_FILE WORK_DIR [small]
#  - --bounds given twice ends with status 2 and writes nothing;
#  - the four lines stand after --timing's report (or alone without it) and
#    before "teardown: done";
#  - on the benchmark netlists, when present, with the unit-delay preset at
#    P = 1000 x R (frisc 8, elliptic 9, sha1 17, vga_lcd 7): the retiming
#    bound lies in [F0, 0] (F0 the worst slack), is 0 on sha1 and vga_lcd and
#    F0 for family 27, where the BDD bound is "none" (no internal error,
#    status 0); the optimal skew figure lies in [F0, 0] and is 0 on sha1
#    and vga_lcd; the BDD bound is at least F0; two runs print the same
#    lines apart from the seconds.  "small" (the sanitizer build): frisc only.
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; netlist=$3; work=$4; size=${5:-all}
mkdir -p "$work" && cd "$work" || exit 1
saved="$work/physopt_bounds_saved.cdb"
rm -f "$saved"
"$prog" --family 12 --netlist "$netlist" --save "$saved" --bounds --bounds >/dev/null 2>&1
rc=$?
[ "$rc" -eq 2 ] || { echo "'--bounds --bounds': exit status $rc, not 2"; exit 1; }
[ -e "$saved" ] && { echo "'--bounds --bounds': a file was written"; exit 1; }

for args in "--timing --bounds" "--bounds"; do
    # shellcheck disable=SC2086
    out=$("$prog" --family 12 --netlist "$netlist" $args --delay-model unit) || { echo "$out"; exit 1; }
    order=$(echo "$out" | sed -n '/^\(worst slack\|retiming lb fom\): /,/^teardown: done$/p' | cut -c1-6 | tr '\n' '|')
    case "$args:$order" in
        "--timing --bounds:worst |fmax: |"*"   1.0|retimi|bdd lb|optima|bounds|teardo|") ;;
        "--bounds:retimi|bdd lb|optima|bounds|teardo|") ;;
        *) echo "$out"; echo "'$args': report order: $order"; exit 1 ;;
    esac
done

if [ ! -f "$dir/mcnc_frisc_k4.blif.gz" ]; then
    echo "benchmark netlists not found (set PHYSOPT_BENCH_DIR): skipped"
    exit 77
fi
status=0
check() {  # family file period zero(yes|no|f0)
    # Family 27 has no LUT whose delays the BDD bound may move: it prints
    # "bdd lb fom: none" and the two other bounds, with no internal error.
    got=$("$prog" --family "$1" --blif "$dir/$2" --timing --bounds --delay-model unit --period "$3" 2>"$work/stderr")
    rc=$?
    [ "$rc" -eq 0 ] || { echo "$got"; cat "$work/stderr"; echo "$2: exit status $rc, not 0"; exit 1; }
    grep -q "internal error" "$work/stderr" && { cat "$work/stderr"; echo "$2: an internal error"; exit 1; }
    again=$("$prog" --family "$1" --blif "$dir/$2" --timing --bounds --delay-model unit --period "$3" 2>/dev/null)
    [ "$(echo "$got" | grep -v '^bounds seconds: ')" = "$(echo "$again" | grep -v '^bounds seconds: ')" ] ||
        { echo "$2: two runs differ"; exit 1; }
    f0=$(echo "$got" | sed -n 's/^worst slack: //p')
    r=$(echo "$got" | sed -n 's/^retiming lb fom: //p')
    b=$(echo "$got" | sed -n 's/^bdd lb fom: //p')
    o=$(echo "$got" | sed -n 's/^optimal skew fom: //p')
    s=$(echo "$got" | sed -n 's/^bounds seconds: //p')
    echo "$1 $2 P=$3: fom $f0, retiming lb fom $r, bdd lb fom $b, optimal skew fom $o, $s s"
    if [ -z "$r" ] || [ -z "$b" ] || [ -z "$o" ] || [ -z "$s" ]; then echo "  lines missing"; status=1; return; fi
    if [ "$1" = 27 ]; then
        [ "$b" = none ] || { echo "  bdd lb fom is not 'none' on family 27"; status=1; }
        b=$f0
    fi
    if [ "$r" -lt "$f0" ] || [ "$r" -gt 0 ] || [ "$b" -lt "$f0" ]; then echo "  outside the bounds"; status=1; fi
    if [ "$o" -lt "$f0" ] || [ "$o" -gt 0 ]; then echo "  optimal skew fom outside [F0, 0]"; status=1; fi
    case "$4" in
        yes) [ "$r" -eq 0 ] && [ "$o" -eq 0 ] || { echo "  retiming lb fom or optimal skew fom is not 0"; status=1; } ;;
        f0) [ "$r" -eq "$f0" ] || { echo "  retiming lb fom is not F0"; status=1; } ;;
    esac
}
check 12 mcnc_frisc_k4.blif.gz 8000 no
if [ "$size" != small ]; then
    check 6 mcnc_elliptic_k6.blif.gz 9000 no
    check 6 sha1_k6.blif.gz 17000 yes
    check 6 vga_lcd_k6.blif.gz 7000 yes
    check 27 mcnc_elliptic_k6.blif.gz 9000 f0
fi
exit $status
