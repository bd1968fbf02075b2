// The family layer of logic-to-RAM mapping: the process-wide instance, the
// free RAM counts, packability, the forwarded services and the fix-up
// builders both LUT sizes share (see ruve_ram_map_util.h).
#include "db/ruve/ruve_ram_map_util.h"

#include <utility>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_cluster.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_node_factory.h"
#include "db/ruve/ruve_ram_map.h"
#include "db/ruve/ruve_timing.h"
#include "suite/bdd/bdd.h"
#include "suite/bpm/bpm.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"

// Works out how many device RAM blocks are still free, which logic atoms a RAM may absorb, and how
// the atom netlist is patched around the result. One process-wide object, chosen by family code,
// holds the state, so alloc_and_load has to run before get_instance. The counts start at zero;
// initialize_ram_counts derives them from the device and the RAMs already in the netlist,
// block_type_for reads them and map_memory spends them. The fix-up builders share one path: make
// and name a cell, give it ports, connect it, then place it and report it through the API. A cell
// whose ports cannot be made is deleted before anything is connected to it.
RUVE_RAM_MAP_UTIL* RUVE_RAM_MAP_UTIL::m_instance = nullptr;

// The initializers tolerate a null API, but the assertion in the body then trips, because the
// timing object is null too. All four counts start at zero, so no block counts as free until
// initialize_ram_counts has run.
RUVE_RAM_MAP_UTIL::RUVE_RAM_MAP_UTIL(RUVE_API* api, RUVE_NET_UTIL* net_util)
    : m_bdd_mgr(nullptr),
      m_fsyn_api(api),
      m_fsyn_timing(api ? api->get_fsyn_timing() : nullptr),
      m_net_util(net_util),
      m_fsyn_cdb_interface(api ? api->get_fsyn_cdb_interface() : nullptr),
      m_ram_counts{0, 0, 0, 0} {
    RUVE_ASSERT(m_fsyn_timing);
}

RUVE_RAM_MAP_UTIL::~RUVE_RAM_MAP_UTIL() {
    // The object owns its BDD manager. The manager starts out null, so there may be nothing to
    // release; otherwise its garbage is collected while it still exists, and then it is deleted.
    if (m_bdd_mgr) {
        m_bdd_mgr->garbage_collect();
        mem_delete_wrapper(m_bdd_mgr);
        m_bdd_mgr = nullptr;
    }
}

// Replaces the current instance. The old one goes first, so pointers from an earlier get_instance
// are dead after this call, and a null API or an unsupported family leaves no instance at all.
void RUVE_RAM_MAP_UTIL::alloc_and_load(RUVE_API* api, RUVE_NET_UTIL* net_util) {
    free_instance();
    if (!RUVE_CHECK(api)) return;
    switch (api->get_base_family_code()) {
        case 6: m_instance = mem_new_wrapper<RUVE_RAM_MAP_UTIL_BLV>(__FILE__, api, net_util); break;
        // Family codes 12 and 39 share one implementation; each of the other accepted codes has
        // its own class.
        case 12:
        case 39: m_instance = mem_new_wrapper<RUVE_RAM_MAP_UTIL_PMA>(__FILE__, api, net_util); break;
        case 13: m_instance = mem_new_wrapper<RUVE_RAM_MAP_UTIL_SZR>(__FILE__, api, net_util); break;
        case 38: m_instance = mem_new_wrapper<RUVE_RAM_MAP_UTIL_GALDRIC>(__FILE__, api, net_util); break;
        case 43: m_instance = mem_new_wrapper<RUVE_RAM_MAP_UTIL_PV>(__FILE__, api, net_util); break;
        case 45: m_instance = mem_new_wrapper<RUVE_RAM_MAP_UTIL_NQB>(__FILE__, api, net_util); break;
        case 46: m_instance = mem_new_wrapper<RUVE_RAM_MAP_UTIL_VXN>(__FILE__, api, net_util); break;
        default: RUVE_INTERNAL_ERROR("This family is not supported!"); break;
    }
}

RUVE_RAM_MAP_UTIL* RUVE_RAM_MAP_UTIL::get_instance() {
    // Calling this before a successful alloc_and_load, or after free_instance, is reported as an
    // internal error rather than answered by creating an instance.
    if (!m_instance) RUVE_INTERNAL_ERROR("m_instance");
    return m_instance;
}

