// Logic-to-RAM mapping: the register types, packability, the free-block and
// carry-chain count, and a cluster's growth and annotation, on vga_lcd_k6
// imported for family 46 (the import stays outside the timed loop).
//   BM_canonical_register_all   RUVE_CANONICAL_REGISTER of every register
//   BM_ram_map_can_pack_all     RUVE_RAM_MAP_UTIL::can_pack of every atom
//   BM_ram_map_initialize       the free RAM counts and the carry-chain parity
//   BM_cluster_build_64         a 64-atom cluster grown breadth-first over
//                               data connections from a register (add_node),
//                               then one annotate_distances(false)
//   BM_ram_legalizer_precache   the legalizer's caches for the register type
//                               with the most registers
//   BM_ram_cluster_growth_all_seeds  the growth sequence (legalize, fanout-free
//                               cones, trim, legalize) from every register seed
//   BM_ram_state_encoding_12    the state encoding of a 12-address-bit cluster
//                               (a 6-bit counter with enable and five more
//                               pin inputs)
//   BM_ram_map_do_iter_vga      one RAM-map iteration (all seeds, the choice,
//                               the mapping and its files)
//   BM_ram_map_to_ram_counter10 map_to_ram of a 10-bit counter with enable and
//                               terminal count (11 address bits, 11 data
//                               bits: 11 slices of 2048 words and the MIF);
//                               the counter, its engine, cluster and state
//                               encoding are built outside the timed part
//   BM_ram_map_mif_16k          the MIF text of 16384 words of 64 bits
// The first two time the design with the unit-delay preset and the default
// period, analysed outside the timed loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <memory>
#include <set>
#include <vector>

#include "db/ruve/ruve_cluster.h"
#include "db/ruve/ruve_ram_map.h"
#include "db/ruve/ruve_ram_map_encoding.h"
#include "db/ruve/ruve_ram_map_legalizer.h"
#include "db/ruve/ruve_ram_map_manager.h"
#include "db/ruve/ruve_ram_map_util.h"
#include "db/ruve/ruve_timing.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_ram_map_growth.h"

#include "bench/bench_support.h"

namespace {

const char* const FILE_NAME = "vga_lcd_k6.blif.gz";
const int FAMILY = 46;

// The design with its engine and the family's RAM-map utility.
struct DESIGN {
    explicit DESIGN(benchmark::State& state) {
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, FILE_NAME, FAMILY);
        if (!netlist) return;
        compile.reset(new RUVE_HOST_COMPILE(FAMILY, netlist.release()));
        api = bench_engine_api(state, *compile);
        if (!api) return;
        RUVE_RAM_MAP_UTIL::alloc_and_load(api, api->get_fsyn_net_util());
        util = RUVE_RAM_MAP_UTIL::get_instance();
    }
    ~DESIGN() { RUVE_RAM_MAP_UTIL::free_instance(); }
    BENCH_CASE_NAMES names;
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    RUVE_API* api = nullptr;
    RUVE_RAM_MAP_UTIL* util = nullptr;
};

void BM_canonical_register_all(benchmark::State& state) {
    DESIGN d(state);
    if (!d.util) return;
    std::vector<CDB_ATOM_NODE*> registers;
    for (CDB_ATOM_NODE* node : *d.compile->get_netlist())
        if (d.util->is_ff(node)) registers.push_back(node);
    for (auto _ : state) {
        for (CDB_ATOM_NODE* node : registers) {
            RUVE_CANONICAL_REGISTER type(node);
            benchmark::DoNotOptimize(type);
        }
    }
    state.counters["registers"] = static_cast<double>(registers.size());
}

void BM_ram_map_can_pack_all(benchmark::State& state) {
    DESIGN d(state);
    if (!d.util) return;
    int packable = 0;
    for (auto _ : state) {
        packable = 0;
        for (CDB_ATOM_NODE* node : *d.compile->get_netlist()) packable += d.util->can_pack(node) ? 1 : 0;
    }
    state.counters["atoms"] = static_cast<double>(d.compile->get_netlist()->size());
    state.counters["packable"] = packable;
}

