#!/usr/bin/env bash
# Times seven reference runs of physopt_run as whole processes and prints a
# markdown table of the median CPU seconds (user + sys) and the median peak
# resident memory, with the sha256 digest of each run's saved netlist, so a
# later change can show it keeps the results byte-identical.
#
# usage: bench/compile_times.sh PHYSOPT_RUN BENCH_DIR [COUNT]
#   PHYSOPT_RUN  path of the physopt_run program (release build)
#   BENCH_DIR    folder holding the bench netlists (../shared/bench from the checkout)
#   COUNT        runs per reference run, the median is taken (default 5; 1 for a quick look)
#
# Each run starts in a fresh temporary folder, since the compile writes its
# state files in the working directory. Runs go one at a time; pin the whole
# script to free cores (taskset) for steady figures.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 PHYSOPT_RUN BENCH_DIR [COUNT]" >&2
    exit 2
fi
prog=$(realpath -- "$1")
bench=$(realpath -- "$2")
count=${3:-5}
case $count in
    '' | *[!0-9]* | 0) echo "$0: COUNT must be a positive integer, got '$count'" >&2; exit 2 ;;
esac
[ -x "$prog" ] || { echo "$0: $prog is not an executable program" >&2; exit 2; }
timer=/usr/bin/time
[ -x "$timer" ] || { echo "$0: $timer (GNU time) is needed for peak memory" >&2; exit 2; }

frisc=$bench/mcnc_frisc_k4.blif.gz
elliptic=$bench/mcnc_elliptic_k6.blif.gz
sha1=$bench/sha1_k6.blif.gz
for f in "$frisc" "$elliptic" "$sha1"; do
    [ -r "$f" ] || { echo "$0: bench netlist $f not found" >&2; exit 2; }
done

optimize=(--compile --measure --optimize retiming,resynthesis,replication,resplitting --effort extra)
names=()
cmds=()
add() { names+=("$1"); shift; cmds+=("$(printf '%q ' "$@")"); }
add "frisc family 6, unit, compile TEST()" \
    --family 6 --blif "$frisc" --delay-model unit --period 8000 --compile --measure --test-string "TEST()"
add "frisc family 6, unit, retime" \
    --family 6 --blif "$frisc" --delay-model unit --period 8000 --retime ""
# The same run on a grid where what it makes fits: the retiming is kept
# (on frisc's own grid it is undone).
add "frisc family 6, unit, retime, --grid 28" \
    --family 6 --blif "$frisc" --delay-model unit --period 8000 --retime "" --grid 28
add "frisc family 12, unit, optimize extra" \
    --family 12 --blif "$frisc" --delay-model unit --period 8000 "${optimize[@]}"
add "frisc family 12, unit, retime" \
    --family 12 --blif "$frisc" --delay-model unit --period 8000 --retime ""
add "elliptic family 6, family delays, optimize extra" \
    --family 6 --blif "$elliptic" "${optimize[@]}"
add "sha1 family 46, family delays, optimize extra" \
    --family 46 --blif "$sha1" "${optimize[@]}"

top=$(mktemp -d "${TMPDIR:-/tmp}/compile_times.XXXXXX")
trap 'rm -rf -- "$top"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "| run | CPU s median | peak MiB median | sha256 of the saved netlist |"
echo "| --- | --- | --- | --- |"
status=0
for i in "${!names[@]}"; do
    cpu=()
    mib=()
    digest=
    for ((k = 1; k <= count; k++)); do
        dir=$top/run$i-$k
        mkdir "$dir"
        eval "args=(${cmds[$i]})"
        if ! (cd "$dir" && "$timer" -f '%U %S %M' -o "$dir/time.txt" \
                "$prog" "${args[@]}" --save out.cdb >"$dir/out.txt" 2>"$dir/err.txt"); then
            echo "$0: run '${names[$i]}' failed; its last lines:" >&2
            tail -n 5 "$dir/err.txt" "$dir/out.txt" >&2
            status=1
            continue 2
        fi
        read -r user sys kib < <(tail -n 1 "$dir/time.txt")
        cpu+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')")
        mib+=("$(awk -v k="$kib" 'BEGIN { printf "%.0f", k / 1024 }')")
        d=$(sha256sum "$dir/out.cdb" | cut -d' ' -f1)
        if [ -n "$digest" ] && [ "$d" != "$digest" ]; then
            echo "$0: run '${names[$i]}' saved a different netlist on repetition $k" >&2
            status=1
        fi
        digest=$d
        rm -rf -- "$dir"
    done
    c=$(printf '%s\n' "${cpu[@]}" | median)
    m=$(printf '%s\n' "${mib[@]}" | median)
    echo "| ${names[$i]} | $c | $m | \`$digest\` |"
done
exit $status
