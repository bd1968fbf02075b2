// Instance assignments: the expert enables retiming for an instance that
// turns it on, the run queue's masks gate what each run may change, the
// trace dump, and the manager's answers for settings, instance values, masks
// of several bits and nodes with several outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_inst_asgn_mgr.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_test_support.h"

using namespace ruve_test;

namespace {

const e_AMM_ATOM_MOD_OPS RETIMING_OP = static_cast<e_AMM_ATOM_MOD_OPS>(5);

// Per-instance options live in the process-wide name manager: set them for
// one test only.
class SCOPED_INSTANCE_OPTIONS {
public:
    SCOPED_INSTANCE_OPTIONS() = default;
    ~SCOPED_INSTANCE_OPTIONS() {
        for (HDB_INSTANCE_NAME* name : m_names) name->clear_options();
    }
    SCOPED_INSTANCE_OPTIONS(const SCOPED_INSTANCE_OPTIONS&) = delete;
    SCOPED_INSTANCE_OPTIONS& operator=(const SCOPED_INSTANCE_OPTIONS&) = delete;
    void set(const std::string& instance, int setting, bool on) {
        HDB_INSTANCE_NAME* name = hdb_get_current_name_mgr()->get_or_create_name(instance);
        name->set_bool_option(setting, on);
        m_names.insert(name);
    }

private:
    std::set<HDB_INSTANCE_NAME*> m_names;
};

// An expert whose algorithm runs ask, for every register output, whether the
// retiming operation may change it, and record the instances allowed.
class PROBE_EXPERT : public RUVE_EXPERT {
public:
    explicit PROBE_EXPERT(RUVE_ENV* env) : RUVE_EXPERT(env) {}
    bool is_flat_flow_enabled() override { return false; }
    void set_algorithms_to_run() override {}
    void run_fsyn_flat_flow(e_fsyn_flow) override {}
    void run_fsyn_user_option_flow_for_cluster_retry_fsyn() override {}
    void run_fsyn_user_option_flow_for_syn_early_fsyn() override {}
    void run_fsyn_user_option_flow_for_fit_early_fsyn() override {}
    void run_fsyn_user_option_flow_for_late_fsyn() override {}
    void run_fsyn_user_option_flow_for_late_fsyn_after_successful_early() override {}
    bool run_algorithm(int algorithm_id, RUVE_ALGORITHM_PARAMETERS&) override {
        std::set<std::string> allowed;
        for (CDB_ATOM_NODE* node : *m_fsyn_api->get_atom_netlist()) {
            CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_REG_OUT);
            if (out && !m_fsyn_api->is_oterm_dont_touch(out, RETIMING_OP))
                allowed.insert(out->get_instance_name()->get_hpath_to_root());
        }
        runs.push_back(algorithm_id);
        allowed_per_run.push_back(allowed);
        return true;
    }
    void enable(int algorithm_id, int mask) {
        m_algorithm_list[algorithm_id] = true;
        m_algorithm_inst_asgn_mask[algorithm_id] = mask;
    }
    std::vector<int> runs;
    std::vector<std::set<std::string>> allowed_per_run;
};

// Two LUT-register pairs of family 12: "top|r1" and "top|r2", each after its
// LUT, and a LUT reading both registers.
struct DESIGN {
    explicit DESIGN(int family = 12) : compile(family, new CDB_ATOM_NETLIST()) {
        CDB_ATOM_NETLIST* netlist = compile.get_netlist();
        CDB_ATOM_NODE* a = make_comb(netlist, family, "top|a");
        CDB_ATOM_NODE* b = make_comb(netlist, family, "top|b");
        r1 = make_ff(netlist, family, "top|r1");
        r2 = make_ff(netlist, family, "top|r2");
        CDB_ATOM_NODE* c = make_comb(netlist, family, "top|c");
        connect(a, DB_COMB_OUT, r1, DB_REGIN);
        connect(b, DB_COMB_OUT, r2, DB_REGIN);
        connect(r1, DB_REG_OUT, c, DB_DATA_A);
        connect(r2, DB_REG_OUT, c, DB_DATA_B);
    }
    HDB_CMP_ACTION_PT_INSTANCE* settings() { return compile.get_action_point_instance(); }
    RUVE_HOST_COMPILE compile;
    CDB_ATOM_NODE* r1 = nullptr;
    CDB_ATOM_NODE* r2 = nullptr;
};

