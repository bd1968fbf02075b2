// Net utilities: the order of canonical signals, the functional order of
// input terminals, saving, clearing and restoring the settings of an input
// terminal through the edit wrapper, the canonical node forms of the families
// and the groups of duplicate outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_canonical_node_info.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_net_util_dzl.h"
#include "db/ruve/ruve_version.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_log_spy.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/suite/sim/sim_test_util.h"
#include "tests/test_support.h"

namespace {

using ruve_test::api_of;
using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::SCOPED_BPM;

// A dorrel (27) compile with a boundary-port manager, whose edit wrapper logs
// into a spy, and a net utility over that wrapper.  Sources s1 and s2 (s2 of
// the larger atom id) and sink cells are built by the tests.
class CANON_COMPILE {
public:
    CANON_COMPILE() : m_installed(&m_bpm), m_compile(27, nullptr) {
        HDB_NAME_MGR* names = hdb_get_current_name_mgr();
        m_port = m_bpm.add_boundary_port(names->get_or_create_name("blk|in_port")->get_id(), true, 0);
        m_s1 = make_comb(m_compile.get_netlist(), 27, "top|s1");
        m_s2 = make_comb(m_compile.get_netlist(), 27, "top|s2");
        m_env = m_compile.create_env();
        m_api = api_of(m_env);
        if (!m_api) return;
        m_wrapper.reset(new ruve_test::SCOPED_SPY_WRAPPER(m_api));
        m_spy = m_wrapper->spy();
        m_util.reset(new RUVE_NET_UTIL_DZL(m_api, nullptr, m_api->m_fsyn_cdb_interface, m_compile.get_netlist(), 6));
    }
    ~CANON_COMPILE() {
        m_util.reset();
        m_wrapper.reset();
    }
    // A new sink cell's DB_DATA_A input, driven by `source` (null: left open).
    CDB_ATOM_ITERM* sink_input(CDB_ATOM_NODE* source) {
        CDB_ATOM_NODE* sink = make_comb(m_compile.get_netlist(), 27, "top|k" + std::to_string(++m_sinks));
        if (source) return connect(source, DB_COMB_OUT, sink, DB_DATA_A);
        return sink->add_input_term(DB_DATA_A);
    }
    CDB_ATOM_OTERM* out(CDB_ATOM_NODE* node) const { return node->get_output_term_by_type(DB_COMB_OUT); }

