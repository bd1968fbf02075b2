// Register retiming: the bookkeeping of one register move (its containers,
// the commit in a fixed order, criticality and mobility queries) and the
// netlist primitives the family classes build their edits from.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_retiming.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"

namespace {

// The compiler setting that keeps a clock enable from being turned into logic.
const int CLOCK_ENABLE_LOGIC_ASSIGNMENT = 373;

bool is_register_or_mac(RUVE_NET_UTIL* net_util, const CDB_ATOM_NODE* node) {
    return node && ((net_util && net_util->is_ff(node)) || node->is_mac_mult() || node->is_mac_out());
}

// The boolean setting 373 on the instance: -1 not set, 0 off, 1 on.
int clock_enable_assignment(const HDB_INSTANCE_NAME* name) {
    HDB_BOOL_OPTION* option = name ? HDB_BOOL_OPTION::get_bool_option(name, CLOCK_ENABLE_LOGIC_ASSIGNMENT) : nullptr;
    if (!option) return -1;
    return option->parse_on_off_value() ? 1 : 0;
}

// Empties each container that holds something.
template <class... CONTAINERS>
void clear_unless_empty(CONTAINERS&... containers) {
    ((containers.empty() ? void() : containers.clear()), ...);
}

}  // namespace

// ---------------------------------------------------------------------------
// Move bookkeeping
// ---------------------------------------------------------------------------

void RUVE_RETIMING::init_retiming_move() {
    // Most pushes stop before they fill anything: only the containers in use
    // are emptied (an empty one holds nothing to forget).
    clear_unless_empty(m_new_reg_iterms_1, m_new_reg_iterms_2, m_regs_to_remove, m_reg_iterms, m_tmp_reg_iterms_1,
                       m_tmp_reg_iterms_2, m_tmp_regs_to_remove, m_reconnect_iterms, m_forward_pushed_iterms,
                       m_oterm_regs, m_mac_input_unpacks, m_inverted_nodes, m_nt_sources, m_carry_chain_done_nodes,
                       m_unpacked_mac_iterms);
    // The duplicates of a synchronous-load push serve the commit that made
    // them; kept longer, the map would outlive atoms that later moves or a
    // restored netlist state delete.
    clear_unless_empty(m_node_to_duplicate_map);
    // Most moves stop before they are named: the name is written only when
    // a named move left another.
    constexpr std::string_view NO_OPERATION = "NOPE";
    if (std::string_view(m_nt_operation_name) != NO_OPERATION) m_nt_operation_name.assign(NO_OPERATION);
    m_fsyn_nt_op_type = RUVE_NT_TYPE_MAX;
    m_move_register_age = -1;
}

void RUVE_RETIMING::set_operation_name(const char* what, int id) {
    // "<what> across <id>", made in one piece: a short name is written into
    // the kept string at once.
    constexpr std::string_view ACROSS = " across <";
    const std::string_view prefix(what);
    char text[64];
    if (prefix.size() + ACROSS.size() + 16 > sizeof text) {
        m_nt_operation_name.assign(prefix);
        m_nt_operation_name.append(ACROSS);
        m_nt_operation_name.append(std::to_string(id));
        m_nt_operation_name.push_back('>');
        return;
    }
    char* end = std::copy(prefix.begin(), prefix.end(), text);
    end = std::copy(ACROSS.begin(), ACROSS.end(), end);
    end = std::to_chars(end, end + 12, id).ptr;
    *end++ = '>';
    m_nt_operation_name.assign(text, static_cast<size_t>(end - text));
}

void RUVE_RETIMING::fini_retiming_move() {
    for (const RETIME_MAC_INPUT_UNPACK& unpack : m_mac_input_unpacks) unpack_mac_input_register(unpack.mac, unpack.port);
    if (m_retime_backwards) {
        // Copies: the family operations may touch the sets they come from.
        // Copied in the sets' order into one array each (a copy of a set
        // would allocate every element); the arrays are the members' (taken
        // out while in use), so that their memory serves every move.
        std::vector<CDB_ATOM_NODE*> removals;
        removals.swap(m_commit_removals);
        removals.assign(m_regs_to_remove.begin(), m_regs_to_remove.end());
        for (CDB_ATOM_NODE* node : removals) use_m_fsyn_cdb_interface_remove_register(node);
        removals.clear();
        m_commit_removals.swap(removals);
        std::vector<RETIME_ITERM> insertions;
        insertions.swap(m_commit_insertions);
        insertions.assign(m_new_reg_iterms_1.begin(), m_new_reg_iterms_1.end());
        for (const RETIME_ITERM& ri : insertions) insert_register(ri);
        insertions.assign(m_new_reg_iterms_2.begin(), m_new_reg_iterms_2.end());
        for (const RETIME_ITERM& ri : insertions) {
            insert_register(ri);
            m_reg_iterms.erase(ri.iterm);
        }
        insertions.clear();
        m_commit_insertions.swap(insertions);
    } else {
        const std::vector<CDB_ATOM_ITERM*> reconnects(m_reconnect_iterms.begin(), m_reconnect_iterms.end());
        for (CDB_ATOM_ITERM* iterm : reconnects) {
            if (!iterm) {
                RUVE_INTERNAL_ERROR("iterm");
                continue;
            }
            connect_to_reg_source(iterm);
        }
        const std::vector<std::pair<CDB_ATOM_OTERM*, RETIME_REG>> oterm_regs(m_oterm_regs.begin(), m_oterm_regs.end());
        for (const auto& entry : oterm_regs) {
            if (!entry.first) {
                RUVE_INTERNAL_ERROR("oterm");
                continue;
            }
            insert_register_on_oterm(entry.first, entry.second);
        }
    }
    for (const RETIME_MAC_INPUT_UNPACK& unpack : m_mac_input_unpacks) delete_mac_input_register(unpack.mac, unpack.port);
}

void RUVE_RETIMING::log_multiple_source_operation(const CDB_ATOM_NODE* node, RUVE_NT_OP_TYPE_ENUM type) {
    if (!RUVE_CHECK(node)) return;
    // Asked of the API each time: a restored state replaces the tracker.
    RUVE_NT* tracker = m_api ? m_api->m_fsyn_nt : nullptr;
    if (!tracker) {
        RUVE_INTERNAL_ERROR("m_fsyn_nt");
        return;
    }
    const RUVE_NT_OP_TYPE_ENUM op_type =
        m_fsyn_nt_op_type != RUVE_NT_TYPE_MAX ? static_cast<RUVE_NT_OP_TYPE_ENUM>(m_fsyn_nt_op_type) : type;
    tracker->log_new_operation(&m_nt_sources, RUVE_NT_NODE_ID(node->get_id(), 0), op_type, m_nt_operation_name);
}

