// Logic-to-RAM mapping end to end: the counter fixture becomes RAM slices
// used as a ROM with their Memory Initialization File, equivalent by
// simulation; the checks before the first edit; the MIF writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_ram_map.h"
#include "db/ruve/ruve_ram_map_encoding.h"
#include "db/ruve/ruve_ram_map_flow.h"
#include "host/ruve_host_compile.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cfg/cfg.h"
#include "suite/cmp/cmp.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_ram_map_test_support.h"
#include "tests/ruve/ruve_retiming_test_support.h"

namespace {

using ruve_ram_map_test::counter_words;
using ruve_ram_map_test::file_lines;
using ruve_ram_map_test::MANAGER_FIXTURE;
using ruve_ram_map_test::mif_lines;
using ruve_ram_map_test::RAM_MAP_FIXTURE;
using ruve_ram_map_test::rams_of;
using ruve_ram_map_test::short_name;
using ruve_test::error_texts;
using ruve_test::SCOPED_TEMP_CWD;
using ruve_test::TRACE_CAPTURE;

typedef std::vector<std::string> TEXTS;

TEST(RuveRamMap, CounterBecomesFourSlicesOfOneRom) {
    // The memory's names, made unique, are the first of their kind.
    ruve_test::SCOPED_NAME_MGR own_names;
    MSG_CAPTURE capture;
    RAM_MAP_FIXTURE r;
    ASSERT_TRUE(r.slots);
    ruve_ram_map_test::COUNTER& f = r.x.f;
    const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*f.netlist);
    const int number = ruve_ram_map_test::mif_count(r.x.f.api());
    TRACE_CAPTURE trace;
    EXPECT_EQ(r.do_iter(), 1);
    EXPECT_EQ(ruve_ram_map_test::mif_count(r.x.f.api()), number + 1);

    // Traces and the message.
    EXPECT_EQ(trace.lines_starting_with("TEST: ram_count[0]").at(0), "TEST: ram_count[0] = 2");
    const TEXTS totals = trace.lines_starting_with("Total of");
    ASSERT_EQ(totals.size(), 1u);
    EXPECT_NE(totals[0].find("required to find 1 clusters."), std::string::npos) << totals[0];
    EXPECT_EQ(trace.lines_starting_with("TOTAL CLUSTER SCORE"),
              TEXTS{"TOTAL CLUSTER SCORE: 7 = 7 - 0 (4) of 4 nodes in 64.000000 bits"});
    ASSERT_FALSE(capture.messages().empty());
    const MSG_RECORD& message = capture.messages().back();
    EXPECT_EQ(message.text, "Logic to memory mapping created 1 memory blocks");
    ASSERT_EQ(message.children.size(), 1u);
    EXPECT_EQ(message.children[0].text, "Created memory cnt|q0_FSYN_RAM");

    // The file.
    const std::string mif = ruve_ram_map_test::next_mif_name(f.api(), number);
    EXPECT_EQ(file_lines(mif), mif_lines(4, counter_words()));
    bool registered = false;
    for (const auto& source : f.compile.get_action_point_instance()->get_source_files())
        if (source->name == mif && source->type == 12) registered = true;
    EXPECT_TRUE(registered) << mif;