    BPM_BOUNDARY_PORT_MANAGER m_bpm;
    SCOPED_BPM m_installed;
    RUVE_HOST_COMPILE m_compile;
    int m_port = -1;
    CDB_ATOM_NODE* m_s1 = nullptr;
    CDB_ATOM_NODE* m_s2 = nullptr;
    RUVE_HOST_ENV* m_env = nullptr;
    RUVE_API* m_api = nullptr;
    std::unique_ptr<ruve_test::SCOPED_SPY_WRAPPER> m_wrapper;
    ruve_test::RUVE_LOG_SPY* m_spy = nullptr;
    std::unique_ptr<RUVE_NET_UTIL_DZL> m_util;
    int m_sinks = 0;
};

// ---------------------------------------------------------------------------
// Canonical signals
// ---------------------------------------------------------------------------

enum SOURCE { NONE, S1, S2 };  // S2 has the larger atom id

struct SIGNAL_CASE {
    const char* what;
    SOURCE a_source;
    bool a_inverted;
    int a_global;
    SOURCE b_source;
    bool b_inverted;
    int b_global;
    bool a_less;  // a < b
    bool b_less;  // b < a
};

const SIGNAL_CASE SIGNAL_CASES[] = {
    {"a constant before a driven signal", NONE, false, 0, S1, false, 0, true, false},
    {"two constants of different flags are equivalent", NONE, false, 0, NONE, true, 4, false, false},
    {"the inverted of two equal signals first", S1, true, 0, S1, false, 0, true, false},
    {"the larger source first", S2, false, 0, S1, false, 0, true, false},
    {"the source decides before the inversion", S2, false, 0, S1, true, 0, true, false},
    {"the source decides before the global type", S2, false, 0, S1, false, 4, true, false},
    {"the larger global type first", S1, false, 4, S1, true, 0, true, false},
    {"a negative global type is smaller", S1, false, 0, S1, false, -1, true, false},
    {"equal signals", S2, true, 4, S2, true, 4, false, false},
};

TEST(RuveNetUtilCanon, CanonicalSignalOrder) {
    CANON_COMPILE c;
    ASSERT_NE(c.m_api, nullptr);
    ASSERT_LT(c.m_s1->get_id(), c.m_s2->get_id());
    CDB_ATOM_OTERM* sources[] = {nullptr, c.out(c.m_s1), c.out(c.m_s2)};
    MSG_CAPTURE capture;
    for (const SIGNAL_CASE& k : SIGNAL_CASES) {
        const RUVE_CANONICAL_SIGNAL a(sources[k.a_source], k.a_inverted, k.a_global);
        const RUVE_CANONICAL_SIGNAL b(sources[k.b_source], k.b_inverted, k.b_global);
        EXPECT_EQ(a < b, k.a_less) << k.what;
        EXPECT_EQ(b < a, k.b_less) << k.what;
    }
    EXPECT_TRUE(capture.internal_errors().empty());

    // Filled from a register input: its source, invert flag and global type.
    CDB_ATOM_ITERM* iterm = c.sink_input(c.m_s2);
    iterm->set_invert();
    iterm->set_global_type(CDB_GLOBAL_TYPE_GLOBAL_CLOCK);
    const RUVE_CANONICAL_SIGNAL filled(iterm);
    EXPECT_EQ(filled.m_source, c.out(c.m_s2));
    EXPECT_TRUE(filled.m_inverted);
    EXPECT_EQ(filled.m_global_type, 4);
    iterm->set_global_type(-1);
    EXPECT_EQ(RUVE_CANONICAL_SIGNAL(iterm).m_global_type, -1);
    EXPECT_TRUE(capture.internal_errors().empty());
    const RUVE_CANONICAL_SIGNAL from_null(static_cast<const CDB_ATOM_ITERM*>(nullptr));
    EXPECT_EQ(from_null.m_source, nullptr);
    EXPECT_EQ(capture.internal_error_count("iterm"), 1);
}

// ---------------------------------------------------------------------------
// Functional order of input terminals
// ---------------------------------------------------------------------------

// The terminals of the table, each on a cell of its own.
enum TERM {
    T_NULL,
    T_VCC,        // tied VCC (logical VCC in the dorrel family)
    T_GND,        // tied GND
    T_OPEN,       // no source, no tie
    T_OPEN2,      // another open input with equal flags
    T_S1,         // driven by s1
    T_S1_AGAIN,   // driven by s1, same flags
    T_S1_INV,     // driven by s1, inverted
    T_S1_PORT,    // driven by s1, carrying a boundary-port id
    T_S1_GLOBAL,  // driven by s1, global type 4
    T_S1_NEG,     // driven by s1, global type -1
    T_S2,         // driven by s2
    T_COUNT
};

struct ORDER_CASE {
    TERM a;
    TERM b;
    bool a_less;  // iterm_functional_lt(a, b)
    bool b_less;  // iterm_functional_lt(b, a)
};

const ORDER_CASE ORDER_CASES[] = {
    {T_NULL, T_NULL, false, false},      {T_NULL, T_S1, true, false},
    {T_S1, T_S1, false, false},          {T_VCC, T_S1, true, false},
    {T_VCC, T_GND, true, false},         {T_VCC, T_S1_INV, true, false},
    {T_GND, T_S1, true, false},          {T_GND, T_S1_INV, true, false},
    {T_S1_INV, T_S1, true, false},       {T_S1_INV, T_S1_PORT, true, false},
    {T_S1, T_S1_PORT, true, false},      {T_S1_PORT, T_S1_GLOBAL, false, true},
    {T_S1, T_S1_GLOBAL, true, false},    {T_S1_GLOBAL, T_S1_NEG, true, false},
    {T_OPEN, T_OPEN2, false, false},     {T_OPEN, T_S1, true, false},
    {T_S1, T_S1_AGAIN, false, false},    {T_S1, T_S2, true, false},
    {T_S1_GLOBAL, T_S2, false, true},
};

TEST(RuveNetUtilCanon, FunctionalOrderOfInputTerms) {
    CANON_COMPILE c;
    ASSERT_NE(c.m_api, nullptr);
    CDB_ATOM_ITERM* terms[T_COUNT] = {};
    terms[T_VCC] = c.sink_input(nullptr);
    terms[T_VCC]->set_vcc();
    terms[T_GND] = c.sink_input(nullptr);
    terms[T_GND]->set_gnd();
    terms[T_OPEN] = c.sink_input(nullptr);
    terms[T_OPEN2] = c.sink_input(nullptr);
    terms[T_S1] = c.sink_input(c.m_s1);
    terms[T_S1_AGAIN] = c.sink_input(c.m_s1);
    terms[T_S1_INV] = c.sink_input(c.m_s1);
    terms[T_S1_INV]->set_invert();
    terms[T_S1_PORT] = c.sink_input(c.m_s1);
    c.m_bpm.set_iterm_boundary_port_id(terms[T_S1_PORT], c.m_port);
    terms[T_S1_GLOBAL] = c.sink_input(c.m_s1);
    terms[T_S1_GLOBAL]->set_global_type(CDB_GLOBAL_TYPE_GLOBAL_CLOCK);
    terms[T_S1_NEG] = c.sink_input(c.m_s1);
    terms[T_S1_NEG]->set_global_type(-1);
    terms[T_S2] = c.sink_input(c.m_s2);
    ASSERT_TRUE(terms[T_VCC]->is_logical_vcc());
    ASSERT_TRUE(terms[T_GND]->is_logical_gnd());
    ASSERT_EQ(c.m_api->get_boundary_port_id(terms[T_S1_PORT]), c.m_port);

    MSG_CAPTURE capture;
    for (const ORDER_CASE& k : ORDER_CASES) {
        const std::string where = "terms " + std::to_string(k.a) + ", " + std::to_string(k.b);
        EXPECT_EQ(c.m_util->iterm_functional_lt(terms[k.a], terms[k.b]), k.a_less) << where;
        EXPECT_EQ(c.m_util->iterm_functional_lt(terms[k.b], terms[k.a]), k.b_less) << where;
        EXPECT_EQ(c.m_util->iterm_functional_eq(terms[k.a], terms[k.b]), !k.a_less && !k.b_less) << where;
    }
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_TRUE(c.m_spy->calls.empty());
}

// ---------------------------------------------------------------------------
// Input flags
// ---------------------------------------------------------------------------

TEST(RuveNetUtilCanon, FlagRecordDefaults) {
    const ITERM_FLAGS plain;
    EXPECT_FALSE(plain.m_invert);
    EXPECT_FALSE(plain.m_connected_to_delay_chain);
    EXPECT_FALSE(plain.m_use_delay_chain);
    EXPECT_FALSE(plain.m_has_user_delay_chain);
    EXPECT_EQ(plain.m_delay_chain_index, -1);
    EXPECT_EQ(plain.m_boundary_port_id, -1);
    EXPECT_EQ(plain.m_global_type, CDB_GLOBAL_TYPE_NONE);

    const RUVE_NET_UTIL::ITERM_FLAGS set(true, CDB_GLOBAL_TYPE_SIDE_CLOCK, true, false, true, 7);
    EXPECT_TRUE(set.m_invert);
    EXPECT_TRUE(set.m_connected_to_delay_chain);
    EXPECT_FALSE(set.m_use_delay_chain);
    EXPECT_TRUE(set.m_has_user_delay_chain);
    EXPECT_EQ(set.m_delay_chain_index, 7);
    EXPECT_EQ(set.m_boundary_port_id, -1);
    EXPECT_EQ(set.m_global_type, CDB_GLOBAL_TYPE_SIDE_CLOCK);
}

// The settings the flags record, read off a terminal.
struct TERM_SETTINGS {
    bool invert;
    int global;
    bool chain_connected;
    bool chain_use_index;
    int chain_index;
    bool chain_user;
    int port;
    bool operator==(const TERM_SETTINGS& o) const {
        return invert == o.invert && global == o.global && chain_connected == o.chain_connected &&
               chain_use_index == o.chain_use_index && chain_index == o.chain_index && chain_user == o.chain_user &&
               port == o.port;
    }
};

TERM_SETTINGS settings_of(RUVE_API* api, CDB_ATOM_ITERM* iterm) {
    return {iterm->is_inverted(),
            iterm->get_global_type(),
            iterm->is_connected_to_delay_chain(DB_PAD_TO_CORE),
            iterm->use_delay_chain(DB_PAD_TO_CORE),
            iterm->get_delay_chain_index(DB_PAD_TO_CORE),
            iterm->has_user_delay_chain(DB_PAD_TO_CORE),
            api->get_boundary_port_id(iterm)};
}

TEST(RuveNetUtilCanon, SaveReconnectAndRestoreKeepTheSettings) {
    CANON_COMPILE c;
    ASSERT_NE(c.m_api, nullptr);
    CDB_ATOM_ITERM* iterm = c.sink_input(c.m_s1);
    iterm->set_invert();
    iterm->set_global_type(CDB_GLOBAL_TYPE_SIDE_CLOCK);
    iterm->set_connected_to_delay_chain(DB_PAD_TO_CORE, true);
    iterm->set_delay_chain_index(DB_PAD_TO_CORE, 3);
    iterm->set_user_delay_chain(DB_PAD_TO_CORE, true);
    c.m_bpm.set_iterm_boundary_port_id(iterm, c.m_port);
    const TERM_SETTINGS before = settings_of(c.m_api, iterm);
    MSG_CAPTURE capture;

    ITERM_FLAGS flags;
    c.m_util->set_iterm_flags(flags, iterm);
    EXPECT_TRUE(flags.m_invert);
    EXPECT_EQ(flags.m_global_type, CDB_GLOBAL_TYPE_SIDE_CLOCK);
    EXPECT_TRUE(flags.m_connected_to_delay_chain);
    EXPECT_TRUE(flags.m_use_delay_chain);
    EXPECT_EQ(flags.m_delay_chain_index, 3);
    EXPECT_TRUE(flags.m_has_user_delay_chain);
    EXPECT_EQ(flags.m_boundary_port_id, c.m_port);
    EXPECT_TRUE(c.m_spy->calls.empty());  // reading logs nothing

    // Cleared, stripped of its port and moved to s2: nothing of it is left.
    c.m_util->clear_iterm_flags(iterm);
    c.m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, -1);
    c.m_api->m_fsyn_cdb_interface->fsyn_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    c.m_api->m_fsyn_cdb_interface->fsyn_insert_fanin(iterm, c.out(c.m_s2));
    const int reset_index = CDB_DELAY_CHAIN_SETTING().index;
    const TERM_SETTINGS cleared = {false, 0, false, false, reset_index, false, -1};
    EXPECT_EQ(settings_of(c.m_api, iterm), cleared);

    c.m_spy->calls.clear();
    c.m_util->restore_iterm_flags(flags, iterm);
    EXPECT_EQ(settings_of(c.m_api, iterm), before);
    EXPECT_EQ(iterm->get_source(), c.out(c.m_s2));
    EXPECT_EQ(c.m_spy->names(), (std::vector<std::string>{"log_set_iterm_properties", "log_set_boundary_port_id"}));
    EXPECT_TRUE(capture.internal_errors().empty());
}

struct CLEAR_CASE {
    const char* what;
    bool inverted;
    int global;
    std::vector<std::string> logged;
};

TEST(RuveNetUtilCanon, ClearMakesAndLogsOnlyTheNeededChanges) {
    const CLEAR_CASE cases[] = {
        {"plain", false, 0, {"log_reset_delay_chain", "log_set_connected_to_delay_chain"}},
        {"inverted", true, 0, {"log_clear_invert", "log_reset_delay_chain", "log_set_connected_to_delay_chain"}},
        {"global", false, 4, {"log_reset_delay_chain", "log_set_connected_to_delay_chain", "log_set_global"}},
        {"negative global", true, -1,
         {"log_clear_invert", "log_reset_delay_chain", "log_set_connected_to_delay_chain", "log_set_global"}},
    };
    CANON_COMPILE c;
    ASSERT_NE(c.m_api, nullptr);
    MSG_CAPTURE capture;
    for (const CLEAR_CASE& k : cases) {
        CDB_ATOM_ITERM* iterm = c.sink_input(c.m_s1);
        iterm->set_inverted(k.inverted);
        iterm->set_global_type(k.global);
        iterm->set_connected_to_delay_chain(DB_PAD_TO_CORE, true);
        iterm->set_delay_chain_index(DB_PAD_TO_CORE, 2);
        c.m_bpm.set_iterm_boundary_port_id(iterm, c.m_port);
        c.m_spy->calls.clear();

        c.m_util->clear_iterm_flags(iterm);
        EXPECT_EQ(c.m_spy->names(), k.logged) << k.what;
        const TERM_SETTINGS cleared = {false, 0, false, false, CDB_DELAY_CHAIN_SETTING().index, false, c.m_port};
        EXPECT_EQ(settings_of(c.m_api, iterm), cleared) << k.what;
        EXPECT_EQ(iterm->get_source(), c.out(c.m_s1)) << k.what;
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveNetUtilCanon, NullTermsAreReportedAndChangeNothing) {
    CANON_COMPILE c;
    ASSERT_NE(c.m_api, nullptr);
    MSG_CAPTURE capture;
    ITERM_FLAGS flags(true, CDB_GLOBAL_TYPE_GLOBAL_CLOCK, true, true, true, 5);
    c.m_util->set_iterm_flags(flags, nullptr);
    c.m_util->restore_iterm_flags(flags, nullptr);
    c.m_util->clear_iterm_flags(nullptr);
    EXPECT_EQ(capture.internal_error_count("iterm"), 3);
    EXPECT_EQ(capture.internal_errors().size(), 3u);
    EXPECT_TRUE(flags.m_invert);
    EXPECT_EQ(flags.m_delay_chain_index, 5);
    EXPECT_TRUE(c.m_spy->calls.empty());
}

}  // namespace

