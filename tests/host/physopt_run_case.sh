#!/bin/sh
# One case of physopt_run on awkward input and output: it makes the case's
# files in a folder of its own, runs the program and checks its exit status,
# its messages and what it left on disk.
# Usage: physopt_run_case.sh CASE PROGRAM SOURCE_DIR WORK_DIR
case_name=$1; prog=$2; src=$3; work=$4
. "$(dirname "$0")/physopt_run_helpers.sh"
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1

fail() { echo "FAILED: $*"; exit 1; }

# run EXPECTED_STATUS ARGS...: runs the program, keeps its output in out.txt
# and err.txt and checks the exit status.
run() {
    want=$1; shift
    "$prog" "$@" >out.txt 2>err.txt
    got=$?
    cat out.txt err.txt
    [ "$got" -eq "$want" ] || fail "exit status $got, expected $want"
}
# said TEXT: the standard error holds TEXT (as a fixed string).
said() { grep -qF -- "$1" err.txt || fail "the messages lack: $1"; }

# A small registered design for the 4-input families.
write_blif() {
    cat >"$1" <<'EOF'
.model top
.inputs clk a b c
.outputs y
.names a b n1
11 1
.names n1 c n2
10 1
01 1
.latch n2 q re clk 0
.names q y
1 1
.end
EOF
}

case $case_name in
directory_blif)
    mkdir d
    run 1 --family 12 --blif d
    said "physopt_run: d: is a directory"
    ;;
directory_netlist)
    mkdir d
    run 1 --family 12 --netlist d
    said "physopt_run: d: is a directory"
    ;;
pipe_blif)
    # A plain and a compressed BLIF through a pipe.
    write_blif t.blif
    "$prog" --family 12 --blif /dev/stdin <t.blif >out.txt 2>err.txt || { cat err.txt; fail "plain pipe refused"; }
    grep -q '^total: 10$' out.txt || fail "wrong counts: $(cat out.txt)"
    gzip -c t.blif | "$prog" --family 12 --blif /dev/stdin >out2.txt 2>err.txt || { cat err.txt; fail "gzip pipe refused"; }
    same_untimed out.txt out2.txt >/dev/null || fail "the compressed pipe reads differently"
    ;;
pipe_netlist)
    cat "$src/examples/pipeline_poma_k4.cdb" | run 0 --family 12 --netlist /dev/stdin
    grep -q '^luts: 4$' out.txt || fail "wrong counts"
    ;;
save_symlink)
    # A link stays a link; the file it points to is replaced and keeps its
    # permission bits.
    mkdir real
    echo old >real/target.cdb
    chmod 640 real/target.cdb
    ln -s real/target.cdb link.cdb
    run 0 --family 12 --netlist "$src/examples/pipeline_poma_k4.cdb" --save link.cdb
    [ -L link.cdb ] || fail "the link was replaced"
    head -1 real/target.cdb | grep -q '^cdb-netlist 1$' || fail "the link's target was not written"
    [ "$(stat -c %a real/target.cdb)" = 640 ] || fail "permission bits $(stat -c %a real/target.cdb), expected 640"
    [ -z "$(ls real | grep -v '^target.cdb$')" ] || fail "a temporary file was left: $(ls real)"
    # A regular file keeps its bits too.
    echo old >plain.cdb
    chmod 600 plain.cdb
    run 0 --family 12 --netlist "$src/examples/pipeline_poma_k4.cdb" --save plain.cdb
    [ "$(stat -c %a plain.cdb)" = 600 ] || fail "permission bits of a plain file changed"
    cmp -s plain.cdb real/target.cdb || fail "the two saves differ"
    ;;
save_fifo_device)
    # A FIFO, and (as root) a device made here, are refused and left as they
    # were; the program's own writer never waits on the FIFO.
    mkfifo fifo.cdb
    run 1 --family 12 --netlist "$src/examples/pipeline_poma_k4.cdb" --save fifo.cdb
    said "physopt_run: fifo.cdb: not a regular file"
    [ -p fifo.cdb ] || fail "the FIFO was replaced"
    if [ "$(id -u)" -eq 0 ] && mknod dev.cdb c 1 3 2>/dev/null; then
        run 1 --family 12 --netlist "$src/examples/pipeline_poma_k4.cdb" --save dev.cdb
        said "physopt_run: dev.cdb: not a regular file"
        [ -c dev.cdb ] || fail "the device was replaced"
    fi
    [ -z "$(ls | grep tmp)" ] || fail "a temporary file was left"
    ;;
log_targets)
    # --log writes through the one writer: what it refuses is left as it
    # was, and a refused log saves nothing either (every output is renamed
    # only when the whole job succeeded).
    write_blif t.blif
    mkfifo fifo.psl
    echo victim >victim
    ln -s victim out.psl.partial
    ln -s missing/none.psl dangling.psl
    echo file >notdir
    rows='fifo.psl|fifo.psl: not a regular file
