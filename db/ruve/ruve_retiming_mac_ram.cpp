// Register retiming: the model of the DSP (MAC) blocks.  The slices (one
// MAC_OUT with the MAC_MULT atoms feeding it), the rules that decide whether
// and how profitably a register may move across a block, and the packing and
// unpacking of registers on a block's shared clock, enable and clear banks.
#include <algorithm>
#include <set>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_retiming.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"

namespace {

// The dont-touch operation code of MAC retiming, passed to the host as is.
const e_AMM_ATOM_MOD_OPS MAC_RETIME_MOD_OP = 6;
// The most data bits of a MAC input port.
const int MAC_DATA_BITS = 36;
// Node-tracking location of a MAC atom's output register.
const int NT_LOCATION_OUTPUT_REGISTER = 3;

// The order matters: setup_mac_slices scans a prefix of this table, as long as the family's
// multiplier count, so a one-multiplier family looks at DB_DATA_A alone.
// mac_packed_register_oslack_less_islack likewise reads the first two entries for a MAC_MULT and
// all four for a MAC_OUT.
const DB_INPUT_PORT_TYPE MAC_DATA_PORTS[] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D};
// A MAC_OUT is tested on these two shared controls, a MAC_MULT on the four below, since the two
// retimeability tests apply different rules to a driven control.
const DB_INPUT_PORT_TYPE MAC_OUT_CONTROL_PORTS[] = {DB_MAC_SHARED_A, DB_MAC_SHARED_B};
const DB_INPUT_PORT_TYPE MAC_MULT_CONTROL_PORTS[] = {DB_MAC_SHARED_A, DB_MAC_SHARED_B, DB_MAC_SHARED_C,
                                                     DB_MAC_SHARED_D};

// Null answers false, so callers use this one test as both the null check and the kind check
// before they read the atom.
bool is_mac_atom(const CDB_ATOM_NODE* node) { return node && (node->is_mac_mult() || node->is_mac_out()); }

// Relies on DB_DATA_A to DB_DATA_D being consecutive enumerators. Clock, enable, clear and shared
// control ports must lie outside that range for the walks over input terms to skip them.
bool is_mac_data_port(DB_INPUT_PORT_TYPE port) { return port >= DB_DATA_A && port <= DB_DATA_D; }

// In these families a MAC_OUT has one multiplier and a MAC atom has one clock index.
// mac_family_count answers 1 for them, and is_retimeable_mac_out leaves out its test of the shared
// controls.
bool is_one_mult_family(int family) { return family == 12 || family == 13 || family == 39; }

// The families whose MAC_OUT may not hold pipelined or output-fed registers.
bool is_whole_slice_family(int family) { return family == 38 || family == 45 || family == 46; }

// Modes 0, 3, 5 and 7 move registers.
bool is_retimeable_mode(int mode) { return mode >= 0 && mode <= 7 && ((0xA9 >> mode) & 1) != 0; }

// Used for trace text. A mode without a case, such as 2, 4 or 6, gives an empty string rather than
// an error, so the trace still prints.
const char* mode_name(int mode) {
    switch (mode) {
        case 0: return "simple multiplier mode";
        case 1: return "multiply/accumulate mode";
        case 3: return "two mult -> add mode";
        case 5: return "four mult -> add mode";
        case 7: return "36-bit adder mode";
        case 8: return "dynamic mode";
        default: return "";
    }
}

// Falls back to the leaf of the instance name when there is no net utility; a null node or an
// unnamed one then gives an empty string, which keeps trace calls usable at any point.
std::string name_of(RUVE_NET_UTIL* net_util, const CDB_ATOM_NODE* node) {
    if (net_util) return net_util->get_name(node);
    const HDB_INSTANCE_NAME* name = node ? node->get_instance_name() : nullptr;
    return name ? name->get_leaf() : std::string();
}

// The same fallback for an output term, used when the timing copy of a packed output register is
// traced.
std::string name_of(RUVE_NET_UTIL* net_util, const CDB_ATOM_OTERM* oterm) {
    if (net_util) return net_util->get_name(oterm);
    const HDB_INSTANCE_NAME* name = oterm ? oterm->get_instance_name() : nullptr;
    return name ? name->get_leaf() : std::string();
}

// The WYSIWYG name of the port an input term is used as.
const char* port_name_of(const CDB_ATOM_ITERM* iterm) {
    // The term itself must not be null. A term without a node is looked up under type 0.
    const CDB_ATOM_NODE* node = iterm->get_my_node();
    const int wysiwyg = node ? int(node->get_wysiwyg_type()) : 0;
    return WYS_INFO::get_port_type_debug_string(wysiwyg, iterm->get_any_usage_as());
}

// Whether the atom type has a port of this type.
bool has_port(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    // Asked before a control term is fetched, because atom types differ in which shared controls
    // they have; a missing port is then skipped instead of being read.
    const CDB_PORT_SET* ports = node->get_class_info().ports;
    return ports && ports->input_slot(port) != CDB_NO_PORT_SLOT;
}

// Atoms ordered by ascending atom id.
struct ATOM_ID_LESS {
    // Ordering by id and not by pointer value keeps the multipliers of a slice in the same order
    // from run to run, whatever addresses the atoms were allocated at.
    bool operator()(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) const { return deterministic_less(a, b); }
};

// The slice's multipliers, or, for a slice with none or more than the
// family allows, none at all: no move may read such a slice's multipliers.
bool slice_is_well_formed(const RETIME_MAC_SLICE& slice, int max_mults) {
    // With a family limit of 4, sizes 1 to 4 pass while 0 and 5 fail. An unsupported family has
    // the limit -1, so no size passes there.
    return !slice.mac_mults.empty() && int(slice.mac_mults.size()) <= max_mults;
}

