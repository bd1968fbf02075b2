// The incremental timing estimator's timing domains (one per sub-domain
// record of the host analyser), the edge-domain map, the lookups between
// timing nodes and atom terminals, and the listing of the domains.
#include <cmath>
#include <cstdint>

#include "db/ruve/ruve_timing_ite.h"
#include "suite/cdb/cdb.h"
#include "suite/vtl/vtl_support.h"

bool has_more_than_one_domain(RUVE_BIT_VECTOR& domains, int& first) {
    first = static_cast<int>(domains.size());
    bool found = false;
    for (unsigned i = 0; i < domains.size(); ++i) {
        if (!domains.test(i)) continue;
        if (found) return true;
        found = true;
        first = static_cast<int>(i);
    }
    return false;
}

void RUVE_TIMING_ITE::add_keeper(RUVE_TIMING_ITE_DOMAIN_INFO* domain, TDB_NODE* keeper, int type) {
    if (CDB_ATOM_OTERM* oterm = get_oterm_from_keeper_node(keeper)) {
        RUVE_TIMING_ITE_OTERM_INFO info;
        info.m_atom_id = oterm->get_my_node() ? oterm->get_my_node()->get_id() : -1;
        info.m_port_type = static_cast<int>(oterm->get_port_type());
        info.m_literal_index = static_cast<int>(oterm->get_literal_index());
        if (RUVE_TIMING_ITE_OTERM_INFO* key = new_oterm_info(info)) domain->m_oterm_keeper_ids.get(key) = keeper->get_id();
    }
    domain->m_keeper_types.get(keeper->get_id()) |= type;
}

