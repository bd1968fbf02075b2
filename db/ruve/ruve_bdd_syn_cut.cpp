// BDD-cut decomposition: cut selection, re-encoding above a cut, and the
// rebuild of the netlist from the records of an accepted decomposition.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_bdd_syn.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_node_factory.h"
#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"

namespace {
// Start value for the minimum searches over slacks; at 10^9 it leaves an int room to add or
// subtract a level delay.
constexpr int BDD_SYN_NO_SLACK = 1000000000;
}  // namespace

int RUVE_BDD_SYN::bit_count(int cut_size) {
    if (cut_size <= 0) {
        RUVE_INTERNAL_ERROR("Can't compute log(0)");
        return 0;
    }
    if (cut_size > 128) {
        RUVE_INTERNAL_ERROR("Can't compute log() of a value greater than 128");
        return 0;
    }
    // Starting at 1 gives even a single node one encoding variable. For size 5 the loop passes 2
    // and 4 and stops at 8, which gives 3 bits.
    int bits = 1;
    while ((1 << bits) < cut_size) ++bits;
    return bits;
}

// ---------------------------------------------------------------------------
// Decomposition loop
// ---------------------------------------------------------------------------

bool RUVE_BDD_SYN::bdd_resynthesis(BDD_VBDD f, int ports) {
    if (!RUVE_CHECK(m_bdd_mgr) || f.is_empty()) return false;
    // Each pass either stores f as the output record or replaces it by a re-encoding over fewer
    // variables. bdd_pick_cut_level accepts only cuts whose bit count is below their level, so the
    // support shrinks by at least one per pass and the loop ends. With 7 inputs, 4 ports and a
    // level-4 cut of 3 nodes, 4 variables give way to 2 and 5 remain, so another pass is needed.
    while (true) {
        std::vector<int> support;
        f.build_support(&support);
        const int n = static_cast<int>(support.size());
        // The support size alone does not decide: is_bdd_legal_for_lut may refuse a function of
        // fitting size, and then a further cut is tried.
        if (n <= ports && is_bdd_legal_for_lut(f)) {
            BDD_SYN_OTERM* out = mem_new_wrapper<BDD_SYN_OTERM>(__FILE__);
            out->oterm = nullptr;
            out->boundary_port_id = -1;
            out->index = static_cast<int>(m_oterms.size());
            out->bdd = f;
            out->from_lut_input = false;
            out->expanded = 0;
            // The output can be no better than its worst input, so these values start high and
            // take the minimum over the support.
            out->slack_ratio = 1.0;
            out->init_slack = BDD_SYN_NO_SLACK;
            out->curr_slack = BDD_SYN_NO_SLACK;
            for (int var : support) {
                if (var < 0 || var >= static_cast<int>(m_oterms.size())) continue;
                const BDD_SYN_OTERM* rec = m_oterms[var];
                out->slack_ratio = std::min(out->slack_ratio, rec->slack_ratio);
                out->init_slack = std::min(out->init_slack, rec->init_slack);
                out->curr_slack = std::min(out->curr_slack, rec->curr_slack);
            }
            m_oterms.push_back(out);
            RUVE_DEBUG.msg(100, "  final slack ratio: %f", out->slack_ratio);
            RUVE_DEBUG.msg(100, "  final init slack: %d", out->init_slack);
            RUVE_DEBUG.msg(100, "  final curr slack: %d", out->curr_slack);
            return true;
        }
        std::vector<BDD_SYN_OTERM*> candidates;
        for (int var : support) {
            if (var < 0 || var >= static_cast<int>(m_oterms.size())) continue;
            BDD_SYN_OTERM* rec = m_oterms[var];
            // A variable may go above the cut only if it can afford one more LUT level: with a
            // level delay of 500 and a bound of 100 it needs a curr_slack of at least 600. The
            // 64-bit subtraction cannot overflow.
            if (static_cast<long long>(rec->curr_slack) - m_curr_level_delay >= m_slack_bound)
                candidates.push_back(rec);
        }
        // At most m_num_data_ports variables may lie above the cut, since each encoding bit is a
        // function of them and must fit one LUT. With fewer than two candidates the level comes
        // back as 0.
        const int k = std::min(m_num_data_ports, static_cast<int>(candidates.size()));
        if (k > 1) bdd_reorder_for_cut(f, k, candidates);
        const int level = bdd_pick_cut_level(f, n, k, ports);
        // On failure the encoding records of earlier passes stay in m_oterms, which owns them, and
        // are left to be freed with the others.
        if (level < 2) return false;
        f = bdd_perform_cut(f, level);
        if (f.is_empty()) return false;
    }
}

