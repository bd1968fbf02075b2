// The area cluster manager of logic-to-RAM mapping (see ruve_ram_map_manager.h).
#include "db/ruve/ruve_ram_map_manager.h"

#include <algorithm>
#include <map>

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_ram_map.h"
#include "db/ruve/ruve_ram_map_flow.h"
#include "db/ruve/ruve_ram_map_legalizer.h"
#include "db/ruve/ruve_ram_map_util.h"
#include "suite/mem/mem.h"

namespace {

typedef RUVE_CLUSTER_MANAGER::const_output_iterator OUT_IT;
typedef RUVE_CLUSTER_MANAGER::const_input_iterator IN_IT;
typedef RUVE_CLUSTER_COST_BY_SIZE::TOKEN_BY_SIZE SIZE_TOKEN;

// Both limit checks are inclusive: ruve_ram_cluster_fits and trim_inputs accept a cluster with 19
// inputs and refuse one with 20.
constexpr int MAX_INPUTS = 19;

std::vector<CDB_ATOM_OTERM*> outputs_with_fanout(const CDB_ATOM_NODE* node) { return ruve_ram_data_outputs(node, true); }
std::vector<CDB_ATOM_ITERM*> data_inputs(const CDB_ATOM_NODE* node) { return ruve_ram_data_inputs(node); }

// The inputs, outputs, fanout counts and distances that the methods below read come from this
// annotation. They are out of date once an atom joins or leaves, so each add_node or remove_node
// here is followed by a call before the cluster is read again.
void reannotate(RUVE_CLUSTER* cluster) { cluster->annotate_distances(false); }

// Without a utility instance the answer is false, so callers then handle the atom as plain logic.
bool util_is_ff(CDB_ATOM_NODE* node) {
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    return util && util->is_ff(node);
}

}  // namespace

std::vector<CDB_ATOM_OTERM*> ruve_ram_data_outputs(const CDB_ATOM_NODE* node, bool with_fanout) {
    std::vector<CDB_ATOM_OTERM*> out;
    // Null entries of the iteration are dropped here, so callers can dereference each element of
    // the result without a test.
    for (OUT_IT it(node), end = OUT_IT::end_of(node); it != end; ++it)
        if (*it && (!with_fanout || (*it)->get_first_fanout())) out.push_back(*it);
    return out;
}

std::vector<CDB_ATOM_ITERM*> ruve_ram_data_inputs(const CDB_ATOM_NODE* node) {
    std::vector<CDB_ATOM_ITERM*> out;
    for (IN_IT it(node, false), end = IN_IT::end_of(node, false); it != end; ++it)
        if (*it) out.push_back(*it);
    return out;
}

// Builds a size token, compares it with both limits and frees it before returning, since the
// caller of get_token_by_size owns the token. A null cluster does not fit.
bool ruve_ram_cluster_fits(RUVE_CLUSTER* cluster, long long max_bits) {
    if (!cluster) return false;
    SIZE_TOKEN* token = RUVE_CLUSTER_COST_BY_SIZE::get_token_by_size(*cluster);
    const bool fits = token->m_inputs <= MAX_INPUTS && token->get_bits() <= max_bits;
    mem_delete_wrapper(token);
    return fits;
}

// Each helper gets its pointer back to this manager before it is stored in the inherited field.
// The best score starts at -1024, so the first cluster evaluated is kept unless it scores lower.
// The size limit of 0 stands until set_max_cluster_size is called.
RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::RUVE_RAM_MAP_AREA_CLUSTER_MANAGER(double slack_ratio_threshold)
    : m_cluster_count(0),
      m_max_cluster_size(0),
      m_best_cluster_score(-1024),
      m_slack_ratio_threshold(slack_ratio_threshold) {
    RUVE_CLUSTER_RAM_LEGALIZER* legalizer = mem_new_wrapper<RUVE_CLUSTER_RAM_LEGALIZER>(__FILE__);
    legalizer->m_cluster_manager = this;
    m_legalizer = legalizer;
    RUVE_CLUSTER_COST_BY_SIZE* cost = mem_new_wrapper<RUVE_CLUSTER_COST_BY_SIZE>(__FILE__);
    cost->m_cluster_manager = this;
    m_cost_function = cost;
    RUVE_CLUSTER_RAM_FLOW* flow = mem_new_wrapper<RUVE_CLUSTER_RAM_FLOW>(__FILE__);
    flow->m_cluster_manager = this;
    m_flow = flow;
}

RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::~RUVE_RAM_MAP_AREA_CLUSTER_MANAGER() {
    // The legalizer is held through a base pointer, so it is cast to its concrete type for the
    // delete.
    if (m_legalizer) mem_delete_wrapper(m_legalizer->cast_to_cluster_ram_legalizer());
    mem_delete_wrapper(m_cost_function);
    mem_delete_wrapper(m_flow);
    // These fields belong to the base class, whose destructor runs after this one, so they are
    // cleared to leave it no pointers to freed helpers.
    m_legalizer = nullptr;
    m_cost_function = nullptr;
    m_flow = nullptr;
}

RUVE_CLUSTER_LEGALIZER* RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::legalizer() {
    if (!m_legalizer) RUVE_INTERNAL_ERROR("m_legalizer");
    return m_legalizer;
}

SIZE_TOKEN* RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::take_token(RUVE_CLUSTER* cluster) {
    if (!m_cost_function) {
        RUVE_INTERNAL_ERROR("m_cost_function");
        return nullptr;
    }
    return RUVE_CLUSTER_COST_BY_SIZE::get_token_by_size(*cluster);
}

// Starts a cluster from one atom and annotates it, ready for the methods that grow and trim it.
// The count is raised before it is copied, so numbers start at 1, and free_cluster does not lower
// it, so a number is not given out twice. The caller hands the cluster back through free_cluster.
RUVE_CLUSTER* RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::get_cluster(CDB_ATOM_NODE* seed) {
    RUVE_CLUSTER* cluster = mem_new_wrapper<RUVE_CLUSTER>(__FILE__, this);
    cluster->m_early_feedback = true;
    cluster->add_node(seed);
    reannotate(cluster);
    ++m_cluster_count;
    cluster->m_number = m_cluster_count;
    return cluster;
}

void RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::free_cluster(RUVE_CLUSTER* cluster) {
    if (cluster) mem_delete_wrapper(cluster);
}

// Answers in stages: atoms already mapped and registers of another type are refused first, then
// the memo is asked, and only then are the utility's own test and the slack of the atom's
// connections worked out and stored. Without a utility instance nothing can be packed.
bool RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::can_pack(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    if (m_mapped_nodes.count(node)) return false;
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    if (!util) return false;
    // A register must be of the type given to set_register_type. Equality is tested with two
    // less-than comparisons: the types match when neither sorts before the other.
    if (util->is_ff(node)) {
        const RUVE_CANONICAL_REGISTER type(node);
        if (type < m_register_type || m_register_type < type) return false;
    }
    // The lookup has to follow the tests above, because the set of mapped atoms and the register
    // type change during the life of the manager. The memo holds only the part of the answer that
    // does not depend on them; the slack threshold it does depend on is set once, in the
    // constructor.
    if (const bool* memo = m_can_pack_cache.lookup(node)) return *memo;
    bool result = util->can_pack(node);
    if (result) {
        bool critical = false;
        for (CDB_ATOM_ITERM* in : data_inputs(node)) {
            // A connection is critical when its ratio is below the threshold: with a threshold of
            // 0.20, a ratio of 0.15 refuses the atom and 0.20 itself passes. One critical
            // connection is enough, so the scan stops at the first.
            const double ratio = util->get_slack_ratio_of_connection(in);
            if (ratio < m_slack_ratio_threshold) {
                if (RUVE_RAM_MAP_DEBUG)
                    RUVE_DEBUG.msg(100, "Critical input (%f) found on node %d.", ratio, node->get_id());
                critical = true;
                break;
            }
        }
        // When an input was already critical the loop gets an empty list, so the fanouts are not
        // scanned at all.
        for (CDB_ATOM_OTERM* out : critical ? std::vector<CDB_ATOM_OTERM*>() : outputs_with_fanout(node)) {
            for (CDB_ATOM_ITERM* f = out->get_first_fanout(); f && !critical; f = f->get_next_fanout()) {
                const double ratio = util->get_slack_ratio_of_connection(f);
                if (ratio < m_slack_ratio_threshold) {
                    if (RUVE_RAM_MAP_DEBUG)
                        RUVE_DEBUG.msg(100, "Critical input (%f) of output found on node %d.", ratio, node->get_id());
                    critical = true;
                }
            }
            if (critical) break;
        }
        result = !critical;
    }
    m_can_pack_cache[node] = result;
    return result;
}

