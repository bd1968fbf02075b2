// RUVE_API: connection delay bounds, the timing refresh with the host's
// incremental placement, placer delay estimates, drive strengths, the
// progress report and the timing-stability measure.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_qor_stats.h"
#include "db/ruve/ruve_stats.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/gen/gen.h"
#include "suite/tdb/tdb.h"
#include "suite/vtl/vtl_support.h"

// Clamps and estimates connection delays, and runs the timing refreshes, in-house or through the
// host's placement step, that the rest of the tool relies on. Bounds come from location
// constraints and are cached per sink and source pair, with an index by sink that has to stay in
// step with the cache. A timing refresh picks one of two paths from the running flow: the early
// path analyses timing itself, while the host path brackets the host call with netlist refreshes,
// then updates progress and statistics. Placer delays share one drive-strength convention with the
// getters: -1 outside family 27, a real value inside it.
int RUVE_API::num_timing_anals = 0;

// ---------------------------------------------------------------------------
// Connection delay bounds
// ---------------------------------------------------------------------------

namespace {

// A location-constraint rectangle.
struct RUVE_BOX {
    // Both ends of each range belong to the rectangle, so the default box is the single point (0,
    // 0) and not an empty one. A low end above its high end is what marks a box as empty.
    int xmin = 0;
    int xmax = 0;
    int ymin = 0;
    int ymax = 0;
};

// The values of a range that the bound search visits: its low end and, when
// it differs, its high end.
int range_ends(int low, int high, long long ends[2]) {
    // An empty range yields no values, which makes the corner loops run zero times. Equal ends
    // yield one value, so a one-tile range does not query the same corner twice.
    if (low > high) return 0;
    ends[0] = low;
    ends[1] = high;
    return low == high ? 1 : 2;
}

// Smallest and largest part-model delay between the corners of two
// rectangles; false when a rectangle is empty (low end above high end).
bool corner_delays(const PLDM* pldm, const RUVE_BOX& s, const RUVE_BOX& k, double* lo, double* hi) {
    // The delay model is asked once for each pairing of corners. For example, s with x 2..5 and y
    // 3..3 has two corners, k with x 7..9 and y 1..4 has four, so there are eight queries.
    long long sx[2], sy[2], kx[2], ky[2];
    const int nsx = range_ends(s.xmin, s.xmax, sx);
    const int nsy = range_ends(s.ymin, s.ymax, sy);
    const int nkx = range_ends(k.xmin, k.xmax, kx);
    const int nky = range_ends(k.ymin, k.ymax, ky);
    *lo = -1.0;
    *hi = -1.0;
    for (int a = 0; a < nsx; ++a)
        for (int b = 0; b < nsy; ++b)
            for (int c = 0; c < nkx; ++c)
                for (int e = 0; e < nky; ++e) {
                    const double d = pldm->get_point_to_point_delay(static_cast<int>(sx[a]), static_cast<int>(sy[b]),
                                                                    static_cast<int>(kx[c]), static_cast<int>(ky[e]));
                    // -1.0 stands for "nothing seen yet", so the first delay sets both results
                    // whatever its size.
                    if (*lo == -1.0 || d < *lo) *lo = d;
                    if (*hi == -1.0 || d > *hi) *hi = d;
                }
    return *lo != -1.0;
}

}  // namespace

// Looks up a cached bound through the index by sink instead of searching the whole cache. Each
// index slot holds the first cache entry of its sink, and the walk goes on from there while the
// sink matches. This depends on the cache being sorted by sink and then source. Negative sink ids
// have no slot and use the ordinary search.
RUVE_API::DELAY_BOUND_CACHE::iterator RUVE_API::find_delay_bound(const std::pair<int, int>& key) {
    if (key.first < 0) return m_delay_bound_cache.find(key);
    // A size mismatch is the only sign that the cache changed elsewhere. Stored iterators may then
    // point at erased entries, so all slots are reset to the end mark before being refilled.
    if (m_delay_bound_indexed != m_delay_bound_cache.size()) {
        // The cache changed behind the index (emptied): index it afresh.
        m_delay_bound_by_sink.assign(m_delay_bound_by_sink.size(), m_delay_bound_cache.end());
        for (auto it = m_delay_bound_cache.begin(); it != m_delay_bound_cache.end(); ++it) {
            const int sink = it->first.first;
            if (sink < 0) continue;
            if (static_cast<size_t>(sink) >= m_delay_bound_by_sink.size())
                m_delay_bound_by_sink.resize(static_cast<size_t>(sink) + 1, m_delay_bound_cache.end());
            // Entries arrive in key order, so the first one met for a sink is the one with the
            // lowest source id; later ones must not replace it.
            if (m_delay_bound_by_sink[static_cast<size_t>(sink)] == m_delay_bound_cache.end())
                m_delay_bound_by_sink[static_cast<size_t>(sink)] = it;
        }
        m_delay_bound_indexed = m_delay_bound_cache.size();
    }
    const size_t sink = static_cast<size_t>(key.first);
    if (sink >= m_delay_bound_by_sink.size()) return m_delay_bound_cache.end();
    for (auto it = m_delay_bound_by_sink[sink]; it != m_delay_bound_cache.end() && it->first.first == key.first; ++it) {
        if (it->first.second == key.second) return it;
        // Source ids rise along the walk, so once a larger one appears the wanted key cannot
        // follow.
        if (it->first.second > key.second) break;
    }
    return m_delay_bound_cache.end();
}

