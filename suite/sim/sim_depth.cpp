#include "suite/sim/sim_depth.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/sim/sim_depth_rules.h"

namespace {

using namespace sim_depth_rules;

// "No path" in the level arithmetic.
const int NONE = -1;

// Levels reaching one point: from a primary input and from a register.
struct ARRIVAL {
    int from_pi = NONE;
    int from_ff = NONE;
};

ARRIVAL later(ARRIVAL a, ARRIVAL b) { return {std::max(a.from_pi, b.from_pi), std::max(a.from_ff, b.from_ff)}; }

ARRIVAL plus_level(ARRIVAL a, int levels) {
    if (a.from_pi != NONE) a.from_pi += levels;
    if (a.from_ff != NONE) a.from_ff += levels;
    return a;
}

class DEPTH_WALK {
public:
    // The arrival at the inputs of `node` (the latest over its connected
    // inputs but the clock), with the level of the node added for logic.
    bool arrival_through(const CDB_ATOM_NODE* root, ARRIVAL* out, std::string* error) {
        auto done = m_through.find(root);
        if (done != m_through.end()) {
            *out = done->second;
            return true;
        }
        // Iterative depth-first walk: a node is finished once every logic or
        // buffer node driving it is finished.
        std::vector<std::pair<const CDB_ATOM_NODE*, size_t> > stack;
        stack.emplace_back(root, 0);
        m_open[root] = true;
        while (!stack.empty()) {
            const CDB_ATOM_NODE* node = stack.back().first;
            size_t& next = stack.back().second;
            const CDB_ITERM_TABLE& inputs = node->get_input_terms();
            bool descended = false;
            while (next < inputs.size()) {
                const CDB_ATOM_ITERM* iterm = inputs[next++];
                if (!iterm || !feeds_through(node, iterm)) continue;
                const CDB_ATOM_NODE* driver = driving_pass_node(iterm);
                if (!driver || m_through.count(driver)) continue;
                if (m_open[driver]) {
                    if (m_error.empty()) m_error = atom_text(driver) + ": it is on a combinational loop";
                    if (error) *error = m_error;
                    for (const auto& open : stack) m_open[open.first] = false;
                    return false;
                }
                m_open[driver] = true;
                stack.emplace_back(driver, 0);
                descended = true;
                break;
            }
            if (descended) continue;
            ARRIVAL arrival;
            for (const CDB_ATOM_ITERM* iterm : inputs)
                if (iterm && feeds_through(node, iterm)) arrival = later(arrival, source_arrival(iterm));
            if (kind_of(node) == KIND_MAC) {
                // A registered data port starts the arithmetic's paths.
                for (const CDB_ATOM_ITERM* iterm : inputs)
                    if (iterm && ends_in_block(node, iterm) && is_mac_data_port(iterm->get_port_type()))
                        arrival = later(arrival, ARRIVAL{NONE, 0});
            }
            if (kind_of(node) == KIND_LOGIC || kind_of(node) == KIND_MAC) arrival = plus_level(arrival, 1);
            m_through[node] = arrival;
            m_open[node] = false;
            stack.pop_back();
        }
        *out = m_through[root];
        return true;
    }

    // The value at a register or pin input from its driver.
    ARRIVAL source_arrival(const CDB_ATOM_ITERM* iterm) {
        switch (source_kind(iterm)) {
            case SOURCE_PIN:
                return ARRIVAL{0, NONE};
            case SOURCE_REGISTER:
            case SOURCE_PACKED:
                return ARRIVAL{NONE, 0};
            case SOURCE_THROUGH:
                return through(iterm->get_source()->get_my_node());
            case SOURCE_BLOCK_OUTPUT: {
                // A RAM's unregistered read is one level after its address register.
                const CDB_ATOM_OTERM* source = iterm->get_source();
                const CDB_ATOM_NODE* driver = source->get_my_node();
                const bool ram_read =
                    kind_of(driver) == KIND_RAM && !is_ram_output_registered(driver, source->get_port_type());
                return ARRIVAL{NONE, ram_read ? 1 : 0};
            }
            default:
                return ARRIVAL();
        }
    }

private:
    // The logic or buffer node whose arrival the input reads, or null.
    static const CDB_ATOM_NODE* driving_pass_node(const CDB_ATOM_ITERM* iterm) {
        return source_kind(iterm) == SOURCE_THROUGH ? iterm->get_source()->get_my_node() : nullptr;
    }

