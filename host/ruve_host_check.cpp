#include "host/ruve_host_check.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "suite/cdb/cdb_atoms.h"
#include "suite/cdb/cdb_netlist.h"
#include "suite/hdb/hdb.h"

namespace {

// A register like `model` (same class and atom type), data on its data
// input, powered up low, not yet connected.  Null when the class is unknown.
CDB_ATOM_NODE* new_register_like(CDB_ATOM_NETLIST* netlist, const CDB_ATOM_NODE* model, HDB_INSTANCE_NAME* name,
                                 CDB_ATOM_ITERM** data, CDB_ATOM_OTERM** q) {
    CDB_ATOM_NODE* reg = CDB_ATOM_NODE::create_by_class_name(model->get_class_name());
    if (!reg) return nullptr;
    reg->setup();
    reg->set_instance_name(name);
    reg->set_atom_type(int(model->get_atom_type()));
    netlist->add_atom(reg);
    const bool kesmin = dynamic_cast<const CDB_ATOM_KSM_LCELL*>(model) != nullptr;
    if (kesmin) {
        reg->set_lutmask(CDB_LUTMASK(4, 0), false);
        reg->clear_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
        reg->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        if (CDB_ATOM_ITERM* sload = reg->add_input_term(DB_SYNCH_LOAD)) sload->set_logical_vcc();
    }
    *data = reg->add_input_term(kesmin ? DB_SYNCH_DATA : DB_REGIN);
    *q = reg->add_output_term(DB_REG_OUT, 0, name);
    if (kesmin) static_cast<CDB_ATOM_KSM_LCELL*>(reg)->set_register_output(*q);
    reg->set_power_up(CDB_POWER_UP_ENUM(0));
    return reg;
}

// Connects `to` like `from` (source, inversion, global type), when `from` is connected.
void copy_control(const CDB_ATOM_ITERM* from, CDB_ATOM_NODE* reg, DB_INPUT_PORT_TYPE port) {
    if (!from || !from->is_connected()) return;
    CDB_ATOM_ITERM* to = reg->add_input_term(port);
    if (!to) return;
    if (from->get_source()) to->insert_fanin(from->get_source());
    if (from->is_inverted()) to->set_invert();
    to->set_global_type(from->get_global_type());
}

// A fresh name after base: base + suffix + n, for the first n from *next
// on not taken; *next is left after it, so that a chain of k names is found
// in k steps rather than k * k / 2.
HDB_INSTANCE_NAME* fresh_name(const HDB_INSTANCE_NAME* base, const std::string& suffix, int* next) {
    HDB_NAME_MGR* names = hdb_get_current_name_mgr();
    const std::string stem = (base ? base->get_hpath_to_root() : std::string("reg")) + suffix;
    for (int& n = *next;; ++n) {
        const std::string path = stem + std::to_string(n);
        if (!names->find_name(path)) {
            ++n;
            return names->get_or_create_name(path);
        }
    }
}

// k registers behind `oterm`; the controls given are copied from `model`.
bool insert_chain(CDB_ATOM_NETLIST* netlist, CDB_ATOM_OTERM* oterm, const CDB_ATOM_NODE* model, int k,
                  const std::vector<DB_INPUT_PORT_TYPE>& controls, const std::string& suffix) {
    CDB_ATOM_OTERM* tail = oterm;
    int next_name = 1;
    for (int i = 0; i < k; ++i) {
        CDB_ATOM_ITERM* data = nullptr;
        CDB_ATOM_OTERM* q = nullptr;
        CDB_ATOM_NODE* reg =
            new_register_like(netlist, model, fresh_name(oterm->get_instance_name(), suffix, &next_name), &data, &q);
        if (!reg || !data || !q) return false;
        for (DB_INPUT_PORT_TYPE port : controls) copy_control(model->get_input_term_by_type(port), reg, port);
        q->adopt_fanouts(tail, false);
        data->insert_fanin(tail);
        tail = q;
    }
    return true;
}

}  // namespace

bool ruve_host_delay_net(CDB_ATOM_NETLIST* netlist, CDB_ATOM_OTERM* oterm, int k, std::string* error) {
    const CDB_ATOM_NODE* node = oterm ? oterm->get_my_node() : nullptr;
    const CDB_ATOM_ITERM* clock = node ? node->get_input_term_by_type(DB_CLOCK) : nullptr;
    if (!netlist || !clock || !clock->is_connected() || k < 0) {
        if (error) *error = "the delayed net has no clocked register behind it";
        return false;
    }
    return insert_chain(netlist, oterm, node, k, {DB_CLOCK}, "~delay");
}

int ruve_host_add_user_pipeline(CDB_ATOM_NETLIST* netlist) {
    if (!netlist) return 0;
    std::vector<std::pair<CDB_ATOM_NODE*, int>> assigned;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (!node || !node->get_output_term_by_type(DB_REG_OUT) || !node->get_instance_name()) continue;
        HDB_INT_OPTION* option = HDB_INT_OPTION::get_int_option(node->get_instance_name(), ACF_USER_PIPELINING);
        if (!option) continue;
        const std::string& text = option->get_value_str_for_internal_read();
        errno = 0;
        char* end = nullptr;
        const long n = std::strtol(text.c_str(), &end, 10);
        if (end == text.c_str() || errno == ERANGE || n <= 0 || n > INT_MAX) continue;
        assigned.push_back({node, int(n)});
    }
    int added = 0;
    for (const auto& a : assigned)
        if (insert_chain(netlist, a.first->get_output_term_by_type(DB_REG_OUT), a.first, a.second,
                         {DB_CLOCK, DB_CLOCK_ENABLE, DB_CLEAR}, "~pipe"))
            added += a.second;
    return added;
}
