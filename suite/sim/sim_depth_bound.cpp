#include "suite/sim/sim_depth_bound.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/gen/gen.h"
#include "suite/sim/sim_depth_rules.h"

// Lags and legality.  A retiming gives each vertex v a lag r(v), the number
// of registers moved from its outputs to its inputs; the edge u -> v then
// carries w(e) + r(v) - r(u) registers, which must not be negative.  The
// pinned vertices (the host's two sides, a RAM's read and inputs) keep lag 0.
//
// Trying a depth c.  The lags start at r0(v) = -W(v), W(v) being the fewest
// registers on any path from a pinned vertex to v: every register that can
// leave the pins' side has moved forward, and every legal retiming has
// r >= r0 (such a path keeps W(p) + r(v) >= 0 registers).  A vertex no
// pinned vertex reaches starts at -K, with K larger than any lag a chain of
// constraints can build (the number of vertices plus the largest W): nothing
// but its own paths bounds it from below, and r0 stays legal.  Each pass
// computes the arrivals over the edges that carry no register and adds one
// to the lag of every vertex whose arrival exceeds c.  If a retiming
// r* >= r0 reaches c, every pass keeps r <= r*: a late v ends a
// register-free path p from some u with more than c levels, which r* must
// cut, so r*(v) - r*(u) >= 1 + r(v) - r(u) and r*(v) >= r(v) + 1.  Hence:
// - a try stops with success when no vertex is late (the lags are a
//   retiming reaching c: a late vertex's register-free successors are late
//   too, so every increment keeps every edge legal);
// - a late pinned vertex proves c out of reach: its lag cannot move, so the
//   register-free path into it stays register-free under every r* >= r
//   (w(p) + 0 - r*(u) <= w(p) - r(u) = 0); this is how a try fails on every
//   part of a netlist that reaches a pin or a RAM, in a few passes;
// - so does a lag that climbs further above its start than the chains of
//   constraints that build the least r* >= r0 can take it (climb_limits
//   below): the early-out for parts no pin or RAM sees, such as loops whose
//   values no output reads, which would otherwise climb for ever.
// Going down from a depth known to be reachable, the lags found there are a
// valid start (any retiming reaching less reaches that depth too, so it lies
// above the least one found).

namespace {

using namespace sim_depth_rules;

const int SOURCE = 0;  // the host vertex's primary inputs
const int SINK = 1;    // the host vertex's primary outputs

struct BOUND_EDGE {
    int from;
    int to;
    int weight;  // registers on the edge
};

// What an input reads: a vertex and the registers between (vertex -1 when it
// reads a constant, or `starts` when it starts a path of its own).
struct READ {
    int vertex = -1;
    int weight = 0;
    bool starts = false;
};

class BOUND_GRAPH {
public:
    // The graph of `netlist`, trimmed to the vertices on a counted path.
    void build(const CDB_ATOM_NETLIST& netlist) {
        std::vector<const CDB_ATOM_NODE*> nodes;
        for (const CDB_ATOM_NODE* node : netlist)
            if (node) nodes.push_back(node);
        std::sort(nodes.begin(), nodes.end(),
                  [](const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) { return a->get_id() < b->get_id(); });
        add_vertex(nullptr, 0, false, false, true);  // SOURCE
        add_vertex(nullptr, 0, false, false, true);  // SINK
        for (const CDB_ATOM_NODE* node : nodes) add_vertices(node);
        for (const CDB_ATOM_NODE* node : nodes) add_edges(node);
        trim();
    }

    size_t size() const { return m_delay.size(); }

    std::vector<int> m_delay;                  // levels of each vertex
    std::vector<char> m_pinned;                // the host and the RAMs: their lag stays 0
    std::vector<const CDB_ATOM_NODE*> m_atom;  // the atom of each vertex (null for the host)
    std::vector<BOUND_EDGE> m_edges;

private:
    int add_vertex(const CDB_ATOM_NODE* node, int delay, bool end, bool start, bool pinned = false) {
        m_delay.push_back(delay);
        m_pinned.push_back(pinned);
        m_atom.push_back(node);
        m_end.push_back(end);
        m_start.push_back(start);
        return static_cast<int>(m_delay.size()) - 1;
    }

