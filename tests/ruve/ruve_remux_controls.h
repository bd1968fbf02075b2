// A benchmark netlist "with controls", shared by the remuxing tests and
// bench/bench_remux.cpp: two new primary inputs "ce" and "sclr"; register i
// (in node order) gets for i mod 4 = 1 a clock enable from "ce", for 2 a
// synchronous clear from "sclr", for 3 both; then retiming's demux turns the
// controls of each of those registers into a LUT in front of its data input,
// recorded in the demuxed set (families 6 and 27).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_retiming_blv_style.h"
#include "db/ruve/ruve_retiming_dzl.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"

namespace ruve_remux_controls {

// The file imported for `family` with the inputs "ce" and "sclr" added (null
// with `error` filled on a failure).
inline std::unique_ptr<CDB_ATOM_NETLIST> import_with_control_inputs(const std::string& path, int family,
                                                                    BLIF_ERROR* error) {
    std::unique_ptr<BLIF_DESIGN> design = blif_read_file(path, BLIF_READ_OPTIONS(), error);
    if (!design || design->models.empty()) return nullptr;
    BLIF_MODEL& top = design->models.front();
    for (const char* name : {"ce", "sclr"}) {
        BLIF_NET net;
        net.name = name;
        net.driver_kind = BLIF_DRIVER_INPUT;
        net.driver = int(top.inputs.size());
        top.nets.push_back(net);
        const int index = int(top.nets.size()) - 1;
        top.inputs.push_back(index);
        top.m_net_index[name] = index;
    }
    return blif_import_design(*design, family, error);
}

// The output of the pin atom named `name` (null when none).
inline CDB_ATOM_OTERM* pin_output(CDB_ATOM_NETLIST* netlist, const std::string& name) {
    for (CDB_ATOM_NODE* node : *netlist)
        if (node->is_pin() && node->get_instance_name() && node->get_instance_name()->get_hpath_to_root() == name)
            for (CDB_ATOM_OTERM* oterm : node->get_output_terms())
                if (oterm) return oterm;
    return nullptr;
}

// Connects the controls; returns the registers that got one, in node order.
inline std::vector<CDB_ATOM_NODE*> add_controls(CDB_ATOM_NETLIST* netlist) {
    std::vector<CDB_ATOM_NODE*> out;
    CDB_ATOM_OTERM* ce = pin_output(netlist, "ce");
    CDB_ATOM_OTERM* sclr = pin_output(netlist, "sclr");
    if (!ce || !sclr) return out;
    int i = 0;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (!node->is_ff()) continue;
        const int kind = i++ % 4;
        if (kind == 0) continue;
        for (DB_INPUT_PORT_TYPE port : {DB_CLOCK_ENABLE, DB_SYNCH_CLEAR}) {
            if ((port == DB_CLOCK_ENABLE && !(kind & 1)) || (port == DB_SYNCH_CLEAR && !(kind & 2))) continue;
            CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
            if (!iterm) iterm = node->add_input_term(port);
            iterm->insert_fanin(port == DB_CLOCK_ENABLE ? ce : sclr);
        }
        out.push_back(node);
    }
    return out;
}

// Retiming's demux of each register (families 6 and 27); returns the LUTs made.
inline int demux(RUVE_API* api, int family, const std::vector<CDB_ATOM_NODE*>& registers) {
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_RETIMING_6LUT> retiming;
    if (family == 27)
        retiming.reset(new RUVE_RETIMING_DZL(api, &parameters));
    else
        retiming.reset(new RUVE_RETIMING_BLV_STYLE(api, &parameters));
    retiming->init_retiming_move();
    int made = 0;
    for (CDB_ATOM_NODE* node : registers) {
        retiming->m_nt_sources.push_back(RUVE_NT_NODE_ID(node->get_id(), 0));
        made += retiming->create_mux_for_control_signals(node);
    }
    return made;
}

}  // namespace ruve_remux_controls