dangling.psl|dangling.psl: cannot follow the symbolic link: No such file or directory
notdir/x.psl|notdir/x.psl: cannot create a temporary file: Not a directory'
    if [ "$(id -u)" -eq 0 ] && mknod dev.psl c 1 3 2>/dev/null; then
        rows="$rows
dev.psl|dev.psl: not a regular file"
    fi
    echo "$rows" | while IFS='|' read -r log text; do
        run 1 --family 27 --blif t.blif --edits 5 --log "$log" --save never.cdb
        said "physopt_run: $text"
        [ ! -e never.cdb ] || fail "--save was written although --log $log was refused"
    done || exit 1
    [ -p fifo.psl ] && [ -L dangling.psl ] && [ ! -e missing ] && [ "$(cat notdir)" = file ] ||
        fail "a refused target was changed"
    [ ! -e dev.psl ] || [ -c dev.psl ] || fail "the device was replaced"
    # A link is written through; a planted link at a guessable temporary
    # name is left alone.
    echo old >real.psl
    ln -s real.psl link.psl
    run 0 --family 27 --blif t.blif --edits 5 --log link.psl
    [ -L link.psl ] || fail "the link was replaced"
    grep -q '^46	' real.psl || fail "the link's target holds no change log"
    run 0 --family 27 --blif t.blif --edits 5 --log out.psl --save o.cdb
    [ "$(cat victim)" = victim ] && [ -L out.psl.partial ] || fail "the planted link was followed"
    cmp -s out.psl real.psl || fail "the two logs differ"
    [ -z "$(ls | grep tmp)" ] || fail "a temporary file was left"
    ;;
same_files)
    # Two of a run's files that are one file: a usage error, nothing written.
    write_blif t.blif
    cp "$src/examples/pipeline_poma_k4.cdb" n.cdb
    ln -s t.blif t_link.blif
    ln -s t.blif t_link.cdb
    printf 'interconnect_nominal 100\n' >d.txt
    echo log >l.psl
    cp t.blif t.orig
    cp n.cdb n.orig
    # A save under a BLIF name is refused before any file is compared.
    for args in "--blif t.blif --save t.blif" "--blif t.blif --save t_link.blif" "--blif t.blif --save ./t.blif"; do
        # shellcheck disable=SC2086
        run 2 --family 27 $args
        said "saves its own netlist format only"
    done
    for args in "--blif t.blif --save t_link.cdb" \
                "--blif t.blif --edits 5 --log t.blif" \
                "--blif t.blif --edits 5 --log new.psl --save new.psl" \
                "--blif t.blif --replay l.psl --save l.psl" "--blif t.blif --replay t.blif" \
                "--blif t.blif --timing --delay-model d.txt --save d.txt"; do
        # shellcheck disable=SC2086
        run 2 --family 27 $args
        said "names the same file as"
    done
    run 2 --family 12 --netlist n.cdb --save n.cdb
    said "physopt_run: '--save n.cdb' names the same file as '--netlist n.cdb'"
    # The engine's own files in the working directory: a compile writes them.
    echo delays >fsyn_delays.txt
    run 2 --family 12 --netlist n.cdb --compile --save fsyn_delays.txt
    said "physopt_run: '--save fsyn_delays.txt' names the same file as 'the engine's file fsyn_delays.txt'"
    run 2 --family 12 --netlist n.cdb --measures --save ./fsyn_check_atom_netlist.txt
    said "names the same file as 'the engine's file fsyn_check_atom_netlist.txt'"
    [ "$(cat fsyn_delays.txt)" = delays ] && [ ! -e fsyn_check_atom_netlist.txt ] || fail "an engine file was written"
    cmp -s t.blif t.orig && cmp -s n.cdb n.orig && [ "$(cat l.psl)" = log ] && [ ! -e new.psl ] &&
        [ "$(cat d.txt)" = "interconnect_nominal 100" ] || fail "a file was written"
    [ -s out.txt ] && fail "the refusal printed counts: $(cat out.txt)"
    ;;
compile_fifo_delays)
    # A working folder where the delay file is a FIFO: the compile ends, the
    # FIFO is left, and the refusal is an internal error naming it (exit 3,
    # the netlist saved).
    write_blif t.blif
    mkfifo fsyn_delays.txt
    run 3 --family 12 --blif t.blif --compile --back-annotate --save c.cdb
    grep -qF "internal error: fsyn_delays.txt: not a regular file" out.txt || fail "no internal error names the file"
    grep -q '^internal errors: 1$' out.txt && grep -q '^teardown: done$' out.txt || fail "the last lines differ"
    [ -p fsyn_delays.txt ] || fail "the FIFO was replaced"
    [ -s c.cdb ] || fail "the netlist was not saved"
    ;;
