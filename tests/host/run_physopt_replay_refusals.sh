#!/bin/sh
# Replays that must be refused: a log whose new cell's reference atom a node
# description deletes before the cell is inserted, and a log whose new
# register no END_OF_LOG_PRINT closes.  Each ends with status 1, without
# "replay: ok", without writing --save and without a sanitizer report.
# Usage: run_physopt_replay_refusals.sh PROGRAM FIXTURE_DIR WORK_DIR
prog=$1; fixtures=$2; work=$3
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1

fail() { echo "FAILED: $*"; exit 1; }

# refused BLIF LOG EXPECTED_MESSAGE
refused() {
    "$prog" --family 6 --blif "$fixtures/$1" --replay "$fixtures/$2" --save out.cdb >out.txt 2>err.txt
    status=$?
    cat out.txt err.txt
    [ $status -eq 1 ] || fail "$2: exit status $status, expected 1"
    grep -q '^replay: ok' out.txt && fail "$2: the replay was reported as done"
    grep -q -e 'Sanitizer' -e 'runtime error:' err.txt && fail "$2: sanitizer report"
    grep -qF -- "$3" err.txt || fail "$2: the messages lack: $3"
    [ ! -e out.cdb ] || fail "$2: out.cdb was written"
    [ -z "$(ls | grep -v -e '^out.txt$' -e '^err.txt$')" ] || fail "$2: files left: $(ls)"
}

refused replay_deleted_reference.blif replay_deleted_reference.psl \
    "replay_deleted_reference.psl:3: STORE_NODE_INFO entry for c2 refused: it deletes the reference atom of"
refused accumulator.blif replay_unclosed_insert.psl \
    "replay_unclosed_insert.psl:1: INSERT_ATOM entry for physopt|c2_NEW_REG10 refused: no END_OF_LOG_PRINT entry closes it"
echo "both refused"
