/*
 * Keeps a record for each algorithm run and turns the records into trace lines. start_algo_stats()
 * adds a record and makes it current, callers reach its counters through get_current_stats(), and
 * end_algo_stats() closes it with the final figure and time. output_fsyn_stats() prints the
 * records and then their total, and clear_fsyn_stats() frees them. Restoring and totalling both
 * loop over s_pairs, so a new counter pair must be entered there to take part in either.
 */
#include "db/ruve/ruve_stats.h"

#include <algorithm>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_timing.h"
#include "suite/gen/gen.h"
#include "suite/mem/mem.h"

namespace {

// The ten counter pairs of a record, in report order.
RUVE_STAT_PAIR<int> RUVE_STATS::* const s_pairs[] = {
    &RUVE_STATS::m_atoms_added,           &RUVE_STATS::m_atoms_deleted,           &RUVE_STATS::m_atoms_modified,
    &RUVE_STATS::m_timing_analysis_calls, &RUVE_STATS::m_timing_analysis_seconds, &RUVE_STATS::m_icp_calls,
    &RUVE_STATS::m_icp_seconds,           &RUVE_STATS::m_post_icp_calls,          &RUVE_STATS::m_post_icp_seconds,
    &RUVE_STATS::m_icp_failures,
};

// One seconds line of the report: the three seconds values, their sum, and
// each as a percentage of the run's seconds s; all 0 when s is 0.
void output_seconds_line(const char* kind, int analysis, int icp, int post_icp, long s) {
    int all = analysis + icp + post_icp;
    if (s == 0) analysis = icp = post_icp = all = 0;
    // With s at 12, a value of 3 gives 25. The literal 100.0 makes the arithmetic floating-point,
    // and the test for 0 avoids dividing by zero.
    auto percent = [s](int value) { return s == 0 ? 0.0 : 100.0 * value / static_cast<double>(s); };
    RUVE_DEBUG.msg(1,
                   "   (%s) timing anal / icp / post-icp / all [seconds]: %d(%3.0f%%%%) / %d(%3.0f%%%%) / "
                   "%d(%3.0f%%%%) / %d(%3.0f%%%%)",
                   kind, analysis, percent(analysis), icp, percent(icp), post_icp, percent(post_icp), all,
                   percent(all));
}

}  // namespace

RUVE_STATS_MGR::RUVE_STATS_MGR(RUVE_API* api) : m_fsyn_api(api), m_current_stats(nullptr) {
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_STATS_MGR");
}

RUVE_STATS_MGR::~RUVE_STATS_MGR() {
    // Only the records in the list are owned. A record given to set_current_stats() from elsewhere
    // is just forgotten here and left to its owner.
    m_current_stats = nullptr;
    for (RUVE_STATS* stats : m_stats_list) mem_delete_wrapper(stats);
    m_stats_list.clear();
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_STATS_MGR");
}

int RUVE_STATS_MGR::current_figure_of_merit() const {
    // A manager without an API is handled like an API without a timing layer: both reach the check
    // below as null and give 0.
    RUVE_TIMING* fsyn_timing = m_fsyn_api ? m_fsyn_api->get_fsyn_timing() : nullptr;
    if (!RUVE_CHECK(fsyn_timing)) return 0;
    return fsyn_timing->get_figure_of_merit(false);
}

void RUVE_STATS_MGR::start_algo_stats(const std::string& name) {
    RUVE_STATS* stats = mem_new_wrapper<RUVE_STATS>(__FILE__, name);
    m_stats_list.push_back(stats);
    m_current_stats = stats;
    // Without a timing layer the record still counts the run, from figure 0.
    stats->m_initial_fom = current_figure_of_merit();
    // The clock is read last, so the time spent on finding the figure of merit above does not
    // count as part of the run.
    stats->m_start_time = gen_get_sec_cpu();
}

void RUVE_STATS_MGR::end_algo_stats() {
    // With no current record the call asks neither the timing layer nor the clock. A record given
    // to set_current_stats() is completed like one from the list.
    if (m_current_stats) {
        m_current_stats->m_final_fom = current_figure_of_merit();
        m_current_stats->m_end_time = gen_get_sec_cpu();
    }
    m_current_stats = nullptr;
}

void RUVE_STATS_MGR::record_restored_algo_stats(const RUVE_STATS* saved) {
    if (!m_current_stats || !saved) return;
    // A pair at (7, 7) whose saved restored value is 4 becomes (7, 4). The name, the figures of
    // merit and the CPU times are not touched.
    for (RUVE_STAT_PAIR<int> RUVE_STATS::*pair : s_pairs) (m_current_stats->*pair).m_restored = (saved->*pair).m_restored;
}

