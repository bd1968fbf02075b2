// The incremental timing estimator's update of its domains after timing
// netlist rebuilds: vanished nodes and edges leave the domains, new keepers
// take the keeper type of the terminal they stand for, new edges take the
// domains launched upstream and captured downstream of them, and around the
// changed nodes the domains of input and output edges are made to agree.
#include <climits>
#include <deque>

#include "db/ruve/ruve_timing_ite.h"
#include "suite/cdb/cdb.h"
#include "suite/vtl/vtl_support.h"

// ---------------------------------------------------------------------------
// Domains of new edges
// ---------------------------------------------------------------------------

void RUVE_TIMING_ITE::determine_edge_domains(TDB_EDGE* edge) {
    if (!edge) {
        RUVE_INTERNAL_ERROR("edge != NULL");
        return;
    }
    if (!m_domain_bit_vec_pool) {
        RUVE_INTERNAL_ERROR("m_domain_bit_vec_pool != NULL");
        m_domain_bit_vec_pool = new RUVE_SIMPLE_MEM_POOL(4096);
    } else if (!m_domain_bit_vec_pool->is_empty()) {
        RUVE_INTERNAL_ERROR("m_domain_bit_vec_pool->is_empty()");
    }
    const int edge_id = edge->get_id();
    trace("iTEst: determine_edge_domains for edge %d", edge_id);
    if (edge_id < 0 || static_cast<size_t>(edge_id) >= m_edge_domain_vec.size()) {
        RUVE_INTERNAL_ERROR("edge_id < m_num_edge_ids");
        return;
    }
    if (m_edge_domain_vec[static_cast<size_t>(edge_id)] != EDGE_DOMAIN_UNKNOWN) return;
    VTL_BOOL_VECTOR visited(static_cast<unsigned>(m_num_node_ids), false);
    NODE_SET sources;
    EDGE_SET unknown_edges;
    recursive_visit_node_and_add_unknown_edges(edge->get_from_node(), visited, sources, unknown_edges);
    determine_domains_for_edges(sources, unknown_edges);
    m_domain_bit_vec_pool->reset();
    if (m_edge_domain_vec[static_cast<size_t>(edge_id)] == EDGE_DOMAIN_UNKNOWN) {
        RUVE_INTERNAL_ERROR("m_edge_domain_vec[edge_id] != EDGE_DOMAIN_UNKNOWN");
        // Edges the order could not reach (a combinational cycle) are in no
        // domain: never left undetermined.
        for (auto it = unknown_edges.begin(); it != unknown_edges.end(); ++it) {
            int& value = m_edge_domain_vec[static_cast<size_t>(it.key()->get_id())];
            if (value == EDGE_DOMAIN_UNKNOWN) value = EDGE_DOMAIN_NONE;
        }
    }
}

