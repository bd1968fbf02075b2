// LUT resynthesis: Boolean division, interval covers with their cache, and
// LUT masks from BDDs.
#include <algorithm>
#include <cmath>

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_resyn.h"
#include "suite/mem/mem.h"

// ---------------------------------------------------------------------------
// Division state
// ---------------------------------------------------------------------------

void RUVE_RESYN::div_init() {
    m_div_data = mem_new_wrapper<RESYN_DIV_DATA>(__FILE__);
    m_cover_cache = new RESYN_COVER_CACHE[COVER_CACHE_SIZE];
    // Every slot starts as the correct entry [false, true] -> false.
    const BDD_VBDD zero = m_bdd_mgr->false_bdd();
    const BDD_VBDD one = m_bdd_mgr->true_bdd();
    // Lookups compare handles without a validity flag, so each slot must hold a true entry from
    // the start; its cube and literal counts are already zero by default.
    for (int i = 0; i < COVER_CACHE_SIZE; ++i) {
        m_cover_cache[i].lower = zero;
        m_cover_cache[i].upper = one;
        m_cover_cache[i].cover = zero;
    }
    m_cache_hits = 0;
    m_cache_lookups = 0;
}

// Ends the state made by div_init. The cache slots hold BDD handles, so they are released here
// along with the division data; divisor variables in m_vars are left alone.
void RUVE_RESYN::div_exit() {
    if (m_cache_lookups > 0) RUVE_DEBUG.msg(100, "cache hit: %.2f", double(m_cache_hits) / double(m_cache_lookups));
    delete[] m_cover_cache;
    m_cover_cache = nullptr;
    mem_delete_wrapper(m_div_data);
    m_div_data = nullptr;
}

// The lowest slack ratio in the support decides, capped at 1.0, which is also the result for a
// constant.
void RUVE_RESYN::div_timing(const BDD_VBDD& f, double* sr) {
    std::vector<int> support;
    f.build_support(&support);
    double lowest = 1.0;
    for (int index : support)
        if (index >= 0 && index < int(m_vars.size())) lowest = std::min(lowest, m_vars[size_t(index)]->slack_ratio);
    *sr = lowest;
}

// Estimates the LUTs still needed, counting the output LUT. Each k-input divisor can replace k
// variables by one, a gain of k - 1. With k = 4, 4 available ports and 9 variables, m is 2 and the
// result is (2 + 2) / 3 + 1 = 2.
int RUVE_RESYN::div_area_lower_bound(int vars) {
    const int k = m_num_data_ports;
    const int m = vars - m_div_data->available_ports - k + 1;
    // The test on k also keeps k - 1 from being a zero divisor below.
    if (m <= 0 || k < 2) return 1;
    return ((m % (k - 1)) + m) / (k - 1) + 1;
}

// Inputs close to the root's slack ratio weigh more, so they tend to be knocked out of a divisor
// and spared its extra stage. The bonus falls linearly to zero across a window of width m: with a
// multiplier of 10, m = 0.2 and 0.05 of extra slack, 7.5 is truncated to 7.
int RUVE_RESYN::div_knock_weight(double sr) {
    double weight = m_params.knock_var_base;
    if (m_timing_driven) {
        const double o = std::max(0.0, sr - m_root_sr);
        const double m = m_params.knock_var_mult0 * m_stage_sr;
        if (m > 0)
            weight += to_int(m_params.knock_var_mult1 * (m - std::min(o, m)) / m);
        else if (o == 0)  // the limit as m tends to 0 from above
            weight += to_int(m_params.knock_var_mult1);
    }
    return to_int(weight);
}

// ---------------------------------------------------------------------------
// Division
// ---------------------------------------------------------------------------