void RUVE_TIMING_ITE::build_domains(std::vector<TDC_SUB_DOMAIN_TIMING_DATA*>* records) {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_build_domains", 0, true);
    m_num_domains = records ? static_cast<int>(records->size()) : 0;
    delete[] m_domain_info;
    m_domain_info = m_num_domains > 0 ? new RUVE_TIMING_ITE_DOMAIN_INFO[m_num_domains] : nullptr;
    if (m_oterm_info_mem_pool != nullptr) RUVE_INTERNAL_ERROR("m_oterm_info_mem_pool == NULL");
    delete m_oterm_info_mem_pool;
    m_oterm_info_mem_pool = new RUVE_SIMPLE_MEM_POOL(4096);
    if (m_edge_sr_mem_pool != nullptr) RUVE_INTERNAL_ERROR("m_edge_sr_mem_pool == NULL");
    delete m_edge_sr_mem_pool;
    m_edge_sr_mem_pool = new RUVE_SIMPLE_MEM_POOL(4096);

    int group_key = -1;
    int group = -1;
    for (int k = 0; k < m_num_domains; ++k) {
        const TDC_SUB_DOMAIN_TIMING_DATA* sub_domain_data = (*records)[static_cast<size_t>(k)];
        RUVE_TIMING_ITE_DOMAIN_INFO* domain_info = &m_domain_info[k];
        domain_info->m_id = k;
        if (!sub_domain_data) continue;
        domain_info->m_type = sub_domain_data->m_type;
        domain_info->m_io = sub_domain_data->m_io;
        domain_info->m_inter_clock = sub_domain_data->m_inter_clock;
        domain_info->m_requirement = sub_domain_data->m_requirement;
        domain_info->m_min_slack = TDB_NO_SLACK;
        domain_info->m_min_raw_sr = 1.0f;
        domain_info->m_max_raw_sr = 0.0f;
        domain_info->m_min_domain_sr = std::nanf("");
        domain_info->m_sr_lr_slope = std::nanf("");
        domain_info->m_sr_lr_intercept = std::nanf("");
        domain_info->m_ready_for_estimation = false;

        const TDC_EDGE_TIMING_TABLE& table = sub_domain_data->m_edge_timing_data;
        const unsigned n = table.size();
        domain_info->m_edges.presize(n);
        domain_info->m_edge_slack_ratios.presize(n);
        domain_info->m_oterm_keeper_ids.presize(n / 50);
        domain_info->m_keeper_types.presize(n / 50);

        if (sub_domain_data->m_group_key != group_key) ++group;
        group_key = sub_domain_data->m_group_key;
        domain_info->m_domain_group = group;

        // A source keeper starts paths of the domain; in a core clock domain
        // it also ends them (and a destination keeper starts them).
        const bool side_domain = domain_info->m_io || domain_info->m_inter_clock;
        for (TDC_EDGE_TIMING_TABLE::ITERATOR it = table.begin(); it != table.end(); ++it) {
            const int e = it.key();
            const int s = it.value().m_slack;
            const float r = it.value().m_slack_ratio;
            TDB_EDGE* edge = m_tdb_edge_vec && e >= 0 && static_cast<size_t>(e) < m_tdb_edge_vec->size()
                                 ? (*m_tdb_edge_vec)[static_cast<size_t>(e)]
                                 : nullptr;
            if (!edge) {
                RUVE_INTERNAL_ERROR("edge != NULL");
                continue;
            }
            domain_info->m_edges.insert(e);
            void* storage = m_edge_sr_mem_pool->allocate(sizeof(RUVE_TIMING_ITE_EDGE_SLACK_RATIOS));
            if (!storage) continue;
            RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record = ::new (storage) RUVE_TIMING_ITE_EDGE_SLACK_RATIOS();
            record->m_slack = s;
            record->m_raw_sr = r;
            record->m_domain_sr = r;
            domain_info->m_edge_slack_ratios.get(e) = record;
            if (s < domain_info->m_min_slack) domain_info->m_min_slack = s;
            if (r > domain_info->m_max_raw_sr) domain_info->m_max_raw_sr = r;
            if (r < domain_info->m_min_raw_sr) domain_info->m_min_raw_sr = r;

            TDB_NODE* from = edge->get_from_node();
            TDB_NODE* to = edge->get_to_node();
            if (from && from->is_keeper()) add_keeper(domain_info, from, side_domain ? DKT_SRC : DKT_BOTH);
            if (to && to->is_keeper()) add_keeper(domain_info, to, side_domain ? DKT_DST : DKT_BOTH);
            if (from) {
                int* worst = domain_info->m_worst_case_output_slacks.lookup(from->get_id());
                if (!worst)
                    domain_info->m_worst_case_output_slacks.get(from->get_id()) = s;
                else if (s < *worst)
                    *worst = s;
            }
            if (to) {
                int* worst = domain_info->m_worst_case_input_slacks.lookup(to->get_id());
                if (!worst)
                    domain_info->m_worst_case_input_slacks.get(to->get_id()) = s;
                else if (s < *worst)
                    *worst = s;
            }
        }
        domain_info->m_min_domain_sr = domain_info->m_min_raw_sr;
        if (tracing()) {
            trace("iTEst: domain %d oterm keeper id hash stats:", k);
            trace("%s", domain_info->m_oterm_keeper_ids.get_statistics_line().c_str());
        }
        domain_info->m_do_analysis = true;
        if (domain_info->m_id != static_cast<int>(sub_domain_data->m_sub_domain_id))
            RUVE_INTERNAL_ERROR("domain_info->m_id == (int) sub_domain_data->m_sub_domain_id");
    }
    m_num_domain_groups = group + 1;
    find_clock_domains_in_domain_groups();
    if (tracing()) {
        trace("iTEst: domain group core clock domains:");
        for (int g = 0; g < m_num_domain_groups; ++g) {
            trace("iTEst:    for domain group %d:", g);
            for (int i = 0; i < FSYN_TIMING_ITE_MAX_DOMAIN_GROUP_CLOCK_DOMAINS; ++i) {
                const int id = m_domain_group_clock_domains[g].m_domain_ids[i];
                if (id == INVALID_DOMAIN_ID) break;
                trace("iTEst:       domain %d (requirement %d)", id, m_domain_info[id].m_requirement);
            }
        }
    }
}