    // The slices.
    const std::vector<CDB_ATOM_NODE*> rams = rams_of(f.netlist);
    ASSERT_EQ(rams.size(), 4u);
    const char* names[] = {"t_RAM", "q0_RAM", "q1_RAM", "q2_RAM"};
    CDB_ATOM_NODE* data_atoms[] = {f.t, f.q[0], f.q[1], f.q[2]};
    const std::vector<unsigned long long> words = counter_words();
    const DB_OUTPUT_PORT_TYPE observable = CUT_RAM_UTIL::get_observable_port_type(DB_RAM_ADDRESS_A, nullptr);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const CDB_ATOM_RAM* ram = dynamic_cast<const CDB_ATOM_RAM*>(rams[size_t(k)]);
        ASSERT_NE(ram, nullptr);
        EXPECT_EQ(short_name(ram), names[k]);
        EXPECT_EQ(CUT_RAM_UTIL::get_logical_name_str(ram), "cnt|q0_FSYN_RAM");
        EXPECT_EQ(cdb_get_ram_flags(ram->get_ram_flags(CDB_RAM_PORT_A)), (std::vector<int>{1, 2, 8, 11, 12, 48}));
        EXPECT_EQ(ram->get_block_type(), 1);
        EXPECT_EQ(ram->get_target_block_type(), CDB_RAM_BLOCK_TYPE_MEDIUM);
        EXPECT_EQ(ram->get_physical_port(), 0);
        EXPECT_EQ(ram->get_content_view(), 0);
        EXPECT_EQ(ram->get_mixed_port_feed_through_mode(), 2);
        const CDB_RAM_PORT_SETTINGS& s = ram->get_port_settings(CDB_RAM_PORT_A);
        EXPECT_EQ(s.logical_depth, 16);
        EXPECT_EQ(s.logical_width, 4);
        EXPECT_EQ(s.address_width, 4);
        EXPECT_EQ(s.first_address, 0);
        EXPECT_EQ(s.last_address, 15);
        EXPECT_EQ(s.first_bit_number, k);
        EXPECT_EQ(s.data_width, 1);
        EXPECT_EQ(s.data_width_mode, 1);
        EXPECT_EQ(ram->get_data_interleave_offset_in_bits(), 1);
        EXPECT_EQ(ram->get_data_interleave_width_in_bits(), 1);
        EXPECT_EQ(ram->get_mode_code(), 1);
        for (unsigned a = 0; a < 16; ++a) EXPECT_EQ(ram->get_content_bit(a), ((words[a] >> k) & 1) != 0) << a;
        // Ports.
        const CDB_ATOM_ITERM* clock = ram->get_input_term_by_type(DB_RAM_CLOCK_A);
        ASSERT_NE(clock, nullptr);
        EXPECT_EQ(clock->get_source(), f.cb->get_output_term_by_type(DB_CLKBUF_OUT));
        EXPECT_EQ(clock->get_global_type(), 4);
        const CDB_ATOM_ITERM* enable = ram->get_input_term_by_type(DB_RAM_CLOCK_ENABLE);
        ASSERT_NE(enable, nullptr);
        EXPECT_TRUE(enable->is_connected() && !enable->get_source() && !enable->is_inverted());
        const CDB_ATOM_ITERM* clear = ram->get_input_term_by_type(DB_RAM_CLEAR_A);
        ASSERT_NE(clear, nullptr);
        EXPECT_TRUE(clear->is_connected() && !clear->get_source() && clear->is_inverted());
        const CDB_ATOM_OTERM* address_sources[] = {f.out(f.en), rams[1]->get_output_term_by_type(DB_RAM_DATA_OUT_A),
                                                   rams[2]->get_output_term_by_type(DB_RAM_DATA_OUT_A),
                                                   rams[3]->get_output_term_by_type(DB_RAM_DATA_OUT_A)};
        for (int b = 0; b < 4; ++b) {
            const CDB_ATOM_ITERM* address = ram->get_input_term_by_type(DB_RAM_ADDRESS_A, b);
            ASSERT_NE(address, nullptr) << b;
            EXPECT_EQ(address->get_source(), address_sources[b]) << b;
            EXPECT_NE(ram->get_output_term_by_type(observable, b), nullptr) << b;
        }
        const CDB_ATOM_OTERM* out = ram->get_output_term_by_type(DB_RAM_DATA_OUT_A);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->get_instance_name(), ram->get_instance_name());
        const CDB_RAM_SLICE_INFO* info = ram->get_slice_info(out);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->logical_name, ram->get_logical_name());
        EXPECT_EQ(info->mif_name, mif);
        EXPECT_EQ(std::vector<int>({info->logical_width, info->logical_depth, info->first_address, info->last_address,
                                    info->first_bit, info->mif_view}),
                  std::vector<int>({4, 16, 0, 15, k, 0}));
        EXPECT_EQ(info->hierarchy, f.q[0]->get_hierarchy());
        ASSERT_NE(ram->get_reconfig_info(), nullptr);
        EXPECT_EQ(ram->get_reconfig_info()->get_mif_name(), mif);
        EXPECT_EQ(ram->get_reconfig_info()->m_mode, 1);
        // The replaced atom drives nothing.
        for (CDB_ATOM_OTERM* o : data_atoms[k]->get_output_terms()) EXPECT_FALSE(o && o->has_fanout());
    }
    EXPECT_EQ(f.tc->get_input_term_by_type(DB_IO_DATAIN)->get_source(),
              rams[0]->get_output_term_by_type(DB_RAM_DATA_OUT_A));
    // The next-state LUTs drive only the old registers now.
    for (int i = 0; i < 3; ++i)
        for (CDB_ATOM_OTERM* o : f.n[i]->get_output_terms())
            for (CDB_ATOM_ITERM* fanout = o ? o->get_first_fanout() : nullptr; fanout; fanout = fanout->get_next_fanout())
                EXPECT_EQ(fanout->get_my_node(), f.q[i]);
    ruve_retiming_test::expect_equivalent(*reference, *f.netlist, "the mapped counter");
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// The registers' enable or clear from a pin: the slices take it on their
// clock enable or (inverted: the RAM clear is active high) their clear,
// with the flags that say so; the netlist stays equivalent.
TEST(RuveRamMap, EnableAndClearPinsReachTheSlices) {
    struct CASE {
        const char* what;
        DB_INPUT_PORT_TYPE register_port;
        DB_INPUT_PORT_TYPE slice_port;
        bool inverted;
        std::vector<int> flags;
    };
    const CASE cases[] = {
        {"enable", DB_CLOCK_ENABLE, DB_RAM_CLOCK_ENABLE, false, {1, 2, 8, 11, 12, 48, 65, 69}},
        {"clear", DB_CLEAR, DB_RAM_CLEAR_A, true, {1, 2, 8, 11, 12, 20, 21, 48}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        MSG_CAPTURE capture;
        RAM_MAP_FIXTURE r;
        ASSERT_TRUE(r.slots);
        ruve_ram_map_test::COUNTER& f = r.x.f;
        CDB_ATOM_NODE* pin = ruve_ram_map_test::make_pin(f.netlist, "ctl");
        for (CDB_ATOM_NODE* q : f.q) ruve_test::connect(pin, DB_PIN_OUT, q, c.register_port);
        r.x.retime();
        const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*f.netlist);
        EXPECT_EQ(r.do_iter(), 1);
        const std::vector<CDB_ATOM_NODE*> rams = rams_of(f.netlist);
        ASSERT_EQ(rams.size(), 4u);
        for (CDB_ATOM_NODE* node : rams) {
            const CDB_ATOM_RAM* ram = dynamic_cast<const CDB_ATOM_RAM*>(node);
            EXPECT_EQ(cdb_get_ram_flags(ram->get_ram_flags(CDB_RAM_PORT_A)), c.flags);
            const CDB_ATOM_ITERM* control = ram->get_input_term_by_type(c.slice_port);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->get_source(), pin->get_output_term_by_type(DB_PIN_OUT));
            EXPECT_EQ(control->is_inverted(), c.inverted);
        }
        ruve_retiming_test::expect_equivalent(*reference, *f.netlist, c.what);
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
}

