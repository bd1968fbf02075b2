#!/bin/sh
# A one-atom netlist whose atom has the id 1073741823 through the jobs of
# physopt_run, each under an address-space limit of 1 GiB: every table the
# jobs keep by atom id grows with the atoms present, not with the largest
# id.  Each job ends with status 0.  (Release build only: the sanitizers
# reserve more address space than the limit.)
# Usage: run_physopt_large_id.sh PROGRAM WORK_DIR
prog=$1; work=$2
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
printf 'cdb-netlist 1\natom 1073741823 CDB_ATOM_PIN "a" setup\n' > large_id.cdb
printf '43\t0\t-1\tDUMMY_NAME\t7.2\n46\t1\t-1\tDUMMY_NAME\n' > empty.psl
failed=0
# job FAMILY OPTION...: one job in a fresh folder.
job() {
    family=$1; shift
    rm -rf run && mkdir run || exit 1
    (cd run && ulimit -v 1048576 && exec "$prog" --family "$family" --netlist ../large_id.cdb "$@") >out.txt 2>&1
    status=$?
    if [ $status -ne 0 ]; then
        echo "FAILED: --family $family $*: status $status: $(tail -2 out.txt)"
        failed=1
    fi
}
for family in 6 27 12 46 51; do
    job $family
    job $family --place
    job $family --compile
    job $family --compile --measure
    job $family --sweep
    job $family --measures
    job $family --timing
    job $family --timing --ite
    job $family --bounds
    job $family --timing --bounds
    job $family --dup-sets
    job $family --retime ""
    job $family --compile --optimize retiming,resynthesis,replication,resplitting,ram,pipelining --effort extra
done
job 27 --edits 3
job 27 --edits 3 --log y.psl
job 27 --place --project P
job 27 --compile --project P
job 27 --compile --cluster-retry --back-annotate
job 27 --place --grid 8 --save s.cdb
job 27 --replay ../empty.psl
job 27 --read-log ../empty.psl
[ $failed -eq 0 ] || exit 1
echo "ok"
