#!/bin/sh
# What physopt_run tells a user who trips, one CASE a row:
#   refusals: a --family that is no code lists the codes with their names (a
#     family given by its name is told its code), and "--name=value" of an
#     option is told to write "--name value" (a switch without a value that
#     it takes none): each exit 2, exactly the message, nothing on standard
#     output.
#   two_models: a BLIF whose second model has contents prints a note naming
#     the model not read (and the one read); a black-box declaration after
#     the top model, which the import reads, gives none.
#   place_labs: --place prints the LABs it placed on every family, family 51
#     among them (whose engine's chip map stays empty after the placement).
#   saturated: a 1000-LUT chain at 10,000,000 ps per LUT and connection,
#     timed at 2147483647 ps: every figure that saturated is followed by a
#     note saying so, the gain of the retiming is "none" (no difference of a
#     saturated figure), and no printed figure leaves the analyser's range.
# Usage: run_physopt_user_messages.sh CASE PROGRAM SOURCE_DIR WORK_DIR
case_name=$1; prog=$2; src=$3; work=$4
. "$(dirname "$0")/physopt_run_helpers.sh"
fail() { echo "FAILED: $*"; exit 1; }
fx=$src/tests/host/fixtures
enter_work

case $case_name in
refusals)
    families="the families: 6 belvick, 12 poma, 13 sorrin, 27 dorrel, 38 vexan, 39 poma ii, 43 vexan ii, 45 vexan iii, 46 vexan iv, 51 kesmin"
    cases="2#family 7 is not supported ($families)#--family 7 --blif $fx/accumulator.blif
2#family 99999 is not supported ($families)#--family 99999 --blif $fx/accumulator.blif
2#invalid family 'poma': give its code, '--family 12' ($families)#--family poma --blif $fx/accumulator.blif
2#invalid family 'Poma II': give its code, '--family 39' ($families)#--family 'Poma II' --blif $fx/accumulator.blif
2#invalid family 'x12' ($families)#--family x12 --blif $fx/accumulator.blif
2#unknown option '--family=12': write '--family 12' (the value after a space)#--family=12 --blif $fx/accumulator.blif
2#unknown option '--seed=3': write '--seed 3' (the value after a space)#--family 12 --seed=3 --blif $fx/accumulator.blif
2#unknown option '--retime=': write '--retime \"\"' (the value after a space)#--family 12 --retime= --blif $fx/accumulator.blif
2#unknown option '--timing=on': '--timing' takes no value#--family 12 --timing=on --blif $fx/accumulator.blif
2#unknown option '--timng=on'#--family 12 --timng=on --blif $fx/accumulator.blif"
    run_case_rows
    ;;
two_models)
    top='.model top\n.inputs a b\n.outputs y\n.names a b y\n11 1\n.end\n'
    printf "$top"'.model second\n.inputs c\n.outputs z\n.names c z\n0 1\n.end\n' >two.blif
    printf "$top"'.model box\n.inputs c\n.outputs z\n.blackbox\n.end\n' >box.blif
    run two --family 12 --blif "$PWD/two.blif"
    [ $status -eq 0 ] || fail "two models: exit status $status: $(cat two/err.txt)"
    want="note: $PWD/two.blif:7: model 'second' is not read: only the first model of a file, 'top', is imported (with the black boxes it instantiates)"
    [ "$(grep '^note: ' two/out.txt)" = "$want" ] || fail "two models: not the note: $(grep '^note: ' two/out.txt)"
    grep -q '^luts: 1$' two/out.txt || fail "two models: not the top model's one LUT: $(grep '^luts' two/out.txt)"
    run box --family 12 --blif "$PWD/box.blif"
    [ $status -eq 0 ] || fail "black box: exit status $status: $(cat box/err.txt)"
    grep '^note: ' box/out.txt && fail "a black-box declaration gave a note"
    echo "$want"
    ;;
place_labs)
    for family in 6 12 13 27 38 39 43 45 46 51; do
        run p$family --family "$family" --blif "$fx/mult16.blif" --place
        [ $status -eq 0 ] || fail "family $family: exit status $status: $(cat p$family/err.txt)"
        labs=$(value 'labs in use' p$family)
        [ -n "$labs" ] && [ "$labs" -gt 0 ] || fail "family $family: labs in use: '$labs'"
        echo "family $family: labs in use: $labs"
    done
    ;;
saturated)
    awk 'BEGIN { print ".model chain"; print ".inputs clk a"; print ".outputs y"; print ".latch a r0 re clk 0";
                 prev = "r0"; for (i = 0; i < 1000; i++) { printf ".names %s n%d\n0 1\n", prev, i; prev = "n" i }
                 printf ".latch %s y re clk 0\n.end\n", prev }' >chain.blif
    printf 'cell lut default 10000000\ninterconnect_nominal 10000000\ninterconnect_placed nominal\n' >big.dm
    note="saturated: the timing analyser holds every figure within -2147483646 to 2147483646 ps, and the true one lies there or beyond it"
    run timing --family 12 --blif "$PWD/chain.blif" --delay-model "$PWD/big.dm" --period 2147483647 --timing --bounds
    [ $status -eq 0 ] || fail "timing: exit status $status: $(cat timing/err.txt)"
    for figure in 'worst slack' 'retiming lb fom' 'bdd lb fom' 'optimal skew fom'; do
        value=$(value "$figure" timing)
        [ "$value" = -2147483646 ] || fail "timing: $figure: $value"
        grep -A1 "^$figure: " timing/out.txt | tail -1 | grep -qxF "note: $figure -2147483646 $note" ||
            fail "timing: no note after '$figure': $(grep -A1 "^$figure: " timing/out.txt)"
    done
    run retime --family 12 --blif "$PWD/chain.blif" --delay-model "$PWD/big.dm" --period 2147483647 --retime ""
    [ $status -eq 0 ] || fail "retime: exit status $status: $(cat retime/err.txt)"
    for figure in fom_before fom_placed_before fom_after; do
        grep -A1 "^$figure: " retime/out.txt | tail -1 | grep -qxF "note: $figure $(value $figure retime) $note" ||
            fail "retime: no note after '$figure': $(grep -A1 "^$figure: " retime/out.txt)"
    done
    grep -q '^gain: fom none ' retime/out.txt || fail "retime: $(grep '^gain: ' retime/out.txt)"
    # No figure printed outside the analyser's range (nor wrapped past it);
    # the period is the one given.
    wide=$(grep -h -v '^note: no clock file ' timing/out.txt retime/out.txt | grep -o -E -e '-?[0-9]{10,}' |
        awk '$1 > 2147483646 || $1 < -2147483646')
    [ -z "$wide" ] || fail "a figure outside the range: $wide"
    grep -E '^(worst slack|gain|fom_after): ' timing/out.txt retime/out.txt
    ;;
*) fail "unknown case $case_name" ;;
esac
rm -rf "$work"
