// The fanouts of wide nets that pass a test, kept across netlist edits.
//
// Register reuse asks, for every register it inserts, for the first fanout
// of a source output that can lend a register.  On a net with thousands of
// LUT fanouts a plain walk reads every fanout's atom for every register:
// quadratic work.  RUVE_FANOUT_FILTER keeps, per source output it was asked
// about, the fanouts that pass the caller's test in fanout-list order, and
// keeps that list current through the atom edit log of the netlist
// (cdb_set_atom_edit_log): only atoms stamped since the last question are
// looked at again.
//
// The caller's test must depend only on data whose change stamps the
// fanout's atom (its kind, its terms, their connections): an atom that was
// not stamped keeps its answer and its place in the fanout list.  An
// optional atom test answers for all inputs of an atom at once: false only
// when the test fails for every input of it (same conditions), so that the
// catch-up after an edit of such an atom (mostly a LUT reading several
// signals) reads none of its input terms.
#ifndef DB_RUVE_RUVE_FANOUT_FILTER_H
#define DB_RUVE_RUVE_FANOUT_FILTER_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

#include "suite/cdb/cdb_edit_log.h"
#include "suite/cdb/cdb_netlist.h"
#include "suite/mem/mem_pointer_map.h"

class RUVE_FANOUT_FILTER {
public:
    using TEST = std::function<bool(CDB_ATOM_ITERM*)>;
    using ATOM_TEST = std::function<bool(const CDB_ATOM_NODE*)>;

    explicit RUVE_FANOUT_FILTER(TEST test, ATOM_TEST atom_test = nullptr);
    ~RUVE_FANOUT_FILTER();
    RUVE_FANOUT_FILTER(const RUVE_FANOUT_FILTER&) = delete;
    RUVE_FANOUT_FILTER& operator=(const RUVE_FANOUT_FILTER&) = delete;

    // Installs this filter's edit log.  False (and nothing kept) when another
    // reader's log is installed.
    bool start();
    // Forgets every list and removes the edit log.
    void stop();
    bool is_started() const { return m_started; }

    struct FANOUT {
        CDB_ATOM_ITERM* iterm;
        CDB_ATOM_NODE* node;  // iterm's atom when the entry was made
    };
    // The fanouts of `source` that pass the test, in fanout-list order: null
    // when not started or when a fanout has no atom.  Valid until the next
    // netlist edit.
    const std::vector<FANOUT>* passing_fanouts(CDB_ATOM_OTERM* source);

private:
    struct LIST {
        CDB_ATOM_OTERM* source = nullptr;  // null: dropped
        std::vector<FANOUT> fanouts;
    };

    // Brings every list up to the edits logged since the last call.
    void catch_up();
    void drop_all();
    // Calls visit(list, input) for each input of `atom` that a listed source
    // drives and that passes the test, in term-table order (none when the
    // atom test says no input passes).
    template <typename VISIT>
    void for_each_listed_input(const CDB_ATOM_NODE* atom, VISIT visit);
    // Builds the list of `source` with a walk of its fanouts.
    size_t build(CDB_ATOM_OTERM* source);
    // Adds m_pending[first, last) (fanouts of list `list`'s source that pass
    // the test) at their places in the fanout list, given that every kept
    // entry holds its place.
    void place(size_t list, size_t first, size_t last);

