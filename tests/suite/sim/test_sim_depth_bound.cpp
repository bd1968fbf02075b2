// The retiming bound of the unit-delay depth: on small circuits it equals the
// smallest depth over every legal retiming with the pins fixed, found by
// trying every lag in a range; with no move it is the depth the simulator
// counts; on the bench netlists it is the bound each netlist is known to
// have, and it is fast on the largest.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "suite/blif/blif_import.h"
#include "suite/cut/cut.h"
#include "suite/sim/sim_depth.h"
#include "suite/sim/sim_depth_bound.h"
#include "tests/suite/sim/sim_test_util.h"
#include "tests/test_support.h"

namespace {

using sim_test::BUILDER;

// A retiming graph written out by hand: vertex 0 is the host (the pins),
// whose lag stays 0, as do the vertices marked pinned.
struct BRUTE_EDGE {
    int from, to, weight;
};
struct BRUTE_GRAPH {
    std::vector<int> delay;  // delay[0] is the host's (0)
    std::vector<BRUTE_EDGE> edges;
    std::vector<int> pinned;  // vertices besides the host that keep lag 0
};

// The depth under `lag`: the most levels on a register-free path, the host
// starting paths at its outputs and ending them at its inputs; -1 when the
// lags are not a legal retiming.
int brute_depth(const BRUTE_GRAPH& g, const std::vector<int>& lag) {
    const size_t n = g.delay.size();
    for (const BRUTE_EDGE& e : g.edges)
        if (e.weight + lag[e.to] - lag[e.from] < 0) return -1;
    std::vector<int> arrival(g.delay);
    // Register-free paths have at most n vertices; more rounds that change
    // something mean a register-free cycle.
    for (size_t round = 0; round <= n + 1; ++round) {
        bool changed = false;
        for (const BRUTE_EDGE& e : g.edges) {
            if (e.to == 0 || e.weight + lag[e.to] - lag[e.from] != 0) continue;
            const int through = (e.from == 0 ? 0 : arrival[e.from]) + g.delay[e.to];
            if (through > arrival[e.to]) {
                arrival[e.to] = through;
                changed = true;
            }
        }
        if (!changed) break;
        if (round == n + 1) return -1;
    }
    int deepest = 0;
    for (size_t v = 1; v < n; ++v) deepest = std::max(deepest, arrival[v]);
    return deepest;
}

// The smallest depth over every lag from -range to range.
int brute_bound(const BRUTE_GRAPH& g, int range) {
    const size_t n = g.delay.size();
    std::vector<int> free_vertices;
    for (size_t v = 1; v < n; ++v)
        if (std::find(g.pinned.begin(), g.pinned.end(), static_cast<int>(v)) == g.pinned.end())
            free_vertices.push_back(static_cast<int>(v));
    std::vector<int> lag(n, 0);
    for (int v : free_vertices) lag[v] = -range;
    int best = brute_depth(g, lag);
    for (;;) {
        size_t i = 0;
        while (i < free_vertices.size() && lag[free_vertices[i]] == range) lag[free_vertices[i++]] = -range;
        if (i == free_vertices.size()) return best;
        ++lag[free_vertices[i]];
        const int depth = brute_depth(g, lag);
        if (depth >= 0 && (best < 0 || depth < best)) best = depth;
    }
}

// A circuit of pins, LUTs and registers, one line a cell: "name kind inputs",
// kind I (input pin), O (output pin), L (LUT), R (register on the common
// clock).  Built as a netlist, and as the retiming graph with every register
// chain folded into its edges (the LUTs are the vertices).
struct DEPTH_BOUND_CIRCUIT {
    const char* what;
    int depth, bound;
    std::vector<std::vector<std::string>> cells;
};

struct BUILT_CIRCUIT {
    BUILDER builder;
    BRUTE_GRAPH graph;
};

void build_circuit(const DEPTH_BOUND_CIRCUIT& c, BUILT_CIRCUIT* built) {
    BUILDER& b = built->builder;
    CDB_ATOM_OTERM* clock = b.input("clk");
    std::map<std::string, std::vector<std::string>> cell;
    std::map<std::string, CDB_ATOM_NODE*> node;
    std::map<std::string, CDB_ATOM_OTERM*> out;
    std::map<std::string, int> vertex;
    built->graph.delay.assign(1, 0);
    for (const std::vector<std::string>& line : c.cells) {
        cell[line[0]] = line;
        if (line[1] == "I") out[line[0]] = b.input(line[0]);
        if (line[1] == "L") {
            auto* lut = b.atom<CDB_ATOM_BLV_LCELL_COMB>(line[0], false);
            lut->set_lutmask(CDB_LUTMASK(6, 0x6996966996696996ull), false);
            node[line[0]] = lut;
            out[line[0]] = BUILDER::out(lut, DB_COMB_OUT);
            vertex[line[0]] = static_cast<int>(built->graph.delay.size());
            built->graph.delay.push_back(1);
        }
        if (line[1] == "R") {
            auto* reg = b.atom<CDB_ATOM_BLV_LCELL_FF>(line[0], false);
            BUILDER::drive(reg, DB_CLOCK, clock);
            node[line[0]] = reg;
            out[line[0]] = BUILDER::out(reg, DB_REG_OUT);
        }
    }
    const DB_INPUT_PORT_TYPE ports[] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D};
    for (const std::vector<std::string>& line : c.cells) {
        if (line[1] == "O") b.output(line[0], out.at(line[2]));
        if (line[1] == "R") BUILDER::drive(node[line[0]], DB_REGIN, out.at(line[2]));
        if (line[1] == "L")
            for (size_t i = 2; i < line.size(); ++i) BUILDER::drive(node[line[0]], ports[i - 2], out.at(line[i]));
        // The graph's edges into this LUT or output: back through registers.
        if (line[1] != "L" && line[1] != "O") continue;
        const int to = line[1] == "L" ? vertex[line[0]] : 0;
        for (size_t i = 2; i < line.size(); ++i) {
            std::string source = line[i];
            int registers = 0;
            while (cell[source][1] == "R") {
                ++registers;
                source = cell[source][2];
            }
            built->graph.edges.push_back({cell[source][1] == "I" ? 0 : vertex[source], to, registers});
        }
    }
}

