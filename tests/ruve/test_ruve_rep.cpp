// Logic replication: the family classes with their parameters, the family
// predicates, the bin grid and the names.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_rep.h"
#include "db/ruve/ruve_version.h"
#include "tests/ruve/ruve_parameter_table.h"
#include "tests/ruve/ruve_rep_test_support.h"

namespace {

using ruve_test::DETACHED_ATOMS;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::TRACE_CAPTURE;

using rep_test::make_rep;

// A one-LUT netlist of the family with its engine; `width` columns when given.
struct REP_WORLD {
    // The LUT goes into the netlist before the engine is built on it, and the chip map is set up
    // last, so a REP made from this world finds a netlist, an engine and an allocated map.
    explicit REP_WORLD(int family, int width = 0) : compile(family, nullptr) {
        make_comb(compile.get_netlist(), family, "rep|lut");
        engine.reset(new ruve_timing_test::ENGINE(&compile));
        // The width has to be in the environment before init_chip_map runs, because the map takes
        // its size from there. A given width therefore forces a new map even if the engine already
        // has one; without a width the map is made only when missing.
        if (width > 0) engine->env->m_chip_width = width;
        if (width > 0 || !engine->api->get_fsyn_chip_map()) engine->api->init_chip_map(0);
        RUVE_CHIP_MAP* map = engine->api->get_fsyn_chip_map();
        // A map can exist without its storage. Tests below read its size and write node locations
        // into it, so it is allocated here once and left alone if that was already done.
        if (map && !map->is_allocated()) map->alloc_and_init_chip_map();
    }
    RUVE_API* api() const { return engine->api; }
    // Declared before engine, so it is destroyed after it: the engine was given a pointer to this
    // object.
    RUVE_HOST_COMPILE compile;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
};

// ---------------------------------------------------------------------------
// Classes and parameters
// ---------------------------------------------------------------------------

// Each family's REP holds what the key table gives the family when no key
// is given ("25 (27: 8; 51: 10)": 8 on family 27), and says so in its trace.
TEST(RuveRepFrame, FamilyRowsNamesAndDefaults) {
    struct ROW {
        int family;
        int mm, lm;
        double lp;
        int im;
        double ip, wp;
    };
    std::vector<ROW> rows;
    for (int family : ruve_supported_families()) {
        // Looks up one key's default for this family. The table hands out numbers as double, so
        // the integer parameters are cast where the row is built.
        auto key = [family](const char* name) { return ruve_test::table_default("REP", name, family); };
        rows.push_back({family, int(key("MM")), int(key("LM")), key("LP"), int(key("IM")), key("IP"), key("WP")});
    }
    for (const ROW& row : rows) {
        // The flag may change only the reported flag itself and the GUI name; the numbers are
        // expected to be the same row both times.
        for (bool with_registers : {false, true}) {
            SCOPED_TRACE(std::to_string(row.family) + (with_registers ? " with registers" : ""));
            MSG_CAPTURE capture;
            REP_WORLD world(row.family);
            // Starts before the REP is made, because the parameter lines are written while it is
            // being constructed.
            TRACE_CAPTURE trace;
            std::unique_ptr<RUVE_REP> rep = make_rep(row.family, world.api(), nullptr, with_registers);
            EXPECT_EQ(rep->get_max_moves(), row.mm);
            EXPECT_EQ(rep->get_min_le_usage(), row.lm);
            EXPECT_DOUBLE_EQ(rep->get_le_usage_penalty(), row.lp);
            EXPECT_EQ(rep->get_min_lab_input_usage(), row.im);
            EXPECT_DOUBLE_EQ(rep->get_lab_input_usage_penalty(), row.ip);
            EXPECT_DOUBLE_EQ(rep->get_lab_wide_input_penalty(), row.wp);
            EXPECT_EQ(rep->get_shortname(), "REP");
            EXPECT_EQ(rep->get_gui_name(), with_registers ? "logic and register replication" : "logic replication");
            EXPECT_EQ(rep->get_with_registers(), with_registers);
            EXPECT_FALSE(rep->is_placeholder());
            EXPECT_EQ(rep->get_pc_lab_size(), 16);
            EXPECT_FALSE(rep->get_post_clustering_mode());
            EXPECT_EQ(rep->get_pc_max_ops(), -1);
            EXPECT_DOUBLE_EQ(rep->get_pc_max_lab_usage(), 1.0);
            EXPECT_FALSE(rep->get_pc_strict_checks());

            RUVE_CHIP_MAP* map = world.api()->get_fsyn_chip_map();
            ASSERT_NE(map, nullptr);
            EXPECT_EQ(rep->get_max_x(), map->get_width());
            EXPECT_EQ(rep->get_max_y(), map->get_height());
            std::vector<std::string> lines = trace.lines();
            const std::string size_line =
                "max chip size x, y: " + std::to_string(map->get_width()) + ", " + std::to_string(map->get_height());
            // Drops whatever was traced ahead of the size line. If that line is absent, find
            // returns end and everything is erased, so the assertion that follows stops the test
            // instead of comparing unrelated lines.
            lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), size_line));
            ASSERT_FALSE(lines.empty()) << "no chip size line";
            char buf[64];
            // The %f format prints six decimals, as std::to_string does for the other two
            // penalties, so 0.8 is expected as 0.800000.
            std::snprintf(buf, sizeof buf, "parameter LE usage penalty = %f", row.lp);
            EXPECT_EQ(lines, (std::vector<std::string>{
                                 size_line, "parameter max moves = " + std::to_string(row.mm),
                                 "parameter min LE usage = " + std::to_string(row.lm), buf,
                                 "parameter min lab input usage = " + std::to_string(row.im),
                                 std::string("parameter lab input usage penalty = ") + std::to_string(row.ip),
                                 std::string("parameter lab wide input penalty = ") + std::to_string(row.wp),
                                 "PC REP: max operations per iteration: INFINITY", "PC REP: max LAB usage: 1.000000",
                                 "PC REP STRICT CHECKS are set to FALSE"}));

