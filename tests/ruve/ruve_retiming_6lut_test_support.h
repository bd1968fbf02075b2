// Helpers of the 6-LUT retiming tests: a placed netlist of family 27
// (natural masks) or 6 (mirrored masks) with its retiming leaf, the moves
// the push engine makes across one cell, and the equivalence check of a
// move (simulation from power-up against the netlist before it, and the
// netlist check).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb_atoms.h"
#include "suite/cdb/cdb_lutmask.h"
#include "suite/cdbio/cdbio.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_retiming_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"
#include "tests/scoped_temp_cwd.h"

namespace ruve_retiming_6lut_test {

using ruve_algorithm_test::PLACED;
using ruve_retiming_test::make_retiming_leaf;
using physopt_test::SCOPED_TEMP_CWD;


// The family's stored form of a natural-order 6-input mask.
inline uint64_t stored(int family, uint64_t natural) {
    if (!cdb_family_lutmask_mirrored(family)) return natural;
    CDB_LUTMASK mask(6, natural);
    mask.mirror_mask();
    return mask.get_value();
}

// The family's stored form of a natural-order arithmetic mask (F half in
// bits 0-15, G half in bits 32-47): a mirrored family keeps each half in
// place, its 16 entries reversed.
inline uint64_t stored_arithmetic(int family, uint64_t natural) {
    if (!cdb_family_lutmask_mirrored(family)) return natural;
    uint64_t out = 0;
    for (int half : {0, 32})
        for (int i = 0; i < 16; ++i)
            if ((natural >> (half + i)) & 1) out |= uint64_t(1) << (half + 15 - i);
    return out;
}

inline std::vector<std::string> errors(const MSG_CAPTURE& capture) {
    std::vector<std::string> out;
    for (const auto& e : capture.internal_errors()) out.push_back(e.condition);
    return out;
}

// n = ra & rb registered into rn; z = rn & c; rw holds d through the wire
// LUT w; y = rw & e.  k drives register controls.
const char* const MODEL_BLIF =
    ".model model\n"
    ".inputs a b c d e k clk\n"
    ".outputs z y kb\n"
    ".latch a ra re clk 0\n"
    ".latch b rb re clk 0\n"
    ".names ra rb n\n11 1\n"
    ".latch n rn re clk 0\n"
    ".names rn c z\n11 1\n"
    ".names d w\n1 1\n"
    ".latch w rw re clk 0\n"
    ".names rw e y\n11 1\n"
    ".names k kb\n1 1\n"
    ".end\n";

// A placed netlist of one family with its retiming leaf, the internal-error
// recorder (from before the placement) and the trace (from after it: the
// expert resets the trace level when it is built).
struct MODEL {
    explicit MODEL(int fam, const char* blif = MODEL_BLIF) : family(fam) {
        const std::string path = ::testing::TempDir() + "ruve_retiming_6lut_model_" + std::to_string(::getpid()) +
                                 "_" + std::to_string(counter()++) + ".blif";
        std::ofstream(path) << blif;
        placed.reset(new PLACED(family, path));
        std::remove(path.c_str());
        if (!placed->ok()) return;
        algo.reset(dynamic_cast<RUVE_RETIMING_6LUT*>(make_retiming_leaf(family, placed->api, &parameters)));
        if (!algo) return;
        for (CDB_ATOM_NODE* node : *netlist()) algo->m_valid_nodes.insert(node);
        algo->init_retiming_move();
        snapshot();
        trace.reset(new ruve_test::TRACE_CAPTURE);
    }
    static int& counter() {
        static int n = 0;
        return n;
    }
    bool ok() const { return placed && placed->ok() && algo; }
    CDB_ATOM_NETLIST* netlist() const { return placed->compile->get_netlist(); }
    RUVE_RETIMING_6LUT* rt() const { return algo.get(); }
    CDB_ATOM_NODE* atom(const std::string& leaf) const {
        CDB_ATOM_NODE* node = ruve_timing_test::atom_named(netlist(), leaf);
        if (!node) ADD_FAILURE() << "no atom " << leaf;
        return node;
    }
    // The node's term of `port`, created when missing.
    CDB_ATOM_ITERM* in(const std::string& leaf, DB_INPUT_PORT_TYPE port) const {
        CDB_ATOM_NODE* node = atom(leaf);
        if (!node) return nullptr;
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
        return iterm ? iterm : node->add_input_term(port);
    }
    CDB_ATOM_OTERM* out(const std::string& leaf) const {
        CDB_ATOM_NODE* node = atom(leaf);
        if (!node) return nullptr;
        CDB_ATOM_OTERM* o = node->get_output_term_by_type(DB_REG_OUT, 0);
        return o ? o : node->get_output_term_by_type(DB_COMB_OUT, 0);
    }
    void set_mask(const std::string& leaf, uint64_t natural) {
        atom(leaf)->set_lutmask(CDB_LUTMASK(6, stored(family, natural)), false);
    }
    // A new LUT `name` whose carry-in reads the carry out of `leaf`.
    CDB_ATOM_NODE* chain_after(const std::string& leaf, const std::string& name) {
        CDB_ATOM_NODE* next = ruve_test::make_comb(netlist(), family, name);
        ruve_test::connect(atom(leaf), DB_CARRY_OUT, next, DB_CARRY_IN);
        return next;
    }
    // A node added after placement: it stands where `leaf` stands and the
    // push may take it.
    void adopt(CDB_ATOM_NODE* node, const std::string& leaf = "n") {
        placed->api->get_fsyn_chip_map()->set_node_location_as_same(node->get_id(), atom(leaf)->get_id());
        // The compile's entry, which netlist states save with every atom.
        if (!node->get_chip_db_entry()) node->set_chip_db_entry(atom(leaf)->get_chip_db_entry());
        algo->m_valid_nodes.insert(node);
    }
    // A new register `name` on ra's clock loading output `port` of `cell`,
    // adopted beside n.
    CDB_ATOM_NODE* register_output(CDB_ATOM_NODE* cell, DB_OUTPUT_PORT_TYPE port, const std::string& name) {
        const CDB_ATOM_ITERM* clock = in("ra", DB_CLOCK);
        CDB_ATOM_NODE* reg = ruve_test::make_ff(netlist(), family, name);
        ruve_test::connect(cell, port, reg, DB_REGIN);
        CDB_ATOM_ITERM* reg_clock = reg->add_input_term(DB_CLOCK);
        reg_clock->insert_fanin(clock->get_source());
        reg_clock->set_global_type(clock->get_global_type());
        adopt(reg);
        return reg;
    }
    // The internal errors reported since the model was built.
    std::vector<std::string> internal_errors() const { return errors(capture); }
    // Whether a trace line holds `text`; the count of trace lines so far, and
    // of those written after such a count that hold `text`.
    bool traced(const std::string& text) const { return ruve_retiming_test::traced(*trace, text); }
    size_t trace_mark() const { return trace->lines().size(); }
    int lines_since(size_t from, const std::string& text) const {
        const std::vector<std::string> lines = trace->lines();
        int n = 0;
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) ++n;
        return n;
    }
    void snapshot() {
        {
            SCOPED_TEMP_CWD cwd(true);
            clean_before = placed->api->check_atom_netlist();
        }
        std::string text, error;
        ASSERT_TRUE(cdb_netlist_to_text(*netlist(), &text, &error)) << error;
        before = cdb_netlist_from_text(text, "before", &error);
        ASSERT_TRUE(before) << error;
    }
    // Equivalent from power-up to the snapshot (seeds 1 and 2) and clean by
    // the netlist check; with `sweep_pending`, atoms left without fanout
    // (what the sweep after a run removes) are no finding.
    void expect_equivalent(const std::string& what, bool sweep_pending = false) const {
        ASSERT_TRUE(before);
        for (uint64_t seed : {1u, 2u}) {
            const std::optional<SIM_MISMATCH> m = sim_compare(*before, *netlist(), 1000, seed);
            EXPECT_FALSE(m.has_value()) << what << ", seed " << seed << ": " << m->text;
        }
        SCOPED_TEMP_CWD cwd(true);
        if (!placed->api->check_atom_netlist() && clean_before) {
            std::ifstream findings("fsyn_check_atom_netlist.txt");
            std::string text, line;
            while (std::getline(findings, line))
                if (!sweep_pending || line.find("has 0 fanout and is removable") == std::string::npos)
                    text += line + "\n";
            if (text.find_first_not_of(" \n") != std::string::npos) ADD_FAILURE() << what << ": " << text;
        }
    }
    // The current plan: (port, clear_low) per planned input of `leaf`.
    std::vector<std::pair<int, bool>> planned() const {
        std::vector<std::pair<int, bool>> got;
        for (const RETIME_ITERM& ri : algo->m_tmp_reg_iterms_2)
            got.push_back(std::make_pair(int(ri.iterm->get_port_type()), ri.reg.clear_low));
        std::sort(got.begin(), got.end());
        return got;
    }
    // A backward move of register `reg` across `cell`, planned and committed
    // as the push engine does; the bypassed register is deleted.
    bool backward_move(const std::string& cell, const std::string& reg) {
        algo->m_retime_backwards = true;
        algo->init_retiming_move();
        CDB_ATOM_NODE* old = atom(reg);
        RETIME_REG r = algo->get_reg_at_node(old);
        algo->m_nt_sources.push_back(RUVE_NT_NODE_ID(old->get_id(), 0));
        bool carry_low = true, share_low = true;
        if (!algo->backward_push_create_regs(atom(cell), r, &carry_low, &share_low)) return false;
        algo->m_tmp_regs_to_remove.insert(old);
        algo->copy_tmp_lists_to_main_lists();
        algo->fini_retiming_move();
        if (!old->get_output_term_by_type(DB_REG_OUT, 0)->has_fanout()) algo->delete_register(old);
        return true;
    }
    // A forward move of the registers feeding `cell` across it.
    bool forward_move(const std::string& cell) {
        algo->m_retime_backwards = false;
        algo->init_retiming_move();
        RETIME_REG r;
        if (!algo->forward_push_gather_regs(atom(cell), &r)) return false;
        bool carry_low = true, share_low = true;
        if (!algo->forward_push_create_regs(atom(cell), r, &carry_low, &share_low)) return false;
        algo->copy_tmp_lists_to_main_lists();
        algo->fini_retiming_move();
        // The registers left without fanout go, as the sweep after a run does.
        const std::vector<CDB_ATOM_NODE*> taken(algo->m_regs_to_remove.begin(), algo->m_regs_to_remove.end());
        for (CDB_ATOM_NODE* node : taken)
            if (!node->get_output_term_by_type(DB_REG_OUT, 0)->has_fanout()) algo->delete_register(node);
        return true;
    }

