#!/bin/sh
# The LUT-copying algorithm driver on each case of CASES (the benchmark
# netlists for their families when not given), twice in separate processes:
# the final netlist, the printed figures and every change-log part file are
# byte-identical, and families 6 and 27 leave part files.  Exit 77 (skip)
# when no netlist is there.
# Usage: run_algorithm_edit_driver.sh DRIVER BENCH_DIR WORK_DIR [CASES]
#   CASES: "file:family ..."
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; work=$3
cases=${4:-"mcnc_frisc_k4.blif.gz:12 mcnc_frisc_k4.blif.gz:51 mcnc_elliptic_k6.blif.gz:6 mcnc_elliptic_k6.blif.gz:27 sha1_k6.blif.gz:6 sha1_k6.blif.gz:27 vga_lcd_k6.blif.gz:6 vga_lcd_k6.blif.gz:27"}
out=figures.txt
check_case() {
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
}
. "$(dirname "$0")/../run_driver_twice.sh"
"$prog" x >/dev/null 2>&1; [ $? -eq 2 ] || fail "one argument accepted"
echo "ok"
