# Shared frame of the scripts that run a test driver twice in separate
# processes on benchmark netlists and compare what the runs leave.  Sourced
# after the caller has set:
#   prog  the driver (made absolute here), dir the benchmark folder,
#   work  the scratch folder (made anew), cases "file:family ..."
#   out   the file each run's standard output goes to
# and defined check_case, which compares the runs "$a" and "$b" of the case
# "$name" "$family".  Prints a skip message and exits 77 when no netlist is
# there.
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
case $prog in /*) ;; */*) prog=$PWD/$prog ;; esac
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
        "$prog" "$dir/$name" "$family" > "$out" 2> errors.txt || fail "$name family $family run $run: $(cat errors.txt)"
        cd .. || exit 1
    done
    a=$name.$family.1; b=$name.$family.2
    check_case
done
[ -n "$found" ] || { echo "no benchmark netlist found (set PHYSOPT_BENCH_DIR): skipped"; exit 77; }
