// Text dump of an atom netlist.
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "suite/cut/cut.h"
#include "suite/fio/fio.h"

namespace {

// Writes an atom netlist as text, a block of lines for each atom. Both dump entry points end in
// dump_atom_netlist, which opens the file, passes each atom to dump_atom and reports whether
// writing and closing succeeded. The text itself comes from atom_to_string, which needs no file
// and can be used alone. Null atoms and null terms are skipped, and a null name prints as an empty
// string.
std::string name_of(const HDB_INSTANCE_NAME* name) { return name ? name->get_hpath_to_root() : std::string(); }

std::string input_port_text(int port, int index) {
    return std::string(cdb_input_port_name(port)) + "[" + std::to_string(index) + "]";
}

std::string output_port_text(int port, int index) {
    return std::string(cdb_output_port_name(port)) + "[" + std::to_string(index) + "]";
}

std::string hex64(uint64_t value) {
    char buf[32];
    // Pads to sixteen upper-case digits, so 0x8000 prints as 0x0000000000008000; with the prefix
    // and terminator that is 19 bytes of the 32.
    std::snprintf(buf, sizeof buf, "0x%016" PRIX64, value);
    return buf;
}

struct FILE_CLOSER {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

}  // namespace

CUT_ATOM_DUMPER::CUT_ATOM_DUMPER(CDB_CHIP_DB_ENTRY* entry) : m_entry(entry) {}

bool CUT_ATOM_DUMPER::dump_current_atom_netlist(const FIO_PATH& path, bool flag) {
    return dump_atom_netlist(path, m_entry ? m_entry->get_atom_netlist() : nullptr, flag);
}

bool CUT_ATOM_DUMPER::dump_atom_netlist(const FIO_PATH& path, const CDB_ATOM_NETLIST* netlist, bool) {
    if (!netlist || path.is_empty()) return false;
    std::unique_ptr<FILE, FILE_CLOSER> file(FIO_FILE_SYSTEM::open_dump(path.get_text(), false, "netlist dump"));
    if (!file) return false;
    for (const CDB_ATOM_NODE* atom : *netlist) dump_atom(atom, file.get());
    // The error flag has to be read before the stream is closed. release() then hands the close to
    // this call, so the deleter does not close a second time and a failed final flush still turns
    // the result false.
    const bool ok = std::ferror(file.get()) == 0;
    return std::fclose(file.release()) == 0 && ok;
}

void CUT_ATOM_DUMPER::dump_atom(const CDB_ATOM_NODE* atom, FILE* file) {
    if (!atom || !file) return;
    const std::string text = atom_to_string(atom);
    std::fwrite(text.data(), 1, text.size(), file);
}

std::string CUT_ATOM_DUMPER::atom_to_string(const CDB_ATOM_NODE* atom) {
    if (!atom) return std::string();
    std::string out = "ATOM " + std::to_string(atom->get_id()) + " " + atom->get_class_name() + " \"" +
                      name_of(atom->get_instance_name()) + "\"\n";
    if (atom->get_lut_input_count() > 0) {
        const CDB_LUTMASK mask = atom->get_lutmask(0);
        out += "\tMASK " + std::to_string(mask.get_num_inputs()) + " " + hex64(mask.get_value()) + "\n";
    }
    // The line is left out when the value is zero, so a reader has to take a lacking BITS line as
    // zero.
    if (atom->get_bits()) out += "\tBITS " + hex64(atom->get_bits()) + "\n";
    for (const CDB_ATOM_ITERM* t : atom->get_input_terms()) {
        if (!t) continue;
        out += "\tIN " + input_port_text(t->get_port_type(), t->get_unordered_index()) + " <- ";
        if (const CDB_ATOM_OTERM* src = t->get_source()) {
            const CDB_ATOM_NODE* src_atom = src->get_my_node();
            // A source term without an owning atom prints as id -1, which keeps the id:port[index]
            // shape intact.
            out += std::to_string(src_atom ? src_atom->get_id() : -1) + ":" +
                   output_port_text(src->get_port_type(), src->get_index());
            if (t->is_inverted()) out += " INV";
        } else if (t->is_gnd()) {
            out += "GND";
        } else if (t->is_vcc()) {
            out += "VCC";
        } else {
            out += "OPEN";
        }
        out += "\n";
    }
    for (const CDB_ATOM_OTERM* o : atom->get_output_terms()) {
        if (!o) continue;
        out += "\tOUT " + output_port_text(o->get_port_type(), o->get_index()) + " \"" +
               name_of(o->get_instance_name()) + "\" fanout " + std::to_string(o->get_number_of_fanout()) + "\n";
    }
    return out;
}
