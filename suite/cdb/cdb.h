// Public header of the atom netlist database (cdb).
//
//   cdb_types.h    enumerations and constants (port types, atom types, bits, ...)
//   cdb_lutmask.h  CDB_LUTMASK and the mask cache brackets
//   cdb_netlist.h  CDB_ATOM_NETLIST, CDB_ATOM_NODE, CDB_ATOM_ITERM, CDB_ATOM_OTERM,
//                  latch information and hierarchy objects
//   cdb_atoms.h    the family atom classes, RAM and MAC blocks, I/O and special atoms
//   cdb_entries.h  chip / compile entries, routing elements, name tables, free functions
//   cdb_netlist_faults.h  the one list of netlist faults (refused at load) and notes
#pragma once

#include "suite/cdb/cdb_atoms.h"
#include "suite/cdb/cdb_entries.h"
#include "suite/cdb/cdb_lutmask.h"
#include "suite/cdb/cdb_netlist.h"
#include "suite/cdb/cdb_netlist_faults.h"
#include "suite/cdb/cdb_types.h"
#include "suite/hdb/hdb.h"
