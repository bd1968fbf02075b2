#!/bin/sh
# Checks that every flow times the design with the delay model in force.
# Usage: run_physopt_flow_delay_model.sh CASE PROGRAM EXAMPLES_DIR BENCH_DIR WORK_DIR
#  - figures_kesmin / figures_frisc: a compile under the unit-delay preset that
#    changes nothing (TEST() in every flow) reads, in every analysis the
#    engine traces ("Figure of merit from TDC_ACCESSORIES", the fit-early and
#    post-clustering flows included), the measured fom_placed_before;
#    frisc is skipped (77) without the benchmark netlists;
#  - retime_kesmin: the retiming of the kesmin counter on family 51 (run in the
#    post-clustering flow) ends no worse than it started (fom_after >=
#    fom_placed_before).
case_name=$1; prog=$2; examples=$3; bench=${PHYSOPT_BENCH_DIR:-$4}; work=$5
mkdir -p "$work" && cd "$work" || exit 1

# Prints the value after "NAME: " in the output $1.
figure() { echo "$1" | sed -n "s/^$2: \(-\{0,1\}[0-9]*\)\$/\1/p" | head -n 1; }

check_ok() {  # output
    echo "$1" | grep -q "^sim_check: ok" || { echo "$1" | tail -n 20; echo "no sim_check: ok"; exit 1; }
    echo "$1" | grep -q "^internal errors: 0$" || { echo "$1" | tail -n 20; echo "internal errors"; exit 1; }
}

check_figures() {  # physopt_run arguments...
    out=$("$prog" "$@" --compile --measure --delay-model unit --test-string "TEST()|TEST()|TEST()" --trace 2>&1)
    rc=$?
    [ "$rc" -eq 0 ] || { echo "$out" | tail -n 20; echo "exit status $rc"; exit 1; }
    check_ok "$out"
    placed=$(figure "$out" fom_placed_before)
    [ -n "$placed" ] || { echo "no fom_placed_before"; exit 1; }
    foms=$(echo "$out" | sed -n 's/^trace: Figure of merit from TDC_ACCESSORIES is \(-\{0,1\}[0-9]*\)\.0*$/\1/p')
    [ -n "$foms" ] || { echo "no traced figure of merit"; exit 1; }
    # The fit-early or post-clustering flow must have run and been traced.
    echo "$out" | grep -q "Welcome to \(FIT_EARLY\|POST_CLUSTERING\)-FSYN" || { echo "no fit-early or post-clustering flow"; exit 1; }
    for fom in $foms; do
        [ "$fom" -eq "$placed" ] || { echo "$out" | grep -n "Welcome to\|Figure of merit from"; echo "traced figure $fom, measured $placed"; exit 1; }
    done
}

case "$case_name" in
    figures_kesmin)
        check_figures --family 51 --netlist "$examples/counter_kesmin.cdb" --period 1000
        ;;
    figures_frisc)
        [ -f "$bench/mcnc_frisc_k4.blif.gz" ] || { echo "no benchmark netlists in $bench"; exit 77; }
        check_figures --family 12 --blif "$bench/mcnc_frisc_k4.blif.gz" --period 8000 \
            --cfg fsyn_disable_experimental_icp=on
        ;;
    retime_kesmin)
        out=$("$prog" --family 51 --netlist "$examples/counter_kesmin.cdb" --delay-model unit --period 1000 \
              --retime "" --cfg fsyn_disable_netlist_sweeper=on 2>&1)
        rc=$?
        [ "$rc" -eq 0 ] || { echo "$out" | tail -n 20; echo "exit status $rc"; exit 1; }
        check_ok "$out"
        placed=$(figure "$out" fom_placed_before); after=$(figure "$out" fom_after)
        [ -n "$placed" ] && [ -n "$after" ] || { echo "$out"; echo "no figures"; exit 1; }
        [ "$after" -ge "$placed" ] || { echo "$out" | grep "fom_\|depth\|gain"; echo "fom_after $after below fom_placed_before $placed"; exit 1; }
        ;;
    *) echo "unknown case $case_name"; exit 1 ;;
esac
exit 0