// Whether every atom the slice lists as a multiplier is one (a fabric cell
// driving a data input of the MAC_OUT is listed too, and reported, when the
// slice is built).
bool slice_has_only_multipliers(const RETIME_MAC_SLICE& slice) {
    // One wrong entry spoils the whole slice, since the moves on a slice treat its entries as
    // multipliers without asking again. An empty list passes here, which is why
    // slice_is_well_formed is asked first.
    for (const CDB_ATOM_NODE* mult : slice.mac_mults)
        if (!mult || !mult->is_mac_mult()) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Slices
// ---------------------------------------------------------------------------

namespace {

// Clock indices per MAC atom and multipliers per slice are the same count in
// every family that retimes MACs; the two queries differ only in the text
// they report for a family without MAC retiming.
int mac_family_count(const RUVE_API* api, const char* unsupported_text) {
    // A missing API object counts as family 0, which has no case below and so ends in the report
    // and -1.
    const int family = api ? api->get_base_family_code() : 0;
    if (is_one_mult_family(family)) return 1;
    switch (family) {
        case 6: case 27: case 38: case 45: case 46: case 51: return 4;
        default: break;
    }
    // The -1 returned after this report works as an empty range for the callers: setup_mac_slices
    // scans no port, search_mac_banks tries no bank index, and slice_is_well_formed refuses any
    // size. Nothing is therefore packed or moved in such a family.
    RUVE_INTERNAL_ERROR(unsupported_text);
    return -1;
}

}  // namespace

// Gives the number of bank indices that search_mac_banks tries, from 0 up to one less than this
// count.
int RUVE_RETIMING::mac_get_num_clocks_per_mac() {
    return mac_family_count(m_api, "This function is not implemented");
}

// Serves twice: as the number of data ports scanned when slices are built, and as the largest
// slice the retimeability tests accept.
int RUVE_RETIMING::mac_get_num_mac_mults_per_slice() {
    return mac_family_count(m_api, "This function is not implememented");
}

// Rebuilds the slice list from the netlist as it stands. The list is cleared first, so a pointer
// obtained earlier from find_mac_slice must not be kept across this call. A netlist with no
// MAC_OUT leaves the list empty.
void RUVE_RETIMING::setup_mac_slices() {
    RUVE_DEBUG.msg(2, "-GENERATING MAC SLICE RETIMING INFO-");
    const int num_ports = mac_get_num_mac_mults_per_slice();
    m_mac_slices.clear();
    // The netlist counts its MAC_OUT atoms: without one there is no walk.
    if (m_netlist && m_netlist->count_atoms_of_kind(CDB_KIND_MAC_OUT) > 0) {
        for (CDB_ATOM_NODE* node : *m_netlist) {
            // Slices are built from their MAC_OUT, so a multiplier that drives none of them
            // belongs to no slice, and the retimeability test then reports and refuses it.
            if (!node || !node->is_mac_out()) continue;
            std::set<CDB_ATOM_NODE*, ATOM_ID_LESS> predecessors;
            // One walk over the terms finds every bit 0 .. 35 of the first
            // num_ports data ports.
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
                // Undriven terms contribute no multiplier, and indices from 36 up lie beyond the
                // data bits of a port.
                if (!iterm || iterm->get_unordered_index() >= MAC_DATA_BITS || !iterm->get_source()) continue;
                bool scanned = false;
                // A term counts when either its own port type or the port it is used as matches,
                // so a data input that is used under another port is still found.
                for (int p = 0; p < num_ports && p < 4 && !scanned; ++p)
                    scanned = iterm->get_port_type() == MAC_DATA_PORTS[p] || iterm->is_used_as(MAC_DATA_PORTS[p]);
                if (!scanned) continue;
                CDB_ATOM_NODE* source_node = iterm->get_source()->get_my_node();
                if (!source_node) {
                    RUVE_INTERNAL_ERROR("source_node");
                    continue;
                }
                // The foreign driver is reported but still inserted below. Keeping it in the slice
                // is what lets slice_has_only_multipliers see it later and refuse the slice;
                // dropping it would make the slice look complete.
                if (!source_node->is_mac_mult()) RUVE_INTERNAL_ERROR("source_node->is_mac_mult()");
                // The set merges the many bits driven by one multiplier into one entry: two
                // multipliers driving 36 bits each give a slice of size 2, not 72.
                predecessors.insert(source_node);
            }
            // A slice of the wrong size is reported and still stored, so that find_mac_slice can
            // return it and the retimeability tests can refuse it by its size.
            if (predecessors.empty() || predecessors.size() > 4)
                RUVE_INTERNAL_ERROR("predecessor_set.size() <= 4 && predecessor_set.size() > 0");
            RETIME_MAC_SLICE slice;
            // Copies the set in ascending id order, which fixes the order in which later
            // insertions and removals visit the multipliers.
            slice.mac_mults.assign(predecessors.begin(), predecessors.end());
            slice.mac_out = node;
            slice.mode = CUT_MAC_UTIL::get_mode(node);
            RUVE_DEBUG.msg(100, "Inserting mac{%s} slice {%s} with {%d} MAC_MULTS", mode_name(slice.mode),
                           name_of(m_net_util, node).c_str(), int(slice.mac_mults.size()));
            m_mac_slices.push_back(slice);
        }
    }
    RUVE_DEBUG.msg(2, "MAC Slices Found: %d", int(m_mac_slices.size()));
    RUVE_DEBUG.msg(2, "------------------------------------");
}