// An iteration runs while a block of any type is free: with only large
// blocks left the counter's ROM takes one.
TEST(RuveRamMap, OnlyLargeBlocksLeftStillServe) {
    MSG_CAPTURE capture;
    RAM_MAP_FIXTURE r(46, 0);
    ASSERT_TRUE(ruve_ram_map_test::set_ram_slots(0, 0, 1));
    ruve_ram_map_test::COUNTER& f = r.x.f;
    const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*f.netlist);
    TRACE_CAPTURE trace;
    EXPECT_EQ(r.do_iter(), 1);
    EXPECT_EQ(trace.lines_starting_with("No free RAMs."), TEXTS{});
    EXPECT_EQ(rams_of(f.netlist).size(), 4u);
    ruve_retiming_test::expect_equivalent(*reference, *f.netlist, "the ROM in the large block");
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveRamMap, NoFreeBlockAndAClusterWithoutRegister) {
    {
        // No free block: no manager, nothing made.
        MSG_CAPTURE capture;
        RAM_MAP_FIXTURE r(46, 0);
        ASSERT_TRUE(r.slots);
        TRACE_CAPTURE trace;
        EXPECT_EQ(r.do_iter(), 0);
        EXPECT_EQ(trace.lines_starting_with("No free RAMs."), TEXTS{"No free RAMs."});
        EXPECT_TRUE(rams_of(r.x.f.netlist).empty());
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
    {
        // map_to_ram refuses a cluster without a register before any edit.
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        MANAGER_FIXTURE x;
        ruve_ram_map_test::expect_map_to_ram_refuses(x, x.cluster({x.f.t}), "any_regout");
    }
}

TEST(RuveRamMap, ParameterDefaultsAndTheMissingUtility) {
    struct CASE {
        const char* text;
        const char* aggressive;  // "fsyn_ram_map_use_aggressive_srt", null: not set
        int ni, hci;
        double srt;
    };
    const CASE cases[] = {
        {"", nullptr, 10, 10, 0.125},
        {"", "on", 10, 10, 0.0},
        {"NI=3", nullptr, 3, 3, 0.125},
        {"NI=3:HCI=1", nullptr, 3, 1, 0.125},
        {"SRT=0.2", nullptr, 10, 10, 0.2},
        {"SRT=0.2", "on", 10, 10, 0.2},
    };
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        CFG_SCOPED_OVERRIDE aggressive("fsyn_ram_map_use_aggressive_srt", c.aggressive);
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string(c.text);
        RUVE_RAM_MAP algorithm(x.f.api(), &parameters);
        EXPECT_EQ(algorithm.get_shortname(), "RAM_MAP_PLUS");
        EXPECT_EQ(algorithm.get_gui_name(), "logic to memory mapping");
        EXPECT_FALSE(algorithm.is_placeholder());
        int np = -1;
        e_ALGO_BOOL icp_at_end = e_ALGO_BOOL(-1), restore = e_ALGO_BOOL(-1);
        double fom = -1.0;
        algorithm.init_algo(np, icp_at_end, fom, restore);
        EXPECT_EQ(np, 1);
        EXPECT_EQ(int(icp_at_end), 0);
        EXPECT_EQ(fom, 0.0);
        EXPECT_EQ(int(restore), 1);
        // As the driver hands them over: the values given, -1 for the others.
        int ni = parameters.get_parameter_value("NI").empty() ? -1 : std::stoi(parameters.get_parameter_value("NI"));
        int hci = parameters.get_parameter_value("HCI").empty() ? -1 : std::stoi(parameters.get_parameter_value("HCI"));
        algorithm.start_pass(0, ni, hci);
        EXPECT_EQ(ni, c.ni);
        EXPECT_EQ(hci, c.hci);
        EXPECT_DOUBLE_EQ(algorithm.get_slack_ratio_threshold(), c.srt);
    }
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// The FOM a put-back line names: given back it keeps the result (an
// iteration is kept when its gain is at least FOM), and it is never -1, which
// the parameters read as "not given".
TEST(RuveRamMap, PutBackFomKeepsTheResultAndIsNeverTheDefault) {
    struct ROW {
        double gain;
        int fom;
    };
    const ROW rows[] = {{-0.25, -2},  {-0.999, -2},  {-1.0, -2},        {-1.5, -2},
                        {-2.0, -2},   {-2.5, -3},    {-665.2, -666},    {0.0, 0},
                        {0.5, 0},     {-1e-9, -2},   {-3e12, -2147483647}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.gain);
        const int fom = ruve_ram_map_fom_to_keep(row.gain);
        EXPECT_EQ(fom, row.fom);
        EXPECT_NE(fom, -1);
        // Past the range of an int the key is the least int (the figures' clamp).
        if (row.gain >= -2147483647.0) {
            EXPECT_LE(double(fom), row.gain);
        }
    }
}

