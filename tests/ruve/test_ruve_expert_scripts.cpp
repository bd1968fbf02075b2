// The family run scripts: the runs each family queues for each flow and
// effort level, where the early script runs, the density prelude, the late
// flow's slack-ratio test and the vexan-style LAB-overuse cutoff.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert_blv.h"
#include "db/ruve/ruve_expert_dzl.h"
#include "db/ruve/ruve_expert_ksm.h"
#include "db/ruve/ruve_expert_poma.h"
#include "db/ruve/ruve_expert_szr.h"
#include "db/ruve/ruve_expert_vexan_style.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_version.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_flow_options.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_test_support.h"

using namespace ruve_test;

namespace {

// A run as "NAME {KEY=VALUE,...}" (keys in the parser's order).
std::string render_run(const std::string& name, const RUVE_ALGORITHM_PARAMETERS& parameters) {
    // The opening brace is written before the loop, so a run without parameters still renders as
    // "RESYN {}". RTM with the text "HCI=2" renders as "RTM {HCI=2}".
    std::string out = name + " {";
    bool first = true;
    for (const auto& item : parameters.get_parameters()) {
        // The comma goes before the pair and is left out for the first one, so the text has no
        // trailing comma. Expected and recorded runs are compared as plain strings, so both must
        // be produced by this function.
        out += (first ? "" : ",") + item.first + "=" + item.second;
        first = false;
    }
    return out + "}";
}

// The runs of a script written as `NAME "TEXT"; NAME (empty)`, rendered
// through the parameter parser as the engine's runs are.
std::vector<std::string> script_runs(const std::string& script) {
    // The script is cut at semicolons first and the quotes are looked for afterwards, so a
    // parameter text must not contain a semicolon itself. An empty script gives an empty vector,
    // which is how the rows state that nothing is queued.
    std::vector<std::string> out;
    std::stringstream items(script);
    std::string item;
    while (std::getline(items, item, ';')) {
        // Items after the first start with the blank that follows the semicolon. It must go before
        // the name is cut, or the name would come out empty. An item of blanks alone is skipped.
        const size_t start = item.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        item = item.substr(start);
        const size_t space = item.find(' ');
        // When the item is a bare name, space is npos and substr takes the whole item.
        const std::string name = item.substr(0, space);
        std::string text;
        if (space != std::string::npos) {
            const size_t open = item.find('"', space);
            // The test for npos comes before the search for the closing quote because open + 1
            // would wrap to 0 and start the search at the item's beginning. Without a pair of
            // quotes, as in "RESYN (empty)", text stays empty and the word in brackets is ignored.
            const size_t close = open == std::string::npos ? open : item.find('"', open + 1);
            if (open != std::string::npos && close != std::string::npos) text = item.substr(open + 1, close - open - 1);
        }
        RUVE_ALGORITHM_PARAMETERS parameters;
        // The expected text goes through the same parser as the engine's text, so differences in
        // key order or a repeated key do not show in the comparison. What the parser does with a
        // repeated key therefore needs a test of its own, which
        // VexanFastEarlyRetimingKeepsTheFirstSrt gives.
        parameters.read_parameters_from_string(text);
        out.push_back(render_run(name, parameters));
    }
    return out;
}

// What the tests change in a recording expert.
class RECORDS {
public:
    virtual ~RECORDS() = default;
    // The engine side of the same object. Tests call flows through this pointer and read the
    // recorded runs through RECORDS, so one test body serves all family templates.
    virtual RUVE_EXPERT* expert() = 0;
    virtual void set_effort(int effort) = 0;
    virtual int effort() = 0;
    virtual void set_density(bool on) = 0;
    virtual void set_retiming(bool on) = 0;
    // The poma and vexan-style early script (empty for the others).
    virtual void queue_early_script() = 0;
    // Runs in the order they were made. Nothing in the recorder empties this list, so a test that
    // runs a second flow on the same expert must clear it first or compare against both flows
    // together.
    std::vector<std::string> runs;
};

// A family expert whose algorithm runs are only recorded (and succeed).
template <class FAMILY>
class RECORDER : public FAMILY, public RECORDS {
public:
    explicit RECORDER(RUVE_ENV* env) : FAMILY(env) {}
    // This override takes the place of the real algorithm, so the netlist is not changed by it and
    // the script text is all that is observed. The id picks the short name from the engine's
    // table, and that name is what the scripts in the rows are written with.
    bool run_algorithm(int algorithm_id, RUVE_ALGORITHM_PARAMETERS& parameters) override {
        runs.push_back(render_run(RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[algorithm_id], parameters));
        // Reporting success lets the flow go on to the next queued entry as after a real run.
        return true;
    }
    RUVE_EXPERT* expert() override { return this; }
    // The value is written straight into the expert's member, so it can be set after construction
    // and can hold numbers that are no defined level, such as 99. The this-> is needed because the
    // member belongs to a base that depends on the template parameter.
    void set_effort(int effort) override { this->m_acf_physical_synthesis_effort = effort; }
    int effort() override { return this->m_acf_physical_synthesis_effort; }
    void set_density(bool on) override { this->m_optimize_for_density = on; }
    void set_retiming(bool on) override { this->m_opt_register_retiming = on; }
    // Passing this with its own type lets overload resolution choose. If the family has
    // common_user_option_flow_for_early_fsyn, the template below is viable and beats the variadic
    // fallback, otherwise the fallback is taken.
    void queue_early_script() override { queue_early(this); }

private:
    // The trailing return type names the call itself, so for a family without that method
    // substitution fails quietly and this overload drops out instead of breaking the build.
    template <class E>
    static auto queue_early(E* e) -> decltype(e->common_user_option_flow_for_early_fsyn()) {
        e->common_user_option_flow_for_early_fsyn();
    }
    // The fallback for families without an early script of that name queues nothing, so running
    // EARLY on them records no runs.
    static void queue_early(...) {}
};

// A compile of `family` with all six options on (and register unpacking for
// every family), over a chain of `cells` logic cells, and its recording expert.
class SCRIPT_COMPILE {
public:
    // The default of three cells gives a chain with two connections, enough for the slack-ratio
    // table to have entries. Zero cells gives an empty netlist and so no connection at all.
    explicit SCRIPT_COMPILE(int family, int cells = 3) : m_compile(family, make_chain(family, cells)) {
        m_env = m_compile.create_env();
        // The options are switched on here and the expert is made later in build(). A test that
        // wants other settings changes them through settings() between the two steps.
        for (int setting : {696, 697, 699, 700, 701, 702})
            m_compile.get_action_point_instance()->set_bool_option(setting, true);
    }
    ~SCRIPT_COMPILE() {
        // The destructor body runs before the members are destroyed, so the expert goes while the
        // compile and its environment still exist. The pointer passed on is the engine's base,
        // since RECORDS is the second base of the recorder and its address generally differs from
        // the allocated one. If build() was not called there is nothing to free.
        if (m_records) mem_delete_wrapper(m_records->expert());
    }
    // Copying is forbidden because both copies would hold the same expert and each destructor
    // would free it.
    SCRIPT_COMPILE(const SCRIPT_COMPILE&) = delete;
    SCRIPT_COMPILE& operator=(const SCRIPT_COMPILE&) = delete;

    // Creates the recording expert for the compile's family and keeps it for the destructor. It is
    // meant to be called once per object: a second call would overwrite m_records, and the first
    // expert would no longer be freed.
    RECORDS* build() {
        RUVE_ENV* env = m_env;
        // Families 12 and 39 share one expert class. The default branch takes the vexan-style
        // families these tests use, namely 38, 43 and 45, so a new family number lands there
        // unless it gets a case of its own.
        switch (m_compile.get_family()) {
            case 6: m_records = mem_new_wrapper<RECORDER<RUVE_EXPERT_BLV>>(__FILE__, env); break;
            case 12: case 39: m_records = mem_new_wrapper<RECORDER<RUVE_EXPERT_POMA>>(__FILE__, env); break;
            case 13: m_records = mem_new_wrapper<RECORDER<RUVE_EXPERT_SZR>>(__FILE__, env); break;
            case 27: m_records = mem_new_wrapper<RECORDER<RUVE_EXPERT_DZL>>(__FILE__, env); break;
            case 51: m_records = mem_new_wrapper<RECORDER<RUVE_EXPERT_KSM>>(__FILE__, env); break;
            default: m_records = mem_new_wrapper<RECORDER<RUVE_EXPERT_VEXAN_STYLE>>(__FILE__, env); break;
        }
        return m_records;
    }
    RUVE_HOST_ENV* env() const { return m_env; }
    // Gives null until build() has made an expert, because the api is reached through it.
    RUVE_API* api() const { return m_records ? m_records->expert()->get_fsyn_api() : nullptr; }
    HDB_CMP_ACTION_PT_INSTANCE* settings() { return m_compile.get_action_point_instance(); }

