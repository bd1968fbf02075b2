// Local rewiring: carrying out swaps (the iteration, the caps, the pairwise
// exchange, the duplication of a shared driver and its refusals, the
// local-optimisation entry and the input copy).
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "tests/ruve/ruve_log_spy.h"
#include "tests/ruve/ruve_rwr_test_support.h"

namespace {

using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::SCOPED_TEMP_CWD;
using ruve_test::TRACE_CAPTURE;
using rwr_test::lut_inputs;
using rwr_test::PAIR;
using rwr_test::stored_mask;

// Keyed by node pointer: a node listed here has a fixed value, and lut_value stops its walk there
// instead of reading a mask.
typedef std::map<const CDB_ATOM_NODE*, bool> VALUES;

// The mask entry of input vector v (bit i: data input i) as the family stores it.
bool mask_entry(int family, uint64_t mask, int v) {
    // Mirrored families store the table back to front over 64 entries. Input vector 63 (all ones)
    // is bit 0 and vector 0 is bit 63, so 0x1 is the AND of six inputs here, but the NOR of six
    // inputs on an unmirrored family.
    const bool mirrored = family == 6 || family == 38 || family == 43 || family == 45 || family == 46;
    return (mask >> (mirrored ? (~v & 63) : v)) & 1u;
}

// The value of a LUT's output with the registers at `values`, read through
// the netlist: sources, constant ties and inverted inputs.
bool lut_value(int family, RUVE_NET_UTIL* util, CDB_ATOM_NODE* node, const VALUES& values) {
    // The input vector is built bit by bit, then looked up once. An input that is absent or
    // unconnected leaves its bit at 0.
    int v = 0;
    for (int i = 0; i < lut_inputs(family); ++i) {
        const CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i), 0);
        if (!iterm || !iterm->is_connected()) continue;
        bool bit = false;
        if (const CDB_ATOM_OTERM* source = iterm->get_source()) {
            const auto known = values.find(source->get_my_node());
            // Recursion ends at nodes found in `values`; any other source is evaluated as a LUT.
            // The registers feeding the pair must therefore all be listed, and the logic between
            // them must have no loop.
            bit = known != values.end() ? known->second : lut_value(family, util, source->get_my_node(), values);
            if (iterm->is_inverted()) bit = !bit;
        } else {
            // A tie has no source: VCC gives 1 and any other tie 0. Inversion is applied to
            // sourced inputs alone.
            bit = iterm->is_vcc();
        }
        if (bit) v |= 1 << i;
    }
    return mask_entry(family, util->get_lutmask(node), v);
}

// Every data input of `node` with a connection is read by its mask.
bool reads_every_connected_input(int family, RUVE_NET_UTIL* util, CDB_ATOM_NODE* node) {
    // An input counts as read if flipping its bit changes the mask entry for at least one vector.
    // With 0x3333333333333333 on family 6 the result follows input B alone, so a connection left
    // on A makes this return false.
    const uint64_t mask = util->get_lutmask(node);
    const int inputs = lut_inputs(family);
    for (int i = 0; i < inputs; ++i) {
        const CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i), 0);
        if (!iterm || !iterm->is_connected()) continue;
        bool read = false;
        for (int v = 0; v < (1 << inputs) && !read; ++v)
            read = mask_entry(family, mask, v) != mask_entry(family, mask, v ^ (1 << i));
        if (!read) return false;
    }
    return true;
}

// The functions of the pair over the 8 assignments of (x, y, z):
// (node_a, node_b) per assignment, node_a read from `a`.
std::vector<std::pair<bool, bool>> pair_function(const PAIR& f, CDB_ATOM_NODE* a) {
    // Bit 0 of m is x, bit 1 is y and bit 2 is z, so m = 3 means x = y = 1 and z = 0. node_b is
    // evaluated through whatever its inputs are connected to now; `a` affects the first value of
    // each pair alone.
    RUVE_NET_UTIL* util = f.api->get_fsyn_net_util();
    std::vector<std::pair<bool, bool>> out;
    for (int m = 0; m < 8; ++m) {
        const VALUES values = {{f.x, bool(m & 1)}, {f.y, bool(m & 2)}, {f.z, bool(m & 4)}};
        out.push_back({lut_value(f.family, util, a, values), lut_value(f.family, util, f.node_b, values)});
    }
    return out;
}

// x AND y, and x AND y AND z, per assignment.
std::vector<std::pair<bool, bool>> and_function() {
    std::vector<std::pair<bool, bool>> out;
    // The first value is true for m = 3 and m = 7, the second for m = 7 alone. The order of m must
    // match the one in pair_function, since the vectors are compared element by element.
    for (int m = 0; m < 8; ++m) out.push_back({(m & 3) == 3, m == 7});
    return out;
}