void RUVE_RAM_MAP_UTIL::free_instance() {
    RUVE_RAM_MAP_UTIL* instance = m_instance;
    // The shared pointer is cleared before the object is destroyed, so code that runs during
    // destruction cannot reach the dying instance through it.
    m_instance = nullptr;
    mem_delete_wrapper(instance);
}

// ---------------------------------------------------------------------------
// Free RAM blocks
// ---------------------------------------------------------------------------

void RUVE_RAM_MAP_UTIL::initialize_ram_counts() {
    // Zeroing first means that an early return for a missing API or place info leaves no blocks
    // free instead of stale counts from an earlier run.
    for (int& count : m_ram_counts) count = 0;
    if (!RUVE_CHECK(m_fsyn_api)) return;
    DKSM_PLACE_INFO* place_info = m_fsyn_api->get_dksm_place_info();
    if (!RUVE_CHECK(place_info)) return;
    // Device elements 256, 257 and 258 are the small, medium and large blocks.
    for (int type = 0; type < 3; ++type) m_ram_counts[type] = place_info->get_num_element(256 + type);
    // Only three types are loaded from the device; the fourth entry stays zero throughout and is
    // merely printed.
    for (int type = 0; type < 4; ++type) RUVE_DEBUG.msg(2, "TEST: ram_count[%d] = %d", type, m_ram_counts[type]);
    RUVE_ENV* env = m_fsyn_api->get_ruve_env();
    CDB_ATOM_NETLIST* netlist = m_fsyn_api->get_atom_netlist();
    // Without an environment or a netlist there are no existing RAMs to subtract, so the counts
    // stay at the full device totals.
    if (!RUVE_CHECK(env) || !netlist) return;
    // The RAMs already in the netlist, grouped by compatibility: {the first
    // atom's id, the number of atoms}, in the order the groups were made.
    std::vector<std::pair<int, int> > sets;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (!node || !node->is_ram()) continue;
        bool placed = false;
        for (std::pair<int, int>& set : sets) {
            // An atom is compared only with the first atom of each group and joins the first group
            // that accepts it. The result therefore relies on compatibility with that first atom
            // standing for compatibility with the whole group.
            if (!env->are_rams_compatible(set.first, node->get_id())) continue;
            ++set.second;
            if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "%d is equal to %d", node->get_id(), set.first);
            placed = true;
            break;
        }
        if (placed) continue;
        sets.emplace_back(node->get_id(), 1);
        if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "%d is unique", node->get_id());
    }
    for (size_t i = 0; i < sets.size(); ++i) {
        const int n = sets[i].second;
        if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "ram compat set[%d] = %d in size", int(i), n);
        bool fits = false;
        // Each group goes as a whole into the first type, from small to large, that has enough
        // free blocks; it is never split over two types. Groups are served in the order they were
        // made, so an early group can use up blocks that a later one would have needed.
        for (int type = 0; type < 3 && !fits; ++type) {
            const int capacity = env->get_ram_block_capacity(256 + type, sets[i].first);
            // A capacity of zero rules the type out for this RAM, and skipping it also keeps the
            // division below from dividing by zero.
            if (capacity == 0) continue;
            // Rounds up to whole blocks. Nine atoms at a capacity of 4 need (9 - 1) / 4 + 1 = 3
            // blocks, while eight need 7 / 4 + 1 = 2. If only 2 small blocks are free, the nine
            // atoms move on to the medium type, where a capacity of 8 would ask for 8 / 8 + 1 = 2.
            const int blocks = (n - 1) / capacity + 1;
            if (m_ram_counts[type] < blocks) continue;
            m_ram_counts[type] -= blocks;
            fits = true;
        }
        if (!fits) {
            // The existing RAMs cannot be placed: nothing is free.
            m_ram_counts[0] = m_ram_counts[1] = m_ram_counts[2] = 0;
            // One group that does not fit settles the matter: whatever was deducted for earlier
            // groups is dropped with the zeroed counts, and later groups are not looked at.
            break;
        }
    }
    for (int type = 0; type < 4; ++type) RUVE_DEBUG.msg(100, "TEST: ram_count[%d] = %d", type, m_ram_counts[type]);
}

// Asks for room for a single bit, the smallest real request, so success here does not promise that
// a larger memory will fit.
bool RUVE_RAM_MAP_UTIL::can_map() const { return block_type_for(1) >= 0; }

bool RUVE_RAM_MAP_UTIL::can_map_and_reinitialize_if_necessary() {
    if (can_map()) return true;
    // The recount starts again from the device totals and the netlist. A block taken earlier by
    // map_memory therefore stays deducted only if its RAM is in the netlist by now.
    initialize_ram_counts();
    return can_map();
}

