// New register retiming: the algorithm object, the iteration (critical set,
// register list, move dispatch, mobilities) and the register compatibility
// predicates.
#include "db/ruve/ruve_rtm.h"

#include <cstdlib>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/mem/mem.h"

namespace {

// Kind of modification of the don't-touch queries for a move across a logic
// cell and for a register output (the host's number).
constexpr e_AMM_ATOM_MOD_OPS RTM_DONT_TOUCH_OP = 5;
// Rate by which a failed move lowers the optimiser's mobility.
constexpr double RTM_MOBILITY_RATE = 0.2;

}  // namespace

// ---------------------------------------------------------------------------
// Construction and the driver's hooks
// ---------------------------------------------------------------------------

RUVE_RTM::RUVE_RTM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters), m_net_util(nullptr), m_run_final_timing_analysis(false),
      m_opt_skew(nullptr), m_min_skew_to_retime(100.0), m_ic_carry_chain_in_pairs(true),
      m_lutmask_index_complemented(true), m_mac_port_width(36), m_mac_number_of_clocks(4), m_enable_mac_moves(true) {
    RUVE_DEBUG.msg(100, " * NEW * RUVE_RTM Created.");
    // Without an api or a net util the object is still built after the report. The methods that
    // need the util check it again and then answer false.
    m_net_util = api ? api->get_fsyn_net_util() : nullptr;
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    // The object's threshold before its first pass: the key table's row,
    // which start_pass reads again before each pass.
    if (m_slack_ratio_threshold == -1.0)
        m_slack_ratio_threshold = ruve_first_pass_slack_ratio_threshold(key_defaults_row(), api ? api->get_base_family_code() : 0);
    // Owned by this object: allocated through the mem wrapper here and released through the
    // matching wrapper in the destructor.
    m_opt_skew = mem_new_wrapper<RUVE_OPT_SKEW>(__FILE__, api);
    if (!m_opt_skew) RUVE_INTERNAL_ERROR("m_opt_skew");
    // The order matters: the position of a port in this list is its bit number when a LUT is
    // evaluated, so DB_DATA_C at position 2 is input bit 4. Reordering the list would change what
    // get_single_input_lut_values reads.
    m_retimeable_iterms = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_DATA_E, DB_DATA_F};
    m_comb_carry_ports = {DB_CARRY_IN};
    m_comb_output_ports = {DB_COMB_OUT, DB_SUM_OUT};
    // This one list serves three purposes: the register records capture these signals,
    // are_registers_compatible compares them pair by pair, and the self-control checks look at
    // their sources. A port added here takes part in all three.
    m_register_secondary_signals = {DB_CLOCK, DB_CLOCK_ENABLE, DB_SYNCH_LOAD, DB_SYNCH_DATA, DB_SYNCH_CLEAR, DB_CLEAR};
    m_register_asynchronous_signals = {DB_ASYNCH_LOAD};
    m_mac_out_data_ports = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D};
    m_mac_mult_data_ports = {DB_DATA_A, DB_DATA_B};
    // The util is set on the two record classes as a whole, so it has to be in place before the
    // first record is made.
    RUVE_RTM_REG::set_static_net_util(m_net_util);
    RUVE_RTM_SIGNAL::set_static_net_util(m_net_util);
}

RUVE_RTM::~RUVE_RTM() {
    RUVE_DEBUG.msg(100, " * NEW * RUVE_RTM Destroyed");
    // Turned off here as well as in fini_algo, so the mark does not stay on when the object is
    // destroyed without the closing hook having run.
    CDB_ATOM_OTERM::set_run_active(false);
    if (!m_opt_skew)
        RUVE_INTERNAL_ERROR("m_opt_skew");
    else
        mem_delete_wrapper(m_opt_skew);
    m_opt_skew = nullptr;
}

void RUVE_RTM::init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) {
    // Arms the timing analysis that fini_algo runs; without this call fini_algo only turns the
    // output mark off.
    m_run_final_timing_analysis = true;
    fill_common_key_defaults(np, icp_at_end, fom, restore_netlist);
    // The crossings are looked up once for the run, and is_reg_node_good_for_retiming later
    // consults this result for each register it judges.
    m_clock_crossings.find(m_netlist);
    // Output terms made from now on carry the new-output mark.
    CDB_ATOM_OTERM::set_run_active(true);
}