    // Sets the slack ratio recorded after the early flow of every connection
    // so that each differs from the current one by d (so the weighted change
    // is d whatever the weights).
    void set_slack_ratio_change(double d) {
        // The table is taken by reference, so the changes below land in the expert itself. This
        // needs build() to have run, since m_records is dereferenced without a test.
        RUVE_ITERM_SLACK_RATIO_TABLE& table = m_records->expert()->get_iterm_slack_ratios();
        // The table is filled with the current ratios first, so that the loop has an entry to
        // shift for each connection. With no cells it stays empty and the loop does nothing.
        api()->populate_weighted_avg_sr_diff_hash(table);
        for (auto it = table.begin(); it != table.end(); ++it) {
            const double now = it.value();
            // The ratio is moved down where that keeps it at or above zero, and up otherwise, so
            // the distance is d either way. From 1.0, d of 0.8 gives 0.2, while from 0.1, d of 0.5
            // gives 0.6 instead of a negative ratio.
            it.value() = now - d >= 0.0 ? now - d : now + d;
        }
    }

private:
    // Links the output of one cell to the first data input of the next, so n cells give n - 1
    // connections: c0 drives c1 and c1 drives c2 for three cells.
    static CDB_ATOM_NETLIST* make_chain(int family, int cells) {
        CDB_ATOM_NETLIST* netlist = new CDB_ATOM_NETLIST;
        CDB_ATOM_NODE* previous = nullptr;
        for (int i = 0; i < cells; ++i) {
            CDB_ATOM_NODE* cell = make_comb(netlist, family, "c" + std::to_string(i));
            if (previous) connect(previous, DB_COMB_OUT, cell, DB_DATA_A);
            previous = cell;
        }
        return netlist;
    }

