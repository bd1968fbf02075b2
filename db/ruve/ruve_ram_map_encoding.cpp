// The state encoding of logic-to-RAM mapping (see ruve_ram_map_encoding.h).
#include "db/ruve/ruve_ram_map_encoding.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_ram_map.h"
#include "db/ruve/ruve_ram_map_util.h"
#include "suite/mem/mem.h"

namespace {

// Falls back to "?" when the terminal has no node or its port has no name, so that the traces can
// print the result with %s.
const char* usage_name(const CDB_ATOM_OTERM* oterm) {
    const CDB_ATOM_NODE* node = oterm->get_my_node();
    const char* name = node ? node->get_output_port_name(oterm->get_any_usage_as()) : nullptr;
    return name ? name : "?";
}

// Gives -1 for a terminal without a node; used for tracing only.
int atom_id(const CDB_ATOM_OTERM* oterm) { return oterm->get_my_node() ? oterm->get_my_node()->get_id() : -1; }

// The index found here becomes part of a BDD variable number, so the order of the lists must not
// change once functions have been built. The answer is -1 for a terminal that is not in the list.
int position_of(const std::vector<CDB_ATOM_OTERM*>& list, CDB_ATOM_OTERM* oterm) {
    auto it = std::find(list.begin(), list.end(), oterm);
    return it == list.end() ? -1 : int(it - list.begin());
}

}  // namespace

// The position in this table is the bit number in the LUT index of get_bdd_for_lutmask_oterm, and
// the values given to the net utility follow the same order. Index 3, for example, means that data
// A and data B are high and the other seven inputs low.
const DB_INPUT_PORT_TYPE RUVE_CLUSTER_RAM_STATE_ENCODING::s_port_types[9] = {
    DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_DATA_E, DB_DATA_F, DB_DATA_G, DB_CARRY_IN, DB_SHARE_IN};

// The reference lets the manager made here be stored in the utility, so that later encodings find
// it there. Without a utility the manager stays null, which setup_encoding tests before it builds
// anything.
RUVE_CLUSTER_RAM_STATE_ENCODING::RUVE_CLUSTER_RAM_STATE_ENCODING() : m_bdd_manager(nullptr) {
    if (RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance()) {
        BDD_VBDD_MGR*& shared = util->bdd_manager();
        if (!shared) {
            shared = mem_new_wrapper<BDD_VBDD_MGR>(__FILE__, 50, 5000, 1000, false, false);
            // create_mask_rec compares the top variable of a function with 0, 1, 2 and so on in
            // turn. A reordered diagram would have its variables at other levels, and the walk
            // would miss them.
            shared->disable_reorder();
        }
        m_bdd_manager = shared;
    }
    clear_encoding();
}

// The functions are dropped before the pointer to their manager. The manager itself is left alone,
// since the utility owns it and other encodings share it.
RUVE_CLUSTER_RAM_STATE_ENCODING::~RUVE_CLUSTER_RAM_STATE_ENCODING() {
    clear_encoding();
    m_bdd_manager = nullptr;
}

// The caches are keyed by terminal alone, not by cluster. An entry left from another cluster would
// carry that cluster's variable numbers, so they are emptied together with the lists that define
// the numbering. The BDD manager is kept.
void RUVE_CLUSTER_RAM_STATE_ENCODING::clear_encoding() {
    m_inputs.clear();
    m_outputs.clear();
    m_states.clear();
    m_address_oterms.clear();
    m_data_oterms.clear();
    m_truth_tables.clear();
    m_power_up_values.clear();
    for (BDD_CACHE& cache : m_bdd_cache) cache.clear();
    m_depth_error = false;
}

