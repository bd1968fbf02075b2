// Helpers of the retiming tests: a retiming object over an engine, a
// subclass of the sorrin-style leaf whose family operations are scripted and
// record their calls, and queries of the trace.
#pragma once

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "db/ruve/ruve_retiming_blv_style.h"
#include "db/ruve/ruve_retiming_dzl.h"
#include "db/ruve/ruve_retiming_ksm.h"
#include "db/ruve/ruve_retiming_szr_style.h"
#include "suite/cdbio/cdbio.h"
#include "suite/sim/sim.h"
#include "suite/sim/sim_depth.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"
#include "tests/scoped_temp_cwd.h"

namespace ruve_retiming_test {

// The leaf name of a node's instance ("?" without one).
inline std::string leaf_of(const CDB_ATOM_NODE* node) {
    return node && node->get_instance_name() ? node->get_instance_name()->get_leaf() : std::string("?");
}

// Whether some captured trace line contains `text`.
inline bool traced(const ruve_test::TRACE_CAPTURE& trace, const std::string& text) {
    for (const std::string& line : trace.lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The retiming leaf the family factory builds for `family` (the caller owns it).
inline RUVE_RETIMING* make_retiming_leaf(int family, RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) {
    switch (family) {
        case 12: case 13: case 39: return new RUVE_RETIMING_SZR_STYLE(api, parameters);
        case 27: return new RUVE_RETIMING_DZL(api, parameters);
        case 51: return new RUVE_RETIMING_KSM(api, parameters);
        default: return new RUVE_RETIMING_BLV_STYLE(api, parameters);
    }
}

// One edit of a register's inputs and the self-control-loop answer after it:
// `port` of the register becomes driven by its own register output
// (`connect`) or is disconnected; DB_MAX_INPUT_PORT_TYPE edits nothing.
struct SELF_LOOP_STEP {
    const char* what;
    DB_INPUT_PORT_TYPE port;
    bool connect;
    bool loop;
};

// Gives `reg` `readers` extra LUT readers of its register output (enough of
// them keep the answer between questions), then makes each edit of `steps`
// in turn and asks has_self_control_loop twice after it.
inline void expect_self_loop_steps(RUVE_RETIMING* rtm, CDB_ATOM_NETLIST* netlist, int family, CDB_ATOM_NODE* reg,
                                   int readers, const std::vector<SELF_LOOP_STEP>& steps, const std::string& with) {
    for (int i = 0; i < readers; ++i)
        ruve_test::connect(reg, DB_REG_OUT, ruve_test::make_comb(netlist, family, "reader" + std::to_string(i)),
                           DB_DATA_A);
    for (const SELF_LOOP_STEP& step : steps) {
        if (step.port != DB_MAX_INPUT_PORT_TYPE) {
            if (step.connect)
                ruve_test::connect(reg, DB_REG_OUT, reg, step.port);
            else
                rtm->disconnect(reg->get_input_term_by_type(step.port));
        }
        EXPECT_EQ(rtm->has_self_control_loop(reg), step.loop) << step.what << with;
        EXPECT_EQ(rtm->has_self_control_loop(reg), step.loop) << step.what << with << ", asked again";
    }
}

// The sorrin-style leaf with scripted family operations: each committing
// operation records a line in `calls`; backward_push_get_reg answers from
// `regs_behind` (by fanout term); oslack_less_islack answers `oslack_below`
// for a negative margin and `oslack_below_greedy` for margin 0;
// create_inverter puts a fresh LUT in front of the term.
class SCRIPTED_RETIMING : public RUVE_RETIMING_SZR_STYLE {
public:
    SCRIPTED_RETIMING(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
        : RUVE_RETIMING_SZR_STYLE(api, parameters) {}

    void use_m_fsyn_cdb_interface_remove_register(CDB_ATOM_NODE* node) override {
        calls.push_back("remove " + leaf_of(node));
    }
    void insert_register(const RETIME_ITERM& ri) override {
        calls.push_back("insert " + leaf_of(ri.iterm ? ri.iterm->get_my_node() : nullptr) +
                        (m_reg_iterms.contains(ri.iterm) ? " listed" : " unlisted"));
    }
    void connect_to_reg_source(CDB_ATOM_ITERM* iterm) override {
        calls.push_back("reconnect " + leaf_of(iterm ? iterm->get_my_node() : nullptr));
    }
    void insert_register_on_oterm(CDB_ATOM_OTERM* oterm, RETIME_REG) override {
        calls.push_back("oterm " + leaf_of(oterm ? oterm->get_my_node() : nullptr));
    }
    CDB_ATOM_OTERM* backward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg, bool) override {
        auto it = regs_behind.find(iterm);
        if (it == regs_behind.end()) return nullptr;
        if (reg) *reg = it->second;
        return it->second.regout;
    }
    bool oslack_less_islack(CDB_ATOM_NODE*, double margin, bool) override {
        return margin < 0.0 ? oslack_below : oslack_below_greedy;
    }
    void create_inverter(CDB_ATOM_ITERM* iterm) override {
        ++inverters;
        CDB_ATOM_OTERM* source = iterm->get_source();
        CDB_ATOM_NODE* inverter = ruve_test::make_comb(nullptr, 12, "inv" + std::to_string(inverters));
        create_node(find_location_node(iterm), inverter);
        CDB_ATOM_ITERM* input = inverter->add_input_term(DB_DATA_A);
        if (source) input->insert_fanin(source);
        iterm->insert_fanin(inverter->get_output_term_by_type(DB_COMB_OUT));
    }

    std::vector<std::string> calls;
    std::map<CDB_ATOM_ITERM*, RETIME_REG> regs_behind;
    bool oslack_below = false;
    bool oslack_below_greedy = false;
    int inverters = 0;
};

// A retiming object of type T over the fixture's engine with `text` as its
// parameter string.
template <class T>
struct RETIMING {
    RETIMING(RUVE_API* api, const std::string& text) {
        parameters.read_parameters_from_string(text);
        algo.reset(new T(api, &parameters));
    }
    T* operator->() const { return algo.get(); }
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<T> algo;
};

// ---- Placed family-12 fixtures analysed with unit delays ----
// a -> R0a, b -> R0b; four LUT levels to R1, one more to R2 -> z.
inline const char* const FIXTURE_A = R"(.model fixa
.inputs clk a b
.outputs z
.latch a r0a re clk 0
.latch b r0b re clk 0
.names r0a r0b l1
11 1
.names l1 r0b l2
10 1
01 1
.names l2 r0a l3
10 1
01 1
.names l3 r0b l4
10 1
01 1
.latch l4 r1 re clk 0
.names r1 r0a l5
10 1
01 1
.latch l5 z re clk 0
.end
)";

// A BLIF text placed for family 12 through a unique temporary file, its
// engine analysed with unit delays at `period`.
struct PLACED_FIXTURE {
    // The engine works for `compile_state` when given.
    PLACED_FIXTURE(const char* blif, int period, RUVE_COMPILE_STATE* compile_state = nullptr) : delays(period) {
        const std::string path = ::testing::TempDir() + "push_fixture_" + std::to_string(::getpid()) + "_" +
                                 std::to_string(++s_serial) + ".blif";
        {
            std::ofstream out(path);
            out << blif;
        }
        placed.reset(new ruve_algorithm_test::PLACED(12, path, false, compile_state));
        std::remove(path.c_str());
        if (placed->ok()) analyse();
    }
    bool ok() const { return placed && placed->ok(); }
    void analyse() {
        placed->api->get_fsyn_timing()->refresh_tdb_netlist(false, true);
        placed->api->get_fsyn_timing()->perform_timing_analysis();
    }
    CDB_ATOM_NETLIST* netlist() const { return placed->compile->get_netlist(); }
    // The logic cell or register (not the pin) named `name`.
    CDB_ATOM_NODE* atom(const std::string& name) const {
        for (CDB_ATOM_NODE* node : *netlist()) {
            const std::string leaf = leaf_of(node);
            if ((leaf == name || leaf == name + "~reg") && (node->is_lcell_comb() || node->is_ff())) return node;
        }
        return nullptr;
    }
    int fom() const { return placed->api->get_fsyn_timing()->get_figure_of_merit(false); }
    // A new register loading `cell`'s output on the fixture's clock (as its
    // register z has it), enabled by `enable`.
    CDB_ATOM_NODE* add_register(CDB_ATOM_NODE* cell, const std::string& name, CDB_ATOM_NODE* enable) const {
        const CDB_ATOM_ITERM* clock = atom("z")->get_input_term_by_type(DB_CLOCK);
        CDB_ATOM_NODE* reg = ruve_test::make_ff(netlist(), 12, name);
        ruve_test::connect(cell, DB_COMB_OUT, reg, DB_REGIN);
        CDB_ATOM_ITERM* reg_clock = reg->add_input_term(DB_CLOCK);
        reg_clock->insert_fanin(clock->get_source());
        reg_clock->set_global_type(clock->get_global_type());
        ruve_test::connect(enable, DB_COMB_OUT, reg, DB_CLOCK_ENABLE);
        return reg;
    }

    static inline int s_serial = 0;
    ruve_timing_test::UNIT_DELAY_ANALYSER delays;
    std::unique_ptr<ruve_algorithm_test::PLACED> placed;
};


// The netlist's saved text (a test failure when it cannot be written).
inline std::string saved_text(const CDB_ATOM_NETLIST& netlist) {
    std::string text, error;
    EXPECT_TRUE(cdb_netlist_to_text(netlist, &text, &error)) << error;
    return text;
}

// A copy of the netlist through its saved text, to simulate against.
inline std::unique_ptr<CDB_ATOM_NETLIST> copy_of(const CDB_ATOM_NETLIST& netlist) {
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> copy = cdb_netlist_from_text(saved_text(netlist), "reference", &error);
    EXPECT_NE(copy, nullptr) << error;
    return copy;
}

// The register-to-register unit-delay depth the simulator counts (-2, a
// test failure, when it refuses the netlist).
inline int ff_depth(const CDB_ATOM_NETLIST& netlist) {
    std::string error;
    std::optional<SIM_UNIT_DELAY_DEPTH> depth = sim_unit_delay_depth(netlist, &error);
    EXPECT_TRUE(depth.has_value()) << error;
    return depth ? depth->ff_to_ff : -2;
}

// `netlist` behaves as `reference` from power-up for `cycles` cycles of
// random inputs, seeds 1 and 2.
inline void expect_equivalent(const CDB_ATOM_NETLIST& reference, const CDB_ATOM_NETLIST& netlist,
                              const std::string& what, int cycles = 1000) {
    for (uint64_t seed : {1u, 2u}) {
        auto mismatch = sim_compare(reference, netlist, cycles, seed);
        EXPECT_FALSE(mismatch.has_value()) << what << ", seed " << seed << ": " << mismatch->text;
    }
}

// A netlist of `family` placed from a BLIF text with its engine, a
// retiming object RTM over it (every atom a valid node, slack-ratio
// threshold 0.2) and a copy of the netlist taken with snapshot() to simulate
// against.  The test runs in a temporary working directory.
template <class RTM>
struct FAMILY_FIXTURE {
    FAMILY_FIXTURE(int family, const char* blif) {
        { std::ofstream("t.blif") << blif; }
        f.reset(new ruve_algorithm_test::PLACED(family, "t.blif"));
        if (!f->ok()) return;
        netlist = f->compile->get_netlist();
        parameters.read_parameters_from_string("SRT=0.2");
        rtm.reset(new RTM(f->api, &parameters));
        for (CDB_ATOM_NODE* node : *netlist) rtm->m_valid_nodes.insert(node);
        snapshot();
    }
    bool ok() const { return rtm != nullptr; }
    CDB_ATOM_NODE* atom(const std::string& leaf) const { return ruve_timing_test::atom_named(netlist, leaf); }
    CDB_ATOM_ITERM* in(const std::string& leaf, DB_INPUT_PORT_TYPE port) const {
        CDB_ATOM_NODE* node = atom(leaf);
        return node ? node->get_input_term_by_type(port, 0) : nullptr;
    }
    CDB_ATOM_OTERM* out(const std::string& leaf, DB_OUTPUT_PORT_TYPE port) const {
        CDB_ATOM_NODE* node = atom(leaf);
        return node ? node->get_output_term_by_type(port, 0) : nullptr;
    }
    // The reference the next equivalence check compares with.
    void snapshot() { reference = copy_of(*netlist); }
    void expect_equivalent(const std::string& what) const {
        ruve_retiming_test::expect_equivalent(*reference, *netlist, what);
    }
    void set_mask(const std::string& leaf, uint64_t mask) { atom(leaf)->set_lutmask(CDB_LUTMASK(4, mask), false); }

    physopt_test::SCOPED_TEMP_CWD cwd;
    std::unique_ptr<ruve_algorithm_test::PLACED> f;
    CDB_ATOM_NETLIST* netlist = nullptr;
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RTM> rtm;
    std::unique_ptr<CDB_ATOM_NETLIST> reference;
};

}  // namespace ruve_retiming_test
