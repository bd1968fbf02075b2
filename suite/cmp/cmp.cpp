/*
 * Answers questions about one compile from a facade's fields and its action-point instance, and
 * makes the compile's stage files readable through CDB_CMP_ENTRY. Preparing the database installs
 * the facade's reader there and records the facade as its owner. A later read builds the stage's
 * path from the facade, loads the netlist and wraps it in chip and hierarchy entries that carry
 * the facade's device data. The recorded owner is shared by all facades, so the last one prepared
 * is the one in use.
 */
#include "suite/cmp/cmp.h"

#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/msg/msg.h"
#include "suite/rdb/rdb.h"

#include <cstdlib>

namespace {

// The facade whose stage reader CDB_CMP_ENTRY uses now (null: none).
CMP_FACADE*& installed_reader_owner() {
    // Returned by reference so that callers can assign the owner through the call.
    static CMP_FACADE* owner = nullptr;
    return owner;
}

}  // namespace

CMP_FACADE::CMP_FACADE() = default;

// Removes the reader only when this facade installed the current one; a facade prepared later
// keeps its own. The reader is a member and dies after this body, so it must be uninstalled here
// first.
CMP_FACADE::~CMP_FACADE() {
    if (installed_reader_owner() == this) {
        CDB_CMP_ENTRY::set_stage_reader(nullptr);
        installed_reader_owner() = nullptr;
    }
}

// An instance adopted earlier is destroyed by the move, so pointers to it must no longer be used.
// A null argument leaves the facade with no current instance.
void CMP_FACADE::adopt_action_point_instance(std::unique_ptr<HDB_CMP_ACTION_PT_INSTANCE> instance) {
    m_owned_instance = std::move(instance);
    m_action_point_instance = m_owned_instance.get();
}

bool CMP_FACADE::get_bool_option(int id, bool default_value) const {
    const HDB_BOOL_OPTION* o = HDB_BOOL_OPTION::get_bool_option(m_action_point_instance, id);
    return o ? o->parse_on_off_value() : default_value;
}

int CMP_FACADE::get_int_option(int id, int default_value) const {
    const HDB_INT_OPTION* o = HDB_INT_OPTION::get_int_option(m_action_point_instance, id);
    // The default serves only an absent setting. Text that is present is read up to the first
    // character that is not a digit: "12x" gives 12, and text with no leading number gives 0.
    return o ? int(std::strtol(o->get_value_str_for_internal_read().c_str(), nullptr, 10)) : default_value;
}

int CMP_FACADE::get_enum_option(int id) const {
    const HDB_ENUM_OPTION* o = HDB_ENUM_OPTION::get_enum_option(m_action_point_instance, id);
    return o ? o->get_value_enum() : 0;
}

// A stored value is returned as it is, even when empty. The read-log special case applies only
// when the setting is absent and the caller gave no default of its own.
std::string CMP_FACADE::get_string_option(int id, const std::string& default_value) const {
    const HDB_STRING_OPTION* o = HDB_STRING_OPTION::get_string_option(m_action_point_instance, id);
    if (o) return o->get_string_value();
    // Without the setting the engine must not replay a change log.
    if (id == ACF_READ_LOG_FILE && default_value.empty()) return "OFF";
    return default_value;
}

RDB_REPORT* CMP_FACADE::get_report() {
    if (!m_report) m_report = std::make_unique<RDB_REPORT>();
    return m_report.get();
}

std::string CMP_FACADE::get_stage_file_path(int stage) const {
    // With folder "db", revision "top" and stage 2 this gives "db/top.stage2.cdb". The slash is
    // added only when missing, and an empty folder gives a name relative to the current directory.
    std::string dir = m_db_path;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + m_revision_name + ".stage" + std::to_string(stage) + ".cdb";
}

std::string CMP_FACADE::get_database_name() const { return m_project_name + ":" + m_revision_name; }