// Works in a fixed order: inputs and outputs, the feedback rule, the states, one function per
// output and state, the data and address lists, the power-up values, and last the truth tables.
// Each step reads what the earlier ones filled. Variable v of a function stands for address bit v,
// and the data terminals, power-up values and truth tables run in parallel, one entry per data
// bit.
bool RUVE_CLUSTER_RAM_STATE_ENCODING::setup_encoding(RUVE_CLUSTER* cluster) {
    clear_encoding();
    if (!cluster || !m_bdd_manager) {
        if (!m_bdd_manager) RUVE_INTERNAL_ERROR("m_instance");
        return true;
    }
    m_cluster_manager = cluster->get_cluster_manager();
    // The cluster holds a plain pointer to this object. Whoever deletes the encoding must clear
    // that pointer first, as RUVE_CLUSTER_RAM_FLOW::run does.
    cluster->m_encoding = this;
    RUVE_CLUSTER_LEGALIZER* legalizer = m_cluster_manager ? m_cluster_manager->get_legalizer() : nullptr;
    if (legalizer) {
        if (!legalizer->is_legal(cluster)) RUVE_INTERNAL_ERROR("m_cluster_manager->get_legalizer()->is_legal(cluster)");
    }
    // The lists below are sorted out by each terminal's node info, so stale distances are brought
    // up to date first.
    if (cluster->is_dirty()) cluster->annotate_distances(false);

    for (auto it = cluster->inputs_begin(), end = cluster->inputs_end(); it != end; ++it) {
        CDB_ATOM_OTERM* oterm = *it;
        if (!cluster->get_node_info(oterm).is_true_input()) continue;
        m_inputs.push_back(oterm);
        RUVE_DEBUG.msg(100, "Input is oterm ID %d (%s)", atom_id(oterm), usage_name(oterm));
    }
    RUVE_DEBUG.msg(100, "CLUSTER_STATE_ENCODING: got %d inputs", int(m_inputs.size()));
    for (auto it = cluster->outputs_begin(), end = cluster->outputs_end(); it != end; ++it) {
        CDB_ATOM_OTERM* oterm = *it;
        if (!cluster->get_node_info(oterm).is_true_output()) continue;
        // A simple output gets no data bit from this list. It can still get one further down if it
        // is also a state.
        if (cluster->is_simple_output(oterm)) {
            RUVE_DEBUG.msg(100, "AVOIDED MAKING %d an output!", atom_id(oterm));
            continue;
        }
        m_outputs.push_back(oterm);
    }
    RUVE_DEBUG.msg(100, "CLUSTER_STATE_ENCODING: got %d outputs", int(m_outputs.size()));

    // This must come before any function is built: get_bdd_for_oterm reads the cluster's
    // m_early_feedback to decide which terminals are states.
    cluster->choose_feedback_rule();

    int unique = 0;
    for (auto it = cluster->inputs_begin(), end = cluster->inputs_end(); it != end; ++it) {
        CDB_ATOM_OTERM* oterm = *it;
        const RUVE_CLUSTER_NODE_INFO& info = cluster->get_node_info(oterm);
        // What the cluster reads and is not a true input is a state bit. The order of this walk
        // fixes the states' address bits.
        if (info.is_true_input()) continue;
        m_states.push_back(oterm);
        RUVE_DEBUG.msg(100, "State is oterm ID %d (%s)", atom_id(oterm), usage_name(oterm));
        // This count serves the trace only. A state is counted as unique when it lies outside the
        // cluster, when all its fanout is buried in the cluster, or when it has no fanout.
        if (!info.is_included() || info.m_buried_fanout_count == info.m_total_fanout_count ||
            info.m_total_fanout_count == 0)
            ++unique;
    }
    RUVE_DEBUG.msg(100, "CLUSTER_STATE_ENCODING: %d state bits required, of which %d are unique", int(m_states.size()),
                   unique);
    for (BDD_CACHE& cache : m_bdd_cache) cache.clear();

    // Holds the output functions first and the state functions after them, so state j is found at
    // m_outputs.size() + j. Both are asked for at depth 0, the value the memory has to deliver.
    std::vector<BDD_VBDD> functions;
    for (size_t i = 0; i < m_outputs.size(); ++i) {
        RUVE_DEBUG.msg(100, "Getting BDD for output[%d] %d", int(i), atom_id(m_outputs[i]));
        functions.push_back(get_bdd_for_oterm(cluster, m_outputs[i], 0));
    }
    for (size_t j = 0; j < m_states.size(); ++j) {
        RUVE_DEBUG.msg(100, "Getting BDD for states[%d] %d", int(j), atom_id(m_states[j]));
        functions.push_back(get_bdd_for_oterm(cluster, m_states[j], 0));
    }
    std::vector<BDD_VBDD> data_functions;
    for (size_t i = 0; i < m_outputs.size(); ++i) {
        m_data_oterms.push_back(m_outputs[i]);
        data_functions.push_back(functions[i]);
    }
    // A state that is also an output already has its data bit and must not get a second one. With
    // outputs a, b and states b, c the data bits are a, b, c, and the function of c is functions[2
    // + 1].
    for (size_t j = 0; j < m_states.size(); ++j) {
        if (position_of(m_outputs, m_states[j]) >= 0) continue;
        m_data_oterms.push_back(m_states[j]);
        data_functions.push_back(functions[m_outputs.size() + j]);
    }
    // This order must match the variable numbers given out by get_bdd_for_oterm. With three inputs
    // and two states, the inputs are variables 0 to 2 and the states 3 and 4.
    m_address_oterms = m_inputs;
    m_address_oterms.insert(m_address_oterms.end(), m_states.begin(), m_states.end());
    std::vector<int> order;
    for (size_t v = 0; v < m_address_oterms.size(); ++v) order.push_back(int(v));

    // The token is only needed for its input count and belongs to this method, which deletes it at
    // once. Five inputs, for example, give tables of 1 << 5 = 32 entries.
    RUVE_CLUSTER_COST_BY_SIZE::TOKEN_BY_SIZE* token = RUVE_CLUSTER_COST_BY_SIZE::get_token_by_size(*cluster);
    const int address_bits = token->m_inputs;
    mem_delete_wrapper(token);
    const long long entries = address_bits >= 0 && address_bits < 31 ? (1LL << address_bits) : 0;

    const BDD_VBDD one = m_bdd_manager->true_bdd();
    const BDD_VBDD zero = m_bdd_manager->false_bdd();
    for (CDB_ATOM_OTERM* oterm : m_data_oterms) {
        RUVE_DEBUG.msg(100, "calculating oterm state");
        // At depth -1 registers yield their power-up constants instead of variables, so the logic
        // behind a data bit is expected to fold to plain true or false. Comparing with the
        // manager's two constants is then enough.
        const BDD_VBDD p = get_bdd_for_oterm(cluster, oterm, -1);
        const bool imp_true = p == one;
        const bool imp_false = p == zero;
        bool value = false;
        if (imp_true) {
            value = true;
        } else if (!imp_false) {
            // A function that still depends on a variable has no single power-up value. It is
            // written out for study and reported, and the value pushed below stays false, which
            // keeps the list at one entry per data bit.
            fprint_bdds_as_dot("broken_bdd.dot", std::vector<BDD_VBDD>{p});
            RUVE_DEBUG.msg(100, "imp_true = %d, imp_false = %d", int(imp_true), int(imp_false));
            RUVE_INTERNAL_ERROR("Cannot determine power-up condition of oterm!");
        }
        RUVE_DEBUG.msg(100, "Power-up condition is %d", int(value));
        m_power_up_values.push_back(value);
    }
    for (size_t j = 0; j < m_data_oterms.size(); ++j) {
        // The table starts with all entries false, because create_mask_rec only ever sets entries.
        VTL_BOOL_VECTOR table(VTL_BOOL_VECTOR::size_type(entries), false);
        create_mask_rec(m_data_oterms[j]->get_my_node(), data_functions[j], order, 0, table, 0);
        m_truth_tables.push_back(std::move(table));
    }
    if (RUVE_RAM_MAP_DEBUG) {
        char name[64];
        const RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
        std::snprintf(name, sizeof(name), "bdds.%05d.dot", util ? util->next_mif_number() : 0);
        RUVE_DEBUG.msg(100, "dumping BDDs to %s", name);
        fprint_bdds_as_dot(name, functions);
    }
    // The flag is raised deep in the recursion and stays up, so one test at the end covers all
    // functions built above.
    return !m_depth_error;
}

