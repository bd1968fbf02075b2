#!/bin/sh
# Checks the tables of docs/reference.md and the README's family table
# against the code, so that neither goes stale:
#   - the algorithm names are exactly the engine's short names;
#   - the parameter keys are the rows of the code's table
#     (host/ruve_host_settings.cpp), which physopt_run checks a user's names
#     against: every key an algorithm reads is a row there, and every row is
#     read; the defaults of the keys that set one member are that member's
#     (the switches are compared with their tables by a C++ test,
#     tests/host/test_ruve_host_reference_switches.cpp);
#   - each algorithm's defaults of NP, ICP_AT_END, FOM and RESTORE_NETLIST
#     are those its init_algo sets;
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

# ---- The code's table of parameter keys ----
# host/ruve_host_settings.cpp holds one row a line: {"A", "B", ...}.
settings=$src/host/ruve_host_settings.cpp
q='"\([^"]*\)"'
code_key_rows=$(sed -n "s/^ *{$q, $q, $q, $q, $q},\{0,1\}\$/\1|\2|\3|\4|\5/p" "$settings")
[ "$(echo "$code_key_rows" | grep -c .)" -ge 50 ] || fail "fewer than 50 parameter keys read from $settings"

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
same "parameter keys" "$code_key_rows" "$( { cells "key " "*"; cells "algorithm    | key"; } )"

# ---- Every key the engine reads is in the code's table, and every row is read ----
# The readers: the driver's parameter(), retiming's param(), the helpers
# parameter_value(), value_of() and text_of() (RESYN's read_double and
# read_int through it), UTIL's given(), and get_parameter_value() itself.
reads=$(grep -HoE '(param|parameter|parameter_value|value_of|text_of|read_double|read_int|given|get_parameter_value)\(([a-z_]+, *)?"[A-Z][A-Z_0-9]*"' \
            "$src"/db/ruve/*.cpp | sed -E 's|^.*/ruve_([a-z0-9_]*)\.cpp:.*"([A-Z][A-Z_0-9]*)"$|\1 \2|' | sort -u)
[ -n "$reads" ] || fail "no parameter reads found in the engine"
# Each source file's algorithm, by its name; a read anywhere else fails.
algorithm_of_file() {
    case $1 in
    algorithm_base) echo "*" ;; retiming*|rtm*) echo RTM ;; bdd_syn*) echo BDD_SYN ;; resyn*) echo RESYN ;;
    rep|rep_*) echo REP ;; rwr*) echo RWR ;; resplit*) echo RESPLIT ;; save_restore*) echo SAVE_RESTORE ;;
    manual*) echo MANUAL ;; util*) echo UTIL ;; *) echo "" ;;
    esac
}
read_rows=$(echo "$reads" | while read -r file key; do
    algorithm=$(algorithm_of_file "$file")
    [ -n "$algorithm" ] || { echo "FAIL: ruve_$file.cpp reads the key $key: add its algorithm to this check" >&2; exit 1; }
    echo "$algorithm|$key"
done) || exit 1
table_rows=$(echo "$code_key_rows" | cut -d'|' -f1,2)
echo "$read_rows" | while IFS='|' read -r algorithm key; do
    echo "$table_rows" | grep -qxF "$algorithm|$key" || echo "$table_rows" | grep -qxF "*|$key" ||
        { echo "FAIL: $algorithm reads the key $key, which host/ruve_host_settings.cpp does not list" >&2; exit 1; }
done || exit 1
echo "$table_rows" | while IFS='|' read -r algorithm key; do
    echo "$read_rows" | grep -qxF "$algorithm|$key" ||
        { echo "FAIL: host/ruve_host_settings.cpp lists $algorithm's key $key, which no source of it reads" >&2; exit 1; }