            // A negative value means not given. From -1 everywhere, init_algo fills in 1, 0, 0.0
            // and 1, and start_pass fills in 2 and 2; the second half of the check passes real
            // values and expects them back unchanged.
            int np = -1, icp = -1, ni = -1, hci = -1;
            double fom = -1.0;
            int restore = -1;
            rep->init_algo(np, icp, fom, restore);
            EXPECT_EQ(np, 1);
            EXPECT_EQ(icp, 0);
            EXPECT_DOUBLE_EQ(fom, 0.0);
            EXPECT_EQ(restore, 1);
            rep->start_pass(0, ni, hci);
            EXPECT_EQ(ni, 2);
            EXPECT_EQ(hci, 2);
            // Values already given stay.
            np = 4, icp = 1, fom = 2.5, restore = 0, ni = 5, hci = 3;
            rep->init_algo(np, icp, fom, restore);
            rep->start_pass(1, ni, hci);
            // Compares all six values in one go, widened to double, so a failure prints the whole
            // group. The restore value 0 and the icp value 1 differ from the defaults, which shows
            // that zero counts as given.
            EXPECT_EQ(std::vector<double>({double(np), double(icp), fom, double(restore), double(ni), double(hci)}),
                      std::vector<double>({4, 1, 2.5, 0, 5, 3}));
            // The streamed text is evaluated only when the expectation fails, so front is not
            // called on an empty list in a passing run.
            EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        }
    }
}