// A linear search that accepts either kind of atom: a MAC_OUT matches its own slice, a multiplier
// the first slice that lists it. The result points into m_mac_slices, and is null when the atom is
// in no slice.
RETIME_MAC_SLICE* RUVE_RETIMING::find_mac_slice(CDB_ATOM_NODE* mac) {
    if (!is_mac_atom(mac)) {
        RUVE_INTERNAL_ERROR("mac && (mac->is_mac_mult() || mac->is_mac_out())");
        return nullptr;
    }
    for (RETIME_MAC_SLICE& slice : m_mac_slices) {
        if (slice.mac_out == mac) return &slice;
        for (CDB_ATOM_NODE* mult : slice.mac_mults)
            if (mult == mac) return &slice;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Retimeability
// ---------------------------------------------------------------------------

bool RUVE_RETIMING::is_retimeable_mac(CDB_ATOM_NODE* mac) {
    // Entry point that picks the test by atom kind. Both tests read m_retime_backwards, so an
    // answer holds for the current direction of movement and must be asked again when that
    // changes.
    if (!is_mac_atom(mac)) {
        RUVE_INTERNAL_ERROR("mac->is_mac_mult() || mac->is_mac_out()");
        return false;
    }
    return mac->is_mac_mult() ? is_retimeable_mac_mult(mac) : is_retimeable_mac_out(mac);
}

// The steps both retimeability tests begin with: the slice must exist, be
// in a retimeable mode and hold between one and the family's number of
// multipliers (a slice of another size is never read by a move).  `kind`
// ("MAC_OUT" or "MAC_MULT") heads the trace lines.
static bool mac_slice_allows_retiming(RUVE_RETIMING* rt, CDB_ATOM_NODE* mac, const char* kind) {
    // The steps run from existence to contents: the mode and size of a slice can be read only once
    // it is found, and its members are examined only once their number is accepted.
    RETIME_MAC_SLICE* slice = rt->find_mac_slice(mac);
    if (!slice) {
        RUVE_INTERNAL_ERROR("slice");
        return false;
    }
    // Mode 1, multiply/accumulate, stops here, as do 2, 4, 6 and anything above 7.
    if (!is_retimeable_mode(slice->mode)) {
        RUVE_DEBUG.msg(100, "%s: UN-RETIMEABLE due to COMPLEX MODE (%d)", kind, slice->mode);
        return false;
    }
    if (!slice_is_well_formed(*slice, rt->mac_get_num_mac_mults_per_slice())) {
        RUVE_DEBUG.msg(100, "%s: UN-RETIMEABLE due to a slice of {%d} MAC_MULTS", kind, int(slice->mac_mults.size()));
        return false;
    }
    if (!slice_has_only_multipliers(*slice)) {
        RUVE_DEBUG.msg(100, "%s: UN-RETIMEABLE due to a slice input not driven by a MAC_MULT", kind);
        return false;
    }
    return true;
}

// The steps both retimeability tests end with: the host's dont-touch, then
// the verdict line.
static bool mac_passes_dont_touch(RUVE_API* api, RUVE_NET_UTIL* net_util, CDB_ATOM_NODE* mac, const char* kind) {
    // Asked last, after the structural tests have passed. Without an API object there is no host
    // to ask and the atom passes.
    if (api && api->is_atom_dont_touch(mac->get_id(), MAC_RETIME_MOD_OP)) {
        RUVE_DEBUG.msg(100, "MAC: UN-RETIMEABLE due to DONT-TOUCH condition on %s", kind);
        return false;
    }
    RUVE_DEBUG.msg(100, "%s: {%s} looks OK to RETIME!", kind, name_of(net_util, mac).c_str());
    return true;
}

// Decides whether a register may move across the MAC_OUT in the current direction. Tests that hold
// for both directions come first; the backward block then checks that the places a register would
// move through or into are free.
bool RUVE_RETIMING::is_retimeable_mac_out(CDB_ATOM_NODE* mac) {
    if (!mac || !mac->is_mac_out()) {
        RUVE_INTERNAL_ERROR("mac && mac->is_mac_out()");
        return false;
    }
    RUVE_DEBUG.msg(100, "is_retimeable_mac_out(%s)", name_of(m_net_util, mac).c_str());
    if (!mac_slice_allows_retiming(this, mac, "MAC_OUT")) return false;
    const int family = m_api ? m_api->get_base_family_code() : 0;
    // This refusal does not depend on the direction. Pipeline use is asked on ports A and C and
    // output use on A, each standing for the registers of the block.
    if (is_whole_slice_family(family) &&
        (CUT_MAC_UTIL::is_pipeline_registered(mac, DB_DATA_A) || CUT_MAC_UTIL::is_pipeline_registered(mac, DB_DATA_C) ||
         CUT_MAC_UTIL::is_output_register_used(mac, DB_DATA_A)))
        return false;
    if (!is_one_mult_family(family)) {
        for (DB_INPUT_PORT_TYPE port : MAC_OUT_CONTROL_PORTS) {
            CDB_ATOM_ITERM* iterm = mac->get_input_term_by_type(port, 0);
            // Any source at all refuses a MAC_OUT, even a constant one. The multiplier test is
            // more lenient and lets constants through.
            if (iterm && iterm->get_source()) {
                RUVE_DEBUG.msg(100, "MAC_OUT: UN-RETIMEABLE due to SIGNAL feeding {%s}", port_name_of(iterm));
                return false;
            }
        }
    }
    // Going backward, the output register has to pass the MAC_OUT's own stages and land in the
    // output registers of the multipliers, as pushback_mac_register_macs gathers them, so both
    // must be empty.
    if (m_retime_backwards) {
        for (CDB_ATOM_ITERM* iterm : mac->get_input_terms()) {
            if (!iterm) continue;
            const DB_INPUT_PORT_TYPE port = iterm->get_any_usage_as();
            // Asked for each input term before the data-port filter below, so a registered control
            // input refuses the move just as a registered data input does.
            if (CUT_MAC_UTIL::is_input_port_registered(mac, port) || CUT_MAC_UTIL::is_pipeline_registered(mac, port)) {
                RUVE_DEBUG.msg(100, "MAC_OUT: UN-RETIMEABLE due to MAC_OUT input/pipeline register");
                return false;
            }
            CDB_ATOM_OTERM* source = iterm->get_source();
            if (!is_mac_data_port(port) || !source) continue;
            CDB_ATOM_NODE* source_node = source->get_my_node();
            if (!source_node || !source_node->is_mac_mult()) {
                RUVE_INTERNAL_ERROR("source_node->is_mac_mult()");
                continue;
            }
            // The multiplier has one output register place, so one that already holds a register
            // cannot take the register coming back from the MAC_OUT.
            if (CUT_MAC_UTIL::is_output_port_registered(source_node, source->get_any_usage_as())) {
                RUVE_DEBUG.msg(100, "MAC_OUT: UN-BACKWARD-RETIMEABLE due to MAC_MULTs having an output register");
                return false;
            }
        }
    }
    return mac_passes_dont_touch(m_api, m_net_util, mac, "MAC_OUT");
}

// Decides whether a register may move across the multiplier. Live control signals and scan chains
// refuse in both directions, a packed input register only when moving backward, where the new
// register would need that same place.
bool RUVE_RETIMING::is_retimeable_mac_mult(CDB_ATOM_NODE* mac) {
    if (!mac || !mac->is_mac_mult()) {
        RUVE_INTERNAL_ERROR("mac && mac->is_mac_mult()");
        return false;
    }
    RUVE_DEBUG.msg(100, "is_retimeable_mac_mult(%s)", name_of(m_net_util, mac).c_str());
    if (!mac_slice_allows_retiming(this, mac, "MAC_MULT")) return false;
    for (int position = 0; position < 4; ++position) {
        const DB_INPUT_PORT_TYPE port = MAC_MULT_CONTROL_PORTS[position];
        // The port must exist before its term is asked for. A type with fewer shared controls is
        // not refused for that; the absent ones are traced and passed over.
        if (!has_port(mac, port)) {
            RUVE_DEBUG.msg(100, "MAC: Warning -- some control signals not implemented (%d)", position);
            continue;
        }
        CDB_ATOM_ITERM* iterm = mac->get_input_term_by_type(port, 0);
        CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
        if (!source) continue;
        const CDB_ATOM_NODE* source_node = source->get_my_node();
        const bool source_has_inputs = source_node && !source_node->get_input_terms().empty();
        // A control refuses the multiplier only when its driver has inputs of its own and the term
        // does not read as constant VCC or ground. A control tied to a constant cannot change in
        // operation, so it does not stand in the way.
        if (source_has_inputs && !iterm->is_logical_vcc() && !iterm->is_logical_gnd()) {
            RUVE_DEBUG.msg(100, "MAC_MULT: UN-RETIMEABLE due to SIGNAL feeding {%s}", port_name_of(iterm));
            return false;
        }
    }
    for (CDB_ATOM_ITERM* iterm : mac->get_input_terms()) {
        if (!iterm) continue;
        const DB_INPUT_PORT_TYPE port = iterm->get_any_usage_as();
        if (port != DB_DATA_A && port != DB_DATA_B) continue;
        // Scan connections tie a data port of this multiplier to another multiplier, so moving
        // registers here alone would change the delay along the chain. Either direction of the
        // chain, in or out, is enough to refuse.
        if (CUT_MAC_UTIL::get_scan_in_mult(mac, port) || CUT_MAC_UTIL::get_scan_out_mult(mac, port)) {
            RUVE_DEBUG.msg(100, "MAC_MULT: UN-RETIMEABLE due to SCAN_CHAIN");
            return false;
        }
        if (m_retime_backwards && CUT_MAC_UTIL::is_input_port_registered(mac, port)) {
            RUVE_DEBUG.msg(100, "MAC_MULT: UN-RETIMEABLE due to MAC_MULT input register");
            return false;
        }
    }
    return mac_passes_dont_touch(m_api, m_net_util, mac, "MAC_MULT");
}

// ---------------------------------------------------------------------------
// Bank use
// ---------------------------------------------------------------------------

// Whether some packed register of the atom uses clock index (`clock`) or
// clear index `index`: an input or pipeline register of a port, whichever of
// the two the port has, or the output register.
static bool mac_bank_index_used(CDB_ATOM_NODE* node, int index, bool clock) {
    // Looks at the packed registers and not at what is connected. The index must be a real one: an
    // unregistered place reads as no index, and a search for -1 could match it, which is why
    // free_mac_bank_inputs asks only about indices from 0 up.
    if (!is_mac_atom(node)) {
        RUVE_INTERNAL_ERROR("node && (node->is_mac_mult() || node->is_mac_out())");
        return false;
    }
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm) continue;
        const DB_INPUT_PORT_TYPE port = iterm->get_any_usage_as();
        // Ports without a packed register are passed over, so an index left behind on an
        // unregistered port does not keep a bank alive.
        if (!CUT_MAC_UTIL::is_input_port_registered(node, port) && !CUT_MAC_UTIL::is_pipeline_registered(node, port))
            continue;
        const int input = clock ? CUT_MAC_UTIL::get_input_port_clock(node, port)
                                : CUT_MAC_UTIL::get_input_port_clear(node, port);
        const int pipeline = clock ? CUT_MAC_UTIL::get_pipeline_clock(node, port)
                                   : CUT_MAC_UTIL::get_pipeline_clear(node, port);
        if (index == input || index == pipeline) return true;
    }
    // The input ports found no user, so the output register decides. It is asked once, since the
    // whole output bus shares one clock index and one clear index.
    return index == (clock ? CUT_MAC_UTIL::get_output_port_clock(node, DB_DATA_OUT)
                           : CUT_MAC_UTIL::get_output_port_clear(node, DB_DATA_OUT));
}

// The clock's enable sits at the same index, so this answer covers the DB_CLOCK_ENABLE term as
// well.
bool RUVE_RETIMING::is_mac_clock_input_used_by_any_register(CDB_ATOM_NODE* node, int clock_index) {
    return mac_bank_index_used(node, clock_index, true);
}

bool RUVE_RETIMING::is_mac_clear_input_used_by_any_register(CDB_ATOM_NODE* node, int clear_index) {
    return mac_bank_index_used(node, clear_index, false);
}

// ---------------------------------------------------------------------------
// Criticality and slack
// ---------------------------------------------------------------------------

bool RUVE_RETIMING::mac_has_critical_inputs(CDB_ATOM_NODE* node) {
    // Looks at the side of the atom where its combinational path is exposed: at the inputs when
    // they are unregistered, at the outputs when only the inputs are registered. With registers on
    // both sides the answer is false.
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_timing)) return false;
    const double threshold = m_slack_ratio_threshold;
    // DB_DATA_A stands for the registration of all inputs here; DB_DATA_B is not asked.
    if (!CUT_MAC_UTIL::is_input_port_registered(node, DB_DATA_A)) {
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
            if (iterm && iterm->get_source() && m_timing->get_slack_ratio_of_connection(iterm) <= threshold)
                return true;
        return false;
    }
    if (CUT_MAC_UTIL::is_output_port_registered(node, DB_DATA_OUT)) return false;
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        if (!oterm) continue;
        // The comparison includes the threshold: with a threshold of 0.1 a ratio of exactly 0.1 is
        // critical. is_mac_output_critical uses a strict comparison and would not count it.
        for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
            if (m_timing->get_slack_ratio_of_connection(fanout) <= threshold) return true;
    }
    return false;
}