// ---------------------------------------------------------------------------
// Canonical node forms: cofactor, input order and key comparisons
// ---------------------------------------------------------------------------

namespace {

// A form that compares the keys of the 4-LUT family, filled by the tests.
class TEST_FORM : public RUVE_CANONICAL_NODE_INFO {
public:
    explicit TEST_FORM(RUVE_API* api) : RUVE_CANONICAL_NODE_INFO(api) {}
    bool compare_lessthan(const RUVE_CANONICAL_NODE_INFO& other) const override {
        static const KEY keys[] = {KEY_OPAQUE_ID,    KEY_PARTITION_ID, KEY_OPAQUE_USAGE,
                                   KEY_CLOCK_ITERM,  KEY_CLEAR_ITERM,  KEY_ENABLE_ITERM,
                                   KEY_INPUTS,       KEY_INPUT_INVERTED, KEY_TRUTH_TABLE};
        return compare_keys_lessthan(keys, sizeof keys / sizeof keys[0], other);
    }
    // Entries 0 to 2^n - 1 from the low bits of mask.
    void load(unsigned long long mask, int n) {
        for (int k = 0; k < (1 << n); ++k) m_truth_table[k] = (mask >> k) & 1;
    }
    unsigned long long table(int n) const {
        unsigned long long mask = 0;
        for (int k = 0; k < (1 << n); ++k)
            if (m_truth_table[k]) mask |= 1ull << k;
        return mask;
    }
};

// A function of up to four signals: bit k of `mask`, where signal i of the
// form's inputs carries bit i of k.
bool eval(unsigned long long mask, int k) { return (mask >> k) & 1; }

// The mask of the same function when the cell sees the signals in another
// order: the cell's input p carries signal order[p].
unsigned long long permuted_mask(unsigned long long mask, const int* order, int n) {
    unsigned long long out = 0;
    for (int k = 0; k < (1 << n); ++k) {
        int signals = 0;
        for (int p = 0; p < n; ++p)
            if (k & (1 << p)) signals |= 1 << order[p];
        if (eval(mask, signals)) out |= 1ull << k;
    }
    return out;
}

}  // namespace

TEST(RuveNetUtilCanon, CofactorHoldsOneInput) {
    struct CASE {
        unsigned long long mask;
        int input;
        bool value;
        int n;
        unsigned long long expect;
    };
    const CASE cases[] = {
        {0x6, 1, true, 2, 0x5},        // a ^ b at b = 1: not a
        {0x6, 1, false, 2, 0xA},       // a ^ b at b = 0: a
        {0x00CA, 2, false, 4, 0x00AA}, // register model, no load: data input unless cleared
        {0x00CA, 2, true, 4, 0x00CC},  // load: synchronous data unless cleared
        {0x00CA, 3, true, 4, 0x0000},  // synchronous clear: 0
    };
    for (const CASE& c : cases) {
        TEST_FORM form(nullptr);
        form.load(c.mask, c.n);
        form.assume(c.input, c.value, c.n);
        EXPECT_EQ(form.table(c.n), c.expect) << std::hex << c.mask << " input " << c.input;
    }
    // The register model cofactored for every constant port at once.
    TEST_FORM form(nullptr);
    form.load(0x00CA, 4);
    form.assume(2, false, 4);
    form.assume(3, false, 4);
    form.assume(1, false, 4);
    EXPECT_EQ(form.table(4), 0xAAAAull);
    MSG_CAPTURE capture;
    form.assume(4, true, 4);
    EXPECT_EQ(capture.internal_errors().size(), 1u);
    EXPECT_EQ(form.table(4), 0xAAAAull);
}