double RUVE_RETIMING::read_sorted_ratio(CDB_ATOM_ITERM* iterm, RUVE_TIMING::SLACK_RATIO_READER* ratios) {
    const double ratio = ratios->get(iterm);
    if (m_sorted_ratios_recording)
        record_sorted_verdict(iterm->get_my_node_id(), iterm->get_position(), ratio <= m_slack_ratio_threshold);
    return ratio;
}

void RUVE_RETIMING::size_topo_state(int last) {
    const size_t span = static_cast<size_t>(std::max<long long>(static_cast<long long>(last) - m_topo_base, 0)) + 1;
    const size_t atoms = m_netlist ? m_netlist->size() : 0;
    m_topo_sparse = span > 8 * atoms + (size_t(1) << 20);
    m_topo_sparse_state.clear();
    if (m_topo_sparse)
        std::vector<uint8_t>().swap(m_topo_state);
    else
        m_topo_state.assign(span, 0);
}

uint8_t& RUVE_RETIMING::topo_state_of(int id) {
    if (m_topo_sparse) return m_topo_sparse_state[id];
    if (id < m_topo_base) {
        // An atom below the table's first id (the table was sized for
        // another netlist, or none): the table is moved up to start at it.
        m_topo_state.insert(m_topo_state.begin(), static_cast<size_t>(m_topo_base - id), 0);
        m_topo_base = id;
    }
    const size_t index = topo_index(id);
    if (index >= m_topo_state.size()) m_topo_state.resize(index + 1, 0);
    return m_topo_state[index];
}

void RUVE_RETIMING::do_topological_sort(const CDB_ATOM_NODE* root) {
    if (!RUVE_CHECK(root)) return;
    // The state of an atom id, the table grown for an atom made since it was sized.
    auto state_of = [this](const CDB_ATOM_NODE* node) -> uint8_t& { return topo_state_of(node->get_id()); };
    // get_slack_ratio, with the timing layer's state looked at once per walk
    // (the netlist sort's reader, else one made at the first ratio asked:
    // many walks ask none).
    std::optional<RUVE_TIMING::SLACK_RATIO_READER> own_ratios;
    RUVE_TIMING::SLACK_RATIO_READER* ratios = m_walk_reader;
    auto ratio_of = [&](CDB_ATOM_ITERM* iterm) {
        if (!iterm->is_connected() || m_new_iterms.contains(iterm)) return 1.0;
        if (!m_timing) return get_slack_ratio(iterm);
        if (!ratios) ratios = &own_ratios.emplace(m_timing);
        return read_sorted_ratio(iterm, ratios);
    };
    std::vector<CDB_ATOM_NODE*>& stack = m_topo_stack;
    stack.clear();
    stack.push_back(const_cast<CDB_ATOM_NODE*>(root));
    while (!stack.empty()) {
        CDB_ATOM_NODE* node = stack.back();
        uint8_t& state = state_of(node);
        if (state == 0) {
            state = 1;
            // Pushed in reverse, so that the first output's first fanout is
            // walked first, as a recursive walk would.
            const CDB_OTERM_TABLE& oterms = node->get_output_terms();
            for (auto o = oterms.rbegin(); o != oterms.rend(); ++o) {
                if (!*o) continue;
                for (CDB_ATOM_ITERM* fanout = (*o)->get_last_fanout(); fanout; fanout = fanout->get_prev_fanout()) {
                    CDB_ATOM_NODE* next = fanout->get_my_node();
                    if (!next) continue;
                    // The id from the term: the atom is read only when walked.
                    if (topo_state_of(fanout->get_my_node_id()) != 0) continue;
                    if (ratio_of(fanout) <= m_slack_ratio_threshold) stack.push_back(next);
                }
            }
        } else if (state == 1) {
            m_topo_order.push_back(node);
            state = 2;
            stack.pop_back();
        } else {
            stack.pop_back();
        }
    }
}

namespace {

// What the netlist sort's walk does with a gathered fanout (m_topo_link_kinds):
// nothing when the kind is 0 (no atom, or a ratio of 1.0 above the threshold).
enum : uint8_t {
    TOPO_LINK_FOLLOW = 1,   // followed when its atom is not reached yet
    TOPO_LINK_HELD = 2,     // its ratio came from the timing index: counted and kept when asked
    TOPO_LINK_ASK = 4,      // its ratio is asked of the reader when the walk gets there
    TOPO_LINK_PENDING = 8,  // while gathering: the index is asked next
};

// Cache hints for the part of a term a walk along a fanout list reads (its
// first 40 bytes, which may cross a line).
void prefetch_fanout_term(const CDB_ATOM_ITERM* term) {
    tdb_prefetch(term);
    tdb_prefetch(reinterpret_cast<const char*>(term) + 39);
}

// The same for the part of an output the gathering reads (its last fanout
// and its number of fanouts, in its first 44 bytes).
void prefetch_fanout_list(const CDB_ATOM_OTERM* oterm) {
    tdb_prefetch(oterm);
    tdb_prefetch(reinterpret_cast<const char*>(oterm) + 43);
}

}  // namespace

