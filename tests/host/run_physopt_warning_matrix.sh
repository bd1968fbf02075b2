#!/bin/sh
# The requests a compile names as not carried out, against what it runs.
#   parts PROGRAM SOURCE_DIR WORK_DIR: one TEST() item in every part position
#     of every test-string form, on families 6, 12, 27, 46 and 51, with and
#     without --cluster-retry: the item starts ("runs"), or one "warning:"
#     line names its part and why it will not run ("warns PART"), never both,
#     or the run is refused with status 2 ("refused post-clustering": only
#     where the post-clustering flow cannot run with the options).  Each cell's outcome
#     is the one tests/host/fixtures/warning_matrix_parts.txt lists for it.
#   effort PROGRAM SOURCE_DIR WORK_DIR: --optimize retiming at each effort on
#     families 6, 12, 13, 39 (whose efforts run different scripts: no line)
#     and 27, 51 (whose scripts read no effort: "--effort E has no effect").
mode=$1; prog=$2; src=$3; work=$4
. "$(dirname "$0")/physopt_run_helpers.sh"
case $prog in /*) ;; */*) prog=$PWD/$prog ;; esac
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
blif=$src/examples/fixture_a_poma_k4.blif
failed=0
case $mode in
parts)
    # One line per cell: TEXT FAMILY RETRY OUTCOME, as the table lists them.
    for text in "TEST()" "TEST()|" "|TEST()" "TEST()||" "|TEST()|" "||TEST()" \
                "TEST()|||" "|TEST()||" "||TEST()|" "|||TEST()"; do
        for family in 6 12 27 46 51; do
            for retry in "" --cluster-retry; do
                # shellcheck disable=SC2086
                "$prog" --family "$family" --blif "$blif" --delay-model unit --period 2000 --compile $retry \
                    --test-string "$text" >out.txt 2>err.txt
                status=$?
                cell="$text $family ${retry:-no-retry}"
                warned=$(grep "^warning: the test string's .* part 'TEST()' will not run: ." out.txt)
                started=$(grep -c "ALGO_START: Starting physical synthesis algorithm test algorithm" out.txt)
                cell_outcome "$cell" "$warned" "$started" \
                    "warns $(echo "$warned" | sed "s/^warning: the test string's \(.*\) part 'TEST()' .*/\1/")" \
                    "^physopt_run: invalid test string item 'TEST()' (the post-clustering flow does not run with " \
                    post-clustering
            done
        done
    done 2>&1 >outcomes.txt
    same_as_table outcomes.txt "$src/tests/host/fixtures/warning_matrix_parts.txt"
    echo "$(grep -c ' runs$' outcomes.txt) cells run, $(grep -c ' warns ' outcomes.txt) warn, $(grep -c ' refused ' outcomes.txt) refused"
    ;;
effort)
    for family in 6 12 13 39 27 51; do
        for effort in normal fast extra; do
            out=$("$prog" --family "$family" --blif "$blif" --delay-model unit --period 2000 --compile \
                --optimize retiming --effort "$effort" 2>&1)
            status=$?
            line=$(echo "$out" | grep '^warning: --effort')
            case $family in
            27|51) want="warning: --effort $effort has no effect: the family-$family expert runs the same scripts at every effort" ;;
            *) want= ;;
            esac
            if [ $status -ne 0 ] || [ "$line" != "$want" ]; then
                echo "FAILED: family $family --effort $effort: exit $status, '$line', expected '$want'"; failed=1
            else
                echo "family $family --effort $effort: ${line:-no line}"
            fi
        done
    done
    ;;
*)
    echo "FAILED: unknown mode $mode"; exit 1
    ;;
esac
cd / && rm -rf "$work"
exit $failed
