// Fixtures of the change-log replay tests: a compile of the migration pair
// over a small netlist, a log double that replays through the generic
// handlers (the family slots give fixed answers), and a writer of log files.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_log.h"
#include "db/ruve/ruve_net_util.h"
#include "host/ruve_host_compile.h"
#include "suite/cfg/cfg.h"
#include "host/ruve_host_env.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/logdb/logdb.h"
#include "suite/mem/mem.h"
#include "tests/ruve/ruve_test_support.h"

namespace ruve_replay_test {

// A replaying log whose family slots answer simply: the name maps hold
// every node and output term of the netlist by name, new cells are the
// family's plain cells, node descriptions, connections and clock buffers
// are accepted (and counted) and the sweeper only records its flag.
class REPLAY_LOG : public RUVE_LOG {
public:
    REPLAY_LOG(RUVE_API* api, const std::string& file) : RUVE_LOG(api) {
        set_net_util(api->get_fsyn_net_util());
        m_log_file = mem_new_wrapper<LOGDB_FSYN_LOG_FILE>(__FILE__);
        m_log_file->set_file_name(file);
    }

    void build_name_id_to_oterm_map() override {
        for (CDB_ATOM_NODE* node : *m_fsyn_api->get_atom_netlist()) {
            if (node->get_instance_name()) m_name_id_to_node_map[node->get_instance_name()->get_id()] = node;
            for (CDB_ATOM_OTERM* oterm : node->get_output_terms())
                if (oterm && oterm->get_instance_name())
                    m_name_id_to_oterm_map[oterm->get_instance_name()->get_id()] = oterm;
        }
    }
    CDB_ATOM_NODE* create_new_comb_node(HDB_INSTANCE_NAME* name) override {
        return m_fsyn_api->get_base_family_code() == 6
                   ? RUVE_CDB_INTERFACE::fsyn_create_new_blv_comb_node(nullptr, name)
                   : RUVE_CDB_INTERFACE::fsyn_create_new_dorrel_comb_node(nullptr, name);
    }
    CDB_ATOM_NODE* create_new_ff_node(HDB_INSTANCE_NAME* name) override {
        return m_fsyn_api->get_base_family_code() == 6 ? RUVE_CDB_INTERFACE::fsyn_create_new_blv_ff_node(nullptr, name)
                                                       : RUVE_CDB_INTERFACE::fsyn_create_new_dorrel_ff_node(nullptr, name);
    }
    bool reproduce_store_node_info(LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO*) override {
        ++m_stored;
        return true;
    }
    bool reproduce_add_remove_connection(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION*) override {
        ++m_connections;
        return true;
    }
    bool reproduce_confirm_clkbuf(LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF*) override { return true; }
    void run_netlist_sweeper(bool flag) override { m_sweeps.push_back(flag); }

    // The replay tables the family slots fill.
    void add_hs_adder_name(const std::string& name) { m_hs_adder_names.insert(name); }
    void add_hs_adder_node_id(int id) { m_hs_adder_node_ids.insert(id); }
    void map_oterm(const std::string& bp_name, CDB_ATOM_OTERM* oterm) { m_bp_name_to_oterm_map[bp_name] = oterm; }

    int m_stored = 0;
    int m_connections = 0;
    std::vector<bool> m_sweeps;
};

// A compile of `family` (6 or 27) over
//   a, b -> c (LUT, inputs A and B) -> r (register)
// with names under "top".  `replay_file` non-empty: the read-log setting
// names it (the API's log reads, the edit wrapper does not log); empty: the
// compile writes a log (the partner family in the migration chain), so the
// edit wrapper logs.
class REPLAY_COMPILE {
public:
    REPLAY_COMPILE(int family, const std::string& replay_file)
        : m_compile(family, new CDB_ATOM_NETLIST()), m_file(replay_file) {
        CDB_ATOM_NETLIST* netlist = m_compile.get_netlist();
        a = ruve_test::make_comb(netlist, family, "top|a");
        b = ruve_test::make_comb(netlist, family, "top|b");
        c = ruve_test::make_comb(netlist, family, "top|c");
        r = ruve_test::make_ff(netlist, family, "top|r");
        ruve_test::connect(a, DB_COMB_OUT, c, DB_DATA_A);
        ruve_test::connect(b, DB_COMB_OUT, c, DB_DATA_B);
        ruve_test::connect(c, DB_COMB_OUT, r, DB_REGIN);
        c->set_lutmask(CDB_LUTMASK(6, 0x8888888888888888ull), false);
        DMGR_UTILITY::get_current_device()->set_migration_partner_family(family == 6 ? 27 : 6);
        m_compile.get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE,
                                                                 replay_file.empty() ? "OFF" : replay_file);
        // A dorrel compile that asks for nothing would only reorder LUT
        // inputs, without a change log: the writing compile keeps that off.
        CFG_SCOPED_OVERRIDE keep_log("fsyn_disable_lir_in_flat_flow", "on");
        m_env = m_compile.create_env();
        m_api = ruve_test::api_of(m_env);
        m_api->init_chip_map(0);
        m_log.reset(new REPLAY_LOG(m_api, replay_file.empty() ? "replay.log" : replay_file));
    }

    CDB_ATOM_NETLIST* netlist() const { return m_api->get_atom_netlist(); }
    // The netlist as the netlist file holds it.
    std::string saved() const {
        std::ostringstream out;
        std::string error;
        EXPECT_TRUE(cdb_save_netlist(*netlist(), out, &error)) << error;
        return out.str();
    }
    CDB_ATOM_NODE* node(const std::string& name) const {
        for (CDB_ATOM_NODE* n : *netlist())
            if (n->get_instance_name() && n->get_instance_name()->get_short_hpath() == name) return n;
        return nullptr;
    }

    RUVE_HOST_COMPILE m_compile;
    std::string m_file;
    RUVE_HOST_ENV* m_env = nullptr;
    RUVE_API* m_api = nullptr;
    std::unique_ptr<REPLAY_LOG> m_log;
    CDB_ATOM_NODE *a, *b, *c, *r;
};

// The entries of a log file, written in order.
class LOG_WRITER {
public:
    template <class E>
    E* add(const std::string& node_name = std::string()) {
        E* e = new E;
        e->m_node_name = node_name;
        m_entries.emplace_back(e);
        return e;
    }
    LOGDB_FSYN_LOG_ENTRY* add_code(int type, const std::string& node_name = std::string()) {
        LOGDB_FSYN_LOG_ENTRY* e = logdb_create_entry(type);
        if (!e) e = new LOGDB_FSYN_LOG_ENTRY(type);
        e->m_node_name = node_name;
        m_entries.emplace_back(e);
        return e;
    }
    void revision(const std::string& text) { add<LOGDB_FSYN_LOG_ENTRY_REVISION_NUMBER>()->m_revision = text; }
    void end() { add<LOGDB_FSYN_LOG_ENTRY_END_OF_LOG>(); }
    void write(const std::string& path) const {
        LOGDB_FSYN_LOG_FILE file;
        file.init(true);
        file.set_file_name(path);
        file.delete_file();
        std::ofstream(path.c_str());  // an empty log is a file without entries
        for (const auto& e : m_entries) EXPECT_TRUE(file.write_fsyn_log_entry(e.get()));
        file.close();
    }

private:
    std::vector<std::unique_ptr<LOGDB_FSYN_LOG_ENTRY>> m_entries;
};

}  // namespace ruve_replay_test