void RUVE_TIMING_ITE::recursive_visit_node_and_add_unknown_edges(TDB_NODE* node, VTL_BOOL_VECTOR& node_visited_flags,
                                                                 NODE_SET& sources, EDGE_SET& unknown_edges) {
    if (!node || !node_id_in_range(node)) {
        RUVE_INTERNAL_ERROR("node != NULL");
        return;
    }
    if (node_visited_flags[node->get_id()]) {
        RUVE_INTERNAL_ERROR("!node_visited_flags[node_id]");
        return;
    }
    auto unknown = [this](TDB_EDGE* e) {
        const int id = e ? e->get_id() : -1;
        return id >= 0 && static_cast<size_t>(id) < m_edge_domain_vec.size() &&
               m_edge_domain_vec[static_cast<size_t>(id)] == EDGE_DOMAIN_UNKNOWN;
    };
    // Phases of a node: 0 its fanin group, 1 a keeper's second input-edge
    // range, 2 the source decision, 3 its fanout group.
    struct FRAME {
        TDB_NODE* node;
        int phase;
        int index;
        int num_unknown_fanins;
    };
    std::vector<FRAME> stack;
    node_visited_flags.set(node->get_id());
    stack.push_back({node, 0, 0, 0});
    while (!stack.empty()) {
        FRAME& frame = stack.back();
        TDB_NODE* v = frame.node;
        if (frame.phase == 2) {
            if (frame.num_unknown_fanins == 0 || v->is_keeper()) sources.insert(v);
            frame.phase = 3;
            frame.index = 0;
            continue;
        }
        const TDB_EDGE_GROUP* list = frame.phase == 0   ? static_cast<const TDB_EDGE_GROUP*>(&v->get_fanin_edge_group())
                                     : frame.phase == 1 ? v->get_fanin_list(TDB_KEEPER_INPUTS)
                                                        : static_cast<const TDB_EDGE_GROUP*>(&v->get_fanout_edge_group());
        if (frame.phase == 1 && !v->is_keeper()) {
            frame.phase = 2;
            continue;
        }
        if (frame.index >= list->size()) {
            if (frame.phase == 3) {
                stack.pop_back();
            } else {
                ++frame.phase;
                frame.index = 0;
            }
            continue;
        }
        TDB_EDGE* e = list->at(frame.index++);
        if (!unknown(e)) continue;
        if (frame.phase == 0) ++frame.num_unknown_fanins;
        unknown_edges.insert(e);
        TDB_NODE* next = frame.phase == 3 ? e->get_to_node() : e->get_from_node();
        if (next && node_id_in_range(next) && !node_visited_flags[next->get_id()]) {
            node_visited_flags.set(next->get_id());
            stack.push_back({next, 0, 0, 0});
        }
    }
}

