// The registers of a netlist that launch or capture a clock-domain crossing.
#pragma once

#include <unordered_set>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;

// A register is at a clock-domain crossing when, through LUT cells alone
// (clock buffers end a path), its register output reaches an element clocked
// by another output, or its inputs other than the clock are reached from
// one.  Moving such a register across logic would put that logic between the
// two domains (a glitch the capturing register can sample) or break a
// synchronizing chain, so retiming leaves it where it is.
//
// find() answers for every register of the netlist in one pass over its
// terms: each LUT cell gets the clocks it reaches forward and is reached
// from backward, summed as none, one clock or several, which is all the
// question needs.  The answers hold for the atoms the netlist had then; an
// atom made later (a register a retiming move creates from one that was not
// at a crossing) is not at one.
class RUVE_CLOCK_CROSSINGS {
public:
    void find(const CDB_ATOM_NETLIST* netlist);
    void clear() { m_at_crossing.clear(); }
    bool is_at_crossing(const CDB_ATOM_NODE* reg) const;

private:
    std::unordered_set<int> m_at_crossing;  // atom ids
};