void RUVE_STATS_MGR::output_algo_stats(const RUVE_STATS* record) {
    if (!RUVE_CHECK(record)) return;
    const RUVE_STATS& r = *record;
    RUVE_DEBUG.msg(1, "Start Algorithm %s", r.m_name.c_str());
    RUVE_DEBUG.msg(1, "\t(complete) num atoms added / deleted / modified: %d / %d / %d", r.m_atoms_added.m_complete,
                   r.m_atoms_deleted.m_complete, r.m_atoms_modified.m_complete);
    RUVE_DEBUG.msg(1, "\t(restored) num atoms added / deleted / modified: %d / %d / %d", r.m_atoms_added.m_restored,
                   r.m_atoms_deleted.m_restored, r.m_atoms_modified.m_restored);
    RUVE_DEBUG.msg(1, "\t(complete) num timing anal / icp / post-icp: %d / %d / %d", r.m_timing_analysis_calls.m_complete,
                   r.m_icp_calls.m_complete, r.m_post_icp_calls.m_complete);
    RUVE_DEBUG.msg(1, "\t(restored) num timing anal / icp / post-icp: %d / %d  / %d",
                   r.m_timing_analysis_calls.m_restored, r.m_icp_calls.m_restored, r.m_post_icp_calls.m_restored);
    // The ratio in double: final / initial of two ints may be any size.
    if (r.m_initial_fom != 0)
        RUVE_DEBUG.msg(1, "   fom ratio (< 1 is good) is %g [%ld -> %ld]",
                       static_cast<double>(r.m_final_fom) / static_cast<double>(r.m_initial_fom),
                       static_cast<long>(r.m_initial_fom), static_cast<long>(r.m_final_fom));
    else
        RUVE_DEBUG.msg(1, "   fom ratio (< 1 is good) is %g [%ld -> %ld]", 1.0, 0L, 0L);
    // The two failure counts are tested separately, because a restore can bring the second back to
    // 0 while the first keeps its value.
    if (r.m_icp_failures.m_complete > 0)
        RUVE_DEBUG.msg(1, "   WARNING: (complete) num ICP failures: %d", r.m_icp_failures.m_complete);
    if (r.m_icp_failures.m_restored > 0)
        RUVE_DEBUG.msg(1, "   WARNING: (restored) num ICP failures: %d", r.m_icp_failures.m_restored);
    // The run's CPU seconds, rounded to whole seconds.
    const long s = static_cast<long>(r.m_end_time - r.m_start_time + 0.5);
    // Both lines share the same s. A run of 2.6 seconds is measured against 3, and one below half
    // a second rounds to 0, which turns every value on both lines into 0.
    output_seconds_line("complete", r.m_timing_analysis_seconds.m_complete, r.m_icp_seconds.m_complete,
                        r.m_post_icp_seconds.m_complete, s);
    output_seconds_line("restored", r.m_timing_analysis_seconds.m_restored, r.m_icp_seconds.m_restored,
                        r.m_post_icp_seconds.m_restored, s);
    RUVE_DEBUG.msg(1, "\tnum seconds in algorithm is: %ld seconds", s);
    RUVE_DEBUG.msg(1, "End Algorithm %s", r.m_name.c_str());
}

void RUVE_STATS_MGR::output_fsyn_stats() {
    RUVE_DEBUG.msg(1, "*************************************");
    RUVE_DEBUG.msg(1, "\tOutputting FSYN Statistics");
    RUVE_DEBUG.msg(1, "*************************************");
    // The total is a local record outside the list, so it is never added to itself when the report
    // is made again.
    RUVE_STATS total("TOTAL");
    bool first = true;
    for (const RUVE_STATS* stats : m_stats_list) {
        output_algo_stats(stats);
        for (RUVE_STAT_PAIR<int> RUVE_STATS::*pair : s_pairs) {
            (total.*pair).m_complete += (stats->*pair).m_complete;
            (total.*pair).m_restored += (stats->*pair).m_restored;
        }
        // Counters add up, but figures and times do not, so the total takes its start from the
        // first record and its end from the last. Runs going from 100 to 90 and from 90 to 80 give
        // a ratio of 0.8. Runs at CPU seconds 10 to 12 and 15 to 18 give 8 seconds, including the
        // 3 between them.
        if (first) {
            total.m_initial_fom = stats->m_initial_fom;
            total.m_start_time = stats->m_start_time;
            first = false;
        }
        total.m_final_fom = stats->m_final_fom;
        total.m_end_time = stats->m_end_time;
    }
    // With an empty list this still prints a TOTAL record, with zero counts and a ratio of 1.
    output_algo_stats(&total);
}

void RUVE_STATS_MGR::clear_fsyn_stats() {
    // A record still current would be freed under the counting API: report it
    // and stop counting into it.
    if (m_current_stats &&
        std::find(m_stats_list.begin(), m_stats_list.end(), m_current_stats) != m_stats_list.end()) {
        // Only a current record found in the list is about to be freed. One that was set from
        // outside stays current, since its memory is not touched here.
        RUVE_INTERNAL_ERROR("m_current_stats == NULL");
        m_current_stats = nullptr;
    }
    for (RUVE_STATS* stats : m_stats_list) mem_delete_wrapper(stats);
    m_stats_list.clear();
}