bool RUVE_RETIMING::gather_fanouts() {
    const size_t ids = m_topo_state.size();
    if (m_topo_atoms_size < ids) {
        // Left uninitialised; room for ids made before the next sort.
        m_topo_atoms_size = ids + ids / 4;
        m_topo_atoms.reset(new TOPO_ATOM[m_topo_atoms_size]);
    }
    m_topo_listed_bits.assign((ids + 63) / 64, 0);
    auto listed = [this](size_t id) { return (m_topo_listed_bits[id / 64] >> (id % 64)) & 1; };
    for (const TOPO_LISTED& atom : m_topo_listed) {
        const size_t id = topo_index(atom.id);
        if (id >= ids || listed(id)) return false;
        m_topo_listed_bits[id / 64] |= uint64_t(1) << (id % 64);
    }
    // A walk along one fanout list is a chain of dependent reads that mostly
    // miss the cache: the lists of several outputs are walked at once, one
    // term of each in turn, each term hinted a turn before it is read.  Every
    // output knows its number of fanouts, so that its place in the table is
    // known before its list is walked.
    struct CHAIN {
        CDB_ATOM_ITERM* term;
        size_t slot;
        int left;
    };
    constexpr size_t CHAINS = 24;
    CHAIN chains[CHAINS];
    size_t active = 0;
    bool broken = false;
    size_t links = 0;
    // Room for about as many fanouts as a netlist of LUTs has (the tables
    // grow when there are more): the tables are not written when they grow,
    // so that only the part used is ever touched.
    const size_t room = 4 * m_topo_listed.size();
    if (m_topo_links.size() < room) {
        m_topo_links.resize(room);
        m_topo_link_kinds.resize(room);
    }
    const bool new_terms = !m_new_iterms.empty();
    const uint8_t unit_kind = 1.0 <= m_slack_ratio_threshold ? TOPO_LINK_FOLLOW : 0;
    // A term at a place in its atom's table carries the atom's id: a listed
    // id is that of the listed atom (ids are not repeated).
    auto take = [&](CDB_ATOM_ITERM* term, size_t slot) {
        TDC_TERM_READ& link = m_topo_links[slot];
        uint8_t& kind = m_topo_link_kinds[slot];
        const int id = term->get_my_node_id();
        const int position = term->get_position();
        link = {nullptr, id, position};
        kind = 0;
        if (!term->get_my_node()) return;
        if (position < 0 || topo_index(id) >= ids || !listed(topo_index(id))) {
            broken = true;
            return;
        }
        // get_slack_ratio's 1.0, neither counted nor kept.
        if (!term->is_connected() || (new_terms && m_new_iterms.contains(term))) {
            kind = unit_kind;
            return;
        }
        link.iterm = term;
        kind = TOPO_LINK_PENDING;
    };
    // Every chain in flight takes its next term.
    auto turn = [&] {
        for (size_t c = 0; c < active;) {
            CHAIN& chain = chains[c];
            CDB_ATOM_ITERM* term = chain.term;
            take(term, chain.slot++);
            chain.term = term->get_prev_fanout();
            if (--chain.left == 0 || !chain.term) {
                if (chain.left != 0 || chain.term) broken = true;
                chains[c] = chains[--active];
                continue;
            }
            prefetch_fanout_term(chain.term);
            ++c;
        }
    };
    // The output tables are hinted 2 * AHEAD atoms before they are read, the
    // outputs AHEAD atoms before.
    constexpr size_t AHEAD = 16;
    const size_t atoms = m_topo_listed.size();
    for (size_t i = 0; i < atoms && !broken; ++i) {
        if (i + 2 * AHEAD < atoms) tdb_prefetch(m_topo_listed[i + 2 * AHEAD].oterms);
        if (i + AHEAD < atoms) {
            const TOPO_LISTED& ahead = m_topo_listed[i + AHEAD];
            for (int o = 0; o < ahead.count; ++o)
                if (ahead.oterms[o]) prefetch_fanout_list(ahead.oterms[o]);
        }
        const TOPO_LISTED& atom = m_topo_listed[i];
        TOPO_ATOM& gathered = m_topo_atoms[topo_index(atom.id)];
        gathered.node = atom.node;
        gathered.first = static_cast<uint32_t>(links);
        for (int o = atom.count - 1; o >= 0; --o) {
            const CDB_ATOM_OTERM* oterm = atom.oterms[o];
            if (!oterm) continue;
            CDB_ATOM_ITERM* last = oterm->get_last_fanout();
            const int fanouts = oterm->get_number_of_fanout();
            if (!last || fanouts <= 0) {
                if (last || fanouts != 0) broken = true;
                continue;
            }
            while (active == CHAINS) turn();
            if (links + static_cast<size_t>(fanouts) > m_topo_links.size()) {
                const size_t size = std::max(links + static_cast<size_t>(fanouts), 2 * m_topo_links.size());
                m_topo_links.resize(size);
                m_topo_link_kinds.resize(size);
            }
            chains[active++] = {last, links, fanouts};
            prefetch_fanout_term(last);
            links += static_cast<size_t>(fanouts);
        }
        if (links > UINT32_MAX) broken = true;
        gathered.count = static_cast<uint32_t>(links - gathered.first);
    }
    while (active > 0) turn();
    if (broken) return false;
    m_topo_link_count = links;
    // The ratios the walk will ask for, from the index where it holds them.
    if (m_topo_link_ratios.size() < links) m_topo_link_ratios.resize(m_topo_links.size());
    m_walk_reader->peek(m_topo_links.data(), links, m_topo_link_ratios.data());
    const double threshold = m_slack_ratio_threshold;
    for (size_t j = 0; j < links; ++j) {
        uint8_t& kind = m_topo_link_kinds[j];
        if (kind != TOPO_LINK_PENDING) continue;
        const double ratio = m_topo_link_ratios[j];
        if (std::isnan(ratio))
            kind = TOPO_LINK_ASK;
        else
            kind = TOPO_LINK_HELD | (ratio <= threshold ? TOPO_LINK_FOLLOW : 0);
    }
    return true;
}

bool RUVE_RETIMING::sort_gathered_fanouts() {
    m_topo_link_count = 0;
    if (!m_walk_reader || !m_walk_reader->reads_index() || !gather_fanouts()) return false;
    const double threshold = m_slack_ratio_threshold;
    int held = 0;
    std::vector<int>& stack = m_topo_id_stack;
    for (const TOPO_LISTED& root : m_topo_listed) {
        if (m_topo_state[topo_index(root.id)] != 0) continue;
        // do_topological_sort(root) over the gathered fanouts.
        stack.clear();
        stack.push_back(root.id);
        while (!stack.empty()) {
            const size_t id = topo_index(stack.back());
            uint8_t& state = m_topo_state[id];
            if (state == 0) {
                state = 1;
                const TOPO_ATOM& atom = m_topo_atoms[id];
                const size_t end = size_t(atom.first) + atom.count;
                for (size_t j = atom.first; j < end; ++j) {
                    const uint8_t kind = m_topo_link_kinds[j];
                    if (kind == 0) continue;
                    const TDC_TERM_READ& link = m_topo_links[j];
                    if (m_topo_state[topo_index(link.atom_id)] != 0) continue;
                    bool follow = kind & TOPO_LINK_FOLLOW;
                    if (kind & TOPO_LINK_ASK) {
                        follow = read_sorted_ratio(const_cast<CDB_ATOM_ITERM*>(link.iterm), m_walk_reader) <= threshold;
                    } else if (kind & TOPO_LINK_HELD) {
                        ++held;
                        if (m_sorted_ratios_recording) record_sorted_verdict(link.atom_id, link.position, follow);
                    }
                    if (follow) stack.push_back(link.atom_id);
                }
            } else if (state == 1) {
                m_topo_order.push_back(m_topo_atoms[id].node);
                state = 2;
                stack.pop_back();
            } else {
                stack.pop_back();
            }
        }
    }
    m_walk_reader->count_index_reads(held);
    return true;
}