// Inserts a bound and keeps the index current. The slot of the sink is compared through its stored
// iterator, so the index must be valid on entry; set_delay_bound looks up the same key first,
// which rebuilds a stale index for non-negative sinks. If the key already exists, the old entry
// stays and is returned.
RUVE_API::DELAY_BOUND_CACHE::iterator RUVE_API::add_delay_bound(const std::pair<int, int>& key,
                                                                const RUVE_DELAY_BOUND_CACHE_ENTRY& entry) {
    const auto added = m_delay_bound_cache.emplace(key, entry);
    if (added.second && key.first >= 0) {
        const size_t sink = static_cast<size_t>(key.first);
        // Growing by half as much again avoids a resize for each new sink id: sink 100 gives 151
        // slots. Unused slots hold the end mark, which means "no entry for this sink".
        if (sink >= m_delay_bound_by_sink.size())
            m_delay_bound_by_sink.resize(sink + 1 + sink / 2, m_delay_bound_cache.end());
        auto& first = m_delay_bound_by_sink[sink];
        // A new entry with a lower source id than the current first one has to take over the slot,
        // or the forward walk would miss it.
        if (first == m_delay_bound_cache.end() || key < first->first) first = added.first;
    }
    // Recording the new size keeps the next lookup from treating this insertion as an outside
    // change and rebuilding the index.
    m_delay_bound_indexed = m_delay_bound_cache.size();
    return added.first;
}

// Clamps a delay to the range that the location constraints of the two atoms allow. The range is
// worked out on the first call for a pair and then read from the cache, so later constraint
// changes have no effect on a pair while its entry remains. If the terminal or either atom is
// missing, the delay comes back unchanged.
int RUVE_API::set_delay_bound(int delay, CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return delay;
    CDB_ATOM_NODE* sink = iterm->get_my_node();
    CDB_ATOM_OTERM* src_oterm = iterm->get_source();
    CDB_ATOM_NODE* source = src_oterm ? src_oterm->get_my_node() : nullptr;
    const bool sink_ok = RUVE_CHECK(sink);
    const bool source_ok = RUVE_CHECK(source);
    if (!sink_ok || !source_ok) return delay;

    // The sink comes first because the index groups cache entries by that half of the key.
    const std::pair<int, int> key(sink->get_id(), source->get_id());
    auto cached = find_delay_bound(key);
    if (cached == m_delay_bound_cache.end()) {
        RUVE_DELAY_BOUND_CACHE_ENTRY entry;
        // Family 27 gets an entry with no computed bounds. It is cached like the others, so the
        // pair is not examined again.
        if (m_base_family != 27) {
            RUVE_BOX s, k;
            const bool src_ok = get_lcell_loc_constraint(source, &s.xmin, &s.xmax, &s.ymin, &s.ymax);
            const bool sink_constrained = get_lcell_loc_constraint(sink, &k.xmin, &k.xmax, &k.ymin, &k.ymax);
            if ((src_ok || sink_constrained) && !m_pldm) {
                RUVE_INTERNAL_ERROR("m_pldm");
            } else if (src_ok && sink_constrained) {
                // Ranges that share just an edge count as overlapping. The corner minimum is then
                // no true lower limit: with x 0..10 against 4..6 the closest corners are 4 apart,
                // yet both atoms could sit at 5. Only the maximum is kept in that case.
                const bool overlap = s.xmin <= k.xmax && s.xmax >= k.xmin && s.ymin <= k.ymax && s.ymax >= k.ymin;
                double lo, hi;
                if (corner_delays(m_pldm, s, k, &lo, &hi)) {
                    if (hi < lo) RUVE_INTERNAL_ERROR("min_delay_in_ps <= max_delay_in_ps");
                    entry.min_delay = static_cast<int>(lo);
                    entry.max_delay = static_cast<int>(hi);
                    entry.has_min = !overlap;
                    entry.has_max = true;
                }
            } else if (src_ok || sink_constrained) {
                // The constrained atom comes first whichever end it is.
                const RUVE_BOX& c = src_ok ? s : k;
                // With one constrained end, the other atom is located by the mean of its recorded
                // estimates. That gives a lower bound only; no maximum is set.
                const int other_id = src_ok ? sink->get_id() : source->get_id();
                const RUVE_XY_CNT* estimated = m_locked_location_estimates.find(other_id);
                const RUVE_XY_CNT e = estimated ? *estimated : RUVE_XY_CNT();
                // Fewer than three recorded estimates are taken as too few to set a bound. The
                // test also keeps the divisions below away from a zero count.
                if (e.count > 2) {
                    entry.min_delay = m_pldm->get_point_to_point_delay(
                        static_cast<int>((static_cast<long long>(c.xmin) + c.xmax) / 2),
                        static_cast<int>((static_cast<long long>(c.ymin) + c.ymax) / 2), e.x_sum / e.count,
                        e.y_sum / e.count);
                    entry.has_min = true;
                }
            }
        }
        cached = add_delay_bound(key, entry);
    }

    const RUVE_DELAY_BOUND_CACHE_ENTRY& bound = cached->second;
    // With bounds of 300 and 900, a delay of 250 becomes 300 and one of 1200 becomes 900. For
    // overlapping boxes there is no minimum, and 250 passes through.
    if (bound.has_min && delay < bound.min_delay) return bound.min_delay;
    if (bound.has_max && delay > bound.max_delay) return bound.max_delay;
    return delay;
}