// Looks at direct connections only: a path through another LUT does not count. That is what tells
// x feeding node_b from x reaching it through node_a.
bool drives(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink) {
    for (CDB_ATOM_ITERM* iterm : sink->get_input_terms())
        if (iterm && iterm->get_source() && iterm->get_source()->get_my_node() == source) return true;
    return false;
}

// Snapshots taken before and after an operation are compared as strings, so a change to any atom
// that the text covers shows up. A failed conversion marks the test as failed but still returns.
std::string netlist_text(CDB_ATOM_NETLIST* nl) {
    std::string text, error;
    EXPECT_TRUE(cdb_netlist_to_text(*nl, &text, &error)) << error;
    return text;
}

// The belvick class with its interface counters at hand.
class COUNTED_RWR : public RUVE_RWR_BLV_STYLE {
public:
    // The pass is started here, so an object can be handed swaps as soon as it is built. The two
    // values that init_pass returns through its arguments are not needed.
    explicit COUNTED_RWR(RUVE_API* api) : RUVE_RWR_BLV_STYLE(api, nullptr) {
        int ni = -1, hci = -1;
        init_pass(0, ni, hci);
    }
    // Presets the counters so that a test can stand at a cap without carrying out that many swaps
    // first.
    void set_done(int swaps, int dups) {
        m_num_swaps_done = swaps;
        m_num_dups_done = dups;
    }
};

// The family-6 swap of the pair: x (node_a.A) <-> node_b.F, with the masks
// the search gives (node_a = y, node_b = node_a AND z AND x).
RUVE_RWR_SWAP and_pair_swap(CDB_ATOM_NODE* node_a, CDB_ATOM_NODE* node_b, CDB_ATOM_ITERM* iterm_ab, double score) {
    RUVE_RWR_SWAP swap;
    // Clearing comes before the assignments: fields not set below, such as `duplicate` and the
    // unused port slots, stay zero.
    std::memset(&swap, 0, sizeof swap);
    swap.node_a = node_a;
    swap.node_b = node_b;
    swap.ports_a[0] = DB_DATA_A;
    // Input F of node_b has no connection in these fixtures, so the exchange moves x over and
    // leaves nothing on node_a's A.
    swap.ports_b[0] = DB_DATA_F;
    swap.num_swaps = 1;
    swap.port_ab = DB_DATA_A;
    swap.iterm_ab = iterm_ab;
    swap.score = score;
    // Family 6 is mirrored: bits 0 and 1 of each nibble stand for vectors such as 63, 62, 59 and
    // 58, which all have input B set. Input B of node_a is y.
    swap.new_mask_a = 0x3333333333333333ull;
    // Bits 0, 4, up to 28 stand for vectors 63, 59, down to 35. They share A, B and F set, which
    // is node_a, node_b's own second input, and x newly on F.
    swap.new_mask_b = 0x0000000011111111ull;
    return swap;
}

TEST(RuveRwrSwaps, OneIterationCarriesOutTheSwapTheSearchFinds) {
    struct ROW {
        int family;
        uint64_t mask_a;
        uint64_t mask_b;
    };
    // Families 27 and 6 get the same two functions, one table being the mirror of the other:
    // node_a = B and node_b = A AND B AND F. For family 12, 0xC000 sets entries 14 and 15, so
    // node_b = B AND C AND D without A, and node_a becomes constant 0.
    const ROW rows[] = {
        {12, 0x0000, 0xC000},
        {27, 0xCCCCCCCCCCCCCCCCull, 0x8888888800000000ull},
        {6, 0x3333333333333333ull, 0x0000000011111111ull},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.family);
        SCOPED_TEMP_CWD cwd(true);
        MSG_CAPTURE capture;
        PAIR f(row.family);
        std::unique_ptr<RUVE_RWR> rwr = f.rwr();
        EXPECT_FALSE(rwr->is_placeholder());
        EXPECT_EQ(rwr->get_gui_name(), "local logic rewiring");
        RUVE_NET_UTIL* util = f.api->get_fsyn_net_util();
        // Fixes the starting function first; without this the later check that node_b's function
        // is kept would prove nothing.
        ASSERT_EQ(pair_function(f, f.node_a), and_function());
        RUVE_RWR_SWAP found;
        // The search is run by hand to pin down the masks. do_iter is not given this result; it
        // must arrive at the same masks itself.
        ASSERT_TRUE(row.family == 12 ? rwr->find_best_swap(f.node_b, &found)
                                     : rwr->find_best_swap_greedy_version(f.node_b, &found));
        ASSERT_EQ(found.new_mask_a, row.mask_a);
        ASSERT_EQ(found.new_mask_b, row.mask_b);
        // Opened after the search by hand, right before the iteration whose lines are checked.
        TRACE_CAPTURE trace;
        EXPECT_EQ(rwr->do_iter(), 1);
        // Both the queue and the set of touched cells must be empty again, or leftovers would
        // carry over into the next iteration.
        EXPECT_TRUE(rwr->get_swaps().empty());
        EXPECT_TRUE(rwr->get_touched_ids().empty());
        EXPECT_EQ(util->get_lutmask(f.node_a), row.mask_a);
        EXPECT_EQ(util->get_lutmask(f.node_b), row.mask_b);
        // On family 12 the new mask of node_a is 0, which reads no input at all, so this holds
        // there only if none of its data inputs is still connected.
        EXPECT_TRUE(reads_every_connected_input(row.family, util, f.node_a));
        EXPECT_TRUE(reads_every_connected_input(row.family, util, f.node_b));
        // node_b's function is kept; x now reaches node_b without node_a's level.
        for (int m = 0; m < 8; ++m) EXPECT_EQ(pair_function(f, f.node_a)[m].second, m == 7) << m;
        EXPECT_TRUE(drives(f.x, f.node_b));
        EXPECT_FALSE(drives(f.x, f.node_a));
        // On the 4-input family node_b no longer reads node_a, which the
        // sweeper then removes.
        EXPECT_EQ(drives(f.node_a, f.node_b), row.family != 12);
        const std::vector<std::string> lines = trace.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "RWR: swaps tried: 1"), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "RWR: dups tried: 0"), lines.end());
        char line[64];
        // The cast keeps the low 32 bits and %.4x pads to at least four digits. The three rows
        // give "c000", "0000" (the set bits of 0x8888888800000000 are all in the upper half) and
        // "11111111".
        std::snprintf(line, sizeof line, "new mask b: %.4x", static_cast<uint32_t>(row.mask_b));
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

