// Helpers of the test-harness tests: a compile of a BLIF text or file with
// its engine, the harness built over a parameter text, a change-log spy that
// both the API's and its net utility's edit wrapper log into, and the API's
// random sequence predicted from its state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_util.h"
#include "tests/ruve/ruve_log_spy.h"
#include "tests/ruve/ruve_test_support.h"

namespace ruve_util_test {

// Opens the net utility's edit wrapper to the tests.
struct NET_UTIL_ACCESS : RUVE_NET_UTIL {
    static RUVE_CDB_INTERFACE*& wrapper(RUVE_NET_UTIL* util) { return util->*(&NET_UTIL_ACCESS::m_fsyn_cdb_interface); }
};

// While alive, the API and its net utility edit through a logging wrapper
// over a spy; their own wrapper comes back afterwards.
class SCOPED_UTIL_SPY {
public:
    explicit SCOPED_UTIL_SPY(RUVE_API* api) : m_api(api), m_spy(api), m_wrapper(true, &m_spy) {
        m_saved_api = m_api->m_fsyn_cdb_interface;
        m_api->m_fsyn_cdb_interface = &m_wrapper;
        m_saved_util = NET_UTIL_ACCESS::wrapper(m_api->m_fsyn_net_util);
        NET_UTIL_ACCESS::wrapper(m_api->m_fsyn_net_util) = &m_wrapper;
    }
    ~SCOPED_UTIL_SPY() {
        m_api->m_fsyn_cdb_interface = m_saved_api;
        NET_UTIL_ACCESS::wrapper(m_api->m_fsyn_net_util) = m_saved_util;
    }
    SCOPED_UTIL_SPY(const SCOPED_UTIL_SPY&) = delete;
    SCOPED_UTIL_SPY& operator=(const SCOPED_UTIL_SPY&) = delete;
    ruve_test::RUVE_LOG_SPY& spy() { return m_spy; }
    // The calls as "name(args)".
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const ruve_test::RUVE_LOG_SPY::CALL& c : m_spy.calls) out.push_back(c.name + "(" + c.args + ")");
        return out;
    }

private:
    RUVE_API* m_api;
    ruve_test::RUVE_LOG_SPY m_spy;
    RUVE_CDB_INTERFACE m_wrapper;
    RUVE_CDB_INTERFACE* m_saved_api = nullptr;
    RUVE_CDB_INTERFACE* m_saved_util = nullptr;
};

// A netlist imported for `family` (from a BLIF text, or a file when `path`
// is given) and handed to a fresh engine.
struct UTIL_COMPILE {
    UTIL_COMPILE(int family, const std::string& text, const std::string& path = std::string()) {
        netlist_of(family, text, path).swap(reference);
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = netlist_of(family, text, path);
        if (!netlist || !reference) return;
        compile.reset(new RUVE_HOST_COMPILE(family, netlist.release()));
        env = compile->create_env();
        api = ruve_test::api_of(env);
        if (!api) ADD_FAILURE() << "no engine";
    }
    static std::unique_ptr<CDB_ATOM_NETLIST> netlist_of(int family, const std::string& text, const std::string& path) {
        BLIF_ERROR error;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist;
        if (path.empty()) {
            std::unique_ptr<BLIF_DESIGN> design = blif_read_text(text, "util.blif", BLIF_READ_OPTIONS(), &error);
            if (design) netlist = blif_import_design(*design, family, &error);
        } else {
            netlist = blif_import_file(path, family, &error);
        }
        if (!netlist) ADD_FAILURE() << error.to_string();
        return netlist;
    }
    bool ok() const { return api != nullptr; }
    CDB_ATOM_NETLIST* netlist() const { return compile->get_netlist(); }
    // The atom whose instance name is `name` (null when none).
    CDB_ATOM_NODE* atom(const std::string& name) const {
        for (CDB_ATOM_NODE* node : *netlist())
            if (node->get_instance_name() && node->get_instance_name()->get_hpath_to_root() == name) return node;
        return nullptr;
    }
    std::unique_ptr<CDB_ATOM_NETLIST> reference;
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    RUVE_HOST_ENV* env = nullptr;
    RUVE_API* api = nullptr;
};

// The harness over a parameter text (the parameters live as long as it).
struct UTIL_RUN {
    UTIL_RUN(RUVE_API* api, const std::string& text) {
        parameters.read_parameters_from_string(text);
        util.reset(new RUVE_UTIL(api, &parameters));
    }
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_UTIL> util;
};

// The API's generator from a given state (its state x 2891336453 + 1).
struct RANDOM_SEQUENCE {
    explicit RANDOM_SEQUENCE(uint64_t state) : m_state(state) {}
    uint64_t next() {
        m_state = m_state * 2891336453ULL + 1ULL;
        return m_state;
    }
    uint64_t m_state;
};

// The LUT's data inputs that have a source, in the order of its input terms.
inline std::vector<CDB_ATOM_ITERM*> driven_data_inputs(const CDB_ATOM_NODE* node) {
    std::vector<CDB_ATOM_ITERM*> out;
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm || !iterm->is_connected() || !iterm->get_source()) continue;
        for (int p = DB_DATA_A; p <= DB_DATA_G; ++p)
            if (iterm->is_used_as(DB_INPUT_PORT_TYPE(p))) {
                out.push_back(iterm);
                break;
            }
    }
    return out;
}

// One expected swap of break_circuit.
struct EXPECTED_SWAP {
    CDB_ATOM_NODE* node;
    CDB_ATOM_ITERM* a;
    CDB_ATOM_ITERM* b;
    CDB_ATOM_OTERM* source_a;
    CDB_ATOM_OTERM* source_b;
};

// The swaps break_circuit makes on the LUTs of `netlist` with `count` to
// break and the generator at `state`, as the LUTs are now.
inline std::vector<EXPECTED_SWAP> predict_swaps(RUVE_API* api, int count, uint64_t state) {
    std::vector<EXPECTED_SWAP> out;
    RANDOM_SEQUENCE random(state);
    for (CDB_ATOM_NODE* node : *api->get_atom_netlist()) {
        if (int(out.size()) == count) break;
        if (!api->m_fsyn_net_util->is_lut(node)) continue;
        std::vector<CDB_ATOM_ITERM*> inputs = driven_data_inputs(node);
        if (inputs.size() > 7) inputs.resize(7);
        if (inputs.size() < 2) continue;
        const uint32_t n = uint32_t(inputs.size());
        const uint32_t a = uint32_t(random.next()) % n;
        const uint32_t b = uint32_t(random.next()) % n;
        out.push_back({node, inputs[a], inputs[b], inputs[a]->get_source(), inputs[b]->get_source()});
    }
    return out;
}

// The first LUT whose combinational output is its only output with fanout
// (null when none).
inline CDB_ATOM_NODE* first_lut_with_comb_fanout_only(RUVE_API* api) {
    for (CDB_ATOM_NODE* node : *api->get_atom_netlist()) {
        if (!api->m_fsyn_net_util->is_lut(node)) continue;
        int with_fanout = 0;
        for (CDB_ATOM_OTERM* o : node->get_output_terms()) with_fanout += o && o->has_fanout();
        CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_COMB_OUT);
        if (with_fanout == 1 && out && out->has_fanout()) return node;
    }
    return nullptr;
}

// The texts of the warnings in the capture, in order.
inline std::vector<std::string> warning_texts(const MSG_CAPTURE& capture) {
    std::vector<std::string> out;
    for (const MSG_RECORD& r : capture.messages())
        if (r.severity == MSG_SEVERITY_WARNING) out.push_back(r.text);
    return out;
}

}  // namespace ruve_util_test