// Setting 701 off and "top|r1" with 701 on: the kind counts as on, the
// expert enables retiming with mask 4, and while that mask is installed only
// r1 may be retimed; a run with mask 0 may change every register.
TEST(RuveInstAsgn, RunQueueMasksGateTheRuns) {
    SCOPED_TEMP_CWD cwd(true);
    SCOPED_INSTANCE_OPTIONS options;
    options.set("top|r1", ACF_REGISTER_RETIMING, true);
    MSG_CAPTURE capture;
    DESIGN d;
    RUVE_HOST_ENV* env = d.compile.create_env();
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    ASSERT_NE(expert, nullptr);
    RUVE_INST_ASGN_MGR* manager = expert->get_fsyn_api()->get_fsyn_inst_asgn_mgr();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->is_active());
    for (int kind = 0; kind < RUVE_INST_ASGN_COUNT; ++kind)
        EXPECT_EQ(manager->is_instance_assignment_on(static_cast<RUVE_INSTANCE_ASSIGNMENT_ENUM>(kind)), kind == 2)
            << kind;
    EXPECT_TRUE(expert->is_algorithm_enabled(0));
    EXPECT_EQ(expert->get_algorithm_inst_asgn_mask(0), 4);

    PROBE_EXPERT* probe = mem_new_wrapper<PROBE_EXPERT>(__FILE__, env);
    probe->enable(0, 4);
    probe->enable(5, 0);
    probe->insert_algorithm(0, "");
    probe->insert_algorithm(5, "");
    probe->insert_algorithm(0, "");
    probe->run_flow();
    EXPECT_EQ(probe->runs, (std::vector<int>{0, 5, 0}));
    const std::set<std::string> only_r1 = {"top|r1"}, both = {"top|r1", "top|r2"};
    EXPECT_EQ(probe->allowed_per_run, (std::vector<std::set<std::string>>{only_r1, both, only_r1}));
    EXPECT_EQ(probe->get_fsyn_api()->get_fsyn_inst_asgn_mgr()->get_flag_mask(), 0u);
    mem_delete_wrapper(probe);
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

// One retiming run (mask 4) of a probe expert on the environment: the
// register instances it was allowed to change.
std::set<std::string> probe_one_retiming_run(RUVE_HOST_ENV* env) {
    PROBE_EXPERT* probe = mem_new_wrapper<PROBE_EXPERT>(__FILE__, env);
    probe->enable(0, 4);
    probe->insert_algorithm(0, "");
    probe->run_flow();
    std::set<std::string> allowed;
    if (probe->allowed_per_run.size() == 1) allowed = probe->allowed_per_run[0];
    EXPECT_EQ(probe->allowed_per_run.size(), 1u);
    mem_delete_wrapper(probe);
    return allowed;
}

std::vector<std::string> dump_lines(const MSG_CAPTURE& capture) {
    std::vector<std::string> out;
    for (const std::string& line : ruve_debug_lines(capture))
        if (line.compare(0, 9, "INST_ASGN") == 0 || line == "Dumping instance assignments...") out.push_back(line);
    return out;
}

// With "fsyn_dump_instance_assignments" the run queue dumps the table before
// each run, under the run's mask.
TEST(RuveInstAsgn, DumpBeforeEachRun) {
    SCOPED_TEMP_CWD cwd(true);
    SCOPED_INSTANCE_OPTIONS options;
    options.set("top|r1", ACF_REGISTER_RETIMING, true);
    CFG_SCOPED_OVERRIDE dump("fsyn_dump_instance_assignments", "on");
    DESIGN d;
    RUVE_HOST_ENV* env = d.compile.create_env();
    MSG_CAPTURE capture;
    EXPECT_EQ(probe_one_retiming_run(env), (std::set<std::string>{"top|r1"}));
    const std::vector<std::string> expected = {
        "Dumping instance assignments...",
        "INST_ASGN DUMP: flag mask: 0x4",
        "INST_ASGN DUMP: default assignments: 0x0",
        "INST_ASGN DUMP:  Enabled |    Value | Oterm Name",
        "INST_ASGN DUMP:        0 | 0x000000 | top|a",
        "INST_ASGN DUMP:        0 | 0x000000 | top|b",
        "INST_ASGN DUMP:        1 | 0x000004 | top|r1",
        "INST_ASGN DUMP:        0 | 0x000000 | top|r2",
        "INST_ASGN DUMP:        0 | 0x000000 | top|c",
    };
    EXPECT_EQ(dump_lines(capture), expected);
}

// The switch "fsyn_disable_fsyn_instance_assignments": the dump says the
// manager is disabled and every operation is allowed under any mask.
TEST(RuveInstAsgn, DisabledManager) {
    SCOPED_TEMP_CWD cwd(true);
    SCOPED_INSTANCE_OPTIONS options;
    options.set("top|r1", ACF_REGISTER_RETIMING, true);
    CFG_SCOPED_OVERRIDE dump("fsyn_dump_instance_assignments", "on");
    CFG_SCOPED_OVERRIDE off("fsyn_disable_fsyn_instance_assignments", "on");
    DESIGN d;
    RUVE_HOST_ENV* env = d.compile.create_env();
    MSG_CAPTURE capture;
    EXPECT_EQ(probe_one_retiming_run(env), (std::set<std::string>{"top|r1", "top|r2"}));
    EXPECT_EQ(dump_lines(capture), (std::vector<std::string>{"Dumping instance assignments...",
                                                             "INST_ASGN DUMP: Assignment manager disabled, no dump."}));
}

