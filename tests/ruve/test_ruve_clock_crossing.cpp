// Registers at a clock-domain crossing: which registers of small netlists
// the one-pass search finds.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_clock_crossing.h"
#include "host/ruve_host_compile.h"
#include "suite/cdb/cdb.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::add_atom;
using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;

constexpr int k_family = 43;

// A scene's atoms by name: clocks "k1", "k2" (clock buffers), registers
// "r..." clocked as the scene says, LUT cells "l...".
struct CROSSING_SCENE {
    CDB_ATOM_NETLIST* netlist;
    std::map<std::string, CDB_ATOM_NODE*> atoms;

    CDB_ATOM_NODE* clock(const std::string& name) {
        CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_CLKBUF");
        return atoms[name] = add_atom(netlist, node, "cc|" + name, DB_CLKBUF_OUT);
    }
    CDB_ATOM_NODE* reg(const std::string& name, const std::string& clock_name) {
        CDB_ATOM_NODE* node = atoms[name] = make_ff(netlist, k_family, "cc|" + name);
        connect(atoms.at(clock_name), DB_CLKBUF_OUT, node, DB_CLOCK);
        return node;
    }
    CDB_ATOM_NODE* lut(const std::string& name) { return atoms[name] = make_comb(netlist, k_family, "cc|" + name); }
    // `from`'s primary output (register, LUT or clock output) drives the
    // next free data input of `to`.
    void wire(const std::string& from, const std::string& to) {
        CDB_ATOM_NODE* src = atoms.at(from);
        CDB_ATOM_NODE* dst = atoms.at(to);
        const DB_OUTPUT_PORT_TYPE out =
            src->is_clkbuf() ? DB_CLKBUF_OUT : src->get_output_term_by_type(DB_REG_OUT) ? DB_REG_OUT : DB_COMB_OUT;
        static const DB_INPUT_PORT_TYPE data[] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D};
        connect(src, out, dst, dst->is_lcell_comb() ? data[m_next_data[to]++] : DB_REGIN);
    }

    std::map<std::string, int> m_next_data;
};

TEST(RuveClockCrossings, FindsTheRegistersThatLaunchOrCaptureAnotherDomain) {
    struct ROW {
        const char* what;
        std::function<void(CROSSING_SCENE&)> build;
        std::set<std::string> crossing;
    };
    const std::vector<ROW> rows = {
        {"one clock: nothing crosses",
         [](CROSSING_SCENE& s) {
             s.reg("ra", "k1"), s.reg("rb", "k1"), s.lut("l1");
             s.wire("ra", "l1"), s.wire("rb", "l1"), s.wire("l1", "rb");
         },
         {}},
        {"through two LUT cells into the other domain: the launching and the capturing register",
         [](CROSSING_SCENE& s) {
             s.reg("ra", "k1"), s.reg("rb", "k2"), s.reg("rc", "k1"), s.reg("rd", "k1");
             s.lut("l1"), s.lut("l2"), s.lut("l3");
             s.wire("ra", "l1"), s.wire("l1", "l2"), s.wire("l2", "rb");
             s.wire("rc", "l3"), s.wire("l3", "rd");
         },
         {"ra", "rb"}},
        {"a register output straight into the other domain's register",
         [](CROSSING_SCENE& s) {
             s.reg("ra", "k1"), s.reg("rb", "k2"), s.reg("rc", "k2");
             s.wire("ra", "rb"), s.wire("rb", "rc");
         },
         {"ra", "rb"}},
        {"a LUT read from both domains: the side that reads one domain only stays out",
         [](CROSSING_SCENE& s) {
             // ra (k1) and rx (k2) feed l1, which rb (k1) reads: rx launches
             // into k1 and rb captures from k2; ra reaches k1 only and is
             // reached from nothing.
             s.reg("ra", "k1"), s.reg("rx", "k2"), s.reg("rb", "k1"), s.lut("l1");
             s.wire("ra", "l1"), s.wire("rx", "l1"), s.wire("l1", "rb");
         },
         {"rx", "rb"}},
        {"readers in both domains",
         [](CROSSING_SCENE& s) {
             s.reg("ra", "k1"), s.reg("rb", "k1"), s.reg("rc", "k2"), s.lut("l1");
             s.wire("ra", "l1"), s.wire("l1", "rb"), s.wire("l1", "rc");
         },
         {"ra", "rc"}},
        {"a register that drives a clock buffer or another register's clock is no crossing",
         [](CROSSING_SCENE& s) {
             // ra (k1) gates k1 through a LUT into a clock buffer; rb and
             // rc run on that gated clock, rb feeding rc.
             s.reg("ra", "k1"), s.lut("lg"), s.wire("ra", "lg"), s.wire("k1", "lg");
             CDB_ATOM_NODE* gated = s.clock("kg");
             connect(s.atoms.at("lg"), DB_COMB_OUT, gated, DB_CLKBUF_IN);
             s.reg("rb", "kg"), s.reg("rc", "kg"), s.wire("rb", "rc");
         },
         {}},
        {"a combinational loop ends the walk and still finds the crossing",
         [](CROSSING_SCENE& s) {
             s.reg("ra", "k1"), s.reg("rb", "k2"), s.lut("l1"), s.lut("l2");
             s.wire("ra", "l1"), s.wire("l1", "l2"), s.wire("l2", "l1"), s.wire("l2", "rb");
         },
         {"ra", "rb"}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        ruve_test::SCOPED_NAME_MGR names;
        RUVE_HOST_COMPILE compile(k_family, nullptr);
        CROSSING_SCENE scene{compile.get_netlist(), {}, {}};
        scene.clock("k1"), scene.clock("k2");
        row.build(scene);
        RUVE_CLOCK_CROSSINGS crossings;
        crossings.find(scene.netlist);
        std::set<std::string> found;
        for (const auto& atom : scene.atoms)
            if (crossings.is_at_crossing(atom.second)) found.insert(atom.first);
        EXPECT_EQ(found, row.crossing);
    }
}

// The answers are those of the netlist find() saw: a register added after
// it is not at a crossing until find() runs again, and an empty netlist or
// a null atom asks nothing.
TEST(RuveClockCrossings, AnswersForTheAtomsFindSaw) {
    ruve_test::SCOPED_NAME_MGR names;
    RUVE_HOST_COMPILE compile(k_family, nullptr);
    CROSSING_SCENE scene{compile.get_netlist(), {}, {}};
    RUVE_CLOCK_CROSSINGS crossings;
    crossings.find(scene.netlist);
    EXPECT_FALSE(crossings.is_at_crossing(nullptr));

    scene.clock("k1"), scene.clock("k2");
    scene.reg("ra", "k1"), scene.reg("rb", "k2"), scene.wire("ra", "rb");
    crossings.find(scene.netlist);
    EXPECT_TRUE(crossings.is_at_crossing(scene.atoms.at("ra")));
    scene.reg("rc", "k2"), scene.wire("ra", "rc");
    EXPECT_FALSE(crossings.is_at_crossing(scene.atoms.at("rc")));
    crossings.find(scene.netlist);
    EXPECT_TRUE(crossings.is_at_crossing(scene.atoms.at("rc")));
    crossings.clear();
    EXPECT_FALSE(crossings.is_at_crossing(scene.atoms.at("ra")));
}

}  // namespace