void RUVE_RETIMING::sort_netlist_topologically() {
    // The tables by id cover the ids of the netlist's atoms, from the
    // smallest to the largest: ids only grow, so that in a process that has
    // built and freed other netlists (or atoms) before they start far above
    // zero and stop far below the largest id given out.  One walk down the
    // node list finds them and notes what the gathering needs of each atom.
    m_topo_listed.clear();
    int min_id = INT_MAX;
    int max_id = -1;
    if (m_netlist) {
        m_topo_listed.reserve(m_netlist->size());
        for (CDB_ATOM_NODE* node : *m_netlist) {
            const int id = node->get_id();
            min_id = std::min(min_id, id);
            max_id = std::max(max_id, id);
            const CDB_OTERM_TABLE& oterms = node->get_output_terms();
            m_topo_listed.push_back({node, oterms.data(), static_cast<int>(oterms.size()), id});
        }
    } else if (m_api) {
        max_id = m_api->get_max_atom_id();
    }
    m_topo_base = std::max(std::min(min_id, max_id), 0);
    size_topo_state(max_id);
    m_topo_order.clear();
    if (!RUVE_CHECK(m_netlist)) return;
    m_topo_order.reserve(m_netlist->size());
    // The walk asks about most connections of the netlist: the timing index
    // learns them all at once, in node list order, when it is out of date.
    if (m_timing) RUVE_TIMING::SLACK_RATIO_READER(m_timing).prepare_walk(m_netlist);
    // The verdicts the walk reads are kept only when it reads them from the
    // timing (without it every read reports).
    m_sorted_ratios_valid = false;
    m_sorted_ratios_recording = m_timing != nullptr && !m_topo_sparse;
    if (m_sorted_ratios_recording) {
        m_sorted_ratios_base = m_topo_base;
        m_sorted_ratios.assign(m_topo_state.size(), 0);
    }
    // One reader for the walks from every atom (nothing in them changes what
    // it looks at when made).
    std::optional<RUVE_TIMING::SLACK_RATIO_READER> reader;
    if (m_timing) reader.emplace(m_timing);
    WALK_READER_SCOPE scope(&m_walk_reader, reader ? &*reader : nullptr);
    if (m_topo_sparse || !sort_gathered_fanouts()) {
        // The plain walks may reach atoms out of the node list (through the
        // fanouts of listed ones): their tables cover every id the netlist
        // has held, up to the largest given out.
        const int given = m_api ? m_api->get_max_atom_id() : 0;
        m_topo_base = std::max(std::min(m_netlist->get_min_atom_id(), given), 0);
        size_topo_state(given);
        if (m_topo_sparse) m_sorted_ratios_recording = false;
        if (m_sorted_ratios_recording) {
            m_sorted_ratios_base = m_topo_base;
            m_sorted_ratios.assign(m_topo_state.size(), 0);
        }
        for (CDB_ATOM_NODE* node : *m_netlist) {
            if (!node) continue;
            if (topo_state_of(node->get_id()) != 0) continue;
            do_topological_sort(node);
        }
    }
    if (m_sorted_ratios_recording) {
        m_sorted_ratios_recording = false;
        m_sorted_ratios_valid = true;
        m_sorted_ratios_edits = cdb_netlist_edits;
        m_sorted_ratios_timing_writes = tdb_edge_timing_writes;
        m_sorted_ratios_threshold = m_slack_ratio_threshold;
    }
}

void RUVE_RETIMING::update_mobility(CDB_ATOM_NODE* node) {
    if (!m_skew_mode) return;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    if (!m_net_util || !m_net_util->is_ff(node)) RUVE_INTERNAL_ERROR("m_fsyn_api->get_fsyn_net_util()->is_ff(node)");
    if (!m_opt_skew) return;
    CDB_ATOM_ITERM* data = node->get_input_term_by_type(DB_REGIN, 0);
    if (data && data->is_connected() && data->get_source()) {
        for (CDB_ATOM_ITERM* sibling = data->get_source()->get_first_fanout(); sibling;
             sibling = sibling->get_next_fanout())
            if (is_register_or_mac(m_net_util, sibling->get_my_node()))
                m_opt_skew->reset_bwd_mobility(sibling->get_my_node());
    }
    CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT, 0);
    for (CDB_ATOM_ITERM* fanout = regout ? regout->get_first_fanout() : nullptr; fanout;
         fanout = fanout->get_next_fanout()) {
        CDB_ATOM_NODE* successor = fanout->get_my_node();
        if (!successor) continue;
        for (CDB_ATOM_ITERM* input : successor->get_input_terms()) {
            if (!input || !input->is_connected() || !input->get_source()) continue;
            CDB_ATOM_NODE* driver = input->get_source()->get_my_node();
            if (is_register_or_mac(m_net_util, driver)) m_opt_skew->reset_fwd_mobility(driver);
        }
    }
}

long long RUVE_RETIMING::smallest_slack_of_node(CDB_ATOM_NODE* node) {
    long long smallest = INT_MAX;
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        if (!oterm) continue;
        for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
            smallest = std::min<long long>(smallest, get_slack(fanout));
    }
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
        if (iterm && iterm->is_connected()) smallest = std::min<long long>(smallest, get_slack(iterm));
    return smallest;
}

bool RUVE_RETIMING::is_node_critical_by_slack(CDB_ATOM_NODE* node, bool use_guardband) {
    if (!RUVE_CHECK(node)) return false;
    bool connected = false;
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms())
        if (oterm && oterm->has_fanout()) connected = true;
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
        if (iterm && iterm->is_connected()) connected = true;
    if (!connected) return false;
    // 64 bits: a slack of INT_MAX less a negative guard band must not wrap.
    long long slack = smallest_slack_of_node(node);
    if (use_guardband && RUVE_CHECK(m_timing)) slack -= m_timing->get_absolute_guardband_slack();
    return slack <= 0;
}

int RUVE_RETIMING::get_slack(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return INT_MAX;
    if (m_new_iterms.contains(iterm)) return m_max_critical_slack / 2;
    return RUVE_CHECK(m_timing) ? m_timing->get_slack_of_connection(iterm) : INT_MAX;
}

double RUVE_RETIMING::get_slack_ratio(CDB_ATOM_ITERM* iterm) {
    if (!iterm || !iterm->is_connected() || m_new_iterms.contains(iterm)) return 1.0;
    return RUVE_CHECK(m_timing) ? m_timing->get_slack_ratio_of_connection(iterm) : 1.0;
}

bool RUVE_RETIMING::is_connected_and_critical(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    return any_connected_and_critical(node, &port, 1);
}