compile_unwritable_state)
    # A folder at a netlist state's name is left alone: the state is made
    # under a free name of its own, the compile ends clean, and no state
    # file is left behind.
    write_blif t.blif
    mkdir ruve_atom_save_restore_netlist_p0_0.cdb
    run 0 --family 12 --blif t.blif --compile --test-string "TEST()" --save c.cdb
    [ -d ruve_atom_save_restore_netlist_p0_0.cdb ] && [ -s c.cdb ] || fail "the folder was changed or nothing saved"
    [ "$(ls | grep -c '^ruve_atom_save_restore')" = 1 ] || fail "state files left: $(ls)"
    ;;
compile_internal_errors)
    # The tune-string flow switched on without the early flow's work string
    # is refused before loading (exit 2), naming the missing switch.
    write_blif t.blif
    run 2 --family 12 --blif t.blif --compile --cfg fsyn_tune_strings=on --save c.cdb
    said "the switch fsyn_tune_work_string_early (the tune string the early flow runs) is not set"
    [ ! -e c.cdb ] || fail "the netlist was saved"
    ;;
compile_blackbox)
    # The stand-in host answers the source of a black-box output.
    printf '.model t\n.inputs a\n.outputs y\n.subckt bb x=a y=y\n.end\n.model bb\n.inputs x\n.outputs y\n.blackbox\n.end\n' >bb.blif
    run 0 --family 27 --blif bb.blif --compile --migration 6
    grep -q '^internal errors: 0$' out.txt || fail "internal errors raised"
    ;;
save_not_regular)
    # A directory, and a link to one, are refused and left as they were.
    mkdir d
    ln -s d dlink
    run 1 --family 12 --netlist "$src/examples/pipeline_poma_k4.cdb" --save d
    said "physopt_run: d: not a regular file"
    run 1 --family 12 --netlist "$src/examples/pipeline_poma_k4.cdb" --save dlink
    said "physopt_run: dlink: not a regular file"
    [ -L dlink ] && [ -z "$(ls d)" ] || fail "the targets were changed"
    [ -z "$(ls | grep tmp)" ] || fail "a temporary file was left"
    ;;
empty_top_model)
    printf '.model top\n.end\n.model bb\n.inputs a\n.outputs b\n.blackbox\n.end\n' >e.blif
    run 1 --family 12 --blif e.blif
    said "physopt_run: e.blif:1: model 'top' has no content"
    ;;
bom_files)
    printf '\357\273\277' >b.blif
    write_blif t.blif
    cat t.blif >>b.blif
    run 0 --family 12 --blif b.blif
    grep -q '^total: 10$' out.txt || fail "wrong counts"
    printf '\357\273\277' >b.cdb
    cat "$src/examples/pipeline_poma_k4.cdb" >>b.cdb
    run 0 --family 12 --netlist b.cdb
    grep -q '^luts: 4$' out.txt || fail "wrong counts"
    ;;
long_token)
    # A 5000-character name is echoed cut to 80 characters.
    name=$(head -c 5000 /dev/zero | tr '\0' 'n')
    printf '.model top\n.inputs a\n.outputs y\n.names a %s y\n11 1\n.end\n' "$name" >l.blif
    run 1 --family 12 --blif l.blif
    said "l.blif:4: net '$(echo "$name" | cut -c1-80)...' has no driver"
    [ "$(wc -c <err.txt)" -lt 300 ] || fail "the message is $(wc -c <err.txt) bytes long"
    ;;
gzip_error)
    write_blif t.blif
    gzip -c t.blif >t.blif.gz
    head -c 40 t.blif.gz >broken.blif.gz
    run 1 --family 12 --blif broken.blif.gz
    said "physopt_run: broken.blif.gz: cannot decompress the file: "
    [ "$(grep -o 'broken.blif.gz' err.txt | wc -l)" -eq 1 ] || fail "the path is given more than once"
    ;;
combinational_loop)
    printf '.model top\n.inputs a\n.outputs u\n.names a z y\n11 1\n.names y w\n0 1\n.names w z\n1 1\n.names y u\n1 1\n.end\n' >loop.blif
    run 0 --family 12 --blif loop.blif
    said "warning: loop.blif:4: the netlist has a combinational loop of 3 atoms, among them 'y'"
    [ "$(grep -c warning err.txt)" -eq 1 ] || fail "expected one warning"
    ;;
misplaced_slot)
    # A register whose data input sits in the clock slot.
    cat >m.cdb <<'EOF'
cdb-netlist 1
atom 1 CDB_ATOM_PIN "d"
  out DB_PIN_OUT id=1
atom 2 CDB_ATOM_POMA_FF "r"
  in 6 DB_DATA_A src=1
  in 0 DB_CLOCK src=1
  out DB_REG_OUT id=2
EOF
    run 1 --family 12 --netlist m.cdb
    said "physopt_run: m.cdb:5: input position 6 is the DB_CLOCK slot of CDB_ATOM_POMA_FF, not a place for DB_DATA_A"
    ;;
block_limits)
    # MAC and RAM settings beyond what the blocks have: each file is refused
    # at its line, and nothing is written.
    head='cdb-netlist 1
atom 1 CDB_ATOM_PIN "d"
  out DB_PIN_OUT id=1