    void add_vertices(const CDB_ATOM_NODE* node) {
        switch (kind_of(node)) {
            case KIND_LOGIC: {
                m_vertex[node] = add_vertex(node, 1, false, false);
                // A kesmin cell's register loads its LUT: a register vertex
                // right after it.
                if (node->is_ksm_lcell() && node->get_output_term_by_type(DB_REG_OUT)) {
                    const int reg = add_vertex(node, 0, true, false);
                    m_edges.push_back({reg - 1, reg, 0});
                }
                break;
            }
            case KIND_BUFFER:
                m_vertex[node] = add_vertex(node, 0, false, false);
                break;
            case KIND_REGISTER:
                m_vertex[node] = add_vertex(node, 0, true, false);
                break;
            case KIND_MAC: {
                // A registered data port starts the arithmetic's paths; a
                // registered product ends them.
                bool registered_port = false;
                for (const CDB_ATOM_ITERM* iterm : node->get_input_terms())
                    registered_port |= iterm && is_mac_data_port(iterm->get_port_type()) &&
                                       is_mac_port_registered(node, iterm->get_port_type());
                m_vertex[node] =
                    add_vertex(node, 1, CUT_MAC_UTIL::is_output_port_registered(node, DB_DATA_OUT), registered_port);
                break;
            }
            case KIND_RAM: {
                // The read starts a path of its own, of one level; a
                // registered port ends it.  Its inputs end at a vertex of
                // their own.  No register crosses the block: both keep lag 0.
                bool registered_read = false;
                for (DB_OUTPUT_PORT_TYPE port : {DB_RAM_DATA_OUT_A, DB_RAM_DATA_OUT_B})
                    registered_read |= node->get_output_term_by_type(port) && is_ram_output_registered(node, port);
                m_vertex[node] = add_vertex(node, 1, registered_read, true, true);
                add_vertex(node, 0, true, false, true);
                break;
            }
            default:
                break;
        }
    }

    READ read(const CDB_ATOM_ITERM* iterm) const {
        READ r;
        const SOURCE_KIND kind = source_kind(iterm);
        if (kind == SOURCE_NONE) return r;
        if (kind == SOURCE_PIN) {
            r.vertex = SOURCE;
            return r;
        }
        if (kind == SOURCE_PACKED) {
            r.starts = true;
            return r;
        }
        const CDB_ATOM_OTERM* source = iterm->get_source();
        const CDB_ATOM_NODE* driver = source->get_my_node();
        const int first = m_vertex.at(driver);
        if (kind == SOURCE_THROUGH) {
            r.vertex = first;
        } else if (kind == SOURCE_REGISTER) {
            r.vertex = kind_of(driver) == KIND_LOGIC ? first + 1 : first;  // a kesmin cell's register vertex
            r.weight = 1;
        } else {  // SOURCE_BLOCK_OUTPUT
            r.vertex = first;
            r.weight = kind_of(driver) == KIND_MAC || is_ram_output_registered(driver, source->get_port_type());
        }
        return r;
    }

    // An edge from what `from` reads to `to`, with `registers` more on it.
    void connect(const READ& from, int to, int registers) {
        if (from.vertex >= 0)
            m_edges.push_back({from.vertex, to, from.weight + registers});
        else if (from.starts)
            m_start[to] = true;
    }

    void add_edges(const CDB_ATOM_NODE* node) {
        const NODE_KIND kind = kind_of(node);
        if (kind == KIND_PIN) {
            for (const CDB_ATOM_ITERM* iterm : node->get_input_terms())
                if (iterm && iterm->get_port_type() == DB_IO_DATAIN) connect(read(iterm), SINK, 0);
            return;
        }
        auto found = m_vertex.find(node);
        if (found == m_vertex.end()) return;
        const int v = found->second;
        for (const CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
            if (!iterm) continue;
            const READ from = read(iterm);
            if (kind == KIND_RAM) {
                connect(from, v + 1, 0);
            } else if (kind == KIND_MAC && !feeds_through(node, iterm)) {
                if (!ends_in_block(node, iterm)) continue;
                if (from.vertex >= 0) m_end[from.vertex] = true;
                const DB_INPUT_PORT_TYPE port = iterm->get_port_type();
                if (is_mac_data_port(port))
                    connect(from, v,
                            CUT_MAC_UTIL::is_input_port_registered(node, port) +
                                CUT_MAC_UTIL::is_pipeline_registered(node, port));
            } else if (kind == KIND_LOGIC && !feeds_through(node, iterm)) {
                // A kesmin register's own inputs end at its register vertex.
                if (node->is_ksm_lcell() && node->get_output_term_by_type(DB_REG_OUT)) connect(from, v + 1, 0);
            } else {
                connect(from, v, 0);
            }
        }
    }