// Lets a caller find out ahead of time that setup_encoding would fail, without building a BDD. It
// follows the same terminals as get_bdd_for_oterm, so a change in what that method reads has to be
// made here as well.
CDB_ATOM_OTERM* RUVE_CLUSTER_RAM_STATE_ENCODING::register_read_two_cycles_back(RUVE_CLUSTER* cluster) {
    if (!cluster) return nullptr;
    if (cluster->is_dirty()) cluster->annotate_distances(false);
    // choose_feedback_rule can change the cluster's rule, so the old one is kept here and put back
    // before the return.
    const bool saved_rule = cluster->m_early_feedback;
    const bool early = cluster->choose_feedback_rule();
    // The walk of get_bdd_for_oterm at depths 0 and 1, without the
    // functions: each terminal is read once per depth.
    std::vector<std::pair<CDB_ATOM_OTERM*, int> > work;
    // One set per depth, 0 and 1. A terminal enters the work list at most once for each, so the
    // walk ends even where registers feed back into themselves.
    std::set<CDB_ATOM_OTERM*, DETERMINISTIC_ASCENDING<CDB_ATOM_OTERM*> > seen[2];
    const auto read = [&](CDB_ATOM_ITERM* iterm, int depth) {
        CDB_ATOM_OTERM* source = iterm && iterm->is_connected() ? iterm->get_source() : nullptr;
        if (source && seen[depth].insert(source).second) work.emplace_back(source, depth);
    };
    for (auto it = cluster->outputs_begin(), end = cluster->outputs_end(); it != end; ++it) {
        CDB_ATOM_OTERM* oterm = *it;
        const RUVE_CLUSTER_NODE_INFO& info = cluster->get_node_info(oterm);
        const bool output = info.is_true_output() && !cluster->is_simple_output(oterm);
        // These are the terminals for which setup_encoding asks a function: the true outputs that
        // are not simple, and the states.
        if ((output || info.is_state(early)) && seen[0].insert(oterm).second) work.emplace_back(oterm, 0);
    }
    CDB_ATOM_OTERM* found = nullptr;
    for (size_t i = 0; i < work.size() && !found; ++i) {
        // Both parts are copied out of the entry, since read() appends to the work list and may
        // move its storage.
        CDB_ATOM_OTERM* oterm = work[i].first;
        const int depth = work[i].second;
        if (!cluster->has_node_info(oterm)) continue;
        const RUVE_CLUSTER_NODE_INFO& info = cluster->get_node_info(oterm);
        // The walk stops where a function would take a variable. A true input is one at either
        // depth, but a state only at depth 1; at depth 0 it is followed through its register.
        if (info.is_true_input() || (depth == 1 && info.is_state(early)) || !info.is_included()) continue;
        CDB_ATOM_NODE* node = oterm->get_my_node();
        if (!node) continue;
        switch (int(oterm->get_any_usage_as())) {
            case DB_CARRY_OUT:
            case DB_SUM_OUT:
            case DB_COMB_OUT:
            case DB_SHARE_OUT:
                for (DB_INPUT_PORT_TYPE port : s_port_types) read(node->get_input_term_by_type(port, 0), depth);
                break;
            case DB_REG_OUT:
                // A register met here is no state, since those were passed over above. Its
                // function would need its data at depth 2, for which there is no address bit.
                if (depth == 1) {
                    found = oterm;
                    break;
                }
                // These four ports are the ones get_bdd_for_register reads.
                for (DB_INPUT_PORT_TYPE port : {DB_REGIN, DB_SYNCH_DATA, DB_SYNCH_LOAD, DB_SYNCH_CLEAR})
                    read(node->get_input_term_by_type(port, 0), 1);
                break;
            default:
                break;
        }
    }
    cluster->m_early_feedback = saved_rule;
    return found;
}