int RUVE_RAM_MAP_UTIL::block_type_for(long long bits) const {
    if (!m_fsyn_api) return -1;
    // The device layer picks the type from the family, the size in bits and the current counts.
    // Its answer is a device element number, so the small block's number is subtracted to get an
    // index into m_ram_counts: with small at 256, element 257 becomes 1. No suitable block, like a
    // missing API, gives -1.
    const int type = dev_ram_block_type_for(m_fsyn_api->get_base_family_code(), bits, m_ram_counts);
    return type == DEV_ELEMENT_INVALID ? -1 : type - DEV_ELEMENT_RAM_SMALL;
}

// Reserves one block of the type that block_type_for picks and returns its index. On -1 the counts
// are untouched, and the caller must not go on to build a RAM. A second call with the same size
// takes a second block.
int RUVE_RAM_MAP_UTIL::map_memory(long long bits) {
    const int type = block_type_for(bits);
    if (type >= 0) --m_ram_counts[type];
    return type;
}

int RUVE_RAM_MAP_UTIL::get_meab_size() {
    // The size is in bits and belongs to the medium block of the current family; it is 0 when
    // there is no API.
    return m_fsyn_api ? int(dev_ram_block_bits(m_fsyn_api->get_base_family_code(), DEV_ELEMENT_RAM_MEDIUM)) : 0;
}

// ---------------------------------------------------------------------------
// Packability
// ---------------------------------------------------------------------------

namespace {

// On a register these four uses are exempt from the global routing test in can_pack. The boundary
// port test applies to them all the same.
bool is_register_control(int usage) {
    return usage == DB_ASYNCH_LOAD || usage == DB_CLEAR || usage == DB_CLOCK || usage == DB_CLOCK_ENABLE;
}

// A control tied to the level that freezes or clears the register: clear or
// enable tied low (a sourceless, inverted tie), asynchronous load tied high.
// A ROM cannot reproduce such a register.
bool has_constant_active_control(const CDB_ATOM_NODE* node) {
    const CDB_ATOM_ITERM* clear = node->get_input_term_by_type(DB_CLEAR, 0);
    const CDB_ATOM_ITERM* enable = node->get_input_term_by_type(DB_CLOCK_ENABLE, 0);
    const CDB_ATOM_ITERM* aload = node->get_input_term_by_type(DB_ASYNCH_LOAD, 0);
    // A control the atom does not have yields a null term and counts as harmless; one term at its
    // active constant level is enough for a true result.
    return (clear && clear->is_gnd()) || (enable && enable->is_gnd()) || (aload && aload->is_vcc());
}

}  // namespace

bool RUVE_RAM_MAP_UTIL::can_make_carryin_chain_wirelut(const CDB_ATOM_NODE* node) const {
    // The telling output port differs between implementations, so it is asked for through
    // carryin_chain_wirelut_output. The atom qualifies as soon as it has that port at index 0,
    // whether or not the port drives anything.
    return node && node->get_output_term_by_type(carryin_chain_wirelut_output(), 0);
}

bool RUVE_RAM_MAP_UTIL::can_pack(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_fsyn_api)) return false;
    // Atoms that are neither registers nor combinational cells are turned away before any of the
    // finer tests.
    if (!is_ff(node) && !is_comb(node)) return false;
    const int id = node->get_id();
    const bool is_register = node->is_lcell_ff() || node->is_ff();
    bool packable = true;
    RUVE_ENV* env = m_fsyn_api->get_ruve_env();
    BPM_BOUNDARY_PORT_MANAGER* bpm = env ? env->get_boundary_port_manager() : nullptr;
    if (m_fsyn_api->is_atom_dont_touch(id, 5)) {
        if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "Node %d is DONT_TOUCH", id);
        packable = false;
    } else if (bpm && bpm->get_atom_partition_id(node) != -1 && bpm->get_atom_partition_id(node) != 0) {
        packable = false;
    } else {
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
            if (!iterm) continue;
            // Every input of a combinational atom counts as data, but on a register the clock,
            // clear, enable and asynchronous load do not. A register clocked from a global line
            // can thus still be packed, while a global line on its data input rules it out.
            const bool data = !is_register || !is_register_control(iterm->get_any_usage_as());
            if (data && iterm->get_global_type() != 0) {
                RUVE_DEBUG.msg(100, "Global input found on node %d.", id);
                packable = false;
                break;
            }
            // An id of -1 means the input has no boundary port. The first offending input ends the
            // scan, since one is enough to refuse the atom.
            if (m_fsyn_api->get_boundary_port_id(iterm) != -1) {
                RUVE_DEBUG.msg(100, "Boundary port found on node %d.", id);
                packable = false;
                break;
            }
        }
    }
    // Registers here power up and clear to 0, and run on their clock.
    if (packable && is_register && node->get_power_up() == CDB_POWER_UP_HIGH) {
        if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "Node %d powers up high", id);
        packable = false;
    } else if (packable && is_register && has_constant_active_control(node)) {
        if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "Node %d has a constant active control", id);
        packable = false;
    }
    // Tested for registers and combinational atoms alike, and also after an earlier refusal; it
    // can only turn the answer to false, never back to true.
    if (is_in_shared_arithmetic_mode(node)) {
        if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "node %d is in shared arithmetic mode", id);
        packable = false;
    }
    return packable;
}

