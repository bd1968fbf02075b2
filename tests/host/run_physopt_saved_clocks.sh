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
#   edit_jobs: the jobs that save what they made (--register-edits,
#     --edits, --edits --log, --sweep, --replay) carry the input's clock
#     file to OUT.clocks; when the job changed nothing the timing depends
#     on, --timing on OUT prints the input's worst slack, and a job of real
#     edits leaves a clock file --timing on OUT loads.  --sweep --timing
#     times with the clock file too.
#   edit_jobs_stale: those jobs, without a clock file, replace an
#     OUT.clocks an earlier save left with the one default period.
#   edit_jobs_failed_save: those jobs, when OUT.clocks cannot be written,
#     fail with neither OUT nor a temporary left behind.
#   gated_save: `clock clk 2000` on a pin that clocks a register and feeds
#     a gate clocking another reaches two clocks; the save names the entry as
#     the file gave it, so --timing on OUT loads it (a save of both clocks it
#     reached was refused as a second period) and prints the run's slack.
#   removed_clock: a sweep that removes the only register of a clock the
#     clock file names saves a clock file without it (the reader would
#     refuse the entry), which --timing on OUT loads.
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
# The jobs that save an edited netlist, one a line: the family, then the
# job's options (a replay of log.psl, which make_log writes).
edit_jobs='12 --register-edits 0
12 --register-edits 5
27 --edits 0
27 --edits 20
27 --edits 0 --log log2.psl
12 --sweep
6 --replay log.psl
6 --replay log.psl --place'
# The change log of N edits of the other family of the pair, for the replay.
make_log() {
    job 0 --family 27 --blif acc.blif --edits "$1" --log log.psl
}
# Each edit job over acc.blif with --save out.cdb: `each_edit_job CHECK`
# runs it, then CHECK with the family and the job's options.
each_edit_job() {
    echo "$edit_jobs" | while read -r family options; do
        rm -f out.cdb
        # shellcheck disable=SC2086
        "$prog" --family "$family" --blif acc.blif $options --save out.cdb >out.txt 2>err.txt
        echo $? >status.txt
        "$1" "$family" "$options" || exit 1
    done || exit 1
}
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
edit_jobs)
    printf 'default_period 4000\nclock clk 3000\n' >acc.blif.clocks
    log_edits=0
    make_log $log_edits
    carried() {
        [ "$(cat status.txt)" -eq 0 ] || fail "$2: exit status $(cat status.txt): $(head -3 err.txt)"
        grep -q '^note: no clock file' out.txt && fail "$2: a job that times nothing: $(grep '^note:' out.txt)"
        grep -qx 'clock clk 3000' out.cdb.clocks || fail "$2: clock clk missing: $(cat out.cdb.clocks 2>&1)"
        grep -qx 'default_period 4000' out.cdb.clocks || fail "$2: default period missing: $(cat out.cdb.clocks)"
        job 0 --family "$1" --netlist out.cdb --timing --delay-model unit
        grep -q '^note: no clock file' out.txt && fail "$2: the save's clock file was not read"
        saved_slack=$(slack)
        # The timing of real edits (a log of them replayed included) changes.
        case $2 in *' 20'* | *' 5') return 0 ;; *--replay*) [ "$log_edits" -eq 0 ] || return 0 ;; esac
        job 0 --family "$1" --blif acc.blif --timing --delay-model unit
        [ "$saved_slack" = "$(slack)" ] || fail "$2: worst slack on the save $saved_slack, the input's $(slack)"
        # The figure differs at the default period: the file is what keeps it.
        mv out.cdb.clocks kept.clocks
        job 0 --family "$1" --netlist out.cdb --timing --delay-model unit
        [ "$saved_slack" != "$(slack)" ] || fail "$2: the clock file changes nothing: the row proves nothing"
    }
    each_edit_job carried
    log_edits=20
    make_log $log_edits
    each_edit_job carried
    # The sweep's timing report times with the clock file as --timing does.
    job 0 "$@" --timing
    input_slack=$(slack)
    job 0 "$@" --sweep --timing
    [ "$(slack)" = "$input_slack" ] || fail "--sweep --timing: worst slack $(slack), the input's $input_slack"
    grep -q '^note: no clock file' out.txt && fail "--sweep --timing: $(grep '^note:' out.txt)"
    rm acc.blif.clocks
    job 0 "$@" --sweep --timing
    grep -qxF 'note: no clock file acc.blif.clocks: every clock takes the period 10000 ps' out.txt ||
        fail "--sweep --timing without a clock file: $(grep '^note:' out.txt)"
    no_temporaries ;;
