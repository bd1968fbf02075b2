#!/bin/bash
# The optimisations together on the bench netlists: for every family that
# loads frisc, elliptic and sha1, with the unit-delay preset (at the
# retiming period: frisc 8000 ps, elliptic 9000, sha1 17000) and with the
# family's delay model, a measured plain --compile and a measured
#   --compile --optimize retiming,resynthesis,replication,resplitting
# at --effort normal and extra.  Prints a markdown table, one row per
# optimised run: depth, figure of merit, LUTs and registers after the plain
# compile -> after the optimised one, the optimised run's seconds (wall
# clock), internal errors, simulation check and exit status (a run that
# failed shows its first internal error below the table).
# Each run in a folder of its own below WORK_DIR (default: a new temporary
# folder, kept), JOBS runs at a time (default 4).
# Usage: scripts/optimize_matrix.sh PROGRAM [BENCH_DIR [WORK_DIR [JOBS]]]
#   e.g. scripts/optimize_matrix.sh build/physopt_run ../shared/bench
set -u
if [ "${1:-}" = --one ]; then
    # One run: --one FOLDER ARGS...; out.txt, err.txt, seconds and status
    # in FOLDER.
    shift
    folder=$1; shift
    mkdir -p "$folder" && cd "$folder" || exit 1
    start=$(date +%s.%N)
    "$@" >out.txt 2>err.txt
    echo $? >status
    echo "$start $(date +%s.%N)" | awk '{ printf "%.1f\n", $2 - $1 }' >seconds
    exit 0
fi
[ $# -ge 1 ] || { sed -n 's/^# Usage: /usage: /p' "$0"; exit 2; }
prog=$(realpath "$1")
bench=$(realpath "${2:-$(dirname "$0")/../../shared/bench}")
work=${3:-$(mktemp -d /tmp/optimize_matrix.XXXXXX)}
jobs=${4:-4}
[ -x "$prog" ] || { echo "$prog: not a program" >&2; exit 2; }
mkdir -p "$work" && work=$(realpath "$work") || exit 1
families="6 12 13 27 38 39 43 45 46 51"
netlists="mcnc_frisc_k4:8000 mcnc_elliptic_k6:9000 sha1_k6:17000"
optimize="--optimize retiming,resynthesis,replication,resplitting"

# The families that load each netlist (a plain import).
list=$work/runs.txt
: >"$list"
for entry in $netlists; do
    name=${entry%%:*}; period=${entry#*:}
    file=$bench/$name.blif.gz
    [ -f "$file" ] || { echo "$file not found" >&2; exit 2; }
    for family in $families; do
        (cd "$work" && "$prog" --family "$family" --blif "$file" >/dev/null 2>&1) || continue
        for model in unit family; do
            args="--family $family --blif $file --compile --measure"
            [ $model = unit ] && args="$args --delay-model unit --period $period"
            echo "$name/$family/$model/plain $args" >>"$list"
            for effort in normal extra; do
                echo "$name/$family/$model/$effort $args $optimize --effort $effort" >>"$list"
            done
        done
    done
done
echo "$(wc -l <"$list") runs in $work, $jobs at a time" >&2
while read -r folder args; do
    echo "$work/$folder $prog $args"
done <"$list" | xargs -P "$jobs" -L 1 bash "$0" --one

value() { sed -n "s/^$1: //p" "$2/out.txt"; }
echo "| netlist | family | delay model | effort | depth | FOM | LUTs | registers | seconds | internal errors | sim_check | exit |"
echo "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |"
failures=
while read -r folder args; do
    case $folder in */plain) continue ;; esac
    run=$work/$folder
    plain=$work/${folder%/*}/plain
    IFS=/ read -r name family model effort <<<"$folder"
    cells=
    for v in depth fom luts registers; do
        cells="$cells | $(value ${v}_after "$plain") -> $(value ${v}_after "$run")"
    done
    check=$(value sim_check "$run"); check=${check%% *}
    errors=$(value "internal errors" "$run")
    status=$(cat "$run/status")
    echo "| ${name%_k[46]} | $family | $model | $effort$cells | $(cat "$run/seconds") | ${errors:-?} | ${check:-none} | $status |"
    if [ "$status" != 0 ]; then
        first=$(grep -m1 '^internal error' "$run/out.txt")
        failures="$failures$name family $family, $model, $effort: ${first:-$(tail -n1 "$run/err.txt")}"$'\n'
    fi
done <"$list"
if [ -n "$failures" ]; then
    echo
    echo "First internal error of each failed run:"
    printf '%s' "$failures"
fi