// ---------------------------------------------------------------------------
// Timing refresh and incremental placement
// ---------------------------------------------------------------------------

namespace {

// A missing expert counts as no flow running, which sends the timing refresh down the host path.
bool is_flow_running(RUVE_EXPERT* expert, e_fsyn_flow flow) { return expert && expert->is_fsyn_running(flow); }

// Adds `count` (calls or whole CPU seconds) to both halves of a statistics pair.
void add_to_pair(RUVE_STAT_PAIR<int>& pair, int count) {
    pair.m_complete += count;
    pair.m_restored += count;
}

}  // namespace

bool RUVE_API::do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(bool do_icp, bool do_post_icp,
                                                                                        float effort, bool end_of_flow,
                                                                                        bool use_routing_estimate,
                                                                                        bool reg_pack) {
    VTL_PROFILER timing_icp_scope("RUVE", "FSYN_timing_icp", __LINE__, true);

    // A positive multiplier scales the placement effort.
    const double multiplier = cfg_get_real_value("fsyn_blp_multiplier");
    // Zero, negative, infinite and NaN settings leave the effort as the caller gave it. A
    // multiplier of 1.5 turns an effort of 2.0 into 3.0.
    if (std::isfinite(multiplier) && multiplier > 0.0)
        effort = static_cast<float>(static_cast<double>(effort) * multiplier);

    use_routing_estimate = use_routing_estimate && cfg_is_on("fsyn_use_routing_estimate") && m_base_family != 27;

    RUVE_EXPERT* expert = m_fsyn_expert;
    if (is_flow_running(expert, POST_CLUSTERING_FSYN_FLOW)) download_cluster_information_onto_chip_map();

    RUVE_TIMING* timing = get_fsyn_timing();
    if (!timing) return false;
    const bool xicp = expert && expert->use_experimental_icp();
    // These cases never reach the host. Under the experimental mode only timing-only calls are
    // kept here; a call that asks for placement still goes to the host unless one of the listed
    // flows runs.
    const bool early_path = is_flow_running(expert, SYN_EARLY_FSYN_FLOW) ||
                            is_flow_running(expert, FIT_EARLY_FSYN_FLOW) ||
                            is_flow_running(expert, CLUSTER_RETRY_FSYN_FLOW) || (xicp && !do_icp);

    if (early_path) {
        RUVE_DEBUG.msg(1, "Ignoring call to ICP(%d, %d, %d, %f) -- Early-FSYN is running", do_icp, do_post_icp,
                       use_routing_estimate, effort);
        if (is_flow_running(expert, LATE_FSYN_FLOW)) {
            RUVE_DEBUG.msg(1, "WOOO: Using Experimental ICP (by Pelk) Timing Analysis");
            timing->refresh_tdb_netlist(true, true);
            // The factors are created once and must exist before the virtual analysis on the next
            // line. This branch returns without touching the list of modified atoms.
            if (!timing->has_adjustment_factors()) timing->create_adjustment_factors_for_pelk_analysis();
            timing->virtual_icp_tan_by_pelk();
            return true;
        }
        timing->do_complete_timing_analysis(use_locked_location_estimates());
        bool result = true;
        // No placement happens on this path, so a placement request is answered by whether logic
        // elements or flip-flops are overused.
        if (do_icp) {
            if (are_les_overused())
                result = false;
            else if (are_ffs_overused())
                result = false;
        }
        m_atoms_modified_for_icp.clear();
        return result;
    }

    // Host path: the host places incrementally (or only analyses timing).
    VTL_PROFILER normal_icp_scope("RUVE", "FSYN_normal_icp", __LINE__, true);
    if (!m_ruve_env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
        return false;
    }
    const bool post_clustering = is_flow_running(expert, POST_CLUSTERING_FSYN_FLOW);
    const double cpu_start = gen_get_sec_cpu();
    timing->notify_fsyn_timing_that_analysis_was_performed();
    RUVE_DEBUG.msg(1, "Calling ICP(%d, %d, %d, %d, %f)", do_icp, do_post_icp, use_routing_estimate, reg_pack, effort);
    // The counter is static, so it is shared by all instances, and it advances only on the host
    // path. It drives the progress percentage below.
    ++num_timing_anals;
    timing->refresh_tdb_netlist(true, true);
    if (do_icp) remove_pref_locs_to_stress_test_icp();

    // Of the returned values, slot 0 is the success flag, where only 1 means success, and slots 3
    // and 4 are the two host times. A failed step does not end the method: analysis, statistics
    // and clean-up still run, and the failure is returned at the end.
    const RUVE_ICP_STEP_RESULT step = m_ruve_env->run_incremental_placement_step(
        do_icp, do_post_icp, effort, end_of_flow, use_routing_estimate, reg_pack, post_clustering);
    const bool succeeded = step.m_values[0] == 1;
    const int first_host_time = step.m_values[3];
    const int second_host_time = step.m_values[4];
    if (!do_icp && !succeeded) RUVE_DEBUG.msg(0, "Warning: FSYN timing analysis failed");

    if (use_routing_estimate) {
        timing->init_tdc_utility();
        if (!timing->m_tdc_utility) RUVE_INTERNAL_ERROR("tdc_utility");
        timing->perform_timing_analysis();
    }
    timing->refresh_tdb_netlist(true, true);

    if (post_clustering) {
        timing->do_complete_timing_analysis(use_locked_location_estimates());
    } else {
        // Each host call is worth 2 percent, so the seventh reports 14. From the fiftieth on the
        // value is held at 99, so this method never announces completion. The long long product
        // cannot overflow for large counts.
        long long percent = (100LL * num_timing_anals) / 50;
        if (percent < 1) percent = 1;
        if (percent >= 100) percent = 99;
        report_fitter_status(static_cast<int>(percent));
    }

    const double cpu_end = gen_get_sec_cpu();
    // Adding 0.5 before the cast rounds to the nearest second: 3.6 is shown as 4.
    RUVE_DEBUG.msg(1, "ICP time for this iteration was %d sec ( vs. %d + %d = %d )",
                   static_cast<int>(cpu_end - cpu_start + 0.5), first_host_time, second_host_time,
                   first_host_time + second_host_time);

    RUVE_STATS* stats = m_fsyn_stats_mgr ? m_fsyn_stats_mgr->get_current_stats() : nullptr;
    if (stats) {
        if (do_icp) {
            add_to_pair(stats->m_icp_calls, 1);
            add_to_pair(stats->m_icp_seconds, second_host_time);
        } else {
            add_to_pair(stats->m_timing_analysis_calls, 1);
            add_to_pair(stats->m_timing_analysis_seconds, second_host_time);
        }
        // Post-placement calls and failures are counted on top of the placement or analysis entry
        // above, so one call can raise several counters.
        if (do_post_icp) add_to_pair(stats->m_post_icp_calls, 1);
        if (!succeeded) add_to_pair(stats->m_icp_failures, 1);
    }
    if (m_dump_qor_stats && m_fsyn_qor_stat_mgr) {
        if (do_icp) {
            m_fsyn_qor_stat_mgr->increment_int_stat(RUVE_QOR_STAT_ICP_CALLS);
            // The first host time is charged to placement or analysis, and the second to the
            // post-placement step when one was requested.
            m_fsyn_qor_stat_mgr->accumulate_double_stat(RUVE_QOR_STAT_ICP_TIME, first_host_time);
        } else {
            m_fsyn_qor_stat_mgr->increment_int_stat(RUVE_QOR_STAT_TIMING_ANALYSIS_CALLS);
            m_fsyn_qor_stat_mgr->accumulate_double_stat(RUVE_QOR_STAT_TIMING_ANALYSIS_TIME, first_host_time);
        }
        if (do_post_icp) {
            m_fsyn_qor_stat_mgr->increment_int_stat(RUVE_QOR_STAT_POST_ICP_CALLS);
            m_fsyn_qor_stat_mgr->accumulate_double_stat(RUVE_QOR_STAT_POST_ICP_TIME, second_host_time);
        }
        if (!succeeded) m_fsyn_qor_stat_mgr->increment_int_stat(RUVE_QOR_STAT_ICP_FAILURES);
    }
    m_total_icp_time += second_host_time;

    // A rebuilt delay calculator (routing estimate) cleared the mark.
    if (xicp && is_flow_running(expert, LATE_FSYN_FLOW)) timing->notify_fsyn_timing_that_analysis_was_performed();
    // After a timing-only call the modified atoms stay listed for the next placement. After a
    // placement request they are dropped even if the host reported failure.
    if (do_icp) m_atoms_modified_for_icp.clear();
    return succeeded;
}

