// The incremental timing estimator: construction, the two entry points and
// their steps, and the change tracking between analyses.  The domains are in
// ruve_timing_ite_domains.cpp, the slack ratios and the figure of merit in
// ruve_timing_ite_fom.cpp.
#include "db/ruve/ruve_timing_ite.h"

#include <cmath>
#include <cstdarg>
#include <limits>
#include <string>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"
#include "suite/vtl/vtl_support.h"

// Keeps a set of timing domains in step with a netlist that is being edited, so that a small
// change need not cost a whole analysis. Between analyses the edits are only recorded: marked and
// deleted atoms by id, copied timing assignments by value. An estimation then consumes those
// records: copies extend the domains' keeper tables, marked atoms become timing nodes, and the
// steps defined elsewhere re-time the edges around them. A latch or a failed netlist update
// abandons this path, cleans up and runs the full analysis, which rebuilds the domains from
// nothing. Per-estimation scratch data must be gone before either entry point finishes, and a
// check reports leftovers.
int RUVE_TIMING_ITE::m_tdb_netlist_dump_num = 0;

namespace {

// Returns the path by value, so a caller may use c_str() only within the same expression. A null
// name gives an empty string.
std::string instance_path(const HDB_INSTANCE_NAME* name) { return name ? name->get_hpath_to_root() : std::string(); }

// Reduces a terminal to plain numbers that stay usable as a key after the terminal itself is gone.
// The terminal must not be null; one without an atom gets atom id -1.
RUVE_TIMING_ITE_OTERM_INFO oterm_info_of(const CDB_ATOM_OTERM* oterm) {
    RUVE_TIMING_ITE_OTERM_INFO info;
    const CDB_ATOM_NODE* node = oterm->get_my_node();
    info.m_atom_id = node ? node->get_id() : -1;
    info.m_port_type = static_cast<int>(oterm->get_port_type());
    info.m_literal_index = static_cast<int>(oterm->get_literal_index());
    return info;
}

}  // namespace

// The bound is inclusive, so DB_MAX_OUTPUT_PORT_TYPE is itself a valid index. An index outside the
// table and a null entry both give "?", because the result goes straight to a %s.
const char* RUVE_TIMING_ITE::oterm_port_name(int port) {
    return port >= 0 && port <= DB_MAX_OUTPUT_PORT_TYPE && DB_OUTPUT_PORT_TYPE_STRING[port]
               ? DB_OUTPUT_PORT_TYPE_STRING[port]
               : "?";
}

const char* RUVE_TIMING_ITE::keeper_type_text(int type) {
    switch (type) {
        case DKT_SRC: return "SRC";
        case DKT_DST: return "DST";
        case DKT_BOTH: return "SRC+DST";
        default: return "UNKNOWN";
    }
}

// ---------------------------------------------------------------------------
// Domain records
// ---------------------------------------------------------------------------

RUVE_TIMING_ITE_DOMAIN_INFO::RUVE_TIMING_ITE_DOMAIN_INFO()
    : m_type(0),
      m_id(INVALID_DOMAIN_ID),
      m_domain_group(0),
      m_io(false),
      m_inter_clock(false),
      m_requirement(0),
      m_min_slack(TDB_NO_SLACK),
      m_min_raw_sr(1.0f),
      m_max_raw_sr(0.0f),
      m_min_domain_sr(std::numeric_limits<float>::quiet_NaN()),
      m_all_edges_modified(false),
      m_sr_lr_slope(std::numeric_limits<float>::quiet_NaN()),
      m_sr_lr_intercept(std::numeric_limits<float>::quiet_NaN()),
      m_ready_for_estimation(false),
      m_do_analysis(false) {}

// The keys of m_oterm_keeper_ids are pointers into the estimator's pool, not storage of the
// domain; clear_domain_arrays releases that pool separately.
RUVE_TIMING_ITE_DOMAIN_INFO::~RUVE_TIMING_ITE_DOMAIN_INFO() = default;

// ---------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------

