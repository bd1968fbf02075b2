// LUT resynthesis: cone expansion and the resynthesis of one root.
#include <algorithm>
#include <tuple>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_resyn.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"

namespace {

// Relies on the data port enumerators following DB_DATA_A without gaps: i = 2 gives DB_DATA_A + 2.
constexpr DB_INPUT_PORT_TYPE data_port(int i) { return DB_INPUT_PORT_TYPE(DB_DATA_A + i); }

// A connected input whose global type is not 0, 2 or 4.
bool has_unusual_global(const CDB_ATOM_NODE* node) {
    for (auto ti = node->begin_input_terms(); ti != node->end_input_terms(); ++ti) {
        const CDB_ATOM_ITERM* t = *ti;
        if (!t || !t->is_connected()) continue;
        const int global = t->get_global_type();
        if (global != 0 && global != 2 && global != 4) return true;
    }
    return false;
}

}  // namespace

// Grows a cone from the root by replacing one input variable at a time with its driver's function,
// then hands the final function to div_synth. The result is true only when synthesis succeeds and
// is_good_resynthesis agrees. The variable table lives for this one call and is released at the
// end, accepted or not.
bool RUVE_RESYN::resynthesize(CDB_ATOM_NODE* root) {
    if (!root) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    ++m_roots_resynthesized;
    RUVE_DEBUG.msg(100, "resynthesis at %s", get_name(root).c_str());
    if (m_dot_file) {
        m_dot_buffer.clear();
        m_dot_pos = 0;
    }
    // expand_node adds one m_stage_sr to the base it is given, so starting at minus one stage puts
    // the root's own inputs at sr_to_base 0. Parent -1 marks the root in the dot text.
    BDD_VBDD f = expand_node(root, -m_stage_sr, false, -1);
    std::vector<int> support;
    f.build_support(&support);
    m_num_expanded = 0;
    m_num_duplicated = 0;

    if (m_params.max_expansions > 0) {
        for (;;) {
            RESYN_VAR* v = find_var_to_expand(support);
            if (!v) break;
            RUVE_DEBUG.msg(100, "expansion %d {", m_num_expanded + 1);
            RUVE_DEBUG.msg(100, "  name: %s", get_name(v->source).c_str());
            RUVE_DEBUG.msg(100, "  sr: %.3f", v->slack_ratio);
            RUVE_DEBUG.msg(100, "  sr to base: %.3f", v->sr_to_base);
            // Some fanout lies outside the cone, so the driver must remain for it and its logic is
            // copied. With a fanout_count of 3 and a cone_fanout_count of 1, two readers still
            // need the original.
            const bool duplicated = v->fanout_count > v->cone_fanout_count;
            if (duplicated) RUVE_DEBUG.msg(100, "  duplicated");

            // The table as it stands, so that a rejected expansion leaves no
            // trace in it.
            const size_t saved_size = m_vars.size();
            std::vector<std::tuple<int, double, double>> saved;
            saved.reserve(saved_size);
            // Old entries need saving as well as the table size, because alloc_input_var changes
            // the count and both ratios of an input that is already in the table.
            for (const RESYN_VAR* w : m_vars) saved.emplace_back(w->cone_fanout_count, w->sr_to_base, w->slack_ratio);

            CDB_ATOM_NODE* driver = v->source ? v->source->get_my_node() : nullptr;
            BDD_VBDD g = expand_node(driver, v->sr_to_base, duplicated, v->index);
            // The driver's function takes the place of its variable. The result stays in h until
            // the limits are checked, so f is still the last accepted function if the expansion is
            // refused.
            BDD_VBDD h = f.Compose(g, v->index);
            std::vector<int> h_support;
            h.build_support(&h_support);
            bool rejected = false;
            // The support is measured after composition, so shared inputs count once and variables
            // that cancel out do not count at all.
            if (int(h_support.size()) > m_params.max_vars) {
                RUVE_DEBUG.msg(100, "hit max vars.");
                rejected = true;
            } else {
                int cubes = 0, literals = 0;
                div_cover_icof(h, h, &cubes, &literals);
                if (literals > m_params.max_literals) {
                    RUVE_DEBUG.msg(100, "hit max literals.");
                    rejected = true;
                }
            }
            if (rejected) {
                for (size_t i = 0; i < saved_size; ++i)
                    std::tie(m_vars[i]->cone_fanout_count, m_vars[i]->sr_to_base, m_vars[i]->slack_ratio) = saved[i];
                // New variables were appended, so popping down to the saved size removes just
                // those and keeps each index equal to its position. The set entry has to go before
                // the variable is deleted, since its key is read from it.
                while (m_vars.size() > saved_size) {
                    RESYN_VAR* extra = m_vars.back();
                    m_vars.pop_back();
                    m_var_set.erase(std::make_pair(static_cast<const CDB_ATOM_OTERM*>(extra->source),
                                                   extra->boundary_port_id));
                    mem_delete_wrapper(extra);
                }
                // The first rejected expansion ends the growth; no other candidate is tried. The
                // support is rebuilt from the unchanged f.
                f.build_support(&support);
                break;
            }
            f = h;
            support.swap(h_support);
            // Keeps find_var_to_expand from choosing this variable again, should a later driver
            // bring it back into the support.
            v->expanded = true;
            if (duplicated) ++m_num_duplicated;
            ++m_num_expanded;
            if (m_num_expanded >= m_params.max_expansions) break;
        }
    }
    RUVE_DEBUG.msg(100, "expanded: %d", m_num_expanded);
    RUVE_DEBUG.msg(100, "duplicated: %d", m_num_duplicated);
    mark_support_set(support);
    // Must follow the expansion loop, because find_var_to_expand adds sr_to_base to the slack
    // ratio itself and would otherwise count it twice.
    adjust_var_timing();
    compute_cone_area();
    clear_fanouts();

    // Both bounds are the same function, which leaves the synthesis no don't-care freedom.
    m_div_data->lower = f;
    m_div_data->upper = f;
    m_div_data->available_ports = count_available_ports(root);
    bool accepted = false;
    if (div_synth()) accepted = is_good_resynthesis();
    // The observer is called before free_vars, while the variables behind f still exist.
    if (accepted && m_accept_observer) m_accept_observer(m_accept_context, this, root, f);
    if (accepted && m_dot_file) {
        std::fprintf(m_dot_file, "digraph G%d {\n", m_dot_graph_count);
        std::fprintf(m_dot_file, "  size = \"7.5,10\";\n");
        std::fprintf(m_dot_file, "  rankdir = LR;\n");
        std::fprintf(m_dot_file, "  x [style = filled, color = salmon];\n");
        std::fprintf(m_dot_file, "  y [style = filled, color = salmon];\n");
        std::fprintf(m_dot_file, "  x -> y [label = \"%d\"];\n", sr_to_2int(m_stage_sr));
        std::fputs(m_dot_buffer.c_str(), m_dot_file);
        std::fprintf(m_dot_file, "}\n");
        std::fflush(m_dot_file);
        ++m_dot_graph_count;
    }
    free_vars();
    return accepted;
}

