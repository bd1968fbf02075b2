#!/bin/sh
# The Tcl debug package in a stock tclsh, from the build tree.
#   run_optrace.sh setup PHYSOPT_RUN NETLIST PROJECT
#       physopt_run --family 12 --netlist NETLIST --place --project PROJECT,
#       its output kept in PROJECT.out
#   run_optrace.sh refusals PHYSOPT_RUN NETLIST WORK
#       --project's refusals (exit 2 without --place or --compile or given
#       twice, exit 1 before loading for a folder that cannot be made) and a
#       project from --compile
#   run_optrace.sh tcl TCLSH SCRIPT PROJECT OPTRACE_DIR [LIBASAN]
#       SCRIPT in a fresh temporary folder with TCLLIBPATH=OPTRACE_DIR, given
#       the project, its atom count (the "total:" physopt_run printed) and
#       OPTRACE_DIR
#   run_optrace.sh bench PHYSOPT_RUN TCLSH SCRIPT OPTRACE_DIR BENCH_DIR WORK FILE:FAMILY... [-- LIBASAN]
#       each benchmark netlist placed into a project, then SCRIPT twice in
#       separate tclsh processes: byte-identical viewer files; exit 77 when no
#       netlist is there
# LIBASAN (sanitizer builds): the compiler's libasan.so, preloaded into tclsh
# (a stock tclsh cannot load instrumented libraries by itself) with the C++
# runtime right after it, so that the sanitizer finds the exception
# functions it wraps when the package throws; exit 77 when that does not
# start.
mode=$1
shift
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
tclsh_env() {
    if [ -n "$libasan" ]; then
        libstdcxx=$(dirname "$libasan")/libstdc++.so
        env TCLLIBPATH="$optrace" LD_PRELOAD="$libasan $libstdcxx" ASAN_OPTIONS=detect_leaks=0 "$@"
    else
        env TCLLIBPATH="$optrace" "$@"
    fi
}
check_asan() {
    [ -z "$libasan" ] && return 0
    echo 'exit 0' | tclsh_env "$tclsh" >/dev/null 2>&1 || { echo "tclsh does not start with $libasan: skipped"; exit 77; }
}
case $mode in
setup)
    prog=$1 netlist=$2 project=$3
    rm -rf "$project" "$project.out"
    "$prog" --family 12 --netlist "$netlist" --place --project "$project" > "$project.out" || fail "physopt_run"
    ;;
refusals)
    prog=$1 netlist=$2 work=$3
    rm -rf "$work" && mkdir -p "$work" && cd "$work" || fail "mkdir $work"
    # expect STATUS ARGS...: the exit status; output in out.txt, err.txt.
    expect() {
        want=$1
        shift
        "$prog" --family 12 --netlist "$netlist" "$@" >out.txt 2>err.txt
        got=$?
        [ "$got" -eq "$want" ] || { cat out.txt err.txt; fail "$*: exit status $got, expected $want"; }
    }
    expect 2 --project p
    grep -qF "option '--project' needs '--place' or '--compile'" err.txt || fail "no usage message"
    expect 2 --place --project p --project q
    grep -qF "option '--project' is given twice" err.txt || fail "no twice message"
    expect 2 --place --project ""
    [ ! -e p ] && [ ! -e q ] || fail "a refused run made a folder"
    mkfifo fifo || fail "mkfifo"
    expect 1 --place --project fifo
    grep -q "^luts:" out.txt && fail "the netlist was loaded before the folder was refused"
    grep -qF "fifo: cannot make the project folder" err.txt || fail "no folder message"
    expect 0 --compile --project c
    grep -qx "grid [0-9]* [0-9]*" c/project.pjc || fail "no grid in the manifest"
    [ -s c/db/physopt.stage1.cdb ] && [ -s c/db/physopt.stage2.cdb ] || fail "stages missing"
    grep -q "^teardown: done" out.txt || fail "the compile did not end"
    cd / && rm -rf "$work"
    ;;
tcl)
    tclsh=$1 script=$2 project=$3 optrace=$4 libasan=$5
    check_asan
    atoms=$(sed -n 's/^total: //p' "$project.out")
    [ -n "$atoms" ] || fail "no atom count in $project.out"
    tmp=$(mktemp -d) || fail "mktemp"
    (cd "$tmp" && tclsh_env "$tclsh" "$script" "$project" "$atoms" "$optrace")
    status=$?
    rm -rf "$tmp"
    exit $status
    ;;
bench)
    prog=$1 tclsh=$2 script=$3 optrace=$4 dir=${PHYSOPT_BENCH_DIR:-$5} work=$6
    shift 6
    cases=""
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do cases="$cases $1"; shift; done
    [ "$1" = "--" ] && libasan=$2
    check_asan
    rm -rf "$work"
    mkdir -p "$work" || fail "mkdir $work"
    ran=0
    for c in $cases; do
        file=${c%%:*} family=${c##*:} name=${c%%.*}
        if [ ! -f "$dir/$file" ]; then
            echo "$file: not in $dir"
            continue
        fi
        p=$work/$name
        "$prog" --family "$family" --blif "$dir/$file" --place --project "$p" > "$p.out" || fail "$name: physopt_run"
        for run in a b; do
            mkdir -p "$work/$name.$run"
            (cd "$work/$name.$run" && tclsh_env "$tclsh" "$script" "$p") || fail "$name: tclsh run $run"
        done
        cmp "$work/$name.a/v.zv" "$work/$name.b/v.zv" || fail "$name: the viewer files differ"
        echo "$name: $(head -1 "$work/$name.a/v.zv")"
        ran=$((ran + 1))
    done
    [ $ran -gt 0 ] || exit 77
    rm -rf "$work"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
