// Algorithm framework: the base class of every optimisation algorithm and the
// parameter map of a queued algorithm run.
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); the flow-control
// subsystem completes the driver (passes, iterations, figure of merit).
#pragma once

#include <map>
#include <string>

class RUVE_API;

// The KEY=VALUE parameters of one queued algorithm run, keyed byte-wise.
class RUVE_ALGORITHM_PARAMETERS {
public:
    RUVE_ALGORITHM_PARAMETERS() = default;

    // Inserts the pair unless the key is already present (the first value stays).
    void set_parameter_value(const std::string& key, const std::string& value);
    // The stored value, or "" when the key is absent.
    std::string get_parameter_value(const std::string& key) const;

private:
    std::map<std::string, std::string> m_parameters;
};

// Base of every algorithm the family factory creates.  One object serves one
// run; the caller owns it and deletes it through the virtual destructor.
class RUVE_ALGORITHM_BASE {
public:
    RUVE_ALGORITHM_BASE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    virtual ~RUVE_ALGORITHM_BASE();
    RUVE_ALGORITHM_BASE(const RUVE_ALGORITHM_BASE&) = delete;
    RUVE_ALGORITHM_BASE& operator=(const RUVE_ALGORITHM_BASE&) = delete;

    RUVE_API* get_api() const { return m_fsyn_api; }
    RUVE_ALGORITHM_PARAMETERS* get_parameters() const { return m_parameters; }

    // Behaviour: whether RUVE_API::modify_edge books the input's atom for
    // incremental placement while this algorithm runs (false unless the
    // algorithm turns it on).
    bool xicp_modify_dest_node_on_modify_edge() const { return m_xicp_modify_dest_node_on_modify_edge; }
    void set_xicp_modify_dest_node_on_modify_edge(bool on) { m_xicp_modify_dest_node_on_modify_edge = on; }

protected:
    RUVE_API* m_fsyn_api;
    RUVE_ALGORITHM_PARAMETERS* m_parameters;  // not owned
    bool m_xicp_modify_dest_node_on_modify_edge = false;
};