bool RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::can_fit(RUVE_CLUSTER* cluster) {
    if (!cluster) return false;
    if (!m_cost_function) {
        RUVE_INTERNAL_ERROR("m_cost_function");
        return false;
    }
    return ruve_ram_cluster_fits(cluster, m_max_cluster_size);
}

// Scores the cluster and, when it is at least as good as the best so far, saves its atoms in
// m_best_cluster for restore_best_cluster. Returns true only when the cluster was saved. The
// cluster itself is not changed.
bool RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::evaluate_cluster(RUVE_CLUSTER* cluster) {
    if (!cluster) return false;
    RUVE_DEBUG.msg(100, "Evaluating cluster...");
    SIZE_TOKEN* token = take_token(cluster);
    if (!token) return false;
    if (RUVE_RAM_MAP_DEBUG) token->print();
    // Carry atoms count against the score. With 12 combinational, 2 carry-in and 1 carry-out nodes
    // the score is 9; when clear fixup logic is needed and there are 3 outputs, it drops to 6.
    int score = token->m_comb_nodes - token->m_carryin_nodes - token->m_carryout_nodes;
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    if (util && util->need_aclear_fixup_logic()) score -= token->m_outputs;
    mem_delete_wrapper(token);
    // A tie passes this test, so of two clusters with equal scores the later one is kept.
    if (score < m_best_cluster_score) return false;
    m_best_cluster.clear();
    for (auto it = cluster->nodes_begin(), end = cluster->nodes_end(); it != end; ++it) {
        const RUVE_CLUSTER_NODE_INFO& info = cluster->get_node_info(*it);
        // An atom can have several terminals in the cluster; its first one stands for it in the
        // saved token.
        if (info.is_included() && info.m_is_first_oterm) m_best_cluster.insert(*it);
    }
    m_best_cluster_score = score;
    RUVE_DEBUG.msg(100, "This is the best cluster I've seen so far.");
    if (RUVE_RAM_MAP_DEBUG) cluster->print();
    return true;
}

void RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::restore_best_cluster(RUVE_CLUSTER* cluster) {
    if (!cluster) return;
    RUVE_DEBUG.msg(100, "Restoring best cluster...");
    // Depends on an earlier evaluate_cluster having filled the token. reset_cluster_evaluation
    // resets the score alone, so the token keeps its old atoms until the next cluster is saved.
    cluster->pop_to_node_token(m_best_cluster);
}

