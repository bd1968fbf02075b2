// Cycle-based simulator of an atom netlist, for equivalence checks.
//
// The simulator is written from the cell semantics of the families and reads
// nothing but the netlist database; it shares no code with the engine's
// evaluators, so that it can check them.
//
// Semantics:
// - A cycle: the primary inputs are set, the combinational logic settles, the
//   primary outputs are read, then every register takes its next state.  Every
//   register sees one clock edge per cycle, whatever drives its clock input
//   (several clocks act as one; an inverted clock input is a falling-edge
//   register, which in a cycle-based model changes nothing).
// - Power-up: every register holds its power-up value (high: 1; low, don't
//   care and unknown: 0).
// - An input term with a source reads the source, inverted when its invert
//   flag is set.  A connected input without a source is a constant: VCC when
//   its invert flag is clear, GND when set.  An unconnected input, or a port
//   without a term, reads the atom's default value of the port; a port the
//   atom does not implement reads 0.
// - LUT cells follow the families' mask evaluation: the 4-input families
//   index A + 2B + 4C + 8D (carry-in in C's place when atom bit 29 is clear),
//   carry out bit A + 2B + 4CIN of the carry mask; 6-input cells index
//   A + 2B + 4C + 8D + 16E + 32F in natural order (family 27) or mirrored
//   (bit 63 - index; families 6, 38, 43, 45, 46), extended mode when DATA_G is
//   connected, and the two 4-input halves of arithmetic mode feed the sum,
//   carry and share outputs (normal or shared arithmetic).  Kesmin cells
//   evaluate their 4-input LUT with carry-in in C's place when atom bit 28 is
//   set, and with their own register output in C's place in qfbk mode (bit 3).
// - Registers: asynchronous clear (to 0) before asynchronous load (of the
//   asynchronous data), both visible at once; the asynchronous clear DB_CLEAR
//   is active low (the register is cleared while it reads 0; an open clear
//   reads 1), the asynchronous load active high.  At the clock edge, when
//   neither is active and the clock enable is 1, synchronous clear (to 0,
//   active high) before synchronous load (of the synchronous data) before the
//   data input.  The kesmin register loads its LUT output, or the register
//   cascade input (166) when that is connected.
// - The dorrel high-speed adder adds A + B + c (c the carry input 103) into
//   its first sum output 437 and the carry 44, then C + D + that carry into
//   its second sum output 438 and the carry out 43; the carry input 104 does
//   not enter the function.
// - Clock buffers pass their input; black-box outputs read 0.
// - MAC and RAM blocks are word-level operations beside the truth tables (a
//   multiplier cannot be a table).  Their packed registers behave like the
//   other registers: power-up 0, one edge per cycle.  A MAC register on clock
//   slot i is enabled by DB_CLOCK_ENABLE term i (open reads 1) and, with a
//   clear slot j, cleared asynchronously by DB_CLEAR term j (active low, open
//   reads 1).  Bit i of a MAC port is its term of unordered index i.
//   - MAC_MULT: unsigned DB_DATA_A x DB_DATA_B (widths from
//     CUT_MAC_UTIL::get_input_port_width); each port passes its input
//     register, then its pipeline register, when set; the product reaches
//     DB_DATA_OUT through the output register when that is registered; bits
//     beyond the product read 0.
//   - MAC_OUT: DB_DATA_A to DB_DATA_D pass their registers as above; mode 0
//     gives A, 3 and 7 give A + B, 5 gives A + B + C + D; the result passes
//     the output register and then CUT_MAC_UTIL::is_output_prog_invert per
//     bit.
//   - The shared controls 167, 168, 281 and 287 have no effect on values.
//   - RAM: one memory per atom, shared by its two ports p (0: the A ports
//     and output 40, 1: the B ports and output 41), filled at power-up from
//     the atom's content; port p sees 2^(address width) words of its data
//     width (or, without one, as many bits as the port has data terms), its
//     word w bit b being content bit w * width + b (0 beyond the content), so
//     a word written on one port is read on the other.  At each edge with
//     DB_RAM_CLOCK_ENABLE 1 a port samples its address and, when its write
//     enable is 1, writes its data word there; when both ports write one bit
//     at one edge, port B's value stands.  A port's read is the word at the
//     address sampled at its last enabled edge as it was after its own write
//     and before the other port's write at that edge; from power-up until
//     its first enabled edge it reads 0.  With RAM mode flag 20 set on p, the
//     port's physical clear (active high, CUT_RAM_UTIL) also resets an
//     unregistered read: it reads 0 while the clear is 1 and until the next
//     enabled edge after it.  With flag 9 set on p the read passes an output
//     register enabled by the port's physical clock enable and cleared by its
//     physical clear, active high.  Flag 21 has no effect on values.  A port
//     is simulated when its outputs are used or when it may write.
// - Primary inputs are the pins with a DB_PIN_OUT term, primary outputs the
//   pins with a DB_IO_DATAIN term; both are known by the pin's name.
//
// Not modelled (the simulator refuses the netlist, naming the atom): atoms of
// other kinds (PLL, ...) whose outputs drive anything, MAC and RAM outputs
// other than their data outputs (the observable outputs of packed registers)
// when they drive anything, a MAC_OUT in use in a mode other than 0, 3, 5 and
// 7, MAC data ports wider than 36 bits or data outputs wider than 72, RAM
// address widths above 16, kesmin cells with INVERTA or the carry inputs
// 103/104 driven or tied high, clock buffers gated by a clock enable,
// registered pins, and combinational loops (level-sensitive latches among
// them).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_OTERM;