void BM_ram_map_initialize(benchmark::State& state) {
    DESIGN d(state);
    if (!d.util) return;
    for (auto _ : state) {
        // A fresh utility each time: the parity map starts empty, as in a
        // RAM-map iteration.
        state.PauseTiming();
        RUVE_RAM_MAP_UTIL::alloc_and_load(d.api, d.api->get_fsyn_net_util());
        d.util = RUVE_RAM_MAP_UTIL::get_instance();
        state.ResumeTiming();
        d.util->initialize();
    }
    state.counters["small_blocks"] = d.util->get_ram_count(0);
}

// Grows a cluster over data connections (fanins and fanouts) breadth first
// from `seed` until it has `size` atoms; only registers and LUT cells join.
RUVE_CLUSTER* grow(RUVE_CLUSTER_MANAGER* manager, RUVE_RAM_MAP_UTIL* util, CDB_ATOM_NODE* seed, size_t size) {
    RUVE_CLUSTER* cluster = new RUVE_CLUSTER(manager);
    std::set<int> seen = {seed->get_id()};
    std::deque<CDB_ATOM_NODE*> queue = {seed};
    size_t members = 0;
    while (!queue.empty() && members < size) {
        CDB_ATOM_NODE* node = queue.front();
        queue.pop_front();
        cluster->add_node(node);
        ++members;
        // Atoms beyond the first `size` reached would never join.
        auto visit = [&](CDB_ATOM_NODE* next) {
            if (members + queue.size() >= size) return;
            if (next && (util->is_ff(next) || util->is_comb(next)) && seen.insert(next->get_id()).second)
                queue.push_back(next);
        };
        for (auto it = RUVE_CLUSTER_MANAGER::const_input_iterator(node, false),
                  end = RUVE_CLUSTER_MANAGER::const_input_iterator::end_of(node, false);
             it != end; ++it)
            if (*it && (*it)->get_source()) visit((*it)->get_source()->get_my_node());
        for (auto it = RUVE_CLUSTER_MANAGER::const_output_iterator(node),
                  end = RUVE_CLUSTER_MANAGER::const_output_iterator::end_of(node);
             it != end; ++it)
            if (*it)
                for (CDB_ATOM_ITERM* fanout = (*it)->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
                    visit(fanout->get_my_node());
    }
    cluster->annotate_distances(false);
    return cluster;
}

// A manager that only frees what grow makes.
class BENCH_MANAGER : public RUVE_CLUSTER_MANAGER {
public:
    RUVE_CLUSTER* get_cluster(CDB_ATOM_NODE*) override { return nullptr; }
    void free_cluster(RUVE_CLUSTER* cluster) override { delete cluster; }
    bool can_pack(CDB_ATOM_NODE*) override { return true; }
    int get_cluster_count() override { return 0; }
};

void BM_cluster_build_64(benchmark::State& state) {
    DESIGN d(state);
    if (!d.util) return;
    CDB_ATOM_NODE* seed = nullptr;
    for (CDB_ATOM_NODE* node : *d.compile->get_netlist())
        if (d.util->is_ff(node)) {
            seed = node;
            break;
        }
    if (!seed) {
        state.SkipWithError("no register");
        return;
    }
    BENCH_MANAGER manager;
    int tracked = 0;
    for (auto _ : state) {
        RUVE_CLUSTER* cluster = grow(&manager, d.util, seed, 64);
        tracked = cluster->get_tracked_count();
        state.PauseTiming();
        manager.free_cluster(cluster);
        state.ResumeTiming();
    }
    state.counters["tracked"] = tracked;
}

// The design analysed with the unit-delay preset and the default period.
struct TIMED_DESIGN : DESIGN {
    explicit TIMED_DESIGN(benchmark::State& state) : DESIGN(state) {
        if (!util) return;
        tdc_get_accessories()->reset();
        tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
        RUVE_TIMING* timing = api->get_fsyn_timing();
        if (!timing || !timing->refresh_tdb_netlist(false, true)) {
            state.SkipWithError("no timing");
            util = nullptr;
            return;
        }
        timing->perform_timing_analysis();
    }
    ~TIMED_DESIGN() { tdc_get_accessories()->reset(); }
};

void BM_ram_legalizer_precache(benchmark::State& state) {
    TIMED_DESIGN d(state);
    if (!d.util) return;
    std::map<RUVE_CANONICAL_REGISTER, int> counts;
    for (CDB_ATOM_NODE* node : *d.compile->get_netlist())
        if (d.util->is_ff(node)) ++counts[RUVE_CANONICAL_REGISTER(node)];
    if (counts.empty()) {
        state.SkipWithError("no register");
        return;
    }
    auto largest = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > largest->second) largest = it;
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER manager(0.125);
    manager.set_register_type(largest->first);
    for (auto _ : state) manager.get_legalizer()->initialize_legalizer_cache(largest->first, d.compile->get_netlist());
    state.counters["registers"] = largest->second;
}