bool RUVE_RESYN::div_synth() {
    RESYN_DIV_DATA* d = m_div_data;
    int cubes = 0;
    // The caller must have set lower, upper and available_ports, with lower implying upper.
    d->cover = div_cover_icof(d->lower, d->upper, &cubes, &d->literals);
    d->cover.build_support(&d->support);
    double c = 1.0;
    div_timing(d->cover, &c);
    const double f = m_cur_soln ? m_cur_soln->sr : 1.0;
    const double old_area = m_cur_soln ? m_cur_soln->area : 0.0;
    for (int divisors = 1;; ++divisors) {
        const int size = int(d->support.size());
        RUVE_DEBUG.msg(100, "div. iteration %d, literals %d, vars %d.", divisors, d->literals, size);
        // On success d->cover is the output function, and the divisors it may read are the entries
        // appended to m_vars. On failure, entries appended by earlier rounds stay there.
        if (size <= d->available_ports && is_fn_legal_for_lut(d->cover, d->support)) return true;
        const int n = div_area_lower_bound(size);
        // Net LUT growth is duplicates plus the estimate plus divisors already made, less the
        // expanded LUTs. With 1, 2, 0 and 3 the growth is 0.
        if (double(m_num_duplicated) + n + divisors - 1 - m_num_expanded > m_area_bound) {
            RUVE_DEBUG.msg(100, "div. early cutoff.");
            return false;
        }
        const double o = double(n) + divisors + m_cone_area;
        // In timing mode the slack ratio must beat the current solution by more than the noise, or
        // stay within the noise while saving area. Otherwise area must fall and the slack ratio
        // must clear the threshold.
        const bool hopeful = m_timing_driven
                                 ? (c > f + m_noise_sr || (c > f - m_noise_sr && o < old_area - 0.01))
                                 : (c > m_sr_threshold && o < old_area - 0.01);
        if (!hopeful) {
            RUVE_DEBUG.msg(100, "div. early cutoff.");
            return false;
        }
        int cost = 0;
        BDD_VBDD divisor = div_knock_vars(&cost);
        if (cost == 0) {
            RUVE_DEBUG.msg(100, "div. cannot find divisor.");
            return false;
        }
        RUVE_DEBUG.msg(100, "div. divisor cost %d.", cost);
        // Division must run before the new variable is pushed, because it takes m_vars.size() as
        // the divisor's index, the same index stored in the entry below.
        div_do_division(divisor);
        double s = 1.0;
        div_timing(divisor, &s);
        // A divisor adds one LUT stage, so its output has less slack than its worst input: 0.50
        // with a stage of 0.10 gives 0.40.
        s -= m_stage_sr;
        RESYN_VAR* v = mem_new_wrapper<RESYN_VAR>(__FILE__);
        v->index = int(m_vars.size());
        v->bdd = divisor;
        v->slack_ratio = s;
        v->cone_fanout_count = 0;
        m_vars.push_back(v);
        // The running value can only fall, even if a later cover drops the critical variable.
        c = std::min(c, s);
    }
}

// Greedily shrinks the cover into a function that fits one LUT. Each round removes the variable
// whose removal gives the best weighted literal saving, so the support shrinks and the loop ends.
BDD_VBDD RUVE_RESYN::div_knock_vars(int* cost) {
    BDD_VBDD cur = m_div_data->cover;
    *cost = 0;
    std::vector<int> support;
    for (;;) {
        cur.build_support(&support);
        if (int(support.size()) <= m_num_data_ports && is_fn_legal_for_lut(cur, support))
            return div_trim_vars(cur, cost);
        BDD_VBDD best = cur;
        double best_score = 0;
        for (int x : support) {
            const double sr = x < int(m_vars.size()) ? m_vars[size_t(x)]->slack_ratio : 1.0;
            const int weight = div_knock_weight(sr);
            const BDD_VBDD literal = m_bdd_mgr->ithvar(x);
            const BDD_VBDD c1 = cur.Constrain(literal);
            const BDD_VBDD c0 = cur.Constrain(!literal);
            // Four ways to remove x: either cofactor, their OR (existential) or their AND
            // (universal).
            const BDD_VBDD candidates[4] = {c1, c0, c0 | c1, c0 & c1};
            for (const BDD_VBDD& candidate : candidates) {
                const double score = double(div_eval_divisor(candidate, nullptr)) * weight;
                // The strict comparison keeps the first candidate on a tie and rejects those that
                // save no literals.
                if (score > best_score) {
                    best = candidate;
                    best_score = score;
                }
            }
        }
        // The cost is still zero here, which tells div_synth that no divisor was found.
        if (best_score <= 0) return cur;
        cur = best;
    }
}