RUVE_TIMING_ITE::RUVE_TIMING_ITE(RUVE_API* fsyn_api)
    : m_figure_of_merit(-2147483647.0),
      m_fsyn_api(nullptr),
      m_oterm_info_mem_pool(nullptr),
      m_edge_sr_mem_pool(nullptr),
      m_domain_info(nullptr),
      m_domain_group_clock_domains(nullptr),
      m_num_edge_ids(0),
      m_num_node_ids(0),
      m_num_domains(0),
      m_num_domain_groups(0),
      m_global_min_domain_sr(std::numeric_limits<float>::quiet_NaN()),
      m_domain_bit_vec_pool(nullptr),
      m_visited_node_domain_bit_vec_pool(nullptr),
      m_latch_analysis_needed(false),
      m_edge_timing_data_array(nullptr),
      m_tdb_utility(nullptr),
      m_tdb_netlist(nullptr),
      m_tdb_edge_vec(nullptr),
      m_num_analyzed_domains(0),
      m_num_source_keepers(0),
      m_num_marked_edges(0),
      m_num_analyzed_edges(0),
      m_debug(false),
      m_dump_tdb_netlists(false),
      m_debug_full(false),
      m_debug_compute_sr_lr_r2(false),
      m_debug_dump_domain_info(false),
      m_do_sr_compare(false),
      m_do_sr_compare_detail(false),
      m_debug_dump_tdb_netlists(false) {
    // The member starts as null and is set only after this check, so the methods that test
    // m_fsyn_api see either null or the caller's object.
    if (!fsyn_api) RUVE_INTERNAL_ERROR("fsyn_api != NULL");
    m_fsyn_api = fsyn_api;
    m_tdb_utility = new TDB_UTILITY();
    m_debug_full = cfg_is_on("fsyn_ite_debug_full");
    m_debug_compute_sr_lr_r2 = cfg_is_on("fsyn_ite_debug_compute_sr_lr_r2");
    m_debug_dump_domain_info = cfg_is_on("fsyn_ite_debug_dump_domain_info");
    m_do_sr_compare = cfg_is_on("fsyn_ite_do_sr_compare");
    m_do_sr_compare_detail = cfg_is_on("fsyn_ite_do_sr_compare_detail");
    m_debug_dump_tdb_netlists = cfg_is_on("fsyn_ite_debug_dump_tdb_netlists");
    if (cfg_is_on("fsyn_disable_ia2t"))
        RUVE_INTERNAL_ERROR("!!! ERROR: iTEst cannot be used if iA2T is disabled (set fsyn_disable_ia2t=off) !!!");
    // The filter switch holds back both outputs at construction even when their own switches are
    // on: with full debug on and the filter on, m_debug is false and tracing() stays false.
    // m_debug_full keeps the raw switch, since tracing() needs both flags.
    m_debug = m_debug_full && !cfg_is_on("fsyn_ite_debug_filter");
    m_dump_tdb_netlists = m_debug_dump_tdb_netlists && !cfg_is_on("fsyn_ite_debug_filter");
}

RUVE_TIMING_ITE::~RUVE_TIMING_ITE() {
    delete m_tdb_utility;
    m_tdb_utility = nullptr;
    // Has to run while the domain arrays and pools are still owned here; it frees them through
    // clear_domain_arrays and leaves the scratch pools to the deletes below.
    reset_data_structures();
    // Null outside an estimation; an estimation left by an exception would
    // leave them behind.
    delete m_domain_bit_vec_pool;
    delete m_visited_node_domain_bit_vec_pool;
    delete[] m_edge_timing_data_array;
}

// Formats into a fixed stack buffer, so a longer line is cut at RUVE_DEBUG_LINE_LIMIT with its
// terminator kept. The arguments are evaluated by the caller even when tracing is off, which is
// why call sites that build instance paths test tracing() first.
void RUVE_TIMING_ITE::trace(const char* format, ...) const {
    if (!tracing() || !RUVE_DEBUG.writes(2)) return;
    char line[RUVE_DEBUG_FILE::RUVE_DEBUG_LINE_LIMIT];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished text is passed as an argument, not as the format, so a percent sign inside an
    // instance name is printed as it stands.
    RUVE_DEBUG.msg(2, "%s", line);
}

// May return null, either for a missing API object or from the API itself, so callers test the
// result before using it.
RUVE_TIMING* RUVE_TIMING_ITE::get_fsyn_timing() const {
    if (!m_fsyn_api) {
        RUVE_INTERNAL_ERROR("m_fsyn_timing");
        return nullptr;
    }
    return m_fsyn_api->get_fsyn_timing();
}