TEST(RuveRamMapMif, WideWordsAndTheSourceFile) {
    // Words wider than 64 bits are the decimal value of the whole word.
    EXPECT_EQ(ruve_ram_map_unsigned_decimal(std::vector<bool>(70, true)), "1180591620717411303423");
    std::vector<bool> bit64(65, false);
    bit64[64] = true;
    EXPECT_EQ(ruve_ram_map_unsigned_decimal(bit64), "18446744073709551616");
    EXPECT_EQ(ruve_ram_map_unsigned_decimal(std::vector<bool>(3, false)), "0");
    std::vector<VTL_BOOL_VECTOR> tables(70, VTL_BOOL_VECTOR(2, false));
    for (VTL_BOOL_VECTOR& t : tables) t.set(1, true);
    const std::string text = ruve_ram_map_mif_text(tables, 2);
    EXPECT_NE(text.find("WIDTH=70;\nDEPTH=2;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    0  :  0;\n    1  :  1180591620717411303423;\nEND;\n"), std::string::npos) << text;

    // Without an action-point instance the name is still returned.
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    CMP_FACADE* facade = x.f.compile.get_facade();
    HDB_CMP_ACTION_PT_INSTANCE* instance = facade->get_action_point_instance();
    facade->set_action_point_instance(nullptr);
    const int number = ruve_ram_map_test::mif_count(x.f.api());
    const std::string name = x.util->util->create_mif_file();
    EXPECT_EQ(name, ruve_ram_map_test::next_mif_name(x.f.api(), number));
    EXPECT_EQ(ruve_ram_map_test::mif_count(x.f.api()), number + 1);
    EXPECT_EQ(error_texts(capture), TEXTS{"source_file != NULL"});
    facade->set_action_point_instance(instance);
}