// Maps a percentage onto the slice of overall progress that the host assigned to this stage. With
// a range of 20 to 60, 25 percent gives an offset of 10 and a report of 30.
void RUVE_API::report_fitter_status(int percent) const {
    if (!m_ruve_env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
        return;
    }
    if (!((percent >= 0) && (percent <= 100))) RUVE_INTERNAL_ERROR("(percent >= 0) && (percent <= 100)");
    int start = 0;
    int end = 0;
    m_ruve_env->get_fsyn_progress_range(&start, &end);
    if (start == -1) RUVE_INTERNAL_ERROR("fsyn_start_perc != RUVE_OPEN");
    if (end == -1) RUVE_INTERNAL_ERROR("fsyn_end_perc != RUVE_OPEN");
    const float fraction = static_cast<float>(percent / 100.0);
    // The difference is taken in long long because two int ends can lie further apart than an int
    // can hold.
    const float span = static_cast<float>(static_cast<long long>(end) - start);
    const float offset = fraction * span;
    // Values outside int (a percent far out of range) saturate.
    long long progress = start;
    // Casting a float that long long cannot hold is undefined, so huge offsets are replaced by
    // 2^32 first. That is enough to force the clamp: even the lowest start, -2^31, plus 2^32 is
    // 2^31, just above INT_MAX. The negative side mirrors this.
    if (offset >= 4294967296.0f)
        progress += 4294967296LL;
    else if (offset <= -4294967296.0f)
        progress -= 4294967296LL;
    else
        progress += static_cast<long long>(offset);
    if (progress > INT_MAX) progress = INT_MAX;
    if (progress < INT_MIN) progress = INT_MIN;
    m_ruve_env->report_progress(static_cast<int>(progress));
}

