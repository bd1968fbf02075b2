// Atom netlists for timing tests: an inline BLIF text imported for a family,
// atoms found by hierarchical name, and a small registered pipeline.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"

// The netlist of `text` for `family`; null (and a test failure naming the
// error) when it does not read or import.
inline std::unique_ptr<CDB_ATOM_NETLIST> import_blif(const std::string& text, int family) {
    BLIF_ERROR error;
    std::unique_ptr<BLIF_DESIGN> design = blif_read_text(text, "inline.blif", BLIF_READ_OPTIONS(), &error);
    EXPECT_TRUE(design) << error.to_string();
    if (!design) return nullptr;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_design(*design, family, &error);
    EXPECT_TRUE(netlist) << error.to_string();
    return netlist;
}

inline std::string atom_name(const CDB_ATOM_NODE* atom) {
    return atom->get_instance_name() ? atom->get_instance_name()->get_hpath_to_root() : std::string();
}

inline CDB_ATOM_NODE* find_atom(const CDB_ATOM_NETLIST& netlist, const std::string& name) {
    for (CDB_ATOM_NODE* atom : netlist)
        if (atom_name(atom) == name) return atom;
    return nullptr;
}

// r1 -> 5 LUTs -> r2 -> 1 LUT -> r3 -> 1 LUT -> y, input a -> r1.
inline const char* const PIPELINE_BLIF = R"(.model pipe
.inputs clk a
.outputs y
.latch a r1 re clk 0
.names r1 n1
1 1
.names n1 n2
0 1
.names n2 n3
1 1
.names n3 n4
0 1
.names n4 n5
1 1
.latch n5 r2 re clk 0
.names r2 n6
1 1
.latch n6 r3 re clk 0
.names r3 y
0 1
.end
)";