    // Keeps the vertices a path reaches (from a pin, a register or another
    // start, over register-free edges) and that reach a path's end (over any
    // edge: every edge with registers leaves an end).  What is left over is
    // logic that reads constants only, or whose value no end reads.
    void trim() {
        const size_t n = size();
        for (const BOUND_EDGE& e : m_edges)
            if (e.weight > 0) m_start[e.to] = true;
        std::vector<std::vector<int>> out(n), in(n);
        for (size_t i = 0; i < m_edges.size(); ++i) {
            out[m_edges[i].from].push_back(static_cast<int>(i));
            in[m_edges[i].to].push_back(static_cast<int>(i));
        }
        std::vector<char> reached(n, false);
        std::vector<int> stack;
        for (size_t v = 0; v < n; ++v)
            if (v == SOURCE || m_start[v]) {
                reached[v] = true;
                stack.push_back(static_cast<int>(v));
            }
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            for (int i : out[v]) {
                const BOUND_EDGE& e = m_edges[i];
                if (e.weight == 0 && !reached[e.to]) {
                    reached[e.to] = true;
                    stack.push_back(e.to);
                }
            }
        }
        std::vector<char> kept(n, false);
        for (size_t v = 0; v < n; ++v)
            if (reached[v] && (v == SINK || m_end[v])) {
                kept[v] = true;
                stack.push_back(static_cast<int>(v));
            }
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            for (int i : in[v]) {
                const BOUND_EDGE& e = m_edges[i];
                if (reached[e.from] && !kept[e.from]) {
                    kept[e.from] = true;
                    stack.push_back(e.from);
                }
            }
        }
        kept[SOURCE] = kept[SINK] = true;
        std::vector<int> index(n, -1);
        int next = 0;
        for (size_t v = 0; v < n; ++v) {
            if (!kept[v]) continue;
            index[v] = next;
            m_delay[next] = m_delay[v];
            m_pinned[next] = m_pinned[v];
            m_atom[next] = m_atom[v];
            ++next;
        }
        m_delay.resize(next);
        m_pinned.resize(next);
        m_atom.resize(next);
        std::vector<BOUND_EDGE> edges;
        for (const BOUND_EDGE& e : m_edges)
            if (kept[e.from] && kept[e.to]) edges.push_back({index[e.from], index[e.to], e.weight});
        m_edges.swap(edges);
        m_end.clear();
        m_start.clear();
        m_vertex.clear();
    }

    std::vector<char> m_end;                                 // an end reads the vertex: its arrival counts
    std::vector<char> m_start;                               // a path starts at the vertex's inputs
    std::unordered_map<const CDB_ATOM_NODE*, int> m_vertex;  // an atom's first vertex (looked up, never walked)
};

// The arrival passes over one graph.
class DEPTH_RELAXATION {
public:
    explicit DEPTH_RELAXATION(const BOUND_GRAPH& graph) : m_graph(graph), m_n(graph.size()) {
        m_out_start.assign(m_n + 1, 0);
        for (const BOUND_EDGE& e : graph.m_edges) ++m_out_start[e.from + 1];
        for (size_t v = 0; v < m_n; ++v) m_out_start[v + 1] += m_out_start[v];
        m_out.resize(graph.m_edges.size());
        std::vector<int> fill(m_out_start.begin(), m_out_start.end() - 1);
        for (size_t i = 0; i < graph.m_edges.size(); ++i) m_out[fill[graph.m_edges[i].from]++] = static_cast<int>(i);
        m_arrival.assign(m_n, 0);
        m_pending.assign(m_n, 0);
    }