// Every key of REP's rows with a number for a default, on every family: the
// value the object reads is the table's for the family, given nothing; and
// the value given, given one.
TEST(RuveRepFrame, EveryFamilyReadsTheKeyTable) {
    // Maps each key to the getter that shows what the object holds for it. Integers and flags are
    // widened to double so that one comparison serves them all; a flag that is off compares equal
    // to a table default of 0.
    const std::map<std::string, std::function<double(const RUVE_REP&)>> held = {
        {"MM", [](const RUVE_REP& r) { return r.get_max_moves(); }},
        {"LM", [](const RUVE_REP& r) { return r.get_min_le_usage(); }},
        {"LP", [](const RUVE_REP& r) { return r.get_le_usage_penalty(); }},
        {"IM", [](const RUVE_REP& r) { return r.get_min_lab_input_usage(); }},
        {"IP", [](const RUVE_REP& r) { return r.get_lab_input_usage_penalty(); }},
        {"WP", [](const RUVE_REP& r) { return r.get_lab_wide_input_penalty(); }},
        {"PC_MODE", [](const RUVE_REP& r) { return r.get_post_clustering_mode(); }},
        {"PC_MAX_OPS", [](const RUVE_REP& r) { return r.get_pc_max_ops(); }},
        {"PC_MAX_LAB_USAGE", [](const RUVE_REP& r) { return r.get_pc_max_lab_usage(); }},
        {"PC_STRICT_CHECKS", [](const RUVE_REP& r) { return r.get_pc_strict_checks(); }},
    };
    // Guards the map above against falling behind: a new key with a number for its default fails
    // here until a getter is added for it.
    for (const std::string& key : ruve_test::keys_with_number_defaults("REP"))
        EXPECT_TRUE(held.count(key)) << "REP " << key << ": a row this test does not compare";
    for (int family : ruve_supported_families()) {
        MSG_CAPTURE capture;
        REP_WORLD world(family);
        std::unique_ptr<RUVE_REP> rep = make_rep(family, world.api(), nullptr);
        for (const auto& key : held)
            EXPECT_DOUBLE_EQ(key.second(*rep), ruve_test::table_default("REP", key.first.c_str(), family))
                << "family " << family << " REP " << key.first;
        // A value given wins over the family's own.
        RUVE_ALGORITHM_PARAMETERS given;
        // Gives one integer, one penalty and one post-clustering value, and only these three are
        // compared. The object is a second one on the same engine, so the first, made without
        // parameters, does not influence it.
        given.read_parameters_from_string("LM=3:WP=0.25:PC_MAX_OPS=7");
        std::unique_ptr<RUVE_REP> set = make_rep(family, world.api(), &given);
        EXPECT_EQ(set->get_min_le_usage(), 3) << family;
        EXPECT_DOUBLE_EQ(set->get_lab_wide_input_penalty(), 0.25) << family;
        EXPECT_EQ(set->get_pc_max_ops(), 7) << family;
        EXPECT_TRUE(capture.internal_errors().empty()) << family << ": " << error_texts(capture).front();
    }
}