atom 2 CDB_ATOM_MAC_MULT "m"
  in DB_DATA_A src=1
  out DB_DATA_OUT id=2
  out OBS_DB_DATA_A id=3'
    for tail in '  macin DB_DATA_A clock=4|b.cdb:8: clock slot 4 is out of range (-1 .. 3)' \
                '  macin DB_DATA_B width=37|b.cdb:8: width 37 of MAC data input DB_DATA_B is above 36' \
                '  macout DB_DATA_OUT width=73|b.cdb:8: width 73 of MAC output DB_DATA_OUT is above 72' \
                'atom 3 CDB_ATOM_POMA_EC "r"
  ramport 0 awidth=17|b.cdb:9: RAM address width 17 is above 16' \
                'atom 3 CDB_ATOM_POMA_FF "q"
  in DB_REGIN src=3|b.cdb:9: terminal 3 is an observable output (timing only) and cannot drive an input'; do
        printf '%s\n%s\n' "$head" "${tail%%|*}" >b.cdb
        run 1 --family 12 --netlist b.cdb --save never.cdb
        said "physopt_run: ${tail#*|}"
        [ ! -e never.cdb ] || fail "a file was written"
    done
    ;;
compile_fifo_drc_tracking)
    # The synchronizer check's tracking files: FIFOs at two of their names
    # are refused by name (exit 3, one internal error each), left as they
    # were, and the compile, the other tracking files and the save go on.
    mkfifo fsyn_drc_tracking_PRE_SYN_EARLY.txt fsyn_drc_tracking_POST_LATE.txt || fail "mkfifo"
    run 3 --family 12 --blif "$src/examples/fixture_a_poma_k4.blif" --compile --test-string "TEST()|TEST()" \
        --cfg fsyn_use_drc=on --cfg fsyn_dump_drc_tracking=on --save c.cdb
    for f in fsyn_drc_tracking_PRE_SYN_EARLY.txt fsyn_drc_tracking_POST_LATE.txt; do
        grep -qF "internal error: $f: not a regular file" out.txt || fail "no internal error names $f"
        [ -p "$f" ] || fail "the FIFO $f was replaced"
    done
    grep -q '^internal errors: 2$' out.txt && grep -q '^teardown: done$' out.txt || fail "the last lines differ"
    for f in PRE_LATE REF_LATE REF_SYN_EARLY POST_SYN_EARLY; do
        grep -q ' NODES:$' "fsyn_drc_tracking_$f.txt" || fail "no tracking file $f"
    done
    [ -s c.cdb ] || fail "the netlist was not saved"
    ;;
replay_not_a_log)
    # A directory, a device and an empty file are no change log, with
    # --replay and with --read-log: refused by name, nothing saved.
    write_blif t.blif
    mkdir d
    : >empty.psl
    # A device of the test's own (as root), else the machine's empty device,
    # which is only read.
    dev=/dev/null
    if [ "$(id -u)" -eq 0 ] && mknod null c 1 3 2>/dev/null; then dev=null; fi
    # (The compile of --read-log reports the replay's refusal among its
    # lines on the standard output.)
    told() { cat out.txt err.txt | grep -qF -- "$1" || fail "the output lacks: $1"; }
    for option in --replay --read-log; do
        run 1 --family 27 --blif t.blif $option d --save never.cdb
        told "d: is a directory"
        run 1 --family 27 --blif t.blif $option "$dev" --save never.cdb
        told "$dev: not a regular file"
        run 1 --family 27 --blif t.blif $option empty.psl --save never.cdb
        told "empty.psl:1: the log is empty (no END_OF_LOG)"
        ! grep -q "^replay: ok" out.txt || fail "a refused log replayed"
        [ ! -e never.cdb ] || fail "a file was written"
    done
    ;;
replay_handler_reasons)
    # Entries the whole-log check lets through but a handler cannot apply
    # name what is missing: a family-6 log whose STORE_NODE_INFO entry names
    # an input source no netlist has, replayed by a family-27 compile.
    run 0 --family 6 --blif "$src/examples/fixture_a_poma_k4.blif" --edits 40 --seed 1 --log in.psl
    # Entry kind 27 is STORE_NODE_INFO; its tenth field names an input's source.
    line=$(awk -F'\t' '$1 == 27 { print NR; exit }' in.psl)
    [ -n "$line" ] || fail "the log holds no STORE_NODE_INFO entry"
    awk -F'\t' -v OFS='\t' -v n="$line" 'NR == n { $10 = "1" } { print }' in.psl >edited.psl
    told() { cat out.txt err.txt | grep -qF -- "$1" || fail "the output lacks: $1"; }
    run 1 --family 27 --blif "$src/examples/fixture_a_poma_k4.blif" --compile --read-log edited.psl --save never.cdb
    told "edited.psl:$line: STORE_NODE_INFO entry for "
    told " of its input is not in the netlist"
    [ ! -e never.cdb ] || fail "a file was written"
    ;;