TEST(RuveNetUtilCanon, CanonicalInputOrder) {
    CANON_COMPILE c;
    ASSERT_NE(c.m_api, nullptr);
    CDB_ATOM_NODE* s3 = make_comb(c.m_compile.get_netlist(), 27, "top|s3");
    CDB_ATOM_NODE* s4 = make_comb(c.m_compile.get_netlist(), 27, "top|s4");
    CDB_ATOM_OTERM* sig[4] = {c.out(c.m_s1), c.out(c.m_s2), c.out(s3),
                              c.out(s4)};
    MSG_CAPTURE capture;

    // One function of s1, s2, s3 (signal i carries bit i), seen by cells that
    // take the signals in every order on A, B, C (D open, ignored): one form.
    const unsigned long long f = 0xD8;  // s3 ? (s2 | not s1) : (s1 & s2)
    const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    std::vector<std::unique_ptr<TEST_FORM>> forms;
    for (const auto& order : orders) {
        forms.emplace_back(new TEST_FORM(c.m_api));
        const unsigned long long mask = permuted_mask(f, order, 3);
        forms.back()->load(mask | mask << 8, 4);
        std::vector<CDB_ATOM_OTERM*> inputs = {sig[order[0]], sig[order[1]], sig[order[2]], nullptr};
        std::vector<bool> inverted = {order[0] == 1, order[1] == 1, order[2] == 1, false};  // s2 inverted
        forms.back()->canonicalize_inputs(inputs, inverted);
    }
    for (const auto& form : forms) {
        EXPECT_EQ(form->m_inputs, (std::vector<CDB_ATOM_OTERM*>{sig[2], sig[1], sig[0]}));
        EXPECT_EQ(form->m_input_inverted, (std::vector<bool>{false, true, false}));
        EXPECT_EQ(form->table(4), forms[0]->table(4));
        EXPECT_FALSE(form->compare_lessthan(*forms[0]));
        EXPECT_FALSE(forms[0]->compare_lessthan(*form));
    }
    // Sorted descending: s3 carries variable 0, s1 variable 2.
    EXPECT_EQ(forms[0]->table(3), permuted_mask(f, orders[5], 3));

    // A fourth signal the mask ignores is dropped: equal to the form whose
    // D input is open.
    TEST_FORM with_d(c.m_api);
    with_d.load(0xD8D8, 4);
    std::vector<CDB_ATOM_OTERM*> inputs = {sig[0], sig[1], sig[2], sig[3]};
    std::vector<bool> inverted = {false, false, false, true};
    with_d.canonicalize_inputs(inputs, inverted);
    EXPECT_EQ(inputs[3], nullptr);
    EXPECT_EQ(with_d.m_inputs, (std::vector<CDB_ATOM_OTERM*>{sig[2], sig[1], sig[0]}));
    TEST_FORM open_d(c.m_api);
    open_d.load(0xD8D8, 4);
    inputs = {sig[0], sig[1], sig[2], nullptr};
    inverted = {false, false, false, false};
    open_d.canonicalize_inputs(inputs, inverted);
    EXPECT_FALSE(with_d.compare_lessthan(open_d));
    EXPECT_FALSE(open_d.compare_lessthan(with_d));

    // An open input the table reads keeps that dependency at its new place.
    TEST_FORM open_read(c.m_api);
    open_read.load(0x2, 2);  // f = variable 0 (open) and not variable 1
    inputs = {nullptr, sig[0]};
    inverted = {false, true};
    open_read.canonicalize_inputs(inputs, inverted);
    EXPECT_EQ(open_read.m_inputs, (std::vector<CDB_ATOM_OTERM*>{sig[0]}));
    EXPECT_EQ(open_read.m_input_inverted, (std::vector<bool>{true}));
    EXPECT_EQ(open_read.table(2), 0x4ull);  // the open input is now variable 1
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveNetUtilCanon, FormKeysDecideInTheirOrder) {
    CANON_COMPILE c;
    ASSERT_NE(c.m_api, nullptr);
    CDB_ATOM_ITERM* clock = c.sink_input(c.m_s1);
    CDB_ATOM_ITERM* clock_same = c.sink_input(c.m_s1);
    CDB_ATOM_ITERM* clock_inverted = c.sink_input(c.m_s1);
    clock_inverted->set_invert();
    MSG_CAPTURE capture;

    TEST_FORM a(c.m_api);
    TEST_FORM b(c.m_api);
    const auto differ = [&](bool a_first) {
        return a.compare_lessthan(b) == a_first && b.compare_lessthan(a) == !a_first;
    };
    const auto equal = [&] { return !a.compare_lessthan(b) && !b.compare_lessthan(a); };
    EXPECT_TRUE(equal());
    // Terminal keys by function: equal clocks are one key, an inverted one
    // comes first.
    a.m_clock_iterm = clock;
    b.m_clock_iterm = clock_same;
    EXPECT_TRUE(equal());
    b.m_clock_iterm = clock_inverted;
    EXPECT_TRUE(differ(false));
    // The table decides last; the inputs before it.
    b.m_clock_iterm = clock;
    a.m_truth_table[3] = true;
    EXPECT_TRUE(differ(false));
    b.m_inputs = {c.out(c.m_s1)};
    EXPECT_TRUE(differ(true));  // a proper prefix first
    a.m_inputs = {c.out(c.m_s2)};
    EXPECT_TRUE(differ(false));  // larger source later
    // The partition before every terminal and table key.
    b.m_partition_id = 1;
    EXPECT_TRUE(differ(true));
    a.m_opaque_id = 1;
    EXPECT_TRUE(differ(false));
    EXPECT_TRUE(deterministic_less(&b, &a));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Family forms and duplicate outputs
// ---------------------------------------------------------------------------

namespace {

// A compile of `family` with a boundary-port manager of two partitions.  The
// tests add cells by name, then build the engine (api()) and ask its net
// utility for the duplicate groups.  Signal sources are LUT cells of mask 0,
// which never join a group themselves.
class DUP_COMPILE {
public:
    explicit DUP_COMPILE(int family) : m_installed(&m_bpm), m_family(family), m_compile(family, nullptr) {
        m_partition[0] = m_bpm.add_partition("top", 0, false);
        m_partition[1] = m_bpm.add_partition("blk", 0, false);
        m_port = m_bpm.add_boundary_port(hdb_get_current_name_mgr()->get_or_create_name("blk|dup_port")->get_id(),
                                         true, 0);
    }
    CDB_ATOM_NETLIST* netlist() const { return m_compile.get_netlist(); }
    int lut_inputs() const { return m_family == 12 || m_family == 13 || m_family == 39 || m_family == 51 ? 4 : 6; }

    CDB_ATOM_NODE* atom(const std::string& name) const { return m_atoms.at(name); }
    // The source cell of that name, made on first use.
    CDB_ATOM_OTERM* signal(const std::string& name) {
        auto it = m_atoms.find(name);
        CDB_ATOM_NODE* node = it != m_atoms.end() ? it->second : remember(name, make_comb(netlist(), m_family, "top|" + name));
        return node->get_output_term_by_type(DB_COMB_OUT);
    }
    // Drives input `port` of node from the named signal ("" leaves the
    // term open; "~x" inverts the input).
    CDB_ATOM_ITERM* drive(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, const std::string& name) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port);
        if (!iterm) iterm = node->add_input_term(port);
        if (name.empty()) return iterm;
        const bool inverted = name[0] == '~';
        iterm->insert_fanin(signal(inverted ? name.substr(1) : name));
        iterm->set_inverted(inverted);
        return iterm;
    }
    // A LUT cell computing mask16 (a function of A-D, repeated over E and F
    // in the 6-input families) of the named signals on A, B, C, D; its
    // output drives the sink.
    CDB_ATOM_NODE* lut(const std::string& name, unsigned long long mask16, std::vector<std::string> inputs) {
        CDB_ATOM_NODE* node = remember(name, make_comb(netlist(), m_family, "top|" + name));
        const unsigned long long mask = lut_inputs() == 4 ? mask16 : mask16 * 0x0001000100010001ull;
        node->set_lutmask(CDB_LUTMASK(lut_inputs(), mask), false);
        // C reads DB_DATA_C, as an imported cell's does (4-input cells: bit
        // 29; a new cell's C reads the carry-in).
        if (node->bit_is_legal(CDB_ATOM_BIT_DATAC_IS_DATA)) node->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        for (size_t i = 0; i < inputs.size(); ++i)
            drive(node, static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + int(i)), inputs[i]);
        feed_sink(node->get_output_term_by_type(DB_COMB_OUT));
        return node;
    }
    // A sink cell of mask 0 (never in a group) reading oterm.
    void feed_sink(CDB_ATOM_OTERM* oterm) {
        CDB_ATOM_NODE* sink = make_comb(netlist(), m_family, "top|sink" + std::to_string(++m_sinks));
        sink->add_input_term(DB_DATA_A)->insert_fanin(oterm);
    }
    // A register of the family loading `data`, clocked by `clock` ("": no
    // clock term, a register that keeps its power-up value).
    CDB_ATOM_NODE* reg(const std::string& name, const std::string& data, const std::string& clock) {
        CDB_ATOM_NODE* node = remember(name, make_ff(netlist(), m_family, "top|" + name));
        drive(node, DB_REGIN, data);
        if (!clock.empty()) drive(node, DB_CLOCK, clock);
        return node;
    }
    void tie(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, bool logical_vcc) {
        CDB_ATOM_ITERM* iterm = drive(node, port, "");
        if (logical_vcc)
            iterm->set_logical_vcc();
        else
            iterm->set_logical_gnd();
    }
    void in_partition(const std::string& name, int which) { m_bpm.set_atom_partition_id(atom(name)->get_id(), m_partition[which]); }
    void on_boundary(CDB_ATOM_ITERM* iterm) { m_bpm.set_iterm_boundary_port_id(iterm, m_port); }

    RUVE_API* api() {
        if (!m_api) m_api = api_of(m_compile.create_env());
        return m_api;
    }
    RUVE_OTERM_SET_SET groups() { return api()->get_fsyn_net_util()->get_duplicate_oterm_sets(false); }

    // The output of a named cell ("x" its combinational output, "x.q" its
    // register output).
    CDB_ATOM_OTERM* out(const std::string& name) const {
        const size_t dot = name.find(".q");
        if (dot != std::string::npos) return atom(name.substr(0, dot))->get_output_term_by_type(DB_REG_OUT);
        CDB_ATOM_NODE* node = atom(name);
        CDB_ATOM_OTERM* comb = node->get_output_term_by_type(DB_COMB_OUT);
        return comb ? comb : node->get_output_term_by_type(DB_REG_OUT);
    }

private:
    CDB_ATOM_NODE* remember(const std::string& name, CDB_ATOM_NODE* node) {
        m_atoms[name] = node;
        m_bpm.set_atom_partition_id(node->get_id(), m_partition[0]);
        return node;
    }

    BPM_BOUNDARY_PORT_MANAGER m_bpm;
    SCOPED_BPM m_installed;
    int m_family;
    RUVE_HOST_COMPILE m_compile;
    int m_partition[2] = {-1, -1};
    int m_port = -1;
    int m_sinks = 0;
    RUVE_API* m_api = nullptr;
    std::map<std::string, CDB_ATOM_NODE*> m_atoms;
};

// The group index of every output in the result; checks the result's order
// on the way: members and groups run in descending deterministic order.
std::map<const CDB_ATOM_OTERM*, int> group_index(const RUVE_OTERM_SET_SET& groups) {
    std::map<const CDB_ATOM_OTERM*, int> index;
    const CDB_ATOM_OTERM* previous_first = nullptr;
    int g = 0;
    for (const RUVE_OTERM_SET& group : groups) {
        EXPECT_FALSE(group.empty());
        if (group.empty()) continue;
        if (previous_first) {
            EXPECT_TRUE(deterministic_less(*group.begin(), previous_first)) << "group " << g;
        }
        previous_first = *group.begin();
        const CDB_ATOM_OTERM* previous = nullptr;
        for (const CDB_ATOM_OTERM* oterm : group) {
            if (previous) {
                EXPECT_TRUE(deterministic_less(oterm, previous)) << "group " << g;
            }
            previous = oterm;
            EXPECT_EQ(index.count(oterm), 0u);
            index[oterm] = g;
        }
        ++g;
    }
    return index;
}

struct GROUP_CASE {
    const char* what;
    const char* a;
    const char* b;  // null: a is in no group
    bool same;
};