    MSG_CAPTURE capture;
    int family;
    std::unique_ptr<PLACED> placed;
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_RETIMING_6LUT> algo;
    std::unique_ptr<CDB_ATOM_NETLIST> before;
    bool clean_before = false;
    std::unique_ptr<ruve_test::TRACE_CAPTURE> trace;
};

constexpr int FAMILIES[] = {27, 6};

// The natural-order mask of a function of the inputs A (bit 0 of the
// index) to F (bit 5).
inline uint64_t truth_table(bool (*f)(unsigned index)) {
    uint64_t mask = 0;
    for (unsigned i = 0; i < 64; ++i)
        if (f(i)) mask |= uint64_t(1) << i;
    return mask;
}

// (A & B) ^ C ^ D: a reader that shows a change of its C or D input in every
// cycle.
inline uint64_t and_xor_mask() {
    return truth_table([](unsigned i) { return (((i & 1) & ((i >> 1) & 1)) ^ ((i >> 2) & 1) ^ ((i >> 3) & 1)) != 0; });
}

// `count` arithmetic cells chain<s>0 .. chain<s><count-1> linked by their
// carries (and their share outputs when `share_link`), each reading ra<s>
// on A and rb<s> on B, the first carry-in open.  Each sum is registered by
// sum_reg<s><i> into z<s>~comb (even i) or y<s>~comb (odd i), on C for the
// first two and D for the next two; both readers compute (A & B) ^ C ^ D.
// Every new atom is adopted beside n.
inline std::vector<CDB_ATOM_NODE*> add_chain(MODEL& m, int count, uint64_t natural_mask, bool share_link = false,
                                             const std::string& s = std::string()) {
    std::vector<CDB_ATOM_NODE*> cells;
    for (int i = 0; i < count; ++i) {
        const std::string name = "chain" + s + std::to_string(i);
        CDB_ATOM_NODE* cell = i == 0 ? ruve_test::make_comb(m.netlist(), m.family, name)
                                     : m.chain_after("chain" + s + std::to_string(i - 1), name);
        if (share_link && i > 0) ruve_test::connect(cells.back(), DB_SHARE_OUT, cell, DB_SHARE_IN);
        cell->set_lutmask(CDB_LUTMASK(6, stored_arithmetic(m.family, natural_mask)), false);
        ruve_test::connect(m.atom("ra" + s), DB_REG_OUT, cell, DB_DATA_A);
        ruve_test::connect(m.atom("rb" + s), DB_REG_OUT, cell, DB_DATA_B);
        m.adopt(cell);
        CDB_ATOM_NODE* reg = m.register_output(cell, DB_SUM_OUT, "sum_reg" + s + std::to_string(i));
        ruve_test::connect(reg, DB_REG_OUT, m.atom((i % 2 ? "y" : "z") + s + "~comb"), i < 2 ? DB_DATA_C : DB_DATA_D);
        cells.push_back(cell);
    }
    m.set_mask("z" + s + "~comb", and_xor_mask());
    m.set_mask("y" + s + "~comb", and_xor_mask());
    return cells;
}