// Takes a variable where the terminal is an address bit and otherwise expands its LUT or register.
// A LUT passes its own depth on, while a register asks for its data one deeper. For a bit q fed by
// its own inverse, depth 0 reads the register's data at depth 1, where q is a state variable, so
// the data bit is the inverse of q's address bit.
BDD_VBDD RUVE_CLUSTER_RAM_STATE_ENCODING::get_bdd_for_oterm(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm, int depth) {
    // The test comes before the cache is chosen: the caches are indexed by depth + 1, and depth 2
    // would index past the third one.
    if (depth != 0 && depth != 1 && depth != -1) {
        RUVE_INTERNAL_ERROR("depth == 0 || depth == 1 || depth == -1");
        // The false returned here is folded into the callers' functions and cached with them. The
        // flag is what tells setup_encoding that such tables describe another function.
        m_depth_error = true;
        return m_bdd_manager ? m_bdd_manager->false_bdd() : BDD_VBDD(nullptr, 0);
    }
    if (!m_bdd_manager || !cluster || !oterm) {
        if (!oterm) RUVE_INTERNAL_ERROR("oterm");
        return m_bdd_manager ? m_bdd_manager->false_bdd() : BDD_VBDD(nullptr, 0);
    }
    BDD_CACHE& cache = m_bdd_cache[depth + 1];
    auto cached = cache.find(oterm);
    if (cached != cache.end()) return cached->second;
    RUVE_DEBUG.msg(100, "Getting BDD for oterm ID %d (%s) [%d]", atom_id(oterm), usage_name(oterm), depth);
    if (!cluster->has_node_info(oterm)) {
        RUVE_INTERNAL_ERROR("cluster->has_node_info(oterm)");
        return m_bdd_manager->false_bdd();
    }
    const RUVE_CLUSTER_NODE_INFO& info = cluster->get_node_info(oterm);
    BDD_VBDD result;
    bool found = false;
    // At power-up there are no address bits to read, so depth -1 never takes a variable.
    if (depth >= 0 && info.is_true_input()) {
        const int position = position_of(m_inputs, oterm);
        if (position >= 0) {
            result = m_bdd_manager->ithvar(position);
            found = true;
        }
    }
    // Only at depth 1 does a state stand for its stored value. At depth 0 the question is which
    // value it takes next, which comes from its data.
    if (!found && depth == 1 && info.is_state(cluster->m_early_feedback)) {
        const int position = position_of(m_states, oterm);
        if (position >= 0) {
            result = m_bdd_manager->ithvar(int(m_inputs.size()) + position);
            found = true;
        }
    }
    if (!found) {
        if (!info.is_included()) RUVE_INTERNAL_ERROR("node_info.is_included()");
        CDB_ATOM_NODE* node = oterm->get_my_node();
        switch (int(oterm->get_any_usage_as())) {
            case DB_CARRY_OUT:
            case DB_SUM_OUT:
            case DB_COMB_OUT:
            case DB_SHARE_OUT:
                result = get_bdd_for_lutmask_oterm(cluster, oterm, depth);
                break;
            case DB_REG_OUT:
                // Any setting but CDB_POWER_UP_HIGH counts as low, and so does a missing node.
                if (depth == -1)
                    result = node && node->get_power_up() == CDB_POWER_UP_HIGH ? m_bdd_manager->true_bdd()
                                                                              : m_bdd_manager->false_bdd();
                else
                    result = get_bdd_for_register(cluster, oterm, depth + 1);
                break;
            default:
                RUVE_INTERNAL_ERROR("unsupported oterm type");
                result = m_bdd_manager->false_bdd();
                break;
        }
    }
    cache[oterm] = result;
    return result;
}

