// The suite's fast timing estimator.
#include "suite/tolma/tolma.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "suite/cdb/cdb.h"
#include "suite/fio/fio.h"
#include "suite/msg/msg.h"

namespace {

// Delays of the estimator's graph, read from the timing model.
class MODEL_DELAYS : public TDC_DELAY_CALCULATOR {
public:
    explicit MODEL_DELAYS(TOLMA_ESTIMATOR::TIMING_MODEL* model) : m_model(model) {}

    int get_interconnect_delay(const CDB_ATOM_ITERM* sink) const override {
        return m_model->get_interconnect_delay(const_cast<CDB_ATOM_ITERM*>(sink), false);
    }
    // The delay runs from the given input to the primary output of its atom. A term without an
    // atom passes a null node and a null output on to the model.
    int get_cell_delay(const CDB_ATOM_ITERM* sink) const override {
        CDB_ATOM_NODE* node = sink->get_my_node();
        CDB_ATOM_OTERM* out = node ? node->get_primary_output_term() : nullptr;
        return m_model->get_cell_delay(node, const_cast<CDB_ATOM_ITERM*>(sink), out, nullptr, false);
    }
    int get_tco(const CDB_ATOM_OTERM* reg_out) const override {
        return m_model->get_reg_micro_tco_delay(const_cast<CDB_ATOM_OTERM*>(reg_out), false);
    }
    // Set-up is asked for by the register's output term, as clock-to-output is, so both describe
    // the same register.
    int get_tsu(const CDB_ATOM_OTERM* reg_out) const override {
        return m_model->get_reg_micro_tsu_delay(const_cast<CDB_ATOM_OTERM*>(reg_out), false);
    }

private:
    TOLMA_ESTIMATOR::TIMING_MODEL* m_model;
};

// Offsets are keyed by numbers, not by the term's address, so an entry holds no pointer into the
// netlist. Output 3 of atom 12 with port type 0 gives (12, 0, 3), and run_timing_estimation turns
// that back into a term. A term without an atom gets -1 as its first part.
std::tuple<int, int, int> oterm_key(const CDB_ATOM_OTERM* o) {
    return std::make_tuple(o->get_my_node() ? o->get_my_node()->get_id() : -1, static_cast<int>(o->get_port_type()),
                           static_cast<int>(o->get_index()));
}

}  // namespace

TOLMA_ESTIMATOR::TOLMA_ESTIMATOR() = default;
TOLMA_ESTIMATOR::~TOLMA_ESTIMATOR() = default;

bool TOLMA_ESTIMATOR::initialize_and_sync_to_netlist(CDB_ATOM_NETLIST* netlist, TDB_NETLIST* tdb, int annotation_mode,
                                                     bool /*sync*/) {
    m_host_tdb = tdb;
    m_annotation_mode = annotation_mode;
    return sync_to_netlist(netlist, false);
}

bool TOLMA_ESTIMATOR::sync_to_netlist(CDB_ATOM_NETLIST* netlist, bool /*incremental*/) {
    if (!netlist) {
        MSG_INTERNAL_ERROR::report("atom_netlist != NULL", "TOLMA", __FILE__, __LINE__);
        return false;
    }
    // Graph and builder are made together, once, and reused by later syncs; a new graph would lose
    // the ids that a rebuild keeps.
    if (!m_graph) {
        m_graph.reset(new TDB_NETLIST());
        m_builder.reset(new TDC_TIMING_GRAPH_BUILDER());
    }
    // Every atom is re-read; nodes and edges that stay keep their ids.
    m_builder->build_all(netlist, m_graph.get());
    m_netlist = netlist;
    // These two counts are compared by run_timing_estimation, so they must be taken from the
    // netlist the graph was just built over.
    m_synced_generation = netlist->get_generation();
    m_synced_removals = netlist->get_removal_count();
    // Slacks of the former graph no longer count: the slack, ratio and delay getters give their
    // defaults until the next estimation.
    m_estimated = false;
    return true;
}