// Returns the node's LUT function over input variables, creating or reusing one variable for each
// driven data pin. base_sr is the parent's distance to the root, and each pin found here lies one
// m_stage_sr further. The duplicated flag is passed on to the candidates so that the search does
// not go below a copied cell.
BDD_VBDD RUVE_RESYN::expand_node(CDB_ATOM_NODE* node, double base_sr, bool duplicated, int parent) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return m_bdd_mgr->false_bdd();
    }
    if (parent < 0)
        dot_append("  o [style = filled, color = lavender];\n");
    else
        dot_append("  o%d [style = filled, color = lavender];\n", parent);
    RUVE_TIMING* t = timing();
    // The cap of 6 matches the local arrays and keeps the row loop within the 64 bits of the mask.
    const int k = std::min(m_num_data_ports, 6);
    BDD_VBDD lit[6];
    bool connected[6] = {false, false, false, false, false, false};
    RUVE_NET_UTIL::ITERM_FLAGS flags;
    auto edge = [this, parent](int index) {
        if (parent < 0)
            dot_append("  o%d -> o ", index);
        else
            dot_append("  o%d -> o%d ", index, parent);
    };
    for (int i = 0; i < k; ++i) {
        lit[i] = m_bdd_mgr->false_bdd();
        // The LUT input reads its data port unless the cell's rule gives it
        // something else: an open carry-in (no chain cell is expanded) reads
        // 0, the kesmin register in qfbk mode is read below.
        const DB_INPUT_PORT_TYPE port = data_port(i);
        if (node->get_lut_input_port(i) != port) continue;
        CDB_ATOM_ITERM* term = node->get_input_term_by_type(port, 0);
        if (!term) continue;
        if (CDB_ATOM_OTERM* src = term->get_source()) {
            RESYN_VAR candidate;
            candidate.source = src;
            candidate.boundary_port_id = m_api ? m_api->get_boundary_port_id(term) : -1;
            double s = t ? t->get_slack_ratio_of_connection(term) : 1.0;
            auto found = m_oterms.find(src);
            // Corrects the connection's ratio by the change recorded for its source: a recorded
            // move from 0.20 to 0.25 raises s by 0.05.
            if (found != m_oterms.end()) s += found->second->new_sr - found->second->sr;
            m_net_util->set_iterm_flags(flags, term);
            candidate.slack_ratio = s;
            // With a stage of 0.1, the root's inputs get -0.1 + 0.1 = 0, and the inputs of a cell
            // expanded at 0 get 0.1.
            candidate.sr_to_base = base_sr + m_stage_sr;
            candidate.below_duplicate = duplicated;
            candidate.from_lut_input = true;
            candidate.iterm_flags = flags;
            RESYN_VAR* v = alloc_input_var(candidate);
            lit[i] = v->bdd;
            connected[i] = true;
            edge(v->index);
            dot_append("[label = \"%d\"];\n", sr_to_2int(s));
        } else if (term->is_connected()) {
            // Tied to a constant.
            lit[i] = term->is_inverted() ? m_bdd_mgr->false_bdd() : m_bdd_mgr->true_bdd();
            // A tied pin counts as connected although it has no variable: it reads 1, or 0 when
            // inverted.
            connected[i] = true;
        }
    }
    // In this mode input 2 reads the cell's own register output, which becomes a variable of its
    // own with a slack ratio of 1.0. The test on k makes sure that input 2 exists.
    if (k > 2 && is_qfbk_node(node)) {
        if (connected[2]) RUVE_INTERNAL_ERROR("input_connected[2] == false");
        RESYN_VAR candidate;
        candidate.source = node->get_output_term_by_type(DB_REG_OUT, 0);
        candidate.boundary_port_id = -1;
        candidate.slack_ratio = 1.0;
        candidate.sr_to_base = base_sr + m_stage_sr;
        candidate.below_duplicate = duplicated;
        candidate.from_lut_input = false;
        candidate.iterm_flags = flags;
        if (candidate.source) {
            RESYN_VAR* v = alloc_input_var(candidate);
            lit[2] = v->bdd;
            connected[2] = true;
            edge(v->index);
            dot_append("[label = \"99\"];\n");
        } else {
            RUVE_INTERNAL_ERROR("oterm");
        }
    }
    const uint64_t mask = m_net_util->get_lutmask(node);
    const bool inverted = are_lut_inputs_inverted();
    BDD_VBDD f = m_bdd_mgr->false_bdd();
    // Ors together one product for each set mask bit. With k = 2 and mask 0110, rows 1 and 2 give
    // (a and not b) or (not a and b), an exclusive or. Inverted inputs swap the polarity of each
    // literal.
    for (int j = 0; j < (1 << k); ++j) {
        if (!((mask >> j) & 1u)) continue;
        BDD_VBDD term = m_bdd_mgr->true_bdd();
        for (int i = 0; i < k; ++i) {
            // An open input (no term, or a term neither driven nor tied)
            // reads 0 at its pin: its literal stays the constant 0.
            const bool one = ((j >> i) & 1) != inverted;
            term &= one ? lit[i] : !lit[i];
        }
        f |= term;
    }
    return f;
}