// The depth passed in is already one more than that of the register's output. Only the data and
// the synchronous controls enter the function; clock, enable and asynchronous signals do not.
BDD_VBDD RUVE_CLUSTER_RAM_STATE_ENCODING::get_bdd_for_register(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm, int depth) {
    if (!oterm || oterm->get_any_usage_as() != DB_REG_OUT) {
        RUVE_INTERNAL_ERROR("oterm->get_any_usage_as() == ::DB_REG_OUT");
        return m_bdd_manager->false_bdd();
    }
    CDB_ATOM_NODE* node = oterm->get_my_node();
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return m_bdd_manager->false_bdd();
    }
    const BDD_VBDD d = get_bdd_for_iterm(cluster, node, DB_REGIN, depth);
    const BDD_VBDD sdata = get_bdd_for_iterm(cluster, node, DB_SYNCH_DATA, depth);
    const BDD_VBDD sload = get_bdd_for_iterm(cluster, node, DB_SYNCH_LOAD, depth);
    const BDD_VBDD sclr = get_bdd_for_iterm(cluster, node, DB_SYNCH_CLEAR, depth);
    // Clear wins over load, and load over the plain data. Open control inputs are false, so a
    // register with neither load nor clear reduces to d.
    return (!sclr) & (((!sload) & d) | (sload & sdata));
}

BDD_VBDD RUVE_CLUSTER_RAM_STATE_ENCODING::get_bdd_for_iterm(RUVE_CLUSTER* cluster, CDB_ATOM_NODE* node,
                                                            DB_INPUT_PORT_TYPE port, int depth) {
    return get_bdd_for_iterm(cluster, node ? node->get_input_term_by_type(port, 0) : nullptr, port, depth);
}

