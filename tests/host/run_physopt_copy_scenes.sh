#!/bin/sh
# The cells the logic-to-RAM mapping and the shift-register shortening make
# from the design's own (address and control registers, counters) compute
# what those compute, on scenes that change their states, in a folder of
# its own:
#   PROGRAM SRC_DIR WORK_DIR FAMILY INPUT SCENE JOB
# INPUT (a BLIF, imported on FAMILY, or a netlist below SRC_DIR) edited as
# SCENE says: "power-up-high" (every other register powers up high) or
# "inverted" (every other LUT cell reads its driven data inputs inverted).
# JOB "ram": --ram-map "NI=1:FOM=-50000" makes a memory; "shift": the
# skew-driven retiming at 1500 ps shortens a shift register.  A clean end:
# exit 0, "sim_check: ok" and "internal errors: 0".
. "$(dirname "$0")/physopt_run_helpers.sh"
prog=$1; src=$2; work=$3; family=$4; input=$5; scene=$6; job=$7
enter_work
case $input in
*.blif)
    "$prog" --family "$family" --blif "$src/$input" --save in.cdb > save.out 2>&1 || { cat save.out; exit 1; } ;;
*)
    cp "$src/$input" in.cdb || exit 1
    [ ! -f "$src/$input.clocks" ] || cp "$src/$input.clocks" scene.cdb.clocks || exit 1 ;;
esac
awk -v scene="$scene" '
$1 == "atom" {
    reg = $3 ~ /_FF$/ || / reg_out=/; lut = $3 ~ /LCELL/ && / lut=/
    if (lut) ++luts
    if (scene == "power-up-high" && reg && ++regs % 2 == 1) {
        sub(/ power_up=[0-9]/, ""); sub(/ setup/, " power_up=1 setup"); ++edited
    }
    invert = scene == "inverted" && lut && luts % 2 == 1
    print; next
}
invert && $1 == "in" && $3 ~ /^DB_DATA_[A-F]$/ && $4 ~ /^src=/ && !/ inv( |$)/ { print $0 " inv"; ++edited; next }
{ print }
END { if (!edited) { print "nothing edited" > "/dev/stderr"; exit 1 } }' in.cdb > scene.cdb || exit 1
case $job in
ram)
    run 1 --family "$family" --netlist ../scene.cdb --ram-map "NI=1:FOM=-50000" --measure
    clean_end 1/out.txt
    [ "$(value memories_created 1)" -gt 0 ] || { echo "no memory made"; exit 1; }
    echo "memories_created: $(value memories_created 1)" ;;
shift)
    run 1 --family "$family" --netlist ../scene.cdb --compile --measure --period 1500 --trace \
        --test-string "RTM(SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1)|"
    clean_end 1/out.txt
    grep -q 'Reducing shift register' 1/out.txt || { echo "no shift register shortened"; exit 1; }
    echo "a shift register shortened" ;;
*) echo "unknown job $job"; exit 2 ;;
esac
exit 0