// Finds or creates the variable for a source and boundary port pair. A repeated input keeps its
// worst case: the largest sr_to_base and the smallest slack ratio. Meeting 0.4 after 0.3 therefore
// leaves 0.3, and the cone fanout grows by one.
RESYN_VAR* RUVE_RESYN::alloc_input_var(const RESYN_VAR& candidate) {
    const auto key = std::make_pair(static_cast<const CDB_ATOM_OTERM*>(candidate.source), candidate.boundary_port_id);
    auto found = m_var_set.find(key);
    if (found != m_var_set.end()) {
        RESYN_VAR* v = found->second;
        v->sr_to_base = std::max(v->sr_to_base, candidate.sr_to_base);
        v->slack_ratio = std::min(v->slack_ratio, candidate.slack_ratio);
        ++v->cone_fanout_count;
        return v;
    }
    RESYN_VAR* v = mem_new_wrapper<RESYN_VAR>(__FILE__, candidate);
    v->expanded = false;
    // A hidden fanout counts as one more reader, so a source with 2 listed fanouts and a hidden
    // one gets 3 and can look partly outside the cone.
    v->fanout_count =
        candidate.source ? candidate.source->get_number_of_fanout() + (has_hidden_fanout(candidate.source) ? 1 : 0) : 1;
    v->cone_fanout_count = 1;
    // The index is both the position in m_vars and the BDD variable number. The support lists and
    // the rollback in resynthesize depend on the two staying equal.
    v->index = int(m_vars.size());
    v->bdd = m_bdd_mgr->ithvar(v->index);
    m_var_set.emplace(key, v);
    m_vars.push_back(v);
    return v;
}