void RUVE_RTM::fini_algo() {
    // Comes before the early return, so the mark goes off even when no final analysis is due.
    CDB_ATOM_OTERM::set_run_active(false);
    if (!m_run_final_timing_analysis) return;
    // A null api counts as a failed analysis and is reported like one. The flag is dropped either
    // way, so a second call does not repeat the analysis.
    const bool icp_ok = m_api && m_api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(
                                     false, false, 1.0f, false, true, false);
    if (!icp_ok) RUVE_INTERNAL_ERROR("icp_ok");
    m_run_final_timing_analysis = false;
}

// ---------------------------------------------------------------------------
// The iteration
// ---------------------------------------------------------------------------

int RUVE_RTM::do_iter() {
    // The order of the steps is fixed: the per-iteration sets are emptied first, criticality is
    // judged on the netlist before any move, and only then are registers chosen and moved.
    init_iter();
    build_set_of_critical_nodes();
    // Holds raw pointers to the records made by the new_*_record methods. They stay valid through
    // the moves and the end-of-iteration work and are given back just before the list is emptied.
    RUVE_RTM_REG_LIST list_of_regs;
    build_list_of_registers_to_retime(&list_of_regs);
    RUVE_DEBUG.msg(2, "Beginning Retiming Operations...");
    const int pure = retime_registers(&list_of_regs);
    RUVE_DEBUG.msg(2, "Pure retiming operations: %d", pure);
    const int end_of_iter = end_of_iter_operations();
    free_list_of_registers_to_retime(&list_of_regs);
    list_of_regs.clear();
    // The result counts operations, not registers: 3 from the moves and 2 from the closing step
    // give 5.
    return pure + end_of_iter;
}

// Empties what belongs to a single iteration. The counters of tried moves, committed moves and
// mobility reductions are not reset here and run on across iterations.
void RUVE_RTM::init_iter() {
    // "New" output terms are those made in this iteration, as the roots of
    // m_regout_parent are the registers that existed when it began.
    CDB_ATOM_OTERM::begin_new_iteration();
    m_retimed_nodes.clear();
    m_processed_carry_chains.clear();
    m_registers_to_demux.clear();
    m_nodes_to_split.clear();
    m_critical_nodes.clear();
    m_regout_parent.clear();
    m_regout_children.clear();
    setup_mac_slices();
}

// Judges each atom against the timing as it stands before the moves of this iteration. A missing
// netlist is reported and leaves the set empty, so no node counts as critical.
void RUVE_RTM::build_set_of_critical_nodes() {
    if (RUVE_CHECK(m_netlist)) {
        for (CDB_ATOM_NODE* node : *m_netlist) {
            if (!node) {
                RUVE_INTERNAL_ERROR("node");
                continue;
            }
            store_node_if_critical(node);
        }
    }
    RUVE_DEBUG.msg(2, "Built Set of Critical Nodes : %d", static_cast<int>(m_critical_nodes.size()));
}

// Only logic cells and the two kinds of MAC atom can enter the set; a register is never stored,
// whatever its slack. The set keeps node ids, which is_node_in_critical_set looks up.
void RUVE_RTM::store_node_if_critical(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return;
    bool critical = false;
    if (node->is_lcell_comb())
        critical = is_node_comb_critical(node);
    else if (node->is_mac_mult() || node->is_mac_out())
        critical = is_node_mac_critical(node);
    if (critical) m_critical_nodes.insert(node->get_id());
}

// One connection below the threshold is enough, on a data input or on the carry input. The
// comparison is strict: with a threshold of 0.125 a ratio of 0.10 makes the node critical, while
// exactly 0.125 does not.
bool RUVE_RTM::is_node_comb_critical(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_timing)) return false;
    for (const INPUT_PORTS* ports : {&m_retimeable_iterms, &m_comb_carry_ports}) {
        for (DB_INPUT_PORT_TYPE port : *ports) {
            CDB_ATOM_ITERM* iterm = connected_input(node, port);
            if (iterm && m_timing->get_slack_ratio_of_connection(iterm) < srt()) return true;
        }
    }
    return false;
}