// Makes the long-lived copy that a domain's keeper table needs, because that table stores pointers
// as keys. The pool is created on first use and the copies are never freed one by one; they stay
// valid until clear_domain_arrays. Null means the pool gave no storage.
RUVE_TIMING_ITE_OTERM_INFO* RUVE_TIMING_ITE::new_oterm_info(const RUVE_TIMING_ITE_OTERM_INFO& info) {
    if (!m_oterm_info_mem_pool) m_oterm_info_mem_pool = new RUVE_SIMPLE_MEM_POOL(4096);
    void* storage = m_oterm_info_mem_pool->allocate(sizeof(RUVE_TIMING_ITE_OTERM_INFO));
    return storage ? ::new (storage) RUVE_TIMING_ITE_OTERM_INFO(info) : nullptr;
}

// ---------------------------------------------------------------------------
// Full analysis
// ---------------------------------------------------------------------------

void RUVE_TIMING_ITE::perform_full_timing_analysis() {
    // Throws away all domain data, runs the host analysis while it collects sub-domain records,
    // and builds the domains, edge domains, tightened ratios and figure of merit from those
    // records.
    VTL_PROFILER profiler("RUVE", "fsyn_ite_perform_full_timing_analysis", 0, true);
    RUVE_DEBUG.msg(1, "iTEst: full_timing_analysis: starting");
    // Pending marks, deletions and copy records are dropped here unapplied: the domains are about
    // to be rebuilt from the current netlist, so replaying old edits on them would serve no
    // purpose.
    reset_data_structures();
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    // A timing netlist left from replaced atoms is rebuilt before the
    // analysis: a rebuild afterwards would free the records it collects.
    if (RUVE_TIMING* timing = get_fsyn_timing()) timing->get_tdb_netlist();
    // Collection is switched on just for the analysis below and off right after it, so that other
    // analyses do not gather records for this estimator.
    accessories->set_sub_domain_data_collection(true);
    trace("iTEst: full_timing_analysis: fsyn_timing->perform_timing_analysis()");
    {
        VTL_PROFILER analysis("RUVE", "fsyn_ite_the_full_timing_analysis", 0, true);
        if (RUVE_TIMING* timing = get_fsyn_timing()) timing->perform_timing_analysis();
    }
    accessories->set_sub_domain_data_collection(false);
    std::vector<TDC_SUB_DOMAIN_TIMING_DATA*>* records = accessories->get_sub_domain_timing_data();

    m_tdb_netlist = accessories->get_tdb_netlist();
    if (m_tdb_netlist && !m_tdb_netlist->get_vec_of_edges()) m_tdb_netlist->create_vec_of_edges();
    m_tdb_edge_vec = m_tdb_netlist ? m_tdb_netlist->get_vec_of_edges() : nullptr;
    // These bounds describe the netlist as analysed here. Valid ids lie below them, so a bound of
    // 100 covers ids 0 to 99.
    m_num_edge_ids = m_tdb_netlist ? m_tdb_netlist->get_edge_id_bound() : 0;
    m_num_node_ids = m_tdb_netlist ? m_tdb_netlist->get_node_id_bound() : 0;
    // The reset left this vector empty, so the resize fills it with false for every node id and no
    // deletion from an earlier round survives.
    m_deleted_node_flags.resize(static_cast<size_t>(m_num_node_ids), false);
    dump_tdb_netlist_pair("full_annotate", true, false);

    build_domains(records);
    // The records may be released only after build_domains has read them; the local pointer must
    // not be used past this point.
    accessories->release_sub_domain_timing_data();
    build_edge_domains();
    if (m_debug_dump_domain_info) dump_domain_info();

    trace("iTEst: full_timing_analysis: tightening slack ratios");
    m_global_min_domain_sr = std::numeric_limits<float>::quiet_NaN();
    tighten_slack_ratios();
    dump_tdb_netlist_pair("full_annotate", true, false);
    // Leaves no domain selected, which the next cleanup relies on: it expects a domain without
    // this flag to have empty analysis sets.
    for (int d = 0; d < m_num_domains; ++d) m_domain_info[d].m_do_analysis = false;
    update_figure_of_merit();
    if (m_debug_dump_domain_info) dump_domain_analysis_info();
    RUVE_DEBUG.msg(1, "iTEst: full_timing_analysis: complete");
    check_transient_data_structures_are_cleared();
}

// ---------------------------------------------------------------------------
// Estimation
// ---------------------------------------------------------------------------