bool RUVE_RETIMING::is_mac_output_critical(CDB_ATOM_NODE* mac) {
    if (!is_mac_atom(mac)) {
        RUVE_INTERNAL_ERROR("mac->is_mac_mult() || mac->is_mac_out()");
        return false;
    }
    if (!m_mac_retiming_enabled) {
        RUVE_INTERNAL_ERROR("m_mac_retiming_enabled");
        return false;
    }
    // In skew mode each MAC output counts as critical without a look at the timing, so this return
    // comes before the timing check.
    if (m_skew_mode) return true;
    if (!RUVE_CHECK(m_timing)) return false;
    const int width = int(CUT_MAC_UTIL::get_output_port_width(mac, DB_DATA_OUT));
    for (int bit = 0; bit < width; ++bit) {
        // One critical fanout of one bit settles the answer, because the bits of the bus move
        // together. A bit without an output term is skipped.
        CDB_ATOM_OTERM* oterm = mac->get_output_term_by_type(DB_DATA_OUT, bit);
        for (CDB_ATOM_ITERM* fanout = oterm ? oterm->get_first_fanout() : nullptr; fanout;
             fanout = fanout->get_next_fanout())
            if (m_timing->get_slack_ratio_of_connection(fanout) < m_slack_ratio_threshold) return true;
    }
    return false;
}

// Starts at 1.0 and takes minima, so the result never exceeds 1.0. A port with no connected bit
// gives 1.0 and therefore does not hold back a move. Example: bits at 0.4, 0.15 and 0.7 give 0.15.
double RUVE_RETIMING::mac_get_min_islack(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) {
    if (!mac) {
        RUVE_INTERNAL_ERROR("mac");
        return 1.0;
    }
    if (!is_mac_atom(mac)) {
        RUVE_INTERNAL_ERROR("mac->is_mac_mult() || mac->is_mac_out()");
        return 1.0;
    }
    double slack = 1.0;
    for (CDB_ATOM_ITERM* iterm : mac->get_input_terms())
        if (iterm && iterm->is_connected() && iterm->get_any_usage_as() == port)
            slack = std::min(slack, get_slack_ratio(iterm));
    return slack;
}

double RUVE_RETIMING::mac_get_min_oslack(CDB_ATOM_NODE* mac) {
    double slack = 1.0;
    if (!RUVE_CHECK(mac)) return slack;
    for (CDB_ATOM_OTERM* oterm : mac->get_output_terms()) {
        // Only fanout of the data bus counts. Other outputs, such as those at which a packed input
        // register is observed, and outputs without readers leave the slack at 1.0.
        if (!oterm || !oterm->has_fanout() || oterm->get_any_usage_as() != DB_DATA_OUT) continue;
        for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
            slack = std::min(slack, get_slack_ratio(fanout));
    }
    return slack;
}

// Weighs the slack behind the atom against the slack in front of it, each as the worst connection
// on that side, to tell whether moving its packed register pays.
bool RUVE_RETIMING::mac_packed_register_oslack_less_islack(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port,
                                                           double margin, bool use_threshold) {
    if (!is_mac_atom(mac)) {
        RUVE_INTERNAL_ERROR("mac->is_mac_mult() || mac->is_mac_out()");
        return false;
    }
    const bool input_is_registered = CUT_MAC_UTIL::is_input_port_registered(mac, DB_DATA_A) ||
                                     CUT_MAC_UTIL::is_input_port_registered(mac, DB_DATA_B);
    const bool output_is_registered = CUT_MAC_UTIL::is_output_port_registered(mac, DB_DATA_OUT);
    if (!input_is_registered && !output_is_registered)
        RUVE_INTERNAL_ERROR("input_is_registered || output_is_registered");
    // A multiplier registered on both sides is settled by direction alone: forward passes,
    // backward is refused, and no slack is read.
    if (mac->is_mac_mult() && input_is_registered && output_is_registered) return !m_retime_backwards;
    const double oslack = mac_get_min_oslack(mac);
    double islack = 1.0;
    // DB_MAX_INPUT_PORT_TYPE asks for the atom as a whole: the worst of four data ports for a
    // MAC_OUT, or of A and B for a multiplier. With port slacks 0.5 and 0.2 the value compared is
    // 0.2.
    if (port == DB_MAX_INPUT_PORT_TYPE) {
        const int num_ports = mac->is_mac_out() ? 4 : 2;
        for (int p = 0; p < num_ports; ++p) islack = std::min(islack, mac_get_min_islack(mac, MAC_DATA_PORTS[p]));
    } else {
        islack = mac_get_min_islack(mac, port);
    }
    return slack_ratios_favour_move(oslack, islack, margin, use_threshold, "output");
}