bool RUVE_RETIMING::sorted_verdict_says_critical(const CDB_ATOM_NODE* node, const DB_INPUT_PORT_TYPE* ports,
                                                 int count) const {
    const size_t id = sorted_ratios_index(node->get_id());
    if (id >= m_sorted_ratios.size()) return false;
    const uint32_t critical = static_cast<uint32_t>(m_sorted_ratios[id] >> 32);
    if (critical == 0) return false;
    // A critical verdict at slot s was read from the connected term at
    // position s; nothing has edited the netlist since, so that term is still
    // there, and get_input_term_by_type answers a fixed port with its slot's
    // term whenever the slot holds one.
    const CDB_PORT_SET& slots = *node->get_class_info().ports;
    for (int k = 0; k < count; ++k) {
        if (ports[k] < 0 || ports[k] >= DB_MAX_INPUT_PORT_TYPE) return false;
        const unsigned short slot = slots.fixed_input_slot(ports[k]);
        if (slot < 32 && (critical & (uint32_t(1) << slot))) return true;
    }
    return false;
}

bool RUVE_RETIMING::any_connected_and_critical(CDB_ATOM_NODE* node, const DB_INPUT_PORT_TYPE* ports, int count) {
    if (!RUVE_CHECK(node)) return false;
    // Port by port, in the order given, with one reader (the walk's, else
    // one made at the first ratio asked: cells with few connected inputs ask
    // none or one).
    std::optional<RUVE_TIMING::SLACK_RATIO_READER> own_ratios;
    RUVE_TIMING::SLACK_RATIO_READER* ratios = m_walk_reader;
    if (m_sorted_ratios_in_use && sorted_verdict_says_critical(node, ports, count)) return true;
    for (int k = 0; k < count; ++k) {
        const DB_INPUT_PORT_TYPE port = ports[k];
        if (port < 0 || port >= DB_MAX_INPUT_PORT_TYPE) {
            RUVE_INTERNAL_ERROR("port_type >= 0 && port_type < DB_MAX_INPUT_PORT_TYPE");
            continue;
        }
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
        if (!iterm || !iterm->is_connected() || m_new_iterms.contains(iterm)) continue;
        if (m_sorted_ratios_in_use) {
            // The verdict the netlist sort read, when it read this input.
            const int position = iterm->get_position();
            const size_t id = sorted_ratios_index(iterm->get_my_node_id());
            if (position >= 0 && position < 32 && id < m_sorted_ratios.size()) {
                const uint64_t verdicts = m_sorted_ratios[id];
                if (verdicts & (uint64_t(1) << position)) {
                    if (verdicts & (uint64_t(1) << (32 + position))) return true;
                    continue;
                }
            }
        }
        // get_slack_ratio's answer; the reader takes it straight from the
        // timing index when that holds it.
        double ratio;
        if (!m_timing) {
            ratio = get_slack_ratio(iterm);
        } else {
            if (!ratios) ratios = &own_ratios.emplace(m_timing);
            ratio = ratios->get(iterm);
        }
        if (ratio <= m_slack_ratio_threshold) return true;
    }
    return false;
}

bool RUVE_RETIMING::backward_push_get_first_fanout_reg_at_oterm(CDB_ATOM_OTERM* oterm, RETIME_REG* reg,
                                                                bool check_slack, FANOUT_REGISTER* found) {
    if (found) found->fanout = nullptr;
    if (!oterm || !oterm->has_fanout()) return false;
    // The walk reads the fanout list in place: nothing below edits connections.
    for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
        if (!RUVE_NET_UTIL::is_connected(fanout)) RUVE_INTERNAL_ERROR("m_net_util->is_connected (fiterm)");
        if (backward_push_never_gets_reg(fanout)) continue;
        const unsigned long lines_before = found ? RUVE_DEBUG.get_lines_written() : 0;
        const size_t errors_before = found ? MSG_INTERNAL_ERROR::reports().size() : 0;
        CDB_ATOM_OTERM* reg_out = backward_push_get_reg(fanout, reg, true);
        if (!reg_out) continue;
        CDB_ATOM_NODE* reg_node = reg_out->get_my_node();
        if (m_regs_to_remove.contains(reg_node) || m_new_registers.contains(reg_node)) continue;
        if (found && RUVE_DEBUG.get_lines_written() == lines_before &&
            MSG_INTERNAL_ERROR::reports().size() == errors_before) {
            found->fanout = fanout;
            found->regout = reg_out;
            found->reg = *reg;
        }
        if (m_skew_mode) return true;
        if (check_slack && oslack_less_islack(reg_node, -m_push_slack_margin, false)) {
            RUVE_DEBUG.msg(100, "MAC: Not enough output slack on register to warrant backward push");
            return false;
        }
        if (!m_greedy) return true;
        return !oslack_less_islack(reg_node, 0.0, false);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Node creation and deletion
// ---------------------------------------------------------------------------

void RUVE_RETIMING::create_node(CDB_ATOM_NODE* loc_node, CDB_ATOM_NODE* new_node) {
    const bool loc_ok = RUVE_CHECK(loc_node);
    const bool new_ok = RUVE_CHECK(new_node);
    if (!loc_ok || !new_ok || !RUVE_CHECK(m_api)) return;
    // Asked of the API each time: a restored state replaces the chip map.
    RUVE_CHIP_MAP* chip_map = m_api->get_fsyn_chip_map();
    RUVE_LOC loc;
    const bool placed = chip_map && chip_map->get_node_location(loc_node->get_id(), &loc) &&
                        loc.x_loc != RUVE_OPEN && loc.y_loc != RUVE_OPEN;
    if (!placed) {
        // No location is recorded: the chip map refuses an all-open one.
        RUVE_INTERNAL_ERROR("x_loc != RUVE_OPEN && y_loc != RUVE_OPEN");
    } else {
        RUVE_LOC new_loc;
        new_loc.x_loc = loc.x_loc == 0 ? 1 : loc.x_loc;
        if (new_loc.x_loc + 1 == chip_map->get_width()) new_loc.x_loc = chip_map->get_width() - 2;
        new_loc.y_loc = loc.y_loc == 0 ? 1 : loc.y_loc;
        if (new_loc.y_loc + 1 == chip_map->get_height()) new_loc.y_loc = chip_map->get_height() - 2;
        chip_map->set_node_location(new_node->get_id(), new_loc);
    }
    m_api->insert_atom(new_node, loc_node, RUVE_RDB_TABLE_ACTION_RETIMED, DB_MAX_OUTPUT_PORT_TYPE, true, nullptr);
    m_valid_nodes.insert(new_node);
    ++m_nodes_created;
}

void RUVE_RETIMING::delete_node(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_api)) return;
    if (!m_valid_nodes.erase(node)) RUVE_INTERNAL_ERROR("m_valid_nodes.find(node)");
    m_freed_since_listing.insert(node);
    // The atom is freed: no working set may keep its address.
    m_nodes_to_demux.erase(node);
    m_inverted_nodes.erase(node);
    m_new_registers.erase(node);
    m_nodes_to_split.erase(node);
    m_removed_registers.erase(node);
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
        if (iterm) m_new_iterms.erase(iterm);
    m_api->delete_atom(node);
    ++m_nodes_deleted;
}

