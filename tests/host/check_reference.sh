#!/bin/sh
# Checks the tables of docs/reference.md and the README's family table
# against the code, so that neither goes stale:
#   - the algorithm names are exactly the engine's short names;
#   - the switches are the rows of the code's table
#     (host/ruve_host_settings.cpp), which physopt_run checks a user's names
#     against: every switch the engine, the host and the suite read is a row
#     there, and every row is read; each on/off and integer switch has the
#     default of its point of use (the parameter keys and the defaults of the
#     common keys are the engine's table, db/ruve/ruve_parameter_keys.cpp,
#     which the algorithms read through and tests/ruve/test_ruve_parameter_keys.cpp
#     compares with the page);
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

# ---- The code's table of switches ----
# host/ruve_host_settings.cpp holds one row a line: {"A", "B", ...}.
settings=$src/host/ruve_host_settings.cpp
q='"\([^"]*\)"'
code_switch_rows=$(sed -n "s/^ *{$q, $q, $q, $q},\{0,1\}\$/\1|\2|\3|\4/p" "$settings")
[ "$(echo "$code_switch_rows" | grep -c .)" -ge 100 ] || fail "fewer than 100 switches read from $settings"

# The cells of a page table's rows joined by "|", without their padding;
# $2, when given, goes in front of each row.
cells() {
    table "$1" | awk -F'|' -v lead="$2" '{
        out = lead
        for (i = 2; i < NF; ++i) { c = $i; gsub(/^ +| +$/, "", c); out = out (out == "" && lead == "" ? "" : "|") c }
        print out }'
}
# same WHAT CODE PAGE: the two row lists hold the same rows.
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
same() {
    printf '%s\n' "$2" | sort >"$tmp/code"
    printf '%s\n' "$3" | sort >"$tmp/page"
    cmp -s "$tmp/code" "$tmp/page" ||
        fail "$1: only in the code's table [$(comm -23 "$tmp/code" "$tmp/page")], only on the page [$(comm -13 "$tmp/code" "$tmp/page")]"
}
same "switches" "$code_switch_rows" "$(cells "switch ")"

# ---- Every switch the code reads is in the code's table, with its default ----
# The reads: cfg_is_on / cfg_get_value / cfg_get_int_value / cfg_is_set with
# a literal name, and the engine's helpers switch_text(), queue_manual_run()
# and the late tune string it chooses; the host's working-file switches and
# the tune strings it checks are names of the table's too.
code_dirs="$src/db $src/host $src/suite"
switch_reads=$( {
    grep -rhoE --include='*.cpp' --include='*.h' 'cfg_(is_on|get_value|get_int_value|is_set)\("[^"]+"(, *[^)]*)?\)' $code_dirs |
        sed -E 's/^cfg_([a-z_]*)\("([^"]*)"(, *(.*))?\)$/\2 \1 \4/'
    grep -rhoE --include='*.cpp' 'queue_manual_run\("[^"]+"' $code_dirs | sed -E 's/.*\("(.*)"/\1 is_on false/'
    grep -rhoE --include='*.cpp' '(switch_text\(|chosen = )"[^"]+"' $code_dirs | sed -E 's/.*"(.*)"/\1 get_value/'
    sed -n '/k_working_files\[\] = {/,/^};/p' "$src/host/ruve_host_working_files.cpp" | grep -oE ', "[^"]+"},' |
        sed -E 's/, "(.*)"},/\1 named/'
    grep -rhoE --include='*.cpp' 'CFG_SCOPED_OVERRIDE\("[^"]+"' "$src/db" "$src/host" | sed -E 's/.*\("(.*)"/\1 named/'
} | grep -v '^ ' | sort -u)
[ "$(echo "$switch_reads" | cut -d' ' -f1 | sort -u | grep -c .)" -ge 100 ] || fail "fewer than 100 switch reads found in the code"
echo "$switch_reads" | while read -r name how default; do
    row=$(echo "$code_switch_rows" | grep "^$name|") ||
        { echo "FAIL: the code reads the switch $name, which host/ruve_host_settings.cpp does not list" >&2; exit 1; }
    kind=$(echo "$row" | cut -d'|' -f2) value=$(echo "$row" | cut -d'|' -f3)
    case $how in
    is_on)
        case ${default:-false} in true) want=on ;; *) want=off ;; esac
        [ "$kind" = on/off ] && [ "$value" = "$want" ] ||
            { echo "FAIL: switch $name: '$kind' '$value' in the table, read as on/off with default $want" >&2; exit 1; } ;;
    get_int_value)
        [ "$kind" = integer ] && [ "$value" = "$default" ] ||
            { echo "FAIL: switch $name: '$kind' '$value' in the table, read as an integer with default $default" >&2; exit 1; } ;;
    esac
done || exit 1
echo "$code_switch_rows" | cut -d'|' -f1 | while read -r name; do
    echo "$switch_reads" | grep -q "^$name " || { echo "FAIL: the table lists the switch $name, which no code reads" >&2; exit 1; }
done || exit 1
# Names the host checks as tune strings are switches of the table too.
for name in $(sed -n '/ruve_host_tune_string_names() {/,/^}/p' "$src/host/ruve_host_flow_options.cpp" | grep -oE '"fsyn_[a-z_]+"' | tr -d '"'); do
    echo "$code_switch_rows" | grep -q "^$name|" || fail "the tune string $name is not in the switch table"
done
# A new way of reading a switch (a name that is not a literal) must be one
# of the helpers above: the files and counts of such reads are fixed.
computed=$(grep -rcE --include='*.cpp' --include='*.h' 'cfg_(is_on|get_value|get_int_value|is_set)\([^"]' $code_dirs |
    grep -v ':0$' | grep -v '/suite/cfg/' | sed "s|^$src/||" | sort | tr '\n' ' ')
[ "$computed" = "db/ruve/ruve_expert.cpp:1 db/ruve/ruve_expert_flow.cpp:1 host/physopt_run.cpp:1 host/ruve_host_flow_options.cpp:1 host/ruve_host_working_files.cpp:1 " ] ||
    fail "switch reads by a computed name in [$computed]: teach this check the new reader"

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
help_codes=$(grep -o 'device family code ([0-9, ]*)' "$src/host/physopt_run.cpp" | sed 's/.*(\(.*\))/\1/')
[ "$codes" = "$help_codes" ] || fail "README families [$codes], physopt_run's [$help_codes]"
echo "ok: reference tables agree with the code"