TEST(RuveRepFrame, RunParametersOverrideTheFamilyRow) {
    struct ROW {
        int family;
        const char* parameters;
        int mm;
        double lp;
        bool pc_mode;
        int pc_max_ops;
        double pc_usage;
        bool strict;
        // The post-clustering lines, in order.
        std::vector<std::string> pc_lines;
    };
    // The rows pin down several edge cases. PC_MAX_OPS=-5 is held as -5 yet traced as INFINITY,
    // just like the default -1. PC_STRICT_CHECKS=1 turns the checks on while 2 leaves them off, so
    // the value is not read as nonzero means true. The number 1e999 overflows a double and is
    // treated like nan and -inf: the default 1.0 stays and a warning quotes the text as it was
    // given.
    const ROW rows[] = {
        {51, "MM=7:LP=0.25", 7, 0.25, false, -1, 1.0, false,
         {"PC REP: max operations per iteration: INFINITY", "PC REP: max LAB usage: 1.000000",
          "PC REP STRICT CHECKS are set to FALSE"}},
        {12, "PC_MODE=0", 100, 0.8, false, -1, 1.0, false,
         {"PC REP: max operations per iteration: INFINITY", "PC REP: max LAB usage: 1.000000",
          "PC REP STRICT CHECKS are set to FALSE"}},
        {27, "PC_MODE=1:PC_MAX_OPS=3:PC_MAX_LAB_USAGE=0.9:PC_STRICT_CHECKS=1", 100, 1.0, true, 3, 0.9, true,
         {"REP is running in POST CLUSTERING MODE ! ! !", "PC REP: max operations per iteration: 3",
          "PC REP: max LAB usage: 0.900000", "PC REP STRICT CHECKS are set to TRUE"}},
        {6, "PC_MAX_OPS=-5:PC_STRICT_CHECKS=2", 100, 0.8, false, -5, 1.0, false,
         {"PC REP: max operations per iteration: INFINITY", "PC REP: max LAB usage: 1.000000",
          "PC REP STRICT CHECKS are set to FALSE"}},
        // A huge usage is kept (no cap); one that is not a finite number is
        // ignored with a warning.
        {6, "PC_MAX_LAB_USAGE=1e10", 100, 0.8, false, -1, 1e10, false,
         {"PC REP: max operations per iteration: INFINITY", "PC REP: max LAB usage: 10000000000.000000",
          "PC REP STRICT CHECKS are set to FALSE"}},
        {6, "PC_MAX_LAB_USAGE=nan", 100, 0.8, false, -1, 1.0, false,
         {"PC REP: max operations per iteration: INFINITY",
          "PC REP: warning: PC_MAX_LAB_USAGE=nan ignored (not a finite number)", "PC REP: max LAB usage: 1.000000",
          "PC REP STRICT CHECKS are set to FALSE"}},
        {46, "PC_MAX_LAB_USAGE=1e999", 100, 0.8, false, -1, 1.0, false,
         {"PC REP: max operations per iteration: INFINITY",
          "PC REP: warning: PC_MAX_LAB_USAGE=1e999 ignored (not a finite number)", "PC REP: max LAB usage: 1.000000",
          "PC REP STRICT CHECKS are set to FALSE"}},
        {27, "PC_MAX_LAB_USAGE=-inf", 100, 1.0, false, -1, 1.0, false,
         {"PC REP: max operations per iteration: INFINITY",
          "PC REP: warning: PC_MAX_LAB_USAGE=-inf ignored (not a finite number)", "PC REP: max LAB usage: 1.000000",
          "PC REP STRICT CHECKS are set to FALSE"}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.parameters);
        REP_WORLD world(row.family);
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string(row.parameters);
        TRACE_CAPTURE trace;
        std::unique_ptr<RUVE_REP> rep = make_rep(row.family, world.api(), &parameters);
        EXPECT_EQ(rep->get_max_moves(), row.mm);
        EXPECT_DOUBLE_EQ(rep->get_le_usage_penalty(), row.lp);
        EXPECT_EQ(rep->get_post_clustering_mode(), row.pc_mode);
        EXPECT_EQ(rep->get_pc_max_ops(), row.pc_max_ops);
        EXPECT_DOUBLE_EQ(rep->get_pc_max_lab_usage(), row.pc_usage);
        EXPECT_EQ(rep->get_pc_strict_checks(), row.strict);
        // The banner does not begin with PC REP, so it is fetched separately and put in front.
        // With the mode off there is no banner and the insertion adds nothing, which means a stray
        // banner also fails the comparison.
        std::vector<std::string> pc_lines = trace.lines_starting_with("PC REP");
        const std::vector<std::string> banner = trace.lines_starting_with("REP is running");
        pc_lines.insert(pc_lines.begin(), banner.begin(), banner.end());
        EXPECT_EQ(pc_lines, row.pc_lines);
    }
    // MM and LP overridden on kesmin; the rest of its row stays.
    REP_WORLD world(51);
    RUVE_ALGORITHM_PARAMETERS parameters;
    parameters.read_parameters_from_string("MM=7:LP=0.25");
    std::unique_ptr<RUVE_REP> rep = make_rep(51, world.api(), &parameters);
    EXPECT_EQ(rep->get_max_moves(), 7);
    EXPECT_DOUBLE_EQ(rep->get_le_usage_penalty(), 0.25);
    EXPECT_EQ(rep->get_min_le_usage(), ruve_test::table_default("REP", "LM", 51));
    EXPECT_EQ(rep->get_min_lab_input_usage(), ruve_test::table_default("REP", "IM", 51));
    EXPECT_DOUBLE_EQ(rep->get_lab_input_usage_penalty(), ruve_test::table_default("REP", "IP", 51));
    EXPECT_DOUBLE_EQ(rep->get_lab_wide_input_penalty(), ruve_test::table_default("REP", "WP", 51));
}