// Atom counts by kind.  Kesmin cells count as LUTs when their LUT is used
// (a combinational output, or a register that loads the LUT) and as registers
// when they hold one; so for family 51 luts + registers may exceed total.
struct SIM_ATOM_COUNTS {
    long luts = 0;
    long registers = 0;
    long pins = 0;
    long clock_buffers = 0;
    long black_boxes = 0;
    long other = 0;
    long total = 0;
};
SIM_ATOM_COUNTS sim_count_atoms(const CDB_ATOM_NETLIST& netlist);

// The stimulus of the random simulations: the value of a named primary input
// in a cycle, from a seed.  It depends on the name, not on the position, so
// that two netlists (or a netlist and its BLIF source) get the same stimulus.
bool sim_stimulus_value(uint64_t seed, const std::string& input_name, uint64_t cycle);

class SIM_NETLIST_SIMULATOR {
public:
    // Compile the netlist into an evaluation order.  Null (and `error` filled)
    // when the netlist holds something the simulator does not model.  The
    // simulator reads the netlist only here.
    static std::unique_ptr<SIM_NETLIST_SIMULATOR> create(const CDB_ATOM_NETLIST& netlist, std::string* error);

    size_t get_num_inputs() const { return m_input_names.size(); }
    size_t get_num_outputs() const { return m_output_names.size(); }
    const std::string& get_input_name(size_t i) const { return m_input_names[i]; }
    const std::string& get_output_name(size_t i) const { return m_output_names[i]; }
    // Position of a named input / output, -1 when there is none.
    int find_input(const std::string& name) const;
    int find_output(const std::string& name) const;
    size_t get_num_registers() const { return m_regs.size(); }

    // Registers to their power-up values, inputs to 0.
    void power_up();
    void set_input(size_t i, bool value) { m_values[m_input_slots[i]] = value ? 1 : 0; }
    // Every input from the stimulus of (seed, cycle).
    void set_random_inputs(uint64_t seed, uint64_t cycle);
    // Let the combinational logic settle.
    void evaluate();
    bool get_output(size_t i) const;
    // Clock edge: every register takes its next state (after evaluate()).
    void clock();
    // Value of an output term after evaluate() (false for terms the simulator
    // does not evaluate).
    bool get_oterm_value(const CDB_ATOM_OTERM* oterm) const;
    // Drops the slots of the netlist's output terms: the simulation itself
    // needs nothing of the netlist, so that the simulator may then outlive
    // it or see it change.  get_oterm_value answers false from then on.
    void forget_netlist();

private:
    friend class SIM_COMPILER;
    friend class SIM_FINGERPRINT;
    SIM_NETLIST_SIMULATOR() = default;

