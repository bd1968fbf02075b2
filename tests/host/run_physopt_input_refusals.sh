#!/bin/sh
# Input files of a compile that physopt_run refuses by name with exit status
# 1 before the netlist is loaded, nothing on standard output and nothing
# written; and the cases it reads.
#   usage: PROGRAM FIXTURES WORK_DIR CASE
#   delay_model_empty, delay_model_comments, delay_model_name_only,
#     delay_model_params_only, delay_model_nominal_kind_only: a delay model
#     without a delay entry (an empty file; comments and blank lines only;
#     only its name and family; only the distance model's parameters, which
#     nothing reads without "interconnect_placed pldm"; only
#     "interconnect_placed nominal").
#   delay_model_typo: --delay-model naming neither the preset nor a file is
#     refused naming the option and the preset.
#   netlist_gzip: a gzip-compressed netlist file given to --netlist is
#     refused as gzip data (not as a malformed first line).
#   manual_dir, manual_missing, manual_default_missing: with the switch
#     fsyn_read_manual_ops_file on, MANUAL(FILE=a folder), MANUAL(FILE=no
#     such file) and MANUAL() without fsyn_manual.txt.
#   manual_saved_over, manual_default_saved_over: --save naming the
#     operations file (given, or the default fsyn_manual.txt) is refused
#     (exit 2), the file unchanged.
#   manual_read: a readable operations file: the compile runs (exit 0).
#   manual_not_read: MANUAL(FILE=no such file) without the switch is not
#     read: the compile runs (exit 0).
fail() { echo "FAILED: $*"; exit 1; }
prog=$1; fixtures=$2; work=$3; case=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
blif=$fixtures/accumulator.blif
compile="--family 27 --blif $blif --compile --delay-model unit --period 1000"
expect=1 test_string= extra=
# A delay model with the lines $1 (printf's format) that the mode --$3
# reads on family $2: refused as "not a delay model" for $4 (no delay entry
# when not given).
delay_model() {
    printf "$1" >model.tdm
    args="--family $2 --blif $blif --$3 --delay-model model.tdm"
    text="model.tdm: ${4:-no delay entry}: not a delay model"
}
# A compile with the test string $1 that reads its operations files (the
# switch fsyn_read_manual_ops_file on), exit status $2, refused with a
# message holding $3; the remaining arguments are added to the command.
manual() {
    test_string=$1; expect=$2; text=$3; shift 3
    extra="--cfg fsyn_read_manual_ops_file=on $*"
}
case $case in
delay_model_empty)             delay_model '' 27 place "empty file" ;;
delay_model_comments)          delay_model '# no entries\n\n   \n' 27 place ;;
delay_model_name_only)         delay_model 'name x\nfamily 27\n' 27 place ;;
delay_model_params_only)       delay_model 'name x\ninterconnect_params 120 90\n' 12 timing ;;
delay_model_nominal_kind_only) delay_model 'interconnect_placed nominal\n' 12 place ;;
delay_model_typo)
    args="--family 27 --blif $blif --timing --delay-model unti"
    text="physopt_run: --delay-model 'unti': not 'unit' and no such file" ;;
netlist_gzip)
    "$prog" --family 27 --blif "$blif" --save plain.cdb >/dev/null 2>&1 || fail "the netlist was not saved"
    gzip -c plain.cdb >z.cdb.gz && rm plain.cdb || fail "gzip"
    args="--family 27 --netlist z.cdb.gz --timing"
    text="physopt_run: z.cdb.gz:1: gzip data: a netlist file is read as plain text (gunzip it first)" ;;
manual_dir)
    mkdir ops
    manual "MANUAL(FILE=ops)" 1 "MANUAL manual operations file 'ops': is a directory" ;;
manual_missing)
    manual "RTM()|MANUAL(FILE=none.txt)" 1 "MANUAL manual operations file 'none.txt': cannot open" ;;
manual_default_missing)
    manual "MANUAL()" 1 "MANUAL manual operations file 'fsyn_manual.txt': cannot open" ;;
manual_read)
    printf 'FOM\n' >ops.txt
    manual "MANUAL(FILE=ops.txt)" 0 "" ;;
manual_saved_over)
    # An operations file is an input of the job: no output may replace it.
    printf 'FOM\n' >ops.txt
    manual "MANUAL(FILE=ops.txt)" 2 "'--save ops.txt' names the same file as 'the manual operations file ops.txt'" \
        --save ops.txt ;;
manual_default_saved_over)
    printf 'FOM\n' >fsyn_manual.txt
    manual "MANUAL();MANUAL()" 2 \
        "'--save ./fsyn_manual.txt' names the same file as 'the manual operations file fsyn_manual.txt'" \
        --save ./fsyn_manual.txt ;;
manual_not_read)
    # Without the switch the file is not read.
    test_string="MANUAL(FILE=none.txt)"; expect=0 ;;
*) fail "unknown case $case" ;;
esac
if [ -n "$test_string" ]; then
    # shellcheck disable=SC2086
    set -- $compile --test-string "$test_string" $extra
else
    # shellcheck disable=SC2086
    set -- $args
fi
before=$(ls -A | sort)
"$prog" "$@" >out.txt 2>err.txt
status=$?
[ "$status" -eq "$expect" ] || fail "exit status $status, expected $expect: $(head -3 err.txt)"
if [ "$expect" -ne 0 ]; then
    grep -qF -- "$text" err.txt || fail "the message lacks: $text: $(cat err.txt)"
    [ -s out.txt ] && fail "standard output: $(head -3 out.txt)"
    after=$(ls -A | grep -v -x -e out.txt -e err.txt | sort)
    [ "$before" = "$after" ] || fail "files written: $after"
    head -1 err.txt
else
    grep -q '^internal errors: 0$' out.txt || fail "$(grep -m3 '^internal error' out.txt err.txt)"
fi
echo passed