// ---- Through the pass/iteration driver ----

// LUTs, registers and RAM atoms of a netlist.
std::vector<int> atom_counts(CDB_ATOM_NETLIST* netlist) {
    std::vector<int> counts(3, 0);
    for (CDB_ATOM_NODE* node : *netlist) {
        if (node->is_lcell_comb()) ++counts[0];
        if (node->is_ff()) ++counts[1];
        if (node->is_ram()) ++counts[2];
    }
    return counts;
}

// The trace lines of iteration `iter` of pass 0 (from its banner to the
// next one) that start with one of the prefixes.
TEXTS iteration_lines(const TRACE_CAPTURE& trace, int iter, const TEXTS& prefixes) {
    const std::string banner = "RAM_MAP_PLUS(";
    const std::string own = ") running Pass 0 Iter " + std::to_string(iter);
    TEXTS out;
    bool inside = false;
    for (const std::string& line : trace.lines()) {
        if (line.compare(0, banner.size(), banner) == 0 && line.find(") running Pass ") != std::string::npos) {
            inside = line.size() >= own.size() && line.compare(line.size() - own.size(), own.size(), own) == 0;
            continue;
        }
        if (!inside) continue;
        for (const std::string& prefix : prefixes)
            if (line.compare(0, prefix.size(), prefix) == 0) {
                out.push_back(line);
                break;
            }
    }
    return out;
}

// The posted memory-count messages, each followed by its children
// (indented), without the "~N" that makes a name used before in the
// process unique.
TEXTS memory_messages(const MSG_CAPTURE& capture) {
    TEXTS out;
    for (const MSG_RECORD& m : capture.messages()) {
        if (m.text.compare(0, 23, "Logic to memory mapping") != 0) continue;
        out.push_back(m.text);
        for (const MSG_RECORD& child : m.children) {
            const size_t tilde = child.text.rfind('~');
            const bool numbered = tilde != std::string::npos && tilde + 1 < child.text.size() &&
                                  child.text.find_first_not_of("0123456789", tilde + 1) == std::string::npos;
            out.push_back("  " + (numbered ? child.text.substr(0, tilde) : child.text));
        }
    }
    return out;
}

// One run of the algorithm as the run queue drives it.
void run_work(RUVE_API* api, const std::string& text) {
    RUVE_ALGORITHM_PARAMETERS parameters;
    parameters.read_parameters_from_string(text);
    RUVE_RAM_MAP algorithm(api, &parameters);
    algorithm.work();
}