// ---------------------------------------------------------------------------
// Input rewiring
// ---------------------------------------------------------------------------

void RUVE_RETIMING::disconnect(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util)) return;
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
}

void RUVE_RETIMING::clear_register_only_inputs(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return;
    static const DB_INPUT_PORT_TYPE register_only[] = {DB_SYNCH_DATA,  DB_SYNCH_LOAD,  DB_CLOCK_ENABLE, DB_CLEAR,
                                                       DB_SYNCH_CLEAR, DB_ASYNCH_LOAD, DB_ASYNCH_DATA};
    for (DB_INPUT_PORT_TYPE port : register_only) {
        CDB_ATOM_ITERM* iterm = node->has_input_port(port) ? node->get_input_term_by_type(port, 0) : nullptr;
        if (!iterm || !iterm->is_connected() || node->does_iterm_feed_logic_output(iterm)) continue;
        disconnect_and_remove_boundary_port(iterm);
    }
}

void RUVE_RETIMING::disconnect_and_remove_boundary_port(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    disconnect(iterm);
    if (m_api) m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, -1);
}

void RUVE_RETIMING::open_control(CDB_ATOM_ITERM* control) {
    if (!RUVE_CHECK(control) || !RUVE_CHECK(m_api) || !RUVE_CHECK(m_cdb_interface)) return;
    m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(control, -1);
    const bool was_gnd = control->is_gnd();
    disconnect(control);
    if (was_gnd && control->is_inverted()) m_cdb_interface->fsyn_clear_invert(control);
}

CDB_ATOM_ITERM* RUVE_RETIMING::loaded_data_term(CDB_ATOM_NODE* reg) {
    if (!reg) return nullptr;
    const CDB_ATOM_ITERM* sload = reg->get_input_term_by_type(DB_SYNCH_LOAD, 0);
    return reg->get_input_term_by_type(sload && sload->is_vcc() ? DB_SYNCH_DATA : DB_REGIN, 0);
}

void RUVE_RETIMING::adopt_fanout(CDB_ATOM_ITERM* siterm, CDB_ATOM_ITERM* fiterm) {
    const bool s_ok = RUVE_CHECK(siterm);
    const bool f_ok = RUVE_CHECK(fiterm);
    if (!s_ok || !f_ok || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_net_util)) return;
    CDB_ATOM_OTERM* source = siterm->get_source();
    const bool old_inverted = fiterm->is_inverted();
    disconnect(fiterm);
    // A tie lives in the invert flag (VCC clear, GND set): a tied source is
    // copied as the tie and takes no inversion on top.
    bool tied = false;
    if (siterm->is_gnd()) {
        m_cdb_interface->fsyn_set_gnd(fiterm);
        tied = true;
    } else if (siterm->is_vcc()) {
        m_cdb_interface->fsyn_set_vcc(fiterm);
        tied = true;
    } else if (source) {
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(source, fiterm);
    }
    const bool inverted = tied ? fiterm->is_inverted() : (old_inverted != siterm->is_inverted());
    const CDB_DELAY_CHAIN_SETTING& chain = siterm->get_delay_chain(DB_PAD_TO_CORE);
    m_cdb_interface->fsyn_set_iterm_properties(fiterm, inverted,
                                               static_cast<CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM>(siterm->get_global_type()),
                                               DB_PAD_TO_CORE, chain.connected, chain.use_index, chain.index,
                                               chain.user);
}

void RUVE_RETIMING::use_m_fsyn_cdb_interface_adopt_fanouts(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* oterm) {
    const bool i_ok = RUVE_CHECK(iterm);
    const bool o_ok = RUVE_CHECK(oterm);
    if (!i_ok || !o_ok) return;
    // A copy in list order: every adoption takes its fanout off the list.
    // An input has one source, so the list holds no term twice.  The array
    // is the member's, taken out while in use.
    std::vector<CDB_ATOM_ITERM*> fanouts;
    fanouts.swap(m_adopted_fanouts);
    fanouts.clear();
    for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
        fanouts.push_back(fanout);
    for (CDB_ATOM_ITERM* fanout : fanouts) adopt_fanout(iterm, fanout);
    fanouts.clear();
    m_adopted_fanouts.swap(fanouts);
    disconnect(iterm);
}

void RUVE_RETIMING::insert_register_new_signal(CDB_ATOM_NODE* node, const RETIME_REG_SIGNAL& signal,
                                               DB_INPUT_PORT_TYPE port, int index) {
    if (!RUVE_CHECK(node)) return;
    if (!signal.source && !signal.is_gnd && !signal.is_vcc) return;
    if (!RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_net_util)) return;
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, index);
    if (!iterm)
        iterm = m_cdb_interface->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), nullptr, node, port,
                                                       static_cast<unsigned short>(index));
    if (!iterm) {
        RUVE_INTERNAL_ERROR("new_iterm");
        return;
    }
    if (iterm->is_connected()) disconnect(iterm);
    if (signal.is_gnd)
        m_cdb_interface->fsyn_set_gnd(iterm);
    else if (signal.is_vcc)
        m_cdb_interface->fsyn_set_vcc(iterm);
    else
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(signal.source, iterm);
    m_cdb_interface->fsyn_set_iterm_properties(iterm, signal.inverted,
                                               static_cast<CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM>(signal.global_type),
                                               DB_PAD_TO_CORE, signal.connected_to_delay_chain,
                                               signal.use_delay_chain, signal.delay_chain_index,
                                               signal.has_user_delay_chain);
    if (m_api) m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, signal.boundary_port_id);
    m_new_iterms.insert(iterm);
}

// ---------------------------------------------------------------------------
// Input inversion
// ---------------------------------------------------------------------------

namespace {

// The input's bit toggled (logged as set-invert or clear-invert).
void toggle_invert(RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(cdb_interface)) return;
    if (iterm->is_inverted())
        cdb_interface->fsyn_clear_invert(iterm);
    else
        cdb_interface->fsyn_set_invert(iterm);
}

// An input behind a new inverter keeps no delay chain and no global kind.
void drop_delay_chain_and_global(RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(cdb_interface)) return;
    if (iterm->is_connected_to_delay_chain(DB_PAD_TO_CORE)) {
        cdb_interface->fsyn_reset_delay_chain(iterm, DB_PAD_TO_CORE);
        iterm->set_connected_to_delay_chain(DB_PAD_TO_CORE, false);
    }
    if (iterm->get_global_type() != 0) cdb_interface->fsyn_clear_global(iterm);
}

}  // namespace

