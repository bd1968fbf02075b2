// Register retiming: RAM output registers.  The RAM atoms with registered
// outputs are grouped by logical RAM into slices at the start of every
// iteration; a forward pass may take a RAM's output registers out of the
// block and plan ordinary registers after its data outputs instead.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_retiming.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"

namespace {

// The RAM mode flags of an output register: the register itself, and the
// setting that travels with it.
const CDB_RAM_FLAG_ENUM RAM_FLAG_OUTPUT_REGISTER = CDB_RAM_FLAG_REGISTERED_OUTPUT;
const CDB_RAM_FLAG_ENUM RAM_FLAG_OUTPUT_REGISTER_SETTING = CDB_RAM_FLAG_ENUM(21);

// The data output of each RAM port, port 0 first.
struct RAM_OUTPUT {
    DB_OUTPUT_PORT_TYPE type;
    CDB_RAM_PORT_ENUM port;
};
const RAM_OUTPUT RAM_OUTPUTS[] = {{DB_RAM_DATA_OUT_A, CDB_RAM_PORT_A}, {DB_RAM_DATA_OUT_B, CDB_RAM_PORT_B}};

// The node-tracking location of a block's output register.
const int RAM_NT_OUTPUT_REGISTER = 3;

bool is_output_registered(const CDB_ATOM_NODE* ram, CDB_RAM_PORT_ENUM port) {
    return CUT_RAM_UTIL::ram_mode_is(ram, port, RAM_FLAG_OUTPUT_REGISTER);
}

// Bit 0 of the port's data output when it drives something, else null.
CDB_ATOM_OTERM* output_with_fanout(CDB_ATOM_NODE* ram, DB_OUTPUT_PORT_TYPE type) {
    CDB_ATOM_OTERM* oterm = ram->get_output_term_by_type(type, 0);
    return oterm && oterm->has_fanout() ? oterm : nullptr;
}

// Every bit of the port's data output that drives something, by bit.  The
// output register holds all bits of the port: a wider port loses a cycle on
// every bit left without a register when the register is taken out.
std::vector<CDB_ATOM_OTERM*> outputs_with_fanout(CDB_ATOM_NODE* ram, DB_OUTPUT_PORT_TYPE type) {
    std::vector<CDB_ATOM_OTERM*> outputs;
    for (CDB_ATOM_OTERM* oterm : ram->get_output_terms())
        if (oterm && oterm->get_port_type() == type && oterm->has_fanout()) outputs.push_back(oterm);
    std::sort(outputs.begin(), outputs.end(), [](const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) {
        return a->get_index() < b->get_index();
    });
    return outputs;
}

// The atom is given and a RAM (each broken assumption reported).
bool is_ram_argument(const CDB_ATOM_NODE* ram) {
    if (!ram) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    if (!ram->is_ram()) {
        RUVE_INTERNAL_ERROR("node->is_ram()");
        return false;
    }
    return true;
}

// The RAM clears are active high and a register's DB_CLEAR is active low:
// the same signal inverted clears on the same level.  A constant tie
// becomes the opposite tie (a tie's inversion flag is its value).
RETIME_REG_SIGNAL active_low_clear(RETIME_REG_SIGNAL clear) {
    if (!clear.source && !clear.is_gnd && !clear.is_vcc) return clear;
    clear.inverted = !clear.inverted;
    if (clear.is_gnd || clear.is_vcc) std::swap(clear.is_gnd, clear.is_vcc);
    return clear;
}

}  // namespace

void RUVE_RETIMING::setup_ram_slices() {
    RUVE_DEBUG.msg(2, "-GENERATING RAM SLICE RETIMING INFO-");
    m_ram_slices.clear();
    // The netlist counts its RAM atoms: without one there is no walk.
    if (RUVE_CHECK(m_netlist) && m_netlist->count_atoms_of_kind(CDB_KIND_RAM) > 0) {
        for (CDB_ATOM_NODE* node : *m_netlist) {
            if (!node) {
                RUVE_INTERNAL_ERROR("node");
                continue;
            }
            if (node->is_ram()) add_ram_node_to_slice_map(node);
        }
    }
    RUVE_DEBUG.msg(2, "RAM Slices Found: %d", static_cast<int>(m_ram_slices.size()));
    RUVE_DEBUG.msg(2, "------------------------------------");
}

void RUVE_RETIMING::add_ram_node_to_slice_map(CDB_ATOM_NODE* ram) {
    if (!ram) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    const std::string name = CUT_RAM_UTIL::get_logical_name_str(ram);
    RUVE_DEBUG.msg(2, "NODE <%d> is a RAM (%s)", ram->get_id(), name.c_str());
    if (!is_output_registered(ram, CDB_RAM_PORT_A)) {
        RUVE_DEBUG.msg(2, "   The output is NOT registered. -> Nothing to do");
        return;
    }
    RUVE_DEBUG.msg(2, "   The output is registered. -> Adding to ram_slices MAP");
    auto it = m_ram_slices.find(name);
    if (it != m_ram_slices.end()) {
        RUVE_DEBUG.msg(2, "   Adding to existing slice");
        if (!it->second) {
            RUVE_INTERNAL_ERROR("ram_slice");
            return;
        }
        it->second->nodes.push_back(ram);
        return;
    }
    RUVE_DEBUG.msg(2, "   Creating new slice");
    std::unique_ptr<RUVE_RAM_SLICE> slice(new RUVE_RAM_SLICE);
    slice->name = name;
    slice->nodes.push_back(ram);
    slice->unpacked = false;
    m_ram_slices.emplace(name, std::move(slice));
}