void RUVE_TIMING_ITE::find_clock_domains_in_domain_groups() {
    if (m_domain_group_clock_domains != nullptr) RUVE_INTERNAL_ERROR("m_domain_group_clock_domains == NULL");
    delete[] m_domain_group_clock_domains;
    m_domain_group_clock_domains =
        m_num_domain_groups > 0 ? new RUVE_TIMING_ITE_DOMAIN_GROUP_CLOCK_DOMAINS[m_num_domain_groups] : nullptr;
    int d = 0;
    for (int g = 0; g < m_num_domain_groups; ++g) {
        int* ids = m_domain_group_clock_domains[g].m_domain_ids;
        if (d >= m_num_domains || m_domain_info[d].m_domain_group != g) {
            ids[0] = INVALID_DOMAIN_ID;
            continue;
        }
        int num_clock_domains = 0;
        for (; d < m_num_domains && m_domain_info[d].m_domain_group == g; ++d) {
            const RUVE_TIMING_ITE_DOMAIN_INFO& domain = m_domain_info[d];
            if (domain.m_io || domain.m_inter_clock) continue;
            if (num_clock_domains >= FSYN_TIMING_ITE_MAX_DOMAIN_GROUP_CLOCK_DOMAINS) {
                // The record holds four: the others are left out.
                RUVE_INTERNAL_ERROR("num_clock_domains < FSYN_TIMING_ITE_MAX_DOMAIN_GROUP_CLOCK_DOMAINS");
                continue;
            }
            ids[num_clock_domains++] = d;
        }
        if (num_clock_domains < FSYN_TIMING_ITE_MAX_DOMAIN_GROUP_CLOCK_DOMAINS) ids[num_clock_domains] = INVALID_DOMAIN_ID;
    }
}

bool RUVE_TIMING_ITE::is_edge_shared_among_domain_group_clocks(RUVE_TIMING_ITE_DOMAIN_INFO* domain, int edge_id) {
    if (!domain || domain->m_io || domain->m_inter_clock) return false;
    const int group = domain->m_domain_group;
    if (group < 0 || group >= m_num_domain_groups) return false;
    for (int i = 0; i < FSYN_TIMING_ITE_MAX_DOMAIN_GROUP_CLOCK_DOMAINS; ++i) {
        const int id = m_domain_group_clock_domains[group].m_domain_ids[i];
        if (id == INVALID_DOMAIN_ID) break;
        if (id == domain->m_id || id < 0 || id >= m_num_domains) continue;
        if (m_domain_info[id].m_edges.exists(edge_id)) return true;
    }
    return false;
}

void RUVE_TIMING_ITE::build_edge_domains() {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_build_edge_domains", 0, true);
    if (!m_edge_domain_vec.empty()) RUVE_INTERNAL_ERROR("m_edge_domain_vec.size() == 0");
    if (m_shared_edge_hash.size() != 0) RUVE_INTERNAL_ERROR("m_shared_edge_hash.size() == 0");
    m_edge_domain_vec.assign(static_cast<size_t>(m_num_edge_ids), EDGE_DOMAIN_NONE);
    m_shared_edge_hash.clear(false, false);
    for (int d = 0; d < m_num_domains; ++d) {
        const RUVE_SIMPLE_HASH_SET<int, RUVE_TIMING_ITE_HASH_FUNCS>& edges = m_domain_info[d].m_edges;
        for (auto it = edges.begin(); it != edges.end(); ++it) {
            const int edge_id = it.key();
            if (edge_id < 0 || edge_id >= m_num_edge_ids) {
                RUVE_INTERNAL_ERROR("edge_id < m_num_edge_ids");
                continue;
            }
            int& entry = m_edge_domain_vec[static_cast<size_t>(edge_id)];
            if (entry == EDGE_DOMAIN_NONE) {
                entry = d;
            } else if (RUVE_BIT_VECTOR* domains = m_shared_edge_hash.lookup(edge_id)) {
                domains->set(static_cast<unsigned>(d));
            } else {
                RUVE_BIT_VECTOR fresh(static_cast<unsigned>(m_num_domains), false, nullptr);
                fresh.set(static_cast<unsigned>(entry));
                fresh.set(static_cast<unsigned>(d));
                m_shared_edge_hash.insert(edge_id, fresh);
            }
        }
    }
    for (auto it = m_shared_edge_hash.begin(); it != m_shared_edge_hash.end(); ++it) {
        const int shared_edge_id = it.key();
        if (shared_edge_id < 0 || shared_edge_id >= m_num_edge_ids) {
            RUVE_INTERNAL_ERROR("shared_edge_id < m_num_edge_ids");
            continue;
        }
        m_edge_domain_vec[static_cast<size_t>(shared_edge_id)] = EDGE_DOMAIN_SHARED;
    }
    if (tracing()) {
        trace("iTEst: shared edges:");
        for (auto it = m_shared_edge_hash.begin(); it != m_shared_edge_hash.end(); ++it) trace("      edge %d", it.key());
    }
}