// ---------------------------------------------------------------------------
// Reordering and sifting
// ---------------------------------------------------------------------------

void RUVE_BDD_SYN::swap_levels(int level) {
    // Callers bracket their swaps with begin_reorder() and end_reorder(); level + 1 must be an
    // existing level.
    m_bdd_mgr->swap_adjacent_variables(m_bdd_mgr->variable_at(level), m_bdd_mgr->variable_at(level + 1));
}

// Moves one variable by adjacent swaps, which shifts each variable it passes by one level. At most
// one of the two loops runs: from 3 to 1, levels 2 and 3 are swapped, then 1 and 2.
void RUVE_BDD_SYN::bdd_sift_to_pos(int from_level, int to_level) {
    if (!m_bdd_mgr) return;
    m_bdd_mgr->garbage_collect();
    m_bdd_mgr->begin_reorder();
    for (int level = from_level; level < to_level; ++level) swap_levels(level);
    for (int level = from_level; level > to_level; --level) swap_levels(level - 1);
    m_bdd_mgr->end_reorder();
}

void RUVE_BDD_SYN::bdd_reorder_for_cut(BDD_VBDD f, int k, const std::vector<BDD_SYN_OTERM*>& candidates) {
    if (k < 2) {
        RUVE_INTERNAL_ERROR("max_lut_size >= 2");
        return;
    }
    RUVE_DEBUG.msg(100, "  reorder bgn size: %d", f.size());
    const int m = static_cast<int>(candidates.size());
    // Candidate i starts at level i or deeper, since the earlier ones hold levels 0 to i - 1, so
    // moving it up leaves those in place. Afterwards the candidates fill levels 0 to m - 1.
    for (int i = 0; i < m; ++i) bdd_sift_to_pos(m_bdd_mgr->level_of_var(candidates[i]->index), i);

    bool moved = true;
    // Rounds repeat until no candidate moves. A move needs a strictly lower score, so orders of
    // equal cost cannot keep the loop going.
    while (moved) {
        moved = false;
        for (BDD_SYN_OTERM* candidate : candidates) {
            m_bdd_mgr->garbage_collect();
            const int start = m_bdd_mgr->level_of_var(candidate->index);
            double best = bdd_cut_score(f, k, m);
            int best_level = start;
            m_bdd_mgr->begin_reorder();
            int level = start;
            // Tries each place among the candidates, first up to level 0 and then down to level m
            // - 1. The walk stays within these levels, so the other variables remain below the
            // candidates.
            while (level > 0) {
                swap_levels(level - 1);
                --level;
                const double score = bdd_cut_score(f, k, m);
                if (score < best) {
                    best = score;
                    best_level = level;
                }
            }
            while (level < m - 1) {
                swap_levels(level);
                ++level;
                const double score = bdd_cut_score(f, k, m);
                if (score < best) {
                    best = score;
                    best_level = level;
                }
            }
            m_bdd_mgr->end_reorder();
            if (best_level != start) {
                moved = true;
                RUVE_DEBUG.msg(100, "  sift %d -> %d: %f", start, best_level, best);
            }
            // The walk ends at level m - 1, so the variable is brought back to its best place, or
            // to its start if nothing was better. end_reorder() has to come first because
            // bdd_sift_to_pos opens a reorder of its own.
            bdd_sift_to_pos(level, best_level);
        }
    }
    RUVE_DEBUG.msg(100, "  reorder end size: %d", f.size());
}