int unit_delay_depth_of(const CDB_ATOM_NETLIST& netlist) {
    std::string error;
    const auto depth = sim_unit_delay_depth(netlist, &error);
    EXPECT_TRUE(depth) << error;
    if (!depth) return -2;
    return std::max({depth->ff_to_ff, depth->pi_to_ff, depth->ff_to_po, depth->pi_to_po});
}

// A one-input LUT of `b` reading src; its output.
CDB_ATOM_OTERM* depth_bound_lut(BUILDER& b, const std::string& name, CDB_ATOM_OTERM* src) {
    auto* n = b.atom<CDB_ATOM_BLV_LCELL_COMB>(name, false);
    n->set_lutmask(CDB_LUTMASK(6, 0xAAAAAAAAAAAAAAAAull), false);
    BUILDER::drive(n, DB_DATA_A, src);
    return BUILDER::out(n, DB_COMB_OUT);
}

// The bound of `netlist` against the graph's brute force and the depth the
// simulator counts.
void expect_brute_force(const CDB_ATOM_NETLIST& netlist, const BRUTE_GRAPH& g, int depth, int bound) {
    std::string error;
    const auto found = sim_retiming_depth_bound(netlist, &error);
    ASSERT_TRUE(found) << error;
    EXPECT_EQ(found->depth, unit_delay_depth_of(netlist));
    EXPECT_EQ(found->depth, brute_depth(g, std::vector<int>(g.delay.size(), 0)));
    EXPECT_EQ(found->bound, brute_bound(g, 3));
    EXPECT_EQ(found->depth, depth);
    EXPECT_EQ(found->bound, bound);
}

