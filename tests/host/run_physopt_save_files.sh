#!/bin/sh
# The files of a save and the change log a job reads, each mode in WORK_DIR:
#   linked_targets: a memory file OUT.<n>.mif that a save would write is a
#     symbolic or hard link to a file of the run (the netlist read, the clock
#     settings beside it, the delay model, the --log file), to OUT or
#     OUT.clocks, or to another memory file of the same save: the job ends
#     with status 2 naming both files, and the folder is as it was; the same
#     jobs without the links save, over an earlier save's files too.
#   killed_between_renames: a save killed after its first rename leaves the
#     earlier netlist in place (the netlist is renamed last): its clock file,
#     memory file or change log is the new one, the netlist the old one; a
#     load of the netlist then notes the clock file and refuses the memory
#     file, neither the one saved with it.
#   stale_companions: a save over a netlist with a memory file removes it
#     after its own rename when the new netlist has none, and only then.
#   missing_log: --replay and --read-log of a missing log, a folder and (not
#     as root) an unreadable file end with status 1 naming the log before the
#     netlist is loaded; an empty log is loaded and named by the reader.
# Usage: run_physopt_save_files.sh MODE PROGRAM SOURCE_DIR WORK_DIR
mode=$1; prog=$2; src=$3; work=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
fail() { echo "FAILED: $*"; exit 1; }
examples=$src/examples; fixtures=$src/tests/host/fixtures
ram_map='NI=1:FOM=-50000'

# Every name below the current folder with its kind, link target or bytes'
# checksum, but the job's printed output.
snapshot() {
    find . \( -path ./out.txt -o -path ./err.txt \) -prune -o -print | LC_ALL=C sort | while read -r f; do
        if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"
        elif [ -f "$f" ]; then echo "$f $(cksum <"$f")"
        else echo "$f folder"; fi
    done
}

case $mode in
linked_targets)
    # The fixtures: the RAM-mapping example, the same with its memory in two
    # (one register's clock removed), a netlist with RAM slices saved by a
    # mapping, and its family-6 twin for the change-log job.
    cp "$examples/fsm_counter_vexan.cdb" in.cdb && cp "$examples/delay_model.txt" d.tdm || exit 1
    sed '/ "q1" setup$/,/^atom/ { /^  in 6 DB_CLOCK /d; }' in.cdb >two.cdb
    mkdir made || exit 1
    (cd made && "$prog" --family 46 --netlist ../in.cdb --ram-map "$ram_map" --cfg fsyn_netlist_sweeper=on \
        --save ram.cdb && "$prog" --family 6 --blif "$fixtures/accumulator.blif" --ram-map "$ram_map" \
        --cfg fsyn_netlist_sweeper=on --save ram6.cdb) >made.txt 2>&1 || fail "the fixtures: $(tail -3 made.txt)"
    cp made/ram.cdb made/ram.cdb.0.mif made/ram6.cdb made/ram6.cdb.0.mif . && rm -rf made made.txt || exit 1
    map46="--family 46 --netlist in.cdb --ram-map $ram_map --cfg fsyn_netlist_sweeper=on"
    # Rows: what, the link (ln's options, its target and name), a file made
    # first (NAME=TEXT, or -), the job, the message.
    failed=0
    while IFS='|' read -r what link made job message; do
        [ -n "$what" ] || continue
        mkdir "$what" && cd "$what" || exit 1
        cp ../in.cdb ../two.cdb ../d.tdm ../ram.cdb ../ram.cdb.0.mif ../ram6.cdb ../ram6.cdb.0.mif . || exit 1
        [ "$made" = - ] || printf '%s\n' "${made#*=}" >"${made%%=*}" || exit 1
        # shellcheck disable=SC2086
        ln $link || exit 1
        snapshot >../before.txt
        # shellcheck disable=SC2086
        "$prog" $job >out.txt 2>err.txt </dev/null
        status=$?
        if [ $status -ne 2 ]; then
            echo "FAILED: $what: exit status $status, not 2: $(tail -1 err.txt)"; failed=1
        elif ! grep -qF -- "physopt_run: $message" err.txt; then
            echo "FAILED: $what: the messages lack '$message': $(cat err.txt)"; failed=1
        elif ! snapshot | cmp -s ../before.txt -; then
            echo "FAILED: $what: the folder changed (< before, > after):"; snapshot | diff ../before.txt -
            failed=1
        else
            echo "$what: $(head -1 err.txt)"
        fi
        cd .. || exit 1
    done <<EOF
