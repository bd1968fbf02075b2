// Static timing analysis over a timing netlist, and the clock requirements.
//
// The analysis works in classes: a launch class per clock plus the inputs, a
// capture class per clock plus the outputs.  One forward pass per launch class
// gives arrival times, one backward pass per capture class gives required times
// relative to the class's requirement; each (launch, capture) pair with at
// least one path is a sub-domain whose edge slacks follow from the two arrays.
// Work is (launch classes + capture classes + sub-domains) x edges.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <sstream>
#include <type_traits>

#include "suite/fio/fio.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "suite/tdb/tdb_prefetch.h"

namespace {
const char* const TDC_COMPONENT = "TDC";

constexpr int NO_ARRIVAL = INT_MIN;
constexpr int NO_REQUIRED = INT_MAX;

int clamp_to_int(long long v) {
    if (v > 2147483646LL) return 2147483646;
    if (v < -2147483646LL) return -2147483646;
    return static_cast<int>(v);
}

// Edge delay as the analysis uses it: total delay, larger transition at
// TDB_MAX, smaller at TDB_MIN.
int edge_delay(const TDB_EDGE* e, TDB_MAXMIN mm) { return clamp_to_int(e->get_delay_record()->get_total_worst(mm)); }

float slack_ratio(int slack, int requirement) {
    if (requirement <= 0) return slack < 0 ? 0.0f : 1.0f;
    double r = static_cast<double>(slack) / requirement;
    if (r < 0.0) r = 0.0;
    if (r > 1.0) r = 1.0;
    return static_cast<float>(r);
}

// Clock arrival at clock-network nodes, memoised per analysis.  The memo is
// indexed by node id, or through `slots` (node id -> dense slot) when given.
class CLOCK_DELAYS {
public:
    CLOCK_DELAYS() = default;
    explicit CLOCK_DELAYS(size_t num_slots) { reset(num_slots, nullptr); }
    void reset(size_t num_slots, const std::vector<int>* slots) {
        m_slots = slots;
        for (auto& m : m_memo) m.assign(num_slots, NOT_DONE);
    }

    int to_reg(const TDB_NODE* reg, TDB_MAXMIN mm) {
        const TDB_EDGE* clk = reg->get_clkin_edge(0);
        if (!clk) return 0;
        return clamp_to_int(static_cast<long long>(edge_delay(clk, mm)) + to_node(clk->get_from_node(), mm));
    }

private:
    static constexpr long long NOT_DONE = LLONG_MIN;
    static constexpr long long IN_PROGRESS = LLONG_MIN + 1;
    static constexpr long long NO_FANIN = LLONG_MIN + 2;

    size_t slot(const TDB_NODE* node) const {
        const size_t id = static_cast<size_t>(node->get_id());
        return m_slots ? static_cast<size_t>((*m_slots)[id]) : id;
    }

    // Largest delay over the node's fan-in edges plus the delay to their
    // sources (below 0 when every one is); keepers and nodes without fan-in
    // end the walk at 0.  Iterative
    // so that long clock chains cannot exhaust the stack; a cycle on the clock
    // network reads as 0 where it closes.
    long long to_node(const TDB_NODE* start, TDB_MAXMIN mm) {
        std::vector<long long>& memo = m_memo[mm];
        if (!start || start->is_keeper()) return 0;
        if (memo[slot(start)] >= IN_PROGRESS + 1) return memo[slot(start)];
        std::vector<std::pair<const TDB_NODE*, int>>& stack = m_stack;  // node, next fan-in position
        stack.clear();
        stack.emplace_back(start, 0);
        memo[slot(start)] = IN_PROGRESS;
        while (!stack.empty()) {
            const TDB_NODE* node = stack.back().first;
            int pos = stack.back().second;
            int total = node->get_num_fanin_edges(TDB_ALL_FANIN_LISTS);
            bool descended = false;
            while (pos < total) {
                TDB_EDGE_COMPOUND_ITER it(node, TDB_ALL_FANIN_LISTS);
                for (int k = 0; k < pos; ++k) ++it;
                const TDB_NODE* src = it.get_from_node();
                if (src && !src->is_keeper() && memo[slot(src)] == NOT_DONE) {
                    stack.back().second = pos;
                    memo[slot(src)] = IN_PROGRESS;
                    stack.emplace_back(src, 0);
                    descended = true;
                    break;
                }
                ++pos;
            }
            if (descended) continue;
            // The largest arrival over the fan-in, negative ones included: an
            // edge delay below 0 makes the clock arrive early.
            long long value = NO_FANIN;
            for (TDB_EDGE_COMPOUND_ITER it(node, TDB_ALL_FANIN_LISTS); it; ++it) {
                long long d = edge_delay(it.get_edge(), mm);
                const TDB_NODE* src = it.get_from_node();
                if (src && !src->is_keeper()) {
                    long long s = memo[slot(src)];
                    if (s > IN_PROGRESS) d += s;  // a source still in progress closes a cycle
                }
                value = std::max(value, d);
            }
            memo[slot(node)] = value == NO_FANIN ? 0 : value;
            stack.pop_back();
        }
        return memo[slot(start)];
    }