TEST(RuveRepFrame, BinGridAndLabCoordinates) {
    struct ROW {
        int family;
        int width;
        int lab_x;
        int x;      // a chip column
        int bin_x;  // its bin column
    };
    // On family 27 several chip columns share a bin: 95 columns give 9 bins, column 10 falls in
    // bin 0, column 11 in bin 1, and column 94 in bin 8, the last valid index. A chip of only 9
    // columns still gets one bin. In the other rows each column is its own bin, so 95 columns give
    // 95 bins and column 94 stays 94.
    const ROW rows[] = {
        {27, 95, 9, 94, 8}, {27, 95, 9, 10, 0}, {27, 95, 9, 11, 1}, {27, 9, 1, 8, 0},
        {6, 95, 95, 94, 94}, {12, 9, 9, 3, 3},   {51, 12, 12, 11, 11},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::to_string(row.family) + " on " + std::to_string(row.width) + " columns");
        REP_WORLD world(row.family, row.width);
        std::unique_ptr<RUVE_REP> rep = make_rep(row.family, world.api(), nullptr);
        // The expected bin numbers hold only for this width, so the row is abandoned if the
        // engine's map did not take it over.
        ASSERT_EQ(rep->get_max_x(), row.width);
        // Turns the chip size into the size of the bin grid, so it has to run before the grid size
        // is read and before coordinates are converted.
        rep->compute_lab_xy();
        EXPECT_EQ(rep->get_lab_x(), row.lab_x);
        EXPECT_GE(rep->get_lab_y(), 1);
        int x = row.x, y = 0;
        // Converts in place: the chip coordinates passed in are overwritten with bin coordinates.
        // Row 0 must stay row 0 whatever the bin height is.
        rep->convert_to_lab_coords(&x, &y);
        EXPECT_EQ(x, row.bin_x);
        EXPECT_EQ(y, 0);
    }
}

// ---------------------------------------------------------------------------
// Family predicates
// ---------------------------------------------------------------------------