// Works in sweeps: collect the terminals that have a single fanout left outside, gather the atoms
// on their fanouts, add them, and repeat until a sweep finds nothing or an output cannot be
// legalized. With grab_inputs the terminals are the cluster's inputs, otherwise its outputs. The
// result is true only if the outputs handled on the way and the final cluster are both legal.
bool RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::grab_outputs(RUVE_CLUSTER* cluster, bool grab_inputs) {
    RUVE_CLUSTER_LEGALIZER* legal = legalizer();
    if (!cluster || !legal) return false;
    bool result = true;
    for (;;) {
        reannotate(cluster);
        std::vector<CDB_ATOM_NODE*> candidates;
        std::vector<CDB_ATOM_OTERM*> terms;
        if (grab_inputs) {
            for (auto it = cluster->inputs_begin(), end = cluster->inputs_end(); it != end; ++it) terms.push_back(*it);
        } else {
            for (auto it = cluster->outputs_begin(), end = cluster->outputs_end(); it != end; ++it) terms.push_back(*it);
        }
        for (CDB_ATOM_OTERM* t : terms) {
            if (!t) continue;
            const RUVE_CLUSTER_NODE_INFO& info = cluster->get_node_info(t);
            // Exactly one fanout may lie outside the cluster: 4 fanouts with 3 buried qualify, 4
            // with 2 buried do not. Taking in the last outside reader is what can bury the
            // terminal.
            const bool qualifies =
                grab_inputs ? !info.is_included() && info.m_buried_fanout_count > 0 &&
                                  info.m_total_fanout_count - info.m_buried_fanout_count == 1
                            : info.is_included() && info.m_total_fanout_count > 0 &&
                                  info.m_total_fanout_count - info.m_buried_fanout_count == 1;
            if (!qualifies) continue;
            bool ok = true;
            int new_inputs = 0;
            std::vector<CDB_ATOM_NODE*> local;
            // Only an atom that cannot be packed ends the walk; the last
            // output walked decides ok (with grab_inputs each sets it).
            for (CDB_ATOM_ITERM* f = t->get_first_fanout(); f; f = f->get_next_fanout()) {
                CDB_ATOM_NODE* a = f->get_my_node();
                if (!a || !can_pack(a)) {
                    ok = false;
                    break;
                }
                bool outside = false;
                // An atom whose outputs with fanout are all included already has nothing to add,
                // so it is passed over below.
                for (CDB_ATOM_OTERM* out : outputs_with_fanout(a)) {
                    if (grab_inputs) ok = legal->cache_is_output_legalizable(out);
                    if (cluster->has_node_info(out) && cluster->get_node_info(out).is_included()) continue;
                    outside = true;
                    break;
                }
                if (!outside) continue;
                // When growing from outputs, a register on the fanout rules the terminal out; when
                // growing from inputs, registers may join.
                if (util_is_ff(a) && !grab_inputs) {
                    ok = false;
                } else {
                    for (CDB_ATOM_ITERM* in : data_inputs(a)) {
                        CDB_ATOM_OTERM* s = in->get_source();
                        if (!s) continue;
                        // A source the cluster has no information on would become a new input. The
                        // count has to stay at 0 for the atoms to be accepted, so growth here does
                        // not widen the address.
                        if (!cluster->has_node_info(s)) {
                            ++new_inputs;
                        } else if (!grab_inputs && ok) {
                            const RUVE_CLUSTER_NODE_INFO& si = cluster->get_node_info(s);
                            // A source at input distance 0 is acceptable for a new output atom
                            // only if it is a register inside the cluster; otherwise the atom is
                            // refused.
                            if (si.m_min_input_distance == 0 && !(si.is_included() && si.m_is_ff) && !util_is_ff(a)) {
                                RUVE_DEBUG.msg(100, "ILLEGAL!!");
                                ok = false;
                            }
                        }
                    }
                }
                if (ok) local.push_back(a);
            }
            if (!local.empty() && ok && new_inputs == 0) {
                RUVE_DEBUG.msg(100, "Need to add %d inputs to add node (%s)", 0, "LEGAL");
                candidates.insert(candidates.end(), local.begin(), local.end());
            }
        }
        result = true;
        // Atoms are added only after the walk over the terminals is done, since adding one changes
        // the annotation the walk reads.
        for (CDB_ATOM_NODE* a : candidates) {
            cluster->add_node(a);
            reannotate(cluster);
            if (!grab_inputs) continue;
            for (CDB_ATOM_OTERM* o : outputs_with_fanout(a)) {
                if (!cluster->has_node_info(o)) continue;
                const RUVE_CLUSTER_NODE_INFO oi = cluster->get_node_info(o);
                // Only an included, non-register output at input distance 0 that still has a
                // fanout outside needs legalize_output; the others are skipped.
                if (!oi.is_included() || oi.m_total_fanout_count <= 0 ||
                    oi.m_total_fanout_count == oi.m_buried_fanout_count || oi.m_min_input_distance != 0 || oi.m_is_ff)
                    continue;
                // After one failure legalize_output is not called again. Candidates still left in
                // the list are added all the same, and the sweep loop ends.
                if (!result || !legal->legalize_output(cluster, o)) {
                    result = false;
                    break;
                }
                reannotate(cluster);
            }
        }
        if (!result || candidates.empty()) break;
    }
    reannotate(cluster);
    // Runs even when a sweep has failed, so the cluster goes through the legalizer on each path
    // out of the loop.
    const bool legal_now = legal->legalize(cluster);
    return legal_now && result;
}