bool RUVE_RTM::is_node_mac_critical(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_timing)) return false;
    // A multiplier atom is judged on ports A and B, an output atom on A to D.
    const INPUT_PORTS& ports = node->is_mac_mult() ? m_mac_mult_data_ports : m_mac_out_data_ports;
    for (DB_INPUT_PORT_TYPE port : ports) {
        // The logic of the block starts behind an input register, so the slack of a connection
        // that ends at one says nothing about the paths through the block.
        if (CUT_MAC_UTIL::is_input_port_registered(node, port)) continue;
        // The full width of 36 is scanned on every port, and a bit that has no term is passed
        // over, so narrower ports need no width of their own.
        for (int index = 0; index < m_mac_port_width; ++index) {
            CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, index);
            if (iterm && m_timing->get_slack_ratio_of_connection(iterm) < srt()) return true;
        }
    }
    return false;
}

bool RUVE_RTM::is_node_in_critical_set(CDB_ATOM_NODE* node) const {
    // A null node is simply not critical; unlike in the other methods here, nothing is reported.
    return node && m_critical_nodes.count(node->get_id()) != 0;
}

void RUVE_RTM::build_list_of_registers_to_retime(RUVE_RTM_REG_LIST* list_of_regs) {
    if (!RUVE_CHECK(list_of_regs)) return;
    // Records are only ever appended, so the list must arrive empty; otherwise leftovers from an
    // earlier fill would be moved again.
    if (!list_of_regs->empty()) {
        RUVE_INTERNAL_ERROR("list_of_regs->empty()");
        return;
    }
    RUVE_DEBUG.msg(2, "Building list of registers to retime...");
    if (!RUVE_CHECK(m_opt_skew)) return;
    // The skews come first because the queue is built from the optimiser's state; both steps use
    // the same threshold.
    m_opt_skew->compute_optimal_skews(srt(), true, false);
    m_opt_skew->build_priority_queue(srt());
    build_list_of_registers_from_queue(list_of_regs);
}

// Drains the optimiser's queue completely and keeps a record for each register worth moving. The
// records stay in queue order, which is the order in which retime_registers tries them.
void RUVE_RTM::build_list_of_registers_from_queue(RUVE_RTM_REG_LIST* list_of_regs) {
    if (!RUVE_CHECK(list_of_regs) || !RUVE_CHECK(m_opt_skew)) return;
    while (m_opt_skew->priority_queue_size() > 0) {
        // Taken by value, so the entry is still usable after the pop. The pop comes before all the
        // tests because each of them may skip to the next round, and an entry left on the queue
        // would keep the loop running forever.
        const RUVE_NODE_SKEW entry = m_opt_skew->priority_queue_top();
        m_opt_skew->priority_queue_pop();
        CDB_ATOM_NODE* node = entry.node;
        if (!node) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        // The mobilities are read for the debug line only; the choice below rests on the skew and
        // the critical flag.
        const double bwd_mobility = m_opt_skew->get_bwd_mobility(node);
        const double fwd_mobility = m_opt_skew->get_fwd_mobility(node);
        RUVE_DEBUG.msg(100, "   RUVE_RTM: NODE <%d> SKEW <%d> B_MOBILITY <%.2f> F_MOBILITY <%.2f>", node->get_id(),
                       entry.skew, bwd_mobility, fwd_mobility);
        // Compares the size of the skew and ignores its direction: with the constructor's 100.0, a
        // skew of -60 is dropped while 100 and -250 go on. The cast comes before the absolute
        // value, so even the most negative integer has a representable result.
        if (m_min_skew_to_retime > std::abs(static_cast<double>(entry.skew))) {
            RUVE_DEBUG.msg(100, "Skew too little. Not retiming.");
            continue;
        }
        if (!entry.is_critical) {
            RUVE_DEBUG.msg(100, "Node non critical. Not retiming.");
            continue;
        }
        // The sign of the skew picks the direction: -250 moves the register forward, 250 moves it
        // backward.
        const RUVE_RTM_MOVE_TYPE move = entry.skew < 0 ? RUVE_RTM_MOVE_FORWARD : RUVE_RTM_MOVE_BACKWARD;
        RUVE_RTM_REG* reg = nullptr;
        if (node->is_lcell_ff()) {
            // A register that cannot move gets no record but is remembered for demuxing, so it may
            // still be dealt with in this iteration.
            if (!is_reg_node_good_for_retiming(node)) {
                insert_register_to_demux(node);
                continue;
            }
            reg = new_lcell_reg_record(node);
        } else if (node->is_mac_out() || node->is_mac_mult()) {
            // The block's output register, or its first input register.
            DB_INPUT_PORT_TYPE input = DB_MAX_INPUT_PORT_TYPE;
            // The output register takes precedence. Input ports are searched only when the output
            // has none, and the first registered one in list order wins. When neither is found,
            // input keeps its "no port" value and the record is made from the output port's
            // controls.
            if (!CUT_MAC_UTIL::is_output_port_registered(node, DB_DATA_OUT))
                for (DB_INPUT_PORT_TYPE port : node->is_mac_out() ? m_mac_out_data_ports : m_mac_mult_data_ports)
                    if (input == DB_MAX_INPUT_PORT_TYPE && CUT_MAC_UTIL::is_input_port_registered(node, port))
                        input = port;
            reg = new_mac_reg_record(node, DB_DATA_OUT, input);
        } else {
            // Queue entries of other kinds are dropped without a report.
            continue;
        }
        // Must be set before the record is used: the register moves and update_mobility both
        // branch on it and do nothing for an unknown direction.
        reg->set_move_type(move);
        list_of_regs->push_back(reg);
    }
}