void RUVE_RETIMING::invert_iterm(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    CDB_ATOM_NODE* iterm_node = iterm->get_my_node();
    if (!RUVE_CHECK(iterm_node)) return;
    if (iterm_node->is_mac_mult()) {
        toggle_invert(m_cdb_interface, iterm);
        return;
    }
    create_inverter(iterm);
    drop_delay_chain_and_global(m_cdb_interface, iterm);
}

void RUVE_RETIMING::invert_iterms(CDB_ATOM_OTERM* oterm, std::vector<CDB_ATOM_ITERM*>* fanouts) {
    if (!RUVE_CHECK(oterm) || !RUVE_CHECK(fanouts)) return;
    CDB_ATOM_OTERM* inv_node_oterm = nullptr;
    bool first = true;
    for (CDB_ATOM_ITERM* curr_iterm : *fanouts) {
        if (!curr_iterm) continue;
        // An entry driven by something else would be rewired onto the wrong
        // signal: it is reported and left alone.
        if (!RUVE_CHECK(curr_iterm->get_source() == oterm)) continue;
        CDB_ATOM_NODE* iterm_node = curr_iterm->get_my_node();
        if (!RUVE_CHECK(iterm_node)) continue;
        if (iterm_node->is_mac_mult() || iterm_node->is_mac_out()) {
            toggle_invert(m_cdb_interface, curr_iterm);
            continue;
        }
        if (first) {
            first = false;
            create_inverter(curr_iterm);
            inv_node_oterm = curr_iterm->get_source();
            if (!inv_node_oterm) RUVE_INTERNAL_ERROR("inv_node_oterm");
        } else if (inv_node_oterm) {
            save_iterm_flags(curr_iterm);
            disconnect(curr_iterm);
            if (m_net_util) m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(inv_node_oterm, curr_iterm);
            restore_iterm_flags(curr_iterm);
        }
        drop_delay_chain_and_global(m_cdb_interface, curr_iterm);
    }
}

void RUVE_RETIMING::save_iterm_flags(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    m_saved_iterm_inverted = iterm->is_inverted();
}

void RUVE_RETIMING::restore_iterm_flags(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_cdb_interface)) return;
    if (iterm->is_inverted() == m_saved_iterm_inverted) return;
    if (m_saved_iterm_inverted)
        m_cdb_interface->fsyn_set_invert(iterm);
    else
        m_cdb_interface->fsyn_clear_invert(iterm);
}

// ---------------------------------------------------------------------------
// LUT and chain predicates
// ---------------------------------------------------------------------------

bool RUVE_RETIMING::is_wire_lut(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    const int connected = node->count_connected_data_inputs(m_num_lut_inputs);
    return connected <= 1 && !m_net_util->is_carryout_used(node) && !m_net_util->is_carryin_used(node) &&
           !is_a_kesmin_reg_cascade_in_connected(node);
}

bool RUVE_RETIMING::get_wire_lut_values(CDB_ATOM_NODE* node, int* low, int* high, CDB_ATOM_ITERM** input) {
    if (input) *input = nullptr;
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    DB_INPUT_PORT_TYPE port = DB_MAX_INPUT_PORT_TYPE;
    for (int i = 0; i < m_num_lut_inputs && port == DB_MAX_INPUT_PORT_TYPE; ++i) {
        const DB_INPUT_PORT_TYPE p = static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i);
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(p, 0);
        if (!RUVE_NET_UTIL::is_connected(iterm)) continue;
        port = p;
        if (input) *input = iterm;
    }
    return m_net_util->get_lut_values_over_input(node, m_num_lut_inputs, port, low, high);
}

bool RUVE_RETIMING::is_signal_wire_lut(CDB_ATOM_NODE* node) {
    int low = 0, high = 0;
    return is_wire_lut(node) && get_wire_lut_values(node, &low, &high) && low != high;
}

bool RUVE_RETIMING::is_wire_lut_inverting(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    if (!is_wire_lut(node)) RUVE_INTERNAL_ERROR("is_wire_lut(node)");
    int low = 0, high = 0;
    return get_wire_lut_values(node, &low, &high) && low == 1;
}

bool RUVE_RETIMING::loads_data_input_as_is(CDB_ATOM_NODE* reg_node, CDB_ATOM_ITERM* regin) {
    if (!RUVE_CHECK(reg_node) || !RUVE_CHECK(regin)) return false;
    if (regin->is_inverted()) return false;
    const CDB_ATOM_ITERM* sload = reg_node->get_input_term_by_type(DB_SYNCH_LOAD, 0);
    return !(sload && sload->is_vcc());
}

CDB_ATOM_ITERM* RUVE_RETIMING::get_wire_lut_iterm(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return nullptr;
    if (!is_wire_lut(node)) RUVE_INTERNAL_ERROR("is_wire_lut(node)");
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
        if (iterm && iterm->is_connected()) return iterm;
    return nullptr;
}

int RUVE_RETIMING::count_used_inputs(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return 0;
    if (!m_net_util->is_lut(node)) RUVE_INTERNAL_ERROR("m_net_util->is_lut(node)");
    int used = 0;
    for (int i = 0; i < m_num_lut_inputs; ++i)
        if (RUVE_NET_UTIL::is_connected(node->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i))))
            ++used;
    return used;
}

int RUVE_RETIMING::count_number_of_ones(int mask) {
    int ones = 0;
    for (int i = 0; i < m_num_lut_inputs && i < 31; ++i)
        if (mask & (1 << i)) ++ones;
    return ones;
}

bool RUVE_RETIMING::is_part_of_carry_chain(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    return m_net_util->is_carryout_used(node) || m_net_util->is_carryin_used(node);
}

CDB_LUTMASK RUVE_RETIMING::get_lutmask(CDB_ATOM_NODE* node) {
    CDB_LUTMASK mask;
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return mask;
    mask.set_value(4, m_net_util->get_lutmask(node));
    return mask;
}

