#include "db/ruve/ruve_pipe_async.h"

#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb_netlist.h"
#include "suite/hdb/hdb.h"

std::set<int> async_sources;

bool RUVE_PIPE_ASYNC::static_is_critical_asynchronous_source(CDB_ATOM_OTERM* src_oterm) {
    if (!RUVE_CHECK(src_oterm)) return false;
    CDB_ATOM_NODE* node = src_oterm->get_my_node();
    if (!node || async_sources.count(node->get_id()) == 0) return false;
    HDB_INSTANCE_NAME* name = src_oterm->get_instance_name();
    const std::string text = name ? name->get_hpath_to_root() : std::string();
    RUVE_DEBUG.msg(100, "static_is_critical_asynchronous_source(): returning true to {%s}", text.c_str());
    return true;
}