// Grows the cluster backwards through its inputs, taking in atoms whose used outputs feed nothing
// but the cluster, so nothing outside loses its driver. Each sweep first collects such atoms, then
// tries them one at a time and takes back those that make the cluster illegal.
int RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::expand_mffc(RUVE_CLUSTER* cluster, bool allow_registers) {
    RUVE_CLUSTER_LEGALIZER* legal = legalizer();
    if (!cluster || !legal) return 0;
    // Atoms that were tried and taken back. Without this set the next sweep would choose them
    // again and the loop might not end.
    std::set<CDB_ATOM_NODE*, DETERMINISTIC_ASCENDING<CDB_ATOM_NODE*> > rejected;
    int count = 0;
    for (;;) {
        reannotate(cluster);
        std::vector<CDB_ATOM_NODE*> candidates;
        // An atom with two outputs that are both cluster inputs is met twice in the walk; this
        // keeps it from being listed twice.
        std::set<CDB_ATOM_NODE*, DETERMINISTIC_ASCENDING<CDB_ATOM_NODE*> > taken;
        for (auto it = cluster->inputs_begin(), end = cluster->inputs_end(); it != end; ++it) {
            CDB_ATOM_NODE* a = *it ? (*it)->get_my_node() : nullptr;
            if (!a || rejected.count(a) || taken.count(a) || !can_pack(a)) continue;
            if (util_is_ff(a) && !allow_registers) continue;
            bool fanout_free = true;
            for (CDB_ATOM_OTERM* out : outputs_with_fanout(a)) {
                if (!cluster->has_node_info(out)) {
                    fanout_free = false;
                    break;
                }
                const RUVE_CLUSTER_NODE_INFO& oi = cluster->get_node_info(out);
                // All fanouts must be buried: an output with 3 of 3 buried passes, one with 2 of 3
                // fails, as its third reader lies outside.
                if (oi.is_included() || oi.m_buried_fanout_count < 1 || oi.m_total_fanout_count != oi.m_buried_fanout_count) {
                    fanout_free = false;
                    break;
                }
            }
            if (!fanout_free) continue;
            taken.insert(a);
            candidates.push_back(a);
        }
        for (CDB_ATOM_NODE* a : candidates) {
            cluster->add_node(a);
            reannotate(cluster);
            // Legality is tested after each single atom, so a bad one can be removed without
            // giving up those accepted before it.
            if (!legal->is_legal(cluster)) {
                cluster->remove_node(a);
                rejected.insert(a);
                reannotate(cluster);
            }
            ++count;
        }
        SIZE_TOKEN* token = take_token(cluster);
        const int inputs = token ? token->m_inputs : 0;
        if (token) mem_delete_wrapper(token);
        // Growth stops once there are more than 25 inputs. That is above MAX_INPUTS, so a grown
        // cluster can still be too wide until trim_inputs has worked on it. A missing token counts
        // as 0 inputs.
        if (inputs > 25 || candidates.empty()) break;
    }
    if (RUVE_RAM_MAP_DEBUG) cluster->print();
    RUVE_DEBUG.msg(100, "  %d node(s) added when expanding MFFC", count);
    return count;
}