    std::vector<long long> m_memo[2];
    std::vector<std::pair<const TDB_NODE*, int>> m_stack;
    const std::vector<int>* m_slots = nullptr;
};

// f(id) for every id whose bit is set in `words` (bit id % 64 of word
// id / 64), in id order.
template <class F>
void for_each_live_id(const std::vector<uint64_t>& words, F f) {
    for (size_t w = 0; w < words.size(); ++w)
        for (uint64_t bits = words[w]; bits; bits &= bits - 1)
            f(w * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Structure cache: the live nodes under dense slots (in id order), their
// topological order, data fanout in compressed rows, the data edges in id
// order, keeper classes.  Rebuilt when the netlist or its shape changes.
// Ids are never reused, so after many incremental rebuilds the id bounds are
// several times the live counts: every array of the analysis is sized by the
// live objects instead, and the arrays keep their capacity between analyses.
// ---------------------------------------------------------------------------
struct TDC_ANALYZER::CACHE {
    unsigned long m_serial = 0;  // of the netlist the cache describes
    unsigned long m_version = 0;
    size_t m_num_ids = 0;        // node id bound
    bool m_valid = false;

    std::vector<int> m_slot_of;            // per node id: dense slot, -1 for a removed id
    std::vector<const TDB_NODE*> m_nodes;  // per slot
    std::vector<int> m_topo;               // slots, keepers and other sources first
    std::vector<int> m_out_start;          // per slot: first entry of its row
    std::vector<int> m_out_to;             // per row entry: destination slot
    std::vector<int> m_out_data;           // per row entry: index of its edge in m_data_edges
    std::vector<char> m_is_keeper;         // per slot
    int m_num_loop_nodes = 0;

    // Classes: 0 is the inputs (launch) / outputs (capture), 1 + k clock k.
    std::vector<int> m_launch_class;   // per slot, -1 none
    std::vector<int> m_capture_class;  // per slot, -1 none
    std::vector<const TDB_NODE*> m_clock_roots;
    std::vector<std::string> m_clock_names;
    std::vector<int> m_registers;  // slots of clocked keepers
    // Slots of the keepers, and of those with a launch (capture) class, in
    // slot order.
    std::vector<int> m_keeper_slots;
    std::vector<int> m_launchers;
    std::vector<int> m_capturers;
    // The data edges (not into a register's or latch's clock inputs) in id
    // order with their end slots, and the other live edges in id order.
    std::vector<TDB_EDGE*> m_other_edges;
    std::vector<TDB_EDGE*> m_data_edges;
    std::vector<int> m_data_from;
    std::vector<int> m_data_to;

    // Scratch arrays, kept to spare allocations.
    std::vector<int> m_indegree;
    std::vector<char> m_done;
    std::vector<int> m_dmax;       // per row entry
    std::vector<int> m_data_dmax;  // per data edge
    std::vector<int> m_data_slack;      // per data edge: least slack over the sub-domains
    std::vector<float> m_data_ratio;    // per data edge: least slack ratio
    std::vector<unsigned> m_flags;      // per slot: the node's flags (build only)
    std::vector<int> m_num_fanin;       // per slot: fan-in edges over all lists (build only)
    std::vector<int> m_fill;            // per slot: next free entry of its row (build only)
    std::vector<int> m_launch_time;
    std::vector<int> m_capture_time;
    // Arrival (required) times by slot and lane: the lanes of a slot lie
    // side by side, one per launch (capture) class in use.
    std::vector<int> m_arrival;
    std::vector<int> m_required;
    CLOCK_DELAYS m_clock_delays;

    void build(const TDB_NETLIST& netlist);
};

void TDC_ANALYZER::CACHE::build(const TDB_NETLIST& netlist) {
    m_serial = netlist.get_serial();
    m_version = netlist.get_structure_version();
    m_valid = true;
    const std::vector<TDB_NODE*>& nodes = netlist.get_vec_of_nodes();
    const std::vector<unsigned>& flags = netlist.get_node_flags_by_id();
    m_num_ids = nodes.size();

    // Dense slots of the live nodes, in id order.  Flags and edge ends come
    // from the netlist's arrays by id: the walks below read arrays in order
    // and visit no node or edge object.
    // The per-slot arrays are sized by the netlist's live count and written
    // in place (the count is kept by the netlist; should it be short, an
    // array grows).
    m_slot_of.assign(m_num_ids, -1);
    const size_t live_nodes = static_cast<size_t>(std::max(netlist.get_num_nodes(), 0));
    m_nodes.resize(live_nodes);
    m_is_keeper.resize(live_nodes);
    m_flags.resize(live_nodes);
    size_t n = 0;
    m_keeper_slots.clear();
    for_each_live_id(netlist.get_live_node_words(), [&](size_t id) {
        const TDB_NODE* node = nodes[id];
        if (n == m_nodes.size()) {
            m_nodes.resize(n + 1);
            m_is_keeper.resize(n + 1);
            m_flags.resize(n + 1);
        }
        m_slot_of[id] = static_cast<int>(n);
        m_nodes[n] = node;
        const unsigned f = flags[id];
        m_is_keeper[n] = (f & (TDB_NODE_FLAG_PIN | TDB_NODE_FLAG_REG | TDB_NODE_FLAG_LATCH)) != 0 ? 1 : 0;
        if (m_is_keeper[n]) m_keeper_slots.push_back(static_cast<int>(n));
        m_flags[n] = f;
        ++n;
    });
    m_nodes.resize(n);
    m_is_keeper.resize(n);
    m_flags.resize(n);

    // The data edges in id order (clock edges, those into the fanin group
    // of a register or latch, are not data), and the fan-in count of every
    // node over all its lists.
    const std::vector<TDB_EDGE*>& storage = netlist.get_edge_storage();
    const std::vector<TDB_NETLIST::EDGE_ENDS>& ends = netlist.get_edge_ends();
    const size_t live_edges = static_cast<size_t>(std::max(netlist.get_num_edges(), 0));
    m_other_edges.clear();
    m_data_edges.resize(live_edges);
    m_data_from.resize(live_edges);
    m_data_to.resize(live_edges);
    m_num_fanin.assign(n, 0);
    size_t num_live = 0;
    size_t num_data = 0;
    for_each_live_id(netlist.get_live_edge_words(), [&](size_t id) {
        TDB_EDGE* e = storage[id];
        if (num_live == m_data_edges.size()) {
            m_data_edges.resize(num_live + 1);
            m_data_from.resize(num_live + 1);
            m_data_to.resize(num_live + 1);
        }
        ++num_live;
        const TDB_NETLIST::EDGE_ENDS& x = ends[id];
        const int to = m_slot_of[static_cast<size_t>(x.to)];
        ++m_num_fanin[static_cast<size_t>(to)];
        if (x.list == TDB_FANIN_GROUP && (m_flags[static_cast<size_t>(to)] & (TDB_NODE_FLAG_REG | TDB_NODE_FLAG_LATCH))) {
            m_other_edges.push_back(e);
            return;
        }
        m_data_edges[num_data] = e;
        m_data_from[num_data] = m_slot_of[static_cast<size_t>(x.from)];
        m_data_to[num_data] = to;
        ++num_data;
    });
    m_data_edges.resize(num_data);
    m_data_from.resize(num_data);
    m_data_to.resize(num_data);
    // Data fanout rows, each in the order of the node's fanout group: a
    // fanout group lists its edges in id order (edges are appended with the
    // next id and removal keeps the order), so a stable placement of the
    // data edges by source gives the same rows.
    m_out_start.assign(n + 1, 0);
    for (size_t j = 0; j < num_data; ++j) ++m_out_start[static_cast<size_t>(m_data_from[j]) + 1];
    for (size_t u = 0; u < n; ++u) m_out_start[u + 1] += m_out_start[u];
    m_fill.assign(m_out_start.begin(), m_out_start.end() - 1);
    m_out_data.resize(num_data);
    m_out_to.resize(num_data);
    m_indegree.assign(n, 0);
    for (size_t j = 0; j < num_data; ++j) {
        const size_t k = static_cast<size_t>(m_fill[static_cast<size_t>(m_data_from[j])]++);
        const int to = m_data_to[j];
        m_out_data[k] = static_cast<int>(j);
        m_out_to[k] = to;
        if (!m_is_keeper[static_cast<size_t>(to)]) ++m_indegree[static_cast<size_t>(to)];
    }

    // Kahn's order; keepers never wait for their inputs.  Nodes left on a
    // combinational loop are released one at a time, lowest id first.
    // Every slot is released exactly once: the order fills an array of n.
    m_topo.resize(n);
    std::vector<char>& done = m_done;
    done.assign(n, 0);
    std::vector<int>& indegree = m_indegree;
    size_t head = 0;
    size_t released = 0;
    auto release = [&](size_t u) {
        done[u] = 1;
        m_topo[released++] = static_cast<int>(u);
    };
    for (size_t u = 0; u < n; ++u)
        if (m_is_keeper[u] || indegree[u] == 0) release(u);
    m_num_loop_nodes = 0;
    size_t scan = 0;
    while (released < n) {
        while (head < released) {
            size_t u = static_cast<size_t>(m_topo[head++]);
            for (int k = m_out_start[u]; k < m_out_start[u + 1]; ++k) {
                size_t v = static_cast<size_t>(m_out_to[static_cast<size_t>(k)]);
                if (m_is_keeper[v] || done[v]) continue;
                if (--indegree[v] == 0) release(v);
            }
        }
        if (released >= n) break;
        while (scan < n && done[scan]) ++scan;
        if (scan >= n) break;
        ++m_num_loop_nodes;
        release(scan);
    }

    // Clocks: the root of each register's clock network, ordered by root id.
    m_launch_class.assign(n, -1);
    m_capture_class.assign(n, -1);
    m_clock_roots.clear();
    m_clock_names.clear();
    m_registers.clear();
    std::vector<std::pair<int, int>> reg_root;  // register slot, root id
    // Only keepers have classes.
    for (int k : m_keeper_slots) {
        const size_t u = static_cast<size_t>(k);
        if (!(m_flags[u] & (TDB_NODE_FLAG_REG | TDB_NODE_FLAG_LATCH))) continue;
        const TDB_NODE* node = m_nodes[u];
        const TDB_NODE* root = TDC_ANALYZER::get_clock_root(node);
        if (!root) continue;
        reg_root.emplace_back(static_cast<int>(u), root->get_id());
        m_clock_roots.push_back(root);
    }
    auto by_id = [](const TDB_NODE* a, const TDB_NODE* b) { return a->get_id() < b->get_id(); };
    std::sort(m_clock_roots.begin(), m_clock_roots.end(), by_id);
    m_clock_roots.erase(std::unique(m_clock_roots.begin(), m_clock_roots.end()), m_clock_roots.end());
    for (const TDB_NODE* root : m_clock_roots) m_clock_names.push_back(root->get_name());
    for (const auto& rr : reg_root) {
        const auto at = std::lower_bound(m_clock_roots.begin(), m_clock_roots.end(), rr.second,
                                         [](const TDB_NODE* a, int id) { return a->get_id() < id; });
        const int cls = 1 + static_cast<int>(at - m_clock_roots.begin());
        m_launch_class[static_cast<size_t>(rr.first)] = cls;
        m_capture_class[static_cast<size_t>(rr.first)] = cls;
        m_registers.push_back(rr.first);
    }
    m_launchers.clear();
    m_capturers.clear();
    for (int k : m_keeper_slots) {
        const size_t u = static_cast<size_t>(k);
        if (m_flags[u] & TDB_NODE_FLAG_PIN) {
            if (m_out_start[u + 1] > m_out_start[u]) m_launch_class[u] = 0;
            if (m_num_fanin[u] > 0) m_capture_class[u] = 0;
        }
        if (m_launch_class[u] >= 0) m_launchers.push_back(k);
        if (m_capture_class[u] >= 0) m_capturers.push_back(k);
    }
}

namespace {

// The forward pass over every launch class at once: `arr` holds `lanes`
// arrival times per slot (K of them when K is not 0).  In topological order
// each node's times reach the nodes of its data fanout that are no keepers.
// Per lane the same steps, in the same order, as one pass per class.  With
// CLAMP false the sums are taken as they are: the caller has made sure that
// none can leave the range the clamp keeps.
template <int K, bool CLAMP>
void forward_pass(const std::vector<int>& topo, const std::vector<int>& out_start, const std::vector<int>& out_to,
                  const std::vector<char>& is_keeper, const std::vector<int>& dmax, size_t lanes, int* arr,
                  std::vector<int>* scratch) {
    const size_t width = K ? static_cast<size_t>(K) : lanes;
    int fixed[K ? K : 1];
    if (!K) scratch->resize(width);
    int* a = K ? fixed : scratch->data();
    for (int u : topo) {
        // The node's times, read once before its fanout is written (as a
        // self-loop would change them).
        const int* at = arr + static_cast<size_t>(u) * width;
        bool any = false;
        for (size_t l = 0; l < width; ++l) {
            a[l] = at[l];
            any = any || a[l] != NO_ARRIVAL;
        }
        if (!any) continue;
        for (int k = out_start[static_cast<size_t>(u)]; k < out_start[static_cast<size_t>(u) + 1]; ++k) {
            const size_t v = static_cast<size_t>(out_to[static_cast<size_t>(k)]);
            if (is_keeper[v]) continue;
            const long long d = dmax[static_cast<size_t>(k)];
            int* av = arr + v * width;
            for (size_t l = 0; l < width; ++l) {
                if (a[l] == NO_ARRIVAL) continue;
                const long long sum = static_cast<long long>(a[l]) + d;
                const int t = CLAMP ? clamp_to_int(sum) : static_cast<int>(sum);
                if (t > av[l]) av[l] = t;
            }
        }
    }
}

// The backward pass over every capture class at once (see forward_pass):
// in reverse topological order each node that is no keeper takes the least
// required time over its data fanout.
template <int K, bool CLAMP>
void backward_pass(const std::vector<int>& topo, const std::vector<int>& out_start, const std::vector<int>& out_to,
                   const std::vector<char>& is_keeper, const std::vector<int>& dmax, size_t lanes, int* req,
                   std::vector<int>* scratch) {
    const size_t width = K ? static_cast<size_t>(K) : lanes;
    int fixed[K ? K : 1];
    if (!K) scratch->resize(width);
    int* best = K ? fixed : scratch->data();
    for (auto it = topo.rbegin(); it != topo.rend(); ++it) {
        const size_t u = static_cast<size_t>(*it);
        if (is_keeper[u]) continue;
        for (size_t l = 0; l < width; ++l) best[l] = NO_REQUIRED;
        for (int k = out_start[u]; k < out_start[u + 1]; ++k) {
            const int* rv = req + static_cast<size_t>(out_to[static_cast<size_t>(k)]) * width;
            const long long d = dmax[static_cast<size_t>(k)];
            for (size_t l = 0; l < width; ++l) {
                const int r = rv[l];
                if (r == NO_REQUIRED) continue;
                const long long difference = static_cast<long long>(r) - d;
                const int t = CLAMP ? clamp_to_int(difference) : static_cast<int>(difference);
                if (t < best[l]) best[l] = t;
            }
        }
        int* ru = req + u * width;
        for (size_t l = 0; l < width; ++l) ru[l] = best[l];
    }
}

// pass(K, CLAMP) for a pass over `lanes` lanes (none: no call), K being the
// lane count when 1 or 2 and 0 for any other, CLAMP being `clamp`, both as
// types that the pass takes as template arguments.
template <class PASS>
void with_lanes_and_clamp(size_t lanes, bool clamp, PASS pass) {
    auto with_clamp = [&](auto k) {
        if (clamp)
            pass(k, std::true_type());
        else
            pass(k, std::false_type());
    };
    switch (lanes) {
        case 0: break;
        case 1: with_clamp(std::integral_constant<int, 1>()); break;
        case 2: with_clamp(std::integral_constant<int, 2>()); break;
        default: with_clamp(std::integral_constant<int, 0>());
    }
}

// The least slack and its ratio of every data edge when every launch lane
// meets every capture lane under one requirement: the slack falls as the
// arrival grows and rises with the required time, and neither the clamp nor
// the ratio turn that around, so the latest arrival against the earliest
// required time gives the least of every pair.  Lane counts are K_LAUNCH and
// K_CAPTURE when not 0.  Returns the least slack over the edges that have
// one (LLONG_MAX when none has).
template <int K_LAUNCH, int K_CAPTURE>
long long least_slacks_of_every_pair(const std::vector<int>& data_from, const std::vector<int>& data_to,
                                     const std::vector<int>& data_dmax, const int* arr, const int* req,
                                     size_t launch_lanes, size_t capture_lanes, int requirement,
                                     std::vector<int>* data_slack, std::vector<float>* data_ratio) {
    const size_t launch_width = K_LAUNCH ? static_cast<size_t>(K_LAUNCH) : launch_lanes;
    const size_t capture_width = K_CAPTURE ? static_cast<size_t>(K_CAPTURE) : capture_lanes;
    int least_of_all = TDB_NO_SLACK;
    bool any = false;
    const size_t num_data = data_dmax.size();
    for (size_t j = 0; j < num_data; ++j) {
        const int* arr_from = arr + static_cast<size_t>(data_from[j]) * launch_width;
        int latest = NO_ARRIVAL;  // below every arrival
        for (size_t l = 0; l < launch_width; ++l) latest = std::max(latest, arr_from[l]);
        if (latest == NO_ARRIVAL) continue;
        const int* req_to = req + static_cast<size_t>(data_to[j]) * capture_width;
        int earliest = NO_REQUIRED;  // above every required time
        for (size_t l = 0; l < capture_width; ++l) earliest = std::min(earliest, req_to[l]);
        if (earliest == NO_REQUIRED) continue;
        const int least =
            clamp_to_int(static_cast<long long>(requirement) + earliest - latest - static_cast<long long>(data_dmax[j]));
        (*data_slack)[j] = least;
        (*data_ratio)[j] = slack_ratio(least, requirement);
        least_of_all = std::min(least_of_all, least);
        any = true;
    }
    return any ? least_of_all : LLONG_MAX;
}

}  // namespace

TDC_ANALYZER::TDC_ANALYZER() : m_cache(new CACHE()) {}
TDC_ANALYZER::~TDC_ANALYZER() = default;

namespace {

// The node a timing node stands behind on the clock network: an input-term
// node's driver (through its first fan-in), the node itself otherwise.
const TDB_NODE* output_behind(const TDB_NODE* node) {
    for (int steps = 0; node && !node->is_keeper() && node->test_flag(TDB_NODE_FLAG_ITERM) && steps < 64; ++steps) {
        TDB_EDGE_COMPOUND_ITER it(node, TDB_ALL_FANIN_LISTS);
        if (!it) return node;
        node = it.get_from_node();
    }
    return node;
}

}  // namespace

const TDB_NODE* TDC_ANALYZER::get_clock_root(const TDB_NODE* reg) {
    if (!reg || !(reg->is_reg() || reg->is_latch())) return nullptr;
    const TDB_EDGE* clk = reg->get_clkin_edge(0);
    if (!clk) return nullptr;
    // A clock buffer's output is a clock node that is no keeper and stands
    // for no input term.  A step limit ends a walk around a cycle.
    const TDB_NODE* node = output_behind(clk->get_from_node());
    for (int steps = 0; node && steps < (1 << 22); ++steps) {
        if (node->is_keeper() || !node->test_flag(TDB_NODE_FLAG_CLOCK) || node->test_flag(TDB_NODE_FLAG_ITERM))
            return node;
        TDB_EDGE_COMPOUND_ITER it(node, TDB_ALL_FANIN_LISTS);
        if (!it) return node;
        node = output_behind(it.get_from_node());
    }
    return node;
}

int TDC_ANALYZER::get_clock_delay_to_reg(const TDB_NODE* reg, TDB_MAXMIN mm) {
    if (!reg) return 0;
    int bound = 0;
    // Size the memo by the largest node id reachable up the clock network.
    std::vector<const TDB_NODE*> stack{reg};
    std::vector<const TDB_NODE*> seen;
    std::set<int> visited;
    while (!stack.empty()) {
        const TDB_NODE* n = stack.back();
        stack.pop_back();
        if (!visited.insert(n->get_id()).second) continue;
        bound = std::max(bound, n->get_id() + 1);
        if (n != reg && n->is_keeper()) continue;
        for (TDB_EDGE_COMPOUND_ITER it(n, n == reg ? TDB_FANIN_GROUP : TDB_ALL_FANIN_LISTS); it; ++it)
            if (it.get_from_node()) stack.push_back(it.get_from_node());
    }
    CLOCK_DELAYS delays(static_cast<size_t>(bound));
    return delays.to_reg(reg, mm);
}

void TDC_ANALYZER::analyze(TDB_NETLIST& netlist, const TDC_CLOCK_REQUIREMENTS& clocks,
                           const TDC_ANALYSIS_OPTIONS& options, TDC_ANALYSIS_RESULT& result) {
    result = TDC_ANALYSIS_RESULT();
    CACHE& c = *m_cache;
    if (!c.m_valid || c.m_serial != netlist.get_serial() || c.m_version != netlist.get_structure_version() ||
        c.m_num_ids != netlist.get_vec_of_nodes().size())
        c.build(netlist);
    const size_t n = c.m_nodes.size();

    // Edge delays, read once per data edge.  The least slack and ratio of
    // each data edge over the sub-domains collect in arrays and go onto the
    // edges at the end (every other edge gets 2147483647 and 1.0).
    const size_t num_data = c.m_data_edges.size();
    std::vector<int>& data_dmax = c.m_data_dmax;
    data_dmax.resize(num_data);
    // The edges lie anywhere in memory: each one is fetched a few steps
    // ahead of its use.
    constexpr size_t AHEAD = 8;
    int least_delay = 0;
    int largest_delay = 0;
    for (size_t j = 0; j < num_data; ++j) {
        if (j + AHEAD < num_data) {
            const TDB_DELAY* ahead = c.m_data_edges[j + AHEAD]->get_delay_record();
            tdb_prefetch(ahead);
            tdb_prefetch(reinterpret_cast<const char*>(ahead + 1) - 1);
        }
        data_dmax[j] = edge_delay(c.m_data_edges[j], TDB_MAX);
        least_delay = std::min(least_delay, data_dmax[j]);
        largest_delay = std::max(largest_delay, data_dmax[j]);
    }
    std::vector<int>& dmax = c.m_dmax;
    dmax.resize(c.m_out_data.size());
    for (size_t k = 0; k < c.m_out_data.size(); ++k) dmax[k] = data_dmax[static_cast<size_t>(c.m_out_data[k])];
    std::vector<int>& data_slack = c.m_data_slack;
    std::vector<float>& data_ratio = c.m_data_ratio;
    data_slack.assign(num_data, TDB_NO_SLACK);
    data_ratio.assign(num_data, 1.0f);

    // Launch and capture times of keepers.
    const int num_clocks = static_cast<int>(c.m_clock_roots.size());
    result.m_num_clocks = num_clocks;
    result.m_clock_names = c.m_clock_names;
    result.m_num_loop_nodes = c.m_num_loop_nodes;
    std::vector<int>& launch_time = c.m_launch_time;
    std::vector<int>& capture_time = c.m_capture_time;
    launch_time.assign(n, 0);
    capture_time.assign(n, 0);
    CLOCK_DELAYS& clock_delays = c.m_clock_delays;
    clock_delays.reset(n, &c.m_slot_of);
    TDB_UTILITY util;
    for (int u : c.m_registers) {
        const TDB_NODE* reg = c.m_nodes[static_cast<size_t>(u)];
        int tco = util.get_tco_delay(reg);
        int tsu = util.get_tsu_delay(reg);
        if (tco == TDB_ILLEGAL_DELAY) tco = 0;
        if (tsu == TDB_ILLEGAL_DELAY) tsu = 0;
        long long launch = static_cast<long long>(clock_delays.to_reg(reg, TDB_MAX)) + tco;
        long long capture = static_cast<long long>(clock_delays.to_reg(reg, TDB_MIN)) - tsu;
        if (options.m_keeper_offsets) {
            auto it = options.m_keeper_offsets->find(reg->get_id());
            if (it != options.m_keeper_offsets->end()) {
                launch += it->second.m_launch;
                capture += it->second.m_capture;
            }
        }
        launch_time[static_cast<size_t>(u)] = clamp_to_int(launch);
        capture_time[static_cast<size_t>(u)] = clamp_to_int(capture);
    }

    // Which classes occur, and their lanes (in class order).
    const size_t num_classes = static_cast<size_t>(num_clocks) + 1;
    std::vector<char> launch_used(num_classes, 0);
    std::vector<char> capture_used(num_classes, 0);
    for (int u : c.m_launchers) launch_used[static_cast<size_t>(c.m_launch_class[static_cast<size_t>(u)])] = 1;
    for (int u : c.m_capturers) capture_used[static_cast<size_t>(c.m_capture_class[static_cast<size_t>(u)])] = 1;
    std::vector<int> launch_lane(num_classes, -1);
    std::vector<int> capture_lane(num_classes, -1);
    size_t launch_lanes = 0;
    size_t capture_lanes = 0;
    for (size_t k = 0; k < num_classes; ++k) {
        if (launch_used[k]) launch_lane[k] = static_cast<int>(launch_lanes++);
        if (capture_used[k]) capture_lane[k] = static_cast<int>(capture_lanes++);
    }

    // Forward passes: every node starts without arrival, a launching keeper
    // at its launch time in its class's lane.
    std::vector<int>& arrival = c.m_arrival;
    arrival.assign(n * launch_lanes, NO_ARRIVAL);
    for (int u : c.m_launchers) {
        const size_t lane = static_cast<size_t>(launch_lane[static_cast<size_t>(c.m_launch_class[static_cast<size_t>(u)])]);
        arrival[static_cast<size_t>(u) * launch_lanes + lane] = launch_time[static_cast<size_t>(u)];
    }
    // Each time the passes write is a keeper's time plus or minus the delays
    // along a chain of at most n edges: while that bound stays in the range
    // the clamp keeps, no clamp changes a value and the passes skip it.
    long long largest_time = 0;  // magnitude
    for (int u : c.m_launchers)
        largest_time = std::max(largest_time, std::abs(static_cast<long long>(launch_time[static_cast<size_t>(u)])));
    for (int u : c.m_capturers)
        largest_time = std::max(largest_time, std::abs(static_cast<long long>(capture_time[static_cast<size_t>(u)])));
    const long long delay_magnitude = std::max(-static_cast<long long>(least_delay), static_cast<long long>(largest_delay));
    const bool clamp = largest_time + static_cast<long long>(n) * delay_magnitude > 2147483646LL;
    std::vector<int> lane_scratch;
    with_lanes_and_clamp(launch_lanes, clamp, [&](auto k, auto clamp_sums) {
        forward_pass<decltype(k)::value, decltype(clamp_sums)::value>(c.m_topo, c.m_out_start, c.m_out_to, c.m_is_keeper,
                                                                      dmax, launch_lanes, arrival.data(), &lane_scratch);
    });

    // Backward passes: required times relative to the sub-domain requirement.
    std::vector<int>& required = c.m_required;
    required.assign(n * capture_lanes, NO_REQUIRED);
    for (int u : c.m_capturers) {
        const size_t lane = static_cast<size_t>(capture_lane[static_cast<size_t>(c.m_capture_class[static_cast<size_t>(u)])]);
        required[static_cast<size_t>(u) * capture_lanes + lane] = capture_time[static_cast<size_t>(u)];
    }
    with_lanes_and_clamp(capture_lanes, clamp, [&](auto k, auto clamp_differences) {
        backward_pass<decltype(k)::value, decltype(clamp_differences)::value>(
            c.m_topo, c.m_out_start, c.m_out_to, c.m_is_keeper, dmax, capture_lanes, required.data(), &lane_scratch);
    });

    // Sub-domains, in record order: per clock (group key = clock index) the
    // core domain, the inter-clock domains into it, its TSU and TCO domains;
    // then the TPD domain (group key = number of clocks).
    struct DOMAIN {
        int launch, capture, type, requirement, group;
        bool io, inter_clock;
    };
    std::vector<DOMAIN> domains;
    auto period = [&](int cls) { return clocks.get_clock_period(c.m_clock_names[static_cast<size_t>(cls - 1)]); };
    for (int k = 1; k <= num_clocks; ++k) {
        domains.push_back({k, k, TDC_SUB_DOMAIN_CLOCK, period(k), k - 1, false, false});
        for (int a = 1; a <= num_clocks; ++a) {
            if (a == k) continue;
            domains.push_back({a, k, TDC_SUB_DOMAIN_CLOCK, TDC_CLOCK_REQUIREMENTS::get_inter_clock_requirement(period(a), period(k)),
                               k - 1, false, true});
        }
        domains.push_back({0, k, TDC_SUB_DOMAIN_TSU, period(k), k - 1, true, false});
        domains.push_back({k, 0, TDC_SUB_DOMAIN_TCO, period(k), k - 1, true, false});
    }
    domains.push_back({0, 0, TDC_SUB_DOMAIN_TPD, clocks.get_default_period(), num_clocks, true, false});

    long long worst = LLONG_MAX;
    if (!options.m_collect_sub_domains) {
        // Without records only the least slack and ratio of each edge and
        // the worst slack count, all minima: one walk over the data edges
        // serves every sub-domain, each arrival read once for the domains
        // of its launch class.
        std::vector<int> domain_of(num_classes * num_classes, -1);  // launch * classes + capture
        for (size_t k = 0; k < domains.size(); ++k) {
            const DOMAIN& d = domains[k];
            if (launch_used[static_cast<size_t>(d.launch)] && capture_used[static_cast<size_t>(d.capture)])
                domain_of[static_cast<size_t>(d.launch) * num_classes + static_cast<size_t>(d.capture)] = static_cast<int>(k);
        }
        // Per used launch class (its lane), its domains' capture lanes and
        // requirements.
        struct TARGET {
            size_t capture_lane;
            int requirement;
            int domain;
        };
        struct LAUNCH {
            size_t lane;
            std::vector<TARGET> targets;
        };
        std::vector<LAUNCH> launches;
        // Whether every domain met has one requirement: an edge's least
        // ratio is then the ratio of its least slack (the ratio never falls
        // as the slack grows), one division per edge.
        bool one_requirement = true;
        int the_requirement = 0;
        bool any_target = false;
        for (size_t L = 0; L < num_classes; ++L) {
            if (launch_lane[L] < 0) continue;
            LAUNCH launch{static_cast<size_t>(launch_lane[L]), {}};
            for (size_t C = 0; C < num_classes; ++C) {
                const int k = domain_of[L * num_classes + C];
                if (k < 0) continue;
                const int requirement = domains[static_cast<size_t>(k)].requirement;
                launch.targets.push_back({static_cast<size_t>(capture_lane[C]), requirement, k});
                if (any_target && requirement != the_requirement) one_requirement = false;
                the_requirement = requirement;
                any_target = true;
            }
            if (!launch.targets.empty()) launches.push_back(std::move(launch));
        }
        // The worst slack is the least over every domain that met an edge,
        // that is the least of the edges' least slacks.
        const int* arr = arrival.data();
        const int* req = required.data();
        // Every pair of classes has a domain, so each used launch lane meets
        // every used capture lane; with one requirement as well, the clamp
        // and the ratio never falling as the slack grows, an edge's least
        // slack comes from its latest arrival and earliest required time.
        bool every_pair = one_requirement && any_target;
        for (const LAUNCH& launch : launches) every_pair = every_pair && launch.targets.size() == capture_lanes;
        if (every_pair && launches.size() == launch_lanes) {
            // One clock and pins (the common case): two lanes each way.
            if (launch_lanes == 2 && capture_lanes == 2)
                worst = least_slacks_of_every_pair<2, 2>(c.m_data_from, c.m_data_to, data_dmax, arr, req, 2, 2,
                                                         the_requirement, &data_slack, &data_ratio);
            else
                worst = least_slacks_of_every_pair<0, 0>(c.m_data_from, c.m_data_to, data_dmax, arr, req, launch_lanes,
                                                         capture_lanes, the_requirement, &data_slack, &data_ratio);
            domains.clear();  // done
        }
        for (size_t j = 0; j < num_data && !domains.empty(); ++j) {
            const int* arr_from = arr + static_cast<size_t>(c.m_data_from[j]) * launch_lanes;
            const int* req_to = req + static_cast<size_t>(c.m_data_to[j]) * capture_lanes;
            const long long d = data_dmax[j];
            int least = TDB_NO_SLACK;
            bool hit = false;
            for (const LAUNCH& launch : launches) {
                const int a = arr_from[launch.lane];
                if (a == NO_ARRIVAL) continue;
                for (const TARGET& target : launch.targets) {
                    const int r = req_to[target.capture_lane];
                    if (r == NO_REQUIRED) continue;
                    const int slack = clamp_to_int(static_cast<long long>(target.requirement) + r - a - d);
                    if (slack < least) least = slack;
                    hit = true;
                    if (!one_requirement) {
                        const float ratio = slack_ratio(slack, target.requirement);
                        if (ratio < data_ratio[j]) data_ratio[j] = ratio;
                    }
                }
            }
            if (!hit) continue;
            data_slack[j] = least;
            worst = std::min<long long>(worst, least);
            if (one_requirement) data_ratio[j] = slack_ratio(least, the_requirement);
        }
        domains.clear();  // done
    }
    for (const DOMAIN& d : domains) {
        if (!launch_used[static_cast<size_t>(d.launch)] || !capture_used[static_cast<size_t>(d.capture)]) continue;
        const int* arr = arrival.data() + launch_lane[static_cast<size_t>(d.launch)];
        const int* req = required.data() + capture_lane[static_cast<size_t>(d.capture)];
        std::unique_ptr<TDC_SUB_DOMAIN_TIMING_DATA> record;
        int domain_worst = TDB_NO_SLACK;
        bool any = false;
        // Data edges in id order, so that a record's table comes out sorted.
        for (size_t j = 0; j < num_data; ++j) {
            int a = arr[static_cast<size_t>(c.m_data_from[j]) * launch_lanes];
            if (a == NO_ARRIVAL) continue;
            int r = req[static_cast<size_t>(c.m_data_to[j]) * capture_lanes];
            if (r == NO_REQUIRED) continue;
            int slack = clamp_to_int(static_cast<long long>(d.requirement) + r - a - data_dmax[j]);
            float ratio = slack_ratio(slack, d.requirement);
            if (slack < data_slack[j]) data_slack[j] = slack;
            if (ratio < data_ratio[j]) data_ratio[j] = ratio;
            domain_worst = std::min(domain_worst, slack);
            any = true;
            if (options.m_collect_sub_domains) {
                if (!record) record.reset(new TDC_SUB_DOMAIN_TIMING_DATA());
                TDC_EDGE_TIMING_DATA data;
                data.m_slack = slack;
                data.m_slack_ratio = ratio;
                record->m_edge_timing_data.set(c.m_data_edges[j]->get_id(), data);
            }
        }
        if (!any) continue;
        worst = std::min<long long>(worst, domain_worst);
        if (options.m_collect_sub_domains && record) {
            record->m_type = d.type;
            record->m_requirement = d.requirement;
            record->m_sub_domain_id = static_cast<unsigned>(result.m_sub_domains.size());
            record->m_group_key = d.group;
            record->m_io = d.io;
            record->m_inter_clock = d.inter_clock;
            record->m_launch_clock = d.launch > 0 ? c.m_clock_names[static_cast<size_t>(d.launch - 1)] : std::string();
            record->m_capture_clock = d.capture > 0 ? c.m_clock_names[static_cast<size_t>(d.capture - 1)] : std::string();
            record->m_worst_slack = domain_worst;
            result.m_sub_domains.push_back(std::move(record));
        }
    }
    // Every live edge is a data edge or one of the others: each gets one
    // write.  The slack and ratio are the edge's last members.
    for (size_t j = 0; j < num_data; ++j) {
        if (j + AHEAD < num_data) tdb_prefetch(reinterpret_cast<const char*>(c.m_data_edges[j + AHEAD] + 1) - 1);
        TDB_EDGE* e = c.m_data_edges[j];
        e->set_slack(data_slack[j]);
        e->set_slack_ratio(data_ratio[j]);
    }
    for (TDB_EDGE* e : c.m_other_edges) {
        e->set_slack(TDB_NO_SLACK);
        e->set_slack_ratio(1.0f);
    }
    if (worst != LLONG_MAX) {
        result.m_has_timing = true;
        result.m_worst_slack = static_cast<int>(worst);
        result.m_figure_of_merit = static_cast<double>(worst);
    }
}

// ---------------------------------------------------------------------------
// TDC_CLOCK_REQUIREMENTS
// ---------------------------------------------------------------------------
int TDC_CLOCK_REQUIREMENTS::get_clock_period(const std::string& clock) const {
    auto it = m_periods.find(clock);
    return it == m_periods.end() ? m_default_period : it->second;
}

std::string TDC_CLOCK_REQUIREMENTS::settings_path_for_netlist(const std::string& netlist_path) {
    return netlist_path + ".clocks";
}

bool TDC_CLOCK_REQUIREMENTS::load_file(const std::string& path, std::string* error) {
    std::string text, what;
    if (!FIO_FILE_SYSTEM::read_input(path, &text, &what)) {
        if (error) *error = path + ": " + what;
        return false;
    }
    return load_text(text, path, error);
}

bool TDC_CLOCK_REQUIREMENTS::load_text(const std::string& text, const std::string& source, std::string* error) {
    int default_period = DEFAULT_PERIOD;
    std::map<std::string, int> periods;
    std::vector<std::pair<int, std::string>> entries;
    std::istringstream lines(text);
    std::string line;
    int line_no = 0;
    auto fail = [&](const std::string& what) {
        if (error) *error = source + ":" + std::to_string(line_no) + ": " + what;
        return false;
    };
    // A positive period in ps, the whole token.
    auto parse_period = [](const std::string& token, int* out) {
        if (token.empty() || token.size() > 10) return false;
        long long v = 0;
        for (char ch : token) {
            if (ch < '0' || ch > '9') return false;
            v = v * 10 + (ch - '0');
        }
        if (v <= 0 || v > 2147483647LL) return false;
        *out = static_cast<int>(v);
        return true;
    };
    while (std::getline(lines, line)) {
        ++line_no;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string t; words >> t;) w.push_back(t);
        if (w.empty()) continue;
        if (w[0] == "default_period") {
            if (w.size() != 2) return fail("expected \"default_period <ps>\"");
            if (!parse_period(w[1], &default_period)) return fail("period must be a positive whole number of ps");
        } else if (w[0] == "clock") {
            if (w.size() != 3) return fail("expected \"clock <name> <ps>\"");
            int p = 0;
            if (!parse_period(w[2], &p)) return fail("period must be a positive whole number of ps");
            if (periods.count(w[1])) return fail("clock \"" + w[1] + "\" given twice");
            periods[w[1]] = p;
            entries.emplace_back(line_no, w[1]);
        } else {
            return fail("unknown entry \"" + w[0] + "\"");
        }
    }
    m_default_period = default_period;
    m_periods = std::move(periods);
    m_source = source;
    m_entries = std::move(entries);
    return true;
}

std::string TDC_CLOCK_REQUIREMENTS::find_entry_naming_no_clock(const std::function<bool(const std::string&)>& is_clock,
                                                               const std::string& known) const {
    for (const auto& entry : m_entries) {
        if (is_clock(entry.second)) continue;
        return m_source + ":" + std::to_string(entry.first) + ": clock \"" + entry.second +
               "\" names no clock of the netlist (" + (known.empty() ? "it has none" : "its clocks: " + known) + ")";
    }
    return std::string();
}

std::string TDC_CLOCK_REQUIREMENTS::put_entries_on_roots(
    const std::function<std::vector<std::string>(const std::string&)>& roots_of) {
    std::map<std::string, int> periods;
    std::map<std::string, const std::pair<int, std::string>*> given_by;  // root -> the entry that gave it
    for (const auto& entry : m_entries) {
        const int period = m_periods.at(entry.second);
        for (const std::string& root : roots_of(entry.second)) {
            auto it = given_by.emplace(root, &entry).first;
            if (it->second != &entry) {
                // Either entry is the clock both reach (a gate or a buffer
                // on the other's network), or their networks meet at a
                // third clock (a gate of both).
                const std::string& other = it->second->second;
                const std::string other_line = " (line " + std::to_string(it->second->first) + ")";
                const std::string where = m_source + ":" + std::to_string(entry.first) + ": clock \"" + entry.second + "\"";
                if (root == entry.second || root == other)
                    return where + " is on the clock network of \"" + other + "\"" + other_line +
                           ", which already gives it a period: give one of them";
                return where + " reaches clock \"" + root + "\", as \"" + other + "\"" + other_line +
                       " does, which already gives it a period: give one of them";
            }
            periods[root] = period;
        }
    }
    m_periods = std::move(periods);
    return std::string();
}

int TDC_CLOCK_REQUIREMENTS::get_inter_clock_requirement(int launch, int capture) {
    if (launch <= 0 || capture <= 0) return std::max(1, std::min(launch, capture));
    if (launch == capture) return capture;
    // Launch edges at i x launch, capture edges at j x capture, over one common
    // period (bounded; beyond the bound the smaller period stands in).
    long long g = std::gcd(static_cast<long long>(launch), static_cast<long long>(capture));
    long long lcm = static_cast<long long>(launch) / g * capture;
    long long launches = lcm / launch;
    if (launches > 100000) return std::min(launch, capture);
    long long best = LLONG_MAX;
    for (long long i = 0; i < launches; ++i) {
        long long t = i * launch;
        long long next = (t / capture + 1) * capture;
        best = std::min(best, next - t);
    }
    return static_cast<int>(best);
}

// ---------------------------------------------------------------------------
// TDC_EDGE_TIMING_TABLE
// ---------------------------------------------------------------------------
const TDC_EDGE_TIMING_DATA* TDC_EDGE_TIMING_TABLE::lookup(int edge_id) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), edge_id,
                               [](const ENTRY& e, int id) { return e.m_edge_id < id; });
    return it != m_entries.end() && it->m_edge_id == edge_id ? &it->m_data : nullptr;
}

void TDC_EDGE_TIMING_TABLE::set(int edge_id, const TDC_EDGE_TIMING_DATA& data) {
    if (m_entries.empty() || m_entries.back().m_edge_id < edge_id) {
        m_entries.push_back({edge_id, data});
        return;
    }
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), edge_id,
                               [](const ENTRY& e, int id) { return e.m_edge_id < id; });
    if (it != m_entries.end() && it->m_edge_id == edge_id)
        it->m_data = data;
    else
        m_entries.insert(it, {edge_id, data});
}