// Drops further inputs from a divisor that already fits a LUT, lowest slack ratio first, so that
// critical signals can bypass it. The reported cost stays that of the divisor as passed in.
BDD_VBDD RUVE_RESYN::div_trim_vars(BDD_VBDD divisor, int* cost) {
    int vars = 0;
    *cost = div_eval_divisor(divisor, &vars);
    const bool fits = m_div_data->available_ports >= vars;
    std::vector<int> support;
    for (;;) {
        divisor.build_support(&support);
        BDD_VBDD best = divisor;
        // Slack ratios are capped at 1.0, so starting just above lets any variable qualify.
        double best_sr = 1.01;
        for (int x : support) {
            const double h = std::min(x < int(m_vars.size()) ? m_vars[size_t(x)]->slack_ratio : 1.0, 1.0);
            if (!(h < best_sr)) continue;
            const BDD_VBDD literal = m_bdd_mgr->ithvar(x);
            const BDD_VBDD c1 = divisor.Constrain(literal);
            const BDD_VBDD c0 = divisor.Constrain(!literal);
            const BDD_VBDD candidates[4] = {c1, c0, c0 | c1, c0 & c1};
            for (const BDD_VBDD& candidate : candidates) {
                int after = 0;
                const int saving = div_eval_divisor(candidate, &after);
                // If the divisor already made the cover fit the output LUT, a smaller one need
                // only keep that fit; otherwise it must save at least as many literals.
                if (fits ? after <= m_div_data->available_ports : saving >= *cost) {
                    best = candidate;
                    best_sr = h;
                    break;
                }
            }
        }
        if (best == divisor) return divisor;
        divisor = best;
    }
}

// Tries a divisor without changing the division state and returns the literals saved: 12 before
// and 8 after gives 4. The result is negative when the new cover is larger.
int RUVE_RESYN::div_eval_divisor(const BDD_VBDD& divisor, int* cover_vars) {
    const BDD_VBDD y = m_bdd_mgr->ithvar(int(m_vars.size()));
    // Points where y differs from the divisor cannot occur, so they become don't-cares: taken out
    // of the lower bound and added to the upper.
    const BDD_VBDD differ = y ^ divisor;
    const BDD_VBDD lower = m_div_data->lower & !differ;
    const BDD_VBDD upper = m_div_data->upper | differ;
    int cubes = 0, literals = 0;
    const BDD_VBDD cover = div_cover_icof(lower, upper, &cubes, &literals);
    if (cover_vars) *cover_vars = cover.support_size();
    return m_div_data->literals - literals;
}

void RUVE_RESYN::div_do_division(const BDD_VBDD& divisor) {
    RESYN_DIV_DATA* d = m_div_data;
    const BDD_VBDD y = m_bdd_mgr->ithvar(int(m_vars.size()));
    const BDD_VBDD differ = y ^ divisor;
    BDD_VBDD lower = d->lower & !differ;
    BDD_VBDD upper = d->upper | differ;
    // A variable can go if some function without it still lies between the bounds. Each accepted
    // removal tightens the interval for the next, so the order matters. The loop reads the old
    // support, which is rebuilt only afterwards.
    for (int x : d->support) {
        const BDD_VBDD literal = m_bdd_mgr->ithvar(x);
        const BDD_VBDD lower2 = lower.Exist(literal);
        const BDD_VBDD upper2 = upper.ForAll(literal);
        if (lower2.implies(upper2)) {
            lower = lower2;
            upper = upper2;
        }
    }
    int cubes = 0;
    d->cover = div_cover_icof(lower, upper, &cubes, &d->literals);
    d->cover.build_support(&d->support);
    // Large bounds would slow later rounds, so they collapse to the chosen cover. That stays
    // correct, since the cover lies within them, but gives up the remaining freedom.
    if (lower.size() < 256 && upper.size() < 256) {
        d->lower = lower;
        d->upper = upper;
    } else {
        RUVE_DEBUG.msg(100, "div. resetting don't cares.");
        d->lower = d->cover;
        d->upper = d->cover;
    }
}

// ---------------------------------------------------------------------------
// Interval covers and their cache
// ---------------------------------------------------------------------------

int RUVE_RESYN::div_cover_cache_slot(int lower_id, int upper_id) {
    // Unsigned arithmetic: the product wraps and the remainder stays in range.
    const uint32_t h = (static_cast<uint32_t>(lower_id) * 97u) ^ static_cast<uint32_t>(upper_id);
    return static_cast<int>(h % static_cast<uint32_t>(COVER_CACHE_SIZE));
}

// Returns the slot whatever it holds, so the caller must compare both bounds before using the
// entry.
RESYN_COVER_CACHE* RUVE_RESYN::div_cover_cache_find(const BDD_VBDD& lower, const BDD_VBDD& upper) {
    return &m_cover_cache[div_cover_cache_slot(lower.node_id(), upper.node_id())];
}

