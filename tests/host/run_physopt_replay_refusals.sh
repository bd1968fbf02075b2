#!/bin/sh
# Replays that must be refused: a log whose new cell's reference atom a node
# description deletes before the cell is inserted, a log whose new register
# no END_OF_LOG_PRINT closes, and logs with an entry the replay could not
# apply (a type it applies no entry of; a term of a port type that does not
# exist, that the atom's kind lacks, or that the atom holds already; an entry
# whose atom, term, index or field the replay could not use), found by the
# check of the whole log before any entry is applied.  Each ends with
# status 1, without "replay: ok", without writing --save and without a
# sanitizer report; a refused log in a compile (--read-log) is no internal error.
# Usage: run_physopt_replay_refusals.sh PROGRAM FIXTURE_DIR WORK_DIR
prog=$1; fixtures=$2; work=$3
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1

fail() { echo "FAILED: $*"; exit 1; }

# refused FAMILY BLIF LOG EXPECTED_MESSAGE [OPTION...]
refused() {
    family=$1; blif=$2; log=$3; message=$4; shift 4
    "$prog" --family "$family" --blif "$fixtures/$blif" --replay "$fixtures/$log" --save out.cdb "$@" >out.txt 2>err.txt
    status=$?
    cat out.txt err.txt
    [ $status -eq 1 ] || fail "$log: exit status $status, expected 1"
    grep -q '^replay: ok' out.txt && fail "$log: the replay was reported as done"
    grep -q -e 'Sanitizer' -e 'runtime error:' err.txt && fail "$log: sanitizer report"
    grep -qF -- "$message" err.txt || fail "$log: the messages lack: $message"
    [ ! -e out.cdb ] || fail "$log: out.cdb was written"
    [ -z "$(ls | grep -v -e '^out.txt$' -e '^err.txt$')" ] || fail "$log: files left: $(ls)"
}

refused 6 replay_deleted_reference.blif replay_deleted_reference.psl \
    "replay_deleted_reference.psl:3: STORE_NODE_INFO entry for c2 refused: it deletes the reference atom of"
refused 6 accumulator.blif replay_unclosed_insert.psl \
    "replay_unclosed_insert.psl:1: INSERT_ATOM entry for physopt|c2_NEW_REG10 refused: no END_OF_LOG_PRINT entry closes it"
refused 27 replay_one_lut.blif replay_unknown_type.psl \
    "replay_unknown_type.psl:2: UNUSED_4 entry for DUMMY_NAME refused: the replay applies no entry of type 4"
refused 27 replay_one_lut.blif replay_second_oterm.psl \
    "replay_second_oterm.psl:2: CREATE_OTERM entry for c2~comb refused: the atom has an output term of port type 8 already" \
    --place
refused 27 replay_one_lut.blif replay_oterm_on_pin.psl \
    "replay_oterm_on_pin.psl:2: CREATE_OTERM entry for c2 refused: a CDB_ATOM_DORREL_IO has no output port of type 8" \
    --place
refused 27 replay_one_lut.blif replay_iterm_port_missing.psl \
    "replay_iterm_port_missing.psl:2: CREATE_ITERM entry for c2~comb refused: a CDB_ATOM_DORREL_LCELL_COMB has no input port of type 6" \
    --place
refused 27 replay_one_lut.blif replay_iterm_no_port_type.psl \
    "replay_iterm_no_port_type.psl:2: CREATE_ITERM entry for c2~comb refused: 99999 is no input port type" --place
# The same term after an entry that named the pin already: the pin's kind
# holds whatever named it before.
refused 27 replay_one_lut.blif replay_oterm_on_pin_named_before.psl \
    "replay_oterm_on_pin_named_before.psl:3: CREATE_OTERM entry for c2 refused: a CDB_ATOM_DORREL_IO has no output port of type 8"
# A register the log inserts, given the same output term twice; a lut mask
# of a kind the replay has no rule for.
refused 6 replay_new_register.blif replay_new_register_second_oterm.psl \
    "replay_new_register_second_oterm.psl:3: CREATE_OTERM entry for physopt|n1_NEW_REG0 refused: the atom has an output term of port type 9 already"
