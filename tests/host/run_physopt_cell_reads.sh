#!/bin/sh
# Which inputs a cell reads, one rule for every reader, on frisc
# (mcnc_frisc_k4) in a folder of its own.  Exit 77 (skip) without the netlist.
#   edits PROGRAM BENCH_DIR WORK_DIR EDITS SEED [JOB...]
#       family 51 with EDITS seeded register edits of SEED saved, then each
#       JOB ("retime": unit delays at 8000 ps and --retime ""; "compile":
#       --compile --measure) on the saved netlist: a clean end.  The retimed
#       netlist is saved and no kesmin cell in it that holds no register keeps
#       a connected register input (the host's duplicates of a cell's output
#       are left out: they copy the cell's inputs as they are).
#   carry_in PROGRAM BENCH_DIR WORK_DIR FAMILY CELLS
#       frisc saved on FAMILY (12, 13 or 51), the cells of the given ids edited
#       so that their C reads the open carry-in (13: bit 29 cleared; 12: the
#       same, and DB_DATA_C tied to VCC; 51: bit 28 set and DB_DATA_C
#       dropped), then --compile --measure --optimize
#       retiming,resynthesis,replication --effort extra and --retime "": a
#       clean end (the optimised netlist computes what the edited one does).
. "$(dirname "$0")/physopt_run_helpers.sh"
mode=$1; prog=$2; dir=$3; work=$4
shift 4
file=mcnc_frisc_k4.blif.gz
need_bench_file
enter_work
case $mode in
edits)
    edits=$1; seed=$2; shift 2
    "$prog" --family 51 --blif "$dir/$file" --register-edits "$edits" --seed "$seed" --save ed.cdb > gen.out 2>&1 ||
        { cat gen.out; exit 1; }
    for job in "$@"; do
        case $job in
        retime) "$prog" --family 51 --netlist ed.cdb --seed "$seed" --delay-model unit --period 8000 --retime "" \
                    --save out.cdb > $job.out 2>&1 ;;
        compile) "$prog" --family 51 --netlist ed.cdb --seed "$seed" --compile --measure > $job.out 2>&1 ;;
        esac
        status=$?
        echo "$job:"
        clean_end $job.out
    done
    if [ -f out.cdb ]; then
        awk '
/^atom / { check(); ksm = ($3 == "CDB_ATOM_KSM_LCELL") && $4 !~ /_HOST_DUP/; name = $2 " " $4; reg = ($0 ~ / bits=0x[0-9a-f]*[89a-f]( |$)/); left = 0; next }
/ DB_REG_OUT / { reg = 1 }
/^  in [0-9]+ DB_(SYNCH_DATA|SYNCH_LOAD|CLOCK_ENABLE|SYNCH_CLEAR|ASYNCH_LOAD|ASYNCH_DATA|CLEAR) (src|vcc|gnd)/ { left = 1 }
END { check(); exit bad }
function check() { if (ksm && !reg && left) { print "register input left on atom " name; bad = 1 } }' out.cdb || exit 1
    fi
    ;;
carry_in)
    family=$1; cells=" $2 "
    "$prog" --family "$family" --blif "$dir/$file" --save full.cdb > save.out 2>&1 || { cat save.out; exit 1; }
    awk -v cells="$cells" -v family="$family" '
$1 == "atom" { edit = index(cells, " " $2 " ") > 0
               if (edit && family == 51) sub(/ bits=0x20000000/, " bits=0x30000000")
               else if (edit) sub(/ bits=0x20000000/, "")
               if (edit) ++edited }
edit && family == 51 && $1 == "in" && $3 == "DB_DATA_C" { next }
edit && family == 12 && $1 == "in" && $3 == "DB_DATA_C" { print "  in " $2 " DB_DATA_C vcc"; next }
{ print }
END { if (edited != split(cells, ids, " ")) { print "cells not found" > "/dev/stderr"; exit 1 } }' full.cdb > one.cdb || exit 1
    run opt --family "$family" --netlist ../one.cdb --compile --measure \
        --optimize retiming,resynthesis,replication --effort extra
    echo "optimize:"; clean_end opt/out.txt
    run retime --family "$family" --netlist ../one.cdb --retime ""
    echo "retime:"; clean_end retime/out.txt
    ;;
*) echo "unknown mode $mode"; exit 2 ;;
esac
exit 0