bool RUVE_TIMING_ITE::perform_timing_estimation() {
    // The steps depend on their order: domains learn of copied terminals, the netlist and edge
    // table are refreshed, marked atoms are mapped to nodes of that netlist, new nodes and edges
    // get domains, and only then are times computed. Each step up to the preparation can find a
    // latch, so the flag is tested after them.
    VTL_PROFILER profiler("RUVE", "fsyn_ite_perform_timing_estimation", 0, true);
    RUVE_DEBUG.msg(1, "iTEst: timing_estimation: starting");
    dump_tdb_netlist_pair("ite", true, false);
    // The flag stays set after a fallback, so it must be cleared before this run; otherwise one
    // old latch would send every later estimation to the full analysis.
    m_latch_analysis_needed = false;
    update_domain_information_from_copied_oterms();
    update_tdb_netlist_and_edge_vec();
    build_list_of_tdb_nodes_for_analysis();
    if (m_latch_analysis_needed) return do_timing_estimation_with_latch_analysis();

    // A pool found here is left over from an earlier run. It is reported and then freed, so that
    // the allocation below does not lose it.
    if (m_domain_bit_vec_pool) {
        RUVE_INTERNAL_ERROR("m_domain_bit_vec_pool == NULL");
        delete m_domain_bit_vec_pool;
    }
    m_domain_bit_vec_pool = new RUVE_SIMPLE_MEM_POOL(4096);
    trace("iTEst: timing_estimation: updating new nodes and edges");
    // Two different outcomes lead to the fallback: the update itself fails, or it succeeds but
    // meets a latch on the way.
    if (!update_new_nodes_and_edges() || m_latch_analysis_needed) return do_timing_estimation_with_latch_analysis();
    trace("iTEst: timing_estimation: preparation steps");
    prepare_for_timing_estimation();
    if (m_latch_analysis_needed) return do_timing_estimation_with_latch_analysis();
    trace("iTEst: timing_estimation: actual timing calculations");
    do_timing_estimation();
    trace("iTEst: timing_estimation: update figure of merit");
    update_figure_of_merit();
    if (m_debug_dump_domain_info) dump_domain_analysis_info();
    dump_tdb_netlist_pair("ite", false, true);
    trace("iTEst: timing_estimation: cleanup");
    // Cleanup empties the analysis sets and resets m_do_analysis, so anything that reads them has
    // to come before this line.
    post_timing_estimation_cleanup();
    if (m_do_sr_compare) do_sr_compare_against_full_timing_analysis();
    check_transient_data_structures_are_cleared();
    // Past the preparation step the flag is no longer acted on. A latch found during the
    // calculations would mean that results were already produced without a latch analysis, so it
    // is reported.
    if (m_latch_analysis_needed) RUVE_INTERNAL_ERROR("!m_latch_analysis_needed");
    RUVE_DEBUG.msg(1, "iTEst: timing_estimation: complete");
    return true;
}

// Shared exit for every abandoned estimation, including a failed node and edge update without a
// latch. It returns false so the caller can pass it on as "a full analysis was run instead".
bool RUVE_TIMING_ITE::do_timing_estimation_with_latch_analysis() {
    RUVE_DEBUG.msg(1, "iTEst: timing_estimation: aborting (latch analysis needed)");
    // Must precede the full analysis, whose reset reports any scratch pool or visited table that
    // still holds data.
    post_timing_estimation_cleanup();
    perform_full_timing_analysis();
    return false;
}

// Only raises the flag. The walk that found the latch must return by itself, and
// perform_timing_estimation does the actual fallback. A null node is accepted and merely goes
// untraced.
void RUVE_TIMING_ITE::latch_detected_during_timing_estimation(TDB_NODE* node) {
    if (tracing() && node) RUVE_DEBUG.msg(1, "iTEst: TDB node %d is a latch! aborting timing estimation", node->get_id());
    m_latch_analysis_needed = true;
}

// Looks at the source end first, so when both ends are latches the source is returned. A missing
// edge or end node counts as no latch.
TDB_NODE* RUVE_TIMING_ITE::get_latch_node_attached_to_edge(TDB_EDGE* edge) const {
    if (!edge) return nullptr;
    if (edge->get_from_node() && edge->get_from_node()->is_latch()) return edge->get_from_node();
    if (edge->get_to_node() && edge->get_to_node()->is_latch()) return edge->get_to_node();
    return nullptr;
}

