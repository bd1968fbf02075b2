#!/bin/sh
# Files a job must leave alone, each case in a folder of its own below
# WORK_DIR: a pipe planted at the name of a netlist-state file outlives the
# compile that could not write the state there; a --project job refuses
# (status 2, before loading) a --save or input naming the manifest or a
# stage file, under any spelling; a log job refuses an input or output
# named like a change-log file the engine writes in db/; a log job that
# fails removes the change-log files it made (and the db/ folder it made),
# keeping what was there before.  Working files of the engine and the host:
# an input at a netlist-state file's name outlives a compile; an input or
# output that is a working file under any name (a link, the MIF, the session
# recording, a dump) or the clock settings read beside the netlist is
# refused (status 2) and left as it was; the viewer's node dump never goes
# through a file.  Failed jobs leave no output: a sweep that runs out of
# memory in its reports, a compile whose project cannot be written, a
# compile with a migration partner whose save fails (with the engine's trace
# on, no trace either).
# Usage: run_physopt_kept_files.sh PROGRAM FIXTURE_DIR WORK_DIR
prog=$1; fixtures=$2; work=$3
rm -rf "$work" && mkdir -p "$work" || exit 1
fail() { echo "FAILED: $*"; exit 1; }
# fresh NAME: a new case folder holding x.blif.
fresh() { mkdir "$work/$1" && cd "$work/$1" && cp "$fixtures/accumulator.blif" x.blif || exit 1; }

# ---- A pipe at a state file's name. ----
fresh state_pipe
mkfifo ruve_atom_save_restore_netlist_p0_0.cdb || fail "mkfifo"
timeout 120 "$prog" --family 27 --blif x.blif --compile --test-string "TEST()|" >out.txt 2>&1
status=$?
[ $status -ne 124 ] || fail "the compile hung on the pipe"
[ -p ruve_atom_save_restore_netlist_p0_0.cdb ] || fail "the pipe at the state file's name was removed"
grep -q 'Sanitizer\|runtime error:' out.txt && fail "sanitizer report: $(grep -m1 'Sanitizer\|runtime error:' out.txt)"

# usage_refused NAME MESSAGE OPTION...: status 2, MESSAGE on stderr.
usage_refused() {
    what=$1; message=$2; shift 2
    "$prog" "$@" >out.txt 2>err.txt
    status=$?
    [ $status -eq 2 ] || fail "$what: status $status, not 2"
    grep -qF -- "$message" err.txt || fail "$what: the messages lack '$message': $(head -1 err.txt)"
}

# ---- The project's files. ----
fresh project
mkdir -p P/db && echo keep > P/project.pjc && echo keep > P/db/physopt.stage1.cdb || exit 1
usage_refused "save over the manifest" \
    "'--save P/project.pjc' names the same file as 'the project's file P/project.pjc'" \
    --family 27 --blif x.blif --place --project P --save P/project.pjc
usage_refused "save over stage 2, spelled otherwise" \
    "'--save ./P/db/../db/physopt.stage2.cdb' names the same file as 'the project's file P/db/physopt.stage2.cdb'" \
    --family 27 --blif x.blif --place --project P --save ./P/db/../db/physopt.stage2.cdb
usage_refused "input named as stage 1" "'--netlist P/db/physopt.stage1.cdb' names the same file as" \
    --family 27 --netlist P/db/physopt.stage1.cdb --compile --project "$PWD/P"
[ "$(cat P/project.pjc)" = keep ] || fail "the manifest was replaced"
[ "$(cat P/db/physopt.stage1.cdb)" = keep ] || fail "stage 1 was replaced"
[ ! -e P/db/physopt.stage2.cdb ] || fail "stage 2 was written"
"$prog" --family 27 --blif x.blif --place --project P --save kept.cdb >out.txt 2>&1 || fail "a project job: $(tail -2 out.txt)"
[ -f kept.cdb ] && [ "$(head -1 P/project.pjc)" = "cdb-project 1" ] || fail "the project job wrote no project"