// f = C ? (B | not A) : (A & B) of the signals on A, B, C; D ignored.
const unsigned long long F_ABC = 0xD8D8;
// The same function of the same signals when a cell takes c, a, b on A, B, C.
const int CAB_ORDER[3] = {2, 0, 1};
const unsigned long long F_CAB = permuted_mask(0xD8, CAB_ORDER, 3) * 0x101;

const GROUP_CASE LUT_FAMILY_CASES[] = {
    {"permuted inputs", "f_abc", "f_cab", true},
    {"an ignored input equals an open one", "f_abc", "f_abcd", true},
    {"an inverted input", "f_abc", "f_inv", false},
    {"another partition", "f_abc", "f_part", false},
    {"a boundary port on an input", "f_port", nullptr, false},
    {"mask 0", "zero", nullptr, false},
    {"a don't-touch output", "f_virtual", nullptr, false},
    {"chain cells are opaque", "chain1", "chain2", false},
    {"a chain cell is not its plain twin", "chain1", "f_abc", false},
    {"SLOAD open and tied low", "r_open.q", "r_gnd.q", true},
    {"SLOAD tied high follows SYNCH_DATA", "r_vcc.q", "r_t.q", true},
    {"an inverted clock", "r_open.q", "r_clkinv.q", false},
    {"enables driven alike", "r_en1.q", "r_en2.q", true},
    {"an enable against none", "r_open.q", "r_en1.q", false},
    {"a register is not its data input's buffer", "r_open.q", "buf_s", false},
    {"nor is a register without a clock", "r_unclocked.q", "buf_s", false},
    {"two registers without a clock", "r_unclocked.q", "r_unclocked2.q", true},
    {"power-up high is not power-up low", "r_open.q", "r_high.q", false},
    {"power-up don't care counts as low", "r_open.q", "r_dont_care.q", true},
    {"power-up unknown counts as low", "r_open.q", "r_unknown.q", true},
    {"two registers powering up high", "r_high.q", "r_high2.q", true},
};

void build_lut_family_design(DUP_COMPILE& c) {
    c.lut("f_abc", F_ABC, {"a", "b", "c"});
    c.lut("f_cab", F_CAB, {"c", "a", "b"});
    c.lut("f_abcd", F_ABC, {"a", "b", "c", "d"});
    c.lut("f_inv", F_ABC, {"~a", "b", "c"});
    c.lut("f_part", F_ABC, {"a", "b", "c"});
    c.in_partition("f_part", 1);
    c.on_boundary(c.lut("f_port", F_ABC, {"a", "b", "c"})->get_input_term_by_type(DB_DATA_B));
    c.lut("zero", 0, {"a", "b"});
    c.lut("f_virtual", F_ABC, {"a", "b", "c"});
    c.drive(c.lut("chain1", F_ABC, {"a", "b", "c"}), DB_CARRY_IN, "d");
    c.drive(c.lut("chain2", F_ABC, {"a", "b", "c"}), DB_CARRY_IN, "d");
    c.lut("buf_s", 0xAAAA, {"s"});

    c.reg("r_open", "s", "clk");
    c.tie(c.reg("r_gnd", "s", "clk"), DB_SYNCH_LOAD, false);
    CDB_ATOM_NODE* r_vcc = c.reg("r_vcc", "s", "clk");
    c.tie(r_vcc, DB_SYNCH_LOAD, true);
    c.drive(r_vcc, DB_SYNCH_DATA, "t");
    c.reg("r_t", "t", "clk");
    c.reg("r_clkinv", "s", "~clk");
    c.reg("r_unclocked", "s", "");
    c.reg("r_unclocked2", "s", "");
    c.drive(c.reg("r_en1", "s", "clk"), DB_CLOCK_ENABLE, "e");
    c.drive(c.reg("r_en2", "s", "clk"), DB_CLOCK_ENABLE, "e");
    c.reg("r_high", "s", "clk")->set_power_up(CDB_POWER_UP_HIGH);
    c.reg("r_high2", "s", "clk")->set_power_up(CDB_POWER_UP_HIGH);
    c.reg("r_dont_care", "s", "clk")->set_power_up(CDB_POWER_UP_DONT_CARE);
    c.reg("r_unknown", "s", "clk")->set_power_up(CDB_POWER_UP_UNKNOWN);
}

void expect_groups(DUP_COMPILE& c, const GROUP_CASE* cases, size_t count, const std::string& where) {
    const std::map<const CDB_ATOM_OTERM*, int> index = group_index(c.groups());
    for (size_t i = 0; i < count; ++i) {
        const GROUP_CASE& k = cases[i];
        const auto a = index.find(c.out(k.a));
        if (!k.b) {
            EXPECT_EQ(a, index.end()) << where << ": " << k.what;
            continue;
        }
        const auto b = index.find(c.out(k.b));
        ASSERT_NE(a, index.end()) << where << ": " << k.what;
        ASSERT_NE(b, index.end()) << where << ": " << k.what;
        EXPECT_EQ(a->second == b->second, k.same) << where << ": " << k.what;
    }
}

}  // namespace

TEST(RuveNetUtilCanon, DuplicateOutputsOfTheLutFamilies) {
    for (int family : {12, 13, 27, 6, 38}) {
        const std::string where = "family " + std::to_string(family);
        DUP_COMPILE c(family);
        build_lut_family_design(c);
        ASSERT_NE(c.api(), nullptr) << where;
        c.api()->get_fsyn_expert()->add_virtual_node(c.atom("f_virtual")->get_id());
        MSG_CAPTURE capture;
        expect_groups(c, LUT_FAMILY_CASES, sizeof LUT_FAMILY_CASES / sizeof LUT_FAMILY_CASES[0], where);
        EXPECT_TRUE(capture.internal_errors().empty()) << where << ": " << ruve_test::error_texts(capture).front();
    }
}

// A LUT input without a source is held at the value its pin gives: a tie at
// its logical value, an open input (no term, or a term left unconnected) at
// 0 on the pin, which the mirrored 6-input families index as 1.
const GROUP_CASE OPEN_INPUT_CASES[] = {
    {"an open input is its pin tied to 0", "c_open", "c_pin0", true},
    {"an unconnected term is an open input", "c_open", "c_unconnected", true},
    {"an open input is not its pin tied to 1", "c_open", "c_pin1", false},
    {"ties to the two values are different", "c_pin0", "c_pin1", false},
};

TEST(RuveNetUtilCanon, OpenLutInputsReadTheirPinAtZero) {
    for (int family : {12, 27, 6, 51}) {
        const std::string where = "family " + std::to_string(family);
        DUP_COMPILE c(family);
        c.lut("c_open", F_ABC, {"a", "b"});
        c.drive(c.lut("c_unconnected", F_ABC, {"a", "b"}), DB_DATA_C, "");
        for (const char* name : {"c_pin0", "c_pin1", "c_pin1_again"}) {
            CDB_ATOM_NODE* node = c.lut(name, F_ABC, {"a", "b"});
            const bool pin = std::string(name) != "c_pin0";
            c.tie(node, DB_DATA_C, pin == node->get_lut_input_polarity(DB_DATA_C));
        }
        ASSERT_NE(c.api(), nullptr) << where;
        MSG_CAPTURE capture;
        expect_groups(c, OPEN_INPUT_CASES, sizeof OPEN_INPUT_CASES / sizeof OPEN_INPUT_CASES[0], where);
        EXPECT_TRUE(capture.internal_errors().empty()) << where << ": " << ruve_test::error_texts(capture).front();
    }
}

// A C the cell's input rule puts on the open carry-in (4-input cells: bit
// 29 clear; kesmin: bit 28 set) reads 0 whatever DB_DATA_C holds: the
// output is not its twin's that reads the signal there, and is the twin of
// one whose C is open.
const GROUP_CASE CARRY_IN_C_CASES[] = {
    {"C on the open carry-in is not C on the signal", "c_cin", "c_signal", false},
    {"C on the open carry-in is an open C", "c_cin", "c_open", true},
};

TEST(RuveNetUtilCanon, COnTheOpenCarryInReadsZero) {
    for (int family : {12, 13, 39, 51}) {
        const std::string where = "family " + std::to_string(family);
        DUP_COMPILE c(family);
        c.lut("c_signal", F_ABC, {"a", "b", "c"});
        c.lut("c_open", F_ABC, {"a", "b"});
        CDB_ATOM_NODE* cin = c.lut("c_cin", F_ABC, {"a", "b", "c"});
        if (family == 51)
            cin->set_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
        else
            cin->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        ASSERT_EQ(cin->get_lut_input_port(2), DB_CARRY_IN) << where;
        ASSERT_NE(c.api(), nullptr) << where;
        MSG_CAPTURE capture;
        expect_groups(c, CARRY_IN_C_CASES, sizeof CARRY_IN_C_CASES / sizeof CARRY_IN_C_CASES[0], where);
        EXPECT_TRUE(capture.internal_errors().empty()) << where << ": " << ruve_test::error_texts(capture).front();
    }
}