    // The compile is declared first and is therefore destroyed last of the three members. The
    // environment pointer comes from the compile's create_env and is not deleted by this class.
    RUVE_HOST_COMPILE m_compile;
    RUVE_HOST_ENV* m_env = nullptr;
    RECORDS* m_records = nullptr;
};

// The internal errors but those of the unanalysed timing of these compiles
// (no host timing utility: every slack ratio reads 1.0).
std::vector<std::string> script_errors(const MSG_CAPTURE& capture) {
    // Drops a message only if its whole text is "m_tdc_utility". A longer message that contains
    // those words is kept and still fails a test that expects no errors.
    std::vector<std::string> out;
    for (const std::string& text : error_texts(capture))
        if (text != "m_tdc_utility") out.push_back(text);
    return out;
}

// Which script a row asks for.
enum SCRIPT_ENTRY { EARLY, FIT_EARLY, CLUSTER_RETRY, LATE, LATE_AFTER_EARLY, SYN_EARLY };

// Queues the entry's script and runs the queue.
void run_entry(RECORDS* r, SCRIPT_ENTRY entry) {
    // Each entry only puts its script on the expert's queue, and the run_flow at the end works the
    // queue off through the recorder's run_algorithm. The dorrel fit-early entry is the exception,
    // as it makes one run while it is still queueing.
    RUVE_EXPERT* e = r->expert();
    switch (entry) {
        // This calls the family's shared early script directly, without the choice of whether
        // synthesis or the fitter runs it. SYN_EARLY and FIT_EARLY go through the flow entry
        // points, where that choice matters.
        case EARLY: r->queue_early_script(); break;
        case FIT_EARLY: e->run_fsyn_user_option_flow_for_fit_early_fsyn(); break;
        case CLUSTER_RETRY: e->run_fsyn_user_option_flow_for_cluster_retry_fsyn(); break;
        case LATE: e->run_fsyn_user_option_flow_for_late_fsyn(); break;
        case LATE_AFTER_EARLY: e->run_fsyn_user_option_flow_for_late_fsyn_after_successful_early(); break;
        case SYN_EARLY: e->run_fsyn_user_option_flow_for_syn_early_fsyn(); break;
    }
    // The queue is run here and the results are appended to r->runs, so a caller that needs the
    // state between queueing and running has to call the flow method itself instead of this
    // helper.
    e->run_flow();
}

// One expectation: an expert of this family, with this effort written into it, must make these
// runs for this entry. The runs are in the notation script_runs reads, so "RTM \"HCI=2\"; RESYN
// (empty)" stands for RTM with one parameter and then RESYN with none, in that order.
struct SCRIPT_ROW {
    int family;
    SCRIPT_ENTRY entry;
    int effort;
    const char* runs;
};

// Every script of every family at every effort level (normal both as 0 and
// as 65); the dorrel fit-early script runs LIR on its own first.  The late-after-early rows run with a slack-ratio change of 0.5,
// which no family's bounds act on, and without the LAB-overuse cutoff.
const SCRIPT_ROW k_scripts[] = {
    {12, EARLY, 0, "RTM \"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1\"; RESYN (empty)"},
    {12, EARLY, 65, "RTM \"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1\"; RESYN (empty)"},
    {12, EARLY, 81, "RTM \"NO_LB=1:NI=5:SKEW_RTM=1:HCI=5:NP=1:SRT=0.125\"; RESYN \"ASR=0.20:NI=3:HCI=2:AB=4:DSR=0.03\""},
    {12, EARLY, 177, "RTM \"SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:HC_CUT=8:MAX_AGE=4\"; RESYN \"MV=12:ML=10000\"; RTM \"SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:HC_CUT=8:MAX_AGE=4\""},
    {38, EARLY, 0, "RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:HC_CUT=4:MAX_AGE=4:SRT=0.200\"; RESYN (empty); RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:HC_CUT=4:MAX_AGE=4\"; RESYN (empty)"},
    {38, EARLY, 65, "RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:HC_CUT=4:MAX_AGE=4:SRT=0.200\"; RESYN (empty); RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:HC_CUT=4:MAX_AGE=4\"; RESYN (empty)"},
    {38, EARLY, 81, "RTM \"NO_LB=1:NI=10:SKEW_RTM=1:HCI=10:NP=1:SRT=0.125:HC_CUT=4:MAX_AGE=4:SRT=0.200\"; RESYN \"ASR=0.12:NI=4:HCI=4:AB=4:DSR=0.015\""},
    {38, EARLY, 177, "RTM \"SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:HC_CUT=8:MAX_AGE=4\"; RESYN \"MV=12:ML=10000\"; RTM \"SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:HC_CUT=8:MAX_AGE=4\""},
    {13, FIT_EARLY, 0, "PIPE_ASYNC (empty); RTM \"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1\"; RESYN (empty)"},
    {13, FIT_EARLY, 65, "PIPE_ASYNC (empty); RTM \"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1\"; RESYN (empty)"},
    {13, FIT_EARLY, 81, "PIPE_ASYNC (empty); RTM \"NO_LB=1:NI=5:SKEW_RTM=1:HCI=5:NP=1:SRT=0.125\"; RESYN \"ASR=0.20:NI=3:HCI=2:AB=4:DSR=0.03\""},
    {13, FIT_EARLY, 177, "PIPE_ASYNC (empty); RTM \"NO_LB=1:NI=10:SKEW_RTM=1:HCI=10:NP=1:SRT=0.125\"; RESYN \"MV=12:ML=10000\"; RTM \"NO_LB=1:NI=10:SKEW_RTM=1:HCI=10:NP=1:SRT=0.125\""},
    {6, FIT_EARLY, 0, "PIPE_ASYNC (empty); RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:HC_CUT=4:MAX_AGE=4\"; RESYN (empty)"},
    {6, FIT_EARLY, 65, "PIPE_ASYNC (empty); RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:HC_CUT=4:MAX_AGE=4\"; RESYN (empty)"},
    {6, FIT_EARLY, 81, "PIPE_ASYNC (empty); RTM \"NO_LB=1:NI=10:SKEW_RTM=1:HCI=10:NP=1:SRT=0.125:HC_CUT=4:MAX_AGE=4\"; RESYN \"ASR=0.12:NI=4:HCI=4:AB=4:DSR=0.015\""},
    {6, FIT_EARLY, 177, "PIPE_ASYNC (empty); RTM \"SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:HC_CUT=8:MAX_AGE=4\"; RESYN \"MV=12:ML=10000\"; RTM \"SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:HC_CUT=8:MAX_AGE=4\""},
    {51, FIT_EARLY, 65, "RTM \"NP=2:SRT=0.15:NI=8:HCI=4\"; RTM \"NP=2:SRT=0.075:NI=15:HCI=2\"; RESYN (empty); RTM \"NP=3:SRT=0.125:NI=9:HCI=2\"; RTM \"NP=3:SRT=0.05:NI=8:HCI=2\"; RESYN (empty)"},
    {27, FIT_EARLY, 65, "LIR \"NP=1:NI=1\"; PIPE_ASYNC (empty); RTM (empty); RESYN (empty); RTM \"HCI=2\"; LIR \"NP=1:NI=1\"; INV_PUSH \"NP=5:SRT=0.20\""},
    {12, LATE_AFTER_EARLY, 0, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1:REG_PACK=1\"; RESYN (empty); REP \"NP=1:NI=1\""},
    {12, LATE_AFTER_EARLY, 65, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1:REG_PACK=1\"; RESYN (empty); REP \"NP=1:NI=1\""},
    {12, LATE_AFTER_EARLY, 81, "PIPE_ASYNC \"EFFORT=0.1\""},
    {12, LATE_AFTER_EARLY, 177, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:REG_PACK=1:HC_CUT=8:MAX_AGE=4:EFFORT=0.5\"; RESYN \"MV=12:ML=10000:EFFORT=0.5\"; REP \"NP=1:NI=4:EFFORT=0.4\""},
    {13, LATE_AFTER_EARLY, 0, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1:REG_PACK=1\"; RESYN (empty); REP \"NP=1:NI=1\"; RESPLIT \"NI=2:NP=2:EFFORT=0.2\""},
    {13, LATE_AFTER_EARLY, 65, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1:REG_PACK=1\"; RESYN (empty); REP \"NP=1:NI=1\"; RESPLIT \"NI=2:NP=2:EFFORT=0.2\""},
    {13, LATE_AFTER_EARLY, 81, "PIPE_ASYNC \"EFFORT=0.1\""},
    {13, LATE_AFTER_EARLY, 177, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1\"; RESYN \"MV=12:ML=10000:EFFORT=0.5\"; REP \"NP=1:NI=4:EFFORT=0.4\"; RESPLIT \"NI=2:NP=2:EFFORT=0.5\""},
    {6, LATE_AFTER_EARLY, 0, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1:HC_CUT=4:MAX_AGE=4:EFFORT=0.5\"; RESYN \"EFFORT=0.5\"; REP \"NP=1:NI=1:EFFORT=0.5\"; RESPLIT \"NI=2:NP=2:EFFORT=0.2\""},
    {6, LATE_AFTER_EARLY, 65, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1:HC_CUT=4:MAX_AGE=4:EFFORT=0.5\"; RESYN \"EFFORT=0.5\"; REP \"NP=1:NI=1:EFFORT=0.5\"; RESPLIT \"NI=2:NP=2:EFFORT=0.2\""},
    {6, LATE_AFTER_EARLY, 81, "PIPE_ASYNC \"EFFORT=0.4\""},
    {6, LATE_AFTER_EARLY, 177, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:REG_PACK=1:HC_CUT=8:MAX_AGE=4:EFFORT=0.5\"; RESYN \"MV=12:ML=10000:EFFORT=0.5\"; REP \"NP=1:NI=4:EFFORT=0.4\"; RESPLIT \"NI=2:NP=2:EFFORT=0.5\""},
    {38, LATE_AFTER_EARLY, 0, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1:HC_CUT=4:MAX_AGE=4:EFFORT=0.5\"; REP \"NP=1:NI=1:EFFORT=0.5\""},
    {38, LATE_AFTER_EARLY, 65, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1:HC_CUT=4:MAX_AGE=4:EFFORT=0.5\"; REP \"NP=1:NI=1:EFFORT=0.5\""},
    {38, LATE_AFTER_EARLY, 81, "PIPE_ASYNC \"EFFORT=0.4\"; REP \"NP=1:NI=1:EFFORT=0.5\""},
    {38, LATE_AFTER_EARLY, 177, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:REG_PACK=1:HC_CUT=8:MAX_AGE=4:EFFORT=0.5\"; RESYN \"MV=12:ML=10000:EFFORT=0.5\"; REP \"NP=1:NI=4:EFFORT=0.4\"; RESPLIT \"NI=2:NP=2:EFFORT=0.5\""},
    {51, LATE_AFTER_EARLY, 0, "PIPE_ASYNC \"EFFORT=0.4\"; BDD_SYN \"I=1:SRB=0.15:SRE=0.06:AAB=1.34:AAE=1.67\"; REP \"NI=2:EFFORT=0.4\"; REG_UNPACK (empty)"},
    {51, LATE_AFTER_EARLY, 65, "PIPE_ASYNC \"EFFORT=0.4\"; BDD_SYN \"I=1:SRB=0.15:SRE=0.06:AAB=1.34:AAE=1.67\"; REP \"NI=2:EFFORT=0.4\"; REG_UNPACK (empty)"},
    {51, LATE_AFTER_EARLY, 81, "PIPE_ASYNC \"EFFORT=0.1\"; REP \"EFFORT=0.125:NI=1\"; RESPLIT \"EFFORT=0.2:NI=1:NP=2\""},
    {51, LATE_AFTER_EARLY, 177, "PIPE_ASYNC \"EFFORT=0.6\"; RTM \"EFFORT=0.75\"; RWR \"NI=2:EFFORT=0.1725:ICP_AT_END=0\"; REP \"NI=4:EFFORT=0.25\"; REG_UNPACK \"EFFORT=0.75\"; RTM \"ALG=GREEDY:NI=4:EFFORT=0.75\"; RWR \"NI=2:EFFORT=0.1725:ICP_AT_END=0\"; REP \"NI=2:EFFORT=0.25\"; REG_UNPACK \"EFFORT=0.1\"; RTM \"ALG=GREEDY:NI=4:EFFORT=0.1\"; RWR \"NI=2:EFFORT=0.1725:ICP_AT_END=0\"; RESPLIT \"NI=2:NP=2:EFFORT=0.2\""},
    {27, LATE_AFTER_EARLY, 65, "PIPE_ASYNC \"EFFORT=0.4\""},
    {12, LATE, 0, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1:REG_PACK=1\"; RESYN (empty); REP \"NP=1:NI=1\""},
    {12, LATE, 65, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1:REG_PACK=1\"; RESYN (empty); REP \"NP=1:NI=1\""},
    {12, LATE, 81, "PIPE_ASYNC \"EFFORT=0.1\"; RTM \"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1:REG_PACK=1\"; RESYN (empty)"},
    {12, LATE, 177, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:REG_PACK=1:HC_CUT=8:MAX_AGE=4:EFFORT=0.5\"; RESYN \"MV=12:ML=10000:EFFORT=0.5\"; REP \"NP=1:NI=4:EFFORT=0.4\""},
    {13, LATE, 0, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1:REG_PACK=1\"; RESYN (empty); REP \"NP=1:NI=1\""},
    {13, LATE, 65, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1:REG_PACK=1\"; RESYN (empty); REP \"NP=1:NI=1\""},
    {13, LATE, 81, "PIPE_ASYNC \"EFFORT=0.1\"; RTM \"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1:REG_PACK=1\"; RESYN (empty)"},
    {13, LATE, 177, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1\"; RESYN \"MV=12:ML=10000:EFFORT=0.5\"; REP \"NP=1:NI=4:EFFORT=0.4\"; RESPLIT \"NI=2:NP=2:EFFORT=0.5\""},
    {6, LATE, 0, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1:HC_CUT=4:MAX_AGE=4:EFFORT=0.5\"; RESYN \"EFFORT=0.5\"; REP \"NP=1:NI=1:EFFORT=0.5\"; RESPLIT \"NI=2:NP=2:EFFORT=0.2\""},
    {6, LATE, 65, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1:HC_CUT=4:MAX_AGE=4:EFFORT=0.5\"; RESYN \"EFFORT=0.5\"; REP \"NP=1:NI=1:EFFORT=0.5\"; RESPLIT \"NI=2:NP=2:EFFORT=0.2\""},
    {6, LATE, 81, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1:HC_CUT=4:MAX_AGE=4\"; RESYN (empty)"},
    {6, LATE, 177, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:REG_PACK=1:HC_CUT=8:MAX_AGE=4:EFFORT=0.5\"; RESYN \"MV=12:ML=10000:EFFORT=0.5\"; REP \"NP=1:NI=4:EFFORT=0.4\"; RESPLIT \"NI=2:NP=2:EFFORT=0.5\""},
    {38, LATE, 0, "PIPE_ASYNC \"EFFORT=0.4\"; RESYN \"EFFORT=0.5\"; REP \"NP=1:NI=1:EFFORT=0.5\""},
    {38, LATE, 65, "PIPE_ASYNC \"EFFORT=0.4\"; RESYN \"EFFORT=0.5\"; REP \"NP=1:NI=1:EFFORT=0.5\""},
    {38, LATE, 81, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1:HC_CUT=4:MAX_AGE=4\"; RESYN (empty)"},
    {38, LATE, 177, "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:REG_PACK=1:HC_CUT=8:MAX_AGE=4:EFFORT=0.5\"; RESYN \"MV=12:ML=10000:EFFORT=0.5\"; REP \"NP=1:NI=4:EFFORT=0.4\"; RESPLIT \"NI=2:NP=2:EFFORT=0.5\""},
    {51, LATE, 0, "PIPE_ASYNC \"EFFORT=0.4\"; RTM (empty); RWR (empty); REP \"NI=3:EFFORT=0.175\"; REG_UNPACK (empty); RWR \"NI=2:EFFORT=1.5\"; RESPLIT \"NP=2:NI=1:EFFORT=0.2\""},
    {51, LATE, 65, "PIPE_ASYNC \"EFFORT=0.4\"; RTM (empty); RWR (empty); REP \"NI=3:EFFORT=0.175\"; REG_UNPACK (empty); RWR \"NI=2:EFFORT=1.5\"; RESPLIT \"NP=2:NI=1:EFFORT=0.2\""},
    {51, LATE, 177, "PIPE_ASYNC \"EFFORT=0.6\"; RTM \"EFFORT=0.75\"; RWR \"NI=2:EFFORT=0.1725:ICP_AT_END=0\"; REP \"NI=4:EFFORT=0.25\"; REG_UNPACK \"EFFORT=0.75\"; RTM \"ALG=GREEDY:NI=4:EFFORT=0.75\"; RWR \"NI=2:EFFORT=0.1725:ICP_AT_END=0\"; REP \"NI=2:EFFORT=0.25\"; REG_UNPACK \"EFFORT=0.1\"; RTM \"ALG=GREEDY:NI=4:EFFORT=0.1\"; RWR \"NI=2:EFFORT=0.1725:ICP_AT_END=0\"; RESPLIT \"NI=2:NP=2:EFFORT=0.2\""},
    // The kesmin late script: fast, and any other value but 0, 65 and 177,
    // depends on the retiming option (on in these rows) and reports nothing.
    {51, LATE, 81, "PIPE_ASYNC \"EFFORT=0.1\"; RTM \"EFFORT=0.625:NI=6\""},
    {51, LATE, 99, "PIPE_ASYNC \"EFFORT=0.1\"; RTM \"EFFORT=0.625:NI=6\""},
    // The cluster-retry script at every effort level.
    {6, CLUSTER_RETRY, 177, "RESPLIT \"NI=2:NP=2:AGG=1:FOM=-50000\"; RAM_MAP \"NI=1:FOM=-50000\"; "
                            "RESPLIT \"NI=2:NP=2:AGG=1:FOM=-50000\""},
    {12, CLUSTER_RETRY, 81, "RESPLIT \"NI=2:NP=2:AGG=1:FOM=-50000\"; RAM_MAP \"NI=1:FOM=-50000\"; "
                            "RESPLIT \"NI=2:NP=2:AGG=1:FOM=-50000\""},
    {13, CLUSTER_RETRY, 0, "RESPLIT \"NI=2:NP=2:AGG=1:FOM=-50000\"; RAM_MAP \"NI=1:FOM=-50000\"; "
                           "RESPLIT \"NI=2:NP=2:AGG=1:FOM=-50000\""},
    {45, CLUSTER_RETRY, 65, "RESPLIT \"NI=2:NP=2:AGG=1:FOM=-50000\"; RAM_MAP \"NI=1:FOM=-50000\"; "
                            "RESPLIT \"NI=2:NP=2:AGG=1:FOM=-50000\""},
    // The dorrel late scripts read no effort level.
    {27, LATE, 81, "PIPE_ASYNC \"EFFORT=0.4\""},
    {27, LATE_AFTER_EARLY, 177, "PIPE_ASYNC \"EFFORT=0.4\""},
};

TEST(RuveExpertScripts, EveryScriptOfEveryFamilyAndEffort) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE unpack("fsyn_reg_unpack_for_all_families", "on");
    // The cutoff is switched off for the whole loop so that the late-after-early rows show the
    // plain scripts. VexanLabOveruseCutoff covers the other setting.
    CFG_SCOPED_OVERRIDE cutoff("fsyn_use_late_fsyn_overuse_cutoff", "off");
    for (const SCRIPT_ROW& row : k_scripts) {
        // A fresh capture for each row keeps one row's messages out of the next row's check. It is
        // made before the compile, so messages from building the compile and the expert are caught
        // as well.
        MSG_CAPTURE capture;
        SCRIPT_COMPILE c(row.family);
        RECORDS* r = c.build();
        // The effort is stored in the expert, so it can only be set after build(). The slack-ratio
        // change on the next line needs the expert too, and both must be in place before the entry
        // runs.
        r->set_effort(row.effort);
        c.set_slack_ratio_change(0.5);
        run_entry(r, row.entry);
        // The order and number of runs count, not just the set of names. In a failure message the
        // entry prints as its number: 0 is EARLY, 1 FIT_EARLY, 2 CLUSTER_RETRY, 3 LATE, 4
        // LATE_AFTER_EARLY and 5 SYN_EARLY.
        EXPECT_EQ(r->runs, script_runs(row.runs)) << "family " << row.family << " entry " << row.entry << " effort "
                                                  << row.effort;
        // The message part is evaluated only when the expectation fails, and then the list has at
        // least one element, so front() is valid there.
        EXPECT_TRUE(script_errors(capture).empty()) << "family " << row.family << " entry " << row.entry << ": "
                                                       << script_errors(capture).front();
        // After the flow the queue must be empty. Entries left behind would be run again by the
        // next flow on the same expert.
        EXPECT_TRUE(r->expert()->get_algorithm_runs().empty());
    }
}

