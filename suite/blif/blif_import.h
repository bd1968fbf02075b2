// Import of a BLIF netlist into an atom netlist of a device family.
//
// Every `.names` cover becomes a LUT cell of the family (a constant cover a
// LUT cell without inputs), its truth table stored as the cell's LUT mask in
// the family's bit order (natural order for the 4-input families and family
// 27, mirrored - entry i at bit 63 - i - for families 6, 38, 43, 45, 46).
// Every `.latch` becomes a register atom of the family with its power-up
// value (the BLIF INIT numbering: 0, 1, 2 don't care, 3 unknown); a latch has
// no clear, so the register's asynchronous clear DB_CLEAR (active low) stays
// unconnected and reads its inactive default, 1.  Family 51
// has no separate register atom: a latch whose data input is a cover not yet
// holding a register shares that cover's kesmin cell (the embedded register
// loads the LUT output; the cell keeps a combinational output only when the
// cover feeds anything else), any other latch becomes a kesmin cell used as a
// register alone (synchronous load tied to VCC, its data on DB_SYNCH_DATA).
// Primary inputs and outputs become pins (the family's I/O class for 6 and 27,
// the generic pin otherwise): an input pin drives the core from DB_PIN_OUT,
// an output pin reads it on DB_IO_DATAIN and has an unconnected pad output
// term (DB_PADOUT) named like the pin.  Every distinct clock net feeds one
// clock buffer whose output drives the registers' DB_CLOCK inputs (global
// type 4; a falling-edge latch reads it inverted); the register of a latch
// without a clock has no DB_CLOCK term.  A `.subckt` becomes a black box:
// its inputs are DB_DATA_A terms and its outputs DB_DATA_OUT terms, indexed in
// pin order.
//
// Names: pins take the port names (an input and an output of the same name
// share it), LUT cells and registers the names of the nets they drive (a
// kesmin cell holding a register the register's), and every output term the
// name of its net.  A core atom whose name a pin or an earlier atom already
// has takes it with a suffix ("~comb", "~reg", "~bb"), then with "~2", "~3",
// ... after the suffix, so that core atom names are unique within the
// netlist.  Clock buffers are named "<clock>~clkbuf", black boxes after
// their model.
//
// A combinational loop (covers that read each other's outputs without a
// latch between them) is imported as it is: the timing analysis breaks loops.
// One warning (WBLIF_COMBINATIONAL_LOOP) names the number of atoms on loops
// and one of them.
//
// Input errors (a LUT wider than the family allows, a level-sensitive latch,
// a name that cannot be an instance name, and every reader error) name the
// file and line; the netlist is built apart and handed over only when
// complete, so nothing is loaded on error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "suite/blif/blif.h"

class CDB_ATOM_NETLIST;
class HDB_NAME_MGR;

// Families the importer builds (6, 12, 13, 27, 38, 39, 43, 45, 46, 51).
bool blif_import_supports_family(int family);

// An atom class the importer builds: its class name and the family code of
// the class (0 for family-neutral classes).
struct BLIF_ATOM_CLASS {
    const char* name;
    int family;
};
// The classes the importer builds for a device family.  Some families use
// another family's classes (family 38 the LUT cell of family 45, family 39
// those of family 12).
struct BLIF_FAMILY_CLASSES {
    int family;
    BLIF_ATOM_CLASS pin;
    BLIF_ATOM_CLASS clock_buffer;
    BLIF_ATOM_CLASS lut;
    BLIF_ATOM_CLASS reg;
};
// The row of a family; null for a family the importer does not build.
const BLIF_FAMILY_CLASSES* blif_import_family_classes(int family);
// Whether a netlist of device family `family` may hold atoms of classes of
// family code `class_family`: 0 (family-neutral classes) and the families of
// the classes the importer builds for it.
bool blif_import_family_uses_class_family(int family, int class_family);

// Read and import a file (plain or gzip-compressed).  Names go to `names`
// (null: the current name manager).  Null on error, with `error` filled.
// `unread` (when given) gets one line per model of the file that the import
// does not read (blif_unread_models), "FILE:LINE: model 'NAME' is not read:
// ...", so that a file whose top model is not its first one is seen.
std::unique_ptr<CDB_ATOM_NETLIST> blif_import_file(const std::string& path, int family, BLIF_ERROR* error,
                                                   HDB_NAME_MGR* names = nullptr,
                                                   std::vector<std::string>* unread = nullptr);
// The models after the first that hold contents: the import reads the top
// model and the black-box declarations its instances name, and an instance
// of a model with contents is refused, so such a model is not read at all.
std::vector<const BLIF_MODEL*> blif_unread_models(const BLIF_DESIGN& design);
// Import the top model of a design that was read already.
std::unique_ptr<CDB_ATOM_NETLIST> blif_import_design(const BLIF_DESIGN& design, int family, BLIF_ERROR* error,
                                                     HDB_NAME_MGR* names = nullptr);