// An output that computes a constant once its open inputs and a C on the
// open carry-in are held is in no group, as a mask of 0 is: two constants
// are equal whatever they read, and a reader moved from one to the other
// could close a loop (k_cin reads k_open).
const GROUP_CASE CONSTANT_CASES[] = {
    {"A AND an open B", "k_open", nullptr, false},
    {"A AND B AND a C on the open carry-in", "k_cin", nullptr, false},
    {"a twin that reads a signal stays in its group", "f1", "f2", true},
};

TEST(RuveNetUtilCanon, ConstantOutputsAreInNoGroup) {
    for (int family : {12, 13, 27, 51}) {
        const std::string where = "family " + std::to_string(family);
        DUP_COMPILE c(family);
        c.lut("k_open", 0x8888, {"a", ""});
        // Family 27 has no carry-in C: its C is left open instead.
        CDB_ATOM_NODE* cin = c.lut("k_cin", 0x8080, family == 27 ? std::vector<std::string>{"k_open", "b"}
                                                                  : std::vector<std::string>{"k_open", "b", "c"});
        if (family == 51)
            cin->set_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
        else if (family != 27)
            cin->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        c.lut("f1", 0x8888, {"a", "b"});
        c.lut("f2", 0x8888, {"a", "b"});
        ASSERT_NE(c.api(), nullptr) << where;
        MSG_CAPTURE capture;
        expect_groups(c, CONSTANT_CASES, sizeof CONSTANT_CASES / sizeof CONSTANT_CASES[0], where);
        EXPECT_TRUE(capture.internal_errors().empty()) << where << ": " << ruve_test::error_texts(capture).front();
    }
}

TEST(RuveNetUtilCanon, RegisterFormHoldsConstantPorts) {
    DUP_COMPILE c(12);
    build_lut_family_design(c);
    ASSERT_NE(c.api(), nullptr);
    RUVE_NET_UTIL* util = c.api()->get_fsyn_net_util();
    MSG_CAPTURE capture;
    struct CASE {
        const char* output;
        const char* input;     // the one input left
        unsigned long long table;  // entries 0-15
    };
    const CASE cases[] = {
        {"r_open.q", "s", 0xAAAA},  // the data input
        {"r_gnd.q", "s", 0xAAAA},
        {"r_vcc.q", "t", 0xAAAA},   // synchronous data
    };
    for (const CASE& k : cases) {
        std::unique_ptr<RUVE_CANONICAL_NODE_INFO, void (*)(RUVE_CANONICAL_NODE_INFO*)> form(
            util->get_canonical_info(c.out(k.output)), [](RUVE_CANONICAL_NODE_INFO* f) { mem_delete_wrapper(f); });
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->m_subject, c.out(k.output));
        EXPECT_EQ(form->m_inputs, std::vector<CDB_ATOM_OTERM*>{c.signal(k.input)}) << k.output;
        unsigned long long table = 0;
        for (int e = 0; e < 16; ++e) table |= (unsigned long long)form->m_truth_table[e] << e;
        EXPECT_EQ(table, k.table) << k.output;
        EXPECT_EQ(form->m_clock_iterm, c.atom(std::string(k.output).substr(0, std::string(k.output).size() - 2))
                                           ->get_input_term_by_type(DB_CLOCK));
        EXPECT_EQ(form->m_opaque_id, 0);
    }
    // An opaque form names its atom and port and models nothing.
    RUVE_CANONICAL_NODE_INFO* opaque = util->get_canonical_info(c.out("chain1"));
    EXPECT_EQ(opaque->m_opaque_id, c.atom("chain1")->get_id());
    EXPECT_EQ(opaque->m_opaque_usage, DB_COMB_OUT);
    EXPECT_TRUE(opaque->m_inputs.empty());
    RUVE_CANONICAL_NODE_INFO* again = util->get_canonical_info(c.out("chain1"));
    EXPECT_FALSE(deterministic_less(opaque, again));
    EXPECT_FALSE(deterministic_less(again, opaque));
    mem_delete_wrapper(again);
    mem_delete_wrapper(opaque);
    EXPECT_TRUE(capture.internal_errors().empty());

    // Neither a LUT nor a register output; no output at all.
    CDB_ATOM_NODE* cell = c.atom("f_abc");
    CDB_ATOM_OTERM* carry = cell->add_output_term(DB_CARRY_OUT);
    RUVE_CANONICAL_NODE_INFO* neither = util->get_canonical_info(carry);
    EXPECT_EQ(capture.internal_error_count("Neither reg-out nor comb-out!"), 1);
    EXPECT_TRUE(neither->m_inputs.empty());
    mem_delete_wrapper(neither);
    RUVE_CANONICAL_NODE_INFO* none = util->get_canonical_info(nullptr);
    EXPECT_EQ(capture.internal_error_count("node"), 1);
    EXPECT_EQ(none->m_subject, nullptr);
    mem_delete_wrapper(none);
}

namespace {

// Kesmin cells: the LUT output and the register output of one cell.
const GROUP_CASE KESMIN_CASES[] = {
    {"permuted LUT inputs", "k_abc", "k_cab", true},
    {"the same cells' registers", "k_abc.q", "k_cab.q", true},
    {"SLOAD open and tied low", "k_abc.q", "k_gnd.q", true},
    {"SLOAD tied high follows SYNCH_DATA, whatever the LUT", "k_vcc1.q", "k_vcc2.q", true},
    {"a LUT output is not a register output", "k_abc", "k_abc.q", false},
    {"nor a register output without a clock", "k_abc", "k_unclocked.q", false},
    {"an inverted clock", "k_abc.q", "k_clkinv.q", false},
    {"a chain cell's outputs", "k_chain", "k_chain.q", false},
    {"a chain cell is not its plain twin", "k_chain", "k_abc", false},
    {"a chain cell's register is not its plain twin's", "k_chain.q", "k_abc.q", false},
    {"another partition", "k_abc", "k_part", false},
    {"a boundary port on an input", "k_port", nullptr, false},
    {"power-up high is not power-up low", "k_abc.q", "k_high.q", false},
    {"power-up don't care counts as low", "k_abc.q", "k_dont_care.q", true},
    {"power-up leaves the LUT output alone", "k_abc", "k_high", true},
};

}  // namespace

TEST(RuveNetUtilCanon, DuplicateOutputsOfTheKesminFamily) {
    DUP_COMPILE c(51);
    const auto cell = [&](const std::string& name, unsigned long long mask, std::vector<std::string> inputs,
                          const std::string& clock) {
        CDB_ATOM_NODE* node = c.lut(name, mask, inputs);
        c.drive(node, DB_CLOCK, clock);
        c.feed_sink(node->add_output_term(DB_REG_OUT));  // the register is in use
        return node;
    };
    cell("k_abc", F_ABC, {"a", "b", "c"}, "clk");
    cell("k_cab", F_CAB, {"c", "a", "b"}, "clk");
    c.tie(cell("k_gnd", F_ABC, {"a", "b", "c"}, "clk"), DB_SYNCH_LOAD, false);
    CDB_ATOM_NODE* vcc1 = cell("k_vcc1", F_ABC, {"a", "b", "c"}, "clk");
    c.tie(vcc1, DB_SYNCH_LOAD, true);
    c.drive(vcc1, DB_SYNCH_DATA, "t");
    CDB_ATOM_NODE* vcc2 = cell("k_vcc2", 0x6666, {"d", "b"}, "clk");
    c.tie(vcc2, DB_SYNCH_LOAD, true);
    c.drive(vcc2, DB_SYNCH_DATA, "t");
    cell("k_clkinv", F_ABC, {"a", "b", "c"}, "~clk");
    c.feed_sink(c.lut("k_unclocked", F_ABC, {"a", "b", "c"})->add_output_term(DB_REG_OUT));
    c.drive(cell("k_chain", F_ABC, {"a", "b", "c"}, "clk"), DB_CARRY_IN, "d");
    cell("k_part", F_ABC, {"a", "b", "c"}, "clk");
    c.in_partition("k_part", 1);
    c.on_boundary(cell("k_port", F_ABC, {"a", "b", "c"}, "clk")->get_input_term_by_type(DB_DATA_A));
    cell("k_high", F_ABC, {"a", "b", "c"}, "clk")->set_power_up(CDB_POWER_UP_HIGH);
    cell("k_dont_care", F_ABC, {"a", "b", "c"}, "clk")->set_power_up(CDB_POWER_UP_DONT_CARE);
    ASSERT_NE(c.api(), nullptr);
    MSG_CAPTURE capture;
    expect_groups(c, KESMIN_CASES, sizeof KESMIN_CASES / sizeof KESMIN_CASES[0], "family 51");
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveNetUtilCanon, DistinctOutputsMakeSingleGroups) {
    for (int family : {12, 27, 51}) {
        DUP_COMPILE c(family);
        c.lut("x", 0x8888, {"a", "b"});
        c.lut("y", 0xEEEE, {"a", "b"});
        c.lut("z", 0x8888, {"a", "c"});
        c.lut("w", 0x8888, {"~a", "b"});
        std::vector<const CDB_ATOM_OTERM*> outputs = {c.out("x"), c.out("y"), c.out("z"), c.out("w")};
        if (family != 51) {
            c.reg("r", "x", "clk");
            outputs.push_back(c.out("r"));
        }
        ASSERT_NE(c.api(), nullptr);
        MSG_CAPTURE capture;
        const RUVE_OTERM_SET_SET groups = c.groups();
        EXPECT_EQ(groups.size(), outputs.size()) << family;
        const std::map<const CDB_ATOM_OTERM*, int> index = group_index(groups);
        for (const CDB_ATOM_OTERM* oterm : outputs) EXPECT_EQ(index.count(oterm), 1u) << family;
        for (const RUVE_OTERM_SET& group : groups) EXPECT_EQ(group.size(), 1u) << family;
        EXPECT_TRUE(capture.internal_errors().empty()) << family;
    }
}