project_failed_folders)
    # A job that fails with --project leaves no folder it made (and none of
    # the folders that were there before is touched).
    write_blif t.blif
    mkdir kept
    for dir in Q kept/P/deeper; do
        run 1 --family 27 --blif t.blif --compile --test-string "UTIL(CHECK_PROJECT=other)" --project "$dir"
        [ ! -e "$dir" ] || fail "the failed job left $dir"
    done
    [ -d kept ] || fail "the folder that was there was removed"
    run 0 --family 27 --blif t.blif --compile --project Q
    [ -f Q/db/physopt.stage2.cdb ] || fail "a job that succeeds writes its project"
    ;;
netlist_dump_over_input)
    # The engine's netlist dumps never write through a link to a file of the
    # job: a hard link and a symbolic link at dump names leave the input as
    # it was (the dump is skipped), and the compile runs to its end.
    cp "$src/tests/host/fixtures/accumulator.blif" my.blif
    cp my.blif kept.blif
    ln my.blif physopt.pre_LATE
    ln -s my.blif physopt.post_LATE
    run 0 --family 27 --blif my.blif --compile --test-string "TEST()" --cfg fsyn_enable_netlist_dump=on
    cmp -s my.blif kept.blif || fail "a netlist dump wrote into the job's input"
    grep -q '^internal errors: 0$' out.txt || fail "internal errors were raised"
    ;;
dumps_over_job_files)
    # A dump that meets a file of the job (an input, the old --save target,
    # by a hard link or a symbolic link) or a path it cannot write is
    # skipped with one warning line naming the dump and the job file or the
    # reason; the job's files are left as they were and the exit status is
    # the job's own.
    cp "$src/tests/host/fixtures/accumulator.blif" my.blif
    cp my.blif kept.blif
    echo "old bytes of out.cdb" >out.cdb
    ln my.blif physopt.pre_LATE
    ln out.cdb physopt.0_pre_LATE_TEST
    ln -s my.blif ruve_tdb_dump_0
    mkfifo physopt.0_post_LATE_TEST || fail "mkfifo"
    run 0 --family 27 --blif my.blif --compile --test-string "TEST()" --cfg fsyn_enable_netlist_dump=on \
        --cfg fsyn_enable_tdb_netlist_dump=on --save out.cdb
    for line in "netlist dump physopt.pre_LATE not written: it is my.blif, a file of the job" \
        "netlist dump physopt.0_pre_LATE_TEST not written: it is out.cdb, a file of the job" \
        "timing-netlist dump ruve_tdb_dump_0 not written: it is my.blif, a file of the job" \
        "netlist dump physopt.0_post_LATE_TEST not written: not a regular file"; do
        [ "$(grep -cxF -- "warning: $line" err.txt)" -eq 1 ] || fail "not one line: warning: $line"
    done
    [ "$(grep -c 'warning:' err.txt)" -eq 4 ] || fail "other warnings than the four"
    cmp -s my.blif kept.blif || fail "a dump wrote into the job's input"
    [ "$(cat physopt.0_pre_LATE_TEST)" = "old bytes of out.cdb" ] || fail "a dump wrote into the old --save target"
    [ -p physopt.0_post_LATE_TEST ] || fail "the FIFO was replaced"
    grep -q '^cdb-netlist' out.cdb || fail "the netlist was not saved"
    grep -q '^internal errors: 0$' out.txt || fail "internal errors were raised"
    ;;
delay_model_file)
    # A delay settings file must be a file, and its delays at most
    # 10,000,000 ps.
    write_blif t.blif
    mkdir d
    run 1 --family 12 --blif t.blif --timing --delay-model d
    said "physopt_run: d: is a directory"
    printf 'name big\ninterconnect_nominal 2147483647\n' >big.tdm
    run 1 --family 12 --blif t.blif --timing --delay-model big.tdm
    said "physopt_run: big.tdm:2: delay 2147483647 ps out of range (0 to 10000000 ps)"
    printf 'clock_network 10000000\ninterconnect_nominal 10000000\n' >limit.tdm
    run 0 --family 12 --blif t.blif --timing --delay-model limit.tdm
    grep -q "^worst slack: " out.txt || fail "no timing report"
    ;;
gzip_trailing_bytes)
    # Bytes after the last gzip member that are not another member.
    write_blif t.blif
    gzip -c t.blif >t.blif.gz
    cp t.blif.gz junk.blif.gz
    printf 'junk' >>junk.blif.gz
    run 1 --family 12 --blif junk.blif.gz --save never.cdb
    said "physopt_run: junk.blif.gz: cannot decompress the file: 4 bytes after the last gzip member, not another member"
    [ ! -e never.cdb ] || fail "a file was written"
    ;;