    // The arrival at every vertex under `lag` (levels on the register-free
    // paths ending there, its own included); false when the register-free
    // edges hold a cycle (a combinational loop), with `loop_vertex` on it.
    bool arrivals(const std::vector<long>& lag, int* loop_vertex) {
        const std::vector<BOUND_EDGE>& edges = m_graph.m_edges;
        std::fill(m_pending.begin(), m_pending.end(), 0);
        std::fill(m_arrival.begin(), m_arrival.end(), 0);
        for (const BOUND_EDGE& e : edges)
            if (carried(e, lag) == 0) ++m_pending[e.to];
        m_ready.clear();
        for (size_t v = 0; v < m_n; ++v)
            if (m_pending[v] == 0) m_ready.push_back(static_cast<int>(v));
        // m_arrival holds the latest input until the vertex is ready.
        for (size_t next = 0; next < m_ready.size(); ++next) {
            const int v = m_ready[next];
            m_arrival[v] += m_graph.m_delay[v];
            for (int k = m_out_start[v]; k < m_out_start[v + 1]; ++k) {
                const BOUND_EDGE& e = edges[m_out[k]];
                if (carried(e, lag) != 0) continue;
                m_arrival[e.to] = std::max(m_arrival[e.to], m_arrival[v]);
                if (--m_pending[e.to] == 0) m_ready.push_back(e.to);
            }
        }
        if (m_ready.size() == m_n) return true;
        // Walk back over unfinished register-free inputs until a vertex repeats.
        std::vector<std::vector<int>> in(m_n);
        for (size_t i = 0; i < edges.size(); ++i) in[edges[i].to].push_back(static_cast<int>(i));
        int v = 0;
        while (m_pending[v] == 0) ++v;
        std::vector<char> seen(m_n, false);
        while (!seen[v]) {
            seen[v] = true;
            for (int i : in[v])
                if (carried(edges[i], lag) == 0 && m_pending[edges[i].from] != 0) {
                    v = edges[i].from;
                    break;
                }
        }
        *loop_vertex = v;
        return false;
    }

    // The deepest arrival over the counted vertices (every vertex but the
    // inputs' side of the host; the outputs' side when a path reaches it).
    int depth() const {
        int deepest = -1;
        for (size_t v = SINK + 1; v < m_n; ++v) deepest = std::max(deepest, m_arrival[v]);
        for (const BOUND_EDGE& e : m_graph.m_edges)
            if (e.to == SINK) return std::max(deepest, m_arrival[SINK]);
        return deepest;
    }

    // Whether `depth` is reachable from `lag` (a valid start, see above):
    // on success `lag` holds the least lags that reach it.
    bool reachable(int depth, std::vector<long>* lag, const std::vector<long>& start, const std::vector<long>& limit,
                   long* passes) {
        for (;;) {
            ++*passes;
            int loop = -1;
            if (!arrivals(*lag, &loop)) return false;  // not after a first pass that had none
            bool late = false;
            for (size_t v = 0; v < m_n; ++v) {
                if (m_arrival[v] <= depth) continue;
                if (m_graph.m_pinned[v]) return false;
                late = true;
                if (++(*lag)[v] - start[v] > limit[v]) return false;
            }
            if (!late) return true;
        }
    }

private:
    long carried(const BOUND_EDGE& e, const std::vector<long>& lag) const { return e.weight + lag[e.to] - lag[e.from]; }

    const BOUND_GRAPH& m_graph;
    const size_t m_n;
    std::vector<int> m_out_start, m_out;
    std::vector<int> m_arrival, m_pending, m_ready;
};