// The caller takes over the record and has to release it, normally through
// free_list_of_registers_to_retime. The register output is kept as the reference term, from which
// are_timing_constraints_compatible starts.
RUVE_RTM_REG* RUVE_RTM::new_lcell_reg_record(CDB_ATOM_NODE* reg_node) {
    RUVE_RTM_REG* reg = mem_new_wrapper<RUVE_RTM_REG>(__FILE__, reg_node, &m_register_secondary_signals);
    reg->set_type(RUVE_RTM_REG_TYPE_LCELL_FF);
    reg->set_ref_oterm(reg_node ? reg_node->get_output_term_by_type(DB_REG_OUT, 0) : nullptr);
    return reg;
}

RUVE_RTM_REG* RUVE_RTM::new_mac_reg_record(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE output, DB_INPUT_PORT_TYPE input) {
    int clock = -1, clear = -1;
    // An input port other than the "no port" value means that the record describes that port's
    // input register; otherwise it describes the output register. Clock and clear are taken from
    // the chosen side, since a block can use different ones on each.
    if (input != DB_MAX_INPUT_PORT_TYPE) {
        clock = CUT_MAC_UTIL::get_input_port_clock(mac, input);
        clear = CUT_MAC_UTIL::get_input_port_clear(mac, input);
    } else {
        clock = CUT_MAC_UTIL::get_output_port_clock(mac, output);
        clear = CUT_MAC_UTIL::get_output_port_clear(mac, output);
    }
    RUVE_RTM_REG* reg = mem_new_wrapper<RUVE_RTM_REG>(__FILE__, mac, &m_register_secondary_signals, clock, clear);
    // Every atom that is not an output atom is recorded as a multiplier, so the caller must pass
    // one of the two MAC kinds.
    reg->set_type(mac->is_mac_out() ? RUVE_RTM_REG_TYPE_MAC_OUT : RUVE_RTM_REG_TYPE_MAC_MULT);
    return reg;
}

// Gives the term of bit 0 when it is in use, else null, also for a null node. A used term may
// still have no source, when it is tied to a constant, so callers that need a driver test
// get_source() themselves.
CDB_ATOM_ITERM* RUVE_RTM::connected_input(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    CDB_ATOM_ITERM* iterm = node ? node->get_input_term_by_type(port, 0) : nullptr;
    return iterm && iterm->is_used() ? iterm : nullptr;
}

