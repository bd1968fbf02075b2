/*
 * Finds strongly connected components in one depth-first pass, keeping its own stack so deep
 * graphs cannot exhaust the call stack. Components are numbered as they complete, so no edge leads
 * to a higher number: edges 0-1, 1-0, 1-2 give {1, 1, 0}. Successors are used as indices
 * unchecked.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "suite/gen/gen.h"

std::vector<int> gen_strongly_connected_components(const std::vector<std::vector<int>>& successors) {
    const size_t n = successors.size();
    std::vector<int> index(n, -1), low(n, 0), part(n, -1), open;
    std::vector<std::pair<int, size_t>> calls;  // vertex, next successor to follow
    int counter = 0, parts = 0;
    for (size_t root = 0; root < n; ++root) {
        if (index[root] >= 0) continue;
        calls.emplace_back(static_cast<int>(root), 0);
        index[root] = low[root] = counter++;
        open.push_back(static_cast<int>(root));
        while (!calls.empty()) {
            const int v = calls.back().first;
            size_t& next = calls.back().second;
            if (next < successors[v].size()) {
                // Advance next before the emplace_back below, which may reallocate calls and
                // invalidate this reference.
                const int w = successors[v][next++];
                if (index[w] < 0) {
                    index[w] = low[w] = counter++;
                    open.push_back(w);
                    calls.emplace_back(w, 0);
                } else if (part[w] < 0) {
                    // w is still open, so it shares v's component; finished vertices must not
                    // lower low.
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            calls.pop_back();
            if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[v]);
            // On equality v is its component's first visited vertex, and the others lie above it
            // in open.
            if (low[v] != index[v]) continue;
            int w;
            do {
                w = open.back();
                open.pop_back();
                part[w] = parts;
            } while (w != v);
            ++parts;
        }
    }
    return part;
}
