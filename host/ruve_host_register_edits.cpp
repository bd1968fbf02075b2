#include "host/ruve_host_register_edits.h"

#include <cstdint>
#include <random>
#include <vector>

#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/hdb/hdb.h"

namespace {

enum REGISTER_EDIT_KIND {
    EDIT_ENABLE_PIN,
    EDIT_SYNCH_CLEAR_PIN,
    EDIT_CLEAR_PIN,
    EDIT_GND_SYNCH_LOAD,
    EDIT_SYNCH_DATA_WITHOUT_LOAD,
    EDIT_GND_ASYNCH_LOAD,
    EDIT_POWER_UP_HIGH,
    EDIT_INVERTED_DATA,
    EDIT_TIED_CONTROL,
    EDIT_KIND_COUNT
};

// Registers picked for one edit before it is skipped.
constexpr int k_picks_per_edit = 4;

class REGISTER_EDITOR {
public:
    REGISTER_EDITOR(CDB_ATOM_NETLIST* netlist, const BLIF_FAMILY_CLASSES* classes, int seed)
        : m_netlist(netlist), m_classes(classes), m_random(static_cast<uint64_t>(seed)) {
        for (CDB_ATOM_NODE* node : *netlist) {
            if (!node || node->is_pin()) continue;
            if (CDB_ATOM_OTERM* comb = node->get_output_term_by_type(DB_COMB_OUT)) m_signals.push_back(comb);
            CDB_ATOM_OTERM* q = node->get_output_term_by_type(DB_REG_OUT);
            if (!q) continue;
            m_signals.push_back(q);
            const CDB_ATOM_ITERM* clock = node->get_input_term_by_type(DB_CLOCK);
            if (clock && clock->get_source()) m_registers.push_back(node);
        }
    }

    // One edit of a kind drawn from the generator; false when none of the
    // registers picked fits it.
    bool edit_once() {
        const int kind = static_cast<int>(draw(EDIT_KIND_COUNT));
        for (int pick = 0; pick < k_picks_per_edit && !m_registers.empty(); ++pick)
            if (edit(m_registers[draw(m_registers.size())], static_cast<REGISTER_EDIT_KIND>(kind))) return true;
        return false;
    }

private:
    size_t draw(size_t bound) { return static_cast<size_t>(m_random() % bound); }

    // The term of `port` on `reg` when the port is free (absent or open):
    // the one made for it, null when the port is in use or the class lacks it.
    static CDB_ATOM_ITERM* free_term(CDB_ATOM_NODE* reg, DB_INPUT_PORT_TYPE port) {
        if (!reg->has_input_port(port)) return nullptr;
        CDB_ATOM_ITERM* term = reg->get_input_term_by_type(port);
        if (term) return term->is_connected() ? nullptr : term;
        return reg->add_input_term(port);
    }

    static bool is_free(const CDB_ATOM_NODE* reg, DB_INPUT_PORT_TYPE port) {
        const CDB_ATOM_ITERM* term = reg->get_input_term_by_type(port);
        return reg->has_input_port(port) && !(term && term->is_connected());
    }

    // A new input pin of the family's pin class under a name no atom or
    // net has; its output, null when it cannot be made.
    CDB_ATOM_OTERM* new_pin() {
        HDB_NAME_MGR* names = hdb_get_current_name_mgr();
        std::string path;
        do {
            path = "register_edit_pin_" + std::to_string(++m_pins);
        } while (names->find_name(path));
        HDB_INSTANCE_NAME* name = names->get_or_create_name(path);
        CDB_ATOM_NODE* pin = name ? CDB_ATOM_NODE::create_by_class_name(m_classes->pin.name) : nullptr;
        if (!pin) return nullptr;
        pin->setup();
        pin->set_instance_name(name);
        m_netlist->add_atom(pin);
        return pin->add_output_term(DB_PIN_OUT, 0, name);
    }

    // The data term of `reg`: DB_REGIN, or in a family-51 cell that loads
    // all the time (synchronous load tied to VCC) its synchronous data.
    static CDB_ATOM_ITERM* data_term(CDB_ATOM_NODE* reg) {
        if (reg->has_input_port(DB_REGIN)) return reg->get_input_term_by_type(DB_REGIN);
        return reg->is_synch_load_always_active() ? reg->get_input_term_by_type(DB_SYNCH_DATA) : nullptr;
    }

