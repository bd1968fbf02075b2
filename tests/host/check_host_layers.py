#!/usr/bin/env python3
"""The host's files stand in layers: the graph of `#include "host/..."` lines
between the files of host/ (a source and its header are one node) has no
cycle, and the jobs' files below the compile job (the measurements, the log
flow, the sweep) neither include the compile job's header nor are included by
the compile job's source.  Prints the cycle or the include that breaks a rule."""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"host/([A-Za-z0-9_]+)\.h"')
# Files that may not include the compile job's header: they stand beside the
# job (the log flow, the sweep) or below it (the measurements).
NOT_ABOVE_COMPILE = ("ruve_host_measure", "ruve_host_log_flow", "ruve_host_sweep")
# Jobs beside the compile job, which it does not include.
BESIDE_COMPILE = ("ruve_host_log_flow", "ruve_host_sweep")


def read_graph(folder):
    graph = {}
    for name in sorted(os.listdir(folder)):
        stem, ext = os.path.splitext(name)
        if ext not in (".h", ".cpp"):
            continue
        edges = graph.setdefault(stem, {})
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m and m.group(1) != stem:
                    edges.setdefault(m.group(1), "%s:%d" % (name, number))
    return graph


def find_cycle(graph):
    state = {}
    path = []

    def visit(node):
        state[node] = 1
        path.append(node)
        for target in sorted(graph.get(node, {})):
            if state.get(target) == 1:
                return path[path.index(target):] + [target]
            if target not in state:
                cycle = visit(target)
                if cycle:
                    return cycle
        path.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            cycle = visit(node)
            if cycle:
                return cycle
    return None


def main():
    if len(sys.argv) != 2:
        print("usage: check_host_layers.py <host folder>", file=sys.stderr)
        return 2
    graph = read_graph(sys.argv[1])
    problems = []
    cycle = find_cycle(graph)
    if cycle:
        steps = ["%s (%s)" % (a, graph[a][b]) for a, b in zip(cycle, cycle[1:])]
        problems.append("include cycle: " + " -> ".join(steps) + " -> " + cycle[-1])
    for stem in NOT_ABOVE_COMPILE:
        where = graph.get(stem, {}).get("ruve_host_compile")
        if where:
            problems.append("%s includes host/ruve_host_compile.h (%s): it does not stand above the compile job"
                            % (stem, where))
    for stem in BESIDE_COMPILE:
        where = graph.get("ruve_host_compile", {}).get(stem)
        if where:
            problems.append("the compile job includes host/%s.h (%s)" % (stem, where))
    for problem in problems:
        print("host/: " + problem)
    if not problems:
        print("host/: %d files in layers, no include cycle" % len(graph))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