// Cost of the current order, lower is better: BDD size times the square of the summed cut sizes at
// levels 2 to k, divided by the accumulated slack margins. With size 10, cut sizes 2 and 3 and
// margins 300, 200 and 100, the prefixes counted are 500 and 600 and the cost is 10 * 25 / 1100,
// about 0.23. k must be at least 2, as the cap divides by k - 1.
double RUVE_BDD_SYN::bdd_cut_score(BDD_VBDD f, int k, int m) {
    double edges = 0.0;
    for (int level = 2; level <= k; ++level) edges += bdd_num_cut_edges(f, level);
    // The cap keeps one variable with very large slack from outweighing the rest: with a level
    // delay of 500, m = 6 and k = 4, a margin counts for at most 1000.
    const double cap = static_cast<double>(trunc_to_int(static_cast<double>(m_curr_level_delay) * m / (k - 1)));
    double prefix = 0.0;
    double sum = 0.0;
    for (int level = 0; level < k; ++level) {
        const int var = m_bdd_mgr->variable_at(level);
        double margin = cap;
        if (var >= 0 && var < static_cast<int>(m_oterms.size()))
            margin = std::min(static_cast<double>(m_oterms[var]->curr_slack) - m_slack_bound, cap);
        // A prefix is the total margin above one possible cut. Level 0 alone makes no cut, so the
        // sum starts at the second variable; the topmost margins enter it most often, which
        // favours slack-rich variables at the top.
        prefix += margin;
        if (level >= 1) sum += prefix;
    }
    // An order whose margins add up to nothing has no finite cost.
    if (!(sum > 0.0)) return std::numeric_limits<double>::infinity();
    return static_cast<double>(f.size()) * edges * edges / sum;
}

// Counts the nodes that get_cut_nodes lists, which is the number of codes an encoding at this
// level has to tell apart.
int RUVE_BDD_SYN::bdd_num_cut_edges(BDD_VBDD f, int level) {
    std::vector<BDD_VBDD> cut_nodes;
    if (f.is_empty()) return 0;
    f.get_cut_nodes(level, &cut_nodes);
    return static_cast<int>(cut_nodes.size());
}

// Returns the best-scoring level from 2 to k, or 0 if none qualifies, which makes bdd_resynthesis
// give up. The strict comparison keeps the shallower of two equal levels.
int RUVE_BDD_SYN::bdd_pick_cut_level(BDD_VBDD f, int n, int k, int ports) {
    int best_level = 0;
    if (k >= 2) {
        int best_score = 0;
        const bool six_input_blv = m_family == 6 || m_family == 7 || m_family == 38 || m_family == 43 ||
                                   m_family == 45 || m_family == 46;
        for (int i = 2; i <= k; ++i) {
            int s = bdd_num_cut_edges(f, i);
            RUVE_DEBUG.msg(100, "  cut size %d: %d", i, s);
            // For these families a level-6 cut counts two nodes more, which lowers its score and
            // can cost it a bit: 7 nodes count as 9 and need 4 bits here instead of 3.
            // bdd_perform_cut still encodes the real number.
            if (six_input_blv && i == 6) s += 2;
            const int b = bit_count(s);
            if (s >= 3 && b >= i) continue;  // the encoding would not save a variable
            // A single node has no encoding to score; nothing above 128 is encoded.
            if (s <= 1 || s > 128) continue;
            // The cut trades i variables for b bits: with n = 6, i = 3 and b = 1, four variables
            // remain, which fits 4 ports.
            const bool fits = n - i + b <= ports;
            if (!is_bdd_cut_legal(f, i, fits)) continue;
            // A fitting cut is scored with k in place of its own level. For k = 4, a fitting
            // level-2 cut with 2 nodes gets 4000, while a level-3 cut with 2 nodes that does not
            // fit gets 3000.
            const int big_n = fits ? k : i;
            const double log2_s = std::log(static_cast<double>(s)) / std::log(2.0);
            // The small addend keeps a quotient that lands just below a whole number from being
            // truncated to the next lower one.
            const int score = trunc_to_int(big_n * 1000.0 / log2_s + 0.000001);
            if (score > best_score) {
                best_score = score;
                best_level = i;
            }
        }
    }
    RUVE_DEBUG.msg(100, "  best cut: %d", best_level);
    return best_level;
}

