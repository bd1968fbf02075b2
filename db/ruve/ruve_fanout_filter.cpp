#include "db/ruve/ruve_fanout_filter.h"

#include <algorithm>
#include <tuple>
#include <utility>

const RUVE_FANOUT_FILTER::ATOM_LISTS::INDEXES* RUVE_FANOUT_FILTER::ATOM_LISTS::find(const CDB_ATOM_NODE* atom) const {
    if (!m_counts.may_hold(atom)) return nullptr;
    return m_place.find(atom);
}

void RUVE_FANOUT_FILTER::ATOM_LISTS::add(const CDB_ATOM_NODE* atom, size_t index) {
    bool added = false;
    INDEXES* indexes = m_place.find_or_insert(atom, INDEXES(), &added);
    if (added) m_counts.add(atom);
    if (indexes->count == 0) {
        indexes->first = index;
    } else {
        if (indexes->count == 1) {
            if (!m_free.empty()) {
                indexes->more = m_free.back();
                m_free.pop_back();
            } else {
                indexes->more = static_cast<uint32_t>(m_more.size());
                m_more.emplace_back();
            }
        }
        m_more[indexes->more].push_back(index);
    }
    ++indexes->count;
}

void RUVE_FANOUT_FILTER::ATOM_LISTS::erase(const CDB_ATOM_NODE* atom) {
    INDEXES indexes;
    if (!m_place.erase(atom, &indexes)) return;
    m_counts.remove(atom);
    if (indexes.count > 1) {
        m_more[indexes.more].clear();
        m_free.push_back(indexes.more);
    }
}

void RUVE_FANOUT_FILTER::ATOM_LISTS::clear() {
    m_place.clear();
    m_counts.clear();
    m_more.clear();
    m_free.clear();
}

void RUVE_FANOUT_FILTER::ADDRESS_SET::start(size_t count) {
    size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    if (capacity > m_slots.size() || ++m_pass == 0) {
        // A larger table, or the pass numbers wrapped: every slot made empty.
        m_slots.assign(std::max(capacity, m_slots.size()), SLOT());
        m_pass = 1;
        m_shift = 64;
        for (size_t c = m_slots.size(); c > 1; c >>= 1) --m_shift;
    }
}

RUVE_FANOUT_FILTER::RUVE_FANOUT_FILTER(TEST test, ATOM_TEST atom_test)
    : m_test(std::move(test)), m_atom_test(std::move(atom_test)) {}

RUVE_FANOUT_FILTER::~RUVE_FANOUT_FILTER() { stop(); }

bool RUVE_FANOUT_FILTER::start() {
    if (m_started) return true;
    if (cdb_get_atom_edit_log()) return false;
    m_log.clear();
    cdb_set_atom_edit_log(&m_log);
    m_started = true;
    return true;
}

void RUVE_FANOUT_FILTER::stop() {
    if (!m_started) return;
    if (cdb_get_atom_edit_log() == &m_log) cdb_set_atom_edit_log(nullptr);
    m_started = false;
    m_log.clear();
    drop_all();
}

void RUVE_FANOUT_FILTER::drop_all() {
    m_lists.clear();
    m_list_of_source.clear();
    m_source_counts.clear();
    m_lists_of_source_atom.clear();
    m_lists_of_atom.clear();
}

const std::vector<RUVE_FANOUT_FILTER::FANOUT>* RUVE_FANOUT_FILTER::passing_fanouts(CDB_ATOM_OTERM* source) {
    if (!m_started || !source) return nullptr;
    catch_up();
    const size_t* found = m_list_of_source.find(source);
    size_t index = found ? *found : build(source);
    if (index >= m_lists.size()) return nullptr;
    return &m_lists[index].fanouts;
}

size_t RUVE_FANOUT_FILTER::build(CDB_ATOM_OTERM* source) {
    LIST list;
    list.source = source;
    CDB_ATOM_ITERM* next = nullptr;
    for (CDB_ATOM_ITERM* t = source->get_first_fanout(); t; t = next) {
        // A wide net's fanouts and their atoms lie far apart in memory: the
        // next fanout is fetched while this one's atom is read, and the
        // next atom before this one is tested.
        next = t->get_next_fanout();
        if (next) __builtin_prefetch(next);
        CDB_ATOM_NODE* node = t->get_my_node();
        // A term without an atom gets no stamps: its changes cannot be followed.
        if (!node) return m_lists.size();
        if (next) __builtin_prefetch(next->get_my_node());
        if (m_test(t)) list.fanouts.push_back({t, node});
    }
    const size_t index = m_lists.size();
    for (const FANOUT& f : list.fanouts) m_lists_of_atom.add(f.node, index);
    m_lists.push_back(std::move(list));
    if (m_list_of_source.insert(source, index)) m_source_counts.add(source);
    m_lists_of_source_atom.add(source->get_my_node(), index);
    return index;
}

