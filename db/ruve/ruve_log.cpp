#include "db/ruve/ruve_log.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/logdb/logdb.h"
#include "suite/mem/mem.h"

int RUVE_LOG::m_log_id = 0;

// The part-file counter of the process: shared by every change log, never
// reset.  A log copied into a netlist state and later restored must not name
// its next part file like one written after the save.
static int max_file_index = 0;

RUVE_LOG::RUVE_LOG(RUVE_API* api) : m_fsyn_api(api), m_net_util(nullptr), m_log_file(nullptr) {}

// The copy opens no file here: the family copy constructors open the copy's
// own part file.
RUVE_LOG::RUVE_LOG(const RUVE_LOG& other, RUVE_API* api)
    : m_fsyn_api(api),
      m_net_util(other.m_net_util),
      m_log_file(nullptr),
      m_current_file_name(other.m_current_file_name),
      m_part_file_names(other.m_part_file_names),
      m_nodes_saved_in_log(other.m_nodes_saved_in_log) {}

RUVE_LOG::~RUVE_LOG() {
    // The destructor of the file object flushes and closes it.
    mem_delete_wrapper(m_log_file);
    m_log_file = nullptr;
}

void RUVE_LOG::log_add_connection(CDB_ATOM_OTERM*, CDB_ATOM_ITERM*) {}
void RUVE_LOG::log_adopt_fanouts(CDB_ATOM_OTERM*, CDB_ATOM_OTERM*, bool) {}
void RUVE_LOG::log_clear_invert(CDB_ATOM_ITERM*) {}
void RUVE_LOG::log_set_invert(CDB_ATOM_ITERM*) {}
void RUVE_LOG::log_clear_global(CDB_ATOM_ITERM*) {}
void RUVE_LOG::log_set_global(CDB_ATOM_ITERM*, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM) {}
void RUVE_LOG::log_copy_oterm_timing_assignments(HDB_INSTANCE_NAME*, HDB_INSTANCE_NAME*) {}
void RUVE_LOG::log_create_iterm(CDB_ATOM_NODE*, DB_INPUT_PORT_TYPE, unsigned short) {}
void RUVE_LOG::log_create_oterm(CDB_ATOM_NODE*, DB_OUTPUT_PORT_TYPE, HDB_INSTANCE_NAME*) {}
void RUVE_LOG::log_delete_atom(CDB_ATOM_NODE* atom) {
    if (!RUVE_CHECK(atom)) return;
    // An atom leaves the netlist only after its fanouts have moved away.
    for (CDB_ATOM_OTERM* oterm : atom->get_output_terms())
        if (oterm && oterm->has_fanout()) RUVE_INTERNAL_ERROR("!oterm->has_fanout()");
}
void RUVE_LOG::log_disconnect_boundary_port_id(CDB_ATOM_ITERM*) {}
void RUVE_LOG::log_duplicate_oterm(CDB_ATOM_NODE*, CDB_ATOM_NODE*, DB_OUTPUT_PORT_TYPE, HDB_INSTANCE_NAME*) {}
void RUVE_LOG::log_ignore_partition_bp_info(int) {}
void RUVE_LOG::log_insert_atom(CDB_ATOM_NODE*, CDB_ATOM_NODE*, bool) {}
void RUVE_LOG::log_move_boundary_port_id(CDB_ATOM_OTERM*, CDB_ATOM_OTERM*) {}
void RUVE_LOG::log_set_boundary_port_id(CDB_ATOM_ITERM*, int) {}
void RUVE_LOG::log_remove_connection(CDB_ATOM_ITERM*) {}
void RUVE_LOG::log_remove_unordered_fanout_term(CDB_ATOM_NODE*, DB_OUTPUT_PORT_TYPE, unsigned short) {}
void RUVE_LOG::log_replace_input_term_by_type(CDB_ATOM_NODE*, CDB_ATOM_ITERM*, DB_INPUT_PORT_TYPE) {}
void RUVE_LOG::log_reset_delay_chain(CDB_ATOM_ITERM*, DB_DELAY_CHAIN_TYPE) {}
void RUVE_LOG::log_set_connected_to_delay_chain(CDB_ATOM_ITERM*, DB_DELAY_CHAIN_TYPE, bool) {}
void RUVE_LOG::log_set_delay_chain_index(CDB_ATOM_ITERM*, DB_DELAY_CHAIN_TYPE, int) {}
void RUVE_LOG::log_set_user_delay_chain(CDB_ATOM_ITERM*, DB_DELAY_CHAIN_TYPE, bool) {}