// Picks a function between the bounds by recursive cofactoring, and counts the cubes and literals
// of its sum-of-products form. Needs lower to imply upper. The constant false costs no cubes; true
// costs one cube without literals.
BDD_VBDD RUVE_RESYN::div_cover_icof(const BDD_VBDD& lower, const BDD_VBDD& upper, int* cubes, int* literals) {
    ++m_cache_lookups;
    {
        const RESYN_COVER_CACHE* entry = div_cover_cache_find(lower, upper);
        if (entry->lower == lower && entry->upper == upper) {
            ++m_cache_hits;
            *cubes = entry->cubes;
            *literals = entry->literals;
            return entry->cover;
        }
    }
    BDD_VBDD cover;
    int c = 0, l = 0;
    if (lower.is_false()) {
        cover = lower;
    } else if (upper.is_true()) {
        cover = upper;
        c = 1;
    } else {
        // A constant ranks below any variable, so the other bound chooses the branching variable.
        // A bound that does not start with x serves as both of its own cofactors.
        const int lower_level = lower.is_constant() ? BDD_MAX_VARS + 1 : lower.level();
        const int upper_level = upper.is_constant() ? BDD_MAX_VARS + 1 : upper.level();
        const int x = lower_level <= upper_level ? lower.variable() : upper.variable();
        const bool on_lower = lower_level <= upper_level;
        const bool on_upper = upper_level <= lower_level;
        const BDD_VBDD f0 = on_lower ? lower.low_child() : lower;
        const BDD_VBDD f1 = on_lower ? lower.high_child() : lower;
        const BDD_VBDD g0 = on_upper ? upper.low_child() : upper;
        const BDD_VBDD g1 = on_upper ? upper.high_child() : upper;
        // x is not needed when (f0 | f1) <= (g0 & g1), that is when each
        // cofactor of the lower bound implies each cofactor of the upper
        // (the crossed pairs, which fail more often, first).
        if (f0.implies(g1) && f1.implies(g0) && f0.implies(g0) && f1.implies(g1)) {
            cover = div_cover_icof(f0 | f1, g0 & g1, &c, &l);
        } else {
            int c0 = 0, l0 = 0, c1 = 0, l1 = 0;
            const BDD_VBDD cover0 = div_cover_icof(f0, g0, &c0, &l0);
            const BDD_VBDD cover1 = div_cover_icof(f1, g1, &c1, &l1);
            cover = m_bdd_mgr->ithvar(x).Ite(cover1, cover0);
            c = c0 + c1;
            // (cover0 | cover1) is cover0 when cover1 implies it, and
            // cover1 when cover0 implies cover1.
            int extra = c0 + c1;
            if (cover1.implies(cover0))
                extra = c0;
            else if (cover0.implies(cover1))
                extra = c1;
            // Cubes common to both halves need no literal of x. For a & b one cube gets two
            // literals; for a ^ b neither half implies the other, giving two cubes and four
            // literals.
            l = l0 + l1 + extra;
        }
    }
    // The recursion may have reused this slot, so the whole entry is written again, replacing
    // whatever pair was there.
    RESYN_COVER_CACHE* entry = div_cover_cache_find(lower, upper);
    entry->lower = lower;
    entry->upper = upper;
    entry->cover = cover;
    entry->cubes = c;
    entry->literals = l;
    *cubes = c;
    *literals = l;
    return cover;
}

// ---------------------------------------------------------------------------
// LUT masks
// ---------------------------------------------------------------------------

void RUVE_RESYN::create_mask_rec(BDD_VBDD f, const std::vector<int>& input_vars, int depth, uint64_t* mask,
                                 int minterm) {
    // Walks all k input positions and sets a bit for each minterm where f ends as true. Bits are
    // only ORed in, so the mask must start at zero.
    const int k = std::min(m_num_data_ports, 6);
    if (depth >= k) {
        if (f == m_bdd_mgr->true_bdd() && minterm >= 0 && minterm < 64) *mask |= uint64_t(1) << minterm;
        return;
    }
    BDD_VBDD branch0 = f, branch1 = f;
    // input_vars must follow the BDD's variable order, or a variable is never matched and its
    // minterms are not set. An input f does not depend on sends f down both branches, repeating
    // the pattern.
    if (!f.is_constant() && depth < int(input_vars.size()) && f.variable() == input_vars[size_t(depth)]) {
        branch0 = f.low_child();
        branch1 = f.high_child();
        // With four inputs, a function equal to input 0 gives 0xAAAA normally and 0x5555 when
        // swapped.
        if (are_lut_inputs_inverted()) std::swap(branch0, branch1);
    }
    create_mask_rec(branch0, input_vars, depth + 1, mask, minterm);
    create_mask_rec(branch1, input_vars, depth + 1, mask, minterm + (1 << depth));
}