// The manager's answers: compiler setting and instance values, masks of one
// and of several bits, and the node test over several outputs.
TEST(RuveInstAsgn, ManagerAnswers) {
    SCOPED_TEMP_CWD cwd(true);
    struct CASE {
        const char* what;
        int setting;          // compiler setting turned on (0: none)
        int r1_setting;       // instance option of r1 (0: none)
        bool r1_on;
        unsigned mask;
        bool active;
        bool r1_allowed, r2_allowed;
        unsigned r1_value, r2_value;
        int kind_on;          // the kind is_instance_assignment_on answers true for (-1: none)
    } cases[] = {
        {"no assignment anywhere", 0, 0, false, 4, false, true, true, 0, 0, -1},
        {"setting off, r1 on", 0, 701, true, 4, true, true, false, 4, 0, 2},
        {"setting on, r1 off", 701, 701, false, 4, true, false, true, 0, 4, -1},
        {"two-bit mask with r1's bit", 0, 701, true, 4 | 8, true, true, false, 4, 0, 2},
        {"mask without r1's bit", 0, 701, true, 8, true, false, false, 4, 0, 2},
        {"mask 0", 0, 701, true, 0, true, true, true, 4, 0, 2},
        {"replication on r1", 0, 699, true, 1, true, true, false, 1, 0, 0},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        SCOPED_INSTANCE_OPTIONS options;
        if (k.r1_setting) options.set("top|r1", k.r1_setting, k.r1_on);
        MSG_CAPTURE capture;
        DESIGN d;
        if (k.setting) d.settings()->set_bool_option(k.setting, true);
        RUVE_API* api = api_of(d.compile.create_env());
        ASSERT_NE(api, nullptr);
        RUVE_INST_ASGN_MGR* manager = api->get_fsyn_inst_asgn_mgr();
        EXPECT_EQ(manager->is_active(), k.active);
        manager->set_flag_mask(k.mask);
        EXPECT_EQ(manager->is_operation_allowed(d.r1->get_output_term_by_type(DB_REG_OUT)), k.r1_allowed);
        EXPECT_EQ(manager->is_operation_allowed(d.r2->get_output_term_by_type(DB_REG_OUT)), k.r2_allowed);
        EXPECT_EQ(manager->is_operation_allowed(d.r1), k.r1_allowed);
        for (int kind = 0; kind < RUVE_INST_ASGN_COUNT; ++kind)
            EXPECT_EQ(manager->is_instance_assignment_on(static_cast<RUVE_INSTANCE_ASSIGNMENT_ENUM>(kind)),
                      kind == k.kind_on)
                << kind;
        if (k.active) {
            const size_t mark = dump_lines(capture).size();
            manager->dump_assignments();
            std::vector<std::string> lines = dump_lines(capture);
            lines.erase(lines.begin(), lines.begin() + static_cast<long>(mark));
            EXPECT_EQ(lines.size(), 9u);
            char r1_row[80], r2_row[80];
            std::snprintf(r1_row, sizeof r1_row, "INST_ASGN DUMP: %8d | 0x%06x | top|r1", k.r1_allowed ? 1 : 0,
                          k.r1_value);
            std::snprintf(r2_row, sizeof r2_row, "INST_ASGN DUMP: %8d | 0x%06x | top|r2", k.r2_allowed ? 1 : 0,
                          k.r2_value);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(r1_row)), 1) << r1_row;
            EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(r2_row)), 1) << r2_row;
        }
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// A node with one protected and one allowed output is not allowed; an
// output created after init is added when first asked about.
TEST(RuveInstAsgn, NodeWithSeveralOutputsAndLateTerms) {
    SCOPED_TEMP_CWD cwd(true);
    SCOPED_INSTANCE_OPTIONS options;
    options.set("top|m_sum", ACF_REGISTER_RETIMING, true);
    MSG_CAPTURE capture;
    DESIGN d(27);
    CDB_ATOM_NETLIST* netlist = d.compile.get_netlist();
    CDB_ATOM_NODE* m = make_comb(netlist, 27, "top|m_comb");
    CDB_ATOM_OTERM* sum = m->add_output_term(DB_SUM_OUT, 0, hdb_get_current_name_mgr()->get_or_create_name("top|m_sum"));
    ASSERT_NE(sum, nullptr);
    RUVE_API* api = api_of(d.compile.create_env());
    ASSERT_NE(api, nullptr);
    RUVE_INST_ASGN_MGR* manager = api->get_fsyn_inst_asgn_mgr();
    ASSERT_TRUE(manager->is_active());
    manager->set_flag_mask(4);
    EXPECT_FALSE(manager->is_operation_allowed(m->get_output_term_by_type(DB_COMB_OUT)));
    EXPECT_TRUE(manager->is_operation_allowed(sum));
    EXPECT_FALSE(manager->is_operation_allowed(m));

    // A register made after init under the assigned name: its output is
    // computed on first use.
    const int entries = manager->get_number_of_entries();
    CDB_ATOM_NODE* late = make_ff(netlist, 27, "top|m_sum");
    EXPECT_TRUE(manager->is_operation_allowed(late->get_output_term_by_type(DB_REG_OUT)));
    EXPECT_EQ(manager->get_number_of_entries(), entries + 1);
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

}  // namespace