TEST(RuveRepFamilyRules, PredicatesPerLayer) {
    struct ROW {
        int family;
        std::set<int> labwide;
        const char* lut_class;
        const char* register_class;
        bool register_is_logic;
    };
    // The port sets differ in two places: family 12 lacks port 1, which the others have, and
    // family 51 adds port 165. The class names also cross families, since 51 uses the same
    // register class as 12.
    const ROW rows[] = {
        {12, {5, 6, 7, 28, 30}, "CDB_ATOM_POMA_LCELL_COMB", "CDB_ATOM_POMA_FF", true},
        {6, {1, 5, 6, 7, 28, 30}, "CDB_ATOM_BLV_LCELL_COMB", "CDB_ATOM_BLV_LCELL_FF", true},
        {27, {1, 5, 6, 7, 28, 30}, "CDB_ATOM_DORREL_LCELL_COMB", "CDB_ATOM_DORREL_LCELL_FF", true},
        {46, {1, 5, 6, 7, 28, 30}, "CDB_ATOM_VEXAN_LCELL_COMB", "CDB_ATOM_VEXAN_FF", true},
        {51, {1, 5, 6, 7, 28, 30, 165}, "CDB_ATOM_KSM_LCELL", "CDB_ATOM_POMA_FF", true},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.family);
        REP_WORLD world(row.family);
        std::unique_ptr<RUVE_REP> rep = make_rep(row.family, world.api(), nullptr);
        std::set<int> labwide;
        // Asks about each port number from 0 to 699 rather than the listed ones alone, so a port
        // wrongly taken as LAB-wide fails the comparison as surely as a missing one.
        for (int port = 0; port < 700; ++port)
            if (rep->is_labwide_signal(DB_INPUT_PORT_TYPE(port))) labwide.insert(port);
        EXPECT_EQ(labwide, row.labwide);

        DETACHED_ATOMS atoms;
        CDB_ATOM_NODE* lut = atoms.make(row.lut_class);
        CDB_ATOM_NODE* reg = atoms.make(row.register_class);
        CDB_ATOM_NODE* pin = atoms.make("CDB_ATOM_PIN");
        ASSERT_TRUE(lut && reg && pin);
        EXPECT_TRUE(rep->is_logic_cell(lut));
        EXPECT_EQ(rep->is_logic_cell(reg), row.register_is_logic);
        EXPECT_FALSE(rep->is_logic_cell(pin));
        // Kesmin asks the cell kind only: a half-sum adder cell is a logic
        // cell there, while the LUT families want a LUT or a register.
        EXPECT_EQ(rep->is_logic_cell(atoms.make("CDB_ATOM_DORREL_LCELL_HSADDER")), row.family == 51);

        CDB_ATOM_OTERM* comb_out = atoms.output(lut, DB_COMB_OUT);
        CDB_ATOM_OTERM* reg_out = atoms.output(reg, DB_REG_OUT);
        CDB_ATOM_OTERM* pin_out = atoms.output(pin, DB_OUTPUT_PORT_TYPE(0));
        // LUT and register outputs can both be copied, and a pin's cannot; is_registered_out is
        // what tells the first two apart.
        EXPECT_TRUE(rep->is_duplicable_oterm(comb_out));
        EXPECT_TRUE(rep->is_duplicable_oterm(reg_out));
        EXPECT_FALSE(rep->is_duplicable_oterm(pin_out));
        EXPECT_TRUE(rep->is_registered_out(reg_out));
        EXPECT_FALSE(rep->is_registered_out(comb_out));
        // Family 46 has choke-point rules of its own that depend on the fanout, and they are
        // tested separately below.
        if (row.family != 46) {
            EXPECT_FALSE(rep->drives_routing_choke_point(comb_out));
        }
    }
}