// r0 of the comment above: minus the fewest registers from a pinned vertex,
// and -K where none reaches.
std::vector<long> start_lags(const BOUND_GRAPH& graph) {
    const size_t n = graph.size();
    std::vector<std::vector<std::pair<int, int>>> out(n);
    for (const BOUND_EDGE& e : graph.m_edges) out[e.from].emplace_back(e.to, e.weight);
    const long unreached = -1;
    std::vector<long> fewest(n, unreached);
    std::priority_queue<std::pair<long, int>, std::vector<std::pair<long, int>>, std::greater<std::pair<long, int>>>
        queue;
    for (size_t v = 0; v < n; ++v)
        if (graph.m_pinned[v]) {
            fewest[v] = 0;
            queue.emplace(0, static_cast<int>(v));
        }
    long most = 0;
    while (!queue.empty()) {
        const std::pair<long, int> top = queue.top();
        queue.pop();
        if (top.first != fewest[top.second]) continue;
        most = std::max(most, top.first);
        for (const std::pair<int, int>& e : out[top.second]) {
            const long w = top.first + e.second;
            if (fewest[e.first] == unreached || w < fewest[e.first]) {
                fewest[e.first] = w;
                queue.emplace(w, e.first);
            }
        }
    }
    const long k = static_cast<long>(n) + most + 1;
    std::vector<long> lag(n);
    for (size_t v = 0; v < n; ++v) lag[v] = fewest[v] == unreached ? -k : -fewest[v];
    return lag;
}

// How far a lag may climb above its start while the depth stays reachable.
// The chains of constraints that build the least lags follow the circuit's
// paths, over distinct vertices, each link adding at most one: they pass the
// strongly connected parts in the order of the paths between them and never
// come back to one.  So the climb stays below the most vertices on a path of
// such parts that ends at the vertex's own (at most |V| - 1, and little
// where the loops are small).
std::vector<long> climb_limits(const BOUND_GRAPH& graph) {
    const size_t n = graph.size();
    std::vector<std::vector<int>> out(n);
    for (const BOUND_EDGE& e : graph.m_edges) out[e.from].push_back(e.to);
    // Strongly connected parts, numbered in the order they complete, so
    // every edge between two parts goes to a lower number.
    const std::vector<int> part = gen_strongly_connected_components(out);
    const int parts = part.empty() ? 0 : *std::max_element(part.begin(), part.end()) + 1;
    std::vector<long> size(parts, 0), before(parts, 0);
    for (size_t v = 0; v < n; ++v) ++size[part[v]];
    std::vector<std::vector<int>> members(parts);
    for (size_t v = 0; v < n; ++v) members[part[v]].push_back(static_cast<int>(v));
    // The parts from the first on the paths to the last.
    for (int p = parts - 1; p >= 0; --p) {
        const long through = before[p] + size[p];
        for (int v : members[p])
            for (int w : out[v])
                if (part[w] != p) before[part[w]] = std::max(before[part[w]], through);
    }
    std::vector<long> limit(n);
    for (size_t v = 0; v < n; ++v) limit[v] = before[part[v]] + size[part[v]] - 1;
    return limit;
}

}  // namespace

std::optional<SIM_DEPTH_BOUND> sim_retiming_depth_bound(const CDB_ATOM_NETLIST& netlist, std::string* error) {
    BOUND_GRAPH graph;
    graph.build(netlist);
    DEPTH_RELAXATION relaxation(graph);
    SIM_DEPTH_BOUND result;
    int loop = -1;
    if (!relaxation.arrivals(std::vector<long>(graph.size(), 0), &loop)) {
        if (error) *error = atom_text(graph.m_atom[loop]) + ": it is on a combinational loop";
        return std::nullopt;
    }
    result.depth = relaxation.depth();
    result.bound = result.depth;
    if (result.depth <= 0) return result;
    // Every level is a vertex's own: no depth below the deepest vertex.
    int low = 0;
    for (size_t v = SINK + 1; v < graph.size(); ++v) low = std::max(low, graph.m_delay[v]);
    const std::vector<long> start = start_lags(graph);
    const std::vector<long> limit = climb_limits(graph);
    std::vector<long> known = start;  // the least lags of the smallest depth known to be reachable
    int high = result.depth;          // reachable with no move
    while (low < high) {
        const int mid = low + (high - low) / 2;
        std::vector<long> lag = known;
        ++result.tries;
        if (relaxation.reachable(mid, &lag, start, limit, &result.passes)) {
            high = mid;
            known.swap(lag);
        } else {
            low = mid + 1;
        }
    }
    result.bound = high;
    return result;
}