bool RUVE_RETIMING::unpack_register_from_single_ram_node(CDB_ATOM_NODE* ram) {
    if (!is_ram_argument(ram)) return false;
    // A backward commit never inserts the planned output registers, so
    // going on would drop the RAM's cycle; with RAM retiming off nothing moves.
    if (m_retime_backwards) {
        RUVE_INTERNAL_ERROR("!m_retime_backwards");
        return false;
    }
    if (!m_ram_retiming_enabled) {
        RUVE_INTERNAL_ERROR("m_ram_retiming_enabled");
        return false;
    }
    RUVE_DEBUG.msg(2, "   Unpacking NODE -> %d", ram->get_id());

    // Only a registered port's output gets a register after it: a port
    // without one would gain a cycle.  Every register is planned before
    // anything changes, so that a port whose register has no physical clock
    // leaves the whole atom as it was (clearing its flags without a planned
    // register would drop a cycle).
    std::vector<RETIME_REG> planned;
    bool registered[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        const RAM_OUTPUT& out = RAM_OUTPUTS[i];
        registered[i] = is_output_registered(ram, out.port);
        const std::vector<CDB_ATOM_OTERM*> outputs =
            registered[i] ? outputs_with_fanout(ram, out.type) : std::vector<CDB_ATOM_OTERM*>();
        if (outputs.empty()) continue;
        const DB_INPUT_PORT_TYPE clock_type = CUT_RAM_UTIL::get_physical_port_clock(ram, out.type);
        if (clock_type == DB_MAX_INPUT_PORT_TYPE) {
            RUVE_INTERNAL_ERROR("clock_type != DB_MAX_INPUT_PORT_TYPE");
            return false;
        }
        const DB_INPUT_PORT_TYPE clear_type = CUT_RAM_UTIL::get_physical_port_clear(ram, out.type);
        const DB_INPUT_PORT_TYPE enable_type = CUT_RAM_UTIL::get_physical_port_clock_enable(ram, out.type);
        RETIME_REG reg;
        reg.clock = get_reg_signal_at_node(ram, clock_type);
        if (clear_type != DB_MAX_INPUT_PORT_TYPE) reg.clear = active_low_clear(get_reg_signal_at_node(ram, clear_type));
        if (enable_type != DB_MAX_INPUT_PORT_TYPE) reg.clock_enable = get_reg_signal_at_node(ram, enable_type);
        reg.clear_low = true;
        reg.region = -1;
        for (CDB_ATOM_OTERM* oterm : outputs) {
            reg.regout = oterm;
            reg.regout_name = oterm->get_instance_name();
            planned.push_back(reg);
        }
    }

    for (const RETIME_REG& reg : planned) m_oterm_regs[reg.regout] = reg;
    // The new registers are tracked as the RAM's output register unpacked
    // (every atom of a logical RAM is a source of the one move).
    if (!planned.empty()) {
        const RUVE_NT_NODE_ID source(ram->get_id(), RAM_NT_OUTPUT_REGISTER);
        if (std::find(m_nt_sources.begin(), m_nt_sources.end(), source) == m_nt_sources.end())
            m_nt_sources.push_back(source);
        m_fsyn_nt_op_type = RUVE_NT_TYPE_UNPACK_OUTPUT;
    }
    const CDB_RAM_FLAG_SET output_register = cdb_make_ram_flags({RAM_FLAG_OUTPUT_REGISTER});
    const CDB_RAM_FLAG_SET output_register_setting = cdb_make_ram_flags({RAM_FLAG_OUTPUT_REGISTER_SETTING});
    for (int i = 0; i < 2; ++i)
        if (registered[i]) CUT_RAM_UTIL::clear_ram_mode(ram, RAM_OUTPUTS[i].port, output_register);
    for (int i = 0; i < 2; ++i)
        if (registered[i]) CUT_RAM_UTIL::clear_ram_mode(ram, RAM_OUTPUTS[i].port, output_register_setting);
    return true;
}

bool RUVE_RETIMING::is_ram_output_critical(CDB_ATOM_NODE* ram) {
    if (!is_ram_argument(ram)) return false;
    if (!m_ram_retiming_enabled) RUVE_INTERNAL_ERROR("m_ram_retiming_enabled");
    if (!is_output_registered(ram, CDB_RAM_PORT_A)) return false;
    // An unregistered port has no register to take out, so its fanout does
    // not make the move worth it.
    for (const RAM_OUTPUT& out : RAM_OUTPUTS) {
        CDB_ATOM_OTERM* oterm = is_output_registered(ram, out.port) ? output_with_fanout(ram, out.type) : nullptr;
        for (CDB_ATOM_ITERM* fanout = oterm ? oterm->get_first_fanout() : nullptr; fanout;
             fanout = fanout->get_next_fanout())
            if (get_slack_ratio(fanout) < m_slack_ratio_threshold) return true;
    }
    return false;
}