template <typename VISIT>
void RUVE_FANOUT_FILTER::for_each_listed_input(const CDB_ATOM_NODE* atom, VISIT visit) {
    if (m_atom_test && !m_atom_test(atom)) return;
    for (CDB_ATOM_ITERM* t : atom->get_input_terms()) {
        CDB_ATOM_OTERM* source = t ? t->get_source() : nullptr;
        if (!source || !m_source_counts.may_hold(source)) continue;
        const size_t* found = m_list_of_source.find(source);
        if (!found) continue;
        if (m_test(t)) visit(*found, t);
    }
}

void RUVE_FANOUT_FILTER::catch_up() {
    if (m_log.empty()) return;
    if (m_lists.empty()) {
        m_log.clear();
        return;
    }
    // Each atom named once, by its last entry, with whether that entry is
    // its destruction (the address is then not to be read).  The order of
    // the atoms does not matter: every new entry finds its place from the
    // fanout list itself.
    m_atoms.clear();
    bool plain = true;
    for (const CDB_ATOM_EDIT_ENTRY& entry : m_log)
        if (!entry.atom || entry.destroyed) {
            plain = false;
            break;
        }
    if (plain) {
        // Without a destruction the log names each atom once: it is the list.
        m_atoms.swap(m_log);
    } else {
        // The last entry is the first one met walking the log backwards.
        m_met.start(m_log.size());
        // Edits alternate between a few atoms: an atom met one or two entries
        // later is not looked up again.
        const CDB_ATOM_NODE* later = nullptr;
        const CDB_ATOM_NODE* latest = nullptr;
        for (size_t i = m_log.size(); i-- > 0;) {
            const CDB_ATOM_EDIT_ENTRY& entry = m_log[i];
            if (!entry.atom) {
                // An edit of a term without an atom: nothing can be trusted.
                m_log.clear();
                drop_all();
                return;
            }
            if (entry.atom == latest || entry.atom == later) continue;
            later = latest;
            latest = entry.atom;
            if (m_met.insert(entry.atom)) m_atoms.push_back(entry);
        }
    }
    m_log.clear();

    m_changed.resize(m_lists.size(), 0);
    m_changed_lists.clear();
    auto note_changed = [this](size_t index) {
        if (m_changed[index]) return;
        m_changed[index] = 1;
        m_changed_lists.push_back(index);
    };

    // A list whose source's atom is gone goes with it (before the walk
    // below asks which sources are listed).
    if (!plain)
        for (const auto& a : m_atoms) {
            if (!a.destroyed) continue;
            const ATOM_LISTS::INDEXES* lists = m_lists_of_source_atom.find(a.atom);
            if (!lists) continue;
            m_lists_of_source_atom.for_each(*lists, [this](size_t index) {
                LIST& list = m_lists[index];
                if (!list.source) return;
                if (m_list_of_source.erase(list.source)) m_source_counts.remove(list.source);
                list.source = nullptr;
                list.fanouts.clear();
            });
            m_lists_of_source_atom.erase(a.atom);
        }

    // One walk over the changed atoms.  Their entries leave their lists; the
    // entries kept hold their places in the fanout lists.  A living atom
    // whose one entry ends its list is held instead: a register stamped
    // because its output gained a fanout (register reuse) keeps its entry,
    // which is then not taken out and placed again.  The inputs of the other
    // living changed atoms that a listed source drives and that pass the
    // test come back, each at its place: they only join m_pending here, so
    // that no list gains an entry before every entry to leave has left.
    m_held.clear();
    m_pending.clear();
    auto add_pending = [this, &note_changed](size_t index, CDB_ATOM_ITERM* t) {
        m_pending.push_back({index, t});
        note_changed(index);
    };
    for (const auto& a : m_atoms) {
        const CDB_ATOM_NODE* atom = a.atom;
        if (const ATOM_LISTS::INDEXES* lists = m_lists_of_atom.find(atom)) {
            if (!a.destroyed && lists->count == 1) {
                const LIST& list = m_lists[lists->first];
                if (list.source && !list.fanouts.empty() && list.fanouts.back().node == atom) {
                    m_held.push_back({a.atom, lists->first});
                    continue;
                }
            }
            m_lists_of_atom.for_each(*lists, [this, atom, &note_changed](size_t index) {
                LIST& list = m_lists[index];
                if (!list.source) return;
                list.fanouts.erase(std::remove_if(list.fanouts.begin(), list.fanouts.end(),
                                                  [atom](const FANOUT& f) { return f.node == atom; }),
                                   list.fanouts.end());
                note_changed(index);
            });
            m_lists_of_atom.erase(atom);
        }
        if (!a.destroyed) for_each_listed_input(atom, add_pending);
    }
    // A held entry stays when its input still reads the list's source and
    // passes.  Its place holds: every kept entry comes before it in the
    // fanout list, whether the input stayed where it was (the entry ended
    // the list) or was connected again since (at the fanout list's end,
    // after every input not edited since).  The atom's other inputs are
    // walked as above.
    for (const auto& h : m_held) {
        LIST& list = m_lists[h.second];
        bool kept = false;
        for_each_listed_input(h.first, [&](size_t index, CDB_ATOM_ITERM* t) {
            if (!kept && index == h.second && t == list.fanouts.back().iterm)
                kept = true;
            else
                add_pending(index, t);
        });
        if (!kept) {
            // The entry leaves: it is its list's last and its atom's only one.
            list.fanouts.pop_back();
            m_lists_of_atom.erase(h.first);
            note_changed(h.second);
        }
    }
    if (!m_pending.empty()) {
        // Grouped by list; the order within a list does not matter (place
        // finds each entry's place from the fanout list).  Mostly one entry.
        if (m_pending.size() > 1)
            std::sort(m_pending.begin(), m_pending.end(),
                      [](const std::pair<size_t, CDB_ATOM_ITERM*>& x, const std::pair<size_t, CDB_ATOM_ITERM*>& y) {
                          return x.first < y.first;
                      });
        for (size_t i = 0; i < m_pending.size();) {
            size_t j = i;
            while (j < m_pending.size() && m_pending[j].first == m_pending[i].first) ++j;
            place(m_pending[i].first, i, j);
            i = j;
        }
    }
    for (size_t index : m_changed_lists) m_changed[index] = 0;
}