input by a symbolic link|-s in.cdb out.cdb.0.mif|-|$map46 --save out.cdb|'--save out.cdb': its memory file out.cdb.0.mif names the same file as in.cdb, a file of the job
input by a hard link|in.cdb out.cdb.0.mif|-|$map46 --save out.cdb|'--save out.cdb': its memory file out.cdb.0.mif names the same file as in.cdb, a file of the job
clock settings|-s in.cdb.clocks out.cdb.0.mif|in.cdb.clocks=default_period 5000|$map46 --save out.cdb|'--save out.cdb': its memory file out.cdb.0.mif names the same file as in.cdb.clocks, a file of the job
delay model|-s d.tdm out.cdb.0.mif|-|$map46 --delay-model d.tdm --save out.cdb|'--save out.cdb': its memory file out.cdb.0.mif names the same file as d.tdm, a file of the job
the saved netlist by a symbolic link|-s out.cdb out.cdb.0.mif|out.cdb=earlier|$map46 --save out.cdb|'--save out.cdb': its netlist out.cdb names the same file as its memory file out.cdb.0.mif
the saved netlist by a hard link|out.cdb out.cdb.0.mif|out.cdb=earlier|$map46 --save out.cdb|'--save out.cdb': its netlist out.cdb names the same file as its memory file out.cdb.0.mif
the saved clock file|-s out.cdb.clocks out.cdb.0.mif|out.cdb.clocks=default_period 3000|$map46 --save out.cdb|'--save out.cdb': its clock file out.cdb.clocks names the same file as its memory file out.cdb.0.mif
the change log|-s l.psl out.cdb.0.mif|l.psl=earlier|--family 6 --netlist ram6.cdb --edits 0 --log l.psl --save out.cdb|'--save out.cdb': its memory file out.cdb.0.mif names the same file as l.psl, a file of the job
another memory file|-s out.cdb.0.mif out.cdb.1.mif|out.cdb.0.mif=earlier|--family 46 --netlist two.cdb --ram-map $ram_map --cfg fsyn_netlist_sweeper=on --save out.cdb|'--save out.cdb': its memory file out.cdb.1.mif names the same file as its memory file out.cdb.0.mif
a plain save of the input|-s ram.cdb out.cdb.0.mif|-|--family 46 --netlist ram.cdb --save out.cdb|'--save out.cdb': its memory file out.cdb.0.mif names the same file as ram.cdb, a file of the job
EOF
    [ $failed -eq 0 ] || exit 1
    # Without the links the same jobs save, twice over the same names: an
    # earlier save's own files are no other file of the job.
    mkdir plain && cd plain && cp ../in.cdb ../two.cdb ../ram.cdb ../ram.cdb.0.mif . &&
        echo 'default_period 5000' >in.cdb.clocks || exit 1
    for job in "$map46 --save out.cdb" "--family 46 --netlist two.cdb --ram-map $ram_map --cfg fsyn_netlist_sweeper=on --save two_out.cdb" \
               "--family 46 --netlist ram.cdb --save ram_out.cdb"; do
        for time in first second; do
            # shellcheck disable=SC2086
            "$prog" $job >out.txt 2>err.txt || fail "$job ($time): exit status $?: $(tail -2 err.txt)"
        done
    done
    [ -f out.cdb ] && [ -f out.cdb.0.mif ] && [ -f out.cdb.clocks ] && [ -f two_out.cdb.1.mif ] && [ -f ram_out.cdb.0.mif ] ||
        fail "a save lacks a file: $(ls)"
    cmp out.cdb.0.mif ram.cdb.0.mif || fail "the memory file differs from the earlier save's"
    ;;