// A script entry whose algorithm is disabled by its option is left out without an error, and the
// remaining entries keep their order. With all options on, belvick at effort 65 queues PIPE_ASYNC,
// RTM and RESYN, and here only RTM is left.
TEST(RuveExpertScripts, ScriptEntriesOfDisabledAlgorithmsAreDropped) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    SCRIPT_COMPILE c(6);
    c.settings()->set_bool_option(697, false);  // no resynthesis: RESYN goes
    c.settings()->set_bool_option(702, false);  // no pipelining: PIPE_ASYNC goes
    RECORDS* r = c.build();
    r->set_effort(65);
    run_entry(r, FIT_EARLY);
    EXPECT_EQ(r->runs, script_runs("RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:HC_CUT=4:MAX_AGE=4\""));
    EXPECT_TRUE(script_errors(capture).empty());
}

TEST(RuveExpertScripts, DensityPreludeAndWhereTheEarlyScriptRuns) {
    SCOPED_TEMP_CWD cwd(true);
    // This is both the whole cluster-retry script and the density prelude, so the cases with
    // density on expect it in front of the family's own fit-early runs.
    const char* const cluster_retry =
        "RESPLIT \"NI=2:NP=2:AGG=1:FOM=-50000\"; RAM_MAP \"NI=1:FOM=-50000\"; RESPLIT \"NI=2:NP=2:AGG=1:FOM=-50000\"";
    const char* const poma_early = "RTM \"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1\"; RESYN (empty)";
    struct CASE {
        int family;
        bool density;
        bool analysis_running;  // the host's timing analyser answers true
        const char* ssyn_fsyn;
        std::string synthesis_early;
        std::string fit_early;
    };
    // For poma the early script moves to synthesis only when the timing analyser is running and
    // ssyn_fsyn is on. With either one missing it stays in the fitter. In both situations it
    // appears in exactly one of the two columns, so a change that runs it twice or drops it fails
    // here.
    const CASE cases[] = {
        // Belvick: the cluster-retry script, then its fit-early script.
        {6, true, true, "on", "",
         std::string(cluster_retry) +
             "; PIPE_ASYNC (empty); RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:HC_CUT=4:MAX_AGE=4\"; RESYN (empty)"},
        // Poma with the early flow in the fitter: flow 0 queues nothing.
        {12, false, true, "off", "", std::string("PIPE_ASYNC (empty); ") + poma_early},
        {12, false, false, "on", "", std::string("PIPE_ASYNC (empty); ") + poma_early},
        // Poma with the early flow in synthesis: flow 1 only pipelines.
        {12, false, true, "on", poma_early, "PIPE_ASYNC (empty)"},
        {39, true, true, "on", poma_early, std::string(cluster_retry) + "; PIPE_ASYNC (empty)"},
        // Vexan style (family 38 runs early in synthesis; 43 the same).
        {38, false, true, "on",
         "RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:HC_CUT=4:MAX_AGE=4:SRT=0.200\"; RESYN (empty); "
         "RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:HC_CUT=4:MAX_AGE=4\"; RESYN (empty)",
         "PIPE_ASYNC (empty)"},
        // Kesmin and dorrel have no density prelude.
        {51, true, true, "on", "",
         "RTM \"NP=2:SRT=0.15:NI=8:HCI=4\"; RTM \"NP=2:SRT=0.075:NI=15:HCI=2\"; RESYN (empty); "
         "RTM \"NP=3:SRT=0.125:NI=9:HCI=2\"; RTM \"NP=3:SRT=0.05:NI=8:HCI=2\"; RESYN (empty)"},
    };
    for (const CASE& k : cases) {
        // This flag is global and outlives the loop body, so each case sets it before its compile
        // is built and the test resets it at the end. The config override on the next line ends
        // with the iteration by itself.
        tdc_get_accessories()->set_sta_running(k.analysis_running);
        CFG_SCOPED_OVERRIDE ssyn("ssyn_fsyn", k.ssyn_fsyn);
        MSG_CAPTURE capture;
        SCRIPT_COMPILE c(k.family);
        RECORDS* r = c.build();
        r->set_effort(65);
        r->set_density(k.density);
        // These families accept the synthesis flow even when they queue nothing in it, as family
        // 12 does with ssyn_fsyn off. The others report an error. Having no runs and not being
        // supported are therefore checked separately.
        const bool supported = k.family == 12 || k.family == 39 || k.family == 38;
        run_entry(r, SYN_EARLY);
        EXPECT_EQ(r->runs, script_runs(k.synthesis_early)) << k.family;
        EXPECT_EQ(capture.internal_error_count("This flow is not supported."), supported ? 0 : 1) << k.family;
        // The same expert is used for both flows, so the synthesis runs must be cleared before the
        // fitter's are compared.
        r->runs.clear();
        run_entry(r, FIT_EARLY);
        EXPECT_EQ(r->runs, script_runs(k.fit_early)) << k.family << " ssyn_fsyn " << k.ssyn_fsyn;
    }
    // Puts the global flag back for the tests that follow. The loop uses only EXPECT checks, which
    // do not leave the function, so this line is reached after a failed case too.
    tdc_get_accessories()->set_sta_running(false);
}