    // A function of up to 9 signals as a truth table: bit idx of the table,
    // idx = sum of value(input j) << j.
    struct OP {
        int out;     // slot written
        int first;   // inputs: m_inputs[first .. first + count)
        int count;
        int table;   // m_tables[table ..]
    };
    struct REG {
        int state;   // slot of the state
        OP next;     // next-state function
        uint8_t power_up;
    };

    bool eval_op(const OP& op) const {
        unsigned idx = 0;
        const int* in = m_inputs.data() + op.first;
        for (int j = 0; j < op.count; ++j) idx |= unsigned(m_values[size_t(in[j])]) << j;
        return (m_tables[size_t(op.table) + (idx >> 6)] >> (idx & 63u)) & 1u;
    }

    // Ops in the form the evaluation loop runs: runs of ops with the same
    // number of inputs, so that the loop over the inputs of an op has a
    // fixed count.  An op of k <= 6 inputs is k + 1 codes (its output, then
    // its input slots) and one table word (at most 64 entries); a wider op
    // is two codes (its output and its m_wide_ops index) and no table word.
    static constexpr int FAST_INPUTS = 6;
    static constexpr int WIDE_RUN = FAST_INPUTS + 1;
    // The run an op goes to: its number of inputs, WIDE_RUN for a wide op.
    static int run_count(const OP& op) { return op.count > FAST_INPUTS ? WIDE_RUN : op.count; }
    struct RUN {
        int count;  // inputs of each op, WIDE_RUN for the wide ops
        int ops;
    };
    struct PROGRAM {
        std::vector<RUN> runs;
        std::vector<int> code;
        std::vector<uint64_t> tables;
        // Appends op (output `out`) as the last op of a run of its count.
        void add(const SIM_NETLIST_SIMULATOR& sim, const OP& op, int out, std::vector<OP>* wide_ops);
    };
    // Runs `program`: each op reads m_values and writes out[its output].
    void eval_program(const PROGRAM& program, uint8_t* out) const;

    // Word-level operations.  An operand bit is a code: slot << 1 | invert
    // (constants are the slots 0 and 1).
    enum WORD_KIND { WORD_MUL = 0, WORD_ADD = 1 };
    struct WORD_OP {
        int kind;       // WORD_KIND: the product of two words, or the sum of 1 to 4
        int at;         // runs before m_ops[at] (after levelising)
        int words;
        int first[4];   // word k: m_word_bits[first[k] .. first[k] + count[k]), bit 0 first
        int count[4];   // at most 36 bits each
        int out_first;  // result bit j -> slot m_word_out[out_first + j] (-1: none)
        int out_count;
    };
    // The memory of one RAM atom, shared by its ports.
    struct RAM_MEMORY {
        std::vector<uint8_t> content;  // power-up bits
        std::vector<uint8_t> bits;
    };
    // One RAM port: its memory, its read and the slots of its read bits.
    struct RAM_PORT {
        int memory;         // m_ram_memories index
        int address_first;  // address bit i: code m_word_bits[address_first + i]
        int address_count;
        int data_first;     // data bit b: code m_word_bits[data_first + b]
        int width;
        int write_enable;   // codes
        int clock_enable;
        int clear;          // resets the read while 1 (flag 20), code
        int out_first;      // read bit b -> slot m_word_out[out_first + b] (-1: none)
        uint32_t address = 0;      // sampled at the last enabled edge
        bool writes = false;       // at the edge being taken
        std::vector<uint8_t> read; // the word read at that edge (0 from power-up and after the clear)
    };

    bool code_value(int code) const { return (m_values[size_t(code >> 1)] ^ uint8_t(code & 1)) != 0; }
    uint64_t word_value(int first, int count) const {
        uint64_t w = 0;
        for (int j = 0; j < count; ++j) w |= uint64_t(code_value(m_word_bits[size_t(first + j)])) << j;
        return w;
    }
    // Builds the programs from m_ops and m_regs.  Between two word
    // operations, the ops are grouped by level (an op after those it reads)
    // and, within a level, by their number of inputs; any such order gives
    // the same values.  An op that reads register states only (the visible
    // output of a register, mostly) changes only at a clock edge: it goes to
    // m_state_program, run after each edge and at power-up.
    void build_programs();
    void eval_state_program() { eval_program(m_state_program, m_values.data()); }
    void eval_word_op(const WORD_OP& op);
    void read_ram_ports();
    // The ports of a RAM atom share its memory: at an enabled edge each port
    // reads the word at its new address as it is before the other port's
    // write, with its own write on top; port B's write stands over A's.
    void clock_ram_ports();