BDD_VBDD RUVE_CLUSTER_RAM_STATE_ENCODING::get_bdd_for_iterm(RUVE_CLUSTER* cluster, CDB_ATOM_ITERM* iterm,
                                                            DB_INPUT_PORT_TYPE, int depth) {
    // An open input reads as false whatever its inversion flag says, so this test has to come
    // first.
    if (!iterm || !iterm->is_connected()) return m_bdd_manager->false_bdd();
    if (CDB_ATOM_OTERM* source = iterm->get_source()) {
        const BDD_VBDD f = get_bdd_for_oterm(cluster, source, depth);
        return iterm->is_inverted() ? !f : f;
    }
    // A tied input has no source and takes its level from the inversion flag: plain is VCC,
    // inverted is ground.
    if (iterm->is_tied()) return iterm->is_inverted() ? m_bdd_manager->false_bdd() : m_bdd_manager->true_bdd();
    RUVE_INTERNAL_ERROR("iterm->is_gnd()");
    return m_bdd_manager->false_bdd();
}

// Evaluates the LUT for each combination of its terminals and joins the true ones as products of
// the input functions. For an AND of A and B only index 3 is true. Its product is A and B and the
// inverses of seven absent inputs, each of which is true, so A and B remains.
BDD_VBDD RUVE_CLUSTER_RAM_STATE_ENCODING::get_bdd_for_lutmask_oterm(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm,
                                                                    int depth) {
    CDB_ATOM_NODE* node = oterm ? oterm->get_my_node() : nullptr;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return m_bdd_manager->false_bdd();
    }
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    RUVE_NET_UTIL* net_util = util ? util->get_net_util() : nullptr;
    // Combinations that raise an absent input are passed over. With only A and C present the mask
    // is 5, and just the indices 0, 1, 4 and 5 are evaluated.
    unsigned present = 0;
    CDB_ATOM_ITERM* terms[9] = {};
    for (int k = 0; k < 9; ++k) {
        terms[k] = node->get_input_term_by_type(s_port_types[k], 0);
        if (terms[k]) present |= 1u << k;
    }
    bool table[512] = {};
    const int usage = int(oterm->get_any_usage_as());
    for (unsigned i = 0; i < 512; ++i) {
        if ((i & ~present) != 0) continue;
        int values[9];
        for (int k = 0; k < 9; ++k) values[k] = (i >> k) & 1;
        int out = 0;
        if (!net_util) {
            RUVE_INTERNAL_ERROR("m_instance");
            break;
        }
        switch (usage) {
            case DB_COMB_OUT: out = net_util->compute_combout_of_lut(node, values); break;
            case DB_SUM_OUT: out = net_util->compute_sumout_of_lut(node, values); break;
            case DB_CARRY_OUT: out = net_util->compute_carryout_of_lut(node, values); break;
            case DB_SHARE_OUT: out = net_util->compute_shareout_of_lut(node, values); break;
            default: RUVE_INTERNAL_ERROR("Shouldn't get here"); break;
        }
        table[i] = out != 0;
    }
    BDD_VBDD inputs[9];
    for (int k = 0; k < 9; ++k)
        inputs[k] = terms[k] ? get_bdd_for_iterm(cluster, terms[k], s_port_types[k], depth) : m_bdd_manager->false_bdd();
    BDD_VBDD result = m_bdd_manager->false_bdd();
    for (unsigned i = 0; i < 512; ++i) {
        if (!table[i]) continue;
        BDD_VBDD term = m_bdd_manager->true_bdd();
        for (int k = 0; k < 9; ++k) term &= ((i >> k) & 1) ? inputs[k] : !inputs[k];
        result |= term;
    }
    return result;
}

// Visits every address once, halving at each bit. A function that does not depend on the current
// bit is handed unchanged to both halves. With two address bits and f equal to variable 1, bit 0
// splits without changing f, then the high halves reach true at indices 2 and 3. The caller must
// list the variables in the diagram's own order and size the table for every index.
void RUVE_CLUSTER_RAM_STATE_ENCODING::create_mask_rec(CDB_ATOM_NODE* node, const BDD_VBDD& f,
                                                      const std::vector<int>& order, unsigned position,
                                                      VTL_BOOL_VECTOR& table, int index) {
    if (position < order.size()) {
        BDD_VBDD low = f;
        BDD_VBDD high = f;
        if (!f.is_constant() && !f.is_empty() && f.variable() == order[position]) {
            low = f.low_child();
            high = f.high_child();
        }
        create_mask_rec(node, low, order, position + 1, table, index);
        create_mask_rec(node, high, order, position + 1, table, index + (1 << position));
        return;
    }
    if (m_bdd_manager && f == m_bdd_manager->true_bdd()) table.set(index);
}