TEST(RuveExpertScripts, UnsupportedFlowsReportAndQueueNothing) {
    SCOPED_TEMP_CWD cwd(true);
    // Each case names a flow entry its family does not implement and the one message it must give.
    // The two kinds of entry use different texts, so the text is part of the case.
    struct CASE {
        int family;
        SCRIPT_ENTRY entry;
        const char* error;
    };
    const CASE cases[] = {
        {6, SYN_EARLY, "This flow is not supported."},   {13, SYN_EARLY, "This flow is not supported."},
        {27, SYN_EARLY, "This flow is not supported."},  {51, SYN_EARLY, "This flow is not supported."},
        {27, CLUSTER_RETRY, "We shouldn't be here."},     {51, CLUSTER_RETRY, "We shouldn't be here."},
    };
    for (const CASE& k : cases) {
        MSG_CAPTURE capture;
        SCRIPT_COMPILE c(k.family);
        RECORDS* r = c.build();
        run_entry(r, k.entry);
        EXPECT_TRUE(r->runs.empty()) << k.family;
        // Comparing the whole list demands this one message and nothing else besides the timing
        // message that script_errors filters out.
        EXPECT_EQ(script_errors(capture), std::vector<std::string>{k.error}) << k.family;
    }
}

TEST(RuveExpertScripts, UnknownEffortReportsAndTakesTheExtraScript) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    SCRIPT_COMPILE c(6);
    RECORDS* r = c.build();
    // 99 is none of the levels 0, 65, 81 and 177. The expert reports it and then goes on with the
    // script for 177, so the expected runs equal the belvick fit-early row for 177 in k_scripts.
    r->set_effort(99);
    run_entry(r, FIT_EARLY);
    EXPECT_EQ(r->runs, script_runs("PIPE_ASYNC (empty); RTM \"SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:HC_CUT=8:MAX_AGE=4\"; "
                                   "RESYN \"MV=12:ML=10000\"; RTM \"SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:HC_CUT=8:MAX_AGE=4\""));
    // The error text is the condition that did not hold. Changing how that check is written in the
    // engine changes this string as well.
    EXPECT_EQ(script_errors(capture),
              std::vector<std::string>{"m_acf_physical_synthesis_effort == ACF_ENUM_VALUE_EXTRA"});
}

// The fast retiming text of the vexan-style family names SRT twice, 0.125 first and 0.200 later.
// The table test parses both sides alike and would pass whichever value won, so here the rendered
// run is searched for the values themselves.
TEST(RuveExpertScripts, VexanFastEarlyRetimingKeepsTheFirstSrt) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    SCRIPT_COMPILE c(43);
    RECORDS* r = c.build();
    r->set_effort(81);
    run_entry(r, EARLY);
    // An ASSERT, because the lines below read the first run and front() on an empty vector is
    // undefined.
    ASSERT_FALSE(r->runs.empty());
    EXPECT_NE(r->runs.front().find("SRT=0.125"), std::string::npos) << r->runs.front();
    EXPECT_EQ(r->runs.front().find("SRT=0.200"), std::string::npos) << r->runs.front();
}

TEST(RuveExpertScripts, DorrelFitEarlyReordersLutInputsFirst) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    SCRIPT_COMPILE c(27);
    RECORDS* r = c.build();
    // Algorithm 11 is the one whose enabling decides whether LIR runs at once. It is asserted
    // first so that the later counts are not explained by a disabled algorithm.
    ASSERT_TRUE(r->expert()->is_algorithm_enabled(11));
    // The count is taken as a baseline, so synchronisations made while the compile and expert were
    // set up do not matter and only the difference is tested.
    const size_t syncs = c.env()->count_calls("sync_after_fsyn");
    // Called directly and not through run_entry, because the test has to look at the expert after
    // queueing and before run_flow.
    r->expert()->run_fsyn_user_option_flow_for_fit_early_fsyn();
    // LIR has run on its own and the host synchronised before the script was queued.
    EXPECT_EQ(r->runs, script_runs("LIR \"NP=1:NI=1\""));
    EXPECT_EQ(static_cast<size_t>(c.env()->count_calls("sync_after_fsyn")), syncs + 1);
    // Six entries wait in the queue: PIPE_ASYNC, RTM, RESYN, RTM, LIR and INV_PUSH. The LIR run
    // already made is not among them.
    EXPECT_EQ(r->expert()->get_algorithm_runs().size(), 6u);
    r->expert()->run_flow();
    // The recorded runs were not cleared, so the list holds the immediate LIR followed by the six
    // queued entries, seven in all. LIR appears twice because the queued script contains it again.
    EXPECT_EQ(r->runs, script_runs("LIR \"NP=1:NI=1\"; PIPE_ASYNC (empty); RTM (empty); RESYN (empty); RTM \"HCI=2\"; "
                                   "LIR \"NP=1:NI=1\"; INV_PUSH \"NP=5:SRT=0.20\""));
    // Without resynthesis LIR is not enabled: nothing runs at once.
    SCRIPT_COMPILE d(27);
    // The resynthesis option has to be off before build(), and the assertion below confirms that
    // this disables algorithm 11.
    d.settings()->set_bool_option(697, false);
    RECORDS* q = d.build();
    ASSERT_FALSE(q->expert()->is_algorithm_enabled(11));
    const size_t before = d.env()->count_calls("sync_after_fsyn");
    q->expert()->run_fsyn_user_option_flow_for_fit_early_fsyn();
    // run_flow is not called for this expert, so an empty list shows only that nothing ran at
    // once. The unchanged synchronisation count below shows that the host was not called for it
    // either.
    EXPECT_TRUE(q->runs.empty());
    EXPECT_EQ(static_cast<size_t>(d.env()->count_calls("sync_after_fsyn")), before);
    EXPECT_TRUE(script_errors(capture).empty());
}

TEST(RuveExpertScripts, KesminLateScriptWithoutRetiming) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    SCRIPT_COMPILE c(51);
    // With retiming off the fast kesmin late script has REP where the row in k_scripts with
    // retiming on has RTM "EFFORT=0.625:NI=6". PIPE_ASYNC is the same in both.
    c.settings()->set_bool_option(701, false);
    RECORDS* r = c.build();
    r->set_effort(81);
    run_entry(r, LATE);
    EXPECT_EQ(r->runs, script_runs("PIPE_ASYNC \"EFFORT=0.1\"; REP \"NI=4:EFFORT=0.125\""));
    EXPECT_TRUE(script_errors(capture).empty());
}

