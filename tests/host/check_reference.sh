#!/bin/sh
# Checks the tables of docs/reference.md and the README's family table
# against the code, so that neither goes stale:
#   - the algorithm names are exactly the engine's short names;
#   - the parameter keys, the algorithms' defaults of the common keys and the
#     switches are compared with their tables by C++ tests
#     (tests/ruve/test_ruve_parameter_keys.cpp with the engine's key table,
#     tests/host/test_ruve_host_reference_switches.cpp with the switch tables);
#   - the families of resplitting and ram are the engine's resplit families,
#     and, where the program keeps a table of where each optimisation runs,
#     its cluster-retry and family-51 marks agree with the page;
#   - the clock and netlist examples the page shows are the example files;
#   - every family row of the README names the code's family name, LUT size
#     and expert, and the rows are exactly the families physopt_run takes.
# Usage: check_reference.sh SOURCE_DIR
src=$1
ref=$src/docs/reference.md
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$ref" ] || fail "no $ref"

# The rows of the page's table whose header starts with $1 (first column, then the rest).
table() {
    awk -v head="$1" '
        index($0, "| " head) == 1 { on = 1; getline; next }
        on && !/^\|/ { exit }
        on { print }' "$ref"
}

# ---- Algorithm names ----
code_names=$(sed -n '/s_FSYN_ALGORITHM_SHORT_NAMES\[NUM_FSYN_ALGORITHMS + 1\] = {/,/};/p' "$src/db/ruve/ruve_expert.cpp" |
    grep -o '"[A-Z_]*"' | tr -d '"' | grep . | sort | tr '\n' ' ')
page_names=$(table "name " | awk -F'|' '{ gsub(/ /, "", $2); print $2 }' | sort | tr '\n' ' ')
[ -n "$code_names" ] || fail "no algorithm names found in the engine"
[ "$code_names" = "$page_names" ] || fail "algorithm names: code [$code_names], page [$page_names]"


# ---- The example files the page shows are the files themselves ----
# The first indented block under heading $1, without its indent.
shown() {
    awk -v head="$1" '$0 == head { on = 1; next } on && /^#/ { exit }
                      on && /^    / { sub(/^    /, ""); print; seen = 1; next } on && seen { exit }' "$ref"
}
for pair in "### The clock file:examples/mac_ram_blv.cdb.clocks" "### The netlist file:examples/pipeline_poma_k4.cdb"; do
    head=${pair%%:*} file=$src/${pair#*:}
    block=$(shown "$head")
    [ -n "$block" ] || fail "no example under '$head'"
    [ "$block" = "$(head -n "$(echo "$block" | wc -l)" "$file")" ] || fail "the example under '$head' is not the start of ${pair#*:}"
done

# ---- Optimisations by flow and family ----
resplit_code=$(sed -n '/^bool RUVE_EXPERT::is_resplit_family/,/^}/p' "$src/db/ruve/ruve_expert.cpp" | grep -o 'case [0-9]*' |
    awk '{ print $2 }' | sort -n | tr '\n' ' ')
[ -n "$resplit_code" ] || fail "no resplit families found in the engine"
for item in resplitting ram; do
    row=$(table "item " | grep "^| $item ")
    families=$(echo "$row" | awk -F'|' '{ print $4 }' | tr -c '0-9\n' ' ' | tr ' ' '\n' | grep . | sort -n | tr '\n' ' ')
    [ "$families" = "$resplit_code" ] || fail "$item: families [$families], the engine's [$resplit_code]"
done
needs=$(sed -n '/k_optimization_needs\[\] = {/,/};/p' "$src/host/ruve_host_flow_options.cpp" |
    grep -o '{ACF_[A-Z_]*, "[a-z]*", [a-z]*, [a-z]*}' | sed 's/{ACF_[A-Z_]*, "\([a-z]*\)", \([a-z]*\), \([a-z]*\)}/\1 \2 \3/')
echo "$needs" | while read -r item retry not51; do
    [ -n "$item" ] || continue
    row=$(table "item " | grep "^| $item ")
    [ -n "$row" ] || { echo "FAIL: the program's optimisation $item has no row" >&2; exit 1; }
    case "$row" in *--cluster-retry*) page_retry=true ;; *) page_retry=false ;; esac
    case "$row" in *"but 51"*) page_51=true ;; *) page_51=false ;; esac
    [ "$retry" = "$page_retry" ] || { echo "FAIL: $item: cluster-retry $retry in the program, $page_retry on the page" >&2; exit 1; }
    # A cluster-retry item runs on no family outside the resplit families (51 among them).
    [ "$not51" = "$page_51" ] || [ "$retry" = true ] ||
        { echo "FAIL: $item: never on 51 $not51 in the program, $page_51 on the page" >&2; exit 1; }
done || exit 1

# ---- The README's family table ----
readme=$src/README.md
rows=$(awk '/^\| code +\| name/ { on = 1; getline; next } on && !/^\|/ { exit } on { print }' "$readme")
[ -n "$rows" ] || fail "no family table in the README"
echo "$rows" | awk -F'|' '{ for (i = 2; i <= 7; ++i) gsub(/^ +| +$/, "", $i); print $2 "|" $3 "|" $4 "|" $7 }' |
while IFS='|' read -r code name lut expert; do
    enum=$(grep -E "DEV_FAMILY_[A-Z_]+ = $code," "$src/suite/dev/dev.h" | sed 's/.*\(DEV_FAMILY_[A-Z_]*\) = .*/\1/')
    [ -n "$enum" ] || { echo "FAIL: family $code: no such family code" >&2; exit 1; }
    upper=$(echo "$name" | tr 'a-z' 'A-Z')
    grep -qE "\{$enum, \"$upper\", $lut," "$src/suite/dev/dev.cpp" ||
        { echo "FAIL: family $code: the code names $enum, not \"$upper\" with $lut-input LUTs" >&2; exit 1; }
    grep -qE "case $code:.*RUVE_EXPERT_$expert>" "$src/db/ruve/ruve_family_factory.cpp" ||
        { echo "FAIL: family $code: its expert is not $expert" >&2; exit 1; }
done || exit 1
codes=$(echo "$rows" | awk -F'|' '{ gsub(/ /, "", $2); printf "%s%s", sep, $2; sep = ", " }')
help_codes=$(grep -o 'device family code ([0-9, ]*)' "$src/host/ruve_host_run.cpp" | sed 's/.*(\(.*\))/\1/')
[ "$codes" = "$help_codes" ] || fail "README families [$codes], physopt_run's [$help_codes]"
echo "ok: reference tables agree with the code"