// Decides whether a move may take this register at all. The first failed test refuses it, and the
// caller then puts it on the demux list.
bool RUVE_RTM::is_reg_node_good_for_retiming(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    // 1. A logic-cell register.
    if (!node->is_lcell_ff()) return false;
    // 2. No asynchronous load in use, unless it is grounded.
    for (DB_INPUT_PORT_TYPE port : m_register_asynchronous_signals) {
        CDB_ATOM_ITERM* iterm = connected_input(node, port);
        // On a term without a source the inversion flag gives the tie, and inverted means ground.
        // Only that case passes; a driven load or one tied to VCC refuses the register.
        if (iterm && (iterm->get_source() || !iterm->is_inverted())) return false;
    }
    // 3. The synchronous load is active high: absent, open or grounded only
    // (a driven or VCC-tied load makes the register load its synchronous
    // data, which the moves do not carry over).
    if (CDB_ATOM_ITERM* sload = connected_input(node, DB_SYNCH_LOAD)) {
        if (sload->get_source() || !sload->is_inverted()) return false;
    }
    // 4. Ordinary global types on every input in use.
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm || !iterm->is_used()) continue;
        const int global = iterm->get_global_type();
        // A single input of another global type is enough to refuse the register, whichever port
        // it is on.
        if (global != 0 && global != 2 && global != 4) return false;
    }
    // 5. No control driven by the register itself or by its data source.
    CDB_ATOM_ITERM* datain = connected_input(node, DB_REGIN);
    // Stays null when the data input is unused or tied. That cannot match below, because controls
    // without a source are skipped first.
    CDB_ATOM_OTERM* data_source = datain ? datain->get_source() : nullptr;
    for (DB_INPUT_PORT_TYPE port : m_register_secondary_signals) {
        CDB_ATOM_ITERM* iterm = connected_input(node, port);
        CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
        if (!source) continue;
        CDB_ATOM_NODE* src_node = source->get_my_node();
        if (!src_node) {
            RUVE_INTERNAL_ERROR("src_node");
            return false;
        }
        // The two halves differ in reach: any output of the register itself counts as a loop, but
        // for the data source only the very same output term does. A control from another output
        // of the data's driver is accepted.
        if (src_node == node || source == data_source) return false;
    }
    // 6. The register output may be changed.
    CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT, 0);
    // Without an api there is no don't-touch information and the test is passed over.
    if (regout && m_api && m_api->is_oterm_dont_touch(regout, RTM_DONT_TOUCH_OP)) return false;
    // A register at a clock-domain crossing stays, as for the other retiming.
    if (m_clock_crossings.is_at_crossing(node)) return false;
    // Every register the moves make powers up low, so one that powers up
    // high stays; and one whose data input inverts its source would have its
    // fanouts inverted twice by the removal.
    if (node->get_power_up() == CDB_POWER_UP_HIGH) return false;
    // The source test matters: on a tied input the flag stands for the tie's value and not for an
    // inversion, so a tied register is not refused here.
    if (datain && datain->get_source() && datain->is_inverted()) return false;
    return true;
}

// Atoms that are not registers are ignored without a report. The set holds node ids, so adding a
// register twice changes nothing, and init_iter empties it.
void RUVE_RTM::insert_register_to_demux(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return;
    if (!node->is_lcell_ff()) return;
    RUVE_DEBUG.msg(100, "Adding register to demux: %d", node->get_id());
    m_registers_to_demux.insert(node->get_id());
}

void RUVE_RTM::insert_node_to_split(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return;
    // Stricter than insert_register_to_demux: an atom of the wrong kind is reported as an internal
    // error.
    if (!node->is_lcell_comb()) {
        RUVE_INTERNAL_ERROR("node->is_lcell_comb()");
        return;
    }
    RUVE_DEBUG.msg(100, "Adding node to split: %d", node->get_id());
    m_nodes_to_split.insert(node->get_id());
}

// Tries each record once and adds up the operations. Results of 1, 0 and 2 give 3, with one
// mobility reduction for the record that achieved nothing.
int RUVE_RTM::retime_registers(RUVE_RTM_REG_LIST* list_of_regs) {
    if (!RUVE_CHECK(list_of_regs)) return 0;
    int operations = 0;
    for (RUVE_RTM_REG* reg : *list_of_regs) {
        if (!reg) {
            RUVE_INTERNAL_ERROR("reg");
            continue;
        }
        const int result = perform_register_move(reg);
        // The record still carries its node and direction after the failed attempt, which is what
        // update_mobility needs.
        if (result == 0) update_mobility(reg);
        operations += result;
    }
    return operations;
}

int RUVE_RTM::perform_register_move(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg)) return 0;
    reg->dump_debug_info();
    // Counted before the type is looked at, so records that no move handles count as tried too.
    ++m_moves_tried;
    int result = 0;
    switch (reg->get_type()) {
        case RUVE_RTM_REG_TYPE_UNDEFINED:
            RUVE_INTERNAL_ERROR("Hey! This is not a good RUVE_RTM_REG_TYPE ! ! !");
            break;
        case RUVE_RTM_REG_TYPE_LCELL_FF:
            result = perform_retiming_ff_move(reg);
            break;
        case RUVE_RTM_REG_TYPE_MAC_OUT:
            result = perform_retiming_mac_out_move(reg);
            break;
        case RUVE_RTM_REG_TYPE_OTHER:
            // The result stays 0, so retime_registers treats such a record as a failed move.
            RUVE_DEBUG.msg(2, "Hmmm... don't know what to do with these...");
            break;
        case RUVE_RTM_REG_TYPE_MAC_MULT:
            result = perform_retiming_mac_mult_move(reg);
            break;
        default:
            RUVE_INTERNAL_ERROR("Unknown RUVE_RTM_REG_TYPE");
            break;
    }
    // Adds the number of operations rather than one per record, so this counter is not directly
    // comparable with m_moves_tried.
    if (result > 0) m_moves_committed += result;
    return result;
}