void RUVE_BDD_SYN::bdd_cut_timing(BDD_VBDD, int levels, double* ratio, int* init, int* curr) {
    *ratio = 1.0;
    *init = BDD_SYN_NO_SLACK;
    *curr = BDD_SYN_NO_SLACK;
    // Reads the manager's current order, so the result holds only for the order in which the cut
    // was chosen. The encoding bits depend on these top variables, so the smallest values among
    // them count.
    for (int level = 0; level < levels; ++level) {
        const int var = m_bdd_mgr->variable_at(level);
        if (var < 0 || var >= static_cast<int>(m_oterms.size())) continue;
        const BDD_SYN_OTERM* rec = m_oterms[var];
        *ratio = std::min(*ratio, rec->slack_ratio);
        *init = std::min(*init, rec->init_slack);
        *curr = std::min(*curr, rec->curr_slack);
    }
}

// Builds the OR over the codes of each cut node ANDed with its code literals. With k = 2, code 2
// gives NOT v0 AND v1 AND node 2, where v0 is first_var. The bit order must match bdd_for_new_var,
// which makes bit t the t-th bit of a node's position.
BDD_VBDD RUVE_BDD_SYN::encode_cut(const std::vector<BDD_VBDD>& cut_nodes, int k, int first_var) {
    const int n = static_cast<int>(cut_nodes.size());
    if (n == 0) return BDD_VBDD();
    BDD_VBDD result = m_bdd_mgr->false_bdd();
    for (int code = 0; code < (1 << k); ++code) {
        // With 3 nodes and 2 bits, codes 2 and 3 both select node 2, so the result does not depend
        // on bit 0 once bit 1 is set.
        BDD_VBDD term = cut_nodes[std::min(code, n - 1)];
        for (int t = 0; t < k; ++t)
            term &= (code >> t) & 1 ? m_bdd_mgr->ithvar(first_var + t) : m_bdd_mgr->nithvar(first_var + t);
        result |= term;
    }
    return result;
}

// Replaces the part of f above the cut by encoding variables and returns the new function; each
// added record keeps the function of one bit, from which a LUT can be built. An empty result means
// that there were no cut nodes and no record was added.
BDD_VBDD RUVE_BDD_SYN::bdd_perform_cut(BDD_VBDD f, int level) {
    std::vector<BDD_VBDD> cut_nodes;
    f.get_cut_nodes(level, &cut_nodes);
    const int n = static_cast<int>(cut_nodes.size());
    if (n == 0) return BDD_VBDD();
    const int k = bit_count(n);
    double ratio;
    int init;
    int curr;
    bdd_cut_timing(f, level, &ratio, &init, &curr);
    // An encoding bit arrives one LUT level after its inputs, so it loses a level delay. The next
    // pass of bdd_resynthesis uses this value to decide whether the bit may itself go above a cut.
    const int cut_curr = trunc_to_int(static_cast<double>(curr) - m_curr_level_delay);
    RUVE_DEBUG.msg(100, "  cut slack ratio: %f", ratio);
    RUVE_DEBUG.msg(100, "  cut init slack: %d", init);
    RUVE_DEBUG.msg(100, "  cut curr slack: %d", cut_curr);
    // Taken before the records are added, because variables are looked up by position in m_oterms:
    // record t has to land at first_var + t, the variable that encode_cut uses for bit t.
    const int first_var = static_cast<int>(m_oterms.size());
    for (int t = 0; t < k; ++t) {
        BDD_SYN_OTERM* rec = mem_new_wrapper<BDD_SYN_OTERM>(__FILE__);
        rec->oterm = nullptr;
        rec->boundary_port_id = -1;
        rec->index = static_cast<int>(m_oterms.size());
        rec->bdd = bdd_for_new_var(f, level, t, cut_nodes);
        rec->from_lut_input = false;
        rec->expanded = 0;
        rec->fanout_count = 0;
        rec->cone_fanout_count = 0;
        rec->slack_ratio = ratio;
        rec->init_slack = init;
        rec->curr_slack = cut_curr;
        m_oterms.push_back(rec);
    }
    return encode_cut(cut_nodes, k, first_var);
}

