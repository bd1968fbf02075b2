// Helpers of the skew-driven retiming tests: a placed family-6 netlist (from
// BLIF text) with its RUVE_RTM object, named atoms, registers to move, the
// failure reasons the trace shows, and the equivalence check of a move
// (simulation from power-up against the netlist before it, and the netlist
// check).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_rtm.h"
#include "suite/mem/mem.h"
#include "tests/ruve/ruve_retiming_6lut_test_support.h"

namespace ruve_rtm_test {

using ruve_algorithm_test::PLACED;
using ruve_retiming_6lut_test::stored;
using ruve_retiming_6lut_test::stored_arithmetic;
using physopt_test::SCOPED_TEMP_CWD;

// The saved netlist text with what is numbered process-wide made relative:
// each term's creation stamp counted from `first_iteration`, and the numbers
// the engine appends to new names ("_NEW_REG8", "rbOBS12") renumbered by
// first appearance; the "~1" the name manager appends to a name an earlier run
// took is dropped.
inline std::string comparable_text(const std::string& text, int first_iteration) {
    auto digits_at = [&text](size_t at) {
        size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        return end;
    };
    std::map<std::string, int> numbers;
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, 6, "stamp=") == 0) {
            const bool negative = at + 6 < text.size() && text[at + 6] == '-';
            const size_t end = digits_at(at + 6 + (negative ? 1 : 0));
            out += "stamp=" + std::to_string(std::stoi(text.substr(at + 6, end - at - 6)) - first_iteration);
            at = end;
            continue;
        }
        const char c = text[at];
        if (c == '~' && !out.empty() && std::isupper(static_cast<unsigned char>(out.back())) && at + 1 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
            at = digits_at(at + 1);
            continue;
        }
        // Digits right after an upper-case letter of a suffix like "_NEW_REG"
        // or the "OBS" of an observable output's name ("rbOBS12").
        out += c;
        ++at;
        if (std::isupper(static_cast<unsigned char>(c)) && at < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[at]))) {
            size_t start = out.size() - 1;
            while (start > 0 && (std::isupper(static_cast<unsigned char>(out[start - 1])) || out[start - 1] == '_'))
                --start;
            if (out[start] != '_' && out.compare(start, std::string::npos, "OBS") != 0) continue;
            const size_t end = digits_at(at);
            const std::string number = text.substr(at, end - at);
            out += "#" + std::to_string(numbers.emplace(number, static_cast<int>(numbers.size())).first->second);
            at = end;
        }
    }
    return out;
}

// Runs of one scene in one process that must save the same netlist: each
// run starts the atom and term counters where the first run did, and its
// text is compared through comparable_text.  Afterwards the counters go on
// past every id any run gave.
class SAME_RUNS {
public:
    SAME_RUNS()
        : m_atom(CDB_ATOM_NODE::s_next_id), m_oterm(CDB_ATOM_OTERM::s_next_id),
          m_new_oterm(CDB_ATOM_OTERM::s_next_new_id), m_past{m_atom, m_oterm, m_new_oterm} {}
    ~SAME_RUNS() {
        note();
        CDB_ATOM_NODE::s_next_id = m_past[0];
        CDB_ATOM_OTERM::s_next_id = m_past[1];
        CDB_ATOM_OTERM::s_next_new_id = m_past[2];
    }
    SAME_RUNS(const SAME_RUNS&) = delete;
    SAME_RUNS& operator=(const SAME_RUNS&) = delete;
    // Before a run builds anything.
    void start_run() {
        note();
        CDB_ATOM_NODE::s_next_id = m_atom;
        CDB_ATOM_OTERM::s_next_id = m_oterm;
        CDB_ATOM_OTERM::s_next_new_id = m_new_oterm;
        m_first_iteration = CDB_ATOM_OTERM::get_current_iteration();
    }
    std::string comparable(const std::string& text) const { return comparable_text(text, m_first_iteration); }
    // The netlist a run saved: the first run's is kept, every later run's
    // must be the same (a test failure otherwise).
    void expect_same_netlist(const std::string& text) {
        if (m_first_netlist.empty())
            m_first_netlist = comparable(text);
        else
            EXPECT_EQ(comparable(text), m_first_netlist) << "a later run saved another netlist";
    }

private:
    void note() {
        m_past[0] = std::max(m_past[0], CDB_ATOM_NODE::s_next_id);
        m_past[1] = std::max(m_past[1], CDB_ATOM_OTERM::s_next_id);
        m_past[2] = std::min(m_past[2], CDB_ATOM_OTERM::s_next_new_id);
    }
    const int m_atom, m_oterm, m_new_oterm;
    int m_past[3];
    int m_first_iteration = 0;
    std::string m_first_netlist;
};

// Natural-order masks of the inputs A (bit 0 of the index) to F.
constexpr uint64_t AND2 = 0x8888888888888888ull;
constexpr uint64_t NAND2 = 0x7777777777777777ull;
constexpr uint64_t XOR2 = 0x6666666666666666ull;
constexpr uint64_t OR2 = 0xEEEEEEEEEEEEEEEEull;
constexpr uint64_t BUFFER = 0xAAAAAAAAAAAAAAAAull;
constexpr uint64_t INVERTER = 0x5555555555555555ull;

