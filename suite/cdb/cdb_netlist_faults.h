// The one list of netlist faults, and of the legal states worth a note.
//
// A fault is a netlist state no job may meet: the netlist file loader
// refuses a file with one at the line of the atom it concerns (naming the
// atom), the program refuses an imported netlist with one before any job,
// and the engine's netlist check writes it as "fault:".  A note is a state
// the loader, the engine and the register-edit generator take as legal; the
// engine's check writes it as "note:" and nothing refuses it.
//
// Faults of a logic cell (an atom of a class with CDB_KIND_LCELL):
//   - it has no output term;
//   - an output used first as DB_REG_OUT is not registered (a kesmin cell's
//     output other than its register output);
//   - a connection whose two ends disagree (the netlist's invariant checker
//     finds these too);
//   - a kesmin cell in qfbk mode (bit 3: its LUT reads its own register in
//     C's place) without a DB_COMB_OUT term, without a DB_REG_OUT term,
//     without a DB_SYNCH_DATA term, or with a connected DB_DATA_C term.
// Faults of any atom:
//   - a carry connection no chain can hold: a chain is a simple path whose
//     links pair the kinds (carry-out to carry-in, carry-out 0 or 1 to
//     carry-in 0 or 1, share-out to share-in), so a carry input takes the
//     carry output of its own kind or a constant, and a carry output feeds
//     at most one carry input, of its own kind, and nothing else;
//   - a cell with a carry input driven by a carry output that no chain head
//     reaches: its links, of whatever kinds, close on themselves (a carry
//     ring, a cell's carry output on its own carry input) or it hangs from
//     such a ring.  A head is a cell none of whose carry inputs takes a
//     carry output; the chains are walked once from their heads
//     (CDB_CARRY_CHAINS), so the check stays linear in the netlist.
// Notes of a logic cell:
//   - it has no input term (a constant);
//   - a LUT data input (used as DB_DATA_A .. DB_DATA_G) tied to VCC or GND:
//     the LUT reads the constant, and the engine plans over ties.
// The engine adds notes of its own that need its state (a cell without
// fanout that it may remove).
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;

// The carry chains of a netlist, walked once from their heads along the
// carry links (every carry output to the carry inputs it feeds), a cell
// reached once all the links into it are: which cells take a carry output
// on a carry input and are never reached.  It answers for the netlist as it
// was when built; each check builds it anew.
class CDB_CARRY_CHAINS {
public:
    explicit CDB_CARRY_CHAINS(const CDB_ATOM_NETLIST& netlist);
    // True when a carry input of `atom` takes a carry output and the walk
    // from the heads never reaches the atom (it is on a ring or behind one).
    bool is_off_every_chain(const CDB_ATOM_NODE& atom) const;

private:
    std::unordered_set<int> m_unreached;  // atom ids
};

enum class CDB_FINDING_KIND { FAULT, NOTE };

struct CDB_ATOM_FINDING {
    CDB_FINDING_KIND kind;
    std::string what;  // without the atom's label
};

// How findings name atoms: `atom 12 "s0"` with the atom's name, `atom 12`
// for one without.  The default takes the instance name's path; a reader
// whose atoms have no names yet gives them its own way.
class CDB_ATOM_LABELS {
public:
    virtual ~CDB_ATOM_LABELS() = default;
    // The atom's name path in *path; false when it has none.
    virtual bool name_of(const CDB_ATOM_NODE& atom, std::string* path) const;
    std::string label(const CDB_ATOM_NODE& atom) const;
};

// Every finding on `atom`, in the list's order (a fault or note once);
// `chains` are those of the netlist that holds it.  Another atom a finding
// names (the far end of a carry link) is labelled by `labels`.
std::vector<CDB_ATOM_FINDING> cdb_atom_findings(const CDB_ATOM_NODE& atom, const CDB_CARRY_CHAINS& chains,
                                                const CDB_ATOM_LABELS& labels = CDB_ATOM_LABELS());
// The first fault on `atom`, "" when it has none.
std::string cdb_atom_fault(const CDB_ATOM_NODE& atom, const CDB_CARRY_CHAINS& chains,
                           const CDB_ATOM_LABELS& labels = CDB_ATOM_LABELS());
// The first atom in node order with a fault, and that fault after its label
// (`atom 12 "s0": carry input ...`); "" when the netlist has none.
std::string cdb_netlist_fault(const CDB_ATOM_NETLIST& netlist);