void RUVE_TIMING_ITE::determine_domains_for_edges(NODE_SET& sources, EDGE_SET& unknown_edges) {
    std::vector<TDB_EDGE*> order;
    order.reserve(unknown_edges.size());
    {
        VTL_BOOL_VECTOR visited(static_cast<unsigned>(m_num_node_ids), false);
        for (auto it = sources.begin(); it != sources.end(); ++it)
            compute_reverse_edge_topological_order_recurse(it.key(), unknown_edges, visited, order);
    }
    if (order.size() > unknown_edges.size()) {
        RUVE_INTERNAL_ERROR("edge_rev_topo_order.size() <= edges.size()");
        RUVE_INTERNAL_ERROR("unknown_edges_rev_topo_order.size() <= unknown_edges.size()");
    }
    RUVE_SIMPLE_HASH<int, RUVE_BIT_VECTOR, RUVE_TIMING_ITE_HASH_FUNCS> vectors;
    vectors.resize(2 * unknown_edges.size());
    for (TDB_EDGE* e : order)
        vectors.get(e->get_id()).reset(static_cast<unsigned>(m_num_domains), false, m_domain_bit_vec_pool);
    if (tracing()) {
        trace("iTEst: determining for edges:");
        trace("iTEst:    source nodes:");
        for (auto it = sources.begin(); it != sources.end(); ++it) trace("iTEst:       src node %d", it.key()->get_id());
        trace("iTEst:    unknown edges, in topological order:");
        for (size_t i = order.size(); i-- > 0;) trace("iTEst:       unknown edge %d", order[i]->get_id());
        trace("iTEst:    unknown edges not in topological order:");
        for (auto it = unknown_edges.begin(); it != unknown_edges.end(); ++it)
            if (!vectors.exists(it.key()->get_id())) trace("iTEst:       missing unknown edge %d", it.key()->get_id());
    }
    // The domains an edge carries: its vector while undetermined, else by the
    // edge-domain rule.  An undetermined edge outside the order carries none.
    auto or_domains_of = [&](TDB_EDGE* e, RUVE_BIT_VECTOR& into) {
        const int id = e->get_id();
        if (id >= 0 && static_cast<size_t>(id) < m_edge_domain_vec.size() &&
            m_edge_domain_vec[static_cast<size_t>(id)] == EDGE_DOMAIN_UNKNOWN) {
            if (RUVE_BIT_VECTOR* v = vectors.lookup(id)) into |= *v;
            return;
        }
        or_edge_domains(id, into, "edge_id < m_num_edge_ids");
    };
    auto keeper_has = [&](int d, TDB_NODE* keeper, int bit) {
        const int* type = m_domain_info[d].m_keeper_types.lookup(keeper->get_id());
        return type && (*type & bit) != 0;
    };
    for (size_t i = order.size(); i-- > 0;) {
        TDB_EDGE* e = order[i];
        TDB_NODE* s = e->get_from_node();
        RUVE_BIT_VECTOR& mine = *vectors.lookup(e->get_id());
        trace("iTEst:    input domains for edge %d", e->get_id());
        if (s->is_keeper()) {
            for (int d = 0; d < m_num_domains; ++d) {
                if (!keeper_has(d, s, DKT_SRC)) continue;
                mine.set(static_cast<unsigned>(d));
                trace("iTEst:       src node %d is src keeper in domain %d", s->get_id(), d);
            }
        } else {
            for (TDB_EDGE* f : s->get_fanin_edge_group()) or_domains_of(f, mine);
            if (tracing())
                trace("iTEst:       src node %d union of all fanin domains = %s", s->get_id(), mine.to_string().c_str());
        }
    }
    RUVE_BIT_VECTOR all_fanout(static_cast<unsigned>(m_num_domains), false, m_domain_bit_vec_pool);
    for (TDB_EDGE* e : order) {
        TDB_NODE* t = e->get_to_node();
        RUVE_BIT_VECTOR& mine = *vectors.lookup(e->get_id());
        trace("iTEst:    output domains for edge %d", e->get_id());
        if (t->is_keeper()) {
            for (int d = 0; d < m_num_domains; ++d) {
                if (!mine.test(static_cast<unsigned>(d))) continue;
                if (keeper_has(d, t, DKT_DST))
                    trace("iTEst:       dst node %d is dst keeper in domain %d", t->get_id(), d);
                else
                    mine.clear(static_cast<unsigned>(d));
            }
        } else {
            all_fanout.reset(static_cast<unsigned>(m_num_domains), false, m_domain_bit_vec_pool);
            for (TDB_EDGE* g : t->get_fanout_edge_group()) or_domains_of(g, all_fanout);
            if (tracing())
                trace("iTEst:       dst node %d union of all fanout domains = %s", t->get_id(),
                      all_fanout.to_string().c_str());
            mine &= all_fanout;
        }
    }
    for (size_t i = order.size(); i-- > 0;) {
        TDB_EDGE* e = order[i];
        const int id = e->get_id();
        RUVE_BIT_VECTOR& mine = *vectors.lookup(id);
        int first = 0;
        const bool shared = has_more_than_one_domain(mine, first);
        if (!shared && first >= m_num_domains) {
            m_edge_domain_vec[static_cast<size_t>(id)] = EDGE_DOMAIN_NONE;
            trace("iTEst: annotating edge %d with no domain", id);
        } else if (!shared) {
            m_edge_domain_vec[static_cast<size_t>(id)] = first;
            trace("iTEst: annotating edge %d with single domain %d", id, first);
        } else {
            m_edge_domain_vec[static_cast<size_t>(id)] = EDGE_DOMAIN_SHARED;
            // Storage of its own: the pool is reset after this determination.
            RUVE_BIT_VECTOR own;
            own.reset(mine, nullptr);
            m_shared_edge_hash.erase(id);
            m_shared_edge_hash.insert(id, own);
            if (tracing()) trace("iTEst: annotating edge %d with shared domains %s", id, mine.to_string().c_str());
        }
    }
}

// ---------------------------------------------------------------------------
// Incremental domain update
// ---------------------------------------------------------------------------

void RUVE_TIMING_ITE::remove_edge_from_domain(int d, int edge_id) {
    ensure_domain_prepared(d);
    m_domain_info[d].m_edges.erase(edge_id);
    m_domain_info[d].m_edge_slack_ratios.erase(edge_id);
}