// Follows f down to the cut and turns each node met there, constants included, into one bit of its
// position in cut_nodes. For three cut nodes, bit 0 is true only for position 1 and bit 1 only for
// position 2. The result depends only on variables above the cut, so it has at most `level`
// inputs.
BDD_VBDD RUVE_BDD_SYN::bdd_for_new_var(BDD_VBDD f, int level, int bit, const std::vector<BDD_VBDD>& cut_nodes) {
    if (!f.is_constant() && f.level() < level) {
        BDD_VBDD high = bdd_for_new_var(f.high_child(), level, bit, cut_nodes);
        BDD_VBDD low = bdd_for_new_var(f.low_child(), level, bit, cut_nodes);
        return m_bdd_mgr->ithvar(f.variable()).Ite(high, low);
    }
    // Positions serve as codes, so this must be the same list, in the same order, that encode_cut
    // receives.
    size_t position = 0;
    while (position < cut_nodes.size() && cut_nodes[position] != f) ++position;
    return ((position >> bit) & 1) ? m_bdd_mgr->true_bdd() : m_bdd_mgr->false_bdd();
}

// ---------------------------------------------------------------------------
// Rebuilding the netlist
// ---------------------------------------------------------------------------

std::string RUVE_BDD_SYN::get_name(CDB_ATOM_NODE* node) const {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return std::string();
    }
    return node->get_instance_name() ? node->get_instance_name()->get_hpath_to_root() : std::string();
}

std::string RUVE_BDD_SYN::get_name(CDB_ATOM_OTERM* oterm) const {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return std::string();
    }
    return oterm->get_instance_name() ? oterm->get_instance_name()->get_hpath_to_root() : std::string();
}

std::string RUVE_BDD_SYN::get_name(CDB_ATOM_ITERM* iterm) const {
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return std::string();
    }
    return get_name(iterm->get_source());
}

CDB_ATOM_ITERM* RUVE_BDD_SYN::create_new_iterm(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_cdb_interface)) return nullptr;
    return m_cdb_interface->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), nullptr, node, port, 0);
}

CDB_ATOM_OTERM* RUVE_BDD_SYN::create_new_oterm(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_net_util)) return nullptr;
    HDB_INSTANCE_NAME* name = m_net_util->create_instance_name(node->get_instance_name(), "_BDD");
    return m_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr, node, port, name);
}

CDB_ATOM_NODE* RUVE_BDD_SYN::create_new_node(CDB_ATOM_NODE* base) {
    if (!base) {
        RUVE_INTERNAL_ERROR("base_node");
        return nullptr;
    }
    if (!RUVE_CHECK(m_net_util)) return nullptr;
    HDB_INSTANCE_NAME* name = m_net_util->create_instance_name(base->get_instance_name(), "_BDD");
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    RUVE_NODE_FACTORY* factory = expert ? expert->get_active_node_factory() : nullptr;
    // Without a factory the caller gets null, and create_node_for_var then leaves its record
    // without a driver.
    if (!factory) {
        RUVE_INTERNAL_ERROR("A valid node factory is required.");
        return nullptr;
    }
    CDB_ATOM_NODE* node = factory->create_comb_node(MEM_MANAGER::get_default_segment(), name);
    if (!RUVE_CHECK(node)) return nullptr;
    // The cell is returned even when no location could be recorded for it.
    place_next_to(base, node);
    return node;
}

void RUVE_BDD_SYN::place_next_to(CDB_ATOM_NODE* base, CDB_ATOM_NODE* node) {
    // A non-null expert implies a non-null m_api, which is why m_api is used unchecked below.
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    if (!expert) return;
    RUVE_CHIP_MAP* chip_map = m_api->get_fsyn_chip_map();
    // Before placement the chip map may hold no location at all: the new
    // cell stays unlocated then.  When it holds the early locations, the
    // cell takes its base's (a later algorithm of the flow reads it).
    if (expert->is_fsyn_running_pre_placement_fsyn() && (!chip_map || chip_map->get_num_located_nodes() == 0))
        return;
    RUVE_LOC base_loc;
    if (!chip_map || !chip_map->get_node_location(base->get_id(), &base_loc) || base_loc.x_loc == RUVE_OPEN ||
        base_loc.y_loc == RUVE_OPEN) {
        // The chip map cannot hold an open location: the cell stays unlocated.
        RUVE_INTERNAL_ERROR("x_loc != RUVE_OPEN && y_loc != RUVE_OPEN");
        return;
    }
    RUVE_LOC loc;
    loc.x_loc = base_loc.x_loc;
    loc.y_loc = base_loc.y_loc;
    // Only x and y are taken from the base; the place within that location stays open.
    loc.sub_loc = RUVE_OPEN;
    loc.saved_info_index = RUVE_OPEN;
    chip_map->set_node_location(node->get_id(), loc);
}