int RUVE_RTM::perform_retiming_ff_move(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg)) return 0;
    if (reg->get_move_type() == RUVE_RTM_MOVE_FORWARD) return perform_retiming_ff_fwd_move(reg);
    if (reg->get_move_type() == RUVE_RTM_MOVE_BACKWARD) return perform_retiming_ff_bwd_move(reg);
    // A record without a direction is no error; it just counts as a move that did nothing.
    return 0;
}

void RUVE_RTM::update_mobility(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg)) return;
    CDB_ATOM_NODE* node = reg->get_node();
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_opt_skew)) return;
    // Only the direction that failed loses mobility. A register that could not go forward keeps
    // its backward mobility and may still be moved that way.
    if (reg->get_move_type() == RUVE_RTM_MOVE_FORWARD) {
        m_opt_skew->reduce_fwd_mobility(node, RTM_MOBILITY_RATE);
        ++m_mobility_reductions;
    } else if (reg->get_move_type() == RUVE_RTM_MOVE_BACKWARD) {
        m_opt_skew->reduce_bwd_mobility(node, RTM_MOBILITY_RATE);
        ++m_mobility_reductions;
    }
}

void RUVE_RTM::dump_failure_info(RUVE_RTM_OP* retiming_operation) {
    if (!retiming_operation) {
        RUVE_INTERNAL_ERROR("retiming_operation");
        return;
    }
    const int code = retiming_operation->get_failure_code();
    // Any code outside 0 to RUVE_RTM_OP_MAX is shown with the last text, so -1 and RUVE_RTM_OP_MAX
    // + 5 both print entry RUVE_RTM_OP_MAX. The text table therefore needs an entry for that index
    // as well.
    const int index = code >= 0 && code <= RUVE_RTM_OP_MAX ? code : RUVE_RTM_OP_MAX;
    RUVE_DEBUG.msg(2, "      FAILURE REASON: %s", RUVE_RTM_OP_FAILURE_string[index]);
}

void RUVE_RTM::free_retiming_operation(RUVE_RTM_OP* retiming_operation) {
    if (!retiming_operation) {
        RUVE_INTERNAL_ERROR("retiming_operation");
        return;
    }
    // The operation must have come from the matching mem wrapper, and the caller's pointer is not
    // to be used afterwards.
    mem_delete_wrapper(retiming_operation);
}

void RUVE_RTM::free_list_of_registers_to_retime(RUVE_RTM_REG_LIST* list_of_regs) {
    RUVE_RTM_OP::free_list_of_regs(list_of_regs);
}

// Turns an input pattern numbered over the connected inputs into one numbered over all inputs: bit
// i of partial moves to bit connected_iterms[i]. With connected inputs {0, 2, 3}, partial 5 has
// bits 0 and 2 set, which go to bits 0 and 3 and give 9.
int RUVE_RTM::convert_partial_to_global_index(int partial, const std::vector<int>* connected_iterms) {
    if (!connected_iterms) {
        RUVE_INTERNAL_ERROR("connected_iterms");
        return 0;
    }
    // Built unsigned so that setting bit 31 is well defined. The loop stops after 32 inputs and
    // the target index is taken modulo 32, which keeps both shifts within the width of the word.
    unsigned global = 0;
    for (size_t i = 0; i < connected_iterms->size() && i < 32; ++i)
        if ((static_cast<unsigned>(partial) >> i) & 1u) global |= 1u << (static_cast<unsigned>((*connected_iterms)[i]) % 32u);
    return static_cast<int>(global);
}

// ---------------------------------------------------------------------------
// Register compatibility
// ---------------------------------------------------------------------------