// ---------------------------------------------------------------------------
// Duplicate outputs on the benchmark netlists
// ---------------------------------------------------------------------------

namespace {

// An output by its place in the netlist: the atom id counted from the
// netlist's first atom (two imports number alike), port type and index.
typedef std::vector<std::array<int, 3> > GROUP_KEY;

std::vector<GROUP_KEY> group_keys(const RUVE_OTERM_SET_SET& groups, const CDB_ATOM_NETLIST& netlist) {
    const int base = netlist.get_first_node() ? netlist.get_first_node()->get_id() : 0;
    std::vector<GROUP_KEY> keys;
    for (const RUVE_OTERM_SET& group : groups) {
        keys.emplace_back();
        for (const CDB_ATOM_OTERM* oterm : group)
            keys.back().push_back({oterm->get_my_node()->get_id() - base, oterm->get_any_usage_as(), oterm->get_index()});
    }
    return keys;
}

// Every group of two or more outputs carries equal values in every cycle,
// from power-up on (whether a register powers up high is part of the form).
void expect_groups_simulate_alike(const CDB_ATOM_NETLIST& netlist, const RUVE_OTERM_SET_SET& groups) {
    std::vector<std::vector<const CDB_ATOM_OTERM*> > shared;
    for (const RUVE_OTERM_SET& group : groups)
        if (group.size() > 1) shared.emplace_back(group.begin(), group.end());
    std::string error;
    std::unique_ptr<SIM_NETLIST_SIMULATOR> sim = SIM_NETLIST_SIMULATOR::create(netlist, &error);
    ASSERT_NE(sim, nullptr) << error;
    sim->power_up();
    for (int cycle = 0; cycle < 1000; ++cycle) {
        sim->set_random_inputs(11, uint64_t(cycle));
        sim->evaluate();
        for (const std::vector<const CDB_ATOM_OTERM*>& group : shared) {
            const bool first = sim->get_oterm_value(group.front());
            for (const CDB_ATOM_OTERM* oterm : group)
                ASSERT_EQ(sim->get_oterm_value(oterm), first)
                    << "cycle " << cycle << ": outputs of atoms " << group.front()->get_my_node()->get_id()
                    << " and " << oterm->get_my_node()->get_id();
        }
        sim->clock();
    }
}

bool any_connected(const CDB_ATOM_NODE* node, std::initializer_list<int> inputs, std::initializer_list<int> outputs) {
    for (int port : inputs)
        if (RUVE_NET_UTIL::is_connected(node, static_cast<DB_INPUT_PORT_TYPE>(port))) return true;
    for (int port : outputs)
        if (RUVE_NET_UTIL::is_connected(node, static_cast<DB_OUTPUT_PORT_TYPE>(port))) return true;
    return false;
}

// A LUT output the form describes, by the test's own reading of the cell:
// no chain, carry, share, cascade or extended-mode port in use, data input C
// read as data, a used output and a mask that is not 0, no boundary port, not
// protected against duplication.
bool is_candidate(RUVE_API* api, RUVE_NET_UTIL* util, CDB_ATOM_NODE* node) {
    CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_COMB_OUT);
    if (!util->is_lut(node) || !out || !out->has_fanout() || node->is_lcell_hsadder()) return false;
    if (any_connected(node, {DB_CARRY_IN, DB_SHARE_IN, DB_CIN0, DB_CIN1, DB_REG_CASCADE_IN, DB_DATA_G},
                      {DB_CARRY_OUT, DB_SUM_OUT, DB_SHARE_OUT, DB_COUT0, DB_COUT1}))
        return false;
    if (node->bit_is_legal(CDB_ATOM_BIT_QFBK) && node->test_bit(CDB_ATOM_BIT_QFBK)) return false;
    if (node->bit_is_legal(CDB_ATOM_BIT_DATAC_IS_CIN) && node->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN)) return false;
    if (node->bit_is_legal(CDB_ATOM_BIT_DATAC_IS_DATA) && !node->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA)) return false;
    if (node->get_lutmask_value() == 0 || api->is_oterm_dont_touch(out, 7)) return false;
    for (const CDB_ATOM_ITERM* iterm : node->get_input_terms())
        if (iterm && iterm->get_boundary_port_id() != -1) return false;
    return true;
}