// ---------------------------------------------------------------------------
// Placer delays and drive strengths
// ---------------------------------------------------------------------------

int RUVE_API::early_timing_dist_to_delay(double /*distance*/) {
    // The distance plays no part; each connection gets the same product of three members,
    // truncated to an int.
    return static_cast<int>(m_early_timing_scale * m_early_timing_weight * m_early_timing_unit_delay);
}

// Returns the placer's delay estimate in picoseconds, converted from the host's answer in seconds.
// Before placement the flat early estimate is used and neither the coordinates nor the drive
// strength are looked at. Without a host the result is 0.
int RUVE_API::get_placer_approximate_delay(int x1, int y1, int x2, int y2, int drive_strength) {
    if (m_fsyn_expert && m_fsyn_expert->is_fsyn_running_pre_placement_fsyn()) return early_timing_dist_to_delay(0.0);
    // The drive-strength getters below return -1 outside family 27, so their results fit this
    // check there; inside the family a value of 0 or more is expected.
    if (m_base_family == 27) {
        if (!(drive_strength > -1)) RUVE_INTERNAL_ERROR("drive_strength > -1");
    } else if (!(drive_strength == -1)) {
        RUVE_INTERNAL_ERROR("drive_strength == -1");
    }
    if (!RUVE_CHECK(m_ruve_env)) return 0;
    const float seconds = m_ruve_env->get_placer_approximate_delay(x1, y1, x2, y2, drive_strength);
    // 1e12 in single precision; the product is truncated toward zero, and
    // saturates where it leaves the int range (a host answer above about
    // 2.1 ms, or not a number).
    const float product = seconds * 999999995904.0f;
    int delay_in_pico_seconds;
    // The test is written as a negation because comparisons with NaN are false, which sends NaN to
    // INT_MAX instead of into an undefined cast. The limit is 2^31, which a float holds exactly,
    // unlike INT_MAX.
    if (!(product < 2147483648.0f))
        delay_in_pico_seconds = INT_MAX;
    else if (product <= -2147483648.0f)
        delay_in_pico_seconds = INT_MIN;
    else
        delay_in_pico_seconds = static_cast<int>(product);
    if (!(delay_in_pico_seconds >= 0)) RUVE_INTERNAL_ERROR("delay_in_pico_seconds >= 0");
    return delay_in_pico_seconds;
}

