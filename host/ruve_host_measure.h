// Figures of a netlist around a compile (physopt_run --measure): the engine's
// figure of merit, the unit-delay depths the simulator counts, the register
// and LUT counts, the smallest depth register moves alone can reach, and a
// cycle-by-cycle comparison of the compiled netlist with the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;
class RUVE_HOST_COMPILE;
class SIM_NETLIST_SIMULATOR;

// One side of the measurement ("before" or "after" the compile).
struct RUVE_HOST_MEASURES {
    int fom = 0;          // the engine's figure of merit (worst slack, ps)
    int depth = -1;       // register-to-register unit-delay depth (-1: no such path)
    int max_depth = -1;   // the largest of the four unit-delay depths (-1: no path)
    // The smallest depth over the same four kinds of path that register
    // moves alone can reach with the pins fixed (sim_retiming_depth_bound;
    // -1: no path), measured before the compile only.
    int depth_bound = -1;
    long registers = 0;   // as "registers:" counts them
    long luts = 0;        // as "luts:" counts them
    // Registers inside the DSP and RAM blocks, which "registers:" does not
    // count: the register bits packed into MAC ports (input, pipeline and
    // output registers, one per bit of the port's width) and the RAM data
    // output bits that pass an output register.
    long mac_packed_registers = 0;
    long ram_registered_outputs = 0;
    // RAM atoms ("rams_before:", "rams_after:").
    long rams = 0;
    // The worst slack over the connections into asynchronous clears (ps;
    // INT_MAX without one), from the same analysis as the figure of merit;
    // printed ("clear_slack_before:", "clear_slack_after:") only when
    // print_clear_slack is set.
    int clear_slack = 2147483647;
    bool print_clear_slack = false;
    // Whether the engine, as the compile's settings configure it, may
    // pipeline asynchronous signals (whatever asked for it: --optimize
    // pipelining, a test or tune string naming PIPE_ASYNC): then the compile
    // may add latency on purpose, which the simulation reference must get.
    bool may_pipeline = false;
};

// A slack figure as printed (the worst slack, a figure of merit, a clear
// slack, in ps): the number, or "none" when nothing is constrained (the
// analysis leaves the figure at INT_MAX: no timed path), as "fmax:" prints it.
bool ruve_host_slack_is_none(long long slack);
std::string ruve_host_slack_text(long long slack);
// The timing analyser holds every arrival, required time and slack within
// -RUVE_HOST_SLACK_LIMIT .. RUVE_HOST_SLACK_LIMIT ps: a figure at either end
// has saturated (the true one lies there or beyond it).
constexpr long long RUVE_HOST_SLACK_LIMIT = 2147483646;
bool ruve_host_slack_is_saturated(long long slack);
// After the line that printed slack figure `name` (e.g. "fom_before"): when
// the figure saturated, one line "note: NAME VALUE saturated: ..." that says
// so; nothing otherwise.
void ruve_host_note_saturated(const char* name, long long slack, FILE* out);
// The line "NAME: <slack text>" of slack figure `name`, then its note when
// it saturated.
void ruve_host_print_slack(const char* name, long long slack, FILE* out);

// The unit-delay depths of `netlist` (the register-to-register one, the first
// of sim_unit_delay_depth's four figures, and the largest of the four), its
// counts and, with `with_bound`, its retiming depth bound, into *measures.
// False, with *error naming the atom, when the simulator refuses the netlist
// (a combinational loop).
bool ruve_host_measure_netlist(const CDB_ATOM_NETLIST& netlist, RUVE_HOST_MEASURES* measures, std::string* error,
                               bool with_bound = false);

// One analysis of the compile's netlist through a fresh engine on a new
// environment of `seed` (the compile's environment is replaced, and freed
// again at the end): the figure of merit, the clear slack and may_pipeline.
// False when the family has no engine.
bool ruve_host_measure_timing(RUVE_HOST_COMPILE& compile, int seed, RUVE_HOST_MEASURES* measures);

// The lines before a compile ("fom_before:" ... "luts_before:",
// "mac_packed_registers_before:", "ram_registered_outputs_before:", "rams_before:",
// "clear_slack_before:" when asked, "depth_bound:", "depth_all_before:") and after it ("fom_after:" ...
// "luts_after:", "mac_packed_registers_after:", "ram_registered_outputs_after:", "rams_after:",
// "clear_slack_after:" when asked, "depth_all_after:").
void ruve_host_print_measures_before(const RUVE_HOST_MEASURES& before, FILE* out);
void ruve_host_print_measures_after(const RUVE_HOST_MEASURES& after, FILE* out);

// After the figures: "gain: fom N depth M", the figure of merit gained
// against the input placed without the compile ("fom_placed_before:") and
// the depth over every kind of path gained against "depth_all_before:" (both
// positive when better; "fom none" when either figure of merit is none or
// saturated, as no true difference comes from a saturated figure),
// followed by " (register to register R)", the depth gained against
// "depth_before:", when R differs from M; and one "warning:" line when
// fom_after is below the placed input's figure, which says what to try: the
// compile's optimisations (`optimizations`, the compiler settings of
// --optimize; null or empty for none) name the way out.
void ruve_host_print_gain(const RUVE_HOST_MEASURES& placed_before, const RUVE_HOST_MEASURES& before,
                          const RUVE_HOST_MEASURES& after, FILE* out,
                          const std::vector<int>* optimizations = nullptr);

// Simulates the input netlist (the file text `reference_text`, loaded with a
// name manager of its own) against `netlist` from power-up for `cycles`
// cycles on the stimulus of `seed`.  Prints "sim_check: ok (<cycles>
// cycles)" and answers true when every primary output agrees; otherwise
// prints "sim_check: mismatch ..." with the first differing output and
// cycle, fills *error with the same and answers false.
// `prepare` (when given) edits the reference after it is read back, before
// the comparison (the latency a pipelining run inserted on purpose); its
// failure is reported as a mismatch with its reason.
// The logical memories of the netlist's RAM atoms, by path.
std::set<std::string> ruve_host_logical_memories(const CDB_ATOM_NETLIST& netlist);
// After a compile: "memories_created: N" (the logical memories of RAM atoms
// that `input_memories` does not hold) and one "mif: <file> <width> x
// <depth>" per Memory Initialization File the compile registered (source
// files of type 12, in order) that a RAM atom of the result names; width and
// depth from the file's header.
void ruve_host_print_created_memories(const RUVE_HOST_COMPILE& compile, const std::set<std::string>& input_memories,
                                      FILE* out);
bool ruve_host_sim_check(const std::string& reference_text, const CDB_ATOM_NETLIST& netlist, int cycles,
                         uint64_t seed, FILE* out, std::string* error,
                         const std::function<bool(CDB_ATOM_NETLIST&, std::string*)>& prepare = nullptr);
// The same with the input netlist given by its simulator, made before the
// compile (nothing to prepare): no copy of the input is kept or read back.
bool ruve_host_sim_check(SIM_NETLIST_SIMULATOR& reference, const CDB_ATOM_NETLIST& netlist, int cycles, uint64_t seed,
                         FILE* out, std::string* error);
