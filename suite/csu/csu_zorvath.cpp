/*
 * Turns an atom netlist into the viewer's text and puts that text on disk. dump_netlist checks its
 * arguments, has netlist_text build the whole text in memory and hands it to an atomic file write,
 * so a failed write leaves no partial result. While building, netlist_text asks the attached
 * location and timing providers about each atom and connection, or default ones when none is
 * attached. Attached providers are held by plain pointer and have to outlive the calls that use
 * them.
 */
#include "suite/csu/csu_zorvath.h"

#include <cstdio>

#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"

template <class TYPES>
void CSU_ZV_LOCATION_INFO<TYPES>::get_location(typename TYPES::NODE*, int* x, int* y, int* sub_location) {
    // Each output pointer may be null, so a caller can ask for one coordinate alone.
    if (x) *x = -1;
    if (y) *y = -1;
    if (sub_location) *sub_location = -1;
}

template <class TYPES>
int CSU_ZV_TIMING_INFO<TYPES>::get_slack_of_connection(typename TYPES::ITERM*) {
    return 0;
}
template <class TYPES>
double CSU_ZV_TIMING_INFO<TYPES>::get_slack_ratio_of_connection(typename TYPES::ITERM*) {
    return 0.0;
}
template <class TYPES>
int CSU_ZV_TIMING_INFO<TYPES>::get_slack_of_connection(typename TYPES::OTERM*) {
    return 0;
}
template <class TYPES>
double CSU_ZV_TIMING_INFO<TYPES>::get_slack_ratio_of_connection(typename TYPES::OTERM*) {
    return 0.0;
}

namespace {

std::string port_text(const char* name, int index) { return std::string(name) + "[" + std::to_string(index) + "]"; }

// Ends an "in" or "out" line: the leading space separates it from the port text and the newline
// closes the line.
std::string timing_text(int slack, double ratio) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " slack %d ratio %.6f\n", slack, ratio);
    return buf;
}

}  // namespace

template <class TYPES>
std::string CSU_ZORVATH<TYPES>::netlist_text(const std::string& name, typename TYPES::NETLIST* netlist, int family) {
    CSU_ZV_LOCATION_INFO<TYPES> default_location;
    CSU_ZV_TIMING_INFO<TYPES> default_timing;
    // The defaults are locals of this call; the members stay null, so a provider attached later is
    // picked up by the next call.
    CSU_ZV_LOCATION_INFO<TYPES>* location = m_location ? m_location : &default_location;
    CSU_ZV_TIMING_INFO<TYPES>* timing = m_timing ? m_timing : &default_timing;
    long atoms = 0;
    // Counted in a pass of its own because the header line states the number before the first node
    // line.
    if (netlist)
        for (auto it = netlist->begin(); it != netlist->end(); ++it) ++atoms;
    std::string out = "zv-netlist 1 " + cdb_quote_text(name) + " family " + std::to_string(family) + " atoms " +
                      std::to_string(atoms) + "\n";
    if (!netlist) return out;
    for (typename TYPES::NODE* node : *netlist) {
        // Preset so that a provider which leaves a coordinate alone yields -1.
        int x = -1, y = -1, sub = -1;
        location->get_location(node, &x, &y, &sub);
        const HDB_INSTANCE_NAME* atom_name = node->get_instance_name();
        // Atoms without a WYSIWYG type go by their class name.
        const char* type_name = WYS_INFO::get_string_name(static_cast<int>(node->get_wysiwyg_type()));
        if (!type_name || !*type_name) type_name = node->get_class_name();
        out += "node " + std::to_string(node->get_id()) + " " + type_name + " " +
               cdb_quote_text(atom_name ? atom_name->get_hpath_to_root() : std::string()) + " loc " +
               std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(sub) + "\n";
        for (typename TYPES::ITERM* iterm : node->get_input_terms()) {
            if (!iterm) continue;
            const typename TYPES::OTERM* source = iterm->get_source();
            // Inputs without a driver get no line.
            if (!source) continue;
            const typename TYPES::NODE* source_node = source->get_my_node();
            // A driver term that belongs to no atom is written with source id -1.
            out += "in " + std::to_string(source_node ? source_node->get_id() : -1) + " " +
                   port_text(cdb_output_port_name(source->get_port_type()), source->get_index()) + " -> " +
                   port_text(cdb_input_port_name(iterm->get_port_type()), iterm->get_unordered_index()) +
                   timing_text(timing->get_slack_of_connection(iterm), timing->get_slack_ratio_of_connection(iterm));
        }
        for (typename TYPES::OTERM* oterm : node->get_output_terms()) {
            if (!oterm) continue;
            out += "out " + port_text(cdb_output_port_name(oterm->get_port_type()), oterm->get_index()) +
                   timing_text(timing->get_slack_of_connection(oterm), timing->get_slack_ratio_of_connection(oterm));
        }
    }
    return out;
}

template <class TYPES>
bool CSU_ZORVATH<TYPES>::dump_netlist(const std::string& name, typename TYPES::NETLIST* netlist, int family) {
    m_last_error.clear();
    // The name is tested first because the other message is built from it.
    if (name.empty() || !netlist) {
        m_last_error = name.empty() ? "the viewer file needs a name" : name + ".zv: no netlist to write";
        return false;
    }
    return cdb_write_file_atomically(name + ".zv", netlist_text(name, netlist, family), &m_last_error);
}

// The templates are defined in this source file, so each class needs its instantiation here for
// callers that see the extern declarations.
template class CSU_ZV_LOCATION_INFO<CSU_ATOM_NETLIST_TYPES>;
template class CSU_ZV_TIMING_INFO<CSU_ATOM_NETLIST_TYPES>;
template class CSU_ZORVATH<CSU_ATOM_NETLIST_TYPES>;
