#!/bin/sh
# The clock file a --save writes beside the saved netlist (OUT.clocks), and
# the note a timing job prints when it finds no clock file.
#   usage: PROGRAM FIXTURES WORK_DIR CASE
#   timing_save: a --timing job that read acc.blif.clocks (one clock named,
#     the default given by the file) saves OUT.clocks with the periods it
#     used; --timing on OUT prints the worst slack the run printed.
#   compile_save: a measured compile whose --period overrides the file's
#     default_period saves OUT.clocks with the periods it used (the named
#     clock's and --period); --timing on OUT prints its fom_after as the
#     worst slack (unit delays: placement adds nothing).
#   place_save: --place --save carries the clock file the same way.
#   no_clock_file: a save by a job that read no clock file writes no
#     OUT.clocks.
#   stale: a job that read no clock file replaces an OUT.clocks left by an
#     earlier save with the one period it used, so OUT times as the run did.
#   same_as_input: --save n whose n.clocks is the input netlist itself, and
#     --save o.cdb whose o.cdb.clocks is a link to the input's clock file,
#     are refused (exit 2) and nothing changes.
#   failed_save: a job whose OUT.clocks cannot be written (a folder there)
#     fails (exit 1) with neither OUT nor a temporary left behind.
#   note: --timing, --bounds, --place and --compile --measure without a
#     clock file print one note line naming the file and the period every
#     clock takes; with a clock file, no such line.
fail() { echo "FAILED: $*"; exit 1; }
prog=$1; fixtures=$2; work=$3; case=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cp "$fixtures/accumulator.blif" acc.blif || exit 1
# One run with its output in out.txt/err.txt; `expect` is its exit status.
job() {
    expect=$1; shift
    "$prog" "$@" >out.txt 2>err.txt
    status=$?
    [ "$status" -eq "$expect" ] || fail "$*: exit status $status, expected $expect: $(head -3 err.txt)"
}
slack() { sed -n 's/^worst slack: //p' out.txt; }
no_temporaries() {
    left=$(ls -A | grep '\.tmp')
    [ -z "$left" ] || fail "temporaries left: $left"
}
# The worst slack of --timing on the saved netlist, which must be $1.
same_slack_on_save() {
    job 0 --family 12 --netlist out.cdb --timing --delay-model unit
    [ "$(slack)" = "$1" ] || fail "worst slack on the save $(slack), the run's $1"
    grep -q '^note: no clock file' out.txt && fail "the save's clock file was not read: $(grep '^note:' out.txt)"
}
set -- --family 12 --blif acc.blif --delay-model unit
case $case in
timing_save)
    printf '# the accumulator\ndefault_period 4000\nclock clk 3000\n' >acc.blif.clocks
    job 0 "$@" --timing --save out.cdb
    run_slack=$(slack)
    [ -n "$run_slack" ] || fail "no worst slack"
    [ -f out.cdb.clocks ] || fail "no out.cdb.clocks"
    grep -qx 'clock clk 3000' out.cdb.clocks || fail "clock clk missing: $(cat out.cdb.clocks)"
    grep -qx 'default_period 4000' out.cdb.clocks || fail "default period missing: $(cat out.cdb.clocks)"
    same_slack_on_save "$run_slack"
    # The figure differs at the default period: the file is what keeps it.
    rm out.cdb.clocks
    job 0 --family 12 --netlist out.cdb --timing --delay-model unit
    [ "$(slack)" != "$run_slack" ] || fail "the clock file changes nothing: the row proves nothing" ;;
compile_save)
    printf 'default_period 9000\nclock clk 3000\n' >acc.blif.clocks
    job 0 "$@" --period 2000 --compile --measure --save out.cdb
    fom=$(sed -n 's/^fom_after: //p' out.txt)
    [ -n "$fom" ] || fail "no fom_after"
    grep -qx 'clock clk 3000' out.cdb.clocks || fail "clock clk missing: $(cat out.cdb.clocks)"
    grep -qx 'default_period 2000' out.cdb.clocks || fail "--period not saved: $(cat out.cdb.clocks)"
    same_slack_on_save "$fom" ;;