// ---------------------------------------------------------------------------
// Atom creation and forwarded services
// ---------------------------------------------------------------------------

namespace {

RUVE_NODE_FACTORY* node_factory_of(RUVE_API* api) {
    RUVE_EXPERT* expert = api ? api->get_fsyn_expert() : nullptr;
    RUVE_NODE_FACTORY* factory = expert ? expert->get_active_node_factory() : nullptr;
    // The error is raised once here, but null is still returned, so each caller tests the factory
    // again before using it.
    if (!factory) RUVE_INTERNAL_ERROR("No valid node factory available.");
    return factory;
}

}  // namespace

CDB_ATOM_NODE* RUVE_RAM_MAP_UTIL::create_new_ec(HDB_INSTANCE_NAME* name, const std::string& text,
                                                CDB_RAM_FLAG_SET flags) {
    RUVE_NODE_FACTORY* factory = node_factory_of(m_fsyn_api);
    if (!factory) return nullptr;
    CDB_ATOM_NODE* ram = factory->create_ec(name, text, flags);
    // The new atom gets its mode on port A from the same flags it was created with, so the two
    // cannot disagree.
    if (ram) CUT_RAM_UTIL::set_ram_mode(ram, CDB_RAM_PORT_A, flags);
    return ram;
}

CDB_ATOM_NODE* RUVE_RAM_MAP_UTIL::create_new_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) {
    RUVE_NODE_FACTORY* factory = node_factory_of(m_fsyn_api);
    return factory ? factory->create_comb_node(segment, name) : nullptr;
}

CDB_ATOM_NODE* RUVE_RAM_MAP_UTIL::create_new_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) {
    RUVE_NODE_FACTORY* factory = node_factory_of(m_fsyn_api);
    return factory ? factory->create_ff_node(segment, name) : nullptr;
}

int RUVE_RAM_MAP_UTIL::copy_timing_assignments_to_observable_oterms(CDB_ATOM_OTERM* from, CDB_ATOM_NODE* ram) {
    if (!RUVE_CHECK(ram) || !RUVE_CHECK(m_fsyn_api)) return 0;
    // There is one observable register output for each address bit of port A, so the loop runs
    // over the address width: a width of 9 copies the assignment to indexes 0 to 8 and returns 9.
    // A missing output ends the loop with a result of 0, but the copies already made remain.
    const int width = CUT_RAM_UTIL::get_address_width(ram, CDB_RAM_PORT_A);
    const DB_OUTPUT_PORT_TYPE type = CUT_RAM_UTIL::get_observable_port_type(DB_RAM_ADDRESS_A, nullptr);
    for (int i = 0; i < width; ++i) {
        CDB_ATOM_OTERM* regout = ram->get_output_term_by_type(type, i);
        if (!RUVE_CHECK(regout)) return 0;
        m_fsyn_api->copy_oterm_timing_assignment(from, regout);
        // The level is tested first so that the name string is built only when the message will be
        // written.
        if (RUVE_DEBUG.writes(100))
            RUVE_DEBUG.msg(100, "RAM_MAP: copying timing constraint to input register {%s}",
                           m_net_util ? m_net_util->get_name(regout).c_str() : "");
    }
    return width;
}

void RUVE_RAM_MAP_UTIL::copy_oterm_timing_assignment(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
    if (RUVE_CHECK(m_fsyn_api)) m_fsyn_api->copy_oterm_timing_assignment(from, to);
}