bool RUVE_RETIMING::get_next_lutmask_index(int* current_index) {
    if (!RUVE_CHECK(current_index)) return false;
    const int inputs = m_num_lut_inputs < 1 ? 1 : (m_num_lut_inputs > 16 ? 16 : m_num_lut_inputs);
    const int full = (1 << inputs) - 1;
    const int current = *current_index;
    if (current < 0) {
        *current_index = 0;
        return true;
    }
    if (current >= full) {
        *current_index = full + 1;
        return false;
    }
    if (current == 0) {
        *current_index = 1;
        return true;
    }
    // The next mask with as many members in colexicographic order: the
    // lowest set bit with a clear bit above it moves up one place and the
    // set bits below it are packed at the bottom.
    const unsigned c = static_cast<unsigned>(current);
    const unsigned lowest = c & (~c + 1u);
    const unsigned ripple = c + lowest;
    const unsigned next = ripple | (((c ^ ripple) >> 2) / lowest);
    if (next <= static_cast<unsigned>(full)) {
        *current_index = static_cast<int>(next);
    } else {
        const int members = count_number_of_ones(current);
        *current_index = (1 << (members + 1)) - 1;
    }
    return true;
}

int RUVE_RETIMING::open_push_inputs(const CDB_ATOM_NODE* node, const DB_INPUT_PORT_TYPE* ports, int count) {
    int open = 0;
    for (int i = 0; node && i < count; ++i) {
        const CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(ports[i], 0);
        if (!iterm || !iterm->is_connected()) open |= 1 << i;
    }
    return open;
}

int RUVE_RETIMING::open_lut_inputs(const CDB_ATOM_NODE* node, int count) {
    int open = 0;
    for (int k = 0; node && k < count; ++k) {
        const DB_INPUT_PORT_TYPE port = node->get_lut_input_port(k);
        const CDB_ATOM_ITERM* iterm = port == DB_MAX_INPUT_PORT_TYPE ? nullptr : node->get_input_term_by_type(port, 0);
        if (!iterm || !iterm->is_connected()) open |= 1 << k;
    }
    return open;
}

bool RUVE_RETIMING::push_input_needs_register(const CDB_ATOM_ITERM* iterm, int bit) {
    if (!iterm || !iterm->is_connected()) return false;
    return !(bit == 1 ? iterm->is_vcc() : iterm->is_gnd());
}

// ---------------------------------------------------------------------------
// Location reference
// ---------------------------------------------------------------------------

CDB_ATOM_NODE* RUVE_RETIMING::find_location_node(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util)) return nullptr;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (node && m_net_util->is_lcell(node)) return node;
    CDB_ATOM_NODE* driver = iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
    if (driver && m_net_util->is_lcell(driver)) return driver;
    if (node) {
        for (CDB_ATOM_ITERM* input : node->get_input_terms()) {
            CDB_ATOM_NODE* other = input && input->get_source() ? input->get_source()->get_my_node() : nullptr;
            if (other && m_net_util->is_lcell(other)) return other;
        }
        for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
            if (!oterm) continue;
            for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
                if (fanout->get_my_node() && m_net_util->is_lcell(fanout->get_my_node())) return fanout->get_my_node();
        }
    }
    if (m_netlist)
        for (CDB_ATOM_NODE* candidate : *m_netlist)
            if (candidate->is_lcell()) return candidate;
    return node;
}

// ---------------------------------------------------------------------------
// Register-output parent tree
// ---------------------------------------------------------------------------

CDB_ATOM_OTERM* RUVE_RETIMING::get_root_regout(CDB_ATOM_OTERM* oterm) {
    if (!ruve_retiming_is_new_oterm(oterm)) return oterm;
    return parent_entry(oterm);
}

void RUVE_RETIMING::set_parent_regout(CDB_ATOM_OTERM* oterm, CDB_ATOM_OTERM* parent) {
    if (oterm == parent || !ruve_retiming_is_new_oterm(oterm)) return;
    CDB_ATOM_OTERM* root = ruve_retiming_is_new_oterm(parent) ? parent_entry(parent) : parent;
    parent_entry(oterm) = root;
}

// ---------------------------------------------------------------------------
// Demultiplexing and control-signal tests
// ---------------------------------------------------------------------------

bool RUVE_RETIMING::single_demux(int atom_id) {
    RUVE_DEBUG.msg(1, "Attempting a single demux on atom %d.", atom_id);
    CDB_ATOM_NODE* node = m_api ? m_api->get_atom_from_int_id(atom_id) : nullptr;
    if (!node) {
        RUVE_DEBUG.msg(1, "Atom not found.");
        return false;
    }
    // Only a logic cell or a register atom can hold a register (a pin, a
    // RAM, a clock buffer named in an operations file cannot).
    if (!m_net_util || !(m_net_util->is_lcell(node) || m_net_util->is_ff(node)) ||
        !m_net_util->is_register_present(node)) {
        RUVE_DEBUG.msg(1, "Unable to demux - atom must be a register.");
        return false;
    }
    m_valid_nodes.insert(node);
    m_nodes_to_demux.insert(node);
    const int count = demux_nodes();
    RUVE_DEBUG.msg(1, "%d operations performed.", count);
    return count > 0;
}

bool RUVE_RETIMING::is_clock_enable_demuxable(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    if (!node->has_input_port(DB_CLOCK_ENABLE)) return true;
    CDB_ATOM_ITERM* enable = node->get_input_term_by_type(DB_CLOCK_ENABLE, 0);
    CDB_ATOM_OTERM* source = enable ? enable->get_source() : nullptr;
    if (!source) return true;
    CDB_ATOM_NODE* source_node = source->get_my_node();
    if (clock_enable_assignment(source->get_instance_name()) == 1) return false;
    if (source_node && clock_enable_assignment(source_node->get_instance_name()) == 1) return false;
    if (source_node && source_node->is_io()) {
        CDB_ATOM_NODE* pad = CUT_ATOM_IO::get_pad_from_buffer(source_node, true);
        if (!pad) return true;
        if (clock_enable_assignment(pad->get_instance_name()) == 1) return false;
        CDB_ATOM_OTERM* padout = pad->get_output_term_by_type(DB_PADOUT, 0);
        const int padout_setting = padout ? clock_enable_assignment(padout->get_instance_name()) : -1;
        if (padout_setting != -1) return padout_setting == 0;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Split counting
// ---------------------------------------------------------------------------

int RUVE_RETIMING::count_split_nodes(const std::vector<CDB_ATOM_ITERM*>& fanouts) {
    std::vector<RETIME_REG> groups;
    int count = 0;
    bool counted_unregistered = false;
    for (CDB_ATOM_ITERM* fanout : fanouts) {
        RETIME_REG reg;
        if (backward_push_get_reg(fanout, &reg, true)) {
            bool joined = false;
            for (const RETIME_REG& group : groups)
                if (reg_compatible_clear(group, reg)) {
                    joined = true;
                    break;
                }
            if (!joined) {
                if (!groups.empty()) ++count;
                groups.push_back(reg);
            }
        } else if (!counted_unregistered) {
            ++count;
            counted_unregistered = true;
        }
    }
    return count;
}