TEST(RuveExpertScripts, LateFlowSlackRatioTest) {
    SCOPED_TEMP_CWD cwd(true);
    const char* const kesmin_fast = "PIPE_ASYNC \"EFFORT=0.1\"; REP \"EFFORT=0.125:NI=1\"; RESPLIT \"EFFORT=0.2:NI=1:NP=2\"";
    const char* const kesmin_normal = "PIPE_ASYNC \"EFFORT=0.4\"; BDD_SYN \"I=1:SRB=0.15:SRE=0.06:AAB=1.34:AAE=1.67\"; "
                                      "REP \"NI=2:EFFORT=0.4\"; REG_UNPACK (empty)";
    const char* const kesmin_late_normal =
        "PIPE_ASYNC \"EFFORT=0.4\"; RTM (empty); RWR (empty); REP \"NI=3:EFFORT=0.175\"; REG_UNPACK (empty); "
        "RWR \"NI=2:EFFORT=1.5\"; RESPLIT \"NP=2:NI=1:EFFORT=0.2\"";
    const char* const vexan_normal =
        "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1:HC_CUT=4:MAX_AGE=4:EFFORT=0.5\"; "
        "REP \"NP=1:NI=1:EFFORT=0.5\"";
    const char* const vexan_fast = "PIPE_ASYNC \"EFFORT=0.4\"; REP \"NP=1:NI=1:EFFORT=0.5\"";
    // One late-after-early run: the slack-ratio change d is prepared, the flow runs, and both the
    // script and the effort left in the expert are checked. The effort needs its own check because
    // a lowered value affects later flows of the same compile.
    struct CASE {
        int family;
        int cells;  // 0: no connection, d is not a number
        double d;
        int effort;
        const char* runs;
        int effort_after;
    };
    // For family 51 at effort 65, d of 0.1 is under the lower bound and gives the fast script with
    // the effort lowered to 81. A d of 0.8 is over the upper bound and gives the ordinary late
    // script with 65 kept, and 0.5 lies between and gives the late-after-early script. Family 38
    // lowers the effort at 0.1 but no longer at 0.2.
    const CASE cases[] = {
        {51, 3, 0.1, 65, kesmin_fast, 81},
        {51, 3, 0.8, 65, kesmin_late_normal, 65},
        {51, 3, 0.5, 65, kesmin_normal, 65},
        // Only 65 is converted or handed over; an absent setting never is.
        {51, 3, 0.1, 0, kesmin_normal, 0},
        {51, 3, 0.8, 0, kesmin_normal, 0},
        // Not a number: neither bound applies.
        {51, 0, 0.0, 65, kesmin_normal, 65},
        {38, 3, 0.1, 65, vexan_fast, 81},
        {38, 3, 0.2, 65, vexan_normal, 65},
        {38, 0, 0.0, 65, vexan_normal, 65},
        // Bounds 0 and 1: the belvick script depends on the effort alone.
        {6, 3, 0.0, 65,
         "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1:HC_CUT=4:MAX_AGE=4:EFFORT=0.5\"; "
         "RESYN \"EFFORT=0.5\"; REP \"NP=1:NI=1:EFFORT=0.5\"; RESPLIT \"NI=2:NP=2:EFFORT=0.2\"",
         65},
    };
    CFG_SCOPED_OVERRIDE unpack("fsyn_reg_unpack_for_all_families", "on");
    CFG_SCOPED_OVERRIDE cutoff("fsyn_use_late_fsyn_overuse_cutoff", "off");
    for (const CASE& k : cases) {
        MSG_CAPTURE capture;
        // With zero cells there is no weight to divide by, so the average is not a number.
        // Comparisons with it are false, and the flow behaves as if d lay between the bounds.
        SCRIPT_COMPILE c(k.family, k.cells);
        RECORDS* r = c.build();
        r->set_effort(k.effort);
        c.set_slack_ratio_change(k.d);
        run_entry(r, LATE_AFTER_EARLY);
        EXPECT_EQ(r->runs, script_runs(k.runs)) << k.family << " d " << k.d << " effort " << k.effort;
        // Only a change under the lower bound at effort 65 alters the stored value. A change over
        // the upper bound picks another script but leaves the effort as it was.
        EXPECT_EQ(r->effort(), k.effort_after) << k.family << " d " << k.d;
        EXPECT_TRUE(script_errors(capture).empty()) << k.family;
        if (k.effort_after != k.effort) {
            // The lowered effort stays for the rest of the compile.
            r->runs.clear();
            // A change of 0.5 would keep an effort of 65 as it is, so finding 81 after the second
            // flow shows that the first flow's value was stored and not worked out afresh.
            c.set_slack_ratio_change(0.5);
            run_entry(r, LATE_AFTER_EARLY);
            EXPECT_EQ(r->effort(), k.effort_after);
        }
    }
}

TEST(RuveExpertScripts, LateFlowAddsMissingTermsWithRatioZero) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    SCRIPT_COMPILE c(6);
    RECORDS* r = c.build();
    r->set_effort(65);
    // The table must start empty so that the entries found after the flow are known to have been
    // added by it. set_slack_ratio_change is not called here for the same reason.
    ASSERT_EQ(r->expert()->get_iterm_slack_ratios().size(), 0u);
    run_entry(r, LATE_AFTER_EARLY);
    RUVE_ITERM_SLACK_RATIO_TABLE& table = r->expert()->get_iterm_slack_ratios();
    // The default chain of three cells has two connections, so at least two entries are expected.
    EXPECT_GE(table.size(), 2u);
    // The current ratios read 1.0 in these compiles, so a stored 0.0 shows that missing entries
    // got zero and not the current value.
    for (auto it = table.begin(); it != table.end(); ++it) EXPECT_EQ(it.value(), 0.0);
}

// A vexan-style compile with `les` logic elements on the device and `used`
// LABs holding a logic cell each.
struct CUTOFF_CASE {
    // The number the host answers when asked for logic elements. 2000 gives the 100 available LABs
    // in the traces, and -1 stands for a failed count.
    int les;
    // This is also the number of cells in the netlist, as the test places one cell in each LAB.
    int used;
    int effort;
    bool cutoff_switch;
    bool dont_resplit;
    const char* trace;  // "" : no cutoff line
    const char* runs;
    const char* error;  // "" : none
};