    bool edit(CDB_ATOM_NODE* reg, REGISTER_EDIT_KIND kind) {
        switch (kind) {
            case EDIT_ENABLE_PIN:
            case EDIT_SYNCH_CLEAR_PIN:
            case EDIT_CLEAR_PIN: {
                const DB_INPUT_PORT_TYPE port = kind == EDIT_ENABLE_PIN        ? DB_CLOCK_ENABLE
                                                : kind == EDIT_SYNCH_CLEAR_PIN ? DB_SYNCH_CLEAR
                                                                               : DB_CLEAR;
                if (!is_free(reg, port)) return false;
                const bool inverted = draw(2) != 0;
                CDB_ATOM_ITERM* term = free_term(reg, port);
                CDB_ATOM_OTERM* pin_out = term ? new_pin() : nullptr;
                if (!pin_out) return false;
                term->insert_fanin(pin_out);
                term->set_inverted(inverted);
                return true;
            }
            case EDIT_GND_SYNCH_LOAD:
            case EDIT_GND_ASYNCH_LOAD: {
                CDB_ATOM_ITERM* term = free_term(reg, kind == EDIT_GND_SYNCH_LOAD ? DB_SYNCH_LOAD : DB_ASYNCH_LOAD);
                if (!term) return false;
                term->set_gnd();
                return true;
            }
            case EDIT_SYNCH_DATA_WITHOUT_LOAD: {
                if (!is_free(reg, DB_SYNCH_LOAD) || m_signals.empty()) return false;
                CDB_ATOM_ITERM* term = free_term(reg, DB_SYNCH_DATA);
                if (!term) return false;
                term->insert_fanin(m_signals[draw(m_signals.size())]);
                return true;
            }
            case EDIT_POWER_UP_HIGH:
                if (reg->get_power_up() == CDB_POWER_UP_HIGH) return false;
                reg->set_power_up(CDB_POWER_UP_HIGH);
                return true;
            case EDIT_INVERTED_DATA: {
                CDB_ATOM_ITERM* term = data_term(reg);
                if (!term || !term->get_source() || term->is_inverted()) return false;
                term->set_invert();
                return true;
            }
            case EDIT_TIED_CONTROL: {
                // A clock enable, synchronous clear or synchronous load tied
                // to GND or VCC; a synchronous load tied to VCC loads the
                // synchronous data (open: 0) for good.
                static const DB_INPUT_PORT_TYPE ports[] = {DB_CLOCK_ENABLE, DB_SYNCH_CLEAR, DB_SYNCH_LOAD};
                const DB_INPUT_PORT_TYPE port = ports[draw(3)];
                const bool vcc = draw(2) != 0;
                CDB_ATOM_ITERM* term = free_term(reg, port);
                if (!term) return false;
                if (vcc)
                    term->set_vcc();
                else
                    term->set_gnd();
                return true;
            }
            case EDIT_KIND_COUNT: break;
        }
        return false;
    }

    CDB_ATOM_NETLIST* m_netlist;
    const BLIF_FAMILY_CLASSES* m_classes;
    std::mt19937_64 m_random;
    // Clocked registers and the outputs synchronous data may read, both
    // in netlist order, as loaded.
    std::vector<CDB_ATOM_NODE*> m_registers;
    std::vector<CDB_ATOM_OTERM*> m_signals;
    int m_pins = 0;
};

}  // namespace

int ruve_host_make_register_edits(CDB_ATOM_NETLIST* netlist, int family, int seed, int count) {
    const BLIF_FAMILY_CLASSES* classes = blif_import_family_classes(family);
    if (!netlist || !classes) return 0;
    REGISTER_EDITOR editor(netlist, classes, seed);
    int made = 0;
    for (int i = 0; i < count; ++i)
        if (editor.edit_once()) ++made;
    return made;
}

int ruve_host_run_register_edit_job(CDB_ATOM_NETLIST* netlist, const RUVE_HOST_REGISTER_EDIT_JOB& job, FILE* out) {
    const int made = ruve_host_make_register_edits(netlist, job.family, job.seed, job.edits);
    std::fprintf(out, "register edits: %d of %d\n", made, job.edits);
    if (job.save_file.empty()) return 0;
    CDB_OUTPUT_FILES outputs;
    std::string error;
    int status = ruve_host_stage_save(*netlist, job.save_file, job.clocks, &outputs, &error);
    if (status == 0 && !outputs.commit(&error)) status = 1;
    if (status != 0) std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
    return status;
}