void BM_ram_cluster_growth_all_seeds(benchmark::State& state) {
    TIMED_DESIGN d(state);
    if (!d.util) return;
    int seeds = 0;
    int legal = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        RUVE_RAM_MAP_AREA_CLUSTER_MANAGER manager(0.125);
        legal = 0;
        seeds = ruve_ram_map_growth::grow_all_seeds(d.compile->get_netlist(), d.util, &manager,
                                                    [&legal](CDB_ATOM_NODE*, RUVE_CLUSTER*, bool ok) { legal += ok; });
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["seeds"] = seeds;
    state.counters["legal"] = legal;
    state.counters["us_per_seed"] = seeds ? seconds * 1e6 / seeds : 0.0;
}

CDB_ATOM_NODE* new_atom(CDB_ATOM_NETLIST* netlist, CDB_ATOM_NODE* node, const std::string& name, DB_OUTPUT_PORT_TYPE out) {
    node->setup();
    HDB_INSTANCE_NAME* inst = hdb_get_current_name_mgr()->get_or_create_name(name);
    node->set_instance_name(inst);
    if (!node->get_output_term_by_type(out)) node->add_output_term(out, 0, inst);
    netlist->add_atom(node);
    return node;
}

CDB_ATOM_ITERM* link(CDB_ATOM_NODE* src, DB_OUTPUT_PORT_TYPE out, CDB_ATOM_NODE* dst, DB_INPUT_PORT_TYPE port) {
    CDB_ATOM_OTERM* oterm = src->get_output_term_by_type(out);
    CDB_ATOM_ITERM* iterm = dst->get_input_term_by_type(port, 0);
    if (!iterm) iterm = dst->add_input_term(port, 0);
    if (iterm && oterm) iterm->insert_fanin(oterm);
    return iterm;
}

// A 6-input LUT mask of f over the natural input index (bit 0 DB_DATA_A).
CDB_LUTMASK mask6(bool (*f)(int)) {
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        if (f(i)) mask |= uint64_t(1) << (~i & 63);
    return CDB_LUTMASK(6, mask);
}