TEST(RuveRwrSwaps, SharedDriverIsCopiedIntoItsLab) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    // The second argument gives node_a another reader, f.other_iterm. Rewriting node_a's mask in
    // place would change what that reader sees, hence the copy.
    PAIR f(6, true);
    // The connection into node_b at ratio 0.04: a swap worth the copy.
    f.set(f.a_b, 50, 0.04);
    f.set(f.other_iterm, 5000, 1.0);
    std::unique_ptr<RUVE_RWR> rwr = f.rwr();
    RUVE_RWR_SWAP found;
    ASSERT_TRUE(rwr->find_best_swap_greedy_version(f.node_b, &found));
    ASSERT_TRUE(found.duplicate);
    RUVE_NET_UTIL* util = f.api->get_fsyn_net_util();
    const uint64_t mask_a = util->get_lutmask(f.node_a);
    // Taken before the iteration, so that the count afterwards shows exactly one new atom: the
    // copy, with nothing else added or removed.
    const size_t atoms = f.compile.get_netlist()->size();
    EXPECT_EQ(rwr->do_iter(), 1);
    ASSERT_EQ(f.compile.get_netlist()->size(), atoms + 1);
    // a_b is node_b's input term. It stays where it is and only its source changes, so following
    // it leads to the copy.
    CDB_ATOM_NODE* copy = f.a_b->get_source()->get_my_node();
    ASSERT_NE(copy, f.node_a);
    // node_a keeps its mask and the other fanout; the copy sits in its LAB.
    EXPECT_EQ(util->get_lutmask(f.node_a), mask_a);
    EXPECT_EQ(f.other_iterm->get_source()->get_my_node(), f.node_a);
    RUVE_LOC location;
    ASSERT_TRUE(f.api->get_fsyn_chip_map()->get_node_location(copy->get_id(), &location));
    // Only x and y are compared; the position inside the LAB is left open.
    EXPECT_EQ(std::make_pair(location.x_loc, location.y_loc), std::make_pair(1, 1));
    // Q still loads x AND y in every state; node_b still computes x AND y AND z.
    EXPECT_EQ(pair_function(f, f.node_a), and_function());
    // The second value is node_b's, evaluated through its present connections, so it covers the
    // copy, the moved x and both new masks together.
    for (int m = 0; m < 8; ++m) EXPECT_EQ(pair_function(f, copy)[m].second, m == 7) << m;
    EXPECT_TRUE(drives(f.x, f.node_b));
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// Three disjoint pairs of family 6, 12 atoms: x_i, y_i, node_a_i = x_i AND
// y_i, node_b_i = node_a_i AND y_i (swap caps 2 swaps, 1 duplication).
struct THREE_PAIRS {
    THREE_PAIRS() : compile(6, nullptr) {
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i);
            x[i] = make_ff(nl, 6, "tp|x" + n);
            y[i] = make_ff(nl, 6, "tp|y" + n);
        }
        // 0x8888 sets entries 3, 7, 11 and 15, the vectors with A and B both 1, whatever C and D
        // are. stored_mask brings the pattern into the family's own form.
        const CDB_LUTMASK and_mask(6, stored_mask(6, 0x8888));
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i);
            // The LUTs are made in index order, which the equal-score row of the caps test relies
            // on when it expects pair 0 and then pair 1 in node_a id order.
            a[i] = make_comb(nl, 6, "tp|a" + n);
            b[i] = make_comb(nl, 6, "tp|b" + n);
            connect(x[i], DB_REG_OUT, a[i], DB_DATA_A);
            connect(y[i], DB_REG_OUT, a[i], DB_DATA_B);
            // The term is kept because a swap record has to name the connection from node_a to
            // node_b.
            ab[i] = connect(a[i], DB_COMB_OUT, b[i], DB_DATA_A);
            connect(y[i], DB_REG_OUT, b[i], DB_DATA_B);
            a[i]->set_lutmask(and_mask, false);
            b[i]->set_lutmask(and_mask, false);
        }
        engine.reset(new ruve_timing_test::ENGINE(&compile));
        // The chip map is set up before any location is written to it. The 12 atoms then share
        // location (1, 1) with sub-locations 0 to 11.
        engine->api->init_chip_map(0);
        int sub = 0;
        for (CDB_ATOM_NODE* node : *nl)
            engine->api->get_fsyn_chip_map()->set_node_location(node->get_id(), RUVE_LOC{1, 1, sub++, -1});
        rwr.reset(new COUNTED_RWR(engine->api));
    }
    RUVE_RWR_SWAP swap(int i, double score, bool duplicate = false) const {
        RUVE_RWR_SWAP s = and_pair_swap(a[i], b[i], ab[i], score);
        s.duplicate = duplicate;
        return s;
    }
    // Whether pair i was rewired (node_b reads x directly).
    bool rewired(int i) const { return drives(x[i], b[i]); }

    // Members are destroyed in reverse order: rwr goes before the engine whose api it was given,
    // and the engine before the compile it points to.
    RUVE_HOST_COMPILE compile;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
    CDB_ATOM_NODE *x[3], *y[3], *a[3], *b[3];
    CDB_ATOM_ITERM* ab[3];
    std::unique_ptr<COUNTED_RWR> rwr;
};