void RUVE_RAM_MAP_UTIL::set_atoms_preferred_location(CDB_ATOM_NODE* node, int x, int y, int z, bool) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_fsyn_api)) return;
    RUVE_CHIP_MAP* chip_map = m_fsyn_api->get_fsyn_chip_map();
    // A missing chip map is not an error: the location is only a preference, and the atom is left
    // without one.
    if (!chip_map) return;
    RUVE_LOC location;
    location.x_loc = x;
    location.y_loc = y;
    location.sub_loc = z;
    location.saved_info_index = RUVE_OPEN;
    chip_map->set_node_location(node->get_id(), location);
}

void RUVE_RAM_MAP_UTIL::place_slice(CDB_ATOM_NODE* slice, CDB_ATOM_NODE* reference) {
    if (!RUVE_CHECK(slice) || !RUVE_CHECK(m_fsyn_api)) return;
    RUVE_CHIP_MAP* chip_map = m_fsyn_api->get_fsyn_chip_map();
    if (!chip_map) return;
    RUVE_LOC location;
    // With no reference, or one without a known location, the slice falls back to (0, 0). The
    // sub-location is left open in either case, so the slice takes only the column and row of the
    // reference.
    if (!reference || !chip_map->get_node_location(reference->get_id(), &location)) {
        location.x_loc = 0;
        location.y_loc = 0;
    }
    set_atoms_preferred_location(slice, location.x_loc, location.y_loc, RUVE_OPEN, false);
}

void RUVE_RAM_MAP_UTIL::insert_atom(CDB_ATOM_NODE* new_atom, CDB_ATOM_NODE* old_atom) {
    if (RUVE_CHECK(m_fsyn_api))
        m_fsyn_api->insert_atom(new_atom, old_atom, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true, nullptr);
}

bool RUVE_RAM_MAP_UTIL::fsyn_debug_checkpoint() {
    // The result is false when there is no API; otherwise it is the answer of the API's
    // checkpoint.
    return RUVE_CHECK(m_fsyn_api) && m_fsyn_api->fsyn_debug_checkpoint("ruve_ram_map", 1275, false);
}

CDB_ATOM_NETLIST* RUVE_RAM_MAP_UTIL::get_atom_netlist() const {
    return m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
}

CDB_ATOM_NODE* RUVE_RAM_MAP_UTIL::get_atom_from_int_id(int id) const {
    return m_fsyn_api ? m_fsyn_api->get_atom_from_int_id(id) : nullptr;
}

int RUVE_RAM_MAP_UTIL::get_max_atom_id() const {
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->get_ruve_env() : nullptr;
    // -1 serves as the empty value, so a loop from 0 up to and including the result does nothing
    // when there is no environment.
    return env ? env->get_max_atom_id() : -1;
}

int RUVE_RAM_MAP_UTIL::get_fanout_count(CDB_ATOM_OTERM* oterm) const {
    return oterm ? oterm->get_number_of_fanout() : 0;
}

double RUVE_RAM_MAP_UTIL::get_slack_ratio_of_connection(CDB_ATOM_ITERM* iterm) const {
    return m_fsyn_timing ? m_fsyn_timing->get_slack_ratio_of_connection(iterm) : 1.0;
}

// ---------------------------------------------------------------------------
// Fix-up builders
// ---------------------------------------------------------------------------

CDB_ATOM_NODE* RUVE_RAM_MAP_UTIL::new_cell(bool is_register, HDB_INSTANCE_NAME* base, const char* suffix) {
    // The name is derived from the base instance and the suffix. It is set on the node before
    // returning because new_oterm copies the node's name to its outputs. The caller owns the node
    // until it is announced and has to delete it if a later step fails.
    HDB_INSTANCE_NAME* name = HDB_INSTANCE_NAME::create_synthesized_name(base, suffix, true, true);
    if (!RUVE_CHECK(name)) return nullptr;
    MEM_SEGMENT* segment = MEM_MANAGER::get_default_segment();
    CDB_ATOM_NODE* node = is_register ? create_new_ff_node(segment, name) : create_new_comb_node(segment, name);
    if (!RUVE_CHECK(node)) return nullptr;
    node->set_instance_name(name);
    return node;
}