// The drivers must exist before their readers: an encoding record gets its oterm in
// create_node_for_var and refers only to variables of lower index, so records need rebuilding in
// ascending order. One still without an oterm is reported and tied to ground.
void RUVE_BDD_SYN::connect_lut_input(CDB_ATOM_ITERM* iterm, int position, int var) {
    if (!RUVE_CHECK(iterm) || var < 0 || var >= static_cast<int>(m_oterms.size())) return;
    BDD_SYN_OTERM* src = m_oterms[var];
    if (src->oterm) {
        if (RUVE_DEBUG.writes(100))
            RUVE_DEBUG.msg(100, "  lut input %d: var %d, name %s", position, var, get_name(src->oterm).c_str());
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(src->oterm, iterm);
    } else if (src->is_vcc) {
        RUVE_DEBUG.msg(100, "  lut input %d: var %d, VCC", position, var);
        m_cdb_interface->fsyn_set_vcc(iterm);
    } else {
        if (!src->is_gnd) RUVE_INTERNAL_ERROR("syn_iterm_src->is_gnd");
        RUVE_DEBUG.msg(100, "  lut input %d: var %d, GND", position, var);
        m_cdb_interface->fsyn_set_gnd(iterm);
    }
    // Only records that came from a LUT input bring pin flags along. The boundary port id is
    // written in each case, so an encoding signal sets -1.
    if (src->from_lut_input) m_net_util->restore_iterm_flags(src->iterm_flags, iterm);
    m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, src->boundary_port_id);
}

// Turns an encoding record into a LUT and stores the new output terminal in the record, where
// connect_lut_input finds it when later LUTs read this variable.
void RUVE_BDD_SYN::create_node_for_var(BDD_SYN_OTERM* rec, CDB_ATOM_NODE* root) {
    if (!RUVE_CHECK(rec) || !RUVE_CHECK(root)) return;
    CDB_ATOM_NODE* node = create_new_node(root);
    if (!node) return;
    rec->oterm = create_new_oterm(node, DB_COMB_OUT);
    m_api->insert_atom(node, root, RUVE_RDB_TABLE_ACTION_NEW, static_cast<DB_OUTPUT_PORT_TYPE>(6155), true, nullptr);
    std::vector<int> vars;
    rec->bdd.build_support(&vars);
    if (static_cast<int>(vars.size()) > m_num_data_ports) {
        RUVE_INTERNAL_ERROR("num_support_vars <= m_num_data_ports");
        vars.resize(m_num_data_ports);
    }
    // Support variable i goes to port DB_DATA_A + i and thus to bit i of the mask index;
    // create_mask_rec gets the same list and relies on this.
    for (size_t i = 0; i < vars.size(); ++i) {
        CDB_ATOM_ITERM* iterm = create_new_iterm(node, static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i));
        connect_lut_input(iterm, static_cast<int>(i), vars[i]);
    }
    uint64_t mask = 0;
    create_mask_rec(node, rec->bdd, vars, 0, mask, 0);
    CDB_LUTMASK lutmask;
    lutmask.set_value(m_num_data_ports, mask);
    set_lut_mask(node, lutmask);
}