TEST(RuveExpertScripts, VexanLabOveruseCutoff) {
    SCOPED_TEMP_CWD cwd(true);
    const char* const cutoff_runs = "PIPE_ASYNC \"EFFORT=0.4\"; RESPLIT \"NI=2:NP=1:EFFORT=0.2\"";
    const char* const normal =
        "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1:HC_CUT=4:MAX_AGE=4:EFFORT=0.5\"; "
        "REP \"NP=1:NI=1:EFFORT=0.5\"";
    const char* const extra =
        "PIPE_ASYNC \"EFFORT=0.4\"; RTM \"SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:REG_PACK=1:HC_CUT=8:MAX_AGE=4:EFFORT=0.5\"; "
        "RESYN \"MV=12:ML=10000:EFFORT=0.5\"; REP \"NP=1:NI=4:EFFORT=0.4\"; RESPLIT \"NI=2:NP=2:EFFORT=0.5\"";
    // The line is compared in full, so the wording, both counts and the 0 or 1 of the result are
    // all part of the check.
    const char* const overused = "FSYN Overuse Cutoff: LABs Used: 85, LABs Avail: 100, labs_overused ? 1";
    // Of 100 LABs, 85 used leaves 15 and counts as overused, while 84 leaves 16 and does not.
    // Overuse shortens the script at efforts 65 and 81 but not at 177. With the cutoff switched
    // off the trace line is still printed, but the normal script runs. The resplit switch removes
    // RESPLIT from the short script and leaves PIPE_ASYNC alone.
    const CUTOFF_CASE cases[] = {
        {2000, 85, 65, true, false, overused, cutoff_runs, ""},
        {2000, 85, 81, true, false, overused, cutoff_runs, ""},
        {2000, 85, 65, true, true, overused, "PIPE_ASYNC \"EFFORT=0.4\"", ""},
        {2000, 85, 177, true, false, overused, extra, ""},
        {2000, 85, 65, false, false, overused, normal, ""},
        // 16 > 16 is false: not overused.
        {2000, 84, 65, true, false, "FSYN Overuse Cutoff: LABs Used: 84, LABs Avail: 100, labs_overused ? 0", normal, ""},
        // A failed count leaves the cutoff out instead of taking no LAB as available.
        {-1, 85, 65, true, false, "", normal, "Error: get number of LEs failed!"},
    };
    for (const CUTOFF_CASE& k : cases) {
        CFG_SCOPED_OVERRIDE cutoff("fsyn_use_late_fsyn_overuse_cutoff", k.cutoff_switch ? "on" : "off");
        CFG_SCOPED_OVERRIDE dont("fsyn_tune_dont_repslit", k.dont_resplit ? "on" : "off");
        MSG_CAPTURE capture;
        SCRIPT_COMPILE c(38, k.used);
        RECORDS* r = c.build();
        RUVE_API* api = c.api();
        // The placement loop below dereferences the chip map, so a missing one has to end the test
        // here.
        ASSERT_NE(api->get_fsyn_chip_map(), nullptr);
        // The host's count is stored under the element type the api names for this device, so the
        // expert's own query finds it. It must be in place before the flow runs.
        c.env()->m_element_counts[api->comb_wysiwyg_type_for_device()] = k.les;
        int i = 0;
        for (CDB_ATOM_NODE* node : *api->get_atom_netlist()) {
            RUVE_LOC loc;
            // Cells are laid out ten to a row, which gives each its own x and y and thus its own
            // LAB. For 85 cells the last index is 84 and goes to x 4, y 8.
            loc.x_loc = i % 10;
            loc.y_loc = i / 10;
            loc.sub_loc = 0;
            api->get_fsyn_chip_map()->set_node_location(node->get_id(), loc);
            ++i;
        }
        // Confirms that the placement gives the intended number of used LABs before the flow is
        // judged. Two cells sharing a LAB would lower the count and could move a case to the other
        // side of the limit.
        ASSERT_EQ(api->get_fsyn_chip_map()->get_number_labs_in_use(), k.used);
        r->set_effort(k.effort);
        // A change of 0.5 keeps the slack-ratio test from altering the effort or the script, so a
        // difference between the cases comes from the cutoff.
        c.set_slack_ratio_change(0.5);
        run_entry(r, LATE_AFTER_EARLY);
        EXPECT_EQ(r->runs, script_runs(k.runs)) << k.les << " " << k.used << " effort " << k.effort;
        const std::vector<std::string> lines = ruve_debug_lines(capture);
        int cutoff_lines = 0;
        for (const std::string& line : lines)
            if (line.compare(0, 19, "FSYN Overuse Cutoff") == 0) {
                // Lines are picked by their first 19 characters, the length of the prefix, and
                // counted. The text is compared inside the loop and the number after it, so a
                // missing line and a repeated one both fail.
                ++cutoff_lines;
                EXPECT_EQ(line, k.trace);
            }
        // An empty trace in the case means that no such line may appear. The failed count is the
        // case that uses it.
        EXPECT_EQ(cutoff_lines, *k.trace ? 1 : 0) << k.les;
        if (*k.error) {
            EXPECT_EQ(script_errors(capture), std::vector<std::string>{k.error});
        } else {
            EXPECT_TRUE(script_errors(capture).empty()) << script_errors(capture).front();
        }
    }
}

// The engine's account of what a user-option compile runs (the host names
// the requests that will not run by it) against the experts themselves: for
// each family, option, effort, place of the early script and outcome of the
// late flow's slack-ratio test, the flows the expert enables and the
// algorithms its scripts run there are those the account gives, so that a
// script or flow rule that changes without it fails here.
TEST(RuveExpertScripts, FlowPlanIsWhatTheExpertsRun) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE cutoff("fsyn_use_late_fsyn_overuse_cutoff", "off");
    // All six options together are one set and each option alone is another, which makes seven.
    // The single options show which algorithms each one brings in without the others hiding it.
    const int all = ruve_expert_option_bits(true, true, true, true, true, true);
    std::vector<int> option_sets = {all};
    for (int bit = 1; bit <= 32; bit <<= 1) option_sets.push_back(bit);
    // The array is indexed by the flow's enum value. Positions of flows that are not in the list
    // below hold FIT_EARLY as a filler and are not read. The late flow is mapped to the
    // late-after-early entry, because that is where the slack-ratio test is made.
    const SCRIPT_ENTRY entries[NUM_FSYN_FLOWS] = {SYN_EARLY, FIT_EARLY, FIT_EARLY, CLUSTER_RETRY, LATE_AFTER_EARLY,
                                                  FIT_EARLY, FIT_EARLY};
    const e_fsyn_flow flows[] = {SYN_EARLY_FSYN_FLOW, FIT_EARLY_FSYN_FLOW, CLUSTER_RETRY_FSYN_FLOW, LATE_FSYN_FLOW};
    for (int family : {6, 12, 13, 27, 38, 51})
        for (int options : option_sets)
            for (int effort : {0, 65, 81, 177}) {
                // The plan is asked for once per family, option set and effort, and it must cover
                // all circumstances of the compile. It is therefore compared with the union of
                // what six compiles do, two analyser states times three slack-ratio changes.
                const RUVE_FLOW_PLAN plan = ruve_expert_user_option_plan(family, options, effort);
                bool enabled[NUM_FSYN_FLOWS] = {};
                unsigned ran[NUM_FSYN_FLOWS] = {};
                for (bool analysis_running : {false, true})
                    for (double change : {0.5, 0.05, 0.8}) {
                        tdc_get_accessories()->set_sta_running(analysis_running);
                        MSG_CAPTURE capture;
                        SCRIPT_COMPILE c(family);
                        // The order of this list is the bit order of the option mask, since bit k
                        // decides settings[k] below. It has to match the argument order of
                        // ruve_expert_option_bits, or the experts would run with other options
                        // than the plan was asked about.
                        const int settings[] = {ACF_REGISTER_REPLICATION, ACF_LOGIC_TO_RAM, ACF_REGISTER_RETIMING,
                                                ACF_ASYNC_PIPELINING, ACF_FANOUT_RESPLITTING, ACF_COMB_RESYNTHESIS};
                        // The compile's constructor switches its options on, so each of the six is
                        // written here, the false ones too, before build() makes the expert.
                        for (int k = 0; k < 6; ++k) c.settings()->set_bool_option(settings[k], (options >> k) & 1);
                        // The effort goes in as a setting and not through set_effort, so the
                        // expert takes it up the way it would in a compile.
                        c.settings()->set_enum_option(ACF_EFFORT, effort);
                        RECORDS* r = c.build();
                        // Options the expert does not read leave it in another flow type.
                        if (r->expert()->get_flow_type() != FSYN_USER_OPTION_FLOW) continue;
                        for (e_fsyn_flow flow : flows) {
                            if (!r->expert()->is_fsyn_flow_enabled(flow)) continue;
                            // A flow is marked as enabled if it is so in at least one of the six
                            // compiles. An enabled flow whose script ends up with no runs still
                            // counts, with an empty algorithm mask.
                            enabled[flow] = true;
                            c.set_slack_ratio_change(change);
                            // Several flows run on the same expert, so the list is cleared for
                            // each one and the runs found below belong to this flow alone.
                            r->runs.clear();
                            run_entry(r, entries[flow]);
                            // The part of the rendered run before its first blank is compared with
                            // the whole short name, so "RTM {HCI=2}" matches RTM and nothing that
                            // merely begins alike. Parameters are ignored here. Each algorithm
                            // becomes one bit of an unsigned, so the ids have to stay below its
                            // width.
                            for (const std::string& run : r->runs)
                                for (int a = 0; a < NUM_FSYN_ALGORITHMS; ++a)
                                    if (run.compare(0, run.find(' '), RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[a]) == 0)
                                        ran[flow] |= 1u << a;
                        }
                    }
                for (e_fsyn_flow flow : flows) {
                    EXPECT_EQ(plan.enabled[flow], enabled[flow])
                        << "family " << family << " options " << options << " effort " << effort << " flow " << flow;
                    // Both directions are tested: an algorithm the plan names but no compile ran
                    // fails, and so does one that ran without being named.
                    EXPECT_EQ(plan.algorithms[flow], ran[flow])
                        << "family " << family << " options " << options << " effort " << effort << " flow " << flow;
                }
            }
    tdc_get_accessories()->set_sta_running(false);
}