// Refreshes the pointers but leaves m_num_edge_ids and m_num_node_ids at their earlier values, so
// ids added since then can still be told from the old ones. Without a timing object the previous
// pointers stay in place.
void RUVE_TIMING_ITE::update_tdb_netlist_and_edge_vec() {
    if (!get_fsyn_timing()) return;
    m_tdb_netlist = get_fsyn_timing()->get_tdb_netlist();
    if (m_tdb_netlist && !m_tdb_netlist->get_vec_of_edges()) m_tdb_netlist->create_vec_of_edges();
    m_tdb_edge_vec = m_tdb_netlist ? m_tdb_netlist->get_vec_of_edges() : nullptr;
}

// Turns the marked atoms into start nodes, one for each real output terminal that has a timing
// node. Two terminals can yield the same node, and the list does not filter such repeats.
void RUVE_TIMING_ITE::build_list_of_tdb_nodes_for_analysis() {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_build_list_of_tdb_nodes_for_analysis", 0, true);
    if (!m_nodes_for_analysis.empty()) RUVE_INTERNAL_ERROR("m_nodes_for_analysis.size() == 0");
    trace("iTEst: mapping CDB atoms for analysis to TDB nodes for analysis");
    if (!m_tdb_netlist || !m_fsyn_api) return;
    for (ATOM_ID_SET::iterator it = m_marked_atoms.begin(); it != m_marked_atoms.end(); ++it) {
        // By id: an atom rebuilt by a netlist-state restore is found again,
        // and one that is gone is skipped.
        CDB_ATOM_NODE* atom = m_fsyn_api->get_atom_from_int_id(it.key());
        if (!atom) continue;
        if (tracing())
            trace("iTEst:    for CDB atom %d (%s)", atom->get_id(), instance_path(atom->get_instance_name()).c_str());
        for (CDB_ATOM_OTERM* oterm : atom->get_output_terms()) {
            // Virtual ports are passed over along with null entries, so they contribute no start
            // node.
            if (!oterm || atom->is_virtual_port(oterm->get_port_type())) continue;
            const int port = static_cast<int>(oterm->get_port_type());
            trace("iTEst:       oterm [port: %s (%d), literal index: %d]", oterm_port_name(port), port,
                  static_cast<int>(oterm->get_literal_index()));
            TDB_NODE* node = m_tdb_netlist->get_tdb_node_from_oterm(oterm);
            if (!node) continue;
            // Returning here leaves the list incomplete. That is harmless because the caller tests
            // the flag next and the cleanup discards the list.
            if (node->is_latch()) {
                latch_detected_during_timing_estimation(node);
                return;
            }
            // A plain node fed by exactly one edge from a keeper is replaced by that keeper. For
            // example, if keeper 7 alone drives output node 8, node 7 is listed; with two fan-in
            // edges node 8 itself would be.
            if (!node->is_keeper() && node->fanin_edges_size() == 1) {
                TDB_NODE* source = node->get_fanin_edge_group().get_first_edge()->get_from_node();
                if (source && source->is_keeper()) node = source;
            }
            trace("iTEst:          TDB node %d", node->get_id());
            m_nodes_for_analysis.push_back(node);
        }
    }
}