// The driver sweeps the replaced atoms away after the iteration that mapped
// them; the next iteration sees the RAM's block as used and either finds
// no register left (one block still free) or no free block at all, and its
// result 0 ends the pass.
TEST(RuveRamMap, DriverSweepsTheReplacedAtomsAndTheNextIterationEndsThePass) {
    struct CASE {
        const char* text;
        int small_blocks;
        TEXTS second_iteration;  // its lines starting with the prefixes below
        TEXTS messages;
    };
    const TEXTS created = {"Logic to memory mapping created 1 memory blocks", "  Created memory cnt|q0_FSYN_RAM"};
    TEXTS created_then_none = created;
    created_then_none.push_back("Logic to memory mapping created 0 memory blocks");
    const CASE cases[] = {
        {"NI=1", 2, {}, created},
        {"NI=2", 2,
         {"TEST: ram_count[0] = 2", "TEST: ram_count[0] = 1", "Selecting from 0 candidate clusters.",
          "do_iter: alg=RAM_MAP_PLUS, pass=0, iter=1, ops=0",
          "Algorithm RAM_MAP_PLUS end of pass 0 iter 1 (ops 0) (code TERMINATE) (FOM BETTER) 0"},
         created_then_none},
        {"NI=2", 1,
         {"TEST: ram_count[0] = 1", "TEST: ram_count[0] = 0", "No free RAMs.",
          "do_iter: alg=RAM_MAP_PLUS, pass=0, iter=1, ops=0",
          "Algorithm RAM_MAP_PLUS end of pass 0 iter 1 (ops 0) (code TERMINATE) (FOM BETTER) 0"},
         created},
    };
    const TEXTS prefixes = {"TEST: ram_count[0]", "No free RAMs.",      "NEW REGISTER TYPE",
                            "Selecting from",     "do_iter:",           "Algorithm RAM_MAP_PLUS end of pass"};
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.text) + ", free blocks " + std::to_string(c.small_blocks));
        CFG_SCOPED_OVERRIDE sweeper("fsyn_netlist_sweeper", "on");
        MSG_CAPTURE capture;
        RAM_MAP_FIXTURE r(46, c.small_blocks);
        ASSERT_TRUE(r.slots);
        ruve_ram_map_test::COUNTER& f = r.x.f;
        const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*f.netlist);
        EXPECT_EQ(atom_counts(f.netlist), (std::vector<int>{4, 3, 0}));
        const int number = ruve_ram_map_test::mif_count(f.api());
        TRACE_CAPTURE trace;
        run_work(f.api(), c.text);

        // The first iteration as do_iter alone: one cluster, its file.
        EXPECT_EQ(iteration_lines(trace, 0, {"TEST: ram_count[0]", "Total of", "TOTAL CLUSTER SCORE", "do_iter:"}),
                  (TEXTS{"TEST: ram_count[0] = " + std::to_string(c.small_blocks),
                         "TEST: ram_count[0] = " + std::to_string(c.small_blocks),
                         "Total of 14 evaluations required to find 1 clusters.",
                         "TOTAL CLUSTER SCORE: 7 = 7 - 0 (4) of 4 nodes in 64.000000 bits",
                         "do_iter: alg=RAM_MAP_PLUS, pass=0, iter=0, ops=1"}));
        EXPECT_EQ(ruve_ram_map_test::mif_count(f.api()), number + 1);
        const std::string mif =
            "db/" + f.api()->get_ruve_env()->get_project_name() + "." + std::to_string(number) + ".rmp.mif";
        EXPECT_EQ(file_lines(mif), mif_lines(4, counter_words()));
        EXPECT_EQ(iteration_lines(trace, 1, prefixes), c.second_iteration);
        EXPECT_EQ(iteration_lines(trace, 2, prefixes), TEXTS{});
        EXPECT_EQ(memory_messages(capture), c.messages);

        // The sweep removed the seven replaced atoms; the slices stay.
        EXPECT_EQ(atom_counts(f.netlist), (std::vector<int>{0, 0, 4}));
        EXPECT_EQ(f.tc->get_input_term_by_type(DB_IO_DATAIN)->get_source()->get_my_node()->is_ram(), true);
        ruve_retiming_test::expect_equivalent(*reference, *f.netlist, c.text);
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
}