// The account of the flows a test string runs (ruve_expert_test_string_flows,
// which the host's check of a test string reads) against the experts
// themselves: for each family, set of non-empty parts and place of the
// early part, the flows the expert enables are those the account gives.
// And the host's check of SAVE_RESTORE(BEST=1) counts a save only where the
// expert runs its part (the cluster-retry part only with --cluster-retry,
// which alone lets the host run that flow): a save in part K then BEST=1 in
// a later part L is refused exactly when L runs and K does not.
TEST(RuveExpertScripts, TestStringFlowsAreWhatTheExpertsEnable) {
    SCOPED_TEMP_CWD cwd(true);
    // Items of the post-clustering part are refused where xICP places.
    CFG_SCOPED_OVERRIDE xicp("fsyn_disable_experimental_icp", "on");
    // The parts in the order "E|R|P|L" writes them, then in run order.
    const e_fsyn_flow written[4] = {FIT_EARLY_FSYN_FLOW, CLUSTER_RETRY_FSYN_FLOW, POST_CLUSTERING_FSYN_FLOW,
                                    LATE_FSYN_FLOW};
    // Positions in the written order, listed in the order the parts run: early, post-clustering,
    // cluster-retry, late. The text puts cluster-retry before post-clustering, so the two orders
    // must not be mixed up.
    const int run_order[4] = {0, 2, 1, 3};
    // Empty parts keep their separators, so early and late alone give "TEST()|||TEST()" and each
    // part stays at its position.
    auto text_of = [](const std::string (&parts)[4]) { return parts[0] + "|" + parts[1] + "|" + parts[2] + "|" + parts[3]; };
    for (int family : ruve_supported_families()) {
        // Filled while all four parts are present and the analyser is off, and read by the host
        // check further down, which needs to know which parts the expert would run.
        bool runs[4] = {};  // by written part, every part non-empty, early part in the fitter
        for (bool analysis_running : {false, true})
            for (int present = 1; present < 16; ++present) {
                tdc_get_accessories()->set_sta_running(analysis_running);
                std::string parts[4];
                for (int k = 0; k < 4; ++k)
                    if ((present >> k) & 1) parts[k] = "TEST()";
                SCRIPT_COMPILE c(family);
                // The string must be set before build(), and the assertion after it confirms that
                // it has put the expert into the test-string flow.
                c.settings()->set_string_option(ACF_TEST_STRING, text_of(parts));
                RECORDS* r = c.build();
                ASSERT_EQ(r->expert()->get_flow_type(), FSYN_TEST_STRING_FLOW) << family;
                const e_fsyn_flow early = analysis_running && ruve_expert_early_flow_can_run_in_synthesis(family)
                                              ? SYN_EARLY_FSYN_FLOW
                                              : FIT_EARLY_FSYN_FLOW;
                bool expected[NUM_FSYN_FLOWS];
                // The arguments do not follow the written order: bit 4, post-clustering, comes
                // before bit 2, cluster-retry. Passing the bits in ascending order would swap
                // these two parts.
                ruve_expert_test_string_flows(family, present & 1, present & 4, present & 2, present & 8, early,
                                              expected);
                // Covers the flows up to the late one, including those whose part is empty, so a
                // flow enabled without a part fails as well.
                for (int f = 0; f <= LATE_FSYN_FLOW; ++f)
                    EXPECT_EQ(r->expert()->is_fsyn_flow_enabled(static_cast<e_fsyn_flow>(f)), expected[f])
                        << "family " << family << " '" << text_of(parts) << "' flow " << f
                        << (analysis_running ? " (analysis running)" : "");
                if (present == 15 && !analysis_running)
                    for (int k = 0; k < 4; ++k) runs[k] = r->expert()->is_fsyn_flow_enabled(written[k]);
            }
        tdc_get_accessories()->set_sta_running(false);
        for (bool cluster_retry : {false, true})
            for (int i = 0; i < 4; ++i)
                for (int j = i + 1; j < 4; ++j) {
                    // Since i is less than j in run order, the part with the save runs before the
                    // part with BEST=1. For i of 1 and j of 2 the save is in post-clustering and
                    // BEST=1 in cluster-retry, although the text writes them the other way round.
                    const int save = run_order[i], best = run_order[j];
                    // A post-clustering item is refused for its own sake
                    // where xICP places even with the switch.
                    if ((save == 2 || best == 2) && family != 27 && RUVE_EXPERT::uses_experimental_icp(family)) continue;
                    std::string parts[4];
                    parts[save] = "SAVE_RESTORE()";
                    parts[best] = "SAVE_RESTORE(BEST=1)";
                    // The expert may enable the cluster-retry part, but without the host's switch
                    // that flow is not started, so index 1 needs both conditions.
                    auto part_runs = [&](int k) { return runs[k] && (k != 1 || cluster_retry); };
                    // A flow restores only what it saved itself: a BEST=1
                    // whose part runs is refused, naming why the save
                    // before it does not count.
                    const bool refused = part_runs(best);
                    const std::string error =
                        ruve_host_check_test_string_for_family(text_of(parts), family, cluster_retry);
                    // The two reasons share the refusal but tell the user different things: the
                    // earlier save is made in another flow, or it is not made at all. The test
                    // looks for the one that fits the part holding the save.
                    const std::string why = part_runs(save) ? "a flow restores only the netlists it saved itself"
                                                            : "the one before it does not run";
                    EXPECT_EQ(error.find("BEST=1 restores") != std::string::npos, refused)
                        << "family " << family << " '" << text_of(parts) << "'"
                        << (cluster_retry ? " --cluster-retry" : "") << ": " << error;
                    if (refused) {
                        EXPECT_NE(error.find(why), std::string::npos) << family << " '" << text_of(parts) << "': " << error;
                    } else {
                        // When the part with BEST=1 does not run, the check must stay silent
                        // altogether, not merely leave out this particular refusal.
                        EXPECT_EQ(error, "") << family << " '" << text_of(parts) << "'";
                    }
                    // With a save of its own part before it, it passes.
                    parts[best] = "SAVE_RESTORE();SAVE_RESTORE(BEST=1)";
                    // The text now holds two saves, the earlier part's and the one right before
                    // BEST=1. It has to pass whether or not the part runs.
                    EXPECT_EQ(ruve_host_check_test_string_for_family(text_of(parts), family, cluster_retry), "")
                        << family << " '" << text_of(parts) << "'";
                }
    }
}

// The two requests no flow runs, and efforts that change nothing: family
// 27 replicates in no script, family 51's only script with pipelining is
// the late one, which it never runs; family 27's scripts and 51's early one
// read no effort.
TEST(RuveExpertScripts, FlowPlanNamesWhatNeverRuns) {
    const int replication = ruve_expert_option_bits(true, false, false, false, false, false);
    const int pipelining = ruve_expert_option_bits(false, false, false, true, false, false);
    // Joins the algorithm masks of all flows in the plan at effort 0 and tests one bit, so false
    // means that no flow of that family would run the algorithm with these options.
    auto runs = [](int family, int options, int algorithm) {
        const RUVE_FLOW_PLAN plan = ruve_expert_user_option_plan(family, options, 0);
        unsigned all = 0;
        for (unsigned a : plan.algorithms) all |= a;
        return (all >> algorithm) & 1;
    };
    EXPECT_FALSE(runs(27, replication, FSYN_ALGO_REP));
    EXPECT_FALSE(runs(51, pipelining, FSYN_ALGO_PIPE_ASYNC));
    // These two are the counterpart: the same options do lead to runs in other families, so the
    // false results above do not come from a mask that is always empty.
    EXPECT_TRUE(runs(12, replication, FSYN_ALGO_REP));
    EXPECT_TRUE(runs(27, pipelining, FSYN_ALGO_PIPE_ASYNC));
    // The third and sixth options are on, retiming and resynthesis. They leave the late-only
    // algorithms aside, so what is compared is the effect of effort on these scripts.
    const int both = ruve_expert_option_bits(false, false, true, false, false, true);
    for (int family : {27, 51})
        for (int effort : {65, 81, 177}) {
            const RUVE_FLOW_PLAN a = ruve_expert_user_option_plan(family, both, 0);
            const RUVE_FLOW_PLAN b = ruve_expert_user_option_plan(family, both, effort);
            // The scripts are compared flow by flow and not just by algorithm, so a difference in
            // parameters would count as a difference too.
            for (int f = 0; f < NUM_FSYN_FLOWS; ++f) EXPECT_EQ(a.scripts[f], b.scripts[f]) << family << " " << f;
        }
    const RUVE_FLOW_PLAN normal = ruve_expert_user_option_plan(6, both, 0);
    const RUVE_FLOW_PLAN extra = ruve_expert_user_option_plan(6, both, 177);
    // Family 6 shows that the comparison can tell scripts apart: its fit-early script at 0 has one
    // RTM and a plain RESYN, while at 177 it has two RTM runs and RESYN with parameters.
    EXPECT_NE(normal.scripts[FIT_EARLY_FSYN_FLOW], extra.scripts[FIT_EARLY_FSYN_FLOW]);
}

}  // namespace