// A high-speed adder (family 27) fed by ra (A), rb (B), `c` (C; a GND tie
// when null) and a GND tie (D).
inline CDB_ATOM_NODE* add_adder(MODEL& m, CDB_ATOM_OTERM* c, const std::string& name = "adder") {
    CDB_ATOM_NODE* adder = ruve_test::add_atom(
        m.netlist(), CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_DORREL_LCELL_HSADDER"), name, DB_SUM_OUT0);
    ruve_test::connect(m.atom("ra"), DB_REG_OUT, adder, DB_DATA_A);
    ruve_test::connect(m.atom("rb"), DB_REG_OUT, adder, DB_DATA_B);
    CDB_ATOM_ITERM* c_term = adder->add_input_term(DB_DATA_C);
    if (c)
        c_term->insert_fanin(c);
    else
        c_term->set_gnd();
    adder->add_input_term(DB_DATA_D)->set_gnd();
    return adder;
}

// A model analysed with unit delays at 3000 ps (or `period`), in a working
// directory of its own (the driver saves netlist states).
struct UNIT_DELAY_MODEL {
    UNIT_DELAY_MODEL(int family, const char* blif = MODEL_BLIF, int period = 3000)
        : cwd(true), delays(period), m(family, blif) {}
    SCOPED_TEMP_CWD cwd;
    ruve_timing_test::UNIT_DELAY_ANALYSER delays;
    MODEL m;
};

// The figure of merit after a full refresh and analysis.
inline int analysed_fom(const MODEL& m) {
    RUVE_TIMING* timing = m.placed->api->get_fsyn_timing();
    timing->refresh_tdb_netlist(false, true);
    timing->perform_timing_analysis();
    return timing->get_figure_of_merit(false);
}

// The protected members of the algorithm base the tests set.
struct BASE_ACCESS : RUVE_ALGORITHM_BASE {
    static double& srt(RUVE_ALGORITHM_BASE* algo) { return algo->*(&BASE_ACCESS::m_slack_ratio_threshold); }
    static RUVE_CDB_INTERFACE*& cdb_interface(RUVE_ALGORITHM_BASE* algo) {
        return algo->*(&BASE_ACCESS::m_cdb_interface);
    }
};

}  // namespace ruve_retiming_6lut_test