// Runs after a finished estimation and after an abandoned one, so it must cope with any stage of
// progress. It also forgets the marked and deleted atoms, since this round has dealt with them or
// a full analysis follows.
void RUVE_TIMING_ITE::post_timing_estimation_cleanup() {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_post_timing_estimation_cleanup", 0, true);
    delete m_domain_bit_vec_pool;
    m_domain_bit_vec_pool = nullptr;
    delete m_visited_node_domain_bit_vec_pool;
    m_visited_node_domain_bit_vec_pool = nullptr;
    m_node_output_domains_hash.clear(false);
    m_backward_visited_nodes.clear(false);
    m_forward_visited_nodes.clear(false);
    m_node_clock_delay_hash[TDB_MAX].clear(false);
    m_node_clock_delay_hash[TDB_MIN].clear(false);
    delete[] m_edge_timing_data_array;
    m_edge_timing_data_array = nullptr;
    trace("iTEst: Clearing domains analysis information.");
    for (int d = 0; d < m_num_domains; ++d) {
        RUVE_TIMING_ITE_DOMAIN_INFO* domain_info = &m_domain_info[d];
        // A latch stops the walks part-way: a changed node may then stand in
        // the start nodes of a domain that got no analysis edge yet.
        if (domain_info->m_do_analysis || m_latch_analysis_needed) {
            domain_info->m_analysis_src_keepers.clear(false);
            domain_info->m_analysis_edges.clear(false);
            domain_info->m_analysis_start_nodes.clear(false);
        } else {
            // In a run without a latch, only selected domains may have gathered nodes or edges.
            // Content found here means that something was added without setting m_do_analysis, and
            // it is reported but not removed.
            if (domain_info->m_analysis_src_keepers.size() != 0)
                RUVE_INTERNAL_ERROR("domain_info->m_analysis_src_keepers.size() == 0");
            if (domain_info->m_analysis_edges.size() != 0)
                RUVE_INTERNAL_ERROR("domain_info->m_analysis_edges.size() == 0");
            if (domain_info->m_analysis_start_nodes.size() != 0)
                RUVE_INTERNAL_ERROR("domain_info->m_analysis_start_nodes.size() == 0");
        }
        domain_info->m_do_analysis = false;
    }
    trace("iTEst: Clearing list of atoms marked for analysis.");
    m_marked_atoms.clear(false);
    m_deleted_atoms.clear(false);
    // Swapping with an empty temporary gives the memory back, which clear() would not have to do.
    std::vector<TDB_NODE*>().swap(m_nodes_for_analysis);
}

// The domains go before the pools because their keeper tables hold keys that point into
// m_oterm_info_mem_pool. Each pointer is nulled, so a second call does nothing and new_oterm_info
// knows to make a new pool.
void RUVE_TIMING_ITE::clear_domain_arrays() {
    delete[] m_domain_info;
    m_domain_info = nullptr;
    delete[] m_domain_group_clock_domains;
    m_domain_group_clock_domains = nullptr;
    delete m_oterm_info_mem_pool;
    m_oterm_info_mem_pool = nullptr;
    delete m_edge_sr_mem_pool;
    m_edge_sr_mem_pool = nullptr;
}

// Returns the estimator to the state of having no domains and no recorded edits. It does not free
// per-estimation scratch data; the closing check expects the cleanup to have done that already.
void RUVE_TIMING_ITE::reset_data_structures() {
    clear_domain_arrays();
    m_num_edge_ids = 0;
    m_num_node_ids = 0;
    std::vector<bool>().swap(m_deleted_node_flags);
    m_num_domains = 0;
    m_num_domain_groups = 0;
    m_marked_atoms.clear(false);
    m_deleted_atoms.clear(false);
    std::vector<RUVE_TIMING_ITE_OTERM_COPY_INFO>().swap(m_oterm_copy_infos);
    m_copied_oterm_hash.clear(false);
    m_shared_edge_hash.clear(false, false);
    std::vector<int>().swap(m_edge_domain_vec);
    m_global_min_domain_sr = std::numeric_limits<float>::quiet_NaN();
    check_transient_data_structures_are_cleared();
}

// Only reports leftovers and frees nothing, so a failure here points to a path that skipped
// post_timing_estimation_cleanup.
void RUVE_TIMING_ITE::check_transient_data_structures_are_cleared() {
    if (m_domain_bit_vec_pool != nullptr) RUVE_INTERNAL_ERROR("m_domain_bit_vec_pool == NULL");
    if (m_visited_node_domain_bit_vec_pool != nullptr) RUVE_INTERNAL_ERROR("m_visited_node_domain_bit_vec_pool == NULL");
    if (m_node_output_domains_hash.size() != 0) RUVE_INTERNAL_ERROR("m_node_output_domains_hash.size() == 0");
    if (m_backward_visited_nodes.size() != 0) RUVE_INTERNAL_ERROR("m_backward_visited_nodes.size() == 0");
    if (m_forward_visited_nodes.size() != 0) RUVE_INTERNAL_ERROR("m_forward_visited_nodes.size() == 0");
    if (m_node_clock_delay_hash[TDB_MIN].size() != 0) RUVE_INTERNAL_ERROR("m_node_clock_delay_hash[TDB_MIN].size() == 0");
    if (m_node_clock_delay_hash[TDB_MAX].size() != 0) RUVE_INTERNAL_ERROR("m_node_clock_delay_hash[TDB_MAX].size() == 0");
    if (m_edge_timing_data_array != nullptr) RUVE_INTERNAL_ERROR("m_edge_timing_data_array == NULL");
}