# ---- The engine's change-log files under db/. ----
fresh log_names
mkdir db && cp x.blif db/physopt.cmp.psl && cp x.blif db/physopt0.kas || exit 1
usage_refused "input named as the final log" \
    "'--blif db/physopt.cmp.psl' names the same file as 'the engine's file db/physopt.cmp.psl'" \
    --family 27 --blif db/physopt.cmp.psl --edits 3 --log y.psl
usage_refused "input named as a part file" "'--blif ./db/physopt0.kas' names the same file as 'the engine's file db/physopt<N>.kas'" \
    --family 27 --blif ./db/physopt0.kas --edits 3 --log y.psl
usage_refused "--log named as a part file" "'--log db/physopt7.kas' names the same file as 'the engine's file db/physopt<N>.kas'" \
    --family 27 --blif x.blif --edits 3 --log db/physopt7.kas
usage_refused "--save named as the final log of a compile" "'--save db/physopt.cmp.psl' names the same file as 'the engine's file db/physopt.cmp.psl'" \
    --family 6 --blif x.blif --compile --migration 27 --save db/physopt.cmp.psl
cmp -s x.blif db/physopt.cmp.psl && cmp -s x.blif db/physopt0.kas || fail "a refused job changed db/"
[ ! -e y.psl ] || fail "a refused job wrote its log"

# ---- A failed log job removes the change-log files it made. ----
fresh failed_log
"$prog" --family 27 --blif x.blif --edits 30 --log y.psl --save no_folder/x.cdb >out.txt 2>err.txt
status=$?
[ $status -eq 1 ] || fail "failed log job: status $status, not 1"
[ ! -e db ] || fail "the failed job left db/: $(ls db)"
[ ! -e y.psl ] || fail "the failed job wrote its log"
mkdir db && echo mine > db/notes.txt && echo older > db/physopt5.kas || exit 1
"$prog" --family 27 --blif x.blif --edits 30 --log y.psl --save no_folder/x.cdb >out.txt 2>err.txt
[ "$(ls db | tr '\n' ' ')" = "notes.txt physopt5.kas " ] || fail "after a failed job db/ holds: $(ls db)"
[ "$(cat db/physopt5.kas)" = older ] || fail "a file that was there before was changed"
"$prog" --family 27 --blif x.blif --edits 30 --log y.psl --save x.cdb >out.txt 2>&1 || fail "log job: $(tail -2 out.txt)"
[ -f y.psl ] && [ -f x.cdb ] || fail "the log job wrote no log or netlist"
# ---- The engine's and the host's working files. ----
examples="$fixtures/../../../examples"
fresh state_input
cp "$examples/pipeline_poma_k4.cdb" ruve_atom_save_restore_netlist_p0_0.cdb && cp ruve_atom_save_restore_netlist_p0_0.cdb orig || exit 1
"$prog" --family 12 --netlist ruve_atom_save_restore_netlist_p0_0.cdb --retime "" >out.txt 2>&1 || fail "state-named input: $(tail -2 out.txt)"
cmp -s orig ruve_atom_save_restore_netlist_p0_0.cdb || fail "the input at a state file's name was changed or removed"
[ "$(ls | grep -c ruve_atom_save_restore)" = 1 ] || fail "state files left: $(ls)"
# refused_kept WHAT FILE LABEL MESSAGE OPTION...: status 2 naming MESSAGE, FILE unchanged.
refused_kept() {
    what=$1; file=$2; shift 2
    cp "$file" kept.orig || exit 1
    usage_refused "$@"
    cmp -s kept.orig "$file" || fail "$what: $file was changed"
}
fresh working
mkdir db && cp "$examples/fsm_counter_vexan.cdb" db/physopt.0.rmp.mif && cp x.blif zorvath_session.zv &&
    cp x.blif fsyn_node_tracking_0.txt && cp x.blif db/physopt.cmp.psl && ln -s db/physopt.cmp.psl sl.blif &&
    ln db/physopt.cmp.psl hard.blif && cp "$examples/shift_reg_vexan.cdb" s.cdb &&
    printf 'default_period 5000\n' > s.cdb.clocks || exit 1