TEST(RuveRwrSwaps, CapsTouchedCellsAndOrder) {
    struct ROW {
        const char* name;
        // A function rather than a ready list, because the swaps point to atoms of a THREE_PAIRS
        // that is built anew for each row.
        std::vector<RUVE_RWR_SWAP> (*swaps)(const THREE_PAIRS&);
        int made;
        std::vector<bool> rewired;
        int dups;
    };
    const ROW rows[] = {
        // Equal scores run in node_a id order; the swap cap stops the walk.
        {"swap cap",
         [](const THREE_PAIRS& w) { return std::vector<RUVE_RWR_SWAP>{w.swap(2, 1.0), w.swap(0, 1.0), w.swap(1, 1.0)}; },
         2,
         {true, true, false},
         0},
        // The second duplicating swap is skipped, the later plain one made.
        {"duplication cap",
         [](const THREE_PAIRS& w) {
             // Walked by falling score: pair 0 uses the one duplication allowed, pair 1 would need
             // a second and is passed over, and pair 2 needs none. That makes 2 swaps and 1
             // duplication.
             return std::vector<RUVE_RWR_SWAP>{w.swap(0, 3.0, true), w.swap(1, 2.0, true), w.swap(2, 1.0)};
         },
         2,
         {true, false, true},
         1},
        // Of two swaps that share node_b of pair 0, the better one is made.
        {"shared cell",
         [](const THREE_PAIRS& w) {
             // The chained swap has b[0] as its node_a, while the swap of pair 0 has b[0] as its
             // node_b. Score 2.0 goes first and touches b[0], so the chained one with 1.0 is
             // refused.
             RUVE_RWR_SWAP chained = w.swap(1, 1.0);
             chained.node_a = w.b[0];
             return std::vector<RUVE_RWR_SWAP>{chained, w.swap(0, 2.0)};
         },
         1,
         {true, false, false},
         0},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        SCOPED_TEMP_CWD cwd(true);
        MSG_CAPTURE capture;
        THREE_PAIRS w;
        ASSERT_EQ(w.compile.get_netlist()->size(), 12u);
        // The expected results of the rows are worked out for exactly these caps, so the test
        // stops here if they differ.
        ASSERT_EQ(w.rwr->get_max_swaps(), 2);
        ASSERT_EQ(w.rwr->get_max_dups(), 1);
        // The queue is filled directly, without the search. Insertion order must not matter: the
        // first row inserts pairs 2, 0, 1 and expects 0 and 1 to be made.
        for (const RUVE_RWR_SWAP& s : row.swaps(w)) w.rwr->get_swaps().insert(s);
        TRACE_CAPTURE trace;
        EXPECT_EQ(w.rwr->perform_swap(), row.made);
        // The outer parentheses keep the macro from splitting the braced list at its commas.
        EXPECT_EQ((std::vector<bool>{w.rewired(0), w.rewired(1), w.rewired(2)}), row.rewired);
        // Swaps passed over are not counted: in the duplication row two duplicating swaps are
        // queued, yet the line reads 1.
        EXPECT_EQ(trace.lines_starting_with("RWR: "),
                  (std::vector<std::string>{"RWR: swaps tried: " + std::to_string(row.made),
                                            "RWR: dups tried: " + std::to_string(row.dups)}));
        // The queue is emptied even if the cap ended the walk early; the swap left over in the
        // first row is dropped, not kept for later.
        EXPECT_TRUE(w.rwr->get_swaps().empty());
        EXPECT_TRUE(w.rwr->get_touched_ids().empty());
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

TEST(RuveRwrSwaps, RefusedCopyLeavesTheNetlistAsItWas) {
    struct ROW {
        const char* name;
        int family;
        void (*prepare)(PAIR&);
        bool made;
    };
    const ROW rows[] = {
        {"kesmin, no obstacle", 51, [](PAIR&) {}, true},
        {"kesmin, data C as carry-in", 51,
         [](PAIR& f) {
             // The flag and the carry-in connection are set together: this row is about a node_a
             // whose data C input is taken as carry-in.
             f.node_a->set_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
             connect(f.z, DB_REG_OUT, f.node_a, DB_CARRY_IN);
         },
         false},
        {"kesmin, INVERTA connected", 51, [](PAIR& f) { connect(f.z, DB_REG_OUT, f.node_a, DB_INVERTA); }, false},
        {"host refuses the copy", 6, [](PAIR& f) { f.engine->env->m_refused_duplicates.insert(f.node_a->get_id()); },
         false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        SCOPED_TEMP_CWD cwd(true);
        MSG_CAPTURE capture;
        PAIR f(row.family, true);
        // The obstacle goes in before the snapshot is taken, so it is part of the text that a
        // refused swap must leave unchanged.
        row.prepare(f);
        std::unique_ptr<RUVE_RWR> rwr = f.rwr();
        RUVE_NET_UTIL* util = f.api->get_fsyn_net_util();
        // A swap that needs the copy and keeps both masks.
        RUVE_RWR_SWAP swap;
        // num_swaps stays 0, so no inputs are exchanged. With both masks kept as well, the copy is
        // the one thing this swap asks for.
        std::memset(&swap, 0, sizeof swap);
        swap.node_a = f.node_a;
        swap.node_b = f.node_b;
        swap.port_ab = DB_DATA_A;
        swap.iterm_ab = f.a_b;
        swap.duplicate = true;
        swap.new_mask_a = util->get_lutmask(f.node_a);
        swap.new_mask_b = util->get_lutmask(f.node_b);
        const std::string before = netlist_text(f.compile.get_netlist());
        EXPECT_EQ(rwr->do_swap(swap), row.made);
        if (row.made) {
            EXPECT_NE(f.a_b->get_source()->get_my_node(), f.node_a);
        } else {
            // Comparing the whole text also catches a copy that was begun and then left half
            // connected.
            EXPECT_EQ(netlist_text(f.compile.get_netlist()), before);
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
    // The iteration does not count a swap whose copy the host refuses.
    SCOPED_TEMP_CWD cwd(true);
    PAIR f(6, true);
    // The connection into node_b at ratio 0.04: a swap worth the copy.
    f.set(f.a_b, 50, 0.04);
    f.set(f.other_iterm, 5000, 1.0);
    // The host's refusals are listed by the id of the atom to be copied, here node_a.
    f.engine->env->m_refused_duplicates.insert(f.node_a->get_id());
    std::unique_ptr<RUVE_RWR> rwr = f.rwr();
    const std::string before = netlist_text(f.compile.get_netlist());
    TRACE_CAPTURE trace;
    EXPECT_EQ(rwr->do_iter(), 0);
    EXPECT_EQ(netlist_text(f.compile.get_netlist()), before);
    // The count covers swaps that succeeded, so a refused copy gives 0 despite the word "tried".
    EXPECT_EQ(trace.lines_starting_with("RWR: swaps tried"), std::vector<std::string>{"RWR: swaps tried: 0"});
}

TEST(RuveRwrSwaps, PairsExchangeSignalsConstantsAndFlags) {
    // A mask that reads all six inputs, so that no moved input is removed.
    const uint64_t all_inputs = 0x6996966996696996ull;
    struct ROW {
        const char* name;
        DB_INPUT_PORT_TYPE port_a;
        DB_INPUT_PORT_TYPE port_b;
    };
    // The ports are node_a's and node_b's. E exists on neither LUT. C is tied to VCC on node_a,
    // while node_b has no D. In the last row x, inverted and on a delay chain, changes places with
    // the plain z.
    const ROW rows[] = {
        {"both absent", DB_DATA_E, DB_DATA_E},
        {"VCC tie onto a missing term", DB_DATA_C, DB_DATA_D},
        {"flags travel with their signal", DB_DATA_A, DB_DATA_B},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        SCOPED_TEMP_CWD cwd(true);
        MSG_CAPTURE capture;
        PAIR f(6);
        // The tie and the flags are set up for all rows; each row then checks the ports that it
        // exchanges.
        CDB_ATOM_ITERM* tie = f.node_a->add_input_term(DB_DATA_C, 0);
        tie->set_vcc();
        f.x_a->set_invert();
        f.x_a->set_connected_to_delay_chain(DB_PAD_TO_CORE, true);
        std::unique_ptr<RUVE_RWR> rwr = f.rwr();
        RUVE_RWR_SWAP swap;
        std::memset(&swap, 0, sizeof swap);
        swap.node_a = f.node_a;
        swap.node_b = f.node_b;
        swap.ports_a[0] = row.port_a;
        swap.ports_b[0] = row.port_b;
        swap.num_swaps = 1;
        swap.port_ab = DB_DATA_A;
        swap.iterm_ab = f.a_b;
        swap.new_mask_a = all_inputs;
        swap.new_mask_b = all_inputs;
        const std::string before = netlist_text(f.compile.get_netlist());
        ASSERT_TRUE(rwr->do_swap(swap));
        CDB_ATOM_ITERM* on_a = f.node_a->get_input_term_by_type(row.port_a, 0);
        CDB_ATOM_ITERM* on_b = f.node_b->get_input_term_by_type(row.port_b, 0);
        if (row.port_a == DB_DATA_E) {
            // Exchanging two absent terms must not create any: both stay null, and the other
            // connections remain.
            EXPECT_EQ(on_a, nullptr);
            EXPECT_EQ(on_b, nullptr);
            EXPECT_TRUE(drives(f.x, f.node_a) && drives(f.y, f.node_a) && drives(f.z, f.node_b));
        } else if (row.port_a == DB_DATA_C) {
            ASSERT_NE(on_b, nullptr);
            EXPECT_TRUE(on_b->is_vcc());
            ASSERT_NE(on_a, nullptr);
            // node_a's term survives as an unconnected one, since node_b had nothing to give back
            // for the tie.
            EXPECT_FALSE(on_a->is_connected());
        } else {
            ASSERT_NE(on_b, nullptr);
            ASSERT_NE(on_a, nullptr);
            EXPECT_EQ(on_b->get_source()->get_my_node(), f.x);
            EXPECT_TRUE(on_b->is_inverted());
            EXPECT_TRUE(on_b->is_connected_to_delay_chain(DB_PAD_TO_CORE));
            EXPECT_EQ(on_a->get_source()->get_my_node(), f.z);
            // The flags must leave node_a along with x. If they stayed behind, z would arrive
            // inverted and node_a would compute something else.
            EXPECT_FALSE(on_a->is_inverted());
            EXPECT_FALSE(on_a->is_connected_to_delay_chain(DB_PAD_TO_CORE));
        }
        EXPECT_EQ(f.api->get_fsyn_net_util()->get_lutmask(f.node_b), all_inputs);
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// Inverted terms between the pair.  node_b reading node_a through an
// inverted term offers no candidate (the chart would take node_a's output as
// it is); a signal that both LUTs read, once inverted, is no common input.
// One iteration keeps node_b's function over (x, y, z) either way.
TEST(RuveRwrSwaps, InvertedTermsKeepNodeBsFunction) {
    struct ROW {
        const char* what;
        void (*prepare)(PAIR&);
        uint64_t pattern_b;  // node_b's mask over inputs 0-3, natural order
        int swaps;
    };
    // 0x8888 is A AND B on the values after inversion, so the first row is NOT node_a AND z. In
    // 0xF8F8 the nibbles with C = 0 are 8 (A AND B) and those with C = 1 are F (constant 1); C
    // carries NOT x, which gives (node_a AND z) OR NOT x.
    const ROW rows[] = {
        {"node_a read inverted", [](PAIR& f) { f.a_b->set_invert(); }, 0x8888, 0},
        // node_b = (node_a AND z) OR NOT x, with x on node_b's input C inverted:
        // a swap is still found, without x as a common input.
        {"x read by both, inverted on node_b",
         [](PAIR& f) { connect(f.x, DB_REG_OUT, f.node_b, DB_DATA_C)->set_invert(); }, 0xF8F8, 1},
    };
    for (int family : {12, 27, 6})
        for (const ROW& row : rows) {
            SCOPED_TRACE(std::to_string(family) + " " + row.what);
            SCOPED_TEMP_CWD cwd(true);
            MSG_CAPTURE capture;
            PAIR f(family);
            row.prepare(f);
            // Written after prepare, because the second row's pattern uses the input C that
            // prepare connects.
            f.node_b->set_lutmask(CDB_LUTMASK(lut_inputs(family), stored_mask(family, row.pattern_b)), false);
            std::vector<bool> before;
            // Only node_b's value is recorded. node_a's function may change in a swap, as long as
            // node_b's result stays the same.
            for (const auto& values : pair_function(f, f.node_a)) before.push_back(values.second);
            std::unique_ptr<RUVE_RWR> rwr = f.rwr();
            EXPECT_EQ(rwr->do_iter(), row.swaps);
            std::vector<bool> after;
            for (const auto& values : pair_function(f, f.node_a)) after.push_back(values.second);
            EXPECT_EQ(after, before);
            EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        }
}

TEST(RuveRwrSwaps, RetimingAwareIterationsComputeSkewsFirst) {
    SCOPED_TEMP_CWD cwd(true);
    PAIR f(6);
    RUVE_ALGORITHM_PARAMETERS parameters;
    parameters.read_parameters_from_string("RTM_AWARE=1");
    // The parameters are passed by address and declared earlier, so they outlive the object.
    std::unique_ptr<RUVE_RWR> rwr = f.rwr(&parameters);
    ASSERT_TRUE(rwr->is_retiming_aware());
    TRACE_CAPTURE trace;
    for (int iteration = 1; iteration <= 2; ++iteration) {
        rwr->do_iter();
        // The capture spans both iterations, so the count grows from 1 to 2: the skews are
        // computed anew in each iteration, not just once.
        EXPECT_EQ(trace.lines_starting_with("**** ALL SKEWS ****").size(), size_t(iteration));
    }
}

TEST(RuveRwrSwaps, LocalOptimizationEntry) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    PAIR f(6, true);
    COUNTED_RWR rwr(f.api);
    // Called once ahead of all the steps; the steps themselves change only the counters, the
    // refusals and the touched set.
    rwr.init_iteration_for_local_optimization();
    RUVE_RWR_SWAP swap = and_pair_swap(f.node_a, f.node_b, f.a_b, 1.0);
    RUVE_RWR_SWAP dup_swap = swap;
    dup_swap.duplicate = true;
    // node_b counts as touched from the start, which makes the first step fail although no cap is
    // reached.
    std::set<int> touched = {f.node_b->get_id()};
    const std::string prefix = "RUVE_RWR: ";
    struct STEP {
        const RUVE_RWR_SWAP* swap;
        int swaps_done, dups_done;
        bool refuse_copy;
        int result;
        std::vector<std::string> lines;
    };
    // Read from the object, so the steps stand exactly at the caps whatever their values are.
    const int max_swaps = rwr.get_max_swaps(), max_dups = rwr.get_max_dups();
    // The steps build on each other: a touched cell, the duplication cap, the swap cap, a copy
    // refused by the host, and at last a plain swap that succeeds. The last one repeats the first
    // with the same counters and an empty touched set.
    const STEP steps[] = {
        {&swap, 0, 0, false, 0, {"Warning - could not perform requested optimization; touched_id violation"}},
        {&dup_swap, 0, max_dups, false, 0, {"Warning - could not perform requested optimization; reached max dups to try"}},
        {&swap, max_swaps, 0, false, 0, {"Warning - could not perform requested optimization; reached max swaps to try"}},
        {&dup_swap, 0, 0, true, 0, {"will perform requested optimization", "Warning - do_swap() returned FALSE"}},
        {&swap, 0, 0, false, 1, {"will perform requested optimization", "done swap!"}},
    };
    for (const STEP& step : steps) {
        SCOPED_TRACE(step.lines.back());
        rwr.set_done(step.swaps_done, step.dups_done);
        if (step.refuse_copy) f.engine->env->m_refused_duplicates.insert(f.node_a->get_id());
        TRACE_CAPTURE trace;
        // The entry takes a non-const pointer. Both records are non-const objects, so casting away
        // the const added by STEP is valid.
        EXPECT_EQ(rwr.perform_local_optimization(f.a_b, const_cast<RUVE_RWR_SWAP*>(step.swap), &touched), step.result);
        std::vector<std::string> want;
        for (const std::string& line : step.lines) want.push_back(prefix + line);
        EXPECT_EQ(trace.lines_starting_with(prefix), want);
        f.engine->env->m_refused_duplicates.clear();
        // Without this node_b's id would remain in the set and the last step would be refused just
        // like the first. After the success the set is kept for the check below.
        if (step.result == 0) touched.clear();
    }
    // The successful swap must add the ids of both of its cells.
    EXPECT_EQ(touched, (std::set<int>{f.node_a->get_id(), f.node_b->get_id()}));
    // set_done put both counters back to 0 before the last step, so they show that step alone: one
    // swap, no duplication.
    EXPECT_EQ(rwr.get_num_swaps_done(), 1);
    EXPECT_EQ(rwr.get_num_dups_done(), 0);
    EXPECT_TRUE(drives(f.x, f.node_b));
    // Each null argument is reported on its own, in argument order, and the call returns 0. The
    // list covers the whole test, so the earlier steps raised no internal error.
    EXPECT_EQ(rwr.perform_local_optimization(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"local_iterm", "opt_info", "touched_ids"}));
}

TEST(RuveRwrSwaps, InputCopyCarriesEverySetting) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    PAIR f(6);
    // Made without a netlist and then handed to insert_atom, which is given x as well.
    CDB_ATOM_NODE* to = make_ff(nullptr, 6, "rw|to");
    f.api->insert_atom(to, f.x, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true, nullptr);
    // x: load data used as both asynchronous and synchronous data, an
    // inverted clock enable on a delay chain, a GND-tied clear, a global clock.
    CDB_ATOM_ITERM* data = connect(f.y, DB_REG_OUT, f.x, DB_ASYNCH_DATA);
    // One term with two usages: the copy has to carry both, not just the port it was created for.
    data->set_usage_as(DB_SYNCH_DATA);
    CDB_ATOM_ITERM* enable = connect(f.y, DB_REG_OUT, f.x, DB_CLOCK_ENABLE);
    enable->set_invert();
    enable->set_connected_to_delay_chain(DB_PAD_TO_CORE, true);
    enable->set_delay_chain_index(DB_PAD_TO_CORE, 3);
    enable->set_user_delay_chain(DB_PAD_TO_CORE, true);
    f.x->add_input_term(DB_CLEAR, 0)->set_gnd();
    f.x->get_input_term_by_type(DB_CLOCK, 0)->set_global_type(4);

    RUVE_API* api = f.api;
    // The interface is replaced by a logging one so that the spy sees each change made by
    // duplicate_iterm.
    RUVE_CDB_INTERFACE* saved = api->m_fsyn_cdb_interface;
    ruve_test::RUVE_LOG_SPY spy(api);
    RUVE_CDB_INTERFACE logging(true, &spy);
    api->m_fsyn_cdb_interface = &logging;
    std::unique_ptr<RUVE_RWR> rwr = f.rwr();
    // x has the first four ports. It has no DB_SYNCH_CLEAR, which tests the case with nothing to
    // copy.
    for (DB_INPUT_PORT_TYPE port : {DB_ASYNCH_DATA, DB_CLOCK_ENABLE, DB_CLEAR, DB_CLOCK, DB_SYNCH_CLEAR})
        rwr->duplicate_iterm(f.x, to, port);
    // Put back before the end of the test: `logging` and `spy` are destroyed before the fixture,
    // and the api would otherwise be left with a dangling pointer.
    api->m_fsyn_cdb_interface = saved;

    const CDB_ATOM_ITERM* d = to->get_input_term_by_type(DB_ASYNCH_DATA, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->is_used_as(DB_ASYNCH_DATA) && d->is_used_as(DB_SYNCH_DATA));
    // The copy hangs on the same output terminal as the original, not merely on the same driving
    // cell.
    EXPECT_EQ(d->get_source(), data->get_source());
    const CDB_ATOM_ITERM* e = to->get_input_term_by_type(DB_CLOCK_ENABLE, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->get_source(), enable->get_source());
    EXPECT_TRUE(e->is_inverted());
    EXPECT_TRUE(e->is_connected_to_delay_chain(DB_PAD_TO_CORE));
    EXPECT_EQ(e->get_delay_chain_index(DB_PAD_TO_CORE), 3);
    EXPECT_TRUE(e->has_user_delay_chain(DB_PAD_TO_CORE));
    const CDB_ATOM_ITERM* c = to->get_input_term_by_type(DB_CLEAR, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->is_gnd());
    const CDB_ATOM_ITERM* k = to->get_input_term_by_type(DB_CLOCK, 0);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->get_source(), f.x->get_input_term_by_type(DB_CLOCK, 0)->get_source());
    EXPECT_EQ(k->get_global_type(), 4);
    // A port the source cell does not have makes nothing.
    EXPECT_EQ(to->get_input_term_by_type(DB_SYNCH_CLEAR, 0), nullptr);
    // Every setting is logged.
    const std::vector<std::string> names = spy.names();
    // Checks that each name occurs at least once, not how often or in what order. The ":GND" entry
    // comes from the tied clear, which has no source to connect.
    for (const char* name : {"log_create_iterm", "log_set_usage_as", "log_add_connection", "log_add_connection:GND",
                             "log_set_global", "log_set_invert", "log_reset_delay_chain",
                             "log_set_connected_to_delay_chain", "log_set_delay_chain_index",
                             "log_set_user_delay_chain"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

}  // namespace