// ---------------------------------------------------------------------------
// Terminal lookups
// ---------------------------------------------------------------------------

CDB_ATOM_OTERM* RUVE_TIMING_ITE::get_oterm_from_keeper_node(TDB_NODE* keeper) {
    if (!keeper) return nullptr;
    if (!keeper->is_keeper()) {
        RUVE_INTERNAL_ERROR("keeper->is_keeper()");
        return nullptr;
    }
    TDB_NODE* oterm_node = keeper;
    CDB_ATOM_OTERM* oterm = oterm_node->get_info()->get_oterm();
    while (!oterm) {
        if (oterm_node->fanout_edges_size() != 1) {
            RUVE_INTERNAL_ERROR("oterm != NULL");
            return nullptr;
        }
        oterm_node = oterm_node->get_fanout_edge_group().get_first_edge()->get_to_node();
        if (!oterm_node) return nullptr;
        oterm = oterm_node->get_info()->get_oterm();
    }
    if (oterm_node->get_atom_id() != keeper->get_atom_id()) {
        RUVE_INTERNAL_ERROR("oterm_node->get_atom_id() == keeper->get_atom_id()");
        return nullptr;
    }
    return oterm;
}

TDB_NODE* RUVE_TIMING_ITE::get_keeper_from_oterm_node(TDB_NODE* node) {
    if (!node) return nullptr;
    TDB_NODE* keeper = node;
    while (!keeper->is_keeper()) {
        if (keeper->fanin_edges_size() != 1) {
            RUVE_INTERNAL_ERROR("keeper->fanin_edges_size() == 1");
            return nullptr;
        }
        keeper = keeper->get_fanin_edge_group().get_first_edge()->get_from_node();
        if (!keeper) return nullptr;
    }
    if (keeper->get_atom_id() != node->get_atom_id()) {
        RUVE_INTERNAL_ERROR("keeper->get_atom_id() == node->get_atom_id()");
        return nullptr;
    }
    return keeper;
}

CDB_ATOM_ITERM* RUVE_TIMING_ITE::get_iterm_from_node(TDB_NODE* node, unsigned depth) {
    if (!node) return nullptr;
    CDB_ATOM_ITERM* own = node->get_info()->get_iterm();
    if (own || node->is_keeper() || depth < 2) return own;
    for (TDB_EDGE* edge : node->get_fanin_edge_group()) {
        TDB_NODE* source = edge->get_from_node();
        if (!source || source->get_atom_id() != node->get_atom_id()) continue;
        if (CDB_ATOM_ITERM* found = get_iterm_from_node(source, depth - 1)) return found;
    }
    return nullptr;
}

CDB_ATOM_OTERM* RUVE_TIMING_ITE::get_oterm_from_node(TDB_NODE* node, unsigned depth) {
    if (!node) return nullptr;
    CDB_ATOM_OTERM* own = node->get_info()->get_oterm();
    if (own || node->is_keeper() || depth < 2) return own;
    for (TDB_EDGE* edge : node->get_fanout_edge_group()) {
        TDB_NODE* sink = edge->get_to_node();
        if (!sink || sink->get_atom_id() != node->get_atom_id()) continue;
        if (CDB_ATOM_OTERM* found = get_oterm_from_node(sink, depth - 1)) return found;
    }
    return nullptr;
}

