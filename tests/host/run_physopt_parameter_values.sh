#!/bin/sh
# The values a user gives the algorithms' parameter keys (in --retime,
# --ram-map, --pipe-async, --test-string and a tune string given with
# --cfg) are checked against the engine's key table before anything is
# loaded: a value not of its key's kind (integers plain decimals that fit an
# int, reals plain decimals) or outside its range (the slack ratios, shares
# and probabilities 0 to 1, -1 still "not given" for SRT and SRT_PER and
# the driver's counts, in any plain form such as -1.0 or -01, but not for
# BDD_SYN's I, whose default is 4) is refused with exit 2, nothing on
# standard output and one line naming the item (and so the algorithm), the
# key and whether the form or the number is wrong, and what it takes.  The
# host's flow rules read a value as the engine does: BEST=01 and PC_MODE=01
# are BEST=1 and PC_MODE=1, refused where those are.  The accepted forms run
# (exit 0, sim_check ok).
# Usage: run_physopt_parameter_values.sh PROGRAM SOURCE_DIR WORK_DIR
prog=$1; src=$2; work=$3
fail() { echo "FAILED: $*"; exit 1; }
. "$src/tests/host/physopt_run_helpers.sh"
case_row_netlists
int="a plain decimal integer (-2147483648 to 2147483647)"

# STATUS#MESSAGE (the first line of a refusal, after "physopt_run: ")#ARGUMENTS
cases='2#invalid test string item '"'"'RTM(RESTORE_NETLIST=1:SMINPASS=4x)'"'"' (SMINPASS=4x not a plain decimal integer: '"$int"')#$pipeline --retime "SMINPASS=4x"
2#invalid test string item '"'"'RTM(STHR=-2147483649)'"'"' (STHR=-2147483649 out of range: '"$int"')#$pipeline --compile --test-string "RTM(STHR=-2147483649)"
2#invalid test string item '"'"'UTIL(RAND_SEED=4294967546)'"'"' (RAND_SEED=4294967546 out of range: '"$int"')#$pipeline --compile --test-string "UTIL(RAND_SEED=4294967546)"
2#invalid test string item '"'"'RTM(RESTORE_NETLIST=1:PALPHA=0.2x)'"'"' (PALPHA=0.2x not a plain decimal: a plain decimal)#$pipeline --retime "PALPHA=0.2x"
2#invalid test string item '"'"'RAM_MAP(NI=1:FOM=1e-3)'"'"' (FOM=1e-3 not a plain decimal: a plain decimal, or SMALL_DOUBLE)#$counter --ram-map "NI=1:FOM=1e-3"
2#invalid test string item '"'"'PIPE_ASYNC(NI=1:EFFORT=fast)'"'"' (EFFORT=fast not a plain decimal: a plain decimal)#$resets --pipe-async "NI=1:EFFORT=fast"
2#invalid test string item '"'"'TEST(NP=1:SRT=1.5)'"'"' (SRT=1.5 out of range: a plain decimal 0 to 1, or -1 for the default)#$pipeline --compile --test-string "TEST(NP=1:SRT=1.5)"
2#invalid test string item '"'"'TEST(SRT_PER=-0.5)'"'"' (SRT_PER=-0.5 out of range: a plain decimal 0 to 1, or -1 for the default)#$pipeline --compile --test-string "TEST(SRT_PER=-0.5)"
2#invalid test string item '"'"'BDD_SYN(SRB=2)'"'"' (SRB=2 out of range: a plain decimal 0 to 1)#$pipeline --compile --test-string "|BDD_SYN(SRB=2)"
2#invalid test string item '"'"'RESYN(ASRX=-1)'"'"' (ASRX=-1 out of range: a plain decimal 0 to 1)#$pipeline --compile --test-string "RESYN(ASRX=-1)"
2#invalid test string item '"'"'UTIL(LLT_PROB_DOM_SWITCH=2)'"'"' (LLT_PROB_DOM_SWITCH=2 out of range: a plain decimal 0 to 1)#$pipeline --compile --test-string "UTIL(LLT_PROB_DOM_SWITCH=2)"
2#invalid tune string fsyn_tune_work_string_early='"'"'RTM(STHR=4294967546)'"'"': invalid test string item '"'"'RTM(STHR=4294967546)'"'"' (STHR=4294967546 out of range: '"$int"')#--family 27 --netlist $ex/parity_dorrel_k6.cdb --compile --cfg fsyn_tune_strings=on --cfg "fsyn_tune_work_string_early=RTM(STHR=4294967546)"
2#invalid test string item '"'"'BDD_SYN(I=-1)'"'"' (I=-1 out of range: a plain decimal 0 to 10000)#$pipeline --compile --test-string "|BDD_SYN(I=-1)"
2#invalid test string item '"'"'REP(MM=3x)'"'"' (MM=3x not a plain decimal integer: '"$int"')#$pipeline --compile --test-string "REP(MM=3x)"
2#invalid test string item '"'"'SAVE_RESTORE(BEST=01)'"'"' (BEST=1 restores a netlist an earlier SAVE_RESTORE saved: none before it saves one, and one with NP=0 or NI=0 saves nothing)#$pipeline --compile --test-string "SAVE_RESTORE(BEST=01)|"
2#invalid test string item '"'"'REP(PC_MODE=01)'"'"' (REP with PC_MODE=1 runs in the post-clustering flow only, the middle part of three)#$pipeline --compile --test-string "REP(PC_MODE=01)|"
0##$pipeline --retime "SRT=-1:PALPHA=0.3:STHR=-2147483648"
0##$pipeline --compile --measure --test-string "TEST(NP=1:SRT=-1.0)|RTM(NP=-01:NI=2:SRT_PER=-1.00)"
0##$pipeline --compile --measure --test-string "TEST(NP=1:SRT_PER=0.5:EFFORT=.5)|RTM(NI=2:SRT=0:FOM=SMALL_DOUBLE)"'

run_case_rows
echo passed