// ---------------------------------------------------------------------------
// Change tracking
// ---------------------------------------------------------------------------

void RUVE_TIMING_ITE::mark_node_for_analysis(CDB_ATOM_NODE* node, bool deleted) {
    // Deletion wins over marking until the sets are cleared. If atom 12 is marked and then
    // deleted, it leaves the marked set and enters the deleted one; a later mark for 12 is
    // refused, so the two sets never share an id.
    if (!node) {
        RUVE_INTERNAL_ERROR("node != NULL");
        return;
    }
    const int id = node->get_id();
    const void* address = static_cast<const void*>(node);
    if (deleted) {
        m_deleted_atoms.insert(id);
        if (m_marked_atoms.erase(id))
            trace("iTEst: marking node %d (%p) as deleted and removing node previously marked for analysis", id,
                  address);
        else
            trace("iTEst: marking node %d (%p) as deleted", id, address);
        return;
    }
    if (m_deleted_atoms.exists(id)) {
        trace("iTEst: not marking node %d (%p) for analysis because it has been deleted", id, address);
        return;
    }
    m_marked_atoms.insert(id);
    trace("iTEst: marking node %d (%p) for analysis", id, address);
}

void RUVE_TIMING_ITE::track_copy_oterm_timing_assignment(CDB_ATOM_OTERM* src_oterm, CDB_ATOM_OTERM* new_oterm) {
    // Stores the copy without touching any domain; the next estimation applies it. Both terminals
    // are reduced to numbers now because either atom may be rebuilt or removed before then.
    if (!src_oterm) {
        RUVE_INTERNAL_ERROR("src_oterm != NULL");
        return;
    }
    if (!new_oterm) {
        RUVE_INTERNAL_ERROR("new_oterm != NULL");
        return;
    }
    RUVE_TIMING_ITE_OTERM_COPY_INFO info;
    info.m_src_oterm_info = oterm_info_of(src_oterm);
    info.m_new_oterm_info = oterm_info_of(new_oterm);
    info.m_new_oterm = new_oterm;
    if (tracing()) {
        const RUVE_TIMING_ITE_OTERM_INFO& s = info.m_src_oterm_info;
        const RUVE_TIMING_ITE_OTERM_INFO& n = info.m_new_oterm_info;
        trace("iTEst: tracking oterm timing assignment copy %s [atom id: %d, port type: %s (%d), literal index: %d] "
              "-> %s [atom id: %d, port type: %s (%d), literal index: %d]",
              instance_path(src_oterm->get_instance_name()).c_str(), s.m_atom_id, oterm_port_name(s.m_port_type),
              s.m_port_type, s.m_literal_index, instance_path(new_oterm->get_instance_name()).c_str(), n.m_atom_id,
              oterm_port_name(n.m_port_type), n.m_port_type, n.m_literal_index);
    }
    // Records must stay in the order they were reported, since a later one may use the target of
    // an earlier one as its source.
    m_oterm_copy_infos.push_back(info);
}

// Matches port type and literal index among the atom's present output terminals. Null means that
// either the atom or that particular terminal no longer exists.
CDB_ATOM_OTERM* RUVE_TIMING_ITE::find_live_oterm(const RUVE_TIMING_ITE_OTERM_INFO& info) const {
    CDB_ATOM_NODE* atom = m_fsyn_api ? m_fsyn_api->get_atom_from_int_id(info.m_atom_id) : nullptr;
    if (!atom) return nullptr;
    for (CDB_ATOM_OTERM* oterm : atom->get_output_terms()) {
        if (oterm && static_cast<int>(oterm->get_port_type()) == info.m_port_type &&
            static_cast<int>(oterm->get_literal_index()) == info.m_literal_index)
            return oterm;
    }
    return nullptr;
}

