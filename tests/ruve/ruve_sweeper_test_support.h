// Helpers of the netlist sweeper tests: a BLIF design imported twice (a
// reference and the netlist the engine works on), the engine built around the
// working copy and a sweeper of the family.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_netlist_sweeper.h"
#include "host/ruve_host_compile.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_test_support.h"

namespace ruve_test {

// s = a AND b (0x8888 on A, B) feeds only A of y = s XOR c XOR d (0x9696 on
// A, B, C; D is free).
inline const char* and_into_xor_blif() {
    return ".model t\n.inputs a b c d\n.outputs y\n"
           ".names a b s\n11 1\n"
           ".names s c d y\n100 1\n010 1\n001 1\n111 1\n.end\n";
}

// A boundary-port manager installed for "rimport" while alive.
struct BPM_BOUNDARY_PORT_MANAGER_HOLDER {
    BPM_BOUNDARY_PORT_MANAGER bpm;
    SCOPED_BPM installed{&bpm};
};

struct SWEEPER_DELETER {
    void operator()(RUVE_NETLIST_SWEEPER* sweeper) const { mem_delete_wrapper(sweeper); }
};

// A design imported for `family` twice: `reference` stays as imported (the
// caller may edit both alike), the working netlist belongs to the compile.
class SWEEP_FIXTURE {
public:
    SWEEP_FIXTURE(const std::string& blif, int family) : m_installed(&m_bpm), m_family(family) {
        BLIF_ERROR error;
        m_design = blif_read_text(blif, "sweep.blif", BLIF_READ_OPTIONS(), &error);
        if (!m_design) {
            ADD_FAILURE() << error.to_string();
            return;
        }
        reference = import_design(*m_design, family);
        std::unique_ptr<CDB_ATOM_NETLIST> work = import_design(*m_design, family);
        if (!reference || !work) return;
        compile.reset(new RUVE_HOST_COMPILE(family, work.release()));
        env = compile->create_env();
        api = api_of(env);
        if (!api) {
            ADD_FAILURE() << "no engine";
            return;
        }
        env->get_cmp()->get_action_point_instance()->set_m_rooted_at(
            hdb_get_current_name_mgr()->get_or_create_name("sweep"));
        sweeper.reset(RUVE_FAMILY_FACTORY::create_netlist_sweeper(api));
    }
    bool ok() const { return sweeper != nullptr; }
    CDB_ATOM_NETLIST* netlist() const { return compile ? compile->get_netlist() : nullptr; }
    // The LUT cell of the working (or reference) netlist whose comb output
    // is named `name` (the BLIF net it drives).
    static CDB_ATOM_NODE* find(const CDB_ATOM_NETLIST* netlist, const std::string& name) {
        for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
            const CDB_ATOM_OTERM* oterm = (*it)->get_output_term_by_type(DB_COMB_OUT, 0);
            if (oterm && oterm->get_instance_name() && oterm->get_instance_name()->get_hpath_to_root() == name)
                return *it;
        }
        return nullptr;
    }
    CDB_ATOM_NODE* node(const std::string& name) const { return find(netlist(), name); }
    CDB_ATOM_NODE* reference_node(const std::string& name) const { return find(reference.get(), name); }
    // The simulator finds no difference between the reference and the work.
    ::testing::AssertionResult same_function(int cycles = 300) const {
        std::optional<SIM_MISMATCH> mismatch = sim_compare(*reference, *netlist(), cycles, 7);
        if (!mismatch) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << mismatch->text;
    }
    size_t size() const { return netlist()->size(); }

    BPM_BOUNDARY_PORT_MANAGER m_bpm;
    SCOPED_BPM m_installed;
    int m_family;
    std::unique_ptr<BLIF_DESIGN> m_design;
    std::unique_ptr<CDB_ATOM_NETLIST> reference;
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    RUVE_HOST_ENV* env = nullptr;
    RUVE_API* api = nullptr;
    std::unique_ptr<RUVE_NETLIST_SWEEPER, SWEEPER_DELETER> sweeper;
};

}  // namespace ruve_test
