/*
 * Inserts chains of extra registers behind registers that carry a user pipelining assignment.
 * do_iter takes a list of the atoms, passes over those it may not or cannot extend, turns the
 * assignment text into a length with requested_registers and grows the chain one register at a
 * time at its tail. Every new register takes its clock, clear and enable connections and its
 * location from the original register, not from its neighbour in the chain. The net helper is
 * fetched once in the constructor and the CDB interface is inherited; do_iter returns 0 when
 * either is missing.
 */
#include "db/ruve/ruve_pipeline.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb_atoms.h"
#include "suite/cdb/cdb_netlist.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"

namespace {

constexpr e_AMM_ATOM_MOD_OPS MOD_USER_PIPELINE = 7;

}  // namespace

// Without an API the net helper stays null, and do_iter then inserts nothing.
RUVE_PIPELINE::RUVE_PIPELINE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters), m_net_util(nullptr) {
    RUVE_DEBUG.msg(100, "RUVE_PIPELINE Created.");
    m_net_util = m_api ? m_api->get_fsyn_net_util() : nullptr;
    RUVE_CHECK(m_net_util);
    if (!m_cdb_interface) {
        RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
        RUVE_INTERNAL_ERROR("m_cdb_interface");
    }
}

RUVE_PIPELINE::~RUVE_PIPELINE() { RUVE_DEBUG.msg(100, "RUVE_PIPELINE Destroyed"); }

bool RUVE_PIPELINE::extends_register_type(int atom_type) { return atom_type == CDB_ATOM_REGISTER_390_ENUM; }

int RUVE_PIPELINE::requested_registers(const std::string& value) {
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise turn a good value into 0.
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    // An empty string leaves end at the start and gives 0; "-2" gives 0 as well. ERANGE catches
    // what a long cannot hold, and the INT_MAX test catches what a 64-bit long holds but an int
    // does not, such as 3000000000.
    if (end == value.c_str() || errno == ERANGE || n < 0 || n > INT_MAX) return 0;
    return int(n);
}

int RUVE_PIPELINE::do_iter() {
    if (!RUVE_CHECK(m_netlist) || !m_net_util || !m_cdb_interface) return 0;
    int count = 0;
    // The chains are built behind the registers present now; new registers
    // carry no assignment.
    std::vector<CDB_ATOM_NODE*> nodes;
    for (CDB_ATOM_NODE* node : *m_netlist) nodes.push_back(node);
    // m_api needs no test here: a non-null m_net_util can only have come from it.
    RUVE_CHIP_MAP* chip_map = m_api->get_fsyn_chip_map();
    for (CDB_ATOM_NODE* node : nodes) {
        if (!RUVE_CHECK(node)) continue;
        const bool dont_touch = m_api->is_atom_dont_touch(node->get_id(), MOD_USER_PIPELINE);
        if (!m_net_util->is_ff(node) || !extends_register_type(int(node->get_atom_type())) || dont_touch) continue;
        MEM_SEGMENT* segment = MEM_MANAGER::get_default_segment();
        // Both coordinates stay RUVE_OPEN when there is no chip map or it has no location for this
        // register; the new registers are then given no location either.
        int x_loc = RUVE_OPEN, y_loc = RUVE_OPEN;
        if (chip_map) {
            RUVE_LOC location;
            if (chip_map->get_node_location(node->get_id(), &location)) {
                x_loc = location.x_loc;
                y_loc = location.y_loc;
            }
        }
        if (!(x_loc != RUVE_OPEN && y_loc != RUVE_OPEN))
            RUVE_INTERNAL_ERROR("x_loc != RUVE_OPEN && y_loc != RUVE_OPEN");
        HDB_INSTANCE_NAME* inst_name = node->get_instance_name();
        if (!RUVE_CHECK(inst_name)) continue;
        HDB_INT_OPTION* option = HDB_INT_OPTION::get_int_option(inst_name, ACF_USER_PIPELINING);
        if (!option) continue;
        const int n = requested_registers(option->get_value_str_for_internal_read());
        CDB_ATOM_NODE* tail = node;
        for (int k = 0; k < n; ++k) {
            // The name is built from the original instance's name on each round, not from the
            // previous chain register's name.
            HDB_INSTANCE_NAME* name = m_net_util->create_instance_name(inst_name, "_pipeline");
            CDB_ATOM_VEXAN_FF* reg = mem_new_wrapper<CDB_ATOM_VEXAN_FF>(__FILE__);
            reg->setup();
            reg->set_instance_name(name);
            reg->set_atom_type(CDB_ATOM_REGISTER_390_ENUM);
            CDB_ATOM_ITERM* clock = m_cdb_interface->fsyn_create_new_iterm(segment, nullptr, reg, DB_CLOCK, 0);
            CDB_ATOM_ITERM* data = m_cdb_interface->fsyn_create_new_iterm(segment, nullptr, reg, DB_INPUT_PORT_TYPE(18), 0);
            CDB_ATOM_ITERM* clear = m_cdb_interface->fsyn_create_new_iterm(segment, nullptr, reg, DB_CLEAR, 0);
            CDB_ATOM_ITERM* enable = m_cdb_interface->fsyn_create_new_iterm(segment, nullptr, reg, DB_CLOCK_ENABLE, 0);
            CDB_ATOM_OTERM* out = m_cdb_interface->fsyn_create_new_oterm(segment, nullptr, reg, DB_REG_OUT, name);
            if (chip_map && x_loc != RUVE_OPEN && y_loc != RUVE_OPEN) {
                RUVE_LOC location;
                location.x_loc = x_loc;
                location.y_loc = y_loc;
                location.sub_loc = -1;
                location.saved_info_index = -1;
                chip_map->set_node_location(reg->get_id(), location);
            }
            m_api->insert_atom(reg, node, RUVE_RDB_TABLE_ACTION_NEW, DB_OUTPUT_PORT_TYPE(6155), true, nullptr);
            // ports and copies run in parallel: index p must name the same pin in both.
            const DB_INPUT_PORT_TYPE ports[3] = {DB_CLOCK, DB_CLEAR, DB_CLOCK_ENABLE};
            CDB_ATOM_ITERM* copies[3] = {clock, clear, enable};
            for (int p = 0; p < 3; ++p) {
                CDB_ATOM_ITERM* original = node->get_input_term_by_type(ports[p], 0);
                CDB_ATOM_ITERM* copy = copies[p];
                // A control pin that the original leaves unconnected stays unconnected on the new
                // register too.
                if (!original || !original->is_connected() || !copy) continue;
                if (original->get_source()) m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(original->get_source(), copy);
                if (original->is_inverted()) m_cdb_interface->fsyn_set_invert(copy);
                if (copy->get_global_type() != original->get_global_type())
                    m_cdb_interface->fsyn_set_global(copy, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(original->get_global_type()));
            }
            CDB_ATOM_OTERM* tail_out = tail->get_output_term_by_type(DB_REG_OUT, 0);
            if (RUVE_CHECK(tail_out) && out && data) {
                // The order matters: the new output first takes over the tail's fanouts, and only
                // then does the tail drive the new data input. The other way round, the new
                // register's own input would be among the fanouts moved and it would feed itself.
                // With N = 2 the first round gives node, r1, old fanouts, and the second gives
                // node, r1, r2, old fanouts.
                m_net_util->use_m_fsyn_cdb_interface_adopt_fanouts(out, tail_out, false);
                m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(tail_out, data);
            }
            ++count;
            tail = reg;
        }
    }
    return count;
}