done || exit 1
# A new way of reading a key (a lookup with a key that is not a literal)
# must be one of the readers above.
lookups=$(grep -lE 'get_parameter_value\([^"]' "$src"/db/ruve/*.cpp | sed 's|.*/||' | sort | tr '\n' ' ')
[ "$lookups" = "ruve_algorithm_base.cpp ruve_bdd_syn.cpp ruve_rep.cpp ruve_resyn.cpp ruve_retiming.cpp ruve_rwr.cpp ruve_util.cpp " ] ||
    fail "parameter lookups by a computed key in [$lookups]: teach this check the new reader"

# ---- Defaults the page gives, against the members they set ----
# ALGORITHM:KEY:SOURCE:MEMBER: the default (its first word) is the member's
# first initial value in the source (a member initialiser or an assignment).
for entry in RTM:PALPHA:retiming.cpp:m_param_alpha RTM:PEXIT:retiming.cpp:m_param_exit \
             RTM:PBETA:retiming.cpp:m_param_beta RTM:SMINPASS:retiming.cpp:m_param_min_passes \
             RTM:PCLOSE:retiming.cpp:m_close_margin RTM:MAX_AGE:retiming.cpp:m_max_register_age \
             RTM:GI:retiming.cpp:m_greedy_iterations RTM:RF:retiming.cpp:m_rotation_factor RTM:TRADE:retiming.cpp:m_trade \
             RTM:STHR:retiming.cpp:m_skew_threshold \
             BDD_SYN:I:bdd_syn.h:m_max_iterations BDD_SYN:SRB:bdd_syn.h:m_sr_bgn BDD_SYN:SRE:bdd_syn.h:m_sr_end \
             BDD_SYN:MN:bdd_syn.h:m_max_bdd_nodes BDD_SYN:MV:bdd_syn.h:m_max_bdd_vars \
             BDD_SYN:ME:bdd_syn.h:m_max_expansions BDD_SYN:SRF:bdd_syn.h:m_sr_factor \
             BDD_SYN:AAB:bdd_syn.h:m_area_accept_bgn BDD_SYN:AAE:bdd_syn.h:m_area_accept_end \
             RWR:CF:rwr.cpp:m_criticality_exponent RWR:OF:rwr.cpp:m_worst_gain_weight \
             REP:MM:rep.cpp:m_max_moves REP:PC_MAX_OPS:rep.cpp:m_pc_max_ops REP:PC_MAX_LAB_USAGE:rep.cpp:m_pc_max_lab_usage \
             UTIL:RAND_SEED:util.cpp:m_rand_seed UTIL:LLT_NUM_MOVES:util.cpp:m_llt_num_moves \
             UTIL:LLT_PROB_PORT_SWAP:util.cpp:m_llt_prob_port_swap UTIL:LLT_PROB_CLR_REMOVE:util.cpp:m_llt_prob_clr_remove \
             UTIL:LLT_PROB_PRS_REMOVE:util.cpp:m_llt_prob_prs_remove \
             UTIL:LLT_PROB_DATA_EN_REMOVE:util.cpp:m_llt_prob_data_en_remove \
             UTIL:LLT_PROB_DOM_SWITCH:util.cpp:m_llt_prob_dom_switch; do
    algorithm=${entry%%:*} rest=${entry#*:}; key=${rest%%:*} rest=${rest#*:}; file=${rest%%:*} member=${rest#*:}
    page=$(cells "algorithm    | key" | awk -F'|' -v a="$algorithm" -v k="$key" '$1 == a && $2 == k { split($3, w, " "); print w[1] }')
    code=$(grep -oE "$member(\(| = )[^);]*" "$src/db/ruve/ruve_$file" | head -1 | sed -E "s/^$member(\(| = )//; s/f\$//")
    [ -n "$page" ] && [ "$page" = "$code" ] || fail "$algorithm key $key: default '$page' on the page, '$code' in the code"
done

# ---- Each algorithm's defaults of the common keys (its init_algo) ----
table "algorithm    | source file" | awk -F'|' '{ for (i = 2; i <= 7; ++i) gsub(/^ +| +$/, "", $i); print $3, $4, $5, $6, $7 }' |
while read -r file np icp fom restore; do
    [ -f "$src/db/ruve/$file" ] || { echo "FAIL: no engine source $file" >&2; exit 1; }
    code=$(sed -n '/::init_algo(int& np/,/^}/p' "$src/db/ruve/$file" |
        grep -oE 'if \((np|icp_at_end|fom|restore_netlist) == -1(\.0)?\) [a-z_]* = [^;]*;' |
        sed -E 's/if \(([a-z_]*) == -1(\.0)?\) [a-z_]* = (.*);/\1=\3/' | awk -F= '!seen[$1]++')
    value() { v=$(echo "$code" | sed -n "s/^$1=//p"); echo "${v:--}"; }
    got="$(value np) $(value icp_at_end) $(value fom) $(value restore_netlist)"
    [ "$got" = "$np $icp $fom $restore" ] || { echo "FAIL: $file: defaults '$np $icp $fom $restore' on the page, '$got' in the code" >&2; exit 1; }
done || exit 1
[ "$(table "algorithm    | source file" | grep -c .)" -ge 17 ] || fail "the defaults table lacks algorithms"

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