bool TOLMA_ESTIMATOR::run_timing_estimation(CDB_ATOM_NETLIST* netlist, TOLMA_HOOKS* /*hooks*/) {
    if (!m_model) {
        MSG_INTERNAL_ERROR::report("m_timing_model != NULL", "TOLMA", __FILE__, __LINE__);
        return false;
    }
    if (!netlist) {
        MSG_INTERNAL_ERROR::report("atom_netlist != NULL", "TOLMA", __FILE__, __LINE__);
        return false;
    }
    if (netlist != m_netlist || !m_graph || m_synced_generation != netlist->get_generation() ||
        m_synced_removals != netlist->get_removal_count())
        sync_to_netlist(netlist, false);
    // Delays go onto the graph after any rebuild and before the analysis that uses them.
    MODEL_DELAYS delays(m_model);
    m_builder->annotate_delays(m_graph.get(), delays);

    // Clock offsets by keeper node id.
    std::unordered_map<int, TDC_KEEPER_CLOCK_OFFSET> offsets;
    // Offsets are stored by output term but the analysis wants them by keeper node. An entry whose
    // atom, term or node is not found is skipped here and stays in m_offsets, so it can act in a
    // later run.
    for (const auto& kv : m_offsets) {
        const CDB_ATOM_NODE* atom = netlist->get_atom(std::get<0>(kv.first));
        const CDB_ATOM_OTERM* o = atom ? atom->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(std::get<1>(kv.first)),
                                                                        std::get<2>(kv.first))
                                       : nullptr;
        const TDB_NODE* node = o ? m_graph->get_tdb_node_from_oterm(o) : nullptr;
        // The output term may belong to a node that merely passes a register on. If its single
        // fan-in edge comes from a keeper, the offset goes to that keeper; with more fan-ins there
        // is no one register to choose.
        if (node && !node->is_keeper() && node->fanin_edges_size() == 1 &&
            node->get_fanin_edge_group().get_first_edge()->get_from_node()->is_keeper())
            node = node->get_fanin_edge_group().get_first_edge()->get_from_node();
        if (!node || !node->is_keeper()) continue;
        // Several output terms can lead to one keeper, so their offsets add up. Capture 5 and 3
        // with launch 2 and 7 give 3 and 7; a second term with 1, 1, 0, 0 makes that 4 and 7.
        TDC_KEEPER_CLOCK_OFFSET& off = offsets[node->get_id()];
        off.m_capture += std::min(kv.second.v[0], kv.second.v[1]);
        off.m_launch += std::max(kv.second.v[2], kv.second.v[3]);
    }
    TDC_ANALYSIS_OPTIONS options;
    // The options hold a pointer to the local map, which must therefore live until analyze
    // returns.
    options.m_keeper_offsets = &offsets;
    m_analyzer.analyze(*m_graph, tdc_get_accessories()->get_clock_requirements(), options, m_result);
    m_estimated = true;

    if (m_annotation_mode != 0 && m_host_tdb) {
        for (TDB_EDGE* e : m_host_tdb->get_edge_storage()) {
            if (!e || !e->is_for_tdc() || !e->get_iterm()) continue;
            // The two graphs have separate edges, so they are matched by the input term they
            // share. A host edge without a counterpart is reset to the defaults, or it would keep
            // values of an earlier run.
            const TDB_EDGE* own = connection_edge(e->get_iterm());
            e->set_slack(own ? own->get_slack() : TDB_NO_SLACK);
            e->set_slack_ratio(own ? own->get_slack_ratio() : 1.0f);
        }
    }
    return true;
}

int TOLMA_ESTIMATOR::get_figure_of_merit() const {
    return m_estimated && m_result.m_has_timing ? m_result.m_worst_slack : TDB_NO_SLACK;
}

// The term is recorded even when it has no node, so that a remembered "nothing found" counts as an
// answer and is not looked up again.
TOLMA_ESTIMATOR::TERM_EDGE TOLMA_ESTIMATOR::look_up_term(const CDB_ATOM_ITERM* iterm) const {
    TERM_EDGE found;
    found.iterm = iterm;
    const TDB_NODE* node = m_graph->get_tdb_node_from_iterm(iterm);
    if (!node) return found;
    found.has_node = true;
    found.node_atom = node->get_atom_id();
    for (TDB_EDGE_COMPOUND_ITER it(node, TDB_ALL_FANIN_LISTS); it; ++it)
        if (it.get_edge()->is_for_tdc()) {
            found.edge = it.get_edge();
            break;
        }
    return found;
}

// The answer points into m_term_edges, which a later call may resize or clear, so callers must
// copy it before asking again.
const TOLMA_ESTIMATOR::TERM_EDGE* TOLMA_ESTIMATOR::remembered_term(const CDB_ATOM_ITERM* iterm) const {
    const int id = iterm->get_my_node_id();
    const int position = iterm->get_position();
    if (id < 0 || position < 0 || !iterm->get_my_node()) return nullptr;
    // Any change of nodes, edges, flags or term maps raises the structure
    // version: a new stamp then retires every remembered answer.
    if (m_term_serial != m_graph->get_serial() || m_term_version != m_graph->get_structure_version() ||
        m_term_stamp == 0) {
        m_term_serial = m_graph->get_serial();
        m_term_version = m_graph->get_structure_version();
        // Rows start with stamp 0 and the first call raises the stamp to 1, so an unused row never
        // passes for a current one. Raising it retires all rows without visiting them.
        ++m_term_stamp;
        m_term_edges.clear();
    }
    TERM_ROW& row = m_term_rows.make(id);
    if (row.stamp != m_term_stamp || position >= row.size) {
        // The row gets room for all inputs of the atom at once. With 10 entries in use, position 2
        // of a four-input atom gives first 10 and size 4, and the term's entry is number 12. A
        // later position beyond the size moves the row to the end, and its answers are looked up
        // anew.
        const int size = std::max(position + 1, static_cast<int>(iterm->get_my_node()->get_input_terms().size()));
        row.stamp = m_term_stamp;
        row.first = static_cast<int>(m_term_edges.size());
        row.size = size;
        m_term_edges.resize(m_term_edges.size() + static_cast<size_t>(size));
    }
    TERM_EDGE& entry = m_term_edges[static_cast<size_t>(row.first + position)];
    // A new entry has a null term and so is filled here, as is one that holds another term at the
    // same position.
    if (entry.iterm != iterm) entry = look_up_term(iterm);
    return &entry;
}