edit_jobs_stale)
    make_log 20
    replaced() {
        [ "$(cat status.txt)" -eq 0 ] || fail "$2: exit status $(cat status.txt): $(head -3 err.txt)"
        grep -qx 'default_period 10000' out.cdb.clocks || fail "$2: stale file kept: $(cat out.cdb.clocks)"
        grep -q '^clock ' out.cdb.clocks && fail "$2: stale clock kept: $(cat out.cdb.clocks)"
        printf 'clock clk 1000\n' >out.cdb.clocks
    }
    printf 'clock clk 1000\n' >out.cdb.clocks
    each_edit_job replaced
    # Without a stale file there is nothing to replace.
    checked_none() {
        [ "$(cat status.txt)" -eq 0 ] || fail "$2: exit status $(cat status.txt): $(head -3 err.txt)"
        [ -e out.cdb.clocks ] && fail "$2: out.cdb.clocks written: $(cat out.cdb.clocks)"
        return 0
    }
    rm out.cdb.clocks
    each_edit_job checked_none
    no_temporaries ;;
edit_jobs_failed_save)
    printf 'clock clk 3000\n' >acc.blif.clocks
    make_log 20
    mkdir out.cdb.clocks
    refused() {
        [ "$(cat status.txt)" -eq 1 ] || fail "$2: exit status $(cat status.txt), expected 1"
        [ -e out.cdb ] && fail "$2: out.cdb written"
        [ -d out.cdb.clocks ] || fail "$2: out.cdb.clocks replaced"
        [ -e log2.psl ] && fail "$2: log2.psl written"
        return 0
    }
    each_edit_job refused
    no_temporaries ;;
gated_save)
    printf '.model a\n.inputs clk x\n.outputs y z\n.names clk x g\n11 1\n.latch x q re g 0\n.latch x p re clk 0\n.names q p y\n11 1\n.names p z\n1 1\n.end\n' >gated.blif
    printf 'clock clk 2000\n' >gated.blif.clocks
    job 0 --family 12 --blif gated.blif --timing --save out.cdb
    run_slack=$(slack)
    [ "$(grep -c '^clock ' out.cdb.clocks)" -eq 1 ] || fail "clocks saved: $(cat out.cdb.clocks)"
    grep -qx 'clock clk 2000' out.cdb.clocks || fail "clock clk missing: $(cat out.cdb.clocks)"
    job 0 --family 12 --netlist out.cdb --timing
    [ "$(slack)" = "$run_slack" ] || fail "worst slack on the save $(slack), the run's $run_slack" ;;
removed_clock)
    # A second clock whose only register feeds nothing: the sweep removes it.
    sed 's/^\.inputs clk /.inputs clk clk2 /; s/^\.end$/.latch a0 dead re clk2 0\n.end/' acc.blif >two.blif
    grep -q 'clk2 0$' two.blif || fail "the fixture was not made"
    printf 'default_period 4000\nclock clk 3000\nclock clk2 2000\n' >two.blif.clocks
    job 0 --family 12 --blif two.blif --sweep --save out.cdb
    grep -qx 'after registers: 5' out.txt || fail "the sweep kept the register: $(grep registers out.txt)"
    grep -qx 'clock clk 3000' out.cdb.clocks || fail "clock clk missing: $(cat out.cdb.clocks 2>&1)"
    grep -q 'clk2' out.cdb.clocks && fail "the removed clock is named: $(cat out.cdb.clocks)"
    job 0 --family 12 --netlist out.cdb --timing --delay-model unit
    saved_slack=$(slack)
    job 0 --family 12 --blif two.blif --timing --delay-model unit
    [ "$saved_slack" = "$(slack)" ] || fail "worst slack on the save $saved_slack, the input's $(slack)" ;;
*) fail "unknown case $case" ;;
esac
echo passed