place_save)
    printf 'clock clk 3000\n' >acc.blif.clocks
    job 0 "$@" --timing --place --save out.cdb
    grep -qx 'clock clk 3000' out.cdb.clocks || fail "clock clk missing: $(cat out.cdb.clocks 2>&1)" ;;
no_clock_file)
    job 0 "$@" --timing --period 3000 --save out.cdb
    [ -e out.cdb.clocks ] && fail "out.cdb.clocks written: $(cat out.cdb.clocks)"
    job 0 "$@" --compile --measure --save out2.cdb
    [ -e out2.cdb.clocks ] && fail "out2.cdb.clocks written: $(cat out2.cdb.clocks)"
    no_temporaries ;;
stale)
    printf 'clock clk 1000\n' >out.cdb.clocks
    job 0 "$@" --timing --period 3000 --save out.cdb
    run_slack=$(slack)
    grep -qx 'default_period 3000' out.cdb.clocks || fail "stale file kept: $(cat out.cdb.clocks)"
    grep -q '^clock ' out.cdb.clocks && fail "stale clock kept: $(cat out.cdb.clocks)"
    # Without --period on the save the run's period is the file's default.
    job 0 --family 12 --netlist out.cdb --timing --delay-model unit
    [ "$(slack)" = "$run_slack" ] || fail "worst slack on the save $(slack), the run's $run_slack" ;;
same_as_input)
    cp acc.blif n.clocks
    printf 'clock clk 3000\n' >acc.blif.clocks
    ln -s acc.blif.clocks o.cdb.clocks
    state() { ls -A | grep -v -x -e out.txt -e err.txt; readlink o.cdb.clocks; cksum acc.blif n.clocks acc.blif.clocks; }
    before=$(state)
    job 2 --family 12 --blif n.clocks --timing --save n
    grep -q "names the same file as '--blif n.clocks'" err.txt || fail "no refusal: $(cat err.txt)"
    job 2 "$@" --timing --save o.cdb
    grep -q "names the same file as 'the clock settings acc.blif.clocks'" err.txt || fail "no refusal: $(cat err.txt)"
    [ "$before" = "$(state)" ] || fail "files changed: $(state)" ;;
failed_save)
    printf 'clock clk 3000\n' >acc.blif.clocks
    mkdir out.cdb.clocks
    job 1 "$@" --timing --save out.cdb
    [ -e out.cdb ] && fail "out.cdb written"
    [ -d out.cdb.clocks ] || fail "out.cdb.clocks replaced"
    rmdir out.cdb.clocks
    # The compile stages its save the same way.
    mkdir out.cdb.clocks
    job 1 "$@" --compile --measure --save out.cdb
    [ -e out.cdb ] && fail "out.cdb written by the compile"
    no_temporaries ;;
note)
    for request in "--timing" "--bounds" "--place" "--compile --measure" "--timing --bounds --period 2000"; do
        # shellcheck disable=SC2086
        job 0 "$@" $request
        period=10000
        case $request in *--period*) period=2000 ;; esac
        line="note: no clock file acc.blif.clocks: every clock takes the period $period ps"
        [ "$(grep -c '^note: no clock file' out.txt)" -eq 1 ] || fail "$request: $(grep '^note:' out.txt)"
        grep -qxF "$line" out.txt || fail "$request: $(grep '^note:' out.txt)"
    done
    job 0 "$@" --compile --save out.cdb
    grep -q '^note: no clock file' out.txt && fail "a compile that times nothing: $(grep '^note:' out.txt)"
    printf 'clock clk 3000\n' >acc.blif.clocks
    for request in "--timing" "--bounds" "--compile --measure"; do
        # shellcheck disable=SC2086
        job 0 "$@" $request
        grep -q '^note: no clock file' out.txt && fail "$request with a clock file: $(grep '^note:' out.txt)"
    done ;;
*) fail "unknown case $case" ;;
esac
echo passed