const TDB_EDGE* TOLMA_ESTIMATOR::connection_edge(const CDB_ATOM_ITERM* iterm) const {
    if (!iterm || !m_graph) return nullptr;
    const TERM_EDGE* remembered = remembered_term(iterm);
    const TERM_EDGE found = remembered ? *remembered : look_up_term(iterm);
    // The atom is compared on each call, outside the remembered answer, so an edge is given out
    // only while the node's atom is the term's present one.
    if (!found.has_node || !iterm->get_my_node() || found.node_atom != iterm->get_my_node()->get_id())
        return nullptr;
    return found.edge;
}

int TOLMA_ESTIMATOR::get_slack_of_connection(const CDB_ATOM_ITERM* iterm) const {
    const TDB_EDGE* e = m_estimated ? connection_edge(iterm) : nullptr;
    return e ? e->get_slack() : TDB_NO_SLACK;
}

double TOLMA_ESTIMATOR::get_slack_ratio_of_connection(const CDB_ATOM_ITERM* iterm) const {
    const TDB_EDGE* e = m_estimated ? connection_edge(iterm) : nullptr;
    return e ? static_cast<double>(e->get_slack_ratio()) : 1.0;
}

int TOLMA_ESTIMATOR::get_delay_of_connection(const CDB_ATOM_ITERM* iterm) const {
    const TDB_EDGE* e = m_estimated ? connection_edge(iterm) : nullptr;
    return e ? e->get_max_ic_delay() : 0;
}

bool TOLMA_ESTIMATOR::dump_timing_data(const char* path) {
    FILE* f = nullptr;
    if (path) {
        f = FIO_FILE_SYSTEM::open_dump(path, false, "timing-data dump");
        if (!f) return false;
    }
    if (m_graph) {
        for (const TDB_EDGE* e : m_graph->get_edge_storage()) {
            if (!e || !e->is_for_tdc() || !e->get_iterm() || !e->get_iterm()->get_my_node()) continue;
            const CDB_ATOM_ITERM* t = e->get_iterm();
            // Five integers of up to 11 characters, a float ratio of up to 47 and 23 fixed
            // characters make 125, which fits.
            char line[160];
            std::snprintf(line, sizeof line, "%d %d %d slack %d ratio %.6f delay %d", t->get_my_node()->get_id(),
                          static_cast<int>(t->get_port_type()), static_cast<int>(t->get_unordered_index()),
                          e->get_slack(), static_cast<double>(e->get_slack_ratio()), e->get_max_ic_delay());
            if (f)
                std::fprintf(f, "%s\n", line);
            else
                msg_local_debug("TOLMA", 2, "%s", line);
        }
    }
    if (!f) return true;
    // The error flag must be read before fclose ends the stream. fclose stands first in its
    // condition so that it runs even after a failed write, and it can itself fail when flushing
    // buffered text.
    bool ok = std::ferror(f) == 0;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

void TOLMA_ESTIMATOR::add_clock_offset_to_register(const CDB_ATOM_OTERM* oterm, int capture1, int capture2, int launch1,
                                                   int launch2) {
    if (!oterm) {
        MSG_INTERNAL_ERROR::report("oterm", "TOLMA", __FILE__, __LINE__);
        return;
    }
    // A first offset for the term creates an entry of zeros to add to. Results already computed
    // stay as they are until the next estimation.
    OFFSETS& o = m_offsets[oterm_key(oterm)];
    o.v[0] += capture1;
    o.v[1] += capture2;
    o.v[2] += launch1;
    o.v[3] += launch2;
}

void TOLMA_ESTIMATOR::set_clock_offset_to_register(const CDB_ATOM_OTERM* oterm, int capture1, int capture2, int launch1,
                                                   int launch2) {
    if (!oterm) {
        MSG_INTERNAL_ERROR::report("oterm", "TOLMA", __FILE__, __LINE__);
        return;
    }
    // Setting four zeros still leaves an entry, which get_clock_offset_of_register reports as
    // true; only clear_all_clock_offsets removes entries.
    OFFSETS& o = m_offsets[oterm_key(oterm)];
    o.v[0] = capture1;
    o.v[1] = capture2;
    o.v[2] = launch1;
    o.v[3] = launch2;
}

bool TOLMA_ESTIMATOR::get_clock_offset_of_register(const CDB_ATOM_OTERM* oterm, int out[4]) const {
    for (int i = 0; i < 4; ++i) out[i] = 0;
    if (!oterm) return false;
    // find is used because operator[] would create an entry for a term that was merely asked
    // about.
    auto it = m_offsets.find(oterm_key(oterm));
    if (it == m_offsets.end()) return false;
    for (int i = 0; i < 4; ++i) out[i] = it->second.v[i];
    return true;
}
