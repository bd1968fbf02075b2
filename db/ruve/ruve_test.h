// The test algorithm (algorithm id 5, "TEST"): its iteration only walks the
// netlist and changes nothing, so a run exercises the whole driver (state
// save, figure of merit, passes and iterations, final decision, end message)
// without a netlist edit.  It also shows the usual way a subclass fills the
// driver's parameter defaults: only the values the parameter text left unset.
#pragma once

#include <string>

#include "db/ruve/ruve_algorithm_base.h"

class RUVE_NET_UTIL;

class RUVE_TEST : public RUVE_ALGORITHM_BASE {
public:
    RUVE_TEST(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_TEST() override;

    std::string get_shortname() override { return "TEST"; }
    const char* key_defaults_row() override { return "TEST"; }
    std::string get_gui_name() override { return "test algorithm"; }
    // Walks every node of the netlist; returns 0.
    int do_iter() override;

protected:
    RUVE_NET_UTIL* m_net_util;
    RUVE_CDB_INTERFACE* m_cdb_interface;
};
