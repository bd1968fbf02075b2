#!/bin/sh
# The names a user gives physopt_run for the engine: a --cfg switch the
# engine and the host do not read, and a parameter key the algorithm does
# not read (in --retime, --ram-map, --pipe-async, --test-string and a tune
# string given with --cfg), are refused before anything is loaded: exit 2,
# nothing on standard output, one line that names the nearest known name,
# then the pointer to the help.  So is a --cfg value that is not of the
# switch's kind or outside its range, naming the switch and what it takes.
# The accepted forms still run (exit 0), and a switch named in the
# environment is not checked (a value there that does not fit keeps the
# default, with one warning line).
# Usage: run_physopt_settings.sh PROGRAM SOURCE_DIR WORK_DIR
prog=$1; src=$2; work=$3
fail() { echo "FAILED: $*"; exit 1; }
. "$src/tests/host/physopt_run_helpers.sh"
case_row_netlists

# STATUS#MESSAGE (the first line of a refusal, after "physopt_run: ")#ARGUMENTS
cases='2#--cfg: unknown switch fsyn_enable_new_retimng; did you mean fsyn_enable_new_retiming?#$pipeline --retime "" --cfg fsyn_enable_new_retimng=on
2#--cfg: unknown switch FSYN_DUMP_QOR_STATS; did you mean fsyn_dump_qor_stats?#$pipeline --retime "" --cfg FSYN_DUMP_QOR_STATS=on
2#--retime: unknown key NIX for RTM; did you mean NI?#$pipeline --retime "NIX=3"
2#--retime: unknown key AGG for RTM (RESPLIT reads it); did you mean ALG?#$pipeline --retime "NI=2:AGG=1"
2#--ram-map: unknown key FOO for RAM_MAP; did you mean FOM?#$counter --ram-map "NI=1:FOO=1"
2#--pipe-async: unknown key NIX for PIPE_ASYNC; did you mean NI?#$resets --pipe-async "NIX=1"
2#--pipe-async: unknown key SKEW_RTM for PIPE_ASYNC (RTM reads it); did you mean SRT?#$resets --pipe-async "SKEW_RTM=1"
2#--test-string: item '"'"'RTM(NIX=3)'"'"': unknown key NIX for RTM; did you mean NI?#$pipeline --compile --test-string "TEST(NP=1)|RTM(NIX=3)"
2#--test-string: item '"'"'RESYN(I=2)'"'"': unknown key I for RESYN (BDD_SYN reads it); did you mean NI?#$pipeline --compile --test-string "RESYN(I=2)"
2#--cfg fsyn_tune_work_string_early: item '"'"'RTM(NIX=1)'"'"': unknown key NIX for RTM; did you mean NI?#--family 27 --netlist $ex/parity_dorrel_k6.cdb --compile --cfg fsyn_tune_strings=on --cfg "fsyn_tune_work_string_early=RTM(NIX=1)"
0##$pipeline --retime "NI=2:SKEW_RTM=0" --cfg fsyn_dump_qor_stats=on
0##$counter --ram-map "NI=1:FOM=-50000" --cfg fsyn_netlist_sweeper=on
0##$resets --pipe-async "NI=1:EFFORT=1" --cfg fsyn_pipe_async_skip_timing_checks=on
0##$pipeline --compile --measure --test-string "TEST(NP=1)|RTM(NI=2:NO_LB=1)"'

# The values of the switches.
on_off="is not one of on, off, true, false, yes, no, 1, 0"
int="is not an integer from -2147483648 to 2147483647"

cases="$cases
2#--cfg fsyn_enable_new_retiming: 'enable' $on_off#\$pipeline --retime '' --cfg fsyn_enable_new_retiming=enable
2#--cfg fsyn_use_seed: '' $on_off#\$pipeline --retime '' --cfg fsyn_use_seed=
2#--cfg fsyn_pipe_async_slack_threshold: '-2147483649' $int#\$pipeline --retime '' --cfg fsyn_pipe_async_slack_threshold=-2147483649
2#--cfg fsyn_pipe_async_slack_threshold: '4294967546' $int#\$pipeline --retime '' --cfg fsyn_pipe_async_slack_threshold=4294967546
2#--cfg fsyn_debug_checkpoint_stop_count: '3x' $int#\$pipeline --retime '' --cfg fsyn_debug_checkpoint_stop_count=3x
2#--cfg fsyn_pipe_async_register_reach: '2.0' $int#\$pipeline --retime '' --cfg fsyn_pipe_async_register_reach=2.0
2#--cfg fsyn_overuse_ratio: '0.9x' is not a decimal number#\$pipeline --retime '' --cfg fsyn_overuse_ratio=0.9x
2#--cfg fsyn_blp_multiplier: 'inf' is not a decimal number#\$pipeline --retime '' --cfg fsyn_blp_multiplier=inf
2#--cfg fsyn_cutoff_resyn_msr: '0x1p-1' is not a decimal number#\$pipeline --retime '' --cfg fsyn_cutoff_resyn_msr=0x1p-1
2#--cfg fsyn_stress_icp: '1.5x' is not a decimal number#\$pipeline --retime '' --cfg fsyn_stress_icp=1.5x
0##\$pipeline --retime '' --cfg fsyn_stress_icp=2
0##\$pipeline --retime '' --cfg fsyn_stress_icp=-0.1
0##\$pipeline --retime '' --cfg fsyn_enable_new_retiming=FALSE --cfg fsyn_use_seed=Yes --cfg fsyn_pipe_async_slack_threshold=-2147483648 --cfg fsyn_overuse_ratio=9.5e-1 --cfg fsyn_stress_icp=0"

run_case_rows

# A switch named only in the environment is not the command line's: not checked.
mkdir "$work/environment" && cd "$work/environment" || exit 1
# shellcheck disable=SC2086
env fsyn_enable_new_retimng=on "$prog" $pipeline --retime "" >out.txt 2>err.txt || { cat err.txt; fail "environment: exit $?"; }
# A value in the environment is not the command line's: it runs, keeping the
# default with one warning line (the switch is read more than once).
mkdir "$work/environment_value" && cd "$work/environment_value" || exit 1
# shellcheck disable=SC2086
env PHYSOPT_CFG_fsyn_use_smart_tainting=enable "$prog" $pipeline --retime "" >out.txt 2>err.txt || { cat err.txt; fail "environment: exit $?"; }
grep -q '^internal errors: 0$' out.txt || fail "environment: $(grep '^internal errors' out.txt)"
want="warning: switch fsyn_use_smart_tainting: 'enable' $on_off; it keeps its default on"
[ "$(grep -c '^warning: switch' err.txt)" -eq 1 ] && grep -qxF "$want" err.txt ||
    { cat err.txt; fail "environment: not one line: $want"; }
echo passed