void RUVE_TIMING_ITE::add_new_edge_to_domain(int d, int edge_id) {
    ensure_domain_prepared(d);
    m_domain_info[d].m_edges.insert(edge_id);
    if (!m_edge_sr_mem_pool) m_edge_sr_mem_pool = new RUVE_SIMPLE_MEM_POOL(4096);
    void* storage = m_edge_sr_mem_pool->allocate(sizeof(RUVE_TIMING_ITE_EDGE_SLACK_RATIOS));
    if (!storage) return;
    RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record = ::new (storage) RUVE_TIMING_ITE_EDGE_SLACK_RATIOS();
    record->m_slack = INT_MAX;
    m_domain_info[d].m_edge_slack_ratios.get(edge_id) = record;
}

bool RUVE_TIMING_ITE::update_new_nodes_and_edges() {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_update_new_nodes_and_edges", 0, true);
    const int old_edges = m_num_edge_ids;
    const int old_nodes = m_num_node_ids;
    const int new_edges = m_tdb_netlist ? m_tdb_netlist->get_edge_id_bound() : 0;
    const int new_nodes = m_tdb_netlist ? m_tdb_netlist->get_node_id_bound() : 0;
    if (new_edges < old_edges || new_nodes < old_nodes) {
        // Ids of the model would name other objects: only a full analysis
        // can rebuild it.
        RUVE_INTERNAL_ERROR("node and edge id bounds never decrease");
        return false;
    }
    m_num_edge_ids = new_edges;
    m_num_node_ids = new_nodes;
    m_deleted_node_flags.resize(static_cast<size_t>(new_nodes), false);
    m_edge_domain_vec.resize(static_cast<size_t>(new_edges), EDGE_DOMAIN_UNKNOWN);
    trace("iTEst: updating %d new nodes, id range [%d, %d]", new_nodes - old_nodes, old_nodes, new_nodes - 1);
    trace("iTEst: updating %d new edges, id range [%d, %d]", new_edges - old_edges, old_edges, new_edges - 1);
    if (m_node_output_domains_hash.size() != 0) RUVE_INTERNAL_ERROR("m_node_output_domains_hash.size() == 0");
    update_old_nodes_for_deletions(0, old_nodes);
    update_new_nodes_and_domains(old_nodes, new_nodes);
    if (m_latch_analysis_needed) return true;
    update_old_edges_for_deletions(0, old_edges);
    update_new_edges_and_domains(old_edges, new_edges);
    if (m_latch_analysis_needed) return true;
    check_domain_consistency_on_marked_nodes();
    m_node_output_domains_hash.clear(false);
    return true;
}

void RUVE_TIMING_ITE::update_old_nodes_for_deletions(int first, int last) {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_update_old_nodes_for_deletions", 0, true);
    for (int id = first; id < last; ++id) {
        if (m_tdb_netlist->find_node(id) || m_deleted_node_flags[static_cast<size_t>(id)]) continue;
        for (int d = 0; d < m_num_domains; ++d) {
            m_domain_info[d].m_worst_case_output_slacks.erase(id);
            m_domain_info[d].m_worst_case_input_slacks.erase(id);
        }
        m_deleted_node_flags[static_cast<size_t>(id)] = true;
    }
}