refused 27 replay_and_not.blif replay_lutmask_type.psl \
    "replay_lutmask_type.psl:1: SET_LUTMASK entry for z~comb refused: 2147483647 is no lut-mask type (0, 1 or 2)" --place
# Entries checked against the atoms as the log makes and changes them: the
# term index of a one-slot port (on a register the log inserts, on a loaded
# cell), the kind of an inserted register, an input a tie or an edit needs,
# a node type the replay does not rebuild, a MAC setting on a logic cell, a
# usage outside the port types, a clock buffer the dorrel replay queues
# without an END_OF_LOG_PRINT that inserts it.
refused 27 replay_and_not.blif replay_register_term_index.psl \
    "replay_register_term_index.psl:3: CREATE_ITERM entry for physopt|z~comb_NEW_REG2 refused: a CDB_ATOM_DORREL_LCELL_FF has one input term of port type 6 (index 0), not index 1"
refused 27 replay_and_not.blif replay_lut_term_index.psl \
    "replay_lut_term_index.psl:2: CREATE_ITERM entry for z~comb refused: a CDB_ATOM_DORREL_LCELL_COMB has one input term of port type 11 (index 0), not index 1"
refused 27 replay_and_not.blif replay_register_lutmask.psl \
    "replay_register_lutmask.psl:3: SET_LUTMASK entry for physopt|z~comb_NEW_REG2 refused: a CDB_ATOM_DORREL_LCELL_FF has no LUT mask"
refused 27 replay_and_not.blif replay_tie_missing_input.psl \
    "replay_tie_missing_input.psl:2: ADD_REMOVE_CONNECTION_LCELL_COMB entry for z~comb refused: a CDB_ATOM_DORREL_LCELL_COMB has no input term of port type 14 for connection slot 3 (VCC)"
refused 27 replay_and_not.blif replay_iterm_missing.psl \
    "replay_iterm_missing.psl:2: SET_INVERT entry for z~comb refused: a CDB_ATOM_DORREL_LCELL_COMB has no input term of port type 14"
refused 27 replay_and_not.blif replay_node_type.psl \
    "replay_node_type.psl:2: STORE_NODE_INFO entry for z~comb refused: 2 is no node type the replay rebuilds (0 or 4)"
refused 27 replay_and_not.blif replay_mac_setting_on_lut.psl \
    "replay_mac_setting_on_lut.psl:2: SET_OUTPUT_PORT_CLOCK entry for z~comb refused: a CDB_ATOM_DORREL_LCELL_COMB is no MAC block"
refused 27 replay_and_not.blif replay_usage_type.psl \
    "replay_usage_type.psl:2: SET_USAGE_AS entry for z~comb refused: 99999 is no input port type"
refused 27 replay_and_not.blif replay_clkbuf_unclosed.psl \
    "replay_clkbuf_unclosed.psl:2: CONFIRM_CLKBUF entry for z_clk refused: no END_OF_LOG_PRINT entry closes it"
refused 27 replay_and_not.blif replay_boundary_port_name.psl \
    "replay_boundary_port_name.psl:2: SET_BOUNDARY_PORT_ID entry for z~comb refused: no boundary port is named z_bp"
# Node descriptions: a port code the rebuilt cell has no port for, a
# constant node with two outputs; a high-speed adder's port code, and the
# port type and index of an input its later entries name.
refused 27 replay_and_not.blif replay_node_port_code.psl \
    "replay_node_port_code.psl:2: STORE_NODE_INFO entry for z~comb refused: a CDB_ATOM_DORREL_LCELL_COMB has no input port of type 103 (port code 9)"
refused 27 replay_and_not.blif replay_constant_outputs.psl \
    "replay_constant_outputs.psl:2: STORE_NODE_INFO entry for z~comb refused: a constant node has one output, not 2"
refused 6 replay_new_register.blif replay_adder_port_code.psl \
    "replay_adder_port_code.psl:2: STORE_NODE_INFO entry for physopt|n1_hs refused: 5 is no port code of a high-speed adder"