// Every two LUT outputs that compute the same function of the same signals
// lie in one group.  Each candidate cell is copied into a probe netlist whose
// pin k drives data input k of every copy (invert flags left out, constant
// ties kept), and evaluated there by the simulator over every assignment: the
// data inputs it depends on must be driven, each by another (source,
// inversion); the function over those signals in deterministic order then
// decides.
void expect_equal_luts_grouped(RUVE_API* api, RUVE_NET_UTIL* util, const CDB_ATOM_NETLIST& netlist,
                               const RUVE_OTERM_SET_SET& groups) {
    const int width = util->get_max_lut_inputs();
    sim_test::BUILDER probe;
    std::vector<CDB_ATOM_OTERM*> pins;
    for (int k = 0; k < width; ++k) pins.push_back(probe.input("p" + std::to_string(k)));
    std::vector<std::pair<CDB_ATOM_NODE*, CDB_ATOM_OTERM*> > copies;  // original, copy's output
    for (auto it = netlist.begin_node_list(); it != netlist.end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!is_candidate(api, util, node)) continue;
        CDB_ATOM_NODE* copy = CDB_ATOM_NODE::create_by_class_name(node->get_class_name());
        copy->setup();
        copy->set_lutmask(node->get_lutmask(), node->get_lutmask_flag());
        copy->set_bits(node->get_bits());
        for (int k = 0; k < width; ++k) {
            const DB_INPUT_PORT_TYPE port = static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + k);
            const CDB_ATOM_ITERM* original = node->get_input_term_by_type(port);
            if (!original || !original->is_connected()) continue;
            CDB_ATOM_ITERM* term = copy->get_input_term_by_type(port);
            if (!term) term = copy->add_input_term(port);
            if (original->get_source())
                term->insert_fanin(pins[size_t(k)]);
            else
                term->disconnect_from_source(original->is_inverted() ? CDB_ATOM_ITERM::CONNECT_GND
                                                                     : CDB_ATOM_ITERM::CONNECT_VCC);
        }
        probe.netlist().add_atom(copy);
        CDB_ATOM_OTERM* out = sim_test::BUILDER::out(copy, DB_COMB_OUT);
        probe.output("o" + std::to_string(copies.size()), out);
        copies.emplace_back(node, out);
    }
    std::string error;
    std::unique_ptr<SIM_NETLIST_SIMULATOR> sim = SIM_NETLIST_SIMULATOR::create(probe.netlist(), &error);
    ASSERT_NE(sim, nullptr) << error;
    std::vector<uint64_t> tables(copies.size(), 0);
    for (int assignment = 0; assignment < (1 << width); ++assignment) {
        for (int k = 0; k < width; ++k) sim->set_input(size_t(sim->find_input("p" + std::to_string(k))), (assignment >> k) & 1);
        sim->evaluate();
        for (size_t i = 0; i < copies.size(); ++i)
            if (sim->get_oterm_value(copies[i].second)) tables[i] |= 1ull << assignment;
    }

    // Key: partition, the read signals in deterministic order with their
    // inversion, and the function over them.
    typedef std::pair<const CDB_ATOM_OTERM*, bool> SIGNAL;
    std::map<std::pair<int, std::vector<std::array<int, 4> > >, std::map<uint64_t, std::vector<const CDB_ATOM_OTERM*> > >
        classes;
    size_t checked = 0;
    for (size_t i = 0; i < copies.size(); ++i) {
        CDB_ATOM_NODE* node = copies[i].first;
        std::vector<SIGNAL> signals;
        std::vector<int> ports;
        bool usable = true;
        for (int k = 0; k < width && usable; ++k) {
            bool depends = false;
            for (int a = 0; a < (1 << width); ++a)
                if (((tables[i] >> a) & 1) != ((tables[i] >> (a ^ (1 << k))) & 1)) depends = true;
            if (!depends) continue;
            const CDB_ATOM_ITERM* term = node->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + k));
            if (!term || !term->get_source()) usable = false;
            else {
                signals.emplace_back(term->get_source(), term->is_inverted());
                ports.push_back(k);
            }
        }
        if (!usable || signals.empty()) continue;
        std::vector<size_t> order(signals.size());
        for (size_t j = 0; j < order.size(); ++j) order[j] = j;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (signals[a].first != signals[b].first) return deterministic_less(signals[a].first, signals[b].first);
            return signals[a].second < signals[b].second;
        });
        bool each_once = true;
        for (size_t j = 1; j < order.size(); ++j)
            if (signals[order[j]].first == signals[order[j - 1]].first) each_once = false;
        if (!each_once) continue;
        // The function with signal j (in that order) on bit j.
        uint64_t function = 0;
        for (int a = 0; a < (1 << order.size()); ++a) {
            int assignment = 0;
            for (size_t j = 0; j < order.size(); ++j)
                if ((a >> j) & 1) assignment |= 1 << ports[order[j]];
            if ((tables[i] >> assignment) & 1) function |= 1ull << a;
        }
        std::vector<std::array<int, 4> > key;
        for (size_t j : order) {
            const CDB_ATOM_OTERM* source = signals[j].first;
            key.push_back({source->get_my_node()->get_id(), source->get_any_usage_as(), source->get_index(),
                           signals[j].second ? 1 : 0});
        }
        classes[{api->get_partition_id(node), key}][function].push_back(node->get_output_term_by_type(DB_COMB_OUT));
        ++checked;
    }
    EXPECT_GT(checked, 0u);

    const std::map<const CDB_ATOM_OTERM*, int> index = group_index(groups);
    size_t pairs = 0;
    for (const auto& by_signals : classes)
        for (const auto& by_function : by_signals.second) {
            const std::vector<const CDB_ATOM_OTERM*>& equal = by_function.second;
            for (const CDB_ATOM_OTERM* oterm : equal) {
                ASSERT_EQ(index.count(oterm), 1u) << "atom " << oterm->get_my_node()->get_id() << " is in no group";
                EXPECT_EQ(index.at(oterm), index.at(equal.front()))
                    << "atoms " << equal.front()->get_my_node()->get_id() << " and " << oterm->get_my_node()->get_id()
                    << " compute the same function of the same signals";
                pairs += oterm != equal.front();
            }
        }
    std::printf("  %zu LUT outputs compared, %zu found equal to another\n", checked, pairs);
}

void dup_sets_on_bench_netlist(const BLIF_DESIGN& design, int family) {
    SCOPED_TRACE("family " + std::to_string(family));
    RUVE_OTERM_SET_SET first_groups;
    std::vector<GROUP_KEY> first_keys;
    for (int run = 0; run < 2; ++run) {
        std::unique_ptr<CDB_ATOM_NETLIST> imported = ruve_test::import_design(design, family);
        ASSERT_NE(imported, nullptr);
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(family, imported.release());
        RUVE_API* api = api_of(compile.create_env());
        ASSERT_NE(api, nullptr);
        RUVE_NET_UTIL* util = api->get_fsyn_net_util();
        const RUVE_OTERM_SET_SET groups = util->get_duplicate_oterm_sets(run == 1);
        EXPECT_EQ(ruve_test::error_texts(capture), std::vector<std::string>());
        const std::vector<GROUP_KEY> keys = group_keys(groups, *compile.get_netlist());
        if (run == 0) {
            first_keys = keys;
            size_t shared = 0;
            for (const RUVE_OTERM_SET& group : groups) shared += group.size() > 1 ? group.size() : 0;
            std::printf("family %d: %zu groups, %zu outputs in groups of two or more\n", family, groups.size(), shared);
            expect_groups_simulate_alike(*compile.get_netlist(), groups);
            expect_equal_luts_grouped(api, util, *compile.get_netlist(), groups);
        } else {
            EXPECT_TRUE(keys == first_keys) << "the second run groups differently";
        }
    }
}

void dup_sets_on_bench_file(const std::string& path, const std::vector<int>& families) {
    BLIF_ERROR error;
    std::unique_ptr<BLIF_DESIGN> design = blif_read_file(path, BLIF_READ_OPTIONS(), &error);
    ASSERT_NE(design, nullptr) << error.to_string();
    for (int family : families) dup_sets_on_bench_netlist(*design, family);
}

const std::vector<int> K6_FAMILIES = {6, 27, 38, 43, 45, 46};

}  // namespace

TEST(RuveNetUtilCanon, DuplicateOutputsOnFrisc) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, "mcnc_frisc_k4.blif.gz");
#ifdef PHYSOPT_TEST_SANITIZED
    dup_sets_on_bench_file(path, {27});  // one family is enough under the sanitizers
#else
    dup_sets_on_bench_file(path, ruve_supported_families());
#endif
}

TEST(RuveNetUtilCanon, DuplicateOutputsOnElliptic) {
#ifdef PHYSOPT_TEST_SANITIZED
    GTEST_SKIP() << "frisc covers the sanitizer build";
#endif
    PHYSOPT_REQUIRE_BENCH_FILE(path, "mcnc_elliptic_k6.blif.gz");
    dup_sets_on_bench_file(path, K6_FAMILIES);
}

TEST(RuveNetUtilCanon, DuplicateOutputsOnSha1) {
#ifdef PHYSOPT_TEST_SANITIZED
    GTEST_SKIP() << "frisc covers the sanitizer build";
#endif
    PHYSOPT_REQUIRE_BENCH_FILE(path, "sha1_k6.blif.gz");
    dup_sets_on_bench_file(path, K6_FAMILIES);
}

TEST(RuveNetUtilCanon, DuplicateOutputsOnVgaLcd) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, "vga_lcd_k6.blif.gz");
    dup_sets_on_bench_file(path, K6_FAMILIES);
}

TEST(RuveNetUtilCanon, ExtendedModeIsOpaqueAndFeedbackReadsTheRegister) {
    {
        // A 6-input cell in extended mode (DATA_G in use) is opaque.
        DUP_COMPILE c(27);
        c.drive(c.lut("ext", F_ABC, {"a", "b", "c"}), DB_DATA_G, "d");
        c.lut("plain", F_ABC, {"a", "b", "c"});
        ASSERT_NE(c.api(), nullptr);
        MSG_CAPTURE capture;
        RUVE_CANONICAL_NODE_INFO* ext = c.api()->get_fsyn_net_util()->get_canonical_info(c.out("ext"));
        EXPECT_EQ(ext->m_opaque_id, c.atom("ext")->get_id());
        EXPECT_EQ(ext->m_opaque_usage, DB_COMB_OUT);
        mem_delete_wrapper(ext);
        const std::map<const CDB_ATOM_OTERM*, int> index = group_index(c.groups());
        EXPECT_NE(index.at(c.out("ext")), index.at(c.out("plain")));
        EXPECT_TRUE(capture.internal_errors().empty());
    }
    {
        // A kesmin cell in feedback mode reads its own register output on C.
        DUP_COMPILE c(51);
        CDB_ATOM_NODE* fb = c.lut("fb", F_ABC, {"a", "b"});
        c.feed_sink(fb->add_output_term(DB_REG_OUT));
        fb->set_bit(CDB_ATOM_BIT_QFBK);
        ASSERT_NE(c.api(), nullptr);
        MSG_CAPTURE capture;
        RUVE_CANONICAL_NODE_INFO* form = c.api()->get_fsyn_net_util()->get_canonical_info(c.out("fb"));
        // Descending atom ids: the signals were made after the cell.
        EXPECT_EQ(form->m_inputs, (std::vector<CDB_ATOM_OTERM*>{c.signal("b"), c.signal("a"), c.out("fb.q")}));
        mem_delete_wrapper(form);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}