// Picks the support variable whose driver is best absorbed next: the lowest clamped ratio when
// timing driven, otherwise the driver that adds the fewest new inputs. Null means that nothing can
// be expanded.
RESYN_VAR* RUVE_RESYN::find_var_to_expand(const std::vector<int>& support) {
    // The start value lies above the clamped maximum of 1.0, so even a ratio of exactly 1.0 can be
    // chosen.
    double best = m_timing_driven ? 1.1 : 100;
    RESYN_VAR* choice = nullptr;
    for (int index : support) {
        if (index < 0 || index >= int(m_vars.size())) continue;
        RESYN_VAR* v = m_vars[size_t(index)];
        const double c = std::min(1.0, std::max(0.0, v->slack_ratio + v->sr_to_base));
        if (v->expanded || v->below_duplicate) continue;
        // Absorbing this driver would duplicate it. That is allowed only for timing, and only near
        // the root's ratio: with a root of 0.20 and a margin of 0.05, 0.22 passes and 0.30 does
        // not.
        if (v->cone_fanout_count < v->fanout_count) {
            if (!m_timing_driven) continue;
            if (c > m_root_sr + m_duplicate_sr) continue;
        }
        if (!v->source) {
            RUVE_INTERNAL_ERROR("oterm");
            continue;
        }
        if (m_api && m_api->is_oterm_dont_touch(v->source, 7)) continue;
        CDB_ATOM_NODE* driver = v->source->get_my_node();
        if (!driver || has_unusual_global(driver)) continue;
        if (!v->source->is_used_as(DB_COMB_OUT) || !contains_resynth_lut(driver)) continue;
        // Inputs the BDD of a cell cannot model.
        if (has_unmodelled_inputs(driver)) continue;
        const double score = m_timing_driven ? c : double(count_new_vars(driver));
        // The strict comparison keeps the first of equal candidates in support order.
        if (score < best) {
            best = score;
            choice = v;
        }
    }
    if (!choice) RUVE_DEBUG.msg(100, "no more expandable nodes.");
    return choice;
}

// Looks inputs up by the same key as alloc_input_var but adds nothing to the table, so two pins on
// one new source count as two.
int RUVE_RESYN::count_new_vars(CDB_ATOM_NODE* node) {
    if (!node) return 0;
    int count = 0;
    for (int i = 0; i < m_num_data_ports; ++i) {
        CDB_ATOM_ITERM* term = node->get_input_term_by_type(data_port(i), 0);
        CDB_ATOM_OTERM* src = term ? term->get_source() : nullptr;
        if (!src) continue;
        const int bp = m_api ? m_api->get_boundary_port_id(term) : -1;
        if (!m_var_set.count(std::make_pair(static_cast<const CDB_ATOM_OTERM*>(src), bp))) ++count;
    }
    return count;
}

void RUVE_RESYN::mark_support_set(const std::vector<int>& support) {
    for (int index : support)
        if (index >= 0 && index < int(m_vars.size())) m_vars[size_t(index)]->in_support = true;
}

// Turns each slack ratio from a value at the variable into one at the root by adding the distance
// between them, so a second call would add it again.
void RUVE_RESYN::adjust_var_timing() {
    for (RESYN_VAR* v : m_vars) v->slack_ratio += v->sr_to_base;
}

void RUVE_RESYN::clear_fanouts() {
    for (RESYN_VAR* v : m_vars) v->cone_fanout_count = 0;
}

// The table owns its variables. Both containers are cleared together because the set holds the
// same pointers.
void RUVE_RESYN::free_vars() {
    for (RESYN_VAR* v : m_vars) mem_delete_wrapper(v);
    m_vars.clear();
    m_var_set.clear();
}
