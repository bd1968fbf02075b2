// Helpers of the logic-to-RAM mapping tests: the counter fixture (a 3-bit
// counter with enable and terminal count), a cluster manager that only makes
// and frees clusters, and the device's RAM slots set for a test.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_cluster.h"
#include "db/ruve/ruve_ram_map.h"
#include "db/ruve/ruve_ram_map_legalizer.h"
#include "db/ruve/ruve_ram_map_manager.h"
#include "db/ruve/ruve_ram_map_util.h"
#include "host/ruve_host_compile.h"
#include "suite/blif/blif_import.h"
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

// The counter of family F: pins en and clk, a clock buffer cb driving the
// clocks of q0, q1, q2 (global type 4; no clear, enable or load), their data
// LUTs n0 = q0 ^ en, n1 = q1 ^ (q0 & en), n2 = q2 ^ (q1 & q0 & en), and
// t = q0 & q1 & q2 read by the output pin tc.  Atom ids ascend in the order
// q0, q1, q2, n0, n1, n2, t.  The engine is built over it.
struct COUNTER {
    explicit COUNTER(int family_code) : family(family_code), compile(family_code, nullptr) {
        netlist = compile.get_netlist();
        for (int i = 0; i < 3; ++i) q[i] = ruve_test::make_ff(netlist, family, "cnt|q" + std::to_string(i));
        for (int i = 0; i < 3; ++i) n[i] = ruve_test::make_comb(netlist, family, "cnt|n" + std::to_string(i));
        t = ruve_test::make_comb(netlist, family, "cnt|t");
        en = make_pin(netlist, "en");
        clk = make_pin(netlist, "clk");
        cb = ruve_test::add_atom(netlist, new CDB_ATOM_CLKBUF(), "cnt|cb", DB_CLKBUF_OUT);
        tc = ruve_test::add_atom(netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"), "tc", DB_PADOUT);
        ruve_test::connect(clk, DB_PIN_OUT, cb, DB_CLKBUF_IN);
        for (int i = 0; i < 3; ++i) {
            ruve_test::connect(cb, DB_CLKBUF_OUT, q[i], DB_CLOCK)->set_global_type(4);
            ruve_test::connect(n[i], DB_COMB_OUT, q[i], DB_REGIN);
        }
        // n_i = q_i ^ (q_(i-1) & ... & q0 & en): A = q_i, then the lower bits, then en.
        for (int i = 0; i < 3; ++i) {
            ruve_test::connect(q[i], DB_REG_OUT, n[i], DB_DATA_A);
            for (int j = i - 1; j >= 0; --j) ruve_test::connect(q[j], DB_REG_OUT, n[i], DB_INPUT_PORT_TYPE(DB_DATA_A + i - j));
            ruve_test::connect(en, DB_PIN_OUT, n[i], DB_INPUT_PORT_TYPE(DB_DATA_A + i + 1));
            const int carry_bits = (1 << (i + 1)) - 1;  // the lower bits and en, at index bits 1 .. i + 1
            n[i]->set_lutmask(lut_mask(family, [carry_bits](int x) { return ((x & 1) != 0) != (((x >> 1) & carry_bits) == carry_bits); }),
                              false);
        }
        for (int i = 0; i < 3; ++i) ruve_test::connect(q[i], DB_REG_OUT, t, DB_INPUT_PORT_TYPE(DB_DATA_A + i));
        t->set_lutmask(lut_mask(family, [](int x) { return (x & 7) == 7; }), false);
        ruve_test::connect(t, DB_COMB_OUT, tc, DB_IO_DATAIN);
        engine.reset(new ruve_timing_test::ENGINE(&compile));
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
    CDB_ATOM_NODE* t = nullptr;
    CDB_ATOM_NODE* en = nullptr;
    CDB_ATOM_NODE* clk = nullptr;
    CDB_ATOM_NODE* cb = nullptr;
    CDB_ATOM_NODE* tc = nullptr;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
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
// hold a RAM block become element 256, the next `medium` 257, the next
// `large` 258, the others LEs.  False when the device has too few.
inline bool set_ram_slots(int small, int medium, int large) {
    DKSM_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
    int assigned = 0;
    for (int x = 0; x < place->get_width(); ++x)
        for (int y = 0; y < place->get_height(); ++y) {
            if (place->get_block_kind(x, y) != DEV_BLOCK_RAM) continue;
            for (int z = 0; z < place->get_num_slots(x, y); ++z) {
                const int type = assigned < small                    ? 256
                                 : assigned < small + medium         ? 257
                                 : assigned < small + medium + large ? 258
                                                                     : DEV_ELEMENT_LE_COMB;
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

// The counter of `family` with a timing refresh and analysis, every connection's
// slack ratio set, its family utility and an area manager (threshold
// 0.125, maximum size 16384) for the counter's register type.
struct MANAGER_FIXTURE {
    explicit MANAGER_FIXTURE(int family = 46, double ratio = 1.0) : f(family) {
        f.engine->timing->refresh_tdb_netlist(false, true);
        f.engine->timing->perform_timing_analysis();
        set_all_ratios(ratio);
        util.reset(new SCOPED_RAM_MAP_UTIL(f.api()));
        manager.reset(new RUVE_RAM_MAP_AREA_CLUSTER_MANAGER(0.125));
        manager->set_register_type(RUVE_CANONICAL_REGISTER(f.q[0]));
        manager->set_max_cluster_size(16384);
    }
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

}  // namespace ruve_ram_map_test
