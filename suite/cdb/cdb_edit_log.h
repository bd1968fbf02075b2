// A log of the atoms whose edit stamps move (see cdb_note_atom_edit).
#ifndef SUITE_CDB_CDB_EDIT_LOG_H
#define SUITE_CDB_CDB_EDIT_LOG_H

#include <vector>

class CDB_ATOM_NODE;

// While a list is installed (cdb_set_atom_edit_log), every stamp of an atom
// appends the atom to it, an edit counted for a term without an atom
// appends null, and an atom's destruction appends it once more, marked, after
// its last stamp.  A stamp of an atom the list already names by a stamp is
// not appended (nor null after null): one entry per atom tells a reader what a
// run of them does.  The reader takes entries by emptying the list (whole):
// the next entry starts a new run of names.  A reader that keeps data about
// particular atoms learns from it which atoms to look at again, and which are gone (an address named
// after its destruction entry belongs to a later atom).
struct CDB_ATOM_EDIT_ENTRY {
    CDB_ATOM_NODE* atom;
    bool destroyed;
};
// Installs `log` (null: none); answers the list installed before.
std::vector<CDB_ATOM_EDIT_ENTRY>* cdb_set_atom_edit_log(std::vector<CDB_ATOM_EDIT_ENTRY>* log);
std::vector<CDB_ATOM_EDIT_ENTRY>* cdb_get_atom_edit_log();

#endif  // SUITE_CDB_CDB_EDIT_LOG_H