large_atom_ids)
    # Atom ids stay below 2^30 in a netlist file; a run on an atom with the
    # largest id makes its atoms and terms without overflow, and its
    # timing tables go by the atoms, not by the size of the id.
    printf 'cdb-netlist 1\natom 2147483646 CDB_ATOM_PIN "a" setup\natom 0 CDB_ATOM_PIN "b" setup\n' >id.cdb
    run 1 --family 12 --netlist id.cdb
    said "physopt_run: id.cdb:2: atom id 2147483646 is out of range (0 .. 1073741823)"
    printf 'cdb-netlist 1\natom 1073741823 CDB_ATOM_PIN "a" setup\n' >top.cdb
    run 0 --family 12 --netlist top.cdb --save saved.cdb
    grep -q '^atom 1073741823 CDB_ATOM_PIN "a" setup$' saved.cdb || fail "the atom was not saved as loaded"
    run 0 --family 12 --netlist top.cdb --timing
    grep -q "^worst slack: " out.txt || fail "no timing report"
    ;;
carry_links_off_the_chain)
    # A carry input takes a chain cell's carry output or a constant, and a
    # carry output feeds carry inputs only: the engine's chain walks follow
    # these links into the cells behind them.  The compiled accumulator with a
    # register on s0's carry input, with a carry output of c0 read by a
    # register, and with one read by LUT data inputs is refused at load by
    # every job, at the atom's line, naming it, and nothing is saved.  So is a link that
    # pairs two kinds, or a second carry input on one carry output (a chain
    # that branches): the family-46 chain of the fixture with a new cell "br"
    # taking c0_shred10's carry-out beside c0_shred15, and with c0_shred15's
    # carry-in taken from c0_shred10's share-out.
    run 0 --family 6 --blif "$src/tests/host/fixtures/accumulator.blif" --compile --save c.cdb
    sed '/ "s0" /,/^atom/ s/^  in 1 DB_DATA_B src=20$/  in 19 DB_CARRY_IN src=20/' c.cdb >carry_in.cdb
    grep -q '^  in 19 DB_CARRY_IN src=20$' carry_in.cdb || fail "no carry input made"
    sed -e 's/^counters atom=25 oterm=25 /counters atom=25 oterm=26 /' \
        -e '/^  out 0 DB_COMB_OUT id=13 name="c0"$/a\
  out 2 DB_CARRY_OUT id=25 name="c0co"' \
        -e '/ "q1~reg" /,/^atom/ s/^  in 0 DB_REGIN src=14$/  in 0 DB_REGIN src=25/' c.cdb >carry_out.cdb
    grep -q '^  in 0 DB_REGIN src=25$' carry_out.cdb || fail "no carry output made"
    sed 's/^  out 0 DB_COMB_OUT id=13 name="c0"$/  out 2 DB_CARRY_OUT id=13 name="c0"/' c.cdb >carry_data.cdb
    grep -q '^  out 2 DB_CARRY_OUT id=13 name="c0"$' carry_data.cdb || fail "no carry output to data inputs made"
    chain46=$src/tests/host/fixtures/shift_reg_chain_46.cdb
    sed -e 's/^counters atom=27 oterm=18 /counters atom=29 oterm=20 /' -e '$a\
atom 27 CDB_ATOM_VEXAN_LCELL_COMB "br" lut=6:0xffff00000000 setup\
  in 5 DB_DATA_F\
  in 7 DB_CARRY_IN src=-11\
  out 1 DB_SUM_OUT id=18 name="br"\
atom 28 CDB_ATOM_PIN "brq" setup\
  in 0 DB_IO_DATAIN src=18\
  out 2 DB_PADOUT id=19 name="brq"' "$chain46" >branch46.cdb
    grep -q '^  in 7 DB_CARRY_IN src=-11$' "$chain46" || fail "the fixture's chain changed"
    sed '/"physopt|c0_shred15"/,/^atom/ s/^  in 7 DB_CARRY_IN src=-11$/  in 7 DB_CARRY_IN src=-12/' "$chain46" >share46.cdb
    grep -q '^  in 7 DB_CARRY_IN src=-12$' share46.cdb || fail "no share-out into a carry-in made"
    for row in \
        '6|carry_in.cdb|atom 12 "s0": carry input DB_CARRY_IN is driven by DB_REG_OUT of atom 20 "q0~reg"; a carry input takes the carry output of a chain cell or a constant' \
        '6|carry_out.cdb|atom 13 "c0": carry output DB_CARRY_OUT feeds DB_REGIN of atom 21 "q1~reg"; a carry output feeds the carry inputs of its chain only' \
        '6|carry_data.cdb|atom 13 "c0": carry output DB_CARRY_OUT feeds DB_DATA_C of atom 14 "s1"; a carry output feeds the carry inputs of its chain only' \
        '46|branch46.cdb|atom 20 "physopt|c0_shred10": carry output DB_CARRY_OUT feeds DB_CARRY_IN of atom 21 "physopt|c0_shred15" and DB_CARRY_IN of atom 27 "br"; a carry output feeds one carry input, the next cell'"'"'s of its chain' \
        '46|share46.cdb|atom 20 "physopt|c0_shred10": carry output DB_SHARE_OUT feeds DB_CARRY_IN of atom 21 "physopt|c0_shred15"; DB_SHARE_OUT feeds DB_SHARE_IN of the next cell only'; do
        family=${row%%|*}; row=${row#*|}
        netlist=${row%%|*}; row=${row#*|}
        # Refused at the line of the atom the message names first.
        atom=${row#atom }; atom=${atom%% *}
        line=$(grep -n "^atom $atom " "$netlist" | cut -d: -f1)
        message="physopt_run: $netlist:$line: $row"
        for job in "--measures" "--timing" "--dup-sets" "--bounds" "--compile" "--compile --measure" "--ram-map=" \
            "--retime=" "--pipe-async=" "--place" "--sweep" "--edits 3" "--register-edits 3" \
            "--compile --measure --cluster-retry --optimize ram --effort extra"; do
            case $job in
            --*=) set -- "${job%=}" "" ;;
            *) set -- $job ;;
            esac
            run 1 --family $family --netlist $netlist "$@" --save never.cdb
            said "$message"
            [ "$(wc -l <err.txt)" -eq 1 ] || fail "$netlist $job: more than the refusal: $(cat err.txt)"
            [ ! -s out.txt ] || fail "$netlist $job: output before the refusal: $(cat out.txt)"
            [ ! -e never.cdb ] || fail "$netlist $job: a file was saved"
        done
    done
    # A chain the walks can follow loads and compiles: c0's carry output into
    # s1's carry input (family 6), and a dorrel chain cell whose LUT output
    # feeds other LUTs, which the sweeper leaves alone instead of failing its
    # own check (family 27).
    sed -e 's/^counters atom=25 oterm=25 /counters atom=25 oterm=26 /' \
        -e '/^  out 0 DB_COMB_OUT id=13 name="c0"$/a\
  out 2 DB_CARRY_OUT id=25 name="c0co"' \
        -e '/ "s1" /,/^atom/ s/^  in 3 DB_DATA_D src=5$/&\
  in 19 DB_CARRY_IN src=25/' c.cdb >chain6.cdb
    grep -q '^  in 19 DB_CARRY_IN src=25$' chain6.cdb || fail "no family-6 chain made"
    run 0 --family 6 --netlist chain6.cdb --measures
    grep -q '^check_atom_netlist: ok$' out.txt || fail "chain6: the check has findings"
    run 0 --family 6 --netlist chain6.cdb --compile --measure --cluster-retry --optimize ram,retiming --effort extra
    grep -q '^internal errors: 0$' out.txt || fail "chain6: internal errors"
    grep -q '^sim_check: ok' out.txt || fail "chain6: no sim_check: ok"
    run 0 --family 27 --blif "$src/tests/host/fixtures/accumulator.blif" --compile --save c27.cdb
    sed -e 's/^counters atom=25 oterm=25 /counters atom=25 oterm=26 /' \
        -e '/^  out 0 DB_COMB_OUT id=13 name="c0"$/a\
  out 2 DB_CARRY_OUT id=25 name="c0co"' \
        -e '/ "s1" /,/^atom/ s/^  in 3 DB_DATA_D src=5:0$/&\
  in 19 DB_CARRY_IN src=25/' c27.cdb >chain27.cdb
    grep -q '^  in 19 DB_CARRY_IN src=25$' chain27.cdb || fail "no dorrel chain made"
    run 0 --family 27 --netlist chain27.cdb --sweep --save swept27.cdb
    grep -q 'internal error' out.txt err.txt && fail "the sweep raised internal errors: $(grep -h 'internal error' out.txt err.txt)"
    run 0 --family 27 --netlist swept27.cdb --compile --measure --optimize retiming,resynthesis --effort extra
    grep -q '^internal errors: 0$' out.txt || fail "chain27: internal errors"
    # The family-46 chain itself loads, and the RAM mapping follows it.
    run 0 --family 46 --netlist "$chain46" --ram-map ""
    grep -q '^internal errors: 0$' out.txt || fail "chain46: internal errors"
    grep -q '^sim_check: ok' out.txt || fail "chain46: no sim_check: ok"
    ;;
util_keys_on_examples)
    # The test harness's keys on the examples: a key whose netlist lacks what
    # it acts on (no don't-touch node to break, a latch with no driven input
    # to scramble) ends exit 0 with a warning naming what is missing (the
    # engine's unit rows check that it changes nothing); the other keys run
    # as usual.  KILL (a deliberate
    # internal error) and CHECK_PROJECT with another name (a posted error) end
    # otherwise by design and are not rows here.
    dont_touch="warning: WCSYN_FSYN_UTIL_NO_DONT_TOUCH_NODE: The netlist test harness found no don't-touch node to break (a LUT or register whose one output with fanout is protected against duplication); the netlist is left as it is"
    no_driven="warning: WCSYN_FSYN_UTIL_LATCH_WITHOUT_DRIVEN_INPUT: The netlist test harness's latch test skips latch lat_nd: none of its LUT inputs is driven by a signal; the latch is left as it is"
    for row in \
        "12|pipeline_poma_k4.cdb|BREAK_DONT_TOUCH=1|$dont_touch" \
        "27|parity_dorrel_k6.cdb|BREAK_DONT_TOUCH=1|$dont_touch" \
        "27|latches_dorrel.cdb|BREAK_DONT_TOUCH=1|$dont_touch" \
        "6|mac_ram_blv.cdb|BREAK_DONT_TOUCH=1|$dont_touch" \
        "46|fsm_counter_vexan.cdb|BREAK_DONT_TOUCH=1|$dont_touch" \
        "46|shift_reg_vexan.cdb|BREAK_DONT_TOUCH=1|$dont_touch" \
        "51|counter_kesmin.cdb|BREAK_DONT_TOUCH=1|" \
        "27|latches_dorrel.cdb|REG_TEST_LATCH_LEG=1|$no_driven" \
        "27|latches_dorrel.cdb|REG_TEST_LATCH_LEG=0|$no_driven" \
        "27|latches_dorrel.cdb|REG_TEST_LATCH_LEG=1:LLT_NUM_MOVES=40:LLT_PROB_CLR_REMOVE=1:LLT_PROB_DOM_SWITCH=1|$no_driven" \
        "27|latches_dorrel.cdb|REG_TEST_LATCH_LEG=1:LLT_DEFAULT_NO_OPS=1:LLT_RAND_NUM_MOVES=0|$no_driven" \
        "27|latches_dorrel.cdb|REG_TEST_LATCH_LEG=1:REG_TEST_MIG_LATCH=1:BREAK=3:BREAK_DONT_TOUCH=1:RAND_SEED=5|$no_driven" \
        "27|parity_dorrel_k6.cdb|REG_TEST_LATCH_LEG=1|" \
        "6|mac_ram_blv.cdb|REG_TEST_LATCH_LEG=1|" \
        "27|latches_dorrel.cdb|REG_TEST_MIG_LATCH=1|" \
        "12|pipeline_poma_k4.cdb|BREAK=2|" \
        "46|shift_reg_vexan.cdb|DUMP_TIMING=1:RAND_SEED=9|" \
        "46|fsm_counter_vexan.cdb|CHECK_PROJECT=physopt|" \
        "51|counter_kesmin.cdb|REG_TEST_MIG_LATCH=1:BREAK=1|"; do
        family=${row%%|*}; rest=${row#*|}
        example=${rest%%|*}; rest=${rest#*|}
        key=${rest%%|*}; warning=${rest#*|}
        run 0 --family "$family" --netlist "$src/examples/$example" --compile --test-string "UTIL($key)" --save out.cdb
        grep -q '^internal errors: 0$' out.txt || fail "$example $key: internal errors"
        if [ -n "$warning" ]; then
            grep -qxF -- "$warning" out.txt || fail "$example $key: no warning line '$warning'"
        else
            grep -q '^warning: WCSYN_FSYN_UTIL' out.txt && fail "$example $key: a warning of the harness"
        fi
        [ -s out.cdb ] || fail "$example $key: nothing saved"
        rm -f out.cdb
    done
    ;;
pipeline_count_per_register)
    # The 705 limit counts the pipeline registers the engine inserts: the
    # assignment's count for every register carrying the name.  The shift
    # register with 100 more registers named "dr" (101 in all): 705=84480
    # would ask for 8.5 million registers.
    sed 's/^counters atom=18 oterm=18/counters atom=118 oterm=118/' "$src/examples/shift_reg_vexan.cdb" >dr.cdb
    n=18
    while [ $n -le 117 ]; do
        printf 'atom %d CDB_ATOM_VEXAN_FF "dr" setup\n  in 0 DB_REGIN src=1\n  in 6 DB_CLOCK src=4 global=4\n' $n
        printf '  out 0 DB_REG_OUT id=%d name="dr%d"\n' $n $n
        n=$((n + 1))
    done >>dr.cdb
    run 2 --family 46 --netlist dr.cdb --pipeline "" --assign dr:705=84480 --save never.cdb
    said "the 705 assignments ask for more than 84480 pipeline registers in all (101 registers carry 'dr', each given 84480)"
    [ ! -e never.cdb ] || fail "a file was written"
    run 0 --family 46 --netlist dr.cdb --pipeline "" --assign dr:705=800 --save kept.cdb
    ;;
out_of_memory)
    # Reading an endless pipe under a memory limit ends with a message and
    # writes nothing.
    (ulimit -v 400000; yes | "$prog" --family 12 --blif /dev/stdin --save never.cdb) >out.txt 2>err.txt
    got=$?
    cat out.txt err.txt
    [ "$got" -eq 1 ] || fail "exit status $got, expected 1"
    said "physopt_run: out of memory while reading /dev/stdin"
    [ ! -e never.cdb ] || fail "a file was written"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "passed"