    // The addresses catch_up has met in one pass over the log: open
    // addressing in a table that only grows, whose slots count as empty
    // unless they carry the current pass's number, so that a new pass
    // costs nothing however large an earlier log made the table.
    class ADDRESS_SET {
    public:
        // Starts a pass over `count` addresses at most: the set is empty.
        void start(size_t count);
        // Adds `address`; false when this pass has met it already.
        bool insert(const void* address) {
            const size_t mask = m_slots.size() - 1;
            // Fibonacci hashing of the address: its top bits pick the home slot.
            size_t i = static_cast<size_t>(
                (static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)) * 0x9E3779B97F4A7C15ull) >>
                m_shift);
            for (;; i = (i + 1) & mask) {
                SLOT& slot = m_slots[i];
                if (slot.pass != m_pass) {
                    slot.address = address;
                    slot.pass = m_pass;
                    return true;
                }
                if (slot.address == address) return false;
            }
        }

    private:
        struct SLOT {
            const void* address = nullptr;
            uint32_t pass = 0;
        };
        std::vector<SLOT> m_slots;
        uint32_t m_pass = 0;
        unsigned m_shift = 64;
    };

    // How many keys of an address table hash to each of a fixed number of
    // slots: a slot at zero says the table holds no address hashing there,
    // so that most questions about addresses the table does not hold are
    // answered without probing it (the tables here hold few keys, and the
    // edit log asks about every atom edited and every source it reads).
    // A count takes one byte, so that the slots stay in the nearest cache
    // between two catch-ups: a count that reaches its largest value stays
    // there (its slot then never says "absent", which is always true).
    class ADDRESS_COUNTS {
    public:
        ADDRESS_COUNTS() : m_counts(SLOTS, 0) {}
        void add(const void* address) {
            uint8_t& count = m_counts[slot(address)];
            if (count != STUCK) ++count;
        }
        void remove(const void* address) {
            uint8_t& count = m_counts[slot(address)];
            if (count != STUCK) --count;
        }
        bool may_hold(const void* address) const { return m_counts[slot(address)] != 0; }
        void clear() { std::fill(m_counts.begin(), m_counts.end(), uint8_t(0)); }

    private:
        static constexpr unsigned BITS = 12;
        static constexpr size_t SLOTS = size_t(1) << BITS;
        static constexpr uint8_t STUCK = 255;
        static size_t slot(const void* address) {
            return static_cast<size_t>(
                (static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)) * 0x9E3779B97F4A7C15ull) >>
                (64 - BITS));
        }
        std::vector<uint8_t> m_counts;
    };

    TEST m_test;
    ATOM_TEST m_atom_test;
    bool m_started = false;
    std::vector<CDB_ATOM_EDIT_ENTRY> m_log;
    // Work lists of catch_up, kept to spare allocations: each atom of the
    // log once, marked when its last entry is its destruction (or, once the
    // entries of changed atoms are out, when it is held).
    std::vector<CDB_ATOM_EDIT_ENTRY> m_atoms;
    ADDRESS_SET m_met;
    // The living atoms of m_atoms whose one entry ends a list, with that
    // list: the entry is kept when the atom's inputs still make it.
    std::vector<std::pair<CDB_ATOM_NODE*, size_t>> m_held;
    std::vector<std::pair<size_t, CDB_ATOM_ITERM*>> m_pending;
    std::vector<char> m_changed;
    std::vector<size_t> m_changed_lists;
    // Lists of list indexes kept per atom in an address table (lookups
    // only).  Most atoms are in one list: its index lies in the table's
    // slot itself, so that the catch-up reads no other memory to learn it.
    // Further indexes go to vectors of m_more, whose freed vectors are
    // reused, so that an atom edited again and again costs no allocation.
    class ATOM_LISTS {
    public:
        struct INDEXES {
            size_t first = 0;
            uint32_t count = 0;
            uint32_t more = 0;  // place in m_more of the indexes after the first (count > 1)
        };
        // The indexes kept for `atom`, null when none.  Valid until the
        // next add or erase.
        const INDEXES* find(const CDB_ATOM_NODE* atom) const;
        // Adds `index` to the indexes of `atom`.
        void add(const CDB_ATOM_NODE* atom, size_t index);
        // visit(index) for each index kept in `indexes`, in the order added.
        template <typename VISIT>
        void for_each(const INDEXES& indexes, VISIT visit) const {
            if (indexes.count == 0) return;
            visit(indexes.first);
            if (indexes.count > 1)
                for (size_t index : m_more[indexes.more]) visit(index);
        }
        void erase(const CDB_ATOM_NODE* atom);
        void clear();

    private:
        MEM_POINTER_MAP<const CDB_ATOM_NODE, INDEXES> m_place;
        ADDRESS_COUNTS m_counts;  // of m_place's keys
        std::vector<std::vector<size_t>> m_more;
        std::vector<uint32_t> m_free;
    };

    std::vector<LIST> m_lists;
    MEM_POINTER_MAP<const CDB_ATOM_OTERM, size_t> m_list_of_source;  // lookups only
    ADDRESS_COUNTS m_source_counts;                                   // of its keys
    // The lists whose source belongs to each atom.
    ATOM_LISTS m_lists_of_source_atom;
    // The lists each atom has an entry in (a list index may repeat).
    ATOM_LISTS m_lists_of_atom;
    // Work tables of place: the kept entries' places in their list, and the
    // new entries with the place each goes to.
    MEM_POINTER_MAP<const CDB_ATOM_ITERM, size_t> m_kept_at;
    std::vector<std::tuple<size_t, size_t, CDB_ATOM_ITERM*>> m_order;
};

#endif  // DB_RUVE_RUVE_FANOUT_FILTER_H
