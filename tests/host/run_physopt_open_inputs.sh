#!/bin/sh
# A benchmark netlist with open LUT data inputs through one job: the BLIF is
# loaded and saved on the family, every fourth LUT with two or more driven
# data inputs loses its last one (an open input reads 0 at its pin; the load
# accepts it), and the job runs on that netlist in a
# folder of its own.  With --open-lut NAME after the family, only the LUT of
# that name is edited instead: it loses its first three driven data inputs.
# A clean end: exit 0, "sim_check: ok" and "internal
# errors: 0".  Exit 77 (skip) when the netlist is not present.
# Usage: run_physopt_open_inputs.sh PROGRAM BENCH_DIR FILE WORK_DIR FAMILY [--open-lut NAME] [OPTION...]
. "$(dirname "$0")/physopt_run_helpers.sh"
prog=$1; dir=$2; file=$3; work=$4; family=$5
shift 5
lut_name=
if [ "$1" = "--open-lut" ]; then lut_name=$2; shift 2; fi
need_bench_file
enter_work
"$prog" --family "$family" --blif "$dir/$file" --save full.cdb > save.out 2>&1 || { cat save.out; exit 1; }
awk -v name="\"$lut_name\"" '
/^atom / { flush(); named = ($4 == name); lut = ($3 ~ /LCELL_COMB/) || named; n = 0; print; next }
lut && /^  in [0-9]+ DB_DATA_[A-F] src=/ { held[++n] = $0; next }
{ flush(); print }
END { flush() }
function flush(   i, drop) {
    if (n == 0) return
    drop = 0
    if (name != "\"\"") {
        if (named) drop = 3
        for (i = 1; i <= n; i++) if (i > drop) print held[i]
        n = 0
        return
    }
    if (n >= 2 && (luts++ % 4) == 0) drop = n
    for (i = 1; i <= n; i++) if (i != drop) print held[i]
    n = 0
}' full.cdb > open.cdb || exit 1
opened=$(( $(grep -c ' DB_DATA_' full.cdb) - $(grep -c ' DB_DATA_' open.cdb) ))
echo "open inputs: $opened"
[ "$opened" -gt 0 ] || { echo "no input opened"; exit 1; }
[ -z "$lut_name" ] || [ "$opened" -eq 3 ] || { echo "LUT $lut_name: three inputs not opened"; exit 1; }
"$prog" --family "$family" --netlist open.cdb "$@" > run.out 2>&1
status=$?
clean_end run.out