TEST(RuveRepFamilyRules, SimpleTerminalsOutputEnablesAndNames) {
    MSG_CAPTURE capture;
    REP_WORLD world(27);
    std::unique_ptr<RUVE_REP> rep = make_rep(27, world.api(), nullptr);
    DETACHED_ATOMS atoms;
    CDB_ATOM_NODE* lut = atoms.make("CDB_ATOM_DORREL_LCELL_COMB");
    CDB_ATOM_ITERM* iterm = atoms.input(lut, DB_DATA_A);
    // Only the value 1 makes the terminal not simple. The value 2 is there to show that the rule
    // is not a test for nonzero.
    for (int global : {0, 1, 2}) {
        iterm->set_global_type(global);
        EXPECT_EQ(rep->is_simple_iterm(iterm, lut), global != 1) << global;
    }

    // An output enable of an I/O atom is never a place for a copy; other
    // inputs of I/O atoms and port 20 of a non-I/O atom are.
    struct ROW {
        const char* sink_class;
        int port;
        bool oe;
    };
    const ROW rows[] = {
        {"CDB_ATOM_PIN", 20, true},
        {"CDB_ATOM_DORREL_IO", 20, true},
        {"CDB_ATOM_OBUF", 20, true},
        {"CDB_ATOM_PIN", int(DB_IO_DATAIN), false},
        {"CDB_ATOM_BLACK_BOX", 20, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::string(row.sink_class) + " port " + std::to_string(row.port));
        // Each row gets a new driver, because fanouts linked in an earlier row would otherwise
        // still be attached and could decide the answer.
        CDB_ATOM_NODE* driver = atoms.make("CDB_ATOM_DORREL_LCELL_COMB");
        // An ordinary LUT sink beside the one under test means that a true answer requires looking
        // at more than this harmless fanout.
        atoms.link(driver, DB_COMB_OUT, atoms.make("CDB_ATOM_DORREL_LCELL_COMB"), DB_DATA_B);
        atoms.link(driver, DB_COMB_OUT, atoms.make(row.sink_class), DB_INPUT_PORT_TYPE(row.port));
        EXPECT_EQ(rep->drives_oe_of_io(driver->get_output_term_by_type(DB_COMB_OUT)), row.oe);
    }
    // Checked here because the null calls further down do report errors; the list at the end must
    // then contain those four and nothing from the steps above.
    EXPECT_TRUE(capture.internal_errors().empty());

    // Names: the node's path, and for a terminal its port.
    CDB_ATOM_NODE* named = make_comb(world.compile.get_netlist(), 27, "top|sub|n1");
    CDB_ATOM_ITERM* data_c = atoms.input(named, DB_DATA_C);
    EXPECT_EQ(rep->get_name(named), "top|sub|n1");
    // An output terminal gets the bare path of its node; the port suffix is added for input
    // terminals.
    EXPECT_EQ(rep->get_name(named->get_output_term_by_type(DB_COMB_OUT)), "top|sub|n1");
    EXPECT_EQ(rep->get_name(data_c), "top|sub|n1:port-" + std::to_string(int(DB_DATA_C)));

    // Null objects report what was missing and give nothing.
    EXPECT_FALSE(rep->is_simple_iterm(nullptr, nullptr));
    // The casts select the overload, as a plain nullptr would fit each of the pointer types
    // equally well.
    EXPECT_EQ(rep->get_name(static_cast<CDB_ATOM_NODE*>(nullptr)), "");
    EXPECT_EQ(rep->get_name(static_cast<CDB_ATOM_OTERM*>(nullptr)), "");
    EXPECT_EQ(rep->get_name(static_cast<CDB_ATOM_ITERM*>(nullptr)), "");
    // The reports come in call order. The first call had two null arguments but names only the
    // terminal, so it gives up before reporting the node.
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"iterm", "node", "oterm", "iterm"}));
}