int RUVE_API::get_placer_approximate_delay(RUVE_LOC from, RUVE_LOC to, int drive_strength) {
    return get_placer_approximate_delay(from.x_loc, from.y_loc, to.x_loc, to.y_loc, drive_strength);
}

int RUVE_API::get_oterm_drive_strength(CDB_ATOM_OTERM* oterm) {
    if (!RUVE_CHECK(oterm)) return -1;
    if (m_base_family != 27) return -1;
    if (!RUVE_CHECK(m_ruve_env)) return -1;
    return m_ruve_env->get_oterm_drive_strength(oterm);
}

// Finds the strength through the id that the legalizer stored for the node and that id's device
// record. -1 means no strength is available: another family, a missing helper object or a failed
// read.
int RUVE_API::get_node_drive_strength(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return -1;
    if (m_base_family != 27) return -1;
    CUT_ATOM_DORREL_LEGALIZER* legalizer = get_atom_legalizer();
    if (!legalizer) return -1;
    const int dev_mx_id = legalizer->get_stored_mx_id(node);
    DEV_MX_INFO* device_mx_info = get_device_mx_info();
    if (!device_mx_info) return -1;
    // Records of another type carry no lookup here and yield 0, which the family 27 check in the
    // placer delay accepts, unlike -1.
    if (device_mx_info->get_cell_record_type(dev_mx_id) != 0) return 0;
    if (!(dev_mx_id != DEV_ILLEGAL_MX_ID)) RUVE_INTERNAL_ERROR("dev_mx_id != DEV_ILLEGAL_MX_ID");
    int drive_strength = -1;
    const bool success = device_mx_info->get_record_value(dev_mx_id, 4, &drive_strength);
    if (!success) {
        RUVE_INTERNAL_ERROR("success");
        return -1;
    }
    return drive_strength;
}

// ---------------------------------------------------------------------------
// Weighted slack-ratio difference and timing stability
// ---------------------------------------------------------------------------

double RUVE_API::get_timing_stability() {
    RUVE_TIMING* timing = get_fsyn_timing();
    if (!timing) return 0.0;
    VTL_HASH<CDB_ATOM_ITERM*, double> table(61);
    populate_weighted_avg_sr_diff_hash(table);
    double sum = 0.0;
    for (int pass = 0; pass < 4; ++pass) {
        timing->annotate_estimated_delays_on_tdb(true, use_locked_location_estimates());
        const double diff = get_weighted_avg_sr_diff(table);
        RUVE_DEBUG.msg(1, "CTO: CIRCUIT CHARACTERISTIC S_W_AVG_SR_DIFF = %f", diff);
        sum += diff;
    }
    // The factor is one over the number of passes, so the two must change together. Differences of
    // 0.1, 0.2, 0.3 and 0.2 sum to 0.8 and give 0.2.
    const double stability = sum * 0.25;
    RUVE_DEBUG.msg(1, "CTO: CIRCUIT CHARACTERISTIC AVG_S_W_AVG_SR_DIFF = %f", stability);
    return stability;
}