TEST(SimDepthBound, EqualsTheBestRetimingOfSmallCircuits) {
    // clang-format off
    const DEPTH_BOUND_CIRCUIT cases[] = {
        {"a chain with three registers at its end", 4, 1,
         {{"a", "I"}, {"l1", "L", "a"}, {"l2", "L", "l1"}, {"l3", "L", "l2"}, {"l4", "L", "l3"}, {"r1", "R", "l4"},
          {"r2", "R", "r1"}, {"r3", "R", "r2"}, {"y", "O", "r3"}}},
        {"a chain with two registers at its start", 5, 2,
         {{"a", "I"}, {"r1", "R", "a"}, {"r2", "R", "r1"}, {"l1", "L", "r2"}, {"l2", "L", "l1"}, {"l3", "L", "l2"},
          {"l4", "L", "l3"}, {"l5", "L", "l4"}, {"y", "O", "l5"}}},
        {"a pipelined 2-bit adder: input registers, two output stages", 2, 1,
         {{"a0", "I"}, {"a1", "I"}, {"b0", "I"}, {"b1", "I"}, {"ra0", "R", "a0"}, {"ra1", "R", "a1"},
          {"rb0", "R", "b0"}, {"rb1", "R", "b1"}, {"x0", "L", "ra0", "rb0"}, {"c1", "L", "ra0", "rb0"},
          {"x1", "L", "ra1", "rb1", "c1"}, {"c2", "L", "ra1", "rb1", "c1"}, {"p0", "R", "x0"}, {"q0", "R", "p0"},
          {"p1", "R", "x1"}, {"q1", "R", "p1"}, {"p2", "R", "c2"}, {"q2", "R", "p2"}, {"s0", "O", "q0"},
          {"s1", "O", "q1"}, {"s2", "O", "q2"}}},
        {"a loop of three levels and one register", 3, 3,
         {{"a", "I"}, {"l1", "L", "a", "q"}, {"l2", "L", "l1"}, {"l3", "L", "l2"}, {"q", "R", "l3"}, {"y", "O", "q"}}},
        {"a loop of four levels and two registers, read and fed by pins", 4, 2,
         {{"a", "I"}, {"l1", "L", "a", "q2"}, {"l2", "L", "l1"}, {"l3", "L", "l2"}, {"l4", "L", "l3"},
          {"q1", "R", "l4"}, {"q2", "R", "q1"}, {"y", "O", "l2"}}},
        {"a combinational path from pin to pin beside a pipeline", 3, 2,
         {{"a", "I"}, {"b", "I"}, {"l1", "L", "a", "b"}, {"l2", "L", "l1"}, {"y", "O", "l2"}, {"r1", "R", "b"},
          {"l3", "L", "r1"}, {"l4", "L", "l3"}, {"l5", "L", "l4"}, {"r2", "R", "l5"}, {"z", "O", "r2"}}},
        {"a loop no output reads", 3, 3,
         {{"a", "I"}, {"l1", "L", "a", "q"}, {"l2", "L", "l1"}, {"l3", "L", "l2"}, {"q", "R", "l3"}, {"y", "O", "a"}}},
        {"a loop no input feeds, read through one more register", 2, 2,
         {{"l1", "L", "q"}, {"l2", "L", "l1"}, {"q", "R", "l2"}, {"p", "R", "l2"}, {"y", "O", "p"}}},
        {"a register shared by two paths of different lengths", 3, 3,
         {{"a", "I"}, {"l1", "L", "a"}, {"l2", "L", "l1"}, {"r", "R", "l2"}, {"l3", "L", "r"}, {"l4", "L", "l3"},
          {"l5", "L", "r", "l4"}, {"y", "O", "l5"}, {"z", "O", "l3"}}},
    };
    // clang-format on
    for (const DEPTH_BOUND_CIRCUIT& c : cases) {
        SCOPED_TRACE(c.what);
        BUILT_CIRCUIT built;
        build_circuit(c, &built);
        expect_brute_force(built.builder.netlist(), built.graph, c.depth, c.bound);
    }
}