bool RUVE_RTM::are_registers_compatible(RUVE_RTM_REG* reg_1, RUVE_RTM_REG* reg_2, int* reason) {
    // Both arguments are checked before returning, so two null records give two reports.
    const bool ok_1 = RUVE_CHECK(reg_1);
    const bool ok_2 = RUVE_CHECK(reg_2);
    if (!ok_1 || !ok_2) return false;
    for (DB_INPUT_PORT_TYPE type : m_register_secondary_signals) {
        const RUVE_RTM_SIGNAL* signal_1 = reg_1->get_secondary_signal(type);
        const RUVE_RTM_SIGNAL* signal_2 = reg_2->get_secondary_signal(type);
        // A signal absent from both registers matches, while one present on a single side makes
        // them incompatible.
        if (!signal_1 && !signal_2) continue;
        if (!signal_1 || !signal_2 || *signal_1 != *signal_2) {
            // The reason is 1 for differing signals and 2 for timing constraints. It is written
            // only for these two refusals, so a caller should set it beforehand to tell a null
            // argument or a success apart.
            if (reason) *reason = 1;
            return false;
        }
    }
    if (!are_timing_constraints_compatible(reg_1, reg_2)) {
        if (reason) *reason = 2;
        return false;
    }
    return true;
}

bool RUVE_RTM::are_timing_constraints_compatible(RUVE_RTM_REG* reg_1, RUVE_RTM_REG* reg_2) {
    const bool ok_1 = RUVE_CHECK(reg_1);
    const bool ok_2 = RUVE_CHECK(reg_2);
    if (!ok_1 || !ok_2 || !RUVE_CHECK(m_api)) return false;
    CDB_ATOM_OTERM* oterm_1 = reg_1->get_ref_oterm();
    CDB_ATOM_OTERM* oterm_2 = reg_2->get_ref_oterm();
    if (!oterm_1) RUVE_INTERNAL_ERROR("oterm_1");
    if (!oterm_2) RUVE_INTERNAL_ERROR("oterm_2");
    // The constraints are compared on the root registers, those that existed when the iteration
    // began, so a register made by a move is judged by the assignments of the register it descends
    // from.
    CDB_ATOM_OTERM* root_1 = oterm_1 ? get_root_regout(oterm_1) : nullptr;
    CDB_ATOM_OTERM* root_2 = oterm_2 ? get_root_regout(oterm_2) : nullptr;
    if (oterm_1 && !root_1) RUVE_INTERNAL_ERROR("root_1");
    if (oterm_2 && !root_2) RUVE_INTERNAL_ERROR("root_2");
    // The host answers 2 for compatible assignments and 5 otherwise.
    return m_api->all_oterm_timing_constraints_can_be_merged(root_1, root_2) == 2;
}

bool RUVE_RTM::is_register_complex(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    if (!node->is_lcell_ff()) {
        // A wrong kind of atom is reported and answered with false, so false alone does not prove
        // that the node is a simple register.
        RUVE_INTERNAL_ERROR("node->is_lcell_ff()");
        return false;
    }
    if (m_api && m_api->is_node_driven_by_locally_routed_clock(node, true)) return true;
    return register_has_self_control_loop_or_multiple_feeds(node);
}

// True when the register's own output drives one of its controls, or when data and a control share
// one source. A clock enable fed from the register's output is the first case, a synchronous clear
// fed by the data signal the second.
bool RUVE_RTM::register_has_self_control_loop_or_multiple_feeds(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    if (!node->is_lcell_ff()) {
        RUVE_INTERNAL_ERROR("node->is_lcell_ff()");
        return false;
    }
    CDB_ATOM_ITERM* datain = node->get_input_term_by_type(DB_REGIN, 0);
    CDB_ATOM_OTERM* data_source = datain ? datain->get_source() : nullptr;
    for (DB_INPUT_PORT_TYPE port : m_register_secondary_signals) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
        CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
        // Skipping controls without a source also keeps an unconnected control from matching an
        // unconnected data input, since both would be null.
        if (!source) continue;
        if (source->get_my_node() == node || source == data_source) return true;
    }
    return false;
}

// Applies the same rule as the asynchronous load test in is_reg_node_good_for_retiming: a grounded
// input does not count as one.
bool RUVE_RTM::has_asynchronous_inputs(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    for (DB_INPUT_PORT_TYPE port : m_register_asynchronous_signals) {
        CDB_ATOM_ITERM* iterm = connected_input(node, port);
        if (iterm && (iterm->get_source() || !iterm->is_inverted())) return true;
    }
    return false;
}

