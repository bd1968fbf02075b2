// A test algorithm that edits the netlist on every iteration without
// changing its function: it copies the outputs of ten LUTs with two or more
// sinks (the host makes each copy, the engine books it) and moves every
// second sink of each to its copy through the edit wrapper's logged edits.
// The figure of merit is the driver's own, so the hill climb keeps or drops
// the edits on real timing.  Used by the bench-netlist tests of the driver
// and by the two-process driver program.
#pragma once

#include <cstdint>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_test.h"
#include "suite/cdb/cdb.h"

namespace ruve_algorithm_test {

// The class defaults (one pass of ten iterations, hill climb over all of
// them) are the test algorithm's: EDIT differs in its iterations only.
class EDIT : public RUVE_TEST {
public:
    static const int k_luts_per_iteration = 10;

    EDIT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_TEST(api, parameters) {}
    std::string get_shortname() override { return "EDIT"; }
    std::string get_gui_name() override { return "LUT copies"; }
    // Ten LUTs (kesmin cells included) chosen by the engine's seeded
    // generator among those whose combinational output has two or more
    // sinks (netlist order); 1 when one was copied.  Nothing is kept across
    // iterations: a restore between them replaces the atoms and the edit
    // wrapper's log.
    int do_iter() override {
        CDB_ATOM_NETLIST* netlist = m_api ? m_api->get_atom_netlist() : nullptr;
        RUVE_CDB_INTERFACE* wrapper = m_api ? m_api->get_fsyn_cdb_interface() : nullptr;
        if (!netlist || !wrapper) return 0;
        std::vector<CDB_ATOM_NODE*> candidates;
        for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* node = *it;
            if (!node || !(node->is_lcell_comb() || node->is_ksm_lcell())) continue;
            CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_COMB_OUT);
            if (out && out->get_number_of_fanout() >= 2) candidates.push_back(node);
        }
        int copied = 0;
        for (int n = 0; n < k_luts_per_iteration && !candidates.empty(); ++n) {
            const size_t pick = static_cast<size_t>(m_api->random_int() % candidates.size());
            CDB_ATOM_NODE* lut = candidates[pick];
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(pick));
            CDB_ATOM_NODE* copy = m_api->duplicate_oterm(lut, DB_COMB_OUT, true);
            if (!copy) continue;
            m_api->insert_atom(copy, lut, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_COMB_OUT, true, nullptr);
            CDB_ATOM_OTERM* copy_out = copy->get_output_term_by_type(DB_COMB_OUT);
            if (!copy_out) continue;
            ++copied;
            const std::vector<CDB_ATOM_ITERM*> sinks = lut->get_output_term_by_type(DB_COMB_OUT)->get_fanouts();
            for (size_t i = 1; i < sinks.size(); i += 2) {
                m_api->modify_edge(sinks[i], true);
                wrapper->fsyn_disconnect_from_source(sinks[i], CDB_NET_ITERM::CONNECT_OPEN);
                wrapper->fsyn_insert_fanin(sinks[i], copy_out);
                m_api->modify_edge(sinks[i], false);
                ++m_moved_sinks;
            }
        }
        m_copied_luts += copied;
        return copied > 0 ? 1 : 0;
    }

    // Over all iterations, including those the hill climb later undid.
    int m_copied_luts = 0;
    int m_moved_sinks = 0;
};

}  // namespace ruve_algorithm_test
