// An input term as a walk over many terms hands it to the timing index.
#ifndef SUITE_TDB_TDC_TERM_READ_H
#define SUITE_TDB_TDC_TERM_READ_H

class CDB_ATOM_ITERM;

// The term with its atom's id and its position in the atom's input table, as
// the term gives them (the walk read them already: the index need not read
// the term again).  A null term asks nothing.
struct TDC_TERM_READ {
    const CDB_ATOM_ITERM* iterm;
    int atom_id;
    int position;
};

#endif  // SUITE_TDB_TDC_TERM_READ_H