refused 6 replay_new_register.blif replay_adder_input_port.psl \
    "replay_adder_input_port.psl:3: SET_INVERT entry for physopt|n1_hs refused: 18 is no input port type of a high-speed adder"
refused 6 replay_new_register.blif replay_adder_input_index.psl \
    "replay_adder_input_index.psl:3: SET_INVERT entry for physopt|n1_hs refused: the inputs of a high-speed adder have index 0, not 1"
# Output terms named by text, after entries that would have changed the
# netlist: a new cell's reference and a boundary port's source no term has;
# a new cell named outside the replay's hierarchy that a later entry names.
refused 6 replay_new_register.blif replay_insert_reference_unknown.psl \
    "replay_insert_reference_unknown.psl:4: INSERT_ATOM entry for physopt|n1_NEW_REG1 refused: no output term of the netlist or of the log's earlier entries has the name no_such_term"
refused 6 replay_new_register.blif replay_move_boundary_port_unknown.psl \
    "replay_move_boundary_port_unknown.psl:4: MOVE_BOUNDARY_PORT_ID entry for DUMMY_NAME refused: no output term of the netlist or of the log's earlier entries has the name no_such_term"
refused 6 replay_new_register.blif replay_insert_outside_root.psl \
    "replay_insert_outside_root.psl:4: CREATE_OTERM entry for other|n1_NEW_REG1 refused: the INSERT_ATOM entry of line 3 made that cell outside the hierarchy physopt, under another name"
# A node description (family 27 takes over the outputs it names) and a
# clock buffer's source, naming an output no term has.
refused 27 replay_and_not.blif replay_node_output_unknown.psl \
    "replay_node_output_unknown.psl:3: STORE_NODE_INFO entry for z~comb refused: no output term of the netlist or of the log's earlier entries has the name no_such_term (output 0)"
refused 27 replay_and_not.blif replay_clkbuf_source_unknown.psl \
    "replay_clkbuf_source_unknown.psl:3: CONFIRM_CLKBUF entry for z_clk refused: no output term of the netlist or of the log's earlier entries has the name no_such_term"

# A refused log in a compile (--read-log) is a failure with its reason, not
# also an internal error (of the check, or of a handler that refuses an
# entry naming an atom an earlier entry deleted).
# refused_in_compile FAMILY BLIF LOG EXPECTED_MESSAGE
refused_in_compile() {
    "$prog" --family "$1" --blif "$fixtures/$2" --read-log "$fixtures/$3" >out.txt 2>err.txt
    status=$?
    [ $status -eq 1 ] || fail "--read-log of $3: exit status $status, expected 1"
    grep -q '^internal errors: 0$' out.txt || fail "--read-log of $3: $(grep 'internal error' out.txt)"
    grep -qF -- "$4" err.txt || fail "--read-log of $3: the messages lack: $4"
    [ -z "$(ls | grep -v -e '^out.txt$' -e '^err.txt$')" ] || fail "--read-log of $3: files left: $(ls)"
}
refused_in_compile 27 replay_one_lut.blif replay_oterm_on_pin.psl "replay_oterm_on_pin.psl:2: CREATE_OTERM entry for c2 refused"
refused_in_compile 27 replay_and_not.blif replay_iterm_missing.psl "replay_iterm_missing.psl:2: SET_INVERT entry for z~comb refused"
refused_in_compile 6 replay_new_register.blif replay_deleted_register_named.psl \
    "replay_deleted_register_named.psl:4: SET_USER_LCELL entry for y~reg refused: it names an atom that an earlier entry deleted"
refused_in_compile 6 replay_new_register.blif replay_move_boundary_port_unknown.psl \
    "replay_move_boundary_port_unknown.psl:4: MOVE_BOUNDARY_PORT_ID entry for DUMMY_NAME refused"
refused_in_compile 6 replay_new_register.blif replay_insert_outside_root.psl \
    "replay_insert_outside_root.psl:4: CREATE_OTERM entry for other|n1_NEW_REG1 refused"
echo "all refused"
