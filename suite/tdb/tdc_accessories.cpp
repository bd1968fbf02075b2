// The host analyser's accessory object: current timing netlist, parameter
// block, run-analysis and the sub-domain records.
#include "suite/dev/dev.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"

TDC_ACCESSORIES::TDC_ACCESSORIES() = default;
TDC_ACCESSORIES::~TDC_ACCESSORIES() = default;

namespace {

// The placed interconnect of the process's delay model is the one in force
// for the suite's distance delays (the part model, the host's placer
// estimate, its router): none before a model is installed.
bool placed_interconnect_in_force(PLDM_DELAY_PARAMS* params) {
    const TDC_DELAY_MODEL* model = tdc_get_accessories()->get_delay_model();
    if (!model) return false;
    *params = model->get_placed_interconnect_params();
    return true;
}

// The clock network of the process's delay model is the one in force for the
// device's clock-buffer delay when the model is not the family's built-in
// one (whose clock buffer the device data gives in detail).
bool clock_network_in_force(int* ps) {
    const TDC_DELAY_MODEL* model = tdc_get_accessories()->get_delay_model();
    if (!model || model->is_builtin()) return false;
    *ps = model->get_clock_network_delay();
    return true;
}

// Installs the queries for as long as the accessories live: made after
// them, they are gone before them.  Every change of the accessories' delay
// model tells PLDM (note_params_in_force_changed), so that what callers keep
// of the parameters in force is asked for again.
struct PLACED_INTERCONNECT_QUERY {
    PLACED_INTERCONNECT_QUERY() {
        PLDM::set_params_query(&placed_interconnect_in_force);
        DKSM_FITTER_DELAY_INFO::set_clock_network_query(&clock_network_in_force);
    }
    ~PLACED_INTERCONNECT_QUERY() {
        PLDM::set_params_query(nullptr);
        DKSM_FITTER_DELAY_INFO::set_clock_network_query(nullptr);
    }
};

}  // namespace

TDC_ACCESSORIES* tdc_get_accessories() {
    static TDC_ACCESSORIES accessories;
    static PLACED_INTERCONNECT_QUERY query;
    return &accessories;
}

void TDC_ACCESSORIES::set_tdb_netlist(std::unique_ptr<TDB_NETLIST> netlist) {
    release_sub_domain_timing_data();
    m_netlist = std::move(netlist);
    // A netlist from elsewhere: the next refresh starts a netlist of its own.
    m_external_netlist = m_netlist != nullptr;
    m_built_from = nullptr;
    m_synced.valid = false;
    m_last = TDC_ANALYSIS_RESULT();
    m_analysed.valid = false;
}

void TDC_ACCESSORIES::drop_tdb_netlist() { set_tdb_netlist(nullptr); }

TDC_ANALYSIS_RECORD TDC_ACCESSORIES::run_analysis(int /*mode*/, const TDC_PARAMETERS& /*parameters*/, bool /*flag*/) {
    TDC_ANALYSIS_RECORD record;
    ++m_analysis_count;
    if (!m_netlist) {
        m_last = TDC_ANALYSIS_RESULT();
        return record;
    }
    // Nothing the analysis reads has changed and no slack was written since
    // the last one: the edges and the last result are what it would give.
    if (is_analysis_current()) {
        record.m_figure_of_merit = m_last.m_figure_of_merit;
        return record;
    }
    TDC_ANALYSIS_OPTIONS options;
    options.m_collect_sub_domains = m_collect;
    options.m_keeper_offsets = m_offsets;
    m_analyzer.analyze(*m_netlist, m_clocks, options, m_last);
    // Only plain analyses are remembered: records are handed out and may be
    // released, and keeper offsets live with the caller.
    m_analysed.valid = !m_collect && !m_offsets;
    m_analysed.netlist = m_netlist.get();
    m_analysed.serial = m_netlist->get_serial();
    m_analysed.structure_version = m_netlist->get_structure_version();
    m_analysed.delay_writes = tdb_delay_writes;
    m_analysed.edge_timing_writes = tdb_edge_timing_writes;
    m_analysed.clocks = m_clocks;
    if (m_collect) {
        // The records of this analysis replace those of an earlier one.
        release_sub_domain_timing_data();
        m_records = std::move(m_last.m_sub_domains);
        m_last.m_sub_domains.clear();
        for (auto& r : m_records) m_records_view.push_back(r.get());
    }
    record.m_figure_of_merit = m_last.m_figure_of_merit;
    return record;
}

bool TDC_ACCESSORIES::is_analysis_current() const {
    const ANALYSIS_POINT& a = m_analysed;
    return a.valid && !m_collect && !m_offsets && m_netlist && a.netlist == m_netlist.get() &&
           a.serial == m_netlist->get_serial() && a.structure_version == m_netlist->get_structure_version() &&
           a.delay_writes == tdb_delay_writes && a.edge_timing_writes == tdb_edge_timing_writes && a.clocks == m_clocks;
}

void TDC_ACCESSORIES::release_sub_domain_timing_data() {
    m_records.clear();
    m_records_view.clear();
}

bool TDC_ACCESSORIES::analyze(int /*a*/, int /*b*/, int /*c*/, int /*d*/) {
    run_analysis(0, m_parameters, true);
    return m_netlist != nullptr;
}

void TDC_ACCESSORIES::reset() {
    release_sub_domain_timing_data();
    m_netlist.reset();
    m_parameters = TDC_PARAMETERS();
    m_clocks.clear();
    m_last = TDC_ANALYSIS_RESULT();
    m_analysed = ANALYSIS_POINT();
    m_sta_running = true;
    m_collect = false;
    m_incompatible.clear();
    m_incompatible_names.clear();
    m_copied_from.clear();
    m_pending_copies.clear();
    m_offsets = nullptr;
    m_setup_netlist = nullptr;
    m_setup_active = false;
    m_model_before_setup.reset();
    m_builder.reset();
    m_model.reset();
    PLDM::note_params_in_force_changed();
    m_changed.clear();
    m_full_pending = false;
    m_external_netlist = false;
    m_built_from = nullptr;
    m_synced.valid = false;
}
