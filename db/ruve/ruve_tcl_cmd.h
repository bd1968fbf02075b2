// The Tcl package ::veltrane::ruve_debug 1.0 (library optrace): its entry
// points and the two command handlers
//   ::veltrane::ruve_debug::dump_atom_netlist ?-filename FILE? ?-post_map?
//   ::veltrane::ruve_debug::dump_zorvath ?-name NAME? ?-placement? ?-post_map? ?-timing?
// which dump the atom netlist of the open project revision's compile database,
// or write it as a viewer file with placement and timing data.
#pragma once

#include "suite/ntcl/ntcl.h"

extern "C" {
// Tcl's load entry and unload entry (Tcl 8.6's signature; the flags are not
// used): both work on the binding's interpreter and refuse another one with
// TCL_ERROR "already loaded in another interpreter".
int Ruve_debug_Init(Tcl_Interp* interp);
int Ruve_debug_Unload(Tcl_Interp* interp, int flags);
void ruve_ruve_debug_register_tcl();
void ruve_ruve_debug_unregister_tcl();
}

extern const NTCL_CALLBACK ruve_ruve_debug_tcl_callbacks[];

int ruve_init_dump_atom_netlist(NTCL_ARGS* args, bool* done, int argc, const char** argv);
int ruve_init_dump_zorvath(NTCL_ARGS* args, bool* done, int argc, const char** argv);
int ruve_dump_atom_netlist(ClientData client_data, Tcl_Interp* interp, int argc, const char** argv);
int ruve_dump_zorvath(ClientData client_data, Tcl_Interp* interp, int argc, const char** argv);
