// The name manager (suite/hdb) as the engine uses it when it names new atoms:
// a numbered name after an existing one, looked up before it is made, in a
// manager that keeps every name it ever made (the engine's names outlive the
// netlist states that use them, so the manager grows from one iteration to
// the next and its path index grows with it).
//
// Every repetition makes NAMES_PER_REPETITION names (as many as one
// retiming iteration of frisc x7 makes) in the same manager, which each case
// keeps for the whole process, as the engine keeps the current one:
//   BM_HdbNamesFlatDerived     after a top-level name "[k]": the top-level
//                              text "[k]_NEW_REG<n>" looked up, then the child
//                              "top|[k]_NEW_REG<n>" made after the base (the
//                              first generation of names after imported flat
//                              names)
//   BM_HdbNamesFlatDerivedAtOnce the same in one call of the manager (as
//                              the engine makes them): the top-level text
//                              looked up, else the child made
//   BM_HdbNamesSiblingJoined   after a name under "top": its sibling of leaf
//                              and "_NEW_REG<n>" given in two pieces
//   BM_HdbNamesSiblingExtending the same sibling made by extending the base
//                              name's path
//   BM_HdbNamesFindPath        the full-path lookup of existing names
// The counter `names` is the size of the manager at the end.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "suite/hdb/hdb.h"

namespace {

constexpr int BASE_NAMES = 40000;  // about the names an imported frisc x7 brings
constexpr int NAMES_PER_REPETITION = 16384;

// A manager holding "top" and the top-level names "[0]" .. "[BASE_NAMES-1]",
// and the counter that numbers the names made after them.
struct NAMES {
    HDB_NAME_MGR mgr;
    HDB_INSTANCE_NAME* top = nullptr;
    std::vector<HDB_INSTANCE_NAME*> flat;
    unsigned long long counter = 0;

    NAMES() {
        top = mgr.get_or_create_name("top");
        for (int k = 0; k < BASE_NAMES; ++k) flat.push_back(mgr.get_or_create_name("[" + std::to_string(k) + "]"));
    }
    // The next number's text after the stem "_NEW_REG".
    const std::string& next_rest(std::string* rest) {
        rest->assign("_NEW_REG");
        *rest += std::to_string(counter++);
        return *rest;
    }
};

// After the top-level names "[k]" in a scattered order.
template <class MAKE>
void run_flat_derived(benchmark::State& state, NAMES& names, MAKE make) {
    std::string rest;
    size_t k = 0;
    for (auto _ : state) {
        for (int i = 0; i < NAMES_PER_REPETITION; ++i, k = (k + 7919) % names.flat.size())
            make(&names.mgr, names.top, names.flat[k], names.next_rest(&rest));
    }
    state.counters["names"] = static_cast<double>(names.mgr.size());
    state.SetItemsProcessed(state.iterations() * NAMES_PER_REPETITION);
}

void BM_HdbNamesFlatDerived(benchmark::State& state) {
    static NAMES names;
    run_flat_derived(state, names,
                     [](HDB_NAME_MGR* mgr, HDB_INSTANCE_NAME* top, const HDB_INSTANCE_NAME* base,
                        const std::string& rest) {
                         if (mgr->find_name_extending(base, rest.data(), rest.size())) return;
                         benchmark::DoNotOptimize(mgr->get_or_create_child_after(top, base, rest.data(), rest.size()));
                     });
}

void BM_HdbNamesFlatDerivedAtOnce(benchmark::State& state) {
    static NAMES names;
    run_flat_derived(state, names,
                     [](HDB_NAME_MGR* mgr, HDB_INSTANCE_NAME* top, const HDB_INSTANCE_NAME* base,
                        const std::string& rest) {
                         bool taken = false;
                         benchmark::DoNotOptimize(
                             mgr->find_extending_else_child_after(top, base, rest.data(), rest.size(), &taken));
                     });
}

// Bases under "top", each repetition after the names of the one before
// (leaves grow by "_NEW_REG<n>" a generation).
template <class MAKE>
void run_siblings(benchmark::State& state, NAMES& names, MAKE make) {
    std::vector<HDB_INSTANCE_NAME*> bases;
    for (int k = 0; k < NAMES_PER_REPETITION; ++k)
        bases.push_back(names.mgr.get_or_create_child(names.top, "r" + std::to_string(k)));
    const std::vector<HDB_INSTANCE_NAME*> first = bases;
    std::string rest;
    int generation = 0;
    for (auto _ : state) {
        // Eight generations of names after names, then again after the first.
        if (++generation % 8 == 0) bases = first;
        for (HDB_INSTANCE_NAME*& base : bases) {
            HDB_INSTANCE_NAME* made = make(&names.mgr, base, names.next_rest(&rest));
            if (made) base = made;
        }
    }
    state.counters["names"] = static_cast<double>(names.mgr.size());
    state.SetItemsProcessed(state.iterations() * NAMES_PER_REPETITION);
}

void BM_HdbNamesSiblingJoined(benchmark::State& state) {
    static NAMES names;
    run_siblings(state, names, [](HDB_NAME_MGR* mgr, HDB_INSTANCE_NAME* base, const std::string& rest) {
        return mgr->get_or_create_child_joined(base->get_parent(), base->get_leaf(), rest);
    });
}

void BM_HdbNamesSiblingExtending(benchmark::State& state) {
    static NAMES names;
    run_siblings(state, names, [](HDB_NAME_MGR* mgr, HDB_INSTANCE_NAME* base, const std::string& rest) {
        return mgr->get_or_create_extending(base, rest.data(), rest.size());
    });
}

void BM_HdbNamesFindPath(benchmark::State& state) {
    static NAMES names;
    static std::vector<std::string> paths;
    for (int k = static_cast<int>(paths.size()); k < BASE_NAMES; ++k)
        paths.push_back(names.mgr.get_or_create_child(names.top, "cell_" + std::to_string(k))->get_path());
    size_t k = 0;
    for (auto _ : state) {
        for (int i = 0; i < NAMES_PER_REPETITION; ++i, k = (k + 7919) % paths.size())
            benchmark::DoNotOptimize(names.mgr.find_name(paths[k]));
    }
    state.counters["names"] = static_cast<double>(names.mgr.size());
    state.SetItemsProcessed(state.iterations() * NAMES_PER_REPETITION);
}

}  // namespace

BENCHMARK(BM_HdbNamesFlatDerived)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HdbNamesFlatDerivedAtOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HdbNamesSiblingJoined)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HdbNamesSiblingExtending)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HdbNamesFindPath)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