killed_between_renames)
    cp "$examples/fixture_a_poma_k4.blif" x.blif && cp "$fixtures/accumulator.blif" y.blif &&
        cp "$fixtures/binary_counter6.blif" z.blif || exit 1
    # Rows: what, the options of the first job and of the killed one (each
    # saves out.cdb), the companion the killed job renames first, and what a
    # job that then loads out.cdb ends with: "ok" (exit 0, no note on the
    # companions), "note" (exit 0 with the note on the clock file) or
    # "refused" (exit 1 naming the memory file).
    note="note: clock file out.cdb.clocks is not the one saved with out.cdb (its contents differ from the record, out.cdb:2): the job times with its periods"
    refusal="physopt_run: out.cdb:2: memory file out.cdb.0.mif is not the one saved with the netlist (its contents differ from the record)"
    failed=0
    while IFS='|' read -r what first killed companion load; do
        mkdir "$what" && cd "$what" || exit 1
        echo 'default_period 1000' >out.cdb.clocks
        # shellcheck disable=SC2086
        "$prog" $first --save out.cdb >out.txt 2>err.txt </dev/null ||
            fail "$what: the first save: $(tail -2 err.txt)"
        cp out.cdb old.cdb && cp "$companion" old.companion || exit 1
        # shellcheck disable=SC2086
        (PHYSOPT_TEST_STOP_AT="renaming:KILL" exec "$prog" $killed --save out.cdb) >out.txt 2>err.txt </dev/null
        status=$?
        family=$(echo "$first" | cut -d' ' -f2)
        "$prog" --family "$family" --netlist out.cdb --timing >load.txt 2>load_err.txt </dev/null
        loaded=$?
        case $load in
        ok) [ $loaded -eq 0 ] && ! grep -q '^note: clock file' load.txt ;;
        note) [ $loaded -eq 0 ] && grep -q -x -F "$note" load.txt ;;
        refused) [ $loaded -eq 1 ] && grep -q -x -F "$refusal" load_err.txt ;;
        esac
        load_as_expected=$?
        if [ $status -ne 137 ]; then
            echo "FAILED: $what: exit status $status, not 137 (killed)"; failed=1
        elif cmp -s "$companion" old.companion; then
            echo "FAILED: $what: the killed save renamed no $companion first"; failed=1
        elif ! cmp -s out.cdb old.cdb; then
            echo "FAILED: $what: the killed save left a new netlist beside older companions"; failed=1
        elif [ $load_as_expected -ne 0 ]; then
            echo "FAILED: $what: the load after the kill did not end $load: exit status $loaded:" \
                "$(grep '^note: clock' load.txt) $(tail -2 load_err.txt)"; failed=1
        else
            echo "$what: the new $companion beside the old netlist; the load: $load"
        fi
        cd .. || exit 1
    done <<EOF
save|--family 27 --blif ../x.blif --place --period 1000|--family 27 --blif ../y.blif --place --period 3000|out.cdb.clocks|note
edits and their log|--family 27 --blif ../x.blif --edits 5 --log l.psl|--family 27 --blif ../y.blif --edits 5 --log l.psl|l.psl|ok
memory|--family 6 --blif ../y.blif --ram-map $ram_map --cfg fsyn_netlist_sweeper=on|--family 6 --blif ../z.blif --ram-map $ram_map --cfg fsyn_netlist_sweeper=on|out.cdb.0.mif|refused
EOF
    [ $failed -eq 0 ] || exit 1
    ;;
