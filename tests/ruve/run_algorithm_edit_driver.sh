#!/bin/sh
# The LUT-copying algorithm driver on each case of CASES (the benchmark
# netlists for their families when not given), twice in separate processes:
# the final netlist, the printed figures and every change-log part file are
# byte-identical, and families 6 and 27 leave part files.  Exit 77 (skip)
# when no netlist is there.
# Usage: run_algorithm_edit_driver.sh DRIVER BENCH_DIR WORK_DIR [CASES]
#   CASES: "file:family ..."
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; work=$3
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
case $prog in /*) ;; */*) prog=$PWD/$prog ;; esac
cases=${4:-"mcnc_frisc_k4.blif.gz:12 mcnc_frisc_k4.blif.gz:51 mcnc_elliptic_k6.blif.gz:6 mcnc_elliptic_k6.blif.gz:27 sha1_k6.blif.gz:6 sha1_k6.blif.gz:27 vga_lcd_k6.blif.gz:6 vga_lcd_k6.blif.gz:27"}
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
fail() { echo "FAILED: $*"; exit 1; }
found=
for c in $cases; do
    name=${c%:*}; family=${c#*:}
    if [ ! -f "$dir/$name" ]; then
        echo "benchmark netlist $name not found (set PHYSOPT_BENCH_DIR): skipped"
        continue
    fi
    found=1
    for run in 1 2; do
        mkdir -p "$name.$family.$run" && cd "$name.$family.$run" || exit 1
        "$prog" "$dir/$name" "$family" > figures.txt 2> errors.txt || fail "$name family $family run $run: $(cat errors.txt)"
        cd .. || exit 1
    done
    a=$name.$family.1; b=$name.$family.2
    cmp "$a/edited.cdb" "$b/edited.cdb" || fail "$name family $family: netlists differ"
    cmp "$a/figures.txt" "$b/figures.txt" || fail "$name family $family: figures differ"
    [ "$(ls "$a/parts")" = "$(ls "$b/parts")" ] || fail "$name family $family: other part files"
    for part in "$a"/parts/*; do
        [ -f "$part" ] || continue
        cmp "$part" "$b/parts/$(basename "$part")" || fail "$name family $family: part files differ"
    done
    case $family in
        6|27) [ -n "$(ls "$a/parts")" ] || fail "$name family $family: no part file" ;;
    esac
    ls "$a" | grep -q '^ruve_atom_save_restore_' && fail "$name family $family: a state file is left"
    echo "$name family $family: $(cat "$a/figures.txt"), $(tr '\n' ' ' < "$a/errors.txt")"
done
[ -n "$found" ] || { echo "no benchmark netlist found (set PHYSOPT_BENCH_DIR): skipped"; exit 77; }
"$prog" x >/dev/null 2>&1; [ $? -eq 2 ] || fail "one argument accepted"
echo "ok"
