// The suite's viewer-file writer: an atom netlist as a text file for the
// external netlist viewer, with each atom's placed location and each
// connection's slack and slack ratio taken from providers the caller attaches.
//
// dump_netlist(name, netlist, family) writes "<name>.zv" in full or not at
// all (written beside and renamed over the target):
//   zv-netlist 1 "<name>" family <F> atoms <N>
// then for every atom, in node-list order,
//   node <id> <wysiwyg name> "<atom name>" loc <x> <y> <sub>
// (the atom's class name when it has no WYSIWYG type),
// followed by one line per input term with a driver,
//   in <src id> <src port>[<idx>] -> <port>[<idx>] slack <s> ratio <r>
// and one line per output term,
//   out <port>[<idx>] slack <s> ratio <r>
// with the ratio printed as "%.6f".  Names are quoted as netlist files quote
// them.  Without providers the defaults apply: location -1 -1 -1, slack 0 and
// ratio 0.000000.
#pragma once

#include <string>

#include "suite/csu/csu.h"

// Where an atom is placed.  The default answers -1 for all three.
template <class TYPES>
class CSU_ZV_LOCATION_INFO {
public:
    virtual ~CSU_ZV_LOCATION_INFO() = default;
    virtual void get_location(typename TYPES::NODE* node, int* x, int* y, int* sub_location);
};

// Slack (ps) and slack ratio of connections, by input term (the connection
// into it) and by output term (its fanout).  The defaults answer 0 and 0.0.
template <class TYPES>
class CSU_ZV_TIMING_INFO {
public:
    virtual ~CSU_ZV_TIMING_INFO() = default;
    virtual int get_slack_of_connection(typename TYPES::ITERM* iterm);
    virtual double get_slack_ratio_of_connection(typename TYPES::ITERM* iterm);
    virtual int get_slack_of_connection(typename TYPES::OTERM* oterm);
    virtual double get_slack_ratio_of_connection(typename TYPES::OTERM* oterm);
};

template <class TYPES>
class CSU_ZORVATH {
public:
    CSU_ZORVATH() = default;
    CSU_ZORVATH(const CSU_ZORVATH&) = delete;
    CSU_ZORVATH& operator=(const CSU_ZORVATH&) = delete;

    // The providers (not owned; null: the defaults again).
    void attach_location_info(CSU_ZV_LOCATION_INFO<TYPES>* info) { m_location = info; }
    void attach_timing_info(CSU_ZV_TIMING_INFO<TYPES>* info) { m_timing = info; }

    // Writes "<name>.zv" (relative names: in the working directory).  False
    // for an empty name or a null netlist, or when the file cannot be
    // written; the reason then goes to get_last_error() and an existing
    // file is left as it was.
    bool dump_netlist(const std::string& name, typename TYPES::NETLIST* netlist, int family);
    // The text dump_netlist writes.
    std::string netlist_text(const std::string& name, typename TYPES::NETLIST* netlist, int family);
    const std::string& get_last_error() const { return m_last_error; }

private:
    CSU_ZV_LOCATION_INFO<TYPES>* m_location = nullptr;
    CSU_ZV_TIMING_INFO<TYPES>* m_timing = nullptr;
    std::string m_last_error;
};

extern template class CSU_ZV_LOCATION_INFO<CSU_ATOM_NETLIST_TYPES>;
extern template class CSU_ZV_TIMING_INFO<CSU_ATOM_NETLIST_TYPES>;
extern template class CSU_ZORVATH<CSU_ATOM_NETLIST_TYPES>;