CDB_ATOM_ITERM* RUVE_RAM_MAP_UTIL::new_iterm(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    // A term that came with the cell is reused, so the port is not created twice. The node must
    // not be null, as it is dereferenced unchecked.
    if (CDB_ATOM_ITERM* existing = node->get_input_term_by_type(port, 0)) return existing;
    if (!RUVE_CHECK(m_fsyn_cdb_interface)) return nullptr;
    return m_fsyn_cdb_interface->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), nullptr, node, port, 0);
}

CDB_ATOM_OTERM* RUVE_RAM_MAP_UTIL::new_oterm(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    if (CDB_ATOM_OTERM* existing = node->get_output_term_by_type(port, 0)) {
        // An existing output is renamed to match its node, which puts it in line with the newly
        // created outputs further down. The node must have its name by this point.
        existing->set_instance_name(node->get_instance_name());
        return existing;
    }
    if (!RUVE_CHECK(m_fsyn_cdb_interface)) return nullptr;
    return m_fsyn_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr, node, port,
                                                       node->get_instance_name());
}

void RUVE_RAM_MAP_UTIL::place_and_announce(CDB_ATOM_NODE* node, CDB_ATOM_NODE* reference) {
    // Builders call this once the cell is wired. The location is always (0, 0) with an open
    // sub-location; the reference plays no part in it and is passed only to insert_atom as the old
    // atom.
    set_atoms_preferred_location(node, 0, 0, RUVE_OPEN, false);
    insert_atom(node, reference);
}

void RUVE_RAM_MAP_UTIL::set_inversion(CDB_ATOM_ITERM* iterm, bool inverted) {
    // The change goes through the netlist interface when there is one; the flag is written
    // directly on the term only without it. set_global_type follows the same pattern.
    if (!m_fsyn_cdb_interface) {
        iterm->set_inverted(inverted);
        return;
    }
    if (inverted)
        m_fsyn_cdb_interface->fsyn_set_invert(iterm);
    else
        m_fsyn_cdb_interface->fsyn_clear_invert(iterm);
}

void RUVE_RAM_MAP_UTIL::set_global_type(CDB_ATOM_ITERM* iterm, int global_type) {
    if (!m_fsyn_cdb_interface) {
        iterm->set_global_type(global_type);
        return;
    }
    // Zero means not global and has its own call, so it is never passed on as a global type.
    if (global_type == 0)
        m_fsyn_cdb_interface->fsyn_clear_global(iterm);
    else
        m_fsyn_cdb_interface->fsyn_set_global(iterm, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(global_type));
}

void RUVE_RAM_MAP_UTIL::copy_flags_without_inversion(CDB_ATOM_ITERM* from, CDB_ATOM_ITERM* to) {
    ITERM_FLAGS flags;
    // The flags travel through a temporary record, from one term to the other. Inversion is then
    // cleared so that the new LUT input sees the plain signal and the LUT mask alone decides the
    // polarity. Callers must have checked m_net_util, which is used here without a test.
    m_net_util->set_iterm_flags(flags, from);
    m_net_util->restore_iterm_flags(flags, to);
    set_inversion(to, false);
}

void RUVE_RAM_MAP_UTIL::copy_signal_of(CDB_ATOM_NODE* new_node, CDB_ATOM_NODE* old_node, DB_INPUT_PORT_TYPE port,
                                       bool with_unused_port) {
    CDB_ATOM_NODE* node = new_node;
    if (!RUVE_CHECK(node) || !RUVE_CHECK(old_node) || !RUVE_CHECK(m_net_util)) return;
    CDB_ATOM_ITERM* old_iterm = old_node->get_input_term_by_type(port, 0);
    // An absent port is skipped without complaint. One that exists but is unused is copied only on
    // request, and then it gets a term and flags but no connection.
    if (!old_iterm || (!with_unused_port && !old_iterm->is_used())) return;
    CDB_ATOM_ITERM* new_iterm = m_net_util->create_iterm(node, port);
    if (!RUVE_CHECK(new_iterm)) return;
    if (CDB_ATOM_OTERM* source = old_iterm->get_source())
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(source, new_iterm);
    else if (old_iterm->is_used())
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(new_iterm, CDB_NET_ITERM::CONNECT_VCC);
    set_global_type(new_iterm, old_iterm->get_global_type());
    set_inversion(new_iterm, old_iterm->is_inverted());
}