// Gives each copied terminal's keeper the same role as the original's keeper in every domain that
// knows the original. Runs before the marked atoms are mapped, and uses up the copy records.
void RUVE_TIMING_ITE::update_domain_information_from_copied_oterms() {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_update_domain_information_from_copied_oterms", 0, true);
    trace("iTEst: update_domain_information_from_copied_oterms");
    // The analyser's timing netlist of now (a rebuild may have replaced the
    // one of the last analysis).
    TDB_NETLIST* netlist = get_fsyn_timing() ? get_fsyn_timing()->get_tdb_netlist() : nullptr;
    for (const RUVE_TIMING_ITE_OTERM_COPY_INFO& record : m_oterm_copy_infos) {
        RUVE_TIMING_ITE_OTERM_INFO root = record.m_src_oterm_info;
        // Follows chains back to the first source. With copies A to B and then B to C, the first
        // record stores A for B; the second finds B, takes A, and stores A for C, so C is looked
        // up in the domains under A. The table outlives the estimation, so a chain may span
        // several of them.
        if (RUVE_TIMING_ITE_OTERM_INFO* earlier = m_copied_oterm_hash.lookup(record.m_src_oterm_info)) root = *earlier;
        // Stored before the checks for deleted atoms on purpose: if B has since been removed, a
        // later copy from B to C must still resolve to A.
        m_copied_oterm_hash.get(record.m_new_oterm_info) = root;
        const RUVE_TIMING_ITE_OTERM_INFO& n = record.m_new_oterm_info;
        trace("iTEst:    copied oterm [atom id: %d, port type: %s (%d), literal index: %d] -> src oterm [atom id: %d, "
              "port type: %s (%d), literal index: %d]",
              n.m_atom_id, oterm_port_name(n.m_port_type), n.m_port_type, n.m_literal_index, root.m_atom_id,
              oterm_port_name(root.m_port_type), root.m_port_type, root.m_literal_index);
        if (!m_fsyn_api || !m_fsyn_api->get_atom_from_int_id(n.m_atom_id)) {
            trace("iTEst:       atom/oterm has been deleted");
            continue;
        }
        // The terminal on the live atom, never the recorded pointer: the
        // atom may have been rebuilt since the copy was reported.
        CDB_ATOM_OTERM* new_oterm = find_live_oterm(n);
        if (!new_oterm) {
            trace("iTEst:       atom/oterm has been deleted");
            continue;
        }
        TDB_NODE* new_oterm_node = netlist ? netlist->get_tdb_node_from_oterm(new_oterm) : nullptr;
        if (!new_oterm_node) {
            RUVE_INTERNAL_ERROR("new_oterm_node != NULL");
            continue;
        }
        // Terminals without a keeper play no part in a domain's keeper tables, so they are skipped
        // without a report.
        TDB_NODE* keeper_node = get_keeper_from_oterm_node(new_oterm_node);
        if (!keeper_node) continue;
        const int new_keeper = keeper_node->get_id();
        for (int d = 0; d < m_num_domains; ++d) {
            RUVE_TIMING_ITE_DOMAIN_INFO* domain = &m_domain_info[d];
            // The table hashes and compares the pointed-to values, so the address of the local
            // root works for a lookup, though it must not be stored.
            const int* src = domain->m_oterm_keeper_ids.lookup(&root);
            if (!src) continue;
            const int src_keeper = *src;
            const int* keeper_type_iter = domain->m_keeper_types.lookup(src_keeper);
            // Each keeper listed for a terminal must also have a type in the same domain; a
            // missing one is reported and the domain is left unchanged.
            if (!keeper_type_iter) {
                RUVE_INTERNAL_ERROR("keeper_type_iter");
                continue;
            }
            // Taken by value because the insertion of new_keeper below goes into the same table
            // this pointer refers to.
            const int type = *keeper_type_iter;
            // The stored key has to come from the pool: n belongs to m_oterm_copy_infos, which is
            // emptied at the end of this method, and a key pointing there would dangle.
            RUVE_TIMING_ITE_OTERM_INFO* key = new_oterm_info(n);
            if (!key) continue;
            domain->m_oterm_keeper_ids.get(key) = new_keeper;
            domain->m_keeper_types.get(new_keeper) = type;
            trace("iTEst:    adding keeper %d to domain %d as %s (src keeper is %d)", new_keeper, d,
                  keeper_type_text(type), src_keeper);
            trace("iTEst:       corresponding atom id %d, oterm [port type: %s (%d), literal index: %d]", n.m_atom_id,
                  oterm_port_name(n.m_port_type), n.m_port_type, n.m_literal_index);
        }
    }
    // Every record has been applied or skipped by now, and emptying the list keeps the next
    // estimation from handling the same copies again.
    std::vector<RUVE_TIMING_ITE_OTERM_COPY_INFO>().swap(m_oterm_copy_infos);
}