// The registers in front of a port are packed as one, so a forward push needs all of them to gain.
// The first source whose slack does not favour the move refuses the port, whatever the other bits
// show.
bool RUVE_RETIMING::forward_push_has_enough_slack_on_input_regs(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) {
    if (!mac || !mac->is_mac_mult()) {
        RUVE_INTERNAL_ERROR("mac && mac->is_mac_mult()");
        return false;
    }
    const int width = int(CUT_MAC_UTIL::get_input_port_width(mac, port));
    for (int bit = 0; bit < width; ++bit) {
        CDB_ATOM_ITERM* iterm = mac->get_input_term_by_type(port, bit);
        // Open bits and constants have no external register that would move, so they have no say
        // in the decision.
        if (!iterm || !iterm->is_connected() || iterm->is_logical_gnd() || iterm->is_logical_vcc()) continue;
        CDB_ATOM_OTERM* src_oterm = iterm->get_source();
        if (!src_oterm) {
            RUVE_INTERNAL_ERROR("src_oterm");
            return false;
        }
        CDB_ATOM_NODE* src_node = src_oterm->get_my_node();
        if (!src_node) {
            RUVE_INTERNAL_ERROR("src_node");
            return false;
        }
        // In skew mode the slack comparison is left out, but the loop still goes over the bits, so
        // a connected bit without a source or node is reported and refused as before.
        if (m_skew_mode) continue;
        if (!oslack_less_islack(src_node, m_push_slack_margin, true)) {
            RUVE_DEBUG.msg(100,
                           "MAC: Not enough input slack on external register {%s} to warrant forward push across MAC",
                           name_of(m_net_util, src_node).c_str());
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Packing registers into the banks
// ---------------------------------------------------------------------------

namespace {

// The bank indices of a MAC atom that can hold a register: matching ones
// (the highest match wins) and the first free ones, -1 where there is none.
struct MAC_BANK_SEARCH {
    // Index whose clock and enable both match the register. Preferred over empty_clock, because
    // sharing it needs no new connection.
    int clock = -1;
    // First index with an open clock, used when nothing matches.
    int empty_clock = -1;
    // Index whose clear matches. It is found independently of the clock, so a register may use
    // clock index 0 together with clear index 2.
    int clear = -1;
    int empty_clear = -1;
    bool clock_usable() const { return clock >= 0 || empty_clock >= 0; }
    bool clear_usable() const { return clear >= 0 || empty_clear >= 0; }
};

// A clear that is neither driven nor tied reads as inactive: tied to VCC
// (DB_CLEAR is active low).
RETIME_REG with_inactive_clear_tied(RETIME_REG reg) {
    // Works on its own copy, so the caller's description changes only if the result is assigned
    // back, as pack_into_banks does. A clear that is driven or tied passes through unchanged.
    if (!reg.clear.source && !reg.clear.is_gnd && !reg.clear.is_vcc) {
        reg.clear = RETIME_REG_SIGNAL();
        reg.clear.is_vcc = true;
    }
    return reg;
}

// An entirely empty signal counts as unused. Packing demands a used clock and enable, so an
// always-enabled register must say so by tying its enable to VCC, as packed_mac_register does.
bool signal_used(const RETIME_REG_SIGNAL& signal) { return signal.source || signal.is_gnd || signal.is_vcc; }

// An enable that is neither driven nor tied reads 1, as one tied to VCC does.
bool always_enabled(const RETIME_REG_SIGNAL& enable) { return !enable.source && !enable.is_gnd; }

}  // namespace

// The search of both bank indices for `reg` (its clear already tied when
// unused); no edit.  With `report` the broken bank assumptions are reported.
static MAC_BANK_SEARCH search_mac_banks(RUVE_RETIMING* rt, CDB_ATOM_NODE* mac, const RETIME_REG& reg, int num_clocks,
                                        bool report) {
    MAC_BANK_SEARCH found;
    // Tries each bank index once and records all four findings, leaving the choice between a match
    // and a free index to the caller. Example: clocks matching at 1 and 3 with 0 and 2 open give
    // clock 3 and empty_clock 0, and the register then shares index 3.
    for (int i = 0; i < num_clocks; ++i) {
        CDB_ATOM_ITERM* clock = mac->get_input_term_by_type(DB_CLOCK, i);
        CDB_ATOM_ITERM* enable = mac->get_input_term_by_type(DB_CLOCK_ENABLE, i);
        CDB_ATOM_ITERM* clear = mac->get_input_term_by_type(DB_CLEAR, i);
        // A free clock index should have a free enable too, because the two are used as a pair; a
        // new clock connected there brings its own enable.
        if (!RUVE_NET_UTIL::is_connected(clock)) {
            if (report && enable && RUVE_NET_UTIL::is_connected(enable))
                RUVE_INTERNAL_ERROR("ena_iterm == 0 || !m_net_util->is_connected(ena_iterm)");
            if (found.empty_clock < 0) found.empty_clock = i;
        }
        if (!RUVE_NET_UTIL::is_connected(clear) && found.empty_clear < 0) found.empty_clear = i;
        const RETIME_REG_SIGNAL bank_enable = rt->get_reg_signal_at_node(enable);
        // Two enables agree when both amount to a constant 1, however that is expressed, or when
        // they are compatible signals. The first case lets an open bank enable match a register
        // whose enable is tied to VCC.
        const bool enables_match = (always_enabled(bank_enable) && always_enabled(reg.clock_enable)) ||
                                   rt->reg_compatible_signal(bank_enable, reg.clock_enable);
        // The clock and its enable must match at the same index. A matching clock with a different
        // enable does not count, since packing there would change when the register loads.
        if (RUVE_NET_UTIL::is_connected(clock) &&
            rt->reg_compatible_signal(rt->get_reg_signal_at_node(clock), reg.clock) && enables_match)
            found.clock = i;
        if (RUVE_NET_UTIL::is_connected(clear) &&
            rt->reg_compatible_signal(rt->get_reg_signal_at_node(clear), reg.clear))
            found.clear = i;
    }
    return found;
}

// Answers in advance whether pack_into_banks would find room, with the same signal checks and the
// same search but no edit. With report false a negative answer is silent, which suits a trial
// question.
bool RUVE_RETIMING::mac_bank_indices_available(CDB_ATOM_NODE* mac, const RETIME_REG& reg, bool report) {
    if (!is_mac_atom(mac)) {
        RUVE_INTERNAL_ERROR("mac && (mac->is_mac_mult() || mac->is_mac_out())");
        return false;
    }
    // A register the packing would refuse for its clock or enable cannot be
    // packed whatever the banks hold.
    if (!signal_used(reg.clock) || !signal_used(reg.clock_enable)) {
        if (report) RUVE_INTERNAL_ERROR("clock_and_ena_used");
        return false;
    }
    // The clear is tied first, as in the packing itself; otherwise the search could compare a
    // different signal from the one packed later.
    const RETIME_REG tied = with_inactive_clear_tied(reg);
    const MAC_BANK_SEARCH found = search_mac_banks(this, mac, tied, mac_get_num_clocks_per_mac(), report);
    if (report && !found.clock_usable()) RUVE_INTERNAL_ERROR("empty_clock_port >= 0");
    if (report && !found.clear_usable()) RUVE_INTERNAL_ERROR("empty_clear_port >= 0");
    return found.clock_usable() && found.clear_usable();
}

namespace {

// Connects `signal` at bank index `index` of `port` (and `paired_port`,
// the clock's enable, with `paired_signal`), widening the bank first when
// the index has no term yet.
void connect_bank_input(RUVE_RETIMING* rt, RUVE_CDB_INTERFACE* cdb, CDB_ATOM_NODE* mac, int index,
                        DB_INPUT_PORT_TYPE port, const RETIME_REG_SIGNAL& signal, DB_INPUT_PORT_TYPE paired_port,
                        const RETIME_REG_SIGNAL* paired_signal) {
    // Widening keeps existing terms: a bank of width 1 that needs index 2 grows to 3, while one
    // already 4 wide stays at 4. The enable bank gets the width of the clock bank, so that both
    // have a term at the index before signals are connected.
    if (!mac->get_input_term_by_type(port, index)) {
        const unsigned width = std::max(CUT_MAC_UTIL::get_input_port_width(mac, port), unsigned(index + 1));
        cdb->fsyn_set_input_port_width(mac, port, width);
        if (paired_signal) cdb->fsyn_set_input_port_width(mac, paired_port, width);
    }
    // The enable follows its clock at the same index, which is the pairing search_mac_banks and
    // packed_mac_register rely on.
    rt->insert_register_new_signal(mac, signal, port, index);
    if (paired_signal) rt->insert_register_new_signal(mac, *paired_signal, paired_port, index);
}

}  // namespace

// Steps shared by both packings: the checks, the bank search and the
// connection of new bank inputs.  False, with nothing changed, when a check
// fails or no bank index can hold the register.
static bool pack_into_banks(RUVE_RETIMING* rt, RUVE_CDB_INTERFACE* cdb, CDB_ATOM_NODE* mac, RETIME_REG* reg,
                            int* clock_index, int* clear_index) {
    // All refusals come before the first edit, so on false the atom is as it was. On success the
    // caller still has to write the two indices to the port it registers.
    if (!rt->is_mac_retiming_enabled()) {
        RUVE_INTERNAL_ERROR("m_mac_retiming_enabled");
        return false;
    }
    // Checked before the search, because an empty clock or enable gives nothing to match or to
    // connect.
    if (!signal_used(reg->clock) || !signal_used(reg->clock_enable)) {
        RUVE_INTERNAL_ERROR("clock_and_ena_used");
        return false;
    }
    if (!RUVE_CHECK(cdb)) return false;
    *reg = with_inactive_clear_tied(*reg);
    // The register searched for is the one with its clear already tied, and since it was assigned
    // back through the pointer the caller sees that same form.
    const MAC_BANK_SEARCH found = search_mac_banks(rt, mac, *reg, rt->mac_get_num_clocks_per_mac(), true);
    // Both indices are known before anything is edited: a register that
    // cannot be packed whole is not packed at all.
    if (!found.clock_usable() || !found.clear_usable()) {
        if (found.clock < 0) RUVE_DEBUG.msg(100, "MAC: Didn't Find an existing Clk Port that works");
        if (!found.clock_usable()) RUVE_INTERNAL_ERROR("empty_clock_port >= 0");
        if (found.clear < 0) RUVE_DEBUG.msg(100, "MAC: Didn't Find an existing Clear Port that works");
        if (!found.clear_usable()) RUVE_INTERNAL_ERROR("empty_clear_port >= 0");
        return false;
    }
    *clock_index = found.clock;
    // No shared clock was found, so a free index is opened and both clock and enable are connected
    // there. With a match this step is skipped and the bank keeps its wiring.
    if (found.clock < 0) {
        RUVE_DEBUG.msg(100, "MAC: Didn't Find an existing Clk Port that works");
        *clock_index = found.empty_clock;
        connect_bank_input(rt, cdb, mac, *clock_index, DB_CLOCK, reg->clock, DB_CLOCK_ENABLE, &reg->clock_enable);
    }
    *clear_index = found.clear;
    // The clear is chosen apart from the clock. Its index was found before the clock was
    // connected, and that connection touches only clock and enable terms, so the index still
    // holds.
    if (found.clear < 0) {
        RUVE_DEBUG.msg(100, "MAC: Didn't Find an existing Clear Port that works");
        *clear_index = found.empty_clear;
        connect_bank_input(rt, cdb, mac, *clear_index, DB_CLEAR, reg->clear, DB_CLEAR, nullptr);
    }
    return true;
}

// Packs one register description onto a whole data port of a multiplier. The banks are prepared
// first, and the port is registered only after that succeeds.
bool RUVE_RETIMING::add_mac_input_register(CDB_ATOM_NODE* mac, RETIME_REG reg, DB_INPUT_PORT_TYPE port) {
    if (!mac || !mac->is_mac_mult()) {
        RUVE_INTERNAL_ERROR("mac && mac->is_mac_mult()");
        return false;
    }
    int clock_index = -1;
    int clear_index = -1;
    if (!pack_into_banks(this, m_cdb_interface, mac, &reg, &clock_index, &clear_index)) return false;
    // Writing the clock index is what makes the port registered. By now the bank has its clock,
    // enable and clear connected, so the port does not refer to an index without signals.
    m_cdb_interface->fsyn_set_input_port_clock(mac, port, clock_index);
    m_cdb_interface->fsyn_set_input_port_clear(mac, port, clear_index);
    if (m_api) m_api->modify_atom(mac);
    RUVE_INTERNAL_ERROR("Copying timing constraints to MAC input registers is not implemented yet!");
    return true;
}

// Serves both kinds of atom, unlike the input version. The description is taken by value because
// the packing may tie its clear.
bool RUVE_RETIMING::add_mac_output_register(CDB_ATOM_NODE* mac, RETIME_REG reg) {
    if (!is_mac_atom(mac)) {
        RUVE_INTERNAL_ERROR("mac && (mac->is_mac_mult() || mac->is_mac_out())");
        return false;
    }
    int clock_index = -1;
    int clear_index = -1;
    if (!pack_into_banks(this, m_cdb_interface, mac, &reg, &clock_index, &clear_index)) return false;
    // One clock index and one clear index cover the full output bus, so all its bits share the
    // same control signals.
    m_cdb_interface->fsyn_set_output_port_clock(mac, DB_DATA_OUT, clock_index);
    m_cdb_interface->fsyn_set_output_port_clear(mac, DB_DATA_OUT, clear_index);
    if (m_api) m_api->modify_atom(mac);
    const int width = int(CUT_MAC_UTIL::get_output_port_width(mac, DB_DATA_OUT));
    // The single packed register stands for one register per output bit, so the timing assignments
    // of the original output are copied to each bit. A missing bit is reported and the rest are
    // still handled.
    for (int bit = 0; bit < width; ++bit) {
        CDB_ATOM_OTERM* oterm = mac->get_output_term_by_type(DB_DATA_OUT, bit);
        if (!oterm) {
            RUVE_INTERNAL_ERROR("regout");
            continue;
        }
        // A register description without an output carries no assignment.
        if (reg.regout && m_api) m_api->copy_oterm_timing_assignment(reg.regout, oterm);
        RUVE_DEBUG.msg(100, "MAC: copying timing constraint to output register {%s}",
                       name_of(m_net_util, oterm).c_str());
    }
    return true;
}

namespace {

// The multipliers of `slice` that an insertion or removal applies to: `mac`
// alone, which must then be a multiplier, or every one when `all` is set.
// Empty, with the broken argument reported, when the call is malformed.
std::vector<CDB_ATOM_NODE*> selected_mac_mults(CDB_ATOM_NODE* mac, RETIME_MAC_SLICE* slice, bool all) {
    // With all set, the atom argument is not used and may be null.
    if (!all && (!mac || !mac->is_mac_mult())) {
        RUVE_INTERNAL_ERROR("mac->is_mac_mult()");
        return {};
    }
    if (!RUVE_CHECK(slice)) return {};
    std::vector<CDB_ATOM_NODE*> selected;
    // Selection goes through the slice's own list, so an atom that is a multiplier of some other
    // slice selects nothing and the caller makes no edit.
    for (CDB_ATOM_NODE* node : slice->mac_mults)
        if (all || node == mac) selected.push_back(node);
    return selected;
}

}  // namespace

void RUVE_RETIMING::insert_mac_mult_input_regs(CDB_ATOM_NODE* mac, RETIME_MAC_SLICE* slice, RETIME_REG reg,
                                               bool all) {
    RUVE_INTERNAL_ERROR("This function is not implemented");
    for (CDB_ATOM_NODE* node : selected_mac_mults(mac, slice, all)) {
        RUVE_DEBUG.msg(100, "MAC: adding input registers to {%s}", name_of(m_net_util, node).c_str());
        add_mac_input_register(node, reg, DB_DATA_A);
        add_mac_input_register(node, reg, DB_DATA_B);
    }
}

// Every selected multiplier packs the register into its own banks, separately from the others.
// mac_bank_indices_available can tell beforehand whether a given multiplier has room.
void RUVE_RETIMING::insert_mac_mult_output_regs(CDB_ATOM_NODE* mac, RETIME_MAC_SLICE* slice, RETIME_REG reg,
                                                bool all) {
    for (CDB_ATOM_NODE* node : selected_mac_mults(mac, slice, all)) {
        RUVE_DEBUG.msg(100, "MAC: adding output registers to {%s}", name_of(m_net_util, node).c_str());
        add_mac_output_register(node, reg);
    }
}

// The atom comes from the slice and the first argument is not used; a slice has a single MAC_OUT,
// so there is nothing to select.
void RUVE_RETIMING::insert_mac_out_output_regs(CDB_ATOM_NODE*, RETIME_MAC_SLICE* slice, RETIME_REG reg) {
    if (!RUVE_CHECK(slice) || !RUVE_CHECK(slice->mac_out)) return;
    RUVE_DEBUG.msg(100, "MAC: adding output registers to {%s}", name_of(m_net_util, slice->mac_out).c_str());
    add_mac_output_register(slice->mac_out, reg);
}

// ---------------------------------------------------------------------------
// Removing packed registers
// ---------------------------------------------------------------------------

namespace {

// Unregisters input port `port` of a multiplier and removes the output
// terms at which its register was observable.  The indices it used.
void unregister_mac_input(RUVE_CDB_INTERFACE* cdb, CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int* clock,
                          int* clear) {
    *clock = CUT_MAC_UTIL::get_input_port_clock(mac, port);
    *clear = CUT_MAC_UTIL::get_input_port_clear(mac, port);
    // The old indices are read out before this write wipes them; the caller needs them to release
    // bank inputs that have lost their last user.
    cdb->fsyn_set_input_port_clock(mac, port, CUT_MAC_NO_CLOCK);
    cdb->fsyn_set_input_port_clear(mac, port, -1);
    // The observable outputs exist for the packed register alone, so they go with it, bit by bit
    // over the width of the port.
    const DB_OUTPUT_PORT_TYPE observable = CUT_MAC_UTIL::get_observable_port_type(port, false, false);
    const int width = int(CUT_MAC_UTIL::get_input_port_width(mac, port));
    for (int bit = 0; bit < width; ++bit)
        cdb->fsyn_remove_unordered_fanout_term(mac, observable, static_cast<unsigned short>(bit));
}

}  // namespace

// Must run after the register's own indices have been cleared, or that register would still count
// as a user. Example: ports A and B both use clock 0; removing A leaves the clock connected for B,
// and removing B then releases clock and enable.
void RUVE_RETIMING::free_mac_bank_inputs(CDB_ATOM_NODE* mac, int clock_index, int clear_index) {
    if (!is_mac_atom(mac)) return;
    if (clock_index >= 0 && !is_mac_clock_input_used_by_any_register(mac, clock_index)) {
        // Clock and enable share the index and serve the same registers, so they are released
        // together.
        for (DB_INPUT_PORT_TYPE port : {DB_CLOCK, DB_CLOCK_ENABLE}) {
            CDB_ATOM_ITERM* iterm = mac->get_input_term_by_type(port, clock_index);
            if (!iterm) {
                RUVE_INTERNAL_ERROR("iterm");
                continue;
            }
            disconnect_and_remove_boundary_port(iterm);
        }
    }
    // The clear is judged on its own users: other registers may still share it after the clock
    // index became free, or the reverse.
    if (clear_index >= 0 && !is_mac_clear_input_used_by_any_register(mac, clear_index)) {
        CDB_ATOM_ITERM* iterm = mac->get_input_term_by_type(DB_CLEAR, clear_index);
        if (!iterm)
            RUVE_INTERNAL_ERROR("iterm");
        else
            disconnect_and_remove_boundary_port(iterm);
    }
}

// unregister_mac_output does the whole job for each multiplier, including the release of bank
// inputs and the notice to the host.
void RUVE_RETIMING::remove_mac_mult_output_regs(CDB_ATOM_NODE* mac, RETIME_MAC_SLICE* slice, bool all) {
    const std::vector<CDB_ATOM_NODE*> mults = selected_mac_mults(mac, slice, all);
    if (mults.empty() || !RUVE_CHECK(m_cdb_interface)) return;
    for (CDB_ATOM_NODE* node : mults) unregister_mac_output(node);
}

void RUVE_RETIMING::remove_mac_mult_input_regs(CDB_ATOM_NODE* mac, RETIME_MAC_SLICE* slice, bool all) {
    const std::vector<CDB_ATOM_NODE*> mults = selected_mac_mults(mac, slice, all);
    if (mults.empty() || !RUVE_CHECK(m_cdb_interface)) return;
    for (CDB_ATOM_NODE* node : mults) {
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
            // A multiplier may have a register on one data port only, so each port is tested and
            // unregistered by itself.
            if (!CUT_MAC_UTIL::is_input_port_registered(node, port)) continue;
            int clock = -1;
            int clear = -1;
            unregister_mac_input(m_cdb_interface, node, port, &clock, &clear);
            // Released after each port and not once at the end: while the other port still uses
            // the bank this does nothing, and the last port frees it.
            free_mac_bank_inputs(node, clock, clear);
        }
        if (m_api) m_api->modify_atom(node);
    }
}

void RUVE_RETIMING::remove_mac_out_output_regs(CDB_ATOM_NODE*, RETIME_MAC_SLICE*) {
    RUVE_INTERNAL_ERROR("This function is not implemented");
}

// Removes the register of one port without planning a replacement. All conditions are checked
// before the first edit.
void RUVE_RETIMING::delete_mac_input_register(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) {
    if (!mac || !mac->is_mac_mult()) {
        RUVE_INTERNAL_ERROR("mac && mac->is_mac_mult()");
        return;
    }
    if (!CUT_MAC_UTIL::is_input_port_registered(mac, port)) {
        RUVE_INTERNAL_ERROR("CUT_MAC_UTIL::is_input_port_registered( mac, iport )");
        return;
    }
    if (!m_mac_retiming_enabled) {
        RUVE_INTERNAL_ERROR("m_mac_retiming_enabled");
        return;
    }
    if (!RUVE_CHECK(m_cdb_interface)) return;
    int clock = -1;
    int clear = -1;
    unregister_mac_input(m_cdb_interface, mac, port, &clock, &clear);
    if (clock == CUT_MAC_NO_CLOCK)
        RUVE_INTERNAL_ERROR("clock_index != CUT_MAC_NO_CLOCK");
    else
        free_mac_bank_inputs(mac, clock, clear);
    if (m_api) m_api->modify_atom(mac);
}

// ---------------------------------------------------------------------------
// Unpacking
// ---------------------------------------------------------------------------

int RUVE_RETIMING::unpack_mac_input_register(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port) {
    // Plans the unpacking and edits nothing in the block: for each bit, the packed register is
    // described and entered as a register wanted in front of that input term. Removing the packed
    // register is a separate step.
    if (!mac || !mac->is_mac_mult()) {
        RUVE_INTERNAL_ERROR("mac && mac->is_mac_mult()");
        return 0;
    }
    if (!CUT_MAC_UTIL::is_input_port_registered(mac, port)) {
        RUVE_INTERNAL_ERROR("CUT_MAC_UTIL::is_input_port_registered( mac, iport )");
        return 0;
    }
    if (!m_mac_retiming_enabled) {
        RUVE_INTERNAL_ERROR("m_mac_retiming_enabled");
        return 0;
    }
    const int width = int(CUT_MAC_UTIL::get_input_port_width(mac, port));
    for (int bit = 0; bit < width; ++bit) {
        CDB_ATOM_ITERM* mac_iterm = mac->get_input_term_by_type(port, bit);
        if (!mac_iterm) continue;
        RETIME_REG iterm_reg;
        // Reads the packed register as seen from this bit, so each planned register carries the
        // control signals it had inside the block.
        if (!backward_push_get_reg(mac_iterm, &iterm_reg, true)) {
            RUVE_INTERNAL_ERROR("backward_push_get_reg(mac_iterm, &iterm_reg)");
            continue;
        }
        // A term unpacked earlier must not get a second register, and a bit tied to ground gets
        // none. A bit tied to VCC is still planned.
        if (m_unpacked_mac_iterms.contains(mac_iterm) || mac_iterm->is_logical_gnd()) continue;
        RETIME_ITERM planned;
        planned.iterm = mac_iterm;
        planned.reg = iterm_reg;
        planned.slack = get_slack(mac_iterm);
        // The term is recorded in both collections: the first holds the full plan with register
        // and slack, the second only marks the term as one that gets a register.
        m_new_reg_iterms_1.insert(planned);
        m_reg_iterms.insert(mac_iterm);
        RUVE_DEBUG.msg(100, "MAC_MULT: unregistering {%s}.%s_%d", name_of(m_net_util, mac).c_str(),
                       port_name_of(mac_iterm), bit);
    }
    // The width of the port, not the number of registers planned: a port of 18 bits with 4
    // grounded still returns 18. The refusals above return 0.
    return width;
}

bool RUVE_RETIMING::unpack_all_input_registers_for_mac(CDB_ATOM_NODE* mac) {
    if (!mac || !mac->is_mac_mult()) {
        RUVE_INTERNAL_ERROR("mac && mac->is_mac_mult()");
        return false;
    }
    // The walk stops at the first term that is no data input.  Every
    // multiplier holding a packed register has its bank's clock term, so that
    // stop alone is no refusal: the answer is false only when a registered
    // data input lies beyond it, whose register would be left out.
    bool stopped = false;
    for (CDB_ATOM_ITERM* iterm : mac->get_input_terms()) {
        if (!iterm) continue;
        const DB_INPUT_PORT_TYPE port = iterm->get_any_usage_as();
        const bool data = port == DB_DATA_A || port == DB_DATA_B;
        if (!data) {
            stopped = true;
            continue;
        }
        if (!CUT_MAC_UTIL::is_input_port_registered(mac, port)) continue;
        // Example: with terms in the order A, clock, B and both ports registered, A is requested,
        // the clock sets the mark, and B then gives false. If B is unregistered the answer is
        // true. Requests entered before a refusal stay in m_mac_input_unpacks.
        if (stopped) return false;
        RETIME_MAC_INPUT_UNPACK unpack;
        unpack.mac = mac;
        unpack.port = port;
        // Records a request for the port as a whole; the bits of one port repeat the same atom and
        // port.
        m_mac_input_unpacks.insert(unpack);
    }
    return true;
}

bool RUVE_RETIMING::unpack_all_input_registers_in_slice(CDB_ATOM_NODE* mac) {
    RETIME_MAC_SLICE* slice = find_mac_slice(mac);
    if (!slice) {
        RUVE_INTERNAL_ERROR("slice");
        return false;
    }
    // Stops at the first multiplier that refuses, so true means that the registered data inputs of
    // the whole slice have been requested.
    for (CDB_ATOM_NODE* mult : slice->mac_mults)
        if (!unpack_all_input_registers_for_mac(mult)) return false;
    return true;
}

// Sends the output register of a MAC atom back to its data inputs. Where a multiplier drives the
// input, that multiplier is gathered to take the register in its output; elsewhere a register is
// planned in front of the input.
void RUVE_RETIMING::pushback_mac_register_macs(CDB_ATOM_NODE* mac_to_register, NODE_SET& gathered, RETIME_REG reg) {
    if (!is_mac_atom(mac_to_register)) {
        RUVE_INTERNAL_ERROR("mac_to_register->is_mac_mult() || mac_to_register->is_mac_out()");
        return;
    }
    std::vector<RUVE_NT_NODE_ID> destinations;
    for (CDB_ATOM_ITERM* iterm : mac_to_register->get_input_terms()) {
        if (!RUVE_NET_UTIL::is_connected(iterm)) continue;
        const DB_INPUT_PORT_TYPE port = iterm->get_any_usage_as();
        // Clock, enable and clear control the register and do not pass through the logic, so no
        // register moves onto them.
        if (port == DB_CLEAR || port == DB_CLOCK || port == DB_CLOCK_ENABLE) continue;
        // A register already on an input or pipeline stage of the port would be passed over by the
        // move, so such a term is reported and left out.
        if (CUT_MAC_UTIL::is_input_port_registered(mac_to_register, port) ||
            CUT_MAC_UTIL::is_pipeline_registered(mac_to_register, port)) {
            RUVE_INTERNAL_ERROR(
                "!CUT_MAC_UTIL::is_input_port_registered( mac_to_register, iport ) && "
                "!CUT_MAC_UTIL::is_pipeline_registered( mac_to_register, iport )");
            continue;
        }
        if (!is_mac_data_port(port)) continue;
        CDB_ATOM_OTERM* source = iterm->get_source();
        CDB_ATOM_NODE* source_node = source ? source->get_my_node() : nullptr;
        if (source_node && source_node->is_mac_mult()) {
            // A multiplier is gathered once however many bits it drives, while the tracking list
            // below gets an entry for each of those bits.
            gathered.insert(source_node);
            RUVE_DEBUG.msg(100,
                           "MAC_NT: GATHERING A REG that is packed backwards from MAC OUT OUTPUT to MAC MULT OUTPUT");
            destinations.push_back(RUVE_NT_NODE_ID(source_node->get_id(), NT_LOCATION_OUTPUT_REGISTER));
            RUVE_DEBUG.msg(100,
                           "MAC_NT: GATHERED A REG that is packed backwards from MAC OUT OUTPUT to MAC MULT OUTPUT");
        } else if (!iterm->is_logical_gnd()) {
            RETIME_ITERM planned;
            planned.iterm = iterm;
            planned.reg = reg;
            // The register goes in front of the inversion and so must hold the complement. A
            // register with clear_low true becomes false on an inverted input, and the logic
            // behind the inversion still sees the original value.
            if (iterm->is_inverted()) planned.reg.clear_low = !planned.reg.clear_low;
            planned.slack = get_slack(iterm);
            m_tmp_reg_iterms_1.insert(planned);
        }
    }
    // Tracking here concerns registers repacked from output to output. When fabric logic drives
    // the inputs, as for a multiplier, there is nothing to log and the tracker is not needed.
    if (destinations.empty()) return;
    RUVE_NT* tracker = m_api ? m_api->m_fsyn_nt : nullptr;
    if (!tracker) {
        RUVE_INTERNAL_ERROR("m_fsyn_nt");
        return;
    }
    // One operation links the source register to all its destinations, because a single MAC_OUT
    // register becomes the output registers of several multipliers.
    tracker->log_new_operation(RUVE_NT_NODE_ID(mac_to_register->get_id(), NT_LOCATION_OUTPUT_REGISTER), &destinations,
                               RUVE_NT_TYPE_REPACK_O_O, m_nt_operation_name);
}

// ---------------------------------------------------------------------------
// Pieces of the MAC moves
// ---------------------------------------------------------------------------

bool RUVE_RETIMING::packed_mac_register(CDB_ATOM_NODE* mac, int clock_index, int clear_index, RETIME_REG* reg) {
    // Turns a pair of bank indices back into a register description, the reverse of what
    // pack_into_banks does. The result is built aside and stored only on success, so a failure
    // leaves the caller's description untouched.
    if (!is_mac_atom(mac) || !RUVE_CHECK(reg)) return false;
    if (clock_index < 0) {
        RUVE_INTERNAL_ERROR("clock_index >= 0");
        return false;
    }
    CDB_ATOM_ITERM* clock = mac->get_input_term_by_type(DB_CLOCK, clock_index);
    CDB_ATOM_ITERM* enable = mac->get_input_term_by_type(DB_CLOCK_ENABLE, clock_index);
    // A negative clear index means a register without a clear. Its clear then stays empty, and
    // with_inactive_clear_tied ties it to VCC if the register is packed again.
    CDB_ATOM_ITERM* clear = clear_index >= 0 ? mac->get_input_term_by_type(DB_CLEAR, clear_index) : nullptr;
    if (!clock || (clear_index >= 0 && !clear)) {
        RUVE_INTERNAL_ERROR("iterm");
        return false;
    }
    RETIME_REG found;
    found.clock = get_reg_signal_at_node(clock);
    found.clock_enable = get_reg_signal_at_node(enable);
    // The block's register is always enabled when its enable input is open
    // or missing: the description says so, so that the register packs
    // elsewhere as the same register.
    if (!signal_used(found.clock_enable)) {
        // Without this tie the signal would count as unused, and pack_into_banks would refuse the
        // register when it is put into another block.
        found.clock_enable = RETIME_REG_SIGNAL();
        found.clock_enable.is_vcc = true;
    }
    if (clear) found.clear = get_reg_signal_at_node(clear);
    // Marks the register as seen without inversion; a reader behind an inverted input flips this
    // on its own copy.
    found.clear_low = true;
    found.region = -1;
    *reg = found;
    return true;
}

void RUVE_RETIMING::unregister_mac_output(CDB_ATOM_NODE* mac) {
    if (!is_mac_atom(mac) || !RUVE_CHECK(m_cdb_interface)) return;
    // The order is fixed: read the indices, clear them, then release the banks. Releasing first
    // would find this register still using them, and clearing first would lose the indices to
    // release.
    const int clock = CUT_MAC_UTIL::get_output_port_clock(mac, DB_DATA_OUT);
    const int clear = CUT_MAC_UTIL::get_output_port_clear(mac, DB_DATA_OUT);
    m_cdb_interface->fsyn_set_output_port_clock(mac, DB_DATA_OUT, CUT_MAC_NO_CLOCK);
    m_cdb_interface->fsyn_set_output_port_clear(mac, DB_DATA_OUT, -1);
    free_mac_bank_inputs(mac, clock, clear);
    if (m_api) m_api->modify_atom(mac);
}

// Reads the drivers from the current connections and not from m_mac_slices, so the answer follows
// edits made since the slices were built. Drivers other than multipliers are left out, and the
// result comes without duplicates in ascending id order.
std::vector<CDB_ATOM_NODE*> RUVE_RETIMING::mac_mults_feeding(CDB_ATOM_NODE* mac) {
    std::set<CDB_ATOM_NODE*, ATOM_ID_LESS> mults;
    if (!RUVE_CHECK(mac)) return std::vector<CDB_ATOM_NODE*>();
    for (CDB_ATOM_ITERM* iterm : mac->get_input_terms()) {
        if (!iterm || !is_mac_data_port(iterm->get_any_usage_as())) continue;
        CDB_ATOM_OTERM* source = iterm->get_source();
        CDB_ATOM_NODE* source_node = source ? source->get_my_node() : nullptr;
        if (source_node && source_node->is_mac_mult()) mults.insert(source_node);
    }
    return std::vector<CDB_ATOM_NODE*>(mults.begin(), mults.end());
}