stale_companions)
    # A save over a netlist that has memory files this one has not removes
    # them once the new netlist is in place: only a file that still holds
    # what the replaced netlist recorded, and never when the save fails or
    # is killed before (or right after) its rename.  A netlist saved before
    # the records were written loads beside any file, and a save over it
    # leaves the files beside it alone.
    cp "$fixtures/accumulator.blif" y.blif || exit 1
    mapped="--family 6 --blif ../y.blif --ram-map $ram_map --cfg fsyn_netlist_sweeper=on --save out.cdb"
    plain="--family 6 --blif ../y.blif --save out.cdb"
    # Rows: what, a command run between the two saves, the second save's
    # stop (- for none), whether out.cdb.0.mif is there at the end, and
    # whether out.cdb then records it (the first save's netlist is in place).
    failed=0
    while IFS='|' read -r what between stop left recorded; do
        mkdir "$what" && cd "$what" || exit 1
        # shellcheck disable=SC2086
        "$prog" $mapped >out.txt 2>err.txt </dev/null || fail "$what: the mapped save: $(tail -2 err.txt)"
        [ -f out.cdb.0.mif ] && grep -q '^companion memory "out.cdb.0.mif" sha256=' out.cdb ||
            fail "$what: the mapped save records no memory file: $(head -3 out.cdb)"
        sh -c "$between" || exit 1
        if [ "$stop" = - ]; then
            # shellcheck disable=SC2086
            "$prog" $plain >out.txt 2>err.txt </dev/null
        else
            # shellcheck disable=SC2086
            (PHYSOPT_TEST_STOP_AT="$stop" exec "$prog" $plain) >out.txt 2>err.txt </dev/null
        fi
        status=$?
        expected=0; [ "$stop" = - ] || expected=137
        "$prog" --family 6 --netlist out.cdb --timing >load.txt 2>load_err.txt </dev/null
        loaded=$?
        there=no; [ -f out.cdb.0.mif ] && there=yes
        records=no; grep -q '^companion memory ' out.cdb && records=yes
        if [ $status -ne $expected ]; then
            echo "FAILED: $what: the second save ended with exit status $status, not $expected"; failed=1
        elif [ "$records" != "$recorded" ]; then
            echo "FAILED: $what: out.cdb records a memory file at the end: $records, not $recorded"; failed=1
        elif [ "$there" != "$left" ]; then
            echo "FAILED: $what: out.cdb.0.mif there at the end: $there, not $left"; failed=1
        elif [ $loaded -ne 0 ]; then
            echo "FAILED: $what: out.cdb then loads with exit status $loaded: $(tail -2 load_err.txt)"; failed=1
        else
            echo "$what: out.cdb.0.mif left: $left; out.cdb loads"
        fi
        cd .. || exit 1
    done <<EOF
replaced|:|-|no|no
changed by hand|echo '-- edited' >>out.cdb.0.mif|-|yes|no
killed before the rename|:|commit:KILL|yes|yes
killed right after the rename|:|renamed:KILL|yes|no
saved without records|sed -i '/^companion /d' out.cdb && echo 'other contents' >out.cdb.0.mif|-|yes|no
EOF
    [ $failed -eq 0 ] || exit 1
    ;;
missing_log)
    mkdir folder.psl && : >empty.psl && echo x >unreadable.psl && chmod 000 unreadable.psl || exit 1
    rows='missing.psl|cannot open: No such file or directory
folder.psl|is a directory'
    # Root reads a file whatever its permission bits say.
    if [ "$(id -u)" -ne 0 ]; then
        rows="$rows
unreadable.psl|cannot open: Permission denied"
    else
        echo "the unreadable log: skipped as root"
    fi
    failed=0
    for option in --replay --read-log; do
        place=; [ $option = --replay ] && place=--place
        # An empty log is read: the reader names it, after the netlist's counts.
        "$prog" --family 6 --blif "$examples/fixture_a_poma_k4.blif" $place $option empty.psl >out.txt 2>err.txt
        status=$?
        { [ $status -eq 1 ] && grep -q '^total: ' out.txt &&
            grep -qF 'physopt_run: empty.psl:1: the log is empty (no END_OF_LOG)' err.txt; } ||
            { echo "FAILED: $option empty.psl: exit status $status: $(cat err.txt)"; failed=1; }
        while IFS='|' read -r log what; do
            "$prog" --family 6 --blif "$examples/fixture_a_poma_k4.blif" $place $option "$log" >out.txt 2>err.txt </dev/null
            status=$?
            if [ $status -ne 1 ]; then
                echo "FAILED: $option $log: exit status $status, not 1"; failed=1
            elif ! grep -qxF "physopt_run: $option $log: $what" err.txt; then
                echo "FAILED: $option $log: the messages lack the log: $(cat err.txt)"; failed=1
            elif [ -s out.txt ]; then
                echo "FAILED: $option $log: the netlist was loaded first: $(head -2 out.txt)"; failed=1
            else
                echo "$option $log: $(cat err.txt)"
            fi
        done <<EOF
$rows
EOF
    done
    chmod 644 unreadable.psl
    [ $failed -eq 0 ] || exit 1
    ;;
*) fail "unknown mode $mode" ;;
esac
echo "$mode: ok"