// A connection the timing layer answers at 0.1 (below the threshold 0.125)
// makes its LUT critical: n1 stays out of the chosen cluster, feeds the ROM's
// address and survives the sweep.
TEST(RuveRamMap, CriticalConnectionKeepsItsLutOutOfTheRom) {
    CFG_SCOPED_OVERRIDE sweeper("fsyn_netlist_sweeper", "on");
    MSG_CAPTURE capture;
    RAM_MAP_FIXTURE r;
    ASSERT_TRUE(r.slots);
    ruve_ram_map_test::COUNTER& f = r.x.f;
    // Family 46 answers an analysed ratio r below 0.1 as r / 0.1 * 0.125.
    CDB_ATOM_ITERM* critical = f.n[1]->get_input_term_by_type(DB_DATA_C);
    ASSERT_EQ(critical->get_source(), f.out(f.en));
    ASSERT_TRUE(r.x.set_ratio(critical, 0.08));
    EXPECT_NEAR(f.engine->timing->get_slack_ratio_of_connection(critical), 0.1, 1e-6);
    const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*f.netlist);
    CDB_ATOM_NODE* n1 = f.n[1];
    run_work(f.api(), "NI=1");
    EXPECT_EQ(memory_messages(capture),
              (TEXTS{"Logic to memory mapping created 1 memory blocks", "  Created memory cnt|q0_FSYN_RAM"}));
    bool kept = false;
    int n1_into_rams = 0;
    for (CDB_ATOM_NODE* node : *f.netlist) {
        if (node == n1) kept = true;
        if (!node->is_ram()) continue;
        EXPECT_NE(short_name(node), "n1_RAM");
        for (CDB_ATOM_ITERM* in : node->get_input_terms())
            if (in && in->get_source() && in->get_source()->get_my_node() == n1) ++n1_into_rams;
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(n1_into_rams, 4);  // one address bit of each slice
    EXPECT_EQ(atom_counts(f.netlist), (std::vector<int>{1, 0, 4}));
    ruve_retiming_test::expect_equivalent(*reference, *f.netlist, "n1 kept");
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// The hill-climb count: with an accept margin no iteration reaches, "HCI=1"
// ends the pass after the first iteration, while NI=3's own count (3) goes
// on to a second one (which finds nothing and ends it).  The pass then
// returns to the initial netlist, and the memory file of the undone
// iteration goes with its memory: neither the file, its source-file record
// nor the folder it made stays.
TEST(RuveRamMap, HillClimbCountEndsThePassAfterAnIterationWithoutImprovement) {
    struct CASE {
        const char* text;
        int iterations;
    };
    const CASE cases[] = {{"NI=3:HCI=1:FOM=1000000", 1}, {"NI=3:FOM=1000000", 2}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        CFG_SCOPED_OVERRIDE sweeper("fsyn_netlist_sweeper", "on");
        MSG_CAPTURE capture;
        RAM_MAP_FIXTURE r;
        ASSERT_TRUE(r.slots);
        ruve_ram_map_test::COUNTER& f = r.x.f;
        const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*f.netlist);
        const int number = ruve_ram_map_test::mif_count(f.api());
        TRACE_CAPTURE trace;
        run_work(f.api(), c.text);
        EXPECT_EQ(trace.lines_starting_with("RAM_MAP: removed"),
                  TEXTS{"RAM_MAP: removed " + ruve_ram_map_test::next_mif_name(f.api(), number) +
                        ", whose memory the mapping did not keep"});
        EXPECT_EQ(ruve_ram_map_test::mif_count(f.api()), number + 1);
        EXPECT_FALSE(std::filesystem::exists("db"));
        EXPECT_TRUE(f.compile.get_action_point_instance()->get_source_files().empty());
        const TEXTS ends = trace.lines_starting_with("Algorithm RAM_MAP_PLUS end of pass 0 iter");
        ASSERT_EQ(ends.size(), size_t(c.iterations));
        EXPECT_EQ(ends[0], "Algorithm RAM_MAP_PLUS end of pass 0 iter 0 (ops 1) (code " +
                               std::string(c.iterations == 1 ? "TERMINATE" : "CONTINUE") + ") (FOM WORSE) 1");
        EXPECT_EQ(trace.lines_starting_with("!!!    restoring initial netlist"),
                  TEXTS{"!!!    restoring initial netlist"});
        EXPECT_EQ(atom_counts(f.netlist), (std::vector<int>{4, 3, 0}));
        ruve_retiming_test::expect_equivalent(*reference, *f.netlist, c.text);
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
}

// A family without a RAM utility: the one iteration reports it, touches
// nothing and ends the pass.
TEST(RuveRamMap, FamilyWithoutRamUtilityEndsThePassUntouched) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    ruve_ram_map_test::COUNTER f(51);
    f.engine->timing->refresh_tdb_netlist(false, true);
    f.engine->timing->perform_timing_analysis();
    const std::string before = ruve_retiming_test::saved_text(*f.netlist);
    const int number = ruve_ram_map_test::mif_count(f.api());
    TRACE_CAPTURE trace;
    run_work(f.api(), "");
    EXPECT_EQ(trace.lines_starting_with("do_iter:"), TEXTS{"do_iter: alg=RAM_MAP_PLUS, pass=0, iter=0, ops=0"});
    EXPECT_EQ(trace.lines_starting_with("No free RAMs."), TEXTS{});
    EXPECT_EQ(memory_messages(capture), TEXTS{});
    EXPECT_EQ(error_texts(capture), TEXTS{"This family is not supported!"});
    EXPECT_EQ(ruve_ram_map_test::mif_count(f.api()), number);
    EXPECT_EQ(ruve_retiming_test::saved_text(*f.netlist), before);
}