TEST(RuveRepFamilyRules, VexanRoutingChokePoints) {
    struct ROW {
        const char* sink_class;
        int port;
        int element;  // at the sink's location; 0: no location
        int mode;     // 0: the atom's own (none)
        const char* message;  // null: passes
    };
    // Most failing rows are paired with a passing one that differs in a single input. DDIO_OE
    // fails at element 633 but not at 602. DDIO_OUT needs mode 439 and passes at 633 even then.
    // DELAY_CHAIN fails in mode 455 and not in 452. OBUF fails on port 565 with or without a
    // location, but not on 564. The BLACK_BOX row uses port 565 too and passes, so the port number
    // alone is not enough.
    const ROW rows[] = {
        {"CDB_ATOM_DDIO_OE", 20, 633, 0, "  Failed router choke-point test for DDIO_OE blocks."},
        {"CDB_ATOM_DDIO_OE", 20, 602, 0, nullptr},
        {"CDB_ATOM_DDIO_OUT", 547, 602, 439, "  Failed router choke-point test for DDIO_OUT blocks."},
        {"CDB_ATOM_DDIO_OUT", 546, 703, 439, "  Failed router choke-point test for DDIO_OUT blocks."},
        {"CDB_ATOM_DDIO_OUT", 547, 602, 0, nullptr},
        {"CDB_ATOM_DDIO_OUT", 547, 602, 1, nullptr},
        {"CDB_ATOM_DDIO_OUT", 547, 633, 439, nullptr},
        {"CDB_ATOM_DELAY_CHAIN", 539, 625, 455, "  Failed router choke-point test for DELAY_CHAIN blocks."},
        {"CDB_ATOM_DELAY_CHAIN", 539, 625, 452, nullptr},
        {"CDB_ATOM_OBUF", 565, 0, 0, "  Failed router choke-point test for OBUF blocks."},
        {"CDB_ATOM_OBUF", 565, 602, 0, "  Failed router choke-point test for OBUF blocks."},
        {"CDB_ATOM_OBUF", 564, 0, 0, nullptr},
        {"CDB_ATOM_CONTROL_REG", 18, 633, 0, "  Failed router choke-point test for CONTROL_REG blocks."},
        {"CDB_ATOM_CONTROL_REG", 18, 0, 0, nullptr},
        {"CDB_ATOM_OUTPUT_PHASE_ALIGNMENT", 3, 0, 0,
         "  Failed router choke-point test for OUTPUT_PHASE_ALIGNMENT blocks."},
        {"CDB_ATOM_BLACK_BOX", 565, 0, 0, nullptr},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::string(row.sink_class) + " port " + std::to_string(row.port) + " element " +
                     std::to_string(row.element) + " mode " + std::to_string(row.mode));
        MSG_CAPTURE capture;
        // A new world for each row keeps locations and elements set by one row from reaching the
        // next.
        REP_WORLD world(46);
        std::unique_ptr<RUVE_REP> rep = make_rep(46, world.api(), nullptr);
        DETACHED_ATOMS atoms;
        CDB_ATOM_NODE* driver = atoms.make("CDB_ATOM_VEXAN_LCELL_COMB");
        CDB_ATOM_NODE* sink = atoms.make(row.sink_class);
        ASSERT_NE(sink, nullptr);
        if (row.mode) sink->set_mode_code(row.mode);
        atoms.link(driver, DB_COMB_OUT, sink, DB_INPUT_PORT_TYPE(row.port));
        // Placing the sink takes two steps that must agree: the chip map gives the sink's id the
        // location 2, 3, 1, and the environment says which element sits at that same triple. With
        // element 0 both are skipped and the sink stays unplaced.
        if (row.element) {
            RUVE_LOC location;
            location.x_loc = 2;
            location.y_loc = 3;
            location.sub_loc = 1;
            world.api()->get_fsyn_chip_map()->set_node_location(sink->get_id(), location);
            world.engine->env->m_location_elements[std::make_tuple(2, 3, 1)] = row.element;
        }
        TRACE_CAPTURE trace;
        EXPECT_EQ(rep->drives_routing_choke_point(driver->get_output_term_by_type(DB_COMB_OUT)),
                  row.message != nullptr);
        const std::vector<std::string> failed = trace.lines_starting_with("  Failed");
        // A failing test must trace its reason exactly once, and a passing one must trace none.
        EXPECT_EQ(failed, row.message ? std::vector<std::string>{row.message} : std::vector<std::string>{});
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }

    // The first matching fanout decides: an OBUF first, a control register after.
    REP_WORLD world(46);
    std::unique_ptr<RUVE_REP> rep = make_rep(46, world.api(), nullptr);
    DETACHED_ATOMS atoms;
    CDB_ATOM_NODE* driver = atoms.make("CDB_ATOM_VEXAN_LCELL_COMB");
    // This fanout matches none of the choke-point rules and must be passed over rather than end
    // the search with false.
    atoms.link(driver, DB_COMB_OUT, atoms.make("CDB_ATOM_VEXAN_LCELL_COMB"), DB_DATA_A);
    atoms.link(driver, DB_COMB_OUT, atoms.make("CDB_ATOM_OBUF"), DB_OBUF_IN);
    // On its own this sink would fail as well, as the table above shows. Its message must not
    // appear, because the search has already ended at the OBUF.
    atoms.link(driver, DB_COMB_OUT, atoms.make("CDB_ATOM_OUTPUT_PHASE_ALIGNMENT"), DB_DATA_A);
    TRACE_CAPTURE trace;
    EXPECT_TRUE(rep->drives_routing_choke_point(driver->get_output_term_by_type(DB_COMB_OUT)));
    EXPECT_EQ(trace.lines_starting_with("  Failed"),
              (std::vector<std::string>{"  Failed router choke-point test for OBUF blocks."}));
}

}  // namespace
