// Helpers of the engine tests: small netlists built inline, a compile of the
// stand-in fitter around them, and a capture of the engine's trace lines.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "host/ruve_host_compile.h"
#include "suite/blif/blif_import.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/tdb/tdb.h"
#include "tests/scoped_temp_cwd.h"

namespace ruve_test {

// The temporary working directory of a test (tests/scoped_temp_cwd.h).
using physopt_test::SCOPED_TEMP_CWD;

// A named atom of `family` (comb cell, register or the class given) with its
// primary output, added to `netlist`.
inline CDB_ATOM_NODE* add_atom(CDB_ATOM_NETLIST* netlist, CDB_ATOM_NODE* node, const std::string& name,
                               DB_OUTPUT_PORT_TYPE out) {
    node->setup();
    HDB_INSTANCE_NAME* inst = hdb_get_current_name_mgr()->get_or_create_name(name);
    node->set_instance_name(inst);
    CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(out);
    if (!oterm) oterm = node->add_output_term(out, 0, inst);
    if (oterm) oterm->set_instance_name(inst);
    if (netlist) netlist->add_atom(node);
    return node;
}

inline CDB_ATOM_NODE* make_comb(CDB_ATOM_NETLIST* netlist, int family, const std::string& name) {
    return add_atom(netlist, CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_COMB), name, DB_COMB_OUT);
}

inline CDB_ATOM_NODE* make_ff(CDB_ATOM_NETLIST* netlist, int family, const std::string& name) {
    return add_atom(netlist, CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_REGISTER), name, DB_REG_OUT);
}

// A name manager of the test's own, current while it lives, as a design of
// its own has one: the names other tests of the process made (which never
// leave the process's manager) are not there, so that names made unique
// (a "~N" added) or looked up read as in a process of their own.  Declare it
// before anything that makes names.  At its end the analyser's records of
// copied timing assignments, which point at its names, go with the rest of
// the analyser's state.
class SCOPED_NAME_MGR {
public:
    SCOPED_NAME_MGR() : m_before(hdb_get_current_name_mgr()) { hdb_set_current_name_mgr(&m_names); }
    ~SCOPED_NAME_MGR() {
        tdc_get_accessories()->reset();
        hdb_set_current_name_mgr(m_before);
    }
    SCOPED_NAME_MGR(const SCOPED_NAME_MGR&) = delete;
    SCOPED_NAME_MGR& operator=(const SCOPED_NAME_MGR&) = delete;

private:
    HDB_NAME_MGR m_names;
    HDB_NAME_MGR* m_before;
};

// An atom id no atom holds: far above every id the process has given (ids
// are numbered per process, so no fixed number is safe in every company).
inline int absent_atom_id() { return CDB_ATOM_NODE::s_next_id + 1000000; }

// Connects output `out` of `src` to input `port` of `dst` (creating both terms).
inline CDB_ATOM_ITERM* connect(CDB_ATOM_NODE* src, DB_OUTPUT_PORT_TYPE out, CDB_ATOM_NODE* dst, DB_INPUT_PORT_TYPE port,
                               unsigned short index = 0) {
    CDB_ATOM_OTERM* oterm = src->get_output_term_by_type(out);
    if (!oterm) oterm = src->add_output_term(out, 0, src->get_instance_name());
    CDB_ATOM_ITERM* iterm = dst->get_input_term_by_type(port, index);
    if (!iterm) iterm = dst->add_input_term(port, index);
    if (iterm && oterm) iterm->insert_fanin(oterm);
    return iterm;
}

// Detached atoms (never in a netlist) made by class name, with consecutive
// ids from 1; freed when the object goes.
class DETACHED_ATOMS {
public:
    DETACHED_ATOMS() = default;
    DETACHED_ATOMS(const DETACHED_ATOMS&) = delete;
    DETACHED_ATOMS& operator=(const DETACHED_ATOMS&) = delete;
    ~DETACHED_ATOMS() {
        for (CDB_ATOM_NODE* node : m_atoms) mem_delete_wrapper(node);
    }
    CDB_ATOM_NODE* make(const char* class_name) {
        CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_by_class_name(class_name);
        if (!node) return nullptr;
        node->setup();
        node->assign_id(static_cast<int>(m_atoms.size()) + 1);
        m_atoms.push_back(node);
        return node;
    }
    // The node's term of `port` (index 0), created when missing.
    CDB_ATOM_ITERM* input(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port);
        return iterm ? iterm : node->add_input_term(port);
    }
    CDB_ATOM_OTERM* output(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
        CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(port);
        return oterm ? oterm : node->add_output_term(port);
    }
    // Output `out` of src drives input `port` of dst.
    CDB_ATOM_ITERM* link(CDB_ATOM_NODE* src, DB_OUTPUT_PORT_TYPE out, CDB_ATOM_NODE* dst, DB_INPUT_PORT_TYPE port) {
        CDB_ATOM_ITERM* iterm = input(dst, port);
        iterm->insert_fanin(output(src, out));
        return iterm;
    }
    // Gives `out` of `node` one fanout (an input of a fresh sink cell).
    CDB_ATOM_OTERM* drive_something(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE out) {
        return link(node, out, make("CDB_ATOM_DORREL_LCELL_COMB"), DB_DATA_A)->get_source();
    }
    // Raw ties (connected, no source): VCC with the invert flag clear, GND with it set.
    CDB_ATOM_ITERM* tie(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) { return vcc(node, port); }
    CDB_ATOM_ITERM* vcc(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
        CDB_ATOM_ITERM* iterm = input(node, port);
        iterm->set_vcc();
        return iterm;
    }
    CDB_ATOM_ITERM* gnd(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
        CDB_ATOM_ITERM* iterm = input(node, port);
        iterm->set_gnd();
        return iterm;
    }

