// Helpers of the logic-to-RAM mapping tests: the counter fixture (a 3-bit
// counter with enable and terminal count), a cluster manager that only makes
// and frees clusters, and the device's RAM slots set for a test.
#pragma once

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_cluster.h"
#include "db/ruve/ruve_ram_map.h"
#include "db/ruve/ruve_ram_map_encoding.h"
#include "db/ruve/ruve_ram_map_legalizer.h"
#include "db/ruve/ruve_ram_map_manager.h"
#include "db/ruve/ruve_ram_map_util.h"
#include "host/ruve_host_compile.h"
#include "suite/blif/blif_import.h"
#include "suite/cdbio/cdbio.h"
#include "suite/dev/dev.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"

namespace ruve_ram_map_test {

// A LUT mask of `family` for f over the natural input index i (bit 0 the
// value of DB_DATA_A): bit i of a 4-input mask, bit (~i & 63) of a 6-input one.
inline CDB_LUTMASK lut_mask(int family, const std::function<bool(int)>& f) {
    const int inputs = cdb_family_lut_inputs(family);
    uint64_t mask = 0;
    for (int i = 0; i < (1 << inputs); ++i)
        if (f(i)) mask |= uint64_t(1) << (inputs == 6 ? (~i & 63) : i);
    return CDB_LUTMASK(inputs, mask);
}

// A pin named `name`: an input pin drives DB_PIN_OUT, an output pin reads
// DB_IO_DATAIN.
inline CDB_ATOM_NODE* make_pin(CDB_ATOM_NETLIST* netlist, const std::string& name) {
    return ruve_test::add_atom(netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"), name, DB_PIN_OUT);
}

// A LUT cell of `family` whose DB_DATA_C is a data input also in the 4-LUT
// families (where it is otherwise the carry input's place).
inline CDB_ATOM_NODE* make_lut(CDB_ATOM_NETLIST* netlist, int family, const std::string& name) {
    CDB_ATOM_NODE* node = ruve_test::make_comb(netlist, family, name);
    if (node->bit_is_legal(CDB_ATOM_BIT_DATAC_IS_DATA)) node->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    return node;
}

// The atoms of one counter: registers q0 < q1 < q2 by atom id, their data
// LUTs, the split counter's carry LUT c (null otherwise), t and its pin tc.
struct COUNTER_BITS {
    CDB_ATOM_NODE* q[3] = {};
    CDB_ATOM_NODE* n[3] = {};
    CDB_ATOM_NODE* c = nullptr;
    CDB_ATOM_NODE* t = nullptr;
    CDB_ATOM_NODE* tc = nullptr;
};

// The counter of family F: pins en and clk, a clock buffer cb driving the
// clocks of q0, q1, q2 (global type 4; no clear, enable or load), their data
// LUTs n0 = q0 ^ en, n1 = q1 ^ (q0 & en), n2 = q2 ^ (q1 & q0 & en), and
// t = q0 & q1 & q2 read by the output pin tc.  Atom ids ascend in the order
// q0, q1, q2, n0, n1, n2, t.  The split counter computes n2 = q2 ^ c through
// a LUT c = q1 & q0 & en made after t.  The LUTs come from make_lut.  The
// engine is built over it; add_copy adds further counters on the same en
// and clock.
struct COUNTER {
    explicit COUNTER(int family_code, bool split = false) : family(family_code), compile(family_code, nullptr) {
        netlist = compile.get_netlist();
        COUNTER_BITS b = make_bits("cnt", split);
        en = make_pin(netlist, "en");
        clk = make_pin(netlist, "clk");
        cb = ruve_test::add_atom(netlist, new CDB_ATOM_CLKBUF(), "cnt|cb", DB_CLKBUF_OUT);
        b.tc = ruve_test::add_atom(netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"), "tc", DB_PADOUT);
        ruve_test::connect(clk, DB_PIN_OUT, cb, DB_CLKBUF_IN);
        wire(b);
        std::copy(b.q, b.q + 3, q);
        std::copy(b.n, b.n + 3, n);
        c = b.c;
        t = b.t;
        tc = b.tc;
        engine.reset(new ruve_timing_test::ENGINE(&compile));
    }
    // A further counter "<prefix>|q0" ... with its pin "<prefix>_tc", on the
    // same en and clock buffer (the caller refreshes the timing).
    COUNTER_BITS add_copy(const std::string& prefix) {
        COUNTER_BITS b = make_bits(prefix, false);
        b.tc = ruve_test::add_atom(netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"), prefix + "_tc", DB_PADOUT);
        wire(b);
        return b;
    }
    CDB_ATOM_OTERM* out(CDB_ATOM_NODE* node) const {
        CDB_ATOM_OTERM* reg = node->get_output_term_by_type(DB_REG_OUT);
        return reg ? reg : node->get_output_term_by_type(node->is_pin() ? DB_PIN_OUT : DB_COMB_OUT);
    }
    RUVE_API* api() const { return engine->api; }
    std::vector<CDB_ATOM_NODE*> members() const { return {q[0], q[1], q[2], n[0], n[1], n[2], t}; }

    int family;
    RUVE_HOST_COMPILE compile;
    CDB_ATOM_NETLIST* netlist = nullptr;
    CDB_ATOM_NODE* q[3] = {};
    CDB_ATOM_NODE* n[3] = {};
    CDB_ATOM_NODE* c = nullptr;
    CDB_ATOM_NODE* t = nullptr;
    CDB_ATOM_NODE* en = nullptr;
    CDB_ATOM_NODE* clk = nullptr;
    CDB_ATOM_NODE* cb = nullptr;
    CDB_ATOM_NODE* tc = nullptr;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;

private:
    COUNTER_BITS make_bits(const std::string& prefix, bool split) {
        COUNTER_BITS b;
        for (int i = 0; i < 3; ++i) b.q[i] = ruve_test::make_ff(netlist, family, prefix + "|q" + std::to_string(i));
        for (int i = 0; i < 3; ++i) b.n[i] = make_lut(netlist, family, prefix + "|n" + std::to_string(i));
        b.t = make_lut(netlist, family, prefix + "|t");
        if (split) b.c = make_lut(netlist, family, prefix + "|c");
        return b;
    }
    void wire(const COUNTER_BITS& b) {
        for (int i = 0; i < 3; ++i) {
            ruve_test::connect(cb, DB_CLKBUF_OUT, b.q[i], DB_CLOCK)->set_global_type(4);
            ruve_test::connect(b.n[i], DB_COMB_OUT, b.q[i], DB_REGIN);
        }
        // n_i = q_i ^ (q_(i-1) & ... & q0 & en): A = q_i, then the lower bits, then en.
        const auto and_of = [](int inputs) { return [inputs](int x) { return (x & ((1 << inputs) - 1)) == (1 << inputs) - 1; }; };
        for (int i = 0; i < 3; ++i) {
            ruve_test::connect(b.q[i], DB_REG_OUT, b.n[i], DB_DATA_A);
            if (i == 2 && b.c) {
                // The carry of the top bit from its own LUT: c = q1 & q0 & en.
                ruve_test::connect(b.c, DB_COMB_OUT, b.n[i], DB_DATA_B);
                b.n[i]->set_lutmask(lut_mask(family, [](int x) { return ((x & 1) != 0) != ((x & 2) != 0); }), false);
                for (int j = 1; j >= 0; --j) ruve_test::connect(b.q[j], DB_REG_OUT, b.c, DB_INPUT_PORT_TYPE(DB_DATA_A + 1 - j));
                ruve_test::connect(en, DB_PIN_OUT, b.c, DB_DATA_C);
                b.c->set_lutmask(lut_mask(family, and_of(3)), false);
                continue;
            }
            for (int j = i - 1; j >= 0; --j) ruve_test::connect(b.q[j], DB_REG_OUT, b.n[i], DB_INPUT_PORT_TYPE(DB_DATA_A + i - j));
            ruve_test::connect(en, DB_PIN_OUT, b.n[i], DB_INPUT_PORT_TYPE(DB_DATA_A + i + 1));
            const int carry_bits = (1 << (i + 1)) - 1;  // the lower bits and en, at index bits 1 .. i + 1
            b.n[i]->set_lutmask(lut_mask(family, [carry_bits](int x) { return ((x & 1) != 0) != (((x >> 1) & carry_bits) == carry_bits); }),
                                false);
        }
        for (int i = 0; i < 3; ++i) ruve_test::connect(b.q[i], DB_REG_OUT, b.t, DB_INPUT_PORT_TYPE(DB_DATA_A + i));
        b.t->set_lutmask(lut_mask(family, and_of(3)), false);
        ruve_test::connect(b.t, DB_COMB_OUT, b.tc, DB_IO_DATAIN);
    }
};

// A manager that makes a cluster of its seed (annotated), frees clusters,
// packs everything and counts the clusters made; it has no delegates.
class TEST_CLUSTER_MANAGER : public RUVE_CLUSTER_MANAGER {
public:
    RUVE_CLUSTER* get_cluster(CDB_ATOM_NODE* seed) override {
        RUVE_CLUSTER* cluster = new RUVE_CLUSTER(this);
        cluster->add_node(seed);
        cluster->annotate_distances(false);
        ++m_count;
        return cluster;
    }
    void free_cluster(RUVE_CLUSTER* cluster) override { delete cluster; }
    bool can_pack(CDB_ATOM_NODE*) override { return true; }
    int get_cluster_count() override { return m_count; }

private:
    int m_count = 0;
};

// A cluster of `members` made by `manager` (the first is the seed),
// annotated; the caller frees it with the manager.
inline RUVE_CLUSTER* make_cluster(RUVE_CLUSTER_MANAGER* manager, const std::vector<CDB_ATOM_NODE*>& members) {
    RUVE_CLUSTER* cluster = manager->get_cluster(members.front());
    for (size_t i = 1; i < members.size(); ++i) cluster->add_node(members[i]);
    cluster->annotate_distances(false);
    return cluster;
}

// Sets the RAM slots of the current device: the first `small` slots that
// hold a RAM block become element 256 (DEV_ELEMENT_RAM_SMALL), the next
// `medium` 257, the next `large` 258, the others LEs.  With `largest_first`
// the large blocks come first, then the medium and the small ones (so that
// slot order does not rank the blocks by size).  False when the device has
// too few.
inline bool set_ram_slots(int small, int medium, int large, bool largest_first = false) {
    DKSM_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
    const int counts[3] = {small, medium, large};
    int assigned = 0;
    for (int x = 0; x < place->get_width(); ++x)
        for (int y = 0; y < place->get_height(); ++y) {
            if (place->get_block_kind(x, y) != DEV_BLOCK_RAM) continue;
            for (int z = 0; z < place->get_num_slots(x, y); ++z) {
                int type = DEV_ELEMENT_LE_COMB;
                for (int i = 0, before = 0; i < 3; ++i) {
                    const int kind = largest_first ? 2 - i : i;
                    before += counts[kind];
                    if (assigned < before) {
                        type = DEV_ELEMENT_RAM_SMALL + kind;
                        break;
                    }
                }
                place->set_element_type(x, y, z, type);
                ++assigned;
            }
        }
    return assigned >= small + medium + large;
}

// Keeps RUVE_RAM_MAP_DEBUG as the test sets it and restores it afterwards.
struct SCOPED_RAM_MAP_DEBUG {
    explicit SCOPED_RAM_MAP_DEBUG(bool on) : saved(RUVE_RAM_MAP_DEBUG) { RUVE_RAM_MAP_DEBUG = on; }
    ~SCOPED_RAM_MAP_DEBUG() { RUVE_RAM_MAP_DEBUG = saved; }
    bool saved;
};

// The family's utility over the engine (freed with the object).
struct SCOPED_RAM_MAP_UTIL {
    explicit SCOPED_RAM_MAP_UTIL(RUVE_API* api) {
        RUVE_RAM_MAP_UTIL::alloc_and_load(api, api->get_fsyn_net_util());
        util = RUVE_RAM_MAP_UTIL::get_instance();
    }
    ~SCOPED_RAM_MAP_UTIL() { RUVE_RAM_MAP_UTIL::free_instance(); }
    RUVE_RAM_MAP_UTIL* operator->() const { return util; }
    RUVE_RAM_MAP_UTIL* util = nullptr;
};

// The benchmark netlist of `family` with its engine.
struct IMPORTED {
    IMPORTED(const std::string& path, int family) {
        BLIF_ERROR error;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, family, &error);
        if (!netlist) {
            ADD_FAILURE() << error.to_string();
            return;
        }
        compile.reset(new RUVE_HOST_COMPILE(family, netlist.release()));
        engine.reset(new ruve_timing_test::ENGINE(compile.get()));
    }
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
};

// A timing refresh and analysis of the engine's netlist, then every
// connection's slack ratio set to `ratio`.
inline void retime_all(const ruve_timing_test::ENGINE& engine, CDB_ATOM_NETLIST* netlist, double ratio) {
    engine.timing->refresh_tdb_netlist(false, true);
    engine.timing->perform_timing_analysis();
    for (CDB_ATOM_NODE* node : *netlist)
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
            if (TDB_EDGE* e = ruve_timing_test::edge_into(engine.timing, iterm)) e->set_slack_ratio(ratio);
}

// One iteration of the algorithm over the engine with the parameter string.
inline int ram_map_do_iter(RUVE_API* api, const std::string& text = std::string()) {
    RUVE_ALGORITHM_PARAMETERS parameters;
    parameters.read_parameters_from_string(text);
    RUVE_RAM_MAP algorithm(api, &parameters);
    int ni = -1, hci = -1;
    algorithm.start_pass(0, ni, hci);
    return algorithm.do_iter();
}

// The counter of `family` with a timing refresh and analysis, every connection's
// slack ratio set, its family utility and an area manager (threshold
// 0.125, maximum size 16384) for the counter's register type.
struct MANAGER_FIXTURE {
    explicit MANAGER_FIXTURE(int family = 46, double ratio = 1.0, bool split = false) : f(family, split) {
        retime(ratio);
        util.reset(new SCOPED_RAM_MAP_UTIL(f.api()));
        manager.reset(new RUVE_RAM_MAP_AREA_CLUSTER_MANAGER(0.125));
        manager->set_register_type(RUVE_CANONICAL_REGISTER(f.q[0]));
        manager->set_max_cluster_size(16384);
    }
    // A timing refresh and analysis after an edit of the netlist, every
    // slack ratio set again.
    void retime(double ratio = 1.0) { retime_all(*f.engine, f.netlist, ratio); }
    void set_all_ratios(double ratio) {
        for (CDB_ATOM_NODE* node : *f.netlist)
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) set_ratio(iterm, ratio);
    }
    bool set_ratio(CDB_ATOM_ITERM* iterm, double ratio) {
        TDB_EDGE* e = ruve_timing_test::edge_into(f.engine->timing, iterm);
        if (e) e->set_slack_ratio(ratio);
        return e != nullptr;
    }
    RUVE_CLUSTER_RAM_LEGALIZER* legalizer() const { return manager->get_legalizer()->cast_to_cluster_ram_legalizer(); }
    // A cluster of `members` made by the manager (the first is the seed).
    RUVE_CLUSTER* cluster(const std::vector<CDB_ATOM_NODE*>& members) { return make_cluster(manager.get(), members); }
    // The atoms of the cluster's member terms, by id.
    static std::vector<int> member_ids(const RUVE_CLUSTER& c) {
        std::vector<int> out;
        for (auto it = c.nodes_begin(); it != c.nodes_end(); ++it)
            if (c.get_node_info(*it).m_is_first_oterm) out.push_back((*it)->get_my_node()->get_id());
        return out;
    }
    static std::vector<int> ids(const std::vector<CDB_ATOM_NODE*>& nodes) {
        std::vector<int> out;
        for (CDB_ATOM_NODE* n : nodes) out.push_back(n->get_id());
        std::sort(out.begin(), out.end());
        return out;
    }

    COUNTER f;
    std::unique_ptr<SCOPED_RAM_MAP_UTIL> util;
    std::unique_ptr<RUVE_RAM_MAP_AREA_CLUSTER_MANAGER> manager;
};

// The lines of a text file.
inline std::vector<std::string> file_lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// The MIF lines of a ROM with the given words.
inline std::vector<std::string> mif_lines(int width, const std::vector<unsigned long long>& words) {
    std::vector<std::string> out = {"-- [PROTO] RAM Mapping Generated Memory Initialization File",
                                    "WIDTH=" + std::to_string(width) + ";",
                                    "DEPTH=" + std::to_string(words.size()) + ";",
                                    "",
                                    "ADDRESS_RADIX=UNS;",
                                    "DATA_RADIX=UNS;",
                                    "",
                                    "CONTENT BEGIN"};
    for (size_t a = 0; a < words.size(); ++a)
        out.push_back("    " + std::to_string(a) + "  :  " + std::to_string(words[a]) + ";");
    out.push_back("END;");
    return out;
}

// The counter's next state and terminal count per address (en, q0, q1, q2):
// data bit 0 is t of the next state, bits 1 to 3 the next state.
inline std::vector<unsigned long long> counter_words() {
    std::vector<unsigned long long> words;
    for (unsigned a = 0; a < 16; ++a) {
        const unsigned q = a >> 1;
        const unsigned next = (a & 1) ? (q + 1) & 7 : q;
        words.push_back((next << 1) | (next == 7 ? 1 : 0));
    }
    return words;
}

// The RAM atoms of the netlist in list order.
inline std::vector<CDB_ATOM_NODE*> rams_of(CDB_ATOM_NETLIST* netlist) {
    std::vector<CDB_ATOM_NODE*> out;
    for (CDB_ATOM_NODE* node : *netlist)
        if (node->is_ram()) out.push_back(node);
    return out;
}

// The last part of the atom's hierarchical name.
inline std::string short_name(const CDB_ATOM_NODE* node) {
    const std::string path = node->get_instance_name() ? node->get_instance_name()->get_hpath_to_root() : "";
    const size_t bar = path.rfind('|');
    return bar == std::string::npos ? path : path.substr(bar + 1);
}

// The memory files the compile of `api` wrote so far: the number the next takes.
inline int mif_count(RUVE_API* api) { return api->get_ruve_env()->get_compile_state()->ram_mif_files; }

// The file name the next mapped cluster's MIF gets (number: the compile's next).
inline std::string next_mif_name(RUVE_API* api, int number = -1) {
    if (number < 0) number = mif_count(api);
    return "db/" + api->get_ruve_env()->get_project_name() + "." + std::to_string(number) + ".rmp.mif";
}

// map_to_ram on `cluster` (its encoding set up here) refuses it before any
// edit: `error` is the one report ("" for none), the netlist and the file counter stay,
// no memory name, answer 0, none of the cluster's atoms taken as mapped.
// The cluster is freed.
inline void expect_map_to_ram_refuses(MANAGER_FIXTURE& x, RUVE_CLUSTER* cluster, const std::string& error) {
    RUVE_CLUSTER_RAM_STATE_ENCODING encoding;
    encoding.setup_encoding(cluster);
    std::string before, after, text_error;
    EXPECT_TRUE(cdb_netlist_to_text(*x.f.netlist, &before, &text_error)) << text_error;
    const int number = mif_count(x.f.api());
    std::string name;
    MSG_CAPTURE mapping;
    EXPECT_EQ(x.manager->map_to_ram(cluster, name), 0);
    EXPECT_EQ(ruve_test::error_texts(mapping), error.empty() ? std::vector<std::string>() : std::vector<std::string>{error});
    EXPECT_EQ(mif_count(x.f.api()), number);
    EXPECT_TRUE(cdb_netlist_to_text(*x.f.netlist, &after, &text_error)) << text_error;
    EXPECT_EQ(after, before);
    EXPECT_EQ(name, "");
    for (auto it = cluster->nodes_begin(); it != cluster->nodes_end(); ++it)
        EXPECT_TRUE(x.manager->can_pack((*it)->get_my_node())) << (*it)->get_my_node()->get_id();
    cluster->m_encoding = nullptr;
    x.manager->free_cluster(cluster);
}

// The counter (split or not) with every slack ratio 1.0 and a device of
// `small_blocks` small RAM blocks, ready for the algorithm (no utility or
// manager of its own), in a temporary working directory.
struct RAM_MAP_FIXTURE {
    explicit RAM_MAP_FIXTURE(int family = 46, int small_blocks = 2, bool split = false) : x(family, 1.0, split) {
        x.manager.reset();
        x.util.reset();
        slots = set_ram_slots(small_blocks, 0, 0);
    }
    // One iteration of the algorithm with the parameter string.
    int do_iter(const std::string& text = std::string()) { return ram_map_do_iter(x.f.api(), text); }
    ruve_test::SCOPED_TEMP_CWD cwd;
    MANAGER_FIXTURE x;
    bool slots = false;
};

}  // namespace ruve_ram_map_test