CDB_ATOM_OTERM* RUVE_RAM_MAP_UTIL::build_asynch_clear_register(CDB_ATOM_NODE* reg) {
    CDB_ATOM_NODE* node = reg;
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_fsyn_api)) return nullptr;
    // The old output is needed at the end as the source of the timing assignment, so a register
    // without one is refused before anything is built.
    CDB_ATOM_OTERM* old_regout = node->get_output_term_by_type(DB_REG_OUT, 0);
    if (!RUVE_CHECK(old_regout)) return nullptr;
    CDB_ATOM_NODE* new_node = new_cell(true, node->get_instance_name(), "_REGGED");
    if (!new_node) return nullptr;
    CDB_ATOM_OTERM* regout = new_oterm(new_node, DB_REG_OUT);
    CDB_ATOM_ITERM* new_iterm = m_net_util->create_iterm(new_node, DB_REGIN);
    if (!RUVE_CHECK(regout) || !RUVE_CHECK(new_iterm)) {
        // At this point the cell has not been announced or connected, so deleting it undoes the
        // whole attempt.
        mem_delete_wrapper(new_node);
        return nullptr;
    }
    // The data input becomes a plain constant 1. The new register is thus 0 after power-up or
    // clear and turns 1 at the first enabled clock edge, staying there until the next clear. Its
    // output tells whether the original register has been clocked since it was last cleared.
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(new_iterm, CDB_NET_ITERM::CONNECT_VCC);
    set_inversion(new_iterm, false);
    set_global_type(new_iterm, 0);
    // The clear is the register type's: a register that clears through an
    // asynchronous load of open data has the load on its clear there (with
    // the other polarity), and the new register must clear with it.  Its
    // type then equals the register's, so one is shared per type.
    const RUVE_CANONICAL_REGISTER type(node);
    copy_signal(new_node, node, DB_CLOCK);
    if (type.m_clear.m_source) {
        CDB_ATOM_ITERM* clear = m_net_util->create_iterm(new_node, DB_CLEAR);
        if (RUVE_CHECK(clear)) {
            m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(type.m_clear.m_source, clear);
            set_global_type(clear, type.m_clear.m_global_type);
            set_inversion(clear, type.m_clear.m_inverted);
        }
    } else {
        // Without a clear source in the register type, the register's own clear port is copied as
        // it stands, constants included.
        copy_signal(new_node, node, DB_CLEAR);
    }
    copy_signal(new_node, node, DB_CLOCK_ENABLE);
    place_and_announce(new_node, node);
    // The new output inherits the timing assignment of the register it stands beside, so paths
    // through it are held to the same constraint.
    m_fsyn_api->copy_oterm_timing_assignment(old_regout, regout);
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "TEST: created asynch clear register %d (%s)", new_node->get_id(),
                       m_net_util->get_name(new_node).c_str());
    return regout;
}

CDB_ATOM_ITERM* RUVE_RAM_MAP_UTIL::build_asynch_clear_wrapper(CDB_ATOM_ITERM* f, CDB_ATOM_OTERM* regout,
                                                             uint64_t mask) {
    if (!RUVE_CHECK(f) || !RUVE_CHECK(regout) || !RUVE_CHECK(m_net_util)) return nullptr;
    // The source is read before any rewiring, because the input is cut from it further down. An
    // input without a source, such as a constant, cannot be wrapped.
    CDB_ATOM_OTERM* src_oterm = f->get_source();
    if (!RUVE_CHECK(src_oterm)) return nullptr;
    CDB_ATOM_NODE* reference = regout->get_my_node();
    if (!RUVE_CHECK(reference)) return nullptr;
    CDB_ATOM_NODE* wrapper = new_cell(false, reference->get_instance_name(), "_ORER");
    if (!wrapper) return nullptr;
    CDB_ATOM_ITERM* data_a = new_iterm(wrapper, DB_DATA_A);
    CDB_ATOM_ITERM* data_b = new_iterm(wrapper, DB_DATA_B);
    CDB_ATOM_OTERM* combout = new_oterm(wrapper, DB_COMB_OUT);
    if (!RUVE_CHECK(data_a) || !RUVE_CHECK(data_b) || !RUVE_CHECK(combout)) {
        mem_delete_wrapper(wrapper);
        return nullptr;
    }
    // The mask comes from the caller and has to suit the LUT size given by lut_inputs and the
    // wiring used here: the register output on A and the original signal on B.
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(wrapper, CDB_LUTMASK(lut_inputs(), mask), false);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(src_oterm, data_b);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(regout, data_a);
    // The input is released from its old source before the LUT output takes it over. The path then
    // runs from source to data B to LUT output to the input, with the rest of the source's fanout
    // unchanged.
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(f, CDB_NET_ITERM::CONNECT_OPEN);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(combout, f);
    copy_flags_without_inversion(f, data_b);
    place_and_announce(wrapper, reference);
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "TEST: created asynch clear register wrapper %d (%s)", wrapper->get_id(),
                       m_net_util->get_name(wrapper).c_str());
    // Returns the term that now reads the original source. A caller that goes on working with that
    // connection must use this term, since the input it passed in now reads the LUT.
    return data_b;
}

