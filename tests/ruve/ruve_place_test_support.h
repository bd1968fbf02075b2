// Helpers of the placement-model tests: a compile whose netlist a test fills
// before the engine is built, the expert's flow flags, and locations.
#pragma once

#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/cdb/cdb.h"
#include "tests/ruve/ruve_test_support.h"

namespace ruve_test {

// Sets the expert's per-flow running flag (the flags are the flow driver's).
struct FLOW_FLAGS : RUVE_EXPERT {
    static void set_running(RUVE_EXPERT* expert, int flow, bool on) {
        (expert->*(&FLOW_FLAGS::m_fsyn_flow_is_running))[flow] = on;
    }
};

// Runs a flow (sets its flag) for the life of the object.
class SCOPED_FLOW {
public:
    SCOPED_FLOW(RUVE_EXPERT* expert, int flow) : m_expert(expert), m_flow(flow) {
        FLOW_FLAGS::set_running(expert, flow, true);
    }
    ~SCOPED_FLOW() { FLOW_FLAGS::set_running(m_expert, m_flow, false); }
    SCOPED_FLOW(const SCOPED_FLOW&) = delete;
    SCOPED_FLOW& operator=(const SCOPED_FLOW&) = delete;

private:
    RUVE_EXPERT* m_expert;
    int m_flow;
};

// A compile of `family` whose netlist the test fills before the engine is
// built (the engine reads names when it is constructed).
class COMPILE {
public:
    explicit COMPILE(int family) : m_compile(family, nullptr), m_family(family) {}
    CDB_ATOM_NETLIST* netlist() const { return m_compile.get_netlist(); }
    RUVE_HOST_ENV* env() const { return m_compile.get_env(); }
    RUVE_API* build() {
        m_compile.create_env();
        m_api = api_of(m_compile.get_env());
        return m_api;
    }
    RUVE_API* api() const { return m_api; }
    RUVE_EXPERT* expert() const { return m_api ? m_api->get_fsyn_expert() : nullptr; }
    std::vector<CDB_ATOM_NODE*> add_combs(int count, const std::string& prefix = "top|c") {
        std::vector<CDB_ATOM_NODE*> nodes;
        for (int i = 0; i < count; ++i) nodes.push_back(make_comb(netlist(), m_family, prefix + std::to_string(i)));
        return nodes;
    }
    std::vector<CDB_ATOM_NODE*> add_ffs(int count, const std::string& prefix = "top|r") {
        std::vector<CDB_ATOM_NODE*> nodes;
        for (int i = 0; i < count; ++i) nodes.push_back(make_ff(netlist(), m_family, prefix + std::to_string(i)));
        return nodes;
    }

private:
    RUVE_HOST_COMPILE m_compile;
    int m_family;
    RUVE_API* m_api = nullptr;
};

inline RUVE_LOC loc(int x, int y, int sub = -1, int saved = -1) {
    RUVE_LOC l;
    l.x_loc = x;
    l.y_loc = y;
    l.sub_loc = sub;
    l.saved_info_index = saved;
    return l;
}

inline RUVE_HOST_BOX box(int xmin, int xmax, int ymin, int ymax) {
    RUVE_HOST_BOX b;
    b.xmin = xmin;
    b.xmax = xmax;
    b.ymin = ymin;
    b.ymax = ymax;
    return b;
}

inline bool same_loc(const RUVE_LOC& a, const RUVE_LOC& b) {
    return a.x_loc == b.x_loc && a.y_loc == b.y_loc && a.sub_loc == b.sub_loc &&
           a.saved_info_index == b.saved_info_index;
}

}  // namespace ruve_test