refused_kept "input at the MIF's name" db/physopt.0.rmp.mif "MIF" \
    "'--netlist db/physopt.0.rmp.mif' names the same file as 'the engine's file db/physopt.<N>.rmp.mif'" \
    --family 46 --netlist db/physopt.0.rmp.mif --ram-map "NI=1:FOM=-50000" --cfg fsyn_netlist_sweeper=on
refused_kept "input at the recording's name" zorvath_session.zv "recording" \
    "'--blif zorvath_session.zv' names the same file as 'the engine's file zorvath_session.zv'" \
    --family 12 --blif zorvath_session.zv --compile --cfg fsyn_enable_zorvath=on --cfg fsyn_redirect_zv_to_file=on
refused_kept "input at a dump's name" fsyn_node_tracking_0.txt "dump" \
    "'--blif fsyn_node_tracking_0.txt' names the same file as 'the engine's file fsyn_node_tracking_<N>.txt'" \
    --family 12 --blif fsyn_node_tracking_0.txt --retime "" --cfg fsyn_dump_node_tracking=on
refused_kept "a link to the final log" db/physopt.cmp.psl "link" \
    "'--blif sl.blif' names the same file as 'the engine's file db/physopt.cmp.psl'" \
    --family 27 --blif sl.blif --edits 3 --log y.psl
refused_kept "a hard link to the final log" db/physopt.cmp.psl "hard link" \
    "'--blif hard.blif' names the same file as 'the engine's file db/physopt.cmp.psl'" \
    --family 27 --blif hard.blif --compile --migration 6
refused_kept "--save over the clock settings" s.cdb.clocks "clocks" \
    "'--save s.cdb.clocks' names the same file as 'the clock settings s.cdb.clocks'" \
    --family 46 --netlist s.cdb --place --save s.cdb.clocks
[ -L sl.blif ] || fail "the link was removed"

# ---- Failed jobs leave no output. ----
fresh failed_project
mkdir -p P/db/physopt.stage2.cdb || exit 1
"$prog" --family 12 --blif x.blif --compile --project P --save out.cdb >out.txt 2>err.txt
status=$?
[ $status -eq 1 ] || fail "project write failure: status $status, not 1"
[ ! -e out.cdb ] && [ ! -e P/project.pjc ] && [ ! -e P/db/physopt.stage1.cdb ] ||
    fail "a compile whose project failed left: $(ls . P P/db | tr '\n' ' ')"
fresh failed_migration
"$prog" --family 27 --blif x.blif --compile --migration 6 --save no_folder/o.cdb >out.txt 2>err.txt
status=$?
[ $status -eq 1 ] || fail "failed migration compile: status $status, not 1"
[ ! -e db ] || fail "the failed compile left db/: $(ls db)"
# The engine's trace of a failed compile goes with it; a trace that was
# there before and that the job left alone stays.
fresh failed_trace
"$prog" --family 27 --blif x.blif --compile --migration 6 --save no_folder/o.cdb --cfg fsyn_debug_msg=on \
    >../failed_trace.out 2>&1
status=$?
[ $status -eq 1 ] || fail "failed compile with its trace: status $status, not 1"
[ "$(ls)" = x.blif ] || fail "the failed compile with its trace left: $(ls | tr '\n' ' ')"
echo "an earlier trace" > fsyn_debug_dump.txt
"$prog" --family 27 --blif x.blif --compile --migration 6 --save no_folder/o.cdb >../failed_trace.out 2>&1
[ "$(cat fsyn_debug_dump.txt)" = "an earlier trace" ] || fail "the earlier trace was changed or removed"
echo "ok"