void RUVE_FANOUT_FILTER::place(size_t index, size_t first, size_t last) {
    LIST& list = m_lists[index];
    // The place of each kept entry, made when first asked: a new connection
    // joins the end of its source's fanout list, so that most new entries
    // have nothing after them to look up.
    MEM_POINTER_MAP<const CDB_ATOM_ITERM, size_t>& kept_at = m_kept_at;
    bool indexed = false;
    // Each new entry goes before the first kept entry that follows it in the
    // fanout list; new entries before the same kept entry, the farther from
    // it the earlier.
    std::vector<std::tuple<size_t, size_t, CDB_ATOM_ITERM*>>& order = m_order;
    order.clear();
    for (size_t k = first; k < last; ++k) {
        CDB_ATOM_ITERM* p = m_pending[k].second;
        size_t distance = 0;
        size_t before = list.fanouts.size();
        for (CDB_ATOM_ITERM* t = p->get_next_fanout(); t; t = t->get_next_fanout()) {
            ++distance;
            if (!indexed) {
                kept_at.clear();
                kept_at.reserve(list.fanouts.size());
                for (size_t i = 0; i < list.fanouts.size(); ++i) kept_at.insert(list.fanouts[i].iterm, i);
                indexed = true;
            }
            if (const size_t* at = kept_at.find(t)) {
                before = *at;
                break;
            }
        }
        order.emplace_back(before, ~distance, p);
    }
    std::sort(order.begin(), order.end());
    if (std::get<0>(order.front()) == list.fanouts.size()) {
        // Every new entry follows every kept one: appended in that order.
        for (const auto& entry : order) {
            CDB_ATOM_ITERM* t = std::get<2>(entry);
            list.fanouts.push_back({t, t->get_my_node()});
            m_lists_of_atom.add(t->get_my_node(), index);
        }
        return;
    }
    std::vector<FANOUT> merged;
    merged.reserve(list.fanouts.size() + order.size());
    size_t next = 0;
    for (size_t i = 0; i <= list.fanouts.size(); ++i) {
        for (; next < order.size() && std::get<0>(order[next]) == i; ++next) {
            CDB_ATOM_ITERM* t = std::get<2>(order[next]);
            merged.push_back({t, t->get_my_node()});
            m_lists_of_atom.add(t->get_my_node(), index);
        }
        if (i < list.fanouts.size()) merged.push_back(list.fanouts[i]);
    }
    list.fanouts.swap(merged);
}