// ---- In a compile ----

// A 3-bit counter whose top bit's carry is a LUT of its own (c), so that
// the families with the asynchronous-clear fix-up gain from mapping it.
const char* const k_split_counter_blif =
    ".model cnt\n.inputs en clk\n.outputs tc\n"
    ".names q0 en n0\n10 1\n01 1\n"
    ".names q1 q0 en n1\n10- 1\n1-0 1\n011 1\n"
    ".names q1 q0 en c\n111 1\n"
    ".names q2 c n2\n10 1\n01 1\n"
    ".names q0 q1 q2 tc\n111 1\n"
    ".latch n0 q0 re clk 0\n.latch n1 q1 re clk 0\n.latch n2 q2 re clk 0\n.end\n";

// With "fsyn_for_density" a family-6 compile queues the cluster-retry
// script at the start of the fit-early flow; its RAM_MAP run ("NI=1:FOM=-50000")
// maps the counter, and the placement that follows places the slices.
// Without the switch (and without a cluster retry) no RAM_MAP run is queued.
TEST(RuveRamMap, DensityCompileRunsTheMappingFromTheClusterRetryScript) {
    for (const bool density : {true, false}) {
        SCOPED_TRACE(density ? "fsyn_for_density on" : "default");
        SCOPED_TEMP_CWD cwd;
        CFG_SCOPED_OVERRIDE switch_on("fsyn_for_density", density ? "on" : nullptr);
        CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
        MSG_CAPTURE capture;
        BLIF_ERROR error;
        std::unique_ptr<BLIF_DESIGN> design =
            blif_read_text(k_split_counter_blif, "cnt.blif", BLIF_READ_OPTIONS{}, &error);
        ASSERT_NE(design, nullptr) << error.to_string();
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_design(*design, 6, &error);
        ASSERT_NE(netlist, nullptr) << error.to_string();
        const std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_retiming_test::copy_of(*netlist);
        std::string message;
        const int grid = ruve_host_size_compile_grid(6, netlist.get(), 0, &message);
        ASSERT_GT(grid, 0) << message;
        RUVE_HOST_COMPILE compile(6, netlist.release(), grid);
        RUVE_HOST_COMPILE_REPORT report;
        TRACE_CAPTURE trace;
        ASSERT_TRUE(ruve_host_run_compile(compile, RUVE_HOST_COMPILE_OPTIONS(), &report)) << report.error;
        TEXTS runs;
        for (const MSG_RECORD& m : capture.messages())
            if (m.text.find("logic to memory mapping") != std::string::npos ||
                m.text.compare(0, 23, "Logic to memory mapping") == 0)
                runs.push_back(m.text);
        if (!density) {
            EXPECT_EQ(runs, TEXTS{});
            EXPECT_EQ(trace.lines_starting_with("Starting FSYN RAM_MAP_PLUS"), TEXTS{});
            EXPECT_EQ(atom_counts(compile.get_netlist())[2], 0);
            continue;
        }
        EXPECT_EQ(runs, (TEXTS{"Starting physical synthesis algorithm logic to memory mapping",
                               "Logic to memory mapping created 1 memory blocks",
                               "Physical synthesis algorithm logic to memory mapping complete: estimated slack "
                               "improvement of 0 ps"}));
        // The script's parameters, as the driver read them.
        const TEXTS lines = trace.lines();
        const auto start = std::find(lines.begin(), lines.end(), "Starting FSYN RAM_MAP_PLUS");
        ASSERT_NE(start, lines.end());
        const TEXTS parameters(start, std::find(start, lines.end(), "HC_CUT: -1"));
        EXPECT_NE(std::find(parameters.begin(), parameters.end(), "FOM (to accept): -50000"), parameters.end());
        EXPECT_NE(std::find(parameters.begin(), parameters.end(), "NI: 1"), parameters.end());
        EXPECT_GT(atom_counts(compile.get_netlist())[2], 0);
        ruve_retiming_test::expect_equivalent(*reference, *compile.get_netlist(), "density compile");
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
}

}  // namespace