// A cell is arithmetic when it sits in a carry chain or when its sum output drives something; a
// sum output without fanout does not count. The LUT helpers below leave such cells out, because
// they evaluate normal nodes only.
bool RUVE_RTM::is_arithmetic_cell(CDB_ATOM_NODE* node) {
    if (!node || !RUVE_CHECK(m_net_util)) return false;
    if (m_net_util->is_lcell_part_of_a_carry_chain(node)) return true;
    CDB_ATOM_OTERM* sum = node->get_output_term_by_type(DB_SUM_OUT, 0);
    return sum && sum->has_fanout();
}

bool RUVE_RTM::is_constant(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    // An arithmetic cell is never called constant, even when none of its data inputs is in use.
    if (!node->is_lcell_comb() || is_arithmetic_cell(node)) return false;
    int connected = 0;
    for (DB_INPUT_PORT_TYPE port : m_retimeable_iterms)
        if (connected_input(node, port)) ++connected;
    if (connected == 0) return true;
    // One input in use that the mask does not read.
    DB_INPUT_PORT_TYPE port = DB_MAX_INPUT_PORT_TYPE;
    int low = 0, high = 0;
    // Equal values at input 0 and input 1 mean that the output ignores its only input. The values
    // are compared only after the call succeeded, since it writes nothing when it fails.
    return get_single_input_lut_values(node, &port, &low, &high) && low == high;
}

// Evaluates a LUT with exactly one input in use at both values of that input. A buffer gives low 0
// and high 1, an inverter 1 and 0, a constant two equal values. The node and all three output
// pointers must be non-null; they are not checked here.
bool RUVE_RTM::get_single_input_lut_values(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE* port, int* low, int* high) {
    if (!node->is_lcell_comb() || is_arithmetic_cell(node)) return false;
    int connected = 0;
    size_t position = 0;
    for (size_t k = 0; k < m_retimeable_iterms.size(); ++k) {
        if (!connected_input(node, m_retimeable_iterms[k])) continue;
        // The count goes by use and not by source, so a tied input that is in use counts as well
        // and a second one ends the single-input case.
        ++connected;
        position = k;
    }
    if (connected != 1) return false;
    *port = m_retimeable_iterms[position];
    // The open inputs read 0, as in the power-up evaluation.
    compute_output_value_for_normal_node(node, 0, low);
    // Sets only the bit of the connected input: with DB_DATA_C connected, position is 2 and the
    // pattern is 4.
    compute_output_value_for_normal_node(node, 1 << position, high);
    return true;
}

// Recognises a LUT that merely passes on its one input, straight or inverted. Both output pointers
// may be null, and they are written only when the answer is true.
bool RUVE_RTM::is_wire_lut(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE* port, bool* inverted) {
    if (!RUVE_CHECK(node)) return false;
    DB_INPUT_PORT_TYPE wire_port = DB_MAX_INPUT_PORT_TYPE;
    int low = 0, high = 0;
    // A LUT whose value does not follow its one input is a constant.
    if (!get_single_input_lut_values(node, &wire_port, &low, &high) || low == high) return false;
    if (port) *port = wire_port;
    if (inverted) {
        // The mask's inversion, and the inversion of the input term when it
        // reads a source (on a tied input the flag names the tie).
        CDB_ATOM_ITERM* input = connected_input(node, wire_port);
        // Two inversions cancel: a mask that gives 1 for input 0, behind an inverted input term,
        // yields inverted = false.
        const bool input_inverted = input && input->get_source() && input->is_inverted();
        *inverted = (low == 1) != input_inverted;
    }
    return true;
}

bool RUVE_RTM::is_node_good_for_retiming_across(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    // Refuses a node already recorded as retimed; init_iter empties that set, so the node becomes
    // eligible again in the next iteration.
    if (m_retimed_nodes.count(node->get_id())) return false;
    if (m_net_util->is_in_extended_mode(node)) return false;
    // Wires and constants are refused separately because is_wire_lut answers false for a LUT whose
    // value does not follow its input, which is_constant then catches.
    if (is_wire_lut(node, nullptr, nullptr)) return false;
    if (is_constant(node)) return false;
    if (m_api && m_api->is_atom_dont_touch(node->get_id(), RTM_DONT_TOUCH_OP)) return false;
    return true;
}
