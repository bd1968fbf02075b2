#!/bin/sh
# An optimising compile stays on the device the job sized for it: the LAB
# slots the engine's overuse checks count are the slots the placer's packing
# fills, so growth stops at the device and the compile is placed (exit 0,
# "sim_check: ok").  Each case in a folder of its own under a temporary
# folder:
#   mult16   fixtures/mult16.blif (16 x 16 AND/full-adder multiplier), family 12,
#            clock file "clock clk 20000", --optimize
#            retiming,resynthesis,replication --effort extra
#   acc32    fixtures/acc32.blif (32-bit accumulator), family 27, the same
#            clock file, --optimize retiming --delay-model unit
#   frisc    the benchmark frisc on family 12, --delay-model unit --period
#            8000 --test-string "RTM()||" (skipped, 77, without the bench)
#   ram_retiming, ram_resynthesis, ram_resplitting, ram_six
#            frisc on family 46, --optimize X,ram --cluster-retry --effort
#            extra (X retiming, resynthesis, resplitting, or all six
#            optimisations): every memory logic-to-RAM mapping makes has a
#            RAM slot (skipped, 77, without the bench); ram_X_F: the same on
#            family F
# Usage: run_physopt_device_capacity.sh CASE PROGRAM FIXTURE_DIR BENCH_DIR
case=$1; prog=$2; fixtures=$3; bench=${PHYSOPT_BENCH_DIR:-$4}
fail() { echo "FAILED: $*"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/physopt_capacity.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
case $case in
    mult16)
        cp "$fixtures/mult16.blif" in.blif && echo "clock clk 20000" > in.blif.clocks || exit 1
        set -- --family 12 --blif in.blif --optimize retiming,resynthesis,replication --effort extra ;;
    acc32)
        cp "$fixtures/acc32.blif" in.blif && echo "clock clk 20000" > in.blif.clocks || exit 1
        set -- --family 27 --blif in.blif --optimize retiming --delay-model unit ;;
    frisc)
        [ -f "$bench/mcnc_frisc_k4.blif.gz" ] || { echo "mcnc_frisc_k4.blif.gz not found: skipped"; exit 77; }
        set -- --family 12 --blif "$bench/mcnc_frisc_k4.blif.gz" --delay-model unit --period 8000 \
            --test-string "RTM()||" ;;
    ram_*)
        [ -f "$bench/mcnc_frisc_k4.blif.gz" ] || { echo "mcnc_frisc_k4.blif.gz not found: skipped"; exit 77; }
        what=${case#ram_}; family=46
        case $what in *_[0-9]*) family=${what##*_}; what=${what%_*} ;; esac
        case $what in
            six) optimize=retiming,resynthesis,replication,resplitting,ram,pipelining ;;
            *) optimize=$what,ram ;;
        esac
        set -- --family "$family" --blif "$bench/mcnc_frisc_k4.blif.gz" --optimize "$optimize" --cluster-retry \
            --effort extra ;;
    *) fail "unknown case $case" ;;
esac
"$prog" "$@" --compile --measure > out.txt 2>&1
status=$?
grep -E '^(grid|labs in use|luts_after|registers_after|rams_after):|placement' out.txt
[ $status -eq 0 ] || fail "$case: exit $status: $(tail -1 out.txt)"
grep -q '^sim_check: ok' out.txt || fail "$case: no 'sim_check: ok'"
grep -q '^internal errors: 0$' out.txt || fail "$case: internal errors"
echo "ok: $case"