    std::vector<uint8_t> m_values;  // slot 0 holds 0, slot 1 holds 1
    std::vector<OP> m_ops;          // combinational ops in evaluation order
    std::vector<REG> m_regs;
    std::vector<uint8_t> m_next;
    std::vector<PROGRAM> m_comb_programs;  // program w runs before word op w, the last one after them all
    PROGRAM m_state_program;               // the ops that read register states only
    PROGRAM m_next_program;                // m_regs[i].next, writing m_next[i]
    std::vector<OP> m_wide_ops;            // the ops of more than six inputs
    std::vector<int> m_inputs;
    std::vector<uint64_t> m_tables;
    std::vector<WORD_OP> m_word_ops;  // in evaluation order, by `at`
    std::vector<RAM_PORT> m_ram_ports;  // the ports of one atom are adjacent, A first
    std::vector<RAM_MEMORY> m_ram_memories;
    std::vector<int> m_word_bits;
    std::vector<int> m_word_out;
    std::vector<std::string> m_input_names;
    std::vector<int> m_input_slots;
    std::vector<uint64_t> m_input_keys;  // stimulus key per input, for m_keys_seed
    uint64_t m_keys_seed = 0;
    bool m_keys_valid = false;
    std::vector<std::string> m_output_names;
    std::vector<int> m_output_slots;
    std::vector<uint8_t> m_output_invert;
    std::unordered_map<std::string, int> m_input_index;
    std::unordered_map<std::string, int> m_output_index;
    std::unordered_map<const CDB_ATOM_OTERM*, int> m_oterm_slot;  // lookups only, never iterated
};

// First difference between two netlists.
struct SIM_MISMATCH {
    enum KIND { VALUE = 0, STRUCTURE = 1 };
    KIND kind = VALUE;
    long cycle = -1;     // VALUE: the cycle (0 = the first after power-up)
    std::string output;  // VALUE: the output's name
    bool value_a = false;
    bool value_b = false;
    std::string text;    // readable description (also for STRUCTURE)
};

// Simulate both netlists from power-up on the random stimulus of `seed`
// (inputs matched by name) for `cycles` cycles and compare their primary
// outputs by name.  Nothing when they agree; otherwise the first mismatch
// (lowest cycle, then the output first in a's order), or a STRUCTURE mismatch
// when the output names differ or a netlist cannot be simulated.
std::optional<SIM_MISMATCH> sim_compare(const CDB_ATOM_NETLIST& a, const CDB_ATOM_NETLIST& b, int cycles,
                                        uint64_t seed);
// The same with netlist a given by its simulator, which is taken back to
// power-up first (so that one simulator serves several comparisons).
std::optional<SIM_MISMATCH> sim_compare(SIM_NETLIST_SIMULATOR& a, const CDB_ATOM_NETLIST& b, int cycles,
                                        uint64_t seed);

// The structure of a netlist independent of the family that holds it: one
// line per live atom (one from which a primary output can be reached, also
// through registers), sorted by the short name of the atom's primary output
// term (the atom's name when it has none).  Built from the simulator's cell
// semantics: each line gives the atom's kind (lut, register, pin, clkbuf,
// other); for a LUT (and other simulated cells) each live output's function
// as the sorted names of the sources it depends on and its truth table over
// them, ties and inversions folded in and ignored inputs dropped; for a
// register the source (or constant) of its data, clock, enable, clear and
// load roles and its power-up; for a pin or a clock buffer its source.  A
// cell whose outputs are all constant is not listed, and its sinks see the
// constant.  Empty (and `error` filled) when the netlist cannot be
// simulated.
std::vector<std::string> sim_structure_fingerprint(const CDB_ATOM_NETLIST& netlist, std::string* error);
// The first line where two fingerprints differ, as "a: <line>" / "b: <line>"
// text; empty when they are equal.
std::string sim_fingerprint_difference(const std::vector<std::string>& a, const std::vector<std::string>& b);