// Makes the cluster fit by taking out one atom per sweep from its input side. A sweep lists the
// atoms that may go, stops if the cluster already fits, and otherwise removes the one with the
// highest score. It also stops when no atom has a score.
int RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::trim_inputs(RUVE_CLUSTER* cluster, int max_bits) {
    RUVE_CLUSTER_LEGALIZER* legal = legalizer();
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    if (!cluster || !legal || !util) return 0;
    // Terminals of atoms whose removal made the cluster illegal. Later sweeps skip them, so the
    // same atom is not tried over and over.
    RUVE_CLUSTER_OTERM_SET keep;
    int count = 0;
    for (;;) {
        reannotate(cluster);
        std::vector<CDB_ATOM_NODE*> pure;
        for (auto it = cluster->nodes_begin(), end = cluster->nodes_end(); it != end; ++it) {
            CDB_ATOM_OTERM* t = *it;
            if (!t || keep.count(t)) continue;
            const RUVE_CLUSTER_NODE_INFO& info = cluster->get_node_info(t);
            if (!info.is_included() || !info.m_is_first_oterm) continue;
            CDB_ATOM_NODE* a = t->get_my_node();
            if (!a) continue;
            bool near_output = false;
            for (OUT_IT o(a), oend = OUT_IT::end_of(a); o != oend && !near_output; ++o) {
                if (!*o || !cluster->has_node_info(*o)) continue;
                const RUVE_CLUSTER_NODE_INFO& oi = cluster->get_node_info(*o);
                // Atoms at the output side are not to be trimmed. A register still counts as near
                // at output distance 1, other atoms only at 0.
                near_output = oi.m_is_ff ? oi.m_min_output_distance <= 1 : oi.m_min_output_distance < 1;
            }
            bool internal_source = false;
            for (CDB_ATOM_ITERM* in : data_inputs(a)) {
                CDB_ATOM_OTERM* s = in->get_source();
                if (!s || !cluster->has_node_info(s)) continue;
                const RUVE_CLUSTER_NODE_INFO& si = cluster->get_node_info(s);
                // A source inside the cluster with no reader outside means the atom lies deeper
                // than the input edge, so it is not a candidate.
                if (si.is_included() &&
                    (si.m_total_fanout_count == si.m_buried_fanout_count || si.m_total_fanout_count < 1)) {
                    internal_source = true;
                    break;
                }
            }
            if (near_output || internal_source) continue;
            RUVE_DEBUG.msg(100, "node %d is a pure input", a->get_id());
            pure.push_back(a);
        }
        SIZE_TOKEN* token = take_token(cluster);
        if (!token) break;
        if (RUVE_RAM_MAP_DEBUG) token->print();
        const bool fits = token->m_inputs <= MAX_INPUTS && token->get_bits() <= max_bits;
        mem_delete_wrapper(token);
        if (fits) break;
        // The scores of the atoms written this sweep, by id (every other atom
        // scores 0); scanning upwards lets the lowest id win a tie.
        std::map<int, double> score;
        for (CDB_ATOM_NODE* a : pure) {
            for (CDB_ATOM_ITERM* in : data_inputs(a)) {
                CDB_ATOM_OTERM* s = in->get_source();
                if (!s || !cluster->has_node_info(s)) continue;
                const int buried = cluster->get_node_info(s).m_buried_fanout_count;
                if (buried == 0) continue;
                // Each source adds the share this atom has in its buried fanout. A source read
                // only by this atom adds 1.0, since its input goes away with the atom; one with 4
                // buried fanouts adds 0.25, for a sum of 1.25. The test above also keeps the
                // division from meeting 0.
                score[a->get_id()] += 1.0 / buried;
            }
        }
        int best = -1;
        double best_score = 0.0;
        for (const auto& entry : score)
            if (entry.first >= 0 && entry.second > best_score) {
                best = entry.first;
                best_score = entry.second;
            }
        if (best < 0) break;
        ++count;
        CDB_ATOM_NODE* a = util->get_atom_from_int_id(best);
        if (!a) break;
        cluster->remove_node(a);
        reannotate(cluster);
        // A removal that breaks legality is undone, and the atom's outputs with fanout are noted
        // so that the next sweep picks another atom.
        if (!legal->is_legal(cluster)) {
            cluster->add_node(a);
            reannotate(cluster);
            for (CDB_ATOM_OTERM* out : outputs_with_fanout(a)) keep.insert(out);
        }
    }
    RUVE_DEBUG.msg(100, "  %d node(s) removed when trimming inputs", count);
    return count;
}

// Adds to the key without clearing it first, so callers pass an empty one. Being a set, the key
// does not depend on the order in which the atoms joined: two clusters with the same terminals
// give the same key.
void RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::set_cache_key(RUVE_CLUSTER* cluster, CLUSTER_KEY& key) {
    if (!cluster) return;
    for (auto it = cluster->nodes_begin(), end = cluster->nodes_end(); it != end; ++it) {
        if (!*it) {
            RUVE_INTERNAL_ERROR("oterm");
            continue;
        }
        key.insert(*it);
    }
}

void RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::add_to_cache(RUVE_CLUSTER* cluster) {
    CLUSTER_KEY key;
    set_cache_key(cluster, key);
    m_cluster_cache.insert(key);
}

bool RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::is_in_cache(RUVE_CLUSTER* cluster) {
    CLUSTER_KEY key;
    set_cache_key(cluster, key);
    return m_cluster_cache.count(key) != 0;
}

// Stores one terminal per register type; a later one of the same type replaces it. map_to_ram uses
// this to share one clear register among slices.
void RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::add_to_register_node_cache(CDB_ATOM_OTERM* oterm) {
    if (!oterm || !oterm->get_my_node()) {
        RUVE_INTERNAL_ERROR("oterm");
        return;
    }
    m_register_node_cache[RUVE_CANONICAL_REGISTER(oterm->get_my_node())] = oterm;
}

// Ask is_in_register_node_cache first, as map_to_ram does: for an unknown key operator[] adds a
// null entry and returns null.
CDB_ATOM_OTERM* RUVE_RAM_MAP_AREA_CLUSTER_MANAGER::get_from_register_node_cache(const RUVE_CANONICAL_REGISTER& key) {
    return m_register_node_cache[key];
}