CDB_ATOM_ITERM* RUVE_TIMING_ITE::get_keeper_iterm_from_edge(TDB_EDGE* edge) {
    if (!edge || !edge->get_from_node() || !edge->get_to_node()) return nullptr;
    TDB_NODE* keeper = edge->get_to_node();
    if (!keeper->is_keeper()) {
        RUVE_INTERNAL_ERROR("keeper->is_keeper()");
        return nullptr;
    }
    TDB_NODE* source = edge->get_from_node();
    if (source->is_keeper()) return nullptr;
    if (CDB_ATOM_ITERM* own = source->get_info()->get_iterm()) return own;
    for (TDB_EDGE* fanin : source->get_fanin_edge_group()) {
        TDB_NODE* before = fanin->get_from_node();
        if (!before || before->get_atom_id() != source->get_atom_id()) continue;
        if (CDB_ATOM_ITERM* found = before->get_info()->get_iterm()) return found;
    }
    return nullptr;
}

CDB_ATOM_OTERM* RUVE_TIMING_ITE::get_keeper_oterm_from_edge(TDB_EDGE* edge) {
    if (!edge || !edge->get_from_node() || !edge->get_to_node()) return nullptr;
    TDB_NODE* keeper = edge->get_from_node();
    if (!keeper->is_keeper()) {
        RUVE_INTERNAL_ERROR("keeper->is_keeper()");
        return nullptr;
    }
    if (CDB_ATOM_OTERM* own = keeper->get_info()->get_oterm()) return own;
    TDB_NODE* sink = edge->get_to_node();
    if (sink->is_keeper()) return nullptr;
    if (CDB_ATOM_OTERM* own = sink->get_info()->get_oterm()) return own;
    for (TDB_EDGE* fanout : sink->get_fanout_edge_group()) {
        TDB_NODE* after = fanout->get_to_node();
        if (!after || after->get_atom_id() != sink->get_atom_id()) continue;
        if (CDB_ATOM_OTERM* found = after->get_info()->get_oterm()) return found;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Listing
// ---------------------------------------------------------------------------

void RUVE_TIMING_ITE::dump_domain_info() {
    if (!m_debug || m_num_domains == 0) return;
    for (int d = 0; d < m_num_domains; ++d) {
        const RUVE_TIMING_ITE_DOMAIN_INFO& domain = m_domain_info[d];
        RUVE_DEBUG.msg(2,
                       "iTEst: domain info (id = %d, domain group = %d, requirement = %d, type = %d, io = %d, "
                       "inter-clock = %d)",
                       domain.m_id, domain.m_domain_group, domain.m_requirement, domain.m_type, domain.m_io ? 1 : 0,
                       domain.m_inter_clock ? 1 : 0);
        RUVE_DEBUG.msg(2, "   oterms:");
        RUVE_TIMING_ITE_DOMAIN_INFO& writable = m_domain_info[d];
        for (auto it = domain.m_oterm_keeper_ids.begin(); it != domain.m_oterm_keeper_ids.end(); ++it) {
            const RUVE_TIMING_ITE_OTERM_INFO* info = it.key();
            const int keeper = it.value();
            const int* type = writable.m_keeper_types.lookup(keeper);
            RUVE_DEBUG.msg(2,
                           "      atom node %d, oterm [port: %s (%d), literal index: %d] -> keeper %d -> domain keeper "
                           "type %s",
                           info->m_atom_id, oterm_port_name(info->m_port_type), info->m_port_type,
                           info->m_literal_index, keeper, keeper_type_text(type ? *type : 0));
        }
        RUVE_DEBUG.msg(2, "   edges:");
        for (auto it = domain.m_edges.begin(); it != domain.m_edges.end(); ++it) {
            const int edge_id = it.key();
            RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* const* record = writable.m_edge_slack_ratios.lookup(edge_id);
            const int slack = record && *record ? (*record)->m_slack : TDB_NO_SLACK;
            const float raw = record && *record ? (*record)->m_raw_sr : std::nanf("");
            RUVE_DEBUG.msg(2, "      edge %d, slack = %d, slack ratio (relaxed) = %f [%s] %s", edge_id, slack,
                           static_cast<double>(raw), std::isnan(raw) ? "invalid" : "valid",
                           m_shared_edge_hash.exists(edge_id) ? "[shared]" : "");
        }
    }
}