void RUVE_TIMING_ITE::update_new_nodes_and_domains(int first, int last) {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_update_new_nodes_and_domains", 0, true);
    for (int id = first; id < last; ++id) {
        TDB_NODE* node = m_tdb_netlist->find_node(id);
        if (!node || !node->is_keeper()) continue;
        trace("iTEst:    new node %d is a keeper; search for domains corresponding to the oterm", id);
        CDB_ATOM_OTERM* oterm = get_oterm_from_keeper_node(node);
        if (!oterm) continue;
        RUVE_TIMING_ITE_OTERM_INFO key;
        key.m_atom_id = oterm->get_my_node() ? oterm->get_my_node()->get_id() : -1;
        key.m_port_type = static_cast<int>(oterm->get_port_type());
        key.m_literal_index = static_cast<int>(oterm->get_literal_index());
        trace("iTEst:       atom id %d, oterm [port type: %s (%d), literal index: %d]", key.m_atom_id,
              oterm_port_name(key.m_port_type), key.m_port_type, key.m_literal_index);
        for (int d = 0; d < m_num_domains; ++d) {
            RUVE_TIMING_ITE_DOMAIN_INFO& domain = m_domain_info[d];
            const int* src = domain.m_oterm_keeper_ids.lookup(&key);
            if (!src) continue;
            const int src_keeper = *src;
            int& type = domain.m_keeper_types.get(id);
            if (type != 0) continue;  // a node that has a type keeps it
            const int* keeper_type_iter = domain.m_keeper_types.lookup(src_keeper);
            if (!keeper_type_iter) {
                RUVE_INTERNAL_ERROR("keeper_type_iter");
                domain.m_keeper_types.erase(id);
                continue;
            }
            const int domain_keeper_type = *keeper_type_iter;
            if (domain_keeper_type != DKT_SRC && domain_keeper_type != DKT_DST && domain_keeper_type != DKT_BOTH) {
                RUVE_INTERNAL_ERROR(
                    "domain_keeper_type == DKT_SRC || domain_keeper_type == DKT_DST || domain_keeper_type == DKT_BOTH");
                domain.m_keeper_types.erase(id);
                continue;
            }
            domain.m_keeper_types.get(id) = domain_keeper_type;
            trace("iTEst:       adding non-dup-oterm keeper %d to domain %d as %s (src keeper is %d)", id, d,
                  keeper_type_text(domain_keeper_type), src_keeper);
        }
    }
}

void RUVE_TIMING_ITE::update_old_edges_for_deletions(int first, int last) {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_update_old_edges_for_deletions", 0, true);
    for (int id = first; id < last; ++id) {
        if (edge_by_id(id)) continue;
        int& value = m_edge_domain_vec[static_cast<size_t>(id)];
        if (value == EDGE_DOMAIN_NONE) continue;
        if (value == EDGE_DOMAIN_SHARED) {
            if (const RUVE_BIT_VECTOR* set = m_shared_edge_hash.lookup(id)) {
                for (unsigned d = 0; d < set->size(); ++d)
                    if (set->test(d)) remove_edge_from_domain(static_cast<int>(d), id);
                if (tracing()) trace("iTEst:    edge %d has been deleted from domains %s", id, set->to_string().c_str());
            }
            m_shared_edge_hash.erase(id);
        } else if (value >= 0 && value < m_num_domains) {
            remove_edge_from_domain(value, id);
            trace("iTEst:    edge %d has been deleted from single domain %d", id, value);
        } else if (value == EDGE_DOMAIN_UNKNOWN) {
            RUVE_INTERNAL_ERROR("edge_domain != EDGE_DOMAIN_UNKNOWN");
        }
        value = EDGE_DOMAIN_NONE;
    }
}

void RUVE_TIMING_ITE::update_new_edges_and_domains(int first, int last) {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_update_new_edges_and_domains", 0, true);
    for (int id = first; id < last; ++id) {
        TDB_EDGE* edge = edge_by_id(id);
        if (!edge) {
            m_edge_domain_vec[static_cast<size_t>(id)] = EDGE_DOMAIN_NONE;
            trace("iTEst:    new edge %d is in no domain", id);
            continue;
        }
        if (TDB_NODE* latch = get_latch_node_attached_to_edge(edge)) {
            latch_detected_during_timing_estimation(latch);
            return;
        }
        determine_edge_domains(edge);
        int& value = m_edge_domain_vec[static_cast<size_t>(id)];
        if (value == EDGE_DOMAIN_UNKNOWN) {
            RUVE_INTERNAL_ERROR("edge_domain != EDGE_DOMAIN_UNKNOWN");
            value = EDGE_DOMAIN_NONE;
        }
        if (value == EDGE_DOMAIN_SHARED) {
            if (const RUVE_BIT_VECTOR* set = m_shared_edge_hash.lookup(id)) {
                for (unsigned d = 0; d < set->size(); ++d)
                    if (set->test(d)) add_new_edge_to_domain(static_cast<int>(d), id);
                if (tracing()) trace("iTEst:    new edge %d is in domains %s", id, set->to_string().c_str());
            }
        } else if (value >= 0 && value < m_num_domains) {
            add_new_edge_to_domain(value, id);
            trace("iTEst:    new edge %d is in single domain %d", id, value);
        }
    }
}