// On failure the reader installed before, if any, stays in place. The facade's own reader is made
// once and reused by later calls.
bool CMP_FACADE::prepare_compiler_database(bool, bool) {
    if (m_db_path.empty()) return false;
    FIO_PATH dir(m_db_path);
    if (!dir.exists()) return false;
    if (!m_stage_reader) m_stage_reader = std::make_unique<CMP_STAGE_READER>(this);
    CDB_CMP_ENTRY::set_stage_reader(m_stage_reader.get());
    installed_reader_owner() = this;
    return true;
}

HDB_CMP_ACTION_PT_INSTANCE* CMP_FACADE::get_action_point_instance_for_mode(const std::string& revision, int mode) {
    // Another revision is turned away before the mode is stored, so a failed request leaves the
    // mode as it was.
    if (revision != m_revision_name) return nullptr;
    m_mode = mode;
    if (!m_action_point_instance) adopt_action_point_instance(std::make_unique<HDB_CMP_ACTION_PT_INSTANCE>());
    return m_action_point_instance;
}

// Changes only the current pointer. The facade takes no ownership, so the instance must outlive
// its use here, and an adopted instance stays alive beside it.
bool CMP_FACADE::use_action_point_instance(HDB_CMP_ACTION_PT_INSTANCE* instance, bool) {
    if (!instance) return false;
    m_action_point_instance = instance;
    return true;
}

// ---------------------------------------------------------------------------
// Stage reader
// ---------------------------------------------------------------------------

bool CMP_STAGE_READER::exists(HDB_CMP_ACTION_PT_INSTANCE*, int stage) {
    // The path is built at each call, so a changed folder or revision takes effect without
    // preparing the database again.
    return FIO_PATH(m_facade->get_stage_file_path(stage)).exists();
}

std::string CMP_FACADE::get_stage_read_error() const {
    return m_stage_reader ? m_stage_reader->get_last_error() : std::string();
}

// An absent file gives null quietly, with an empty last error; a file the loader refuses gives
// null with the reason kept and posted.
CDB_DB_ENTRIES* CMP_STAGE_READER::read(HDB_CMP_ACTION_PT_INSTANCE* instance, int stage) {
    // Cleared first so that the error of an earlier read is not taken for the result of this one.
    m_last_error.clear();
    std::string path = m_facade->get_stage_file_path(stage);
    if (!FIO_PATH(path).exists()) return nullptr;
    CDB_NETLIST_FILE_EXTRAS extras;
    if (instance) extras.name_mgr = instance->get_name_mgr();
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = cdb_load_netlist(path, &error, &extras);
    if (!netlist) {
        m_last_error = error;
        MSG_E msg;
        msg.fill_args("Cannot read the compiler database: %1!s!/ECDB_STAGE_READ_FAILED", error.c_str());
        msg.post();
        return nullptr;
    }
    auto* entries = new CDB_DB_ENTRIES();
    // The release hands the netlist over to the chip entry, which owns it from here on.
    auto* chip = new CDB_CHIP_DB_ENTRY(netlist.release(), true);
    // Family, part, grid and internal family come from the facade, not from the loaded file, so
    // they must be set on it before the read.
    chip->set_base_family_enum(m_facade->get_base_family());
    chip->set_part_enum(m_facade->get_part());
    chip->set_grid(m_facade->get_grid_nx(), m_facade->get_grid_ny());
    chip->get_internal_family_view()->set_internal_family_enum(
        m_facade->get_internal_family_view()->get_internal_family_enum());
    entries->add_chip_db_entry(chip);
    auto* hierarchy = new CDB_HIERARCHY_DB_ENTRY();
    // The loader returns the hierarchy list through `extras`, apart from the netlist, so it has to
    // be carried over to its own entry.
    hierarchy->get_atom_hierarchy_list() = extras.hierarchy_list;
    entries->add_hierarchy_db_entry(hierarchy);
    return entries;
}