void RUVE_LOG::log_set_bit(CDB_ATOM_NODE*, CDB_ATOM_BITS_ENUM) {
    RUVE_INTERNAL_ERROR("This function is not yet implemented and should never have to be logged");
}

void RUVE_LOG::log_clear_bit(CDB_ATOM_NODE*, CDB_ATOM_BITS_ENUM) {
    RUVE_INTERNAL_ERROR("This function is not yet implemented and should never have to be logged");
}

void RUVE_LOG::log_set_input_port_clock(CDB_ATOM_NODE*, DB_INPUT_PORT_TYPE, int) {}
void RUVE_LOG::log_set_input_port_clear(CDB_ATOM_NODE*, DB_INPUT_PORT_TYPE, int) {}
void RUVE_LOG::log_set_input_port_width(CDB_ATOM_NODE*, DB_INPUT_PORT_TYPE, unsigned) {}
void RUVE_LOG::log_set_output_port_clock(CDB_ATOM_NODE*, DB_OUTPUT_PORT_TYPE, int) {}
void RUVE_LOG::log_set_output_port_clear(CDB_ATOM_NODE*, DB_OUTPUT_PORT_TYPE, int) {}
void RUVE_LOG::log_set_instance_name(CDB_ATOM_OTERM*, HDB_INSTANCE_NAME*) {}
void RUVE_LOG::log_set_iterm_properties(CDB_ATOM_ITERM*, bool, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM, DB_DELAY_CHAIN_TYPE,
                                        bool, bool, int, bool) {}
void RUVE_LOG::log_set_logical_gnd(CDB_ATOM_ITERM*) {}
void RUVE_LOG::log_set_logical_vcc(CDB_ATOM_ITERM*) {}
void RUVE_LOG::log_set_lutmask(CDB_ATOM_NODE*, const CDB_LUTMASK&, bool) {}
void RUVE_LOG::log_set_sum_lutmask(CDB_ATOM_NODE*, const CDB_LUTMASK&, bool) {}
void RUVE_LOG::log_set_carry_lutmask(CDB_ATOM_NODE*, const CDB_LUTMASK&, bool) {}
void RUVE_LOG::log_set_usage_as(CDB_ATOM_ITERM*, DB_INPUT_PORT_TYPE) {}
void RUVE_LOG::log_clear_usage_as(CDB_ATOM_ITERM*, DB_INPUT_PORT_TYPE) {}
void RUVE_LOG::log_store_node_info(CDB_ATOM_NODE*) {}

std::string RUVE_LOG::generate_file_name() {
    std::string project;
    if (!m_fsyn_api || !m_fsyn_api->get_ruve_env())
        RUVE_INTERNAL_ERROR("m_ruve_env");
    else
        project = m_fsyn_api->get_project_name();
    std::string name = "db/" + project + std::to_string(max_file_index) + ".kas";
    ++max_file_index;
    return name;
}

int RUVE_LOG::get_part_file_counter() { return max_file_index; }

void RUVE_LOG::initialize_new_file() {
    if (m_log_file) m_log_file->delete_file();
}

void RUVE_LOG::open_part_file() {
    const std::string name = generate_file_name();
    mem_delete_wrapper(m_log_file);
    m_log_file = mem_new_wrapper<LOGDB_FSYN_LOG_FILE>(__FILE__);
    m_log_file->set_file_name(name);
    if (m_fsyn_api && m_fsyn_api->is_fsyn_write_log_required()) m_log_file->init(true);
    m_current_file_name = name;
    initialize_new_file();
    m_part_file_names.push_back(name);
}

void RUVE_LOG::change_log_file() {
    if (m_log_file) m_log_file->close();
    const std::string name = generate_file_name();
    if (m_log_file) m_log_file->set_file_name(name);
    m_current_file_name = name;
    initialize_new_file();
    m_part_file_names.push_back(name);
}

void RUVE_LOG::reset_nodes_saved_in_log() { m_nodes_saved_in_log.clear(); }