void RUVE_TIMING_ITE::check_domain_consistency_on_marked_nodes() {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_check_domain_consistency_on_marked_nodes", 0, true);
    const unsigned width = static_cast<unsigned>(m_num_domains);
    RUVE_BIT_VECTOR fanin(width, false, nullptr);
    RUVE_BIT_VECTOR fanout(width, false, nullptr);
    RUVE_BIT_VECTOR kept(width, false, nullptr);
    std::deque<TDB_NODE*> nodes_to_check;
    for (TDB_NODE* start : m_nodes_for_analysis) {
        if (!start || start->is_keeper()) continue;
        if (!nodes_to_check.empty()) RUVE_INTERNAL_ERROR("nodes_to_check.empty()");
        nodes_to_check.push_back(start);
        while (!nodes_to_check.empty()) {
            TDB_NODE* node = nodes_to_check.front();
            nodes_to_check.pop_front();
            if (node->is_keeper()) {
                RUVE_INTERNAL_ERROR("!node->is_keeper()");
                continue;
            }
            fanin.reset(width, false, nullptr);
            fanout.reset(width, false, nullptr);
            for (TDB_EDGE* e : node->get_fanin_edge_group()) or_edge_domains(e->get_id(), fanin, "edge_id < m_num_edge_ids");
            for (TDB_EDGE* e : node->get_fanout_edge_group())
                or_edge_domains(e->get_id(), fanout, "edge_id < m_num_edge_ids");
            if (fanin == fanout) continue;
            kept.reset(fanin, nullptr);
            kept &= fanout;
            if (fanin != kept)
                remove_extra_domains_on_edges(node->get_fanin_edge_group().begin(), node->get_fanin_edge_group().end(),
                                              kept, nodes_to_check, true);
            if (fanout != kept)
                remove_extra_domains_on_edges(node->get_fanout_edge_group().begin(),
                                              node->get_fanout_edge_group().end(), kept, nodes_to_check, false);
        }
    }
}

void RUVE_TIMING_ITE::remove_extra_domains_on_edges(const TDB_EDGE_ITER& begin, const TDB_EDGE_ITER& end,
                                                    const RUVE_BIT_VECTOR& kept_domains,
                                                    std::deque<TDB_NODE*>& nodes_to_check, bool fanin_side) {
    for (TDB_EDGE_ITER it = begin; it != end; ++it) {
        TDB_EDGE* e = *it;
        if (!e) continue;
        const int id = e->get_id();
        const int value = read_edge_domain(id, "edge_id < m_num_edge_ids");
        if (value == EDGE_DOMAIN_NONE) continue;
        if (value == EDGE_DOMAIN_SHARED) {
            RUVE_BIT_VECTOR* set = m_shared_edge_hash.lookup(id);
            if (!set) continue;
            bool removed = false;
            for (unsigned d = 0; d < set->size(); ++d) {
                if (!set->test(d) || kept_domains.test(d)) continue;
                remove_edge_from_domain(static_cast<int>(d), id);
                removed = true;
            }
            *set &= kept_domains;
            if (!removed) continue;
        } else {
            if (value < 0 || value >= m_num_domains || kept_domains.test(static_cast<unsigned>(value))) continue;
            remove_edge_from_domain(value, id);
            m_edge_domain_vec[static_cast<size_t>(id)] = EDGE_DOMAIN_NONE;
        }
        TDB_NODE* far_end = fanin_side ? e->get_from_node() : e->get_to_node();
        if (far_end && !far_end->is_keeper()) nodes_to_check.push_back(far_end);
    }
}
