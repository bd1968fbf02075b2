#!/bin/sh
# Every --optimize item on every family, with and without --cluster-retry
# and --read-log: the item's algorithm starts (its start line: "runs"), or
# a "warning:" line names the item and why it will not run ("warns"), never
# both, or the run is refused with status 2 ("refused read-log": a compile
# that replays a log takes no --optimize) - never a compile that does none of
# these.  Each cell's outcome is the one
# tests/host/fixtures/request_matrix_optimize.txt lists for it.
# Usage: run_physopt_request_matrix.sh PROGRAM SOURCE_DIR WORK_DIR
prog=$1; src=$2; work=$3
. "$(dirname "$0")/physopt_run_helpers.sh"
case $prog in /*) ;; */*) prog=$PWD/$prog ;; esac
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
blif=$src/examples/fixture_a_poma_k4.blif
# The start lines of the algorithms each item turns on.
starts() {
    case $1 in
    retiming) echo 'register retiming|register unpacking' ;;
    resynthesis) echo 'combinational resynthesis|local logic rewiring|fanout splitting|replication|algorithm LIR|algorithm INV_PUSH' ;;
    replication) echo 'replication|register unpacking' ;;
    resplitting) echo 'fanout splitting' ;;
    ram) echo 'logic to memory mapping' ;;
    pipelining) echo 'automatic asynchronous signal pipelining' ;;
    esac
}
# A change log of each migration partner to replay: 27's for 6, 6's for 27.
for pair in "27 6" "6 27"; do
    set -- $pair
    mkdir -p "log$1" && (cd "log$1" && "$prog" --family "$1" --blif "$blif" --migration "$2" --compile \
        --delay-model unit --period 2000 --optimize retiming >out.txt 2>&1 && cp db/physopt.cmp.psl "../from$1.psl") ||
        { echo "FAILED: no change log of family $1"; exit 1; }
done
failed=0
# One line per cell: ITEM FAMILY RETRY LOG OUTCOME, as the table lists them.
for item in retiming resynthesis replication resplitting ram pipelining; do
    for family in 6 12 27 46 51; do
        for retry in "" --cluster-retry; do
            for log in "" --read-log; do
                # shellcheck disable=SC2086
                if [ -n "$log" ]; then set -- --read-log "from$([ "$family" = 6 ] && echo 27 || echo 6).psl"
                else set -- --compile; fi
                "$prog" --family "$family" --blif "$blif" --delay-model unit --period 2000 "$@" $retry \
                    --optimize "$item" >out.txt 2>err.txt
                status=$?
                cell="$item $family ${retry:-no-retry} ${log:-no-log}"
                warned=$(grep "^warning: --optimize $item will not run: ." out.txt)
                started=$(grep -Ec "ALGO_START: Starting physical synthesis algorithm .*($(starts "$item"))" out.txt)
                cell_outcome "$cell" "$warned" "$started" warns \
                    "^physopt_run: '--optimize': not for a compile that reads a log ('--read-log')" read-log
            done
        done
    done
done 2>&1 >outcomes.txt
same_as_table outcomes.txt "$src/tests/host/fixtures/request_matrix_optimize.txt"
echo "$(grep -c ' runs$' outcomes.txt) cells run, $(grep -c ' warns$' outcomes.txt) warn, $(grep -c ' refused ' outcomes.txt) refused"
exit $failed