CDB_ATOM_ITERM* RUVE_RAM_MAP_UTIL::build_inverter(CDB_ATOM_ITERM* f, uint64_t mask) {
    if (!RUVE_CHECK(f) || !RUVE_CHECK(m_net_util)) return nullptr;
    CDB_ATOM_NODE* node = f->get_my_node();
    if (!RUVE_CHECK(node)) return nullptr;
    CDB_ATOM_OTERM* src_oterm = f->get_source();
    if (!RUVE_CHECK(src_oterm)) return nullptr;
    // Named after the LUT next to it: the reader, else the source.
    CDB_ATOM_NODE* naming = node;
    CDB_ATOM_NODE* source_node = src_oterm->get_my_node();
    // The source is chosen for the name only if the reader is not an LUT cell and the source is
    // one; if neither is, the reader's name is used.
    if (!m_net_util->is_lcell(node) && source_node && m_net_util->is_lcell(source_node)) naming = source_node;
    CDB_ATOM_NODE* inverter = new_cell(false, naming->get_instance_name(), "_RTM0");
    if (!inverter) return nullptr;
    CDB_ATOM_ITERM* data_a = new_iterm(inverter, DB_DATA_A);
    CDB_ATOM_OTERM* combout = new_oterm(inverter, DB_COMB_OUT);
    if (!RUVE_CHECK(data_a) || !RUVE_CHECK(combout)) {
        mem_delete_wrapper(inverter);
        return nullptr;
    }
    // Nothing here fixes the function as an inversion: the caller's mask does, and it must
    // describe a LUT that depends on data A alone.
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(inverter, CDB_LUTMASK(lut_inputs(), mask), false);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(src_oterm, data_a);
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(f, CDB_NET_ITERM::CONNECT_OPEN);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(combout, f);
    copy_flags_without_inversion(f, data_a);
    // The reading node is the reference even when the name came from the source.
    place_and_announce(inverter, node);
    return data_a;
}

CDB_ATOM_OTERM* RUVE_RAM_MAP_UTIL::build_datain_vcc_fix(CDB_ATOM_NODE* reg, CDB_ATOM_OTERM* v, uint64_t mask) {
    CDB_ATOM_NODE* node = reg;
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return nullptr;
    if (!is_ff(node)) {
        RUVE_INTERNAL_ERROR("RUVE_RAM_MAP_UTIL::get_instance()->is_ff(node)");
        return nullptr;
    }
    CDB_ATOM_ITERM* data_in = node->get_input_term_by_type(DB_REGIN, 0);
    // Only a data input tied high qualifies. After a successful call the input has a real source,
    // so a second call for the same register is refused.
    if (!RUVE_CHECK(data_in && data_in->is_vcc())) return nullptr;
    CDB_ATOM_NODE* constant = nullptr;
    // With a null output passed in, a constant LUT is built and its output returned. Handing that
    // result to the next call lets several registers share one LUT: the first call creates it and
    // the later ones only add fanout.
    if (!v) {
        constant = new_cell(false, node->get_instance_name(), "_RTM0");
        if (!constant) return nullptr;
        v = new_oterm(constant, DB_COMB_OUT);
        if (!RUVE_CHECK(v)) {
            mem_delete_wrapper(constant);
            return nullptr;
        }
        // No input of this LUT is connected, so the mask has to give the same value for every
        // input combination.
        m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(constant, CDB_LUTMASK(lut_inputs(), mask), false);
    }
    ITERM_FLAGS flags;
    // The flags are saved before the reconnection and put back after it, so they survive whatever
    // connecting does to them. Only the inversion is then cleared, so the register receives the
    // constant as the LUT drives it.
    m_net_util->set_iterm_flags(flags, data_in);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(v, data_in);
    m_net_util->restore_iterm_flags(flags, data_in);
    set_inversion(data_in, false);
    // Only a LUT made in this call is announced; one that was passed in belongs to an earlier call
    // and would otherwise be inserted twice.
    if (constant) place_and_announce(constant, node);
    return v;
}