    // The arrival through a logic or buffer node, walked when not known yet
    // (a loop is remembered in m_error and reads as no path).
    ARRIVAL through(const CDB_ATOM_NODE* node) {
        auto it = m_through.find(node);
        if (it != m_through.end()) return it->second;
        ARRIVAL arrival;
        return arrival_through(node, &arrival, nullptr) ? arrival : ARRIVAL();
    }

public:
    // The first loop met, empty without one.
    std::string m_error;

    std::unordered_map<const CDB_ATOM_NODE*, ARRIVAL> m_through;
    std::unordered_map<const CDB_ATOM_NODE*, bool> m_open;
};

}  // namespace

std::optional<SIM_UNIT_DELAY_DEPTH> sim_unit_delay_depth(const CDB_ATOM_NETLIST& netlist, std::string* error) {
    DEPTH_WALK walk;
    SIM_UNIT_DELAY_DEPTH depth;
    auto end_at_register = [&depth](ARRIVAL a) {
        depth.ff_to_ff = std::max(depth.ff_to_ff, a.from_ff);
        depth.pi_to_ff = std::max(depth.pi_to_ff, a.from_pi);
    };
    for (const CDB_ATOM_NODE* node : netlist) {
        if (!node) continue;
        const NODE_KIND kind = kind_of(node);
        // Every logic node is walked, so that a loop anywhere is refused.
        if (kind == KIND_LOGIC || kind == KIND_BUFFER) {
            ARRIVAL through;
            if (!walk.arrival_through(node, &through, error)) return std::nullopt;
            const CDB_ATOM_OTERM* reg_out = node->get_output_term_by_type(DB_REG_OUT);
            // A kesmin cell's register loads its LUT, and its controls and
            // data end their paths there.
            if (kind == KIND_LOGIC && node->is_ksm_lcell() && reg_out) end_at_register(through);
            if (kind == KIND_LOGIC)
                for (const CDB_ATOM_ITERM* iterm : node->get_input_terms())
                    if (iterm && ends_at_own_register(node, iterm)) end_at_register(walk.source_arrival(iterm));
        } else if (kind == KIND_REGISTER) {
            for (const CDB_ATOM_ITERM* iterm : node->get_input_terms()) end_at_register(walk.source_arrival(iterm));
        } else if (kind == KIND_MAC || kind == KIND_RAM) {
            for (const CDB_ATOM_ITERM* iterm : node->get_input_terms())
                if (iterm && ends_in_block(node, iterm)) end_at_register(walk.source_arrival(iterm));
            if (kind == KIND_MAC) {
                // An input register straight into its pipeline register.
                for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D})
                    if (CUT_MAC_UTIL::is_input_port_registered(node, port) &&
                        CUT_MAC_UTIL::is_pipeline_registered(node, port) && node->get_input_term_by_type(port))
                        end_at_register(ARRIVAL{NONE, 0});
                ARRIVAL through;
                if (!walk.arrival_through(node, &through, error)) return std::nullopt;
                if (CUT_MAC_UTIL::is_output_port_registered(node, DB_DATA_OUT)) end_at_register(through);
            } else {
                // The read of a registered port ends at its output register.
                for (DB_OUTPUT_PORT_TYPE port : {DB_RAM_DATA_OUT_A, DB_RAM_DATA_OUT_B})
                    if (node->get_output_term_by_type(port) && is_ram_output_registered(node, port))
                        end_at_register(ARRIVAL{NONE, 1});
            }
        } else if (kind == KIND_PIN) {
            const CDB_ATOM_ITERM* data = node->get_input_term_by_type(DB_IO_DATAIN);
            if (data) {
                const ARRIVAL a = walk.source_arrival(data);
                depth.ff_to_po = std::max(depth.ff_to_po, a.from_ff);
                depth.pi_to_po = std::max(depth.pi_to_po, a.from_pi);
            }
        }
    }
    if (!walk.m_error.empty()) {
        if (error) *error = walk.m_error;
        return std::nullopt;
    }
    return depth;
}