void BM_ram_state_encoding_12(benchmark::State& state) {
    RUVE_HOST_COMPILE compile(FAMILY, nullptr);
    CDB_ATOM_NETLIST* netlist = compile.get_netlist();
    RUVE_API* api = bench_engine_api(state, compile);
    if (!api) return;
    auto pin = [netlist](const std::string& name) {
        return new_atom(netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"), name, DB_PIN_OUT);
    };
    // g = en AND p1 .. p5; n_i = q_i XOR (q_(i-1) AND .. AND q0 AND g), the
    // top bit through h = q4 AND .. AND q0 (every LUT has six inputs).
    CDB_ATOM_NODE* clk = pin("clk");
    auto lut = [netlist](const std::string& name) {
        return new_atom(netlist, CDB_ATOM_NODE::create_node(FAMILY, CDB_ATOM_BASIC_COMB), name, DB_COMB_OUT);
    };
    CDB_ATOM_NODE* g = lut("enc|g");
    for (int k = 0; k < 6; ++k)
        link(pin(k ? "p" + std::to_string(k) : std::string("en")), DB_PIN_OUT, g, DB_INPUT_PORT_TYPE(DB_DATA_A + k));
    g->set_lutmask(mask6([](int i) { return i == 63; }), false);
    std::vector<CDB_ATOM_NODE*> members = {g};
    std::vector<CDB_ATOM_NODE*> q;
    for (int b = 0; b < 6; ++b) {
        q.push_back(new_atom(netlist, CDB_ATOM_NODE::create_node(FAMILY, CDB_ATOM_BASIC_REGISTER), "enc|q" + std::to_string(b),
                             DB_REG_OUT));
        link(clk, DB_PIN_OUT, q.back(), DB_CLOCK);
        members.push_back(q.back());
    }
    CDB_ATOM_NODE* h = lut("enc|h");
    for (int b = 0; b < 5; ++b) link(q[b], DB_REG_OUT, h, DB_INPUT_PORT_TYPE(DB_DATA_A + b));
    h->set_lutmask(mask6([](int i) { return (i & 31) == 31; }), false);
    members.push_back(h);
    for (int b = 0; b < 6; ++b) {
        CDB_ATOM_NODE* n = lut("enc|n" + std::to_string(b));
        link(n, DB_COMB_OUT, q[b], DB_REGIN);
        link(q[b], DB_REG_OUT, n, DB_DATA_A);
        link(g, DB_COMB_OUT, n, DB_DATA_B);
        if (b < 5)
            for (int j = 0; j < b; ++j) link(q[j], DB_REG_OUT, n, DB_INPUT_PORT_TYPE(DB_DATA_C + j));
        else
            link(h, DB_COMB_OUT, n, DB_DATA_C);
        // A xor (B and the used carry inputs C ..).
        static const int carry_inputs[6] = {0, 1, 2, 3, 4, 1};
        const int used = carry_inputs[b];
        uint64_t m = 0;
        for (int i = 0; i < 64; ++i) {
            const bool carry = ((i >> 1) & 1) && (((i >> 2) & ((1 << used) - 1)) == (1 << used) - 1);
            if (((i & 1) != 0) != carry) m |= uint64_t(1) << (~i & 63);
        }
        n->set_lutmask(CDB_LUTMASK(6, m), false);
        members.push_back(n);
    }
    CDB_ATOM_NODE* last = q.back();
    CDB_ATOM_NODE* out = new_atom(netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"), "enc_out", DB_PADOUT);
    link(last, DB_REG_OUT, out, DB_IO_DATAIN);
    RUVE_RAM_MAP_UTIL::alloc_and_load(api, api->get_fsyn_net_util());
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER manager(0.125);
    manager.set_register_type(RUVE_CANONICAL_REGISTER(last));
    manager.set_max_cluster_size(1 << 20);
    RUVE_CLUSTER* cluster = manager.get_cluster(members.front());
    for (size_t i = 1; i < members.size(); ++i) cluster->add_node(members[i]);
    cluster->annotate_distances(false);
    size_t address_bits = 0;
    size_t entries = 0;
    {
        RUVE_CLUSTER_RAM_STATE_ENCODING encoding;
        for (auto _ : state) {
            encoding.setup_encoding(cluster);
            benchmark::DoNotOptimize(encoding.get_truth_tables().data());
        }
        address_bits = encoding.get_address_oterms().size();
        entries = encoding.get_truth_tables().empty() ? 0 : encoding.get_truth_tables().front().size();
        cluster->m_encoding = nullptr;
    }
    manager.free_cluster(cluster);
    RUVE_RAM_MAP_UTIL::free_instance();
    state.counters["address_bits"] = static_cast<double>(address_bits);
    state.counters["entries"] = static_cast<double>(entries);
}

// One iteration of the algorithm on the analysed design: pre-caching,
// growth from every seed, the choice and the mapping (one repetition: the
// mapping edits the netlist).
void BM_ram_map_do_iter_vga(benchmark::State& state) {
    TIMED_DESIGN d(state);
    if (!d.util) return;
    RUVE_RAM_MAP_UTIL::free_instance();
    d.util = nullptr;
    BENCH_TEMP_CWD cwd;
    RUVE_ALGORITHM_PARAMETERS parameters;
    int made = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        RUVE_RAM_MAP algorithm(d.api, &parameters);
        int ni = -1, hci = -1;
        algorithm.init_pass(0, ni, hci);
        const auto start = std::chrono::steady_clock::now();
        made = algorithm.do_iter();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    long rams = 0;
    for (CDB_ATOM_NODE* node : *d.compile->get_netlist()) rams += node->is_ram();
    state.counters["memories"] = made;
    state.counters["ram_atoms"] = static_cast<double>(rams);
    state.counters["seconds"] = seconds;
}

// A 10-bit counter with enable and terminal count in a netlist of its own
// (family 46), its engine, the family utility, an area manager for the
// counter's register type, and the cluster of the counter's 31 atoms with its
// state encoding made: registers q0 .. q9 clocked by the pin clk; carries
// c1 = q0 AND en, c(k+1) = ck AND qk; next states n0 = q0 XOR en, nk = qk
// XOR ck; the terminal count (q0 .. q4 all 1) AND q5 .. q9 to the pin tc.
struct COUNTER10 {
    explicit COUNTER10(benchmark::State& state) : compile(FAMILY, nullptr) {
        CDB_ATOM_NETLIST* netlist = compile.get_netlist();
        api = bench_engine_api(state, compile);
        if (!api) return;
        auto pin = [netlist](const std::string& name, DB_OUTPUT_PORT_TYPE out) {
            return new_atom(netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"), name, out);
        };
        auto lut = [netlist](const std::string& name) {
            return new_atom(netlist, CDB_ATOM_NODE::create_node(FAMILY, CDB_ATOM_BASIC_COMB), name, DB_COMB_OUT);
        };
        CDB_ATOM_NODE* clk = pin("clk", DB_PIN_OUT);
        CDB_ATOM_NODE* en = pin("en", DB_PIN_OUT);
        std::vector<CDB_ATOM_NODE*> q, members;
        for (int b = 0; b < 10; ++b) {
            q.push_back(new_atom(netlist, CDB_ATOM_NODE::create_node(FAMILY, CDB_ATOM_BASIC_REGISTER),
                                 "c10|q" + std::to_string(b), DB_REG_OUT));
            link(clk, DB_PIN_OUT, q.back(), DB_CLOCK);
            members.push_back(q.back());
        }
        const CDB_LUTMASK xor2 = mask6([](int i) { return ((i ^ (i >> 1)) & 1) != 0; });
        const CDB_LUTMASK and2 = mask6([](int i) { return (i & 3) == 3; });
        CDB_ATOM_NODE* carry = en;  // the carry into bit b: en AND q0 .. q(b-1)
        DB_OUTPUT_PORT_TYPE carry_out = DB_PIN_OUT;
        for (int b = 0; b < 10; ++b) {
            CDB_ATOM_NODE* n = lut("c10|n" + std::to_string(b));
            link(q[b], DB_REG_OUT, n, DB_DATA_A);
            link(carry, carry_out, n, DB_DATA_B);
            n->set_lutmask(xor2, false);
            link(n, DB_COMB_OUT, q[b], DB_REGIN);
            members.push_back(n);
            if (b == 9) break;
            CDB_ATOM_NODE* c = lut("c10|c" + std::to_string(b + 1));
            link(q[b], DB_REG_OUT, c, DB_DATA_A);
            link(carry, carry_out, c, DB_DATA_B);
            c->set_lutmask(and2, false);
            members.push_back(c);
            carry = c;
            carry_out = DB_COMB_OUT;
        }
        CDB_ATOM_NODE* low = lut("c10|low");
        for (int b = 0; b < 5; ++b) link(q[b], DB_REG_OUT, low, DB_INPUT_PORT_TYPE(DB_DATA_A + b));
        low->set_lutmask(mask6([](int i) { return (i & 31) == 31; }), false);
        CDB_ATOM_NODE* t = lut("c10|t");
        link(low, DB_COMB_OUT, t, DB_DATA_A);
        for (int b = 5; b < 10; ++b) link(q[b], DB_REG_OUT, t, DB_INPUT_PORT_TYPE(DB_DATA_A + b - 4));
        t->set_lutmask(mask6([](int i) { return i == 63; }), false);
        members.push_back(low);
        members.push_back(t);
        link(t, DB_COMB_OUT, pin("tc", DB_PADOUT), DB_IO_DATAIN);

        RUVE_RAM_MAP_UTIL::alloc_and_load(api, api->get_fsyn_net_util());
        manager.reset(new RUVE_RAM_MAP_AREA_CLUSTER_MANAGER(0.125));
        manager->set_register_type(RUVE_CANONICAL_REGISTER(q.front()));
        manager->set_max_cluster_size(1 << 20);
        cluster = manager->get_cluster(members.front());
        for (size_t i = 1; i < members.size(); ++i) cluster->add_node(members[i]);
        cluster->annotate_distances(false);
        // The encoding takes the utility's BDD manager when it is made.
        encoding.reset(new RUVE_CLUSTER_RAM_STATE_ENCODING());
        encoding->setup_encoding(cluster);
    }
    ~COUNTER10() {
        if (cluster) {
            cluster->m_encoding = nullptr;
            manager->free_cluster(cluster);
        }
        encoding.reset();
        manager.reset();
        RUVE_RAM_MAP_UTIL::free_instance();
    }
    RUVE_HOST_COMPILE compile;
    RUVE_API* api = nullptr;
    std::unique_ptr<RUVE_RAM_MAP_AREA_CLUSTER_MANAGER> manager;
    RUVE_CLUSTER* cluster = nullptr;
    std::unique_ptr<RUVE_CLUSTER_RAM_STATE_ENCODING> encoding;
};

void BM_ram_map_to_ram_counter10(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    int mapped = 0;
    size_t address_bits = 0;
    size_t data_bits = 0;
    long slices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<COUNTER10> counter(new COUNTER10(state));
        if (!counter->cluster) break;
        address_bits = counter->encoding->get_address_oterms().size();
        data_bits = counter->encoding->get_truth_tables().size();
        std::string name;
        state.ResumeTiming();
        mapped = counter->manager->map_to_ram(counter->cluster, name);
        state.PauseTiming();
        slices = 0;
        for (CDB_ATOM_NODE* node : *counter->compile.get_netlist()) slices += node->is_ram();
        counter.reset();
        state.ResumeTiming();
    }
    if (mapped != 1) state.SkipWithError("the counter was not mapped");
    state.counters["address_bits"] = static_cast<double>(address_bits);
    state.counters["data_bits"] = static_cast<double>(data_bits);
    state.counters["slices"] = static_cast<double>(slices);
}

// The Memory Initialization File of 16384 words of 64 bits.
void BM_ram_map_mif_16k(benchmark::State& state) {
    std::vector<VTL_BOOL_VECTOR> tables(64, VTL_BOOL_VECTOR(16384, false));
    for (int k = 0; k < 64; ++k)
        for (int a = 0; a < 16384; ++a) tables[size_t(k)].set(a, ((a * 2654435761u) >> (k % 32)) & 1u);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = ruve_ram_map_mif_text(tables, 16384);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_canonical_register_all)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ram_map_can_pack_all)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ram_map_initialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cluster_build_64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ram_legalizer_precache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ram_cluster_growth_all_seeds)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ram_state_encoding_12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ram_map_do_iter_vga)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ram_map_to_ram_counter10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ram_map_mif_16k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
