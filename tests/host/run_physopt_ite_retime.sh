#!/bin/sh
# The retiming of the early flow (family 27, unit delays) with every timing
# analysis of its passes through the incremental estimator: each netlist runs
# twice in separate folders; both end with status 0 and no internal error,
# print the measure lines, show the estimations complete and none aborted,
# save byte-identical netlists and print the same lines apart from run times.
# The same compile without the estimator, at a period near the netlist's
# depth, is printed beside it.
# Usage: run_physopt_ite_retime.sh PROGRAM BENCH_DIR WORK_DIR NETLIST:PERIOD...
prog=$1; dir=${PHYSOPT_BENCH_DIR:-$2}; work=$3
shift 3
. "$(dirname "$0")/physopt_run_helpers.sh"
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
case $prog in /*) ;; */*) prog=$PWD/$prog ;; esac
if [ ! -f "$dir/mcnc_elliptic_k6.blif.gz" ]; then
    echo "benchmark netlists not found (set PHYSOPT_BENCH_DIR): skipped"
    exit 77
fi
rm -rf "$work" && mkdir -p "$work" || exit 1
for item in "$@"; do
    name=${item%%:*}; period=${item#*:}
    netlist=$dir/$name.blif.gz
    for run in 1 2; do
        mkdir -p "$work/$name.$run" && cd "$work/$name.$run" || exit 1
        start=$(date +%s%N)
        "$prog" --family 27 --blif "$netlist" --delay-model unit --compile --measure --trace --test-string "RTM()|" \
            --cfg fsyn_use_new_timing_flow=on --cfg fsyn_enable_ite=on --cfg fsyn_debug_msg=on --save out.cdb \
            > out.txt 2>&1
        rc=$?
        end=$(date +%s%N)
        [ "$rc" -eq 0 ] || { cat out.txt; echo "$name run $run: exit status $rc"; exit 1; }
        grep -q '^internal errors: 0$' out.txt || { cat out.txt; echo "$name run $run: internal errors"; exit 1; }
        for key in fom_before fom_after depth_before depth_after registers_before registers_after luts_before \
                   luts_after; do
            grep -q "^$key: " out.txt || { cat out.txt; echo "$name run $run: no $key line"; exit 1; }
        done
        grep -q '^sim_check: ok (2000 cycles)$' out.txt || { cat out.txt; echo "$name run $run: no sim_check"; exit 1; }
        grep -q '^trace: iTEst: timing_estimation: complete$' out.txt ||
            { cat out.txt; echo "$name run $run: no estimation completed"; exit 1; }
        if grep -q 'aborting' out.txt; then cat out.txt; echo "$name run $run: an estimation aborted"; exit 1; fi
        untimed out.txt > lines.txt
        [ "$run" -eq 1 ] && ms_ite=$(( (end - start) / 1000000 ))
    done
    cmp "$work/$name.1/out.cdb" "$work/$name.2/out.cdb" || { echo "$name: the saved netlists differ"; exit 1; }
    cmp "$work/$name.1/lines.txt" "$work/$name.2/lines.txt" || { echo "$name: the two runs differ"; exit 1; }
    mkdir -p "$work/$name.plain" && cd "$work/$name.plain" || exit 1
    start=$(date +%s%N)
    "$prog" --family 27 --blif "$netlist" --delay-model unit --period "$period" --compile --measure --trace \
        --test-string "RTM()|" > out.txt 2>&1 || { cat out.txt; echo "$name: the compile without the estimator failed"; exit 1; }
    end=$(date +%s%N)
    echo "$name with the estimator: $(grep -E '^(fom|depth)_after: ' "$work/$name.1/out.txt" | tr '\n' ' ')${ms_ite} ms"
    echo "$name without, period $period: $(grep -E '^(fom|depth)_after: ' out.txt | tr '\n' ' ')$(( (end - start) / 1000000 )) ms"
done