// ra, rb -> n = AND -> rn -> z = rn & c; d -> w (buffer) -> rw -> y = rw & e;
// k -> kb.  One clock, every register powers up 0.
inline const char* model_blif() { return ruve_retiming_6lut_test::MODEL_BLIF; }

struct RTM_DELETER {
    void operator()(RUVE_RTM* rtm) const { mem_delete_wrapper(rtm); }
};

// A placed family-6 netlist with its retiming object.  Every output made
// from construction on carries the new-output mark of the current iteration
// (as init_algo and init_iter set it); no cell is critical until the test
// says so.
struct RTM_MODEL {
    // With `write_log`, the compile writes a change log (edits are logged).
    explicit RTM_MODEL(const char* blif = model_blif(), bool write_log = false) {
        const std::string path = ::testing::TempDir() + "ruve_rtm_model_" + std::to_string(::getpid()) + "_" +
                                 std::to_string(counter()++) + ".blif";
        std::ofstream(path) << blif;
        placed.reset(new PLACED(6, path, write_log));
        std::remove(path.c_str());
        if (!placed->ok()) return;
        rtm.reset(mem_new_wrapper<RUVE_RTM>(__FILE__, placed->api, &parameters));
        CDB_ATOM_OTERM::set_run_active(true);
        rtm->init_iter();
        snapshot();
        trace.reset(new ruve_test::TRACE_CAPTURE);
    }
    ~RTM_MODEL() { CDB_ATOM_OTERM::set_run_active(false); }
    static int& counter() {
        static int n = 0;
        return n;
    }
    bool ok() const { return placed && placed->ok() && rtm; }
    CDB_ATOM_NETLIST* netlist() const { return placed->compile->get_netlist(); }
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
    // The register output of a register, else the comb output.
    CDB_ATOM_OTERM* out(const std::string& leaf) const {
        CDB_ATOM_NODE* node = atom(leaf);
        if (!node) return nullptr;
        CDB_ATOM_OTERM* o = node->get_output_term_by_type(DB_REG_OUT, 0);
        if (!o) o = node->get_output_term_by_type(DB_COMB_OUT, 0);
        if (!o) o = node->get_output_term_by_type(DB_PIN_OUT, 0);
        if (!o) o = node->get_output_term_by_type(DB_DATA_OUT, 0);
        return o;
    }
    void set_mask(const std::string& leaf, uint64_t natural) const {
        atom(leaf)->set_lutmask(CDB_LUTMASK(6, stored(6, natural)), false);
    }
    // A new comb cell beside n, without inputs.
    CDB_ATOM_NODE* comb(const std::string& name, uint64_t natural) {
        CDB_ATOM_NODE* node = ruve_test::make_comb(netlist(), 6, name);
        adopt(node);
        set_mask(name, natural);
        return node;
    }
    // A new register beside n on ra's clock.
    CDB_ATOM_NODE* reg(const std::string& name) {
        CDB_ATOM_NODE* node = ruve_test::make_ff(netlist(), 6, name);
        const CDB_ATOM_ITERM* clock = in(anchor_reg, DB_CLOCK);
        CDB_ATOM_ITERM* reg_clock = node->add_input_term(DB_CLOCK);
        reg_clock->insert_fanin(clock->get_source());
        reg_clock->set_global_type(clock->get_global_type());
        adopt(node);
        // Its output is one of the iteration's start, as the model's are.
        CDB_ATOM_OTERM::begin_new_iteration();
        return node;
    }
    void adopt(CDB_ATOM_NODE* node) {
        CDB_ATOM_NODE* like = atom(anchor_cell);
        placed->api->get_fsyn_chip_map()->set_node_location_as_same(node->get_id(), like->get_id());
        if (!node->get_chip_db_entry()) node->set_chip_db_entry(like->get_chip_db_entry());
    }
    void link(const std::string& src, const std::string& dst, DB_INPUT_PORT_TYPE port) const {
        CDB_ATOM_ITERM* iterm = in(dst, port);
        if (iterm->is_connected()) iterm->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
        iterm->insert_fanin(out(src));
    }
    // The cells named become the iteration's critical set (added to it).
    void critical(std::initializer_list<const char*> names) const {
        for (const char* name : names) rtm->m_critical_nodes.insert(atom(name)->get_id());
    }
    // A register to move, owned by the model.
    RUVE_RTM_REG* move(const std::string& leaf, RUVE_RTM_MOVE_TYPE type) {
        RUVE_RTM_REG* reg = mem_new_wrapper<RUVE_RTM_REG>(__FILE__, atom(leaf), &rtm->m_register_secondary_signals);
        reg->set_type(RUVE_RTM_REG_TYPE_LCELL_FF)->set_move_type(type);
        reg->set_ref_oterm(atom(leaf)->get_output_term_by_type(DB_REG_OUT, 0));
        moves.emplace_back(reg);
        return reg;
    }
    int forward(const std::string& leaf) { return rtm->perform_retiming_ff_fwd_move(move(leaf, RUVE_RTM_MOVE_FORWARD)); }
    int backward(const std::string& leaf) {
        return rtm->perform_retiming_ff_bwd_move(move(leaf, RUVE_RTM_MOVE_BACKWARD));
    }
    // The failure reasons the trace shows since the model was built, in order.
    std::vector<std::string> failures() const {
        std::vector<std::string> out;
        const std::string prefix = "      FAILURE REASON: ";
        for (const std::string& line : trace->lines())
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
        return out;
    }
    int lines_with(const std::string& text) const { return ruve_algorithm_test::count_lines_containing(*trace, text); }
    std::vector<std::string> internal_errors() const { return ruve_retiming_6lut_test::errors(capture); }
    int count_atoms() const {
        int n = 0;
        for (CDB_ATOM_NODE* node : *netlist()) n += node != nullptr;
        return n;
    }
    // The new cells (named after a model with "_NEW") with the mask given.
    int new_cells_with_mask(uint64_t stored_mask) const {
        int n = 0;
        for (CDB_ATOM_NODE* node : *netlist())
            if (node->is_lcell_comb() && node->get_lutmask(0).get_value() == stored_mask &&
                node->get_instance_name() && node->get_instance_name()->get_leaf().find("_NEW") != std::string::npos)
                ++n;
        return n;
    }
    void snapshot() {
        {
            SCOPED_TEMP_CWD cwd(true);
            clean_before = placed->api->check_atom_netlist();
        }
        std::string text, error;
        ASSERT_TRUE(cdb_netlist_to_text(*netlist(), &text, &error)) << error;
        before_text = text;
        before = cdb_netlist_from_text(text, "before", &error);
        ASSERT_TRUE(before) << error;
    }
    // A full rebuild of the timing netlist (cells and blocks added after
    // placement enter it) and an analysis; the figure of merit.
    int analyse_from_scratch() const {
        RUVE_TIMING* timing = placed->api->get_fsyn_timing();
        placed->api->m_netlist_change_flags = 2;
        timing->refresh_tdb_netlist(false, true);
        timing->perform_timing_analysis();
        return timing->get_figure_of_merit(false);
    }
    // The netlist as text (byte-for-byte comparisons).
    std::string text() const {
        std::string text, error;
        EXPECT_TRUE(cdb_netlist_to_text(*netlist(), &text, &error)) << error;
        return text;
    }
    // Equivalent from power-up to the snapshot (seeds 1 and 2) and clean by
    // the netlist check; with `sweep_pending`, atoms left without fanout
    // (what the sweep after an iteration removes) are no finding.
    void expect_equivalent(const std::string& what, bool sweep_pending = true) const {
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

    // The cell new atoms stand beside, and the register whose clock new
    // registers take.
    std::string anchor_cell = "n";
    std::string anchor_reg = "ra";
    MSG_CAPTURE capture;
    std::unique_ptr<PLACED> placed;
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_RTM, RTM_DELETER> rtm;
    struct REG_DELETER {
        void operator()(RUVE_RTM_REG* reg) const { mem_delete_wrapper(reg); }
    };
    std::vector<std::unique_ptr<RUVE_RTM_REG, REG_DELETER>> moves;
    std::unique_ptr<CDB_ATOM_NETLIST> before;
    std::string before_text;
    bool clean_before = false;
    std::unique_ptr<ruve_test::TRACE_CAPTURE> trace;
};

// Natural-order mask of the parity of the inputs A to D.
constexpr uint64_t PARITY4 = 0x6996699669966996ull;

// `luts` LUTs in a row x0, x1, ... from `from`: each is the parity of the one
// before (x0: of `from`) on DATA_A and of three registers of its own on
// DATA_B to DATA_D, s<i>0 to s<i>2, read from pins.  No two neighbours fit
// one LUT, so the sweep after an iteration cannot collapse the row and a path
// along it stays as long as it was.  Answers the last LUT's name.
inline std::string row_of_luts(RTM_MODEL& m, CDB_ATOM_OTERM* from, int luts) {
    const DB_INPUT_PORT_TYPE side_ports[] = {DB_DATA_B, DB_DATA_C, DB_DATA_D};
    std::string previous;
    for (int i = 0; i < luts; ++i) {
        const std::string name = "x" + std::to_string(i);
        m.comb(name, PARITY4);
        if (i == 0)
            m.in(name, DB_DATA_A)->insert_fanin(from);
        else
            m.link(previous, name, DB_DATA_A);
        for (int j = 0; j < 3; ++j) {
            const std::string side = "s" + std::to_string(i) + std::to_string(j);
            m.reg(side);
            m.link(std::string(1, "abcdek"[(i % 2) * 3 + j]), side, DB_REGIN);
            m.link(side, name, side_ports[j]);
        }
        previous = name;
    }
    return previous;
}

}  // namespace ruve_rtm_test