private:
    std::vector<CDB_ATOM_NODE*> m_atoms;
};

// Collects the lines the engine's trace writes to its file, at every level,
// while alive; restores the trace settings afterwards.  The expert resets the
// trace level when it is built: construct experts with "fsyn_debug_msg_full"
// on to keep every line.
class TRACE_CAPTURE {
public:
    TRACE_CAPTURE() : m_path(make_path()) {
        m_saved_name = RUVE_DEBUG.m_file_name;
        m_saved_level = RUVE_DEBUG.m_level;
        m_saved_vdebug = RUVE_DEBUG.m_use_vdebug;
        m_saved_fstream = RUVE_DEBUG.m_use_fstream;
        m_saved_enabled = RUVE_DEBUG.m_enabled;
        RUVE_DEBUG.close_file();
        std::remove(m_path.c_str());
        RUVE_DEBUG.m_file_name = m_path;
        RUVE_DEBUG.m_level = 100;
        RUVE_DEBUG.m_use_fstream = true;
        RUVE_DEBUG.m_enabled = true;
    }
    ~TRACE_CAPTURE() {
        RUVE_DEBUG.close_file();
        std::remove(m_path.c_str());
        RUVE_DEBUG.m_file_name = m_saved_name;
        RUVE_DEBUG.m_level = m_saved_level;
        RUVE_DEBUG.m_use_vdebug = m_saved_vdebug;
        RUVE_DEBUG.m_use_fstream = m_saved_fstream;
        RUVE_DEBUG.m_enabled = m_saved_enabled;
    }
    TRACE_CAPTURE(const TRACE_CAPTURE&) = delete;
    TRACE_CAPTURE& operator=(const TRACE_CAPTURE&) = delete;

    // Every line written so far.
    std::vector<std::string> lines() const {
        RUVE_DEBUG.close_file();  // flushes; the next line reopens for appending
        std::vector<std::string> out;
        std::ifstream in(m_path);
        std::string line;
        while (std::getline(in, line)) out.push_back(line);
        return out;
    }
    // The lines that start with `prefix`.
    std::vector<std::string> lines_starting_with(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : lines())
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }
    // The number of lines that hold `text`.
    int count_containing(const std::string& text) const {
        int n = 0;
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

private:
    static std::string make_path() {
        std::ostringstream s;
        s << "ruve_trace_capture_" << ::getpid() << ".txt";
        return s.str();
    }
    std::string m_path;
    std::string m_saved_name;
    int m_saved_level = 1;
    bool m_saved_vdebug = false;
    bool m_saved_fstream = false;
    bool m_saved_enabled = false;
};

// The API of the expert the environment creates.
inline RUVE_API* api_of(RUVE_ENV* env) {
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    return expert ? expert->get_fsyn_api() : nullptr;
}

// The design imported for `family`; null after a test failure naming the
// import error.
inline std::unique_ptr<CDB_ATOM_NETLIST> import_design(const BLIF_DESIGN& design, int family) {
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_design(design, family, &error);
    if (!netlist) ADD_FAILURE() << error.to_string();
    return netlist;
}

// The internal-error conditions in the capture, in order.
inline std::vector<std::string> error_texts(const MSG_CAPTURE& capture) {
    std::vector<std::string> out;
    for (const MSG_INTERNAL_ERROR_RECORD& r : capture.internal_errors()) out.push_back(r.condition);
    return out;
}

// Installs a boundary-port manager for the module "rimport" while alive.
class SCOPED_BPM {
public:
    explicit SCOPED_BPM(BPM_BOUNDARY_PORT_MANAGER* bpm) { bpm_set_active_boundary_port_manager(bpm); }
    ~SCOPED_BPM() { bpm_set_active_boundary_port_manager(nullptr); }
    SCOPED_BPM(const SCOPED_BPM&) = delete;
    SCOPED_BPM& operator=(const SCOPED_BPM&) = delete;
};

// Debug lines of component "RUVE" in the capture, in order.
inline std::vector<std::string> ruve_debug_lines(const MSG_CAPTURE& capture) {
    std::vector<std::string> out;
    for (const MSG_DEBUG_LINE& line : capture.debug_lines())
        if (line.component == "RUVE") out.push_back(line.text);
    return out;
}

// The netlist as its file holds it, byte for byte.
inline std::string netlist_bytes(const CDB_ATOM_NETLIST& netlist) {
    std::string text, error;
    EXPECT_TRUE(cdb_netlist_to_text(netlist, &text, &error)) << error;
    return text;
}

// Names of the netlist-state files in the working directory, sorted.
inline std::vector<std::string> state_file_names() {
    std::vector<std::string> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ruve_atom_save_restore_", 0) == 0) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}


// The small dorrel netlist top|a, top|b -> top|c (A AND B) -> register
// top|r, added to `netlist`; the cell c.
inline CDB_ATOM_NODE* add_small_dorrel_chain(CDB_ATOM_NETLIST* netlist) {
    CDB_ATOM_NODE* a = make_comb(netlist, 27, "top|a");
    CDB_ATOM_NODE* b = make_comb(netlist, 27, "top|b");
    CDB_ATOM_NODE* c = make_comb(netlist, 27, "top|c");
    CDB_ATOM_NODE* r = make_ff(netlist, 27, "top|r");
    connect(a, DB_COMB_OUT, c, DB_DATA_A);
    connect(b, DB_COMB_OUT, c, DB_DATA_B);
    connect(c, DB_COMB_OUT, r, DB_REGIN);
    c->set_lutmask(CDB_LUTMASK(6, 0x8888888888888888ull), false);
    return c;
}

}  // namespace ruve_test