// Random circuits of five LUTs: inputs from the pins and from any LUT, with
// up to two registers on the way (at least one going back, so that loops
// pass a register), one or two outputs.  Parts no pin reaches and loops no
// output sees come up too.
TEST(SimDepthBound, EqualsTheBestRetimingOfRandomCircuits) {
    unsigned state = 12345;
    auto next = [&state](unsigned range) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % range;
    };
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        DEPTH_BOUND_CIRCUIT c{"random", 0, 0, {{"a", "I"}, {"b", "I"}}};
        int registers = 0;
        // A source of LUT `to`, from a pin or a LUT through `stages` registers.
        auto source = [&](int to, bool output) {
            const unsigned pick = next(7);
            std::string name = pick < 2 ? std::string(pick ? "b" : "a") : "l" + std::to_string(pick - 2);
            int stages = static_cast<int>(next(3));
            if (!output && pick >= 2 && static_cast<int>(pick - 2) >= to && stages == 0) stages = 1;
            for (int i = 0; i < stages; ++i) {
                const std::string reg = "r" + std::to_string(registers++);
                c.cells.push_back({reg, "R", name});
                name = reg;
            }
            return name;
        };
        for (int l = 0; l < 5; ++l) {
            std::vector<std::string> line{"l" + std::to_string(l), "L"};
            const int inputs = 1 + static_cast<int>(next(3));
            for (int i = 0; i < inputs; ++i) line.push_back(source(l, false));
            c.cells.push_back(line);
        }
        const int outputs = 1 + static_cast<int>(next(2));
        for (int o = 0; o < outputs; ++o) {
            std::string from = source(5, true);
            c.cells.push_back({"y" + std::to_string(o), "O", from});
        }
        BUILT_CIRCUIT built;
        build_circuit(c, &built);
        std::string error;
        const auto found = sim_retiming_depth_bound(built.builder.netlist(), &error);
        ASSERT_TRUE(found) << error;
        EXPECT_EQ(found->depth, unit_delay_depth_of(built.builder.netlist()));
        EXPECT_EQ(found->bound, brute_bound(built.graph, 4));
    }
}

// A DSP block's packed registers are registers on its edges that moves may
// cross; a RAM's inputs end paths and its read starts one of one level, and
// no register crosses the block (its two vertices keep lag 0), but one may
// leave its output register.
TEST(SimDepthBound, EqualsTheBestRetimingAroundBlocks) {
    // pin -> l1 -> MAC (input register) -> l2 -> l3 -> pin.
    {
        BUILDER b;
        auto* mac = b.atom<CDB_ATOM_MAC_MULT>("mult");
        BUILDER::drive(mac, DB_DATA_A, depth_bound_lut(b, "l1", b.input("x")));
        BUILDER::drive(mac, DB_CLOCK, b.input("clk"));
        CUT_MAC_UTIL::set_input_port_clock(mac, DB_DATA_A, 0);
        b.output("y", depth_bound_lut(b, "l3", depth_bound_lut(b, "l2", BUILDER::out(mac, DB_DATA_OUT))));
        // host 0, l1 1, mac 2, l2 3, l3 4
        const BRUTE_GRAPH g{{0, 1, 1, 1, 1}, {{0, 1, 0}, {1, 2, 1}, {2, 3, 0}, {3, 4, 0}, {4, 0, 0}}, {}};
        expect_brute_force(b.netlist(), g, 3, 2);
    }
    // pin -> two registers -> l1 -> l2 -> l3 -> RAM address;
    // RAM read -> l4 -> l5 -> pin.
    for (bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "registered read" : "unregistered read");
        BUILDER b;
        CDB_ATOM_OTERM* clock = b.input("clk");
        CDB_ATOM_OTERM* last = b.input("x");
        for (const char* name : {"r1", "r2"}) {
            auto* reg = b.atom<CDB_ATOM_BLV_LCELL_FF>(name, false);
            BUILDER::drive(reg, DB_CLOCK, clock);
            BUILDER::drive(reg, DB_REGIN, last);
            last = BUILDER::out(reg, DB_REG_OUT);
        }
        for (const char* name : {"l1", "l2", "l3"}) last = depth_bound_lut(b, name, last);
        auto* ram = b.atom<CDB_ATOM_BLV_EC>("ram", nullptr, std::string(),
                                            registered ? cdb_make_ram_flags({9}) : cdb_make_ram_flags({}));
        ram->set_address_width(1, CDB_RAM_PORT_A);
        BUILDER::drive(ram, DB_RAM_ADDRESS_A, last);
        BUILDER::drive(ram, DB_RAM_CLOCK_A, clock);
        b.output("y", depth_bound_lut(b, "l5", depth_bound_lut(b, "l4", BUILDER::out(ram, DB_RAM_DATA_OUT_A))));
        // host 0, l1 1, l2 2, l3 3, RAM inputs 4 (pinned), RAM read 5 (pinned),
        // l4 6, l5 7
        const BRUTE_GRAPH g{{0, 1, 1, 1, 0, 1, 1, 1},
                            {{0, 1, 2}, {1, 2, 0}, {2, 3, 0}, {3, 4, 0}, {5, 6, registered}, {6, 7, 0}, {7, 0, 0}},
                            {4, 5}};
        // The address cone splits into single levels; the read and l4, l5
        // keep their three levels, or two when the output register moves
        // between l4 and l5.
        expect_brute_force(b.netlist(), g, 3, registered ? 2 : 3);
    }
}