// Rewrites root in place: its inputs and mask change, while its output terminal is not replaced
// here.
void RUVE_BDD_SYN::create_output_node(BDD_SYN_OTERM* out, CDB_ATOM_NODE* root, int available_ports) {
    if (!RUVE_CHECK(out) || !RUVE_CHECK(root)) return;
    // The data inputs are released first, including those the new function no longer needs, so
    // that no old signal stays on a port.
    for (int i = 0; i < m_num_data_ports; ++i) {
        CDB_ATOM_ITERM* iterm = root->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i), 0);
        if (iterm) reset_and_disconnect_iterm(iterm, i);
    }
    // When true, the third signal goes to DB_DATA_D instead of DB_DATA_C. This leaves room for
    // three signals only, as a fourth would land on DB_DATA_D too.
    const bool swap = set_dont_use_c(root, available_ports);
    std::vector<int> vars;
    out->bdd.build_support(&vars);
    if (static_cast<int>(vars.size()) > available_ports) {
        RUVE_INTERNAL_ERROR("num_support_vars <= available_ports");
        vars.resize(std::max(0, std::min(available_ports, m_num_data_ports)));
    }
    for (size_t i = 0; i < vars.size(); ++i) {
        const DB_INPUT_PORT_TYPE port =
            (i == 2 && swap) ? DB_DATA_D : static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i);
        CDB_ATOM_ITERM* iterm = root->get_input_term_by_type(port, 0);
        if (!iterm) iterm = create_new_iterm(root, port);
        connect_lut_input(iterm, static_cast<int>(i), vars[i]);
    }
    // A signal on DB_DATA_C is what the LUT's C reads from now on.
    if (vars.size() > 2 && !swap && m_net_util) m_net_util->make_lut_read_data_c(root);
    uint64_t mask = 0;
    create_mask_rec(root, out->bdd, vars, 0, mask, 0);
    CDB_LUTMASK lutmask;
    lutmask.set_value(m_num_data_ports, mask);
    // The mask was built as if signal 2 sat on DB_DATA_C, so inputs 2 and 3 are exchanged to match
    // the wiring.
    if (swap) lutmask.switch_inputs(2, 3);
    set_lut_mask(root, lutmask);
    m_api->modify_atom(root);
}

// Fills one mask bit per input combination; bit d of the index is the value at position d. With 4
// ports, positive polarities, vars {5, 7} and f = v5 AND NOT v7, indexes 1, 5, 9 and 13 are set,
// giving 0x2222. vars must follow the BDD's order from the top, since each depth compares only the
// top variable of f.
void RUVE_BDD_SYN::mask_rec(const BDD_VBDD& f, const std::vector<int>& vars, const bool* polarity, int depth,
                            uint64_t& mask, int index) const {
    // The depth runs to the port count and not to the support size, so an unused port gets the
    // same mask bits for 0 and 1 and cannot change the output.
    if (depth >= m_num_data_ports) {
        if (f == m_bdd_mgr->true_bdd()) mask |= uint64_t(1) << index;
        return;
    }
    BDD_VBDD zero = f;
    BDD_VBDD one = f;
    if (!f.is_constant() && depth < static_cast<int>(vars.size()) && f.variable() == vars[depth]) {
        // Negative polarity exchanges the two children: with position 0 read that way, the example
        // above gives 0x1111.
        if (polarity[depth]) {
            zero = f.low_child();
            one = f.high_child();
        } else {
            zero = f.high_child();
            one = f.low_child();
        }
    }
    mask_rec(zero, vars, polarity, depth + 1, mask, index);
    mask_rec(one, vars, polarity, depth + 1, mask, index + (1 << depth));
}

void RUVE_BDD_SYN::create_mask_rec(CDB_ATOM_NODE* node, BDD_VBDD f, const std::vector<int>& vars, int depth,
                                   uint64_t& mask, int index) {
    if (!RUVE_CHECK(node) || f.is_empty() || !m_bdd_mgr) return;
    // Polarities are read from the node once per mask, after both callers have connected its
    // inputs.
    bool polarity[10];
    for (int i = 0; i < 10; ++i)
        polarity[i] = i < m_num_data_ports
                          ? node->get_lut_input_polarity(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i))
                          : true;
    mask_rec(f, vars, polarity, depth, mask, index);
}

void RUVE_BDD_SYN::common_reset_and_disconnect_iterm(CDB_ATOM_ITERM* iterm) {
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return;
    }
    // The pin may be reused for a different signal, so an inversion or global type left from the
    // old one must not carry over.
    if (iterm->is_inverted()) m_cdb_interface->fsyn_clear_invert(iterm);
    if (iterm->get_global_type() != 0)
        m_cdb_interface->fsyn_set_global(iterm, static_cast<CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM>(0));
    m_cdb_interface->fsyn_set_connected_to_delay_chain(iterm, static_cast<DB_DELAY_CHAIN_TYPE>(8), false);
    // Encoding records carry the same -1; connect_lut_input writes the id of the new signal if the
    // pin is used again.
    m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, -1);
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
}