TEST(SimDepthBound, NoPathAndLoops) {
    {
        BUILDER b;
        const auto bound = sim_retiming_depth_bound(b.netlist());
        ASSERT_TRUE(bound);
        EXPECT_EQ(bound->bound, -1);
        EXPECT_EQ(bound->depth, -1);
    }
    {
        BUILDER b;
        b.output("y", b.input("x"));  // a wire from pin to pin: depth 0
        const auto bound = sim_retiming_depth_bound(b.netlist());
        ASSERT_TRUE(bound);
        EXPECT_EQ(bound->bound, 0);
        EXPECT_EQ(bound->depth, 0);
    }
    {
        BUILDER b;
        auto* l1 = b.atom<CDB_ATOM_BLV_LCELL_COMB>("l1", false);
        auto* l2 = b.atom<CDB_ATOM_BLV_LCELL_COMB>("l2", false);
        BUILDER::drive(l1, DB_DATA_A, b.input("x"));
        BUILDER::drive(l1, DB_DATA_B, BUILDER::out(l2, DB_COMB_OUT));
        BUILDER::drive(l2, DB_DATA_A, BUILDER::out(l1, DB_COMB_OUT));
        b.output("y", BUILDER::out(l2, DB_COMB_OUT));
        std::string error;
        EXPECT_FALSE(sim_retiming_depth_bound(b.netlist(), &error));
        EXPECT_NE(error.find("combinational loop"), std::string::npos) << error;
        EXPECT_TRUE(error.find(" l1 (id ") != std::string::npos || error.find(" l2 (id ") != std::string::npos)
            << error;
    }
}

// On the bench netlists: the depth and the bound of each netlist (as the
// present code finds them, so that a change in either shows here), the same
// depth as the simulator's with no move, and the time the largest takes.
TEST(SimDepthBound, BenchNetlists) {
    const struct {
        const char* file;
        int family;
        int depth, bound;
    } cases[] = {{"mcnc_frisc_k4.blif.gz", 12, 23, 8},
                 {"mcnc_elliptic_k6.blif.gz", 6, 10, 9},
                 {"sha1_k6.blif.gz", 6, 17, 17},
                 {"vga_lcd_k6.blif.gz", 6, 7, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, c.file);
        HDB_NAME_MGR names;
        BLIF_ERROR err;
        auto netlist = blif_import_file(path, c.family, &err, &names);
        ASSERT_TRUE(netlist) << err.to_string();
        const auto t0 = std::chrono::steady_clock::now();
        std::string error;
        const auto bound = sim_retiming_depth_bound(*netlist, &error);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_TRUE(bound) << error;
        std::printf("  %s: depth %d, bound %d (%d tries, %ld passes, %.3f s)\n", c.file, bound->depth, bound->bound,
                    bound->tries, bound->passes, seconds);
        EXPECT_EQ(bound->depth, unit_delay_depth_of(*netlist));
        EXPECT_EQ(bound->depth, c.depth);
        EXPECT_EQ(bound->bound, c.bound);
    }
}

}  // namespace
