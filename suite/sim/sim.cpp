// Cycle-based netlist simulator.
#include "suite/sim/sim.h"

#include <algorithm>

#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"

namespace {

// Turns an atom netlist into a flat list of truth-table and word operations over byte-sized value
// slots and runs it cycle by cycle. SIM_COMPILER gives the outputs slots, translates the atoms
// into operations and orders them; create() then packs the result into programs and powers the
// simulator up. A cycle is set_random_inputs, evaluate, reading outputs, then clock, because
// registers and RAM ports take their next state from the values evaluate left behind. sim_compare
// runs two netlists side by side this way on the same stimulus. SIM_FINGERPRINT runs no cycles: it
// reads the compiled operations and describes the live logic as sorted text.
uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Hashes the bytes of the name in order, xor before multiply, with unsigned wrap-around. The
// stimulus depends on this value, so changing the hash changes the random input sequence of every
// named input.
uint64_t fnv1a(const std::string& s) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

// The key depends on the seed and the name alone, not on the position of the input in the netlist.
// Two netlists that list the same inputs in a different order therefore still receive the same
// bits, which sim_compare relies on.
uint64_t stimulus_key(uint64_t seed, const std::string& name) { return splitmix64(seed ^ fnv1a(name)); }

// One hash supplies the bits of 64 consecutive cycles: the upper part of the cycle number picks
// the hash, the low six bits pick the bit. Cycle 130, for example, reads bit 2 of block 2. The
// value can be computed for any cycle directly, without stepping through the earlier ones.
bool stimulus_bit(uint64_t key, uint64_t cycle) {
    return (splitmix64(key + (cycle >> 6) * 0xD1B54A32D192ED03ull) >> (cycle & 63u)) & 1u;
}

// Describes an atom for error messages. The id is included so that an atom without an instance
// name can still be told from others.
std::string atom_text(const CDB_ATOM_NODE* n) {
    std::string name = n->get_instance_name() ? n->get_instance_name()->get_hpath_to_root() : std::string("<unnamed>");
    return std::string(n->get_class_name()) + " " + name + " (id " + std::to_string(n->get_id()) + ")";
}

// Packs four input bits into a truth-table index with w as the least significant bit. For w=1,
// x=0, y=1, z=0 the index is 1 + 4 = 5.
int idx4(int w, int x, int y, int z) { return w + 2 * x + 4 * y + 8 * z; }
int bit(uint64_t m, int i) { return int((m >> i) & 1u); }

// Positions of the nine LUT-cell values.
enum { V_A = 0, V_B, V_C, V_D, V_E, V_F, V_G, V_CIN, V_SI, V_COUNT };

// Thrown by SIM_COMPILER::fail and caught in SIM_NETLIST_SIMULATOR::create, which turns it into an
// error text and a null result. It lets deeply nested build steps give up without passing a status
// back through each caller.
struct SIM_FAILURE {
    std::string text;
};

// Drops the variables a truth table does not depend on (entry a: variable j
// is bit j of a), from the table and from the list of variables.
void drop_unused_variables(std::vector<int>* vars, std::vector<uint8_t>* table) {
    // Runs from the highest variable down, so that removing variable j leaves the positions of
    // those still to be tested unchanged. With the table 0,1,0,1 over two variables, variable 1
    // makes no difference and goes, leaving 0,1 over variable 0. A constant function ends with no
    // variables and a single entry.
    for (size_t j = vars->size(); j-- > 0;) {
        const size_t step = size_t(1) << j;
        bool depends = false;
        // Compares the entries in pairs that differ in bit j alone, and stops at the first pair
        // that disagrees.
        for (size_t a = 0; a < table->size() && !depends; ++a)
            if (!(a & step) && (*table)[a] != (*table)[a | step]) depends = true;
        if (depends) continue;
        // In place: entry k of the halved table comes from an entry a >= k,
        // read before anything is written there.
        size_t k = 0;
        for (size_t a = 0; a < table->size(); ++a)
            if (!(a & step)) (*table)[k++] = (*table)[a];
        table->resize(k);
        vars->erase(vars->begin() + long(j));
    }
}

}  // namespace

// Gives the same bit that set_random_inputs puts on the input of that name, since both go through
// stimulus_key and stimulus_bit. It needs no simulator.
bool sim_stimulus_value(uint64_t seed, const std::string& input_name, uint64_t cycle) {
    return stimulus_bit(stimulus_key(seed, input_name), cycle);
}

// Builds a simulator from a netlist.
class SIM_COMPILER {
public:
    // Keeps a reference to the netlist and a plain pointer to the simulator being filled, so both
    // must outlive the compiler. create() discards the simulator when run() throws, so a
    // half-filled one is not handed out.
    SIM_COMPILER(const CDB_ATOM_NETLIST& netlist, SIM_NETLIST_SIMULATOR* sim) : m_netlist(netlist), m_sim(sim) {}

    // The steps depend on their order. Slots are given to all atoms first because an atom may read
    // an output of one that comes later in the netlist; levelise needs the complete list of
    // operations, and m_next the final number of registers.
    void run() {
        // Slots 0 and 1 are reserved for the constants 0 and 1, so real signals start at slot 2.
        // Operand codes, primary outputs tied to a constant, black-box outputs and the fingerprint
        // all depend on this numbering.
        m_sim->m_values.assign(2, 0);
        m_sim->m_values[1] = 1;
        assign_slots();
        for (CDB_ATOM_NODE* n : m_netlist) build(n);
        levelise();
        m_sim->m_next.assign(m_sim->m_regs.size(), 0);
    }

private:
    // A value an op reads: a slot (possibly inverted) or a constant.
    struct OPERAND {
        // With slot -1 the operand is the constant in `value` and `invert` plays no part;
        // otherwise `value` is ignored and the slot is read through `invert`. A
        // default-constructed operand is therefore the constant 0.
        int slot = -1;  // -1: constant
        bool value = false;
        bool invert = false;
    };
    static OPERAND constant(bool v) {
        OPERAND o;
        o.value = v;
        return o;
    }

    [[noreturn]] static void fail(const CDB_ATOM_NODE* n, const std::string& what) {
        throw SIM_FAILURE{atom_text(n) + ": " + what};
    }

    // Grows m_values by one and returns the new index. Internal signals such as register states
    // and unrouted results get slots this way, without an entry in m_oterm_slot.
    int new_slot() {
        m_sim->m_values.push_back(0);
        return int(m_sim->m_values.size()) - 1;
    }

    void give_slot(const CDB_ATOM_OTERM* o) {
        if (o) m_sim->m_oterm_slot[o] = new_slot();
    }

    // Returns -1 for an output without a slot, and for a null pointer, because null is never
    // entered in the map. The build functions use this to skip outputs that are absent or not
    // evaluated.
    int slot_of(const CDB_ATOM_OTERM* o) const {
        auto it = m_sim->m_oterm_slot.find(o);
        return it == m_sim->m_oterm_slot.end() ? -1 : it->second;
    }

    static bool is_connected(const CDB_ATOM_NODE* n, DB_INPUT_PORT_TYPE port) {
        const CDB_ATOM_ITERM* t = n->has_input_port(port) ? n->get_input_term_by_type(port) : nullptr;
        return t && t->is_connected();
    }

    // Resolves what an input reads, in this order: an absent port is 0, an unconnected one takes
    // the atom's default value, and a connected term with no source is constant 1, or 0 when
    // inverted. Otherwise it is the slot of the source with the term's inversion. A source without
    // a slot stops the compile, so assign_slots must have covered the whole netlist before the
    // first call.
    OPERAND operand(const CDB_ATOM_NODE* n, DB_INPUT_PORT_TYPE port, int index = 0) const {
        if (!n->has_input_port(port)) return constant(false);
        const CDB_ATOM_ITERM* t = n->get_input_term_by_type(port, index);
        if (!t || !t->is_connected()) return constant(n->get_default_input_value(port));
        if (!t->get_source()) return constant(!t->is_inverted());
        int s = slot_of(t->get_source());
        if (s < 0) fail(n, std::string("the source of its ") + cdb_input_port_name(port) + " input is not simulated");
        OPERAND o;
        o.slot = s;
        o.invert = t->is_inverted();
        return o;
    }

    // Pass 1: a slot for every output the simulator evaluates; refuse atoms
    // it does not model when their outputs drive anything.
    void assign_slots() {
        // Most atoms give one or two outputs a slot: room for two each
        // spares the map its rehashes.
        m_sim->m_oterm_slot.reserve(2 * m_netlist.size());
        for (const CDB_ATOM_NODE* n : m_netlist) {
            if (n->is_pin()) {
                give_slot(n->get_output_term_by_type(DB_PIN_OUT));
                // A pin's register output is tolerated while nothing reads it. Once it has fanout
                // the netlist is refused, since the reader would have no value to take.
                const CDB_ATOM_OTERM* r = n->get_output_term_by_type(DB_REG_OUT);
                if (r && r->has_fanout()) fail(n, "registered pins are not simulated");
                continue;
            }
            // The output usages the simulator evaluates for this kind of atom. For an atom of an
            // unlisted kind the list stays empty, so it is accepted as long as none of its outputs
            // drives anything.
            std::vector<int> ports;
            if (n->is_ksm_lcell()) {
                ports = {DB_COMB_OUT, DB_REG_OUT, DB_CARRY_OUT, DB_COUT0, DB_COUT1};
            } else if (n->is_lcell_comb() && n->get_lut_input_count() == 4) {
                ports = {DB_COMB_OUT, DB_CARRY_OUT};
            } else if (n->is_lcell_comb() && n->get_lut_input_count() == 6) {
                ports = {DB_COMB_OUT, DB_SUM_OUT, DB_CARRY_OUT, DB_SHARE_OUT};
            } else if (n->is_ff()) {
                ports = {DB_REG_OUT};
            } else if (n->is_lcell_hsadder()) {
                ports = {DB_SUM_OUT0, DB_SUM_OUT1, DB_COUT0, DB_COUT1};
            } else if (n->is_clkbuf()) {
                ports = {DB_CLKBUF_OUT};
            } else if (n->is_mac_mult() || n->is_mac_out()) {
                ports = {DB_DATA_OUT};
            } else if (n->is_ram()) {
                ports = {DB_RAM_DATA_OUT_A, DB_RAM_DATA_OUT_B};
            } else if (n->is_black_box()) {
                // Black-box outputs share the constant slot 0 instead of getting slots of their
                // own. Their readers then see a plain 0, or 1 through an inverted input, and no
                // operation may ever write to them.
                for (const CDB_ATOM_OTERM* o : n->get_output_terms())
                    if (o) m_sim->m_oterm_slot[o] = 0;  // reads 0
                continue;
            }
            for (const CDB_ATOM_OTERM* o : n->get_output_terms()) {
                if (!o) continue;
                bool known = false;
                for (int p : ports) known |= o->get_any_usage_as() == p;
                // A known output gets a slot even without fanout, so its operation is built and
                // get_oterm_value can read it. An unknown output without fanout is left without a
                // slot.
                if (known) {
                    give_slot(o);
                } else if (o->has_fanout()) {
                    fail(n, std::string("its output ") + cdb_output_port_name(o->get_any_usage_as()) +
                                " is not simulated");
                }
            }
        }
    }

    // A table op out = f(operands) over the distinct signal slots among the
    // operands; constants and inversions are folded in, signals the function
    // does not depend on are dropped.
    // (The table and variable lists are kept between ops: no allocation per op.)
    template <class FN>
    SIM_NETLIST_SIMULATOR::OP make_op(int out, const std::vector<OPERAND>& ops, const FN& f) {
        std::vector<int>& vars = m_vars_scratch;
        vars.clear();
        // These two arrays bound the number of operands an operation may have. The longest lists
        // passed in are the LUT and register ones with nine operands, which gives a table of at
        // most 512 entries; a caller with more than 16 operands would write past the end.
        int var_of[16];
        for (size_t i = 0; i < ops.size(); ++i) {
            var_of[i] = -1;
            if (ops[i].slot < 0) continue;
            // Operands that share a slot share one variable, which keeps the table small and rules
            // out contradictory combinations. Operands on slots 7, inverted 7 and 9 give the
            // variables 7 and 9; entry 2 of the table then stands for slot 7 = 0 and slot 9 = 1,
            // so f sees 0, 1, 1.
            auto it = std::find(vars.begin(), vars.end(), ops[i].slot);
            var_of[i] = int(it - vars.begin());
            if (it == vars.end()) vars.push_back(ops[i].slot);
        }
        size_t nv = vars.size();
        std::vector<uint8_t>& table = m_table_scratch;
        table.assign(size_t(1) << nv, 0);
        bool v[16];
        for (size_t a = 0; a < table.size(); ++a) {
            for (size_t i = 0; i < ops.size(); ++i)
                v[i] = ops[i].slot < 0 ? ops[i].value : ((((a >> var_of[i]) & 1u) != 0) != ops[i].invert);
            table[a] = f(v) ? 1 : 0;
        }
        // This step is needed for correct ordering as well as for size. A register's visible
        // output is built from the full operand list, data input included, but does not depend on
        // the data. If that input stayed, a register feeding itself through logic would look like
        // a combinational loop to levelise.
        drop_unused_variables(&vars, &table);
        SIM_NETLIST_SIMULATOR::OP op;
        op.out = out;
        // Inputs and table words of all operations live in two shared arrays; the operation stores
        // where its own part begins. The position must be taken before the new entries are
        // appended.
        op.first = int(m_sim->m_inputs.size());
        op.count = int(vars.size());
        m_sim->m_inputs.insert(m_sim->m_inputs.end(), vars.begin(), vars.end());
        op.table = int(m_sim->m_tables.size());
        // Entry a of the table is bit a % 64 of word a / 64. Tables over up to six variables fit
        // one word, while nine variables take 512 entries and thus eight words.
        size_t words = (table.size() + 63) / 64;
        for (size_t w = 0; w < words; ++w) {
            uint64_t word = 0;
            for (size_t b = 0; b < 64 && w * 64 + b < table.size(); ++b)
                if (table[w * 64 + b]) word |= uint64_t(1) << b;
            // A table of fewer than 64 entries repeats, so that any index
            // bits above its inputs read the same entry.
            if (table.size() < 64)
                for (size_t b = table.size(); b < 64; ++b)
                    if (table[b % table.size()]) word |= uint64_t(1) << b;
            m_sim->m_tables.push_back(word);
        }
        return op;
    }

    template <class FN>
    void add_comb(const CDB_ATOM_NODE* n, int out, const std::vector<OPERAND>& ops, const FN& f) {
        // m_ops and m_op_atom grow together, so that index i in both means the same operation and
        // levelise can name the atom behind a loop. Register next-state functions are made with
        // make_op directly and stay out of both lists, which is why a path through a register does
        // not count as a loop.
        m_sim->m_ops.push_back(make_op(out, ops, f));
        m_op_atom.push_back(n);
    }

    // ---- LUT cells
    std::vector<OPERAND> lut_operands(const CDB_ATOM_NODE* n) const {
        std::vector<OPERAND> ops(V_COUNT);
        // Relies on the seven data ports being consecutive values starting at DB_DATA_A, in the
        // same order as V_A to V_G. Callers pick what they need by V_ position; operands their
        // function ignores are dropped again in make_op.
        for (int k = 0; k < 7; ++k) ops[size_t(k)] = operand(n, DB_INPUT_PORT_TYPE(DB_DATA_A + k));
        ops[V_CIN] = operand(n, DB_CARRY_IN);
        ops[V_SI] = operand(n, DB_SHARE_IN);
        return ops;
    }

    // The operand the LUT's C reads, by the cell's rule (the netlist's
    // get_lut_input_port): its DB_DATA_C or its carry-in.
    static int c_operand(const CDB_ATOM_NODE* n) { return n->get_lut_input_port(2) == DB_CARRY_IN ? V_CIN : V_C; }

    void build_lut4(const CDB_ATOM_NODE* n) {
        std::vector<OPERAND> ops = lut_operands(n);
        const int c = c_operand(n);
        const CDB_ATOM_OTERM* comb = n->get_output_term_by_type(DB_COMB_OUT);
        if (slot_of(comb) >= 0) {
            // The mask is copied into the function object, and c selects between two positions of
            // the same operand list. The table is computed at once in make_op, so no function
            // object survives into the simulation.
            uint64_t m = n->get_lutmask_value();
            add_comb(n, slot_of(comb), ops, [m, c](const bool* v) {
                return bit(m, idx4(v[V_A], v[V_B], v[c], v[V_D])) != 0;
            });
        }
        const CDB_ATOM_OTERM* carry = n->get_output_term_by_type(DB_CARRY_OUT);
        if (slot_of(carry) >= 0) {
            // The carry has its own mask, indexed by A, B and the carry-in only. With A=1, B=1 and
            // no carry-in it reads bit 3.
            uint64_t m = carry->get_carry_lutmask().get_value();
            add_comb(n, slot_of(carry), ops,
                     [m](const bool* v) { return bit(m, v[V_A] + 2 * v[V_B] + 4 * v[V_CIN]) != 0; });
        }
    }

    void build_lut6(const CDB_ATOM_NODE* n) {
        std::vector<OPERAND> ops = lut_operands(n);
        bool mirrored = n->is_lutmask_mirrored();
        const CDB_ATOM_OTERM* comb = n->get_output_term_by_type(DB_COMB_OUT);
        const CDB_ATOM_OTERM* sum = n->get_output_term_by_type(DB_SUM_OUT);
        const CDB_ATOM_OTERM* carry = n->get_output_term_by_type(DB_CARRY_OUT);
        const CDB_ATOM_OTERM* share = n->get_output_term_by_type(DB_SHARE_OUT);
        // The mask the cell evaluates: in arithmetic use only the two 4-input
        // halves count (the mirrored families keep the whole mask while
        // their combinational output is connected).
        uint64_t m = n->get_lutmask_value();
        // Judged by connection, not by whether the output has a slot: an unconnected sum or carry
        // output still gets an operation, but does not switch the mask to its arithmetic form.
        bool arith = cdb_is_connected(sum) || cdb_is_connected(carry);
        if (arith && !(mirrored && cdb_is_connected(comb))) m &= 0x0000FFFF0000FFFFull;
        // h1 holds mask bits 0 to 15 and h2 bits 32 to 47. These are the two quarters the
        // arithmetic mask above leaves intact, so the halves are the same whether or not the mask
        // was reduced.
        uint64_t h1 = m & 0xFFFFu, h2 = (m >> 32) & 0xFFFFu;
        bool extended = is_connected(n, DB_DATA_G);
        bool shared = is_connected(n, DB_SHARE_IN);
        // In mirrored masks the entries are stored in reverse: entry i is bit 15 - i of a half,
        // and entry s is bit 63 - s of the whole mask. Entry 5 of the whole mask is thus read from
        // bit 58.
        auto half = [mirrored](uint64_t h, int i) { return bit(h, mirrored ? 15 - i : i); };
        if (slot_of(comb) >= 0) {
            add_comb(n, slot_of(comb), ops, [m, mirrored, extended](const bool* v) {
                if (!extended) {
                    int s = idx4(v[V_A], v[V_B], v[V_C], v[V_D]) + 16 * v[V_E] + 32 * v[V_F];
                    return bit(m, mirrored ? 63 - s : s) != 0;
                }
                int quarter, x;
                if (mirrored) {
                    // E = 1 selects C, else G; F = 1 selects the lower quarter of the pair.
                    x = v[V_E] ? v[V_C] : v[V_G];
                    quarter = v[V_E] ? (v[V_F] ? 0 : 2) : (v[V_F] ? 1 : 3);
                } else {
                    // Unmirrored form: E = 0 reads C and E = 1 reads G as the third input, and the
                    // quarter number is E + 2 * F. With E = 1 and F = 0 the function uses G and
                    // mask bits 16 to 31.
                    x = !v[V_E] ? v[V_C] : v[V_G];
                    quarter = !v[V_E] ? (!v[V_F] ? 0 : 2) : (!v[V_F] ? 1 : 3);
                }
                uint64_t q = (m >> (16 * quarter)) & 0xFFFFu;
                int i = idx4(v[V_A], v[V_B], x, v[V_D]);
                return bit(q, mirrored ? 15 - i : i) != 0;
            });
        }
        // The first addend comes from the lower half at A, B, C, D. The second comes from the
        // upper half with F in place of D, while the share output reads the same upper half with
        // D, so one half serves two different functions.
        auto p_of = [h1, half](const bool* v) { return half(h1, idx4(v[V_A], v[V_B], v[V_C], v[V_D])); };
        auto q_of = [h2, half](const bool* v) { return half(h2, idx4(v[V_A], v[V_B], v[V_C], v[V_F])); };
        auto r_of = [h2, half](const bool* v) { return half(h2, idx4(v[V_A], v[V_B], v[V_C], v[V_D])); };
        // Adds three bits, so the total lies between 0 and 3; its low bit is the sum and a total
        // of 2 or more is the carry. Without a connected share input the third bit is the
        // complement of the second half's value. For p = 1, carry-in 1 and q = 0 the total is 3,
        // which gives sum 1 and carry 1.
        auto total = [p_of, q_of, shared](const bool* v) {
            return p_of(v) + int(v[V_CIN]) + (shared ? int(v[V_SI]) : 1 - q_of(v));
        };
        if (slot_of(sum) >= 0) add_comb(n, slot_of(sum), ops, [total](const bool* v) { return (total(v) & 1) != 0; });
        if (slot_of(carry) >= 0) add_comb(n, slot_of(carry), ops, [total](const bool* v) { return total(v) >= 2; });
        if (slot_of(share) >= 0) add_comb(n, slot_of(share), ops, [r_of](const bool* v) { return r_of(v) != 0; });
    }

    // ---- high-speed adders
    // Two chained full adders: A + B + c gives the first sum bit and the
    // carry between the halves, C + D + that carry the second sum bit and the
    // carry out.  The second carry input does not enter the function.
    enum { H_A = 0, H_B, H_C, H_D, H_CIN, H_COUNT };
    // The carry of a full adder: true when at least two of the three inputs are.
    static bool majority(bool x, bool y, bool z) { return (x && y) || (x && z) || (y && z); }

    void build_hsadder(const CDB_ATOM_NODE* n) {
        std::vector<OPERAND> ops(H_COUNT);
        for (int k = 0; k < 4; ++k) ops[size_t(k)] = operand(n, DB_INPUT_PORT_TYPE(DB_DATA_A + k));
        ops[H_CIN] = operand(n, DB_CIN0);
        // The inner carry is computed inside each function that needs it instead of getting a
        // slot, so every output is a single table over at most five inputs. With A = B = 1 and no
        // carry in, the first sum is 0 and the inner carry 1; C = 1 and D = 0 then give a second
        // sum of 0.
        auto carry1 = [](const bool* v) { return majority(v[H_A], v[H_B], v[H_CIN]); };
        if (int s = slot_of(n->get_output_term_by_type(DB_SUM_OUT0)); s >= 0)
            add_comb(n, s, ops, [](const bool* v) { return v[H_A] != (v[H_B] != v[H_CIN]); });
        if (int s = slot_of(n->get_output_term_by_type(DB_SUM_OUT1)); s >= 0)
            add_comb(n, s, ops, [carry1](const bool* v) { return v[H_C] != (v[H_D] != carry1(v)); });
        if (int s = slot_of(n->get_output_term_by_type(DB_COUT1)); s >= 0) add_comb(n, s, ops, carry1);
        if (int s = slot_of(n->get_output_term_by_type(DB_COUT0)); s >= 0)
            add_comb(n, s, ops, [carry1](const bool* v) { return majority(v[H_C], v[H_D], carry1(v)); });
    }

    // ---- registers
    // Operands of the register function, in this order.
    enum { R_STATE = 0, R_D, R_SDATA, R_SLOAD, R_SCLR, R_ENA, R_CLR, R_ALOAD, R_ADATA, R_COUNT };

    // The register of a cell: d is its data (the data input, or the kesmin
    // LUT output); out receives the visible output.
    void build_register(const CDB_ATOM_NODE* n, const OPERAND& d, int out) {
        std::vector<OPERAND> ops(R_COUNT);
        // The stored state has a slot separate from the visible output `out`. An asynchronous
        // clear or load can then change what readers see within a cycle while the state itself
        // moves only in clock().
        int state = new_slot();
        ops[R_STATE].slot = state;
        ops[R_D] = d;
        ops[R_SDATA] = operand(n, DB_SYNCH_DATA);
        ops[R_SLOAD] = operand(n, DB_SYNCH_LOAD);
        ops[R_SCLR] = operand(n, DB_SYNCH_CLEAR);
        ops[R_ENA] = operand(n, DB_CLOCK_ENABLE);
        // The asynchronous clear is active low; a cell without the port is
        // never cleared.
        ops[R_CLR] = n->has_input_port(DB_CLEAR) ? operand(n, DB_CLEAR) : constant(true);
        ops[R_ALOAD] = operand(n, DB_ASYNCH_LOAD);
        ops[R_ADATA] = operand(n, DB_ASYNCH_DATA);
        SIM_NETLIST_SIMULATOR::REG reg;
        reg.state = state;
        reg.power_up = n->get_power_up() == CDB_POWER_UP_HIGH ? 1 : 0;
        // The order of the tests is the priority of the controls: asynchronous clear, asynchronous
        // load, clock enable, synchronous clear, synchronous load, data. A disabled register
        // therefore ignores its synchronous clear but not its asynchronous controls.
        reg.next = make_op(state, ops, [](const bool* v) {
            if (!v[R_CLR]) return false;
            if (v[R_ALOAD]) return v[R_ADATA];
            if (!v[R_ENA]) return v[R_STATE];
            if (v[R_SCLR]) return false;
            if (v[R_SLOAD]) return v[R_SDATA];
            return v[R_D];
        });
        m_sim->m_regs.push_back(reg);
        // Visible output: the state unless an asynchronous control acts.
        add_comb(n, out, ops, [](const bool* v) {
            // Repeats the first two tests of the next-state function and must stay in step with
            // it. Otherwise the value seen during an asynchronous clear or load would differ from
            // the one stored at the next clock.
            if (!v[R_CLR]) return false;
            if (v[R_ALOAD]) return v[R_ADATA];
            return v[R_STATE];
        });
    }

    void build_ff(const CDB_ATOM_NODE* n) {
        int out = slot_of(n->get_output_term_by_type(DB_REG_OUT));
        // A register without a REG_OUT slot still gets an internal one, because build_register
        // writes its visible value unconditionally.
        if (out < 0) out = new_slot();
        build_register(n, operand(n, DB_REGIN), out);
    }

    void build_ksm(const CDB_ATOM_NODE* n) {
        // Inputs the model leaves out are accepted while they are a constant 0. A signal or a
        // constant 1 on them would change the function, so it stops the compile.
        OPERAND inverta = operand(n, DB_INVERTA);
        if (inverta.slot >= 0 || inverta.value) fail(n, "INVERTA is not simulated");
        for (DB_INPUT_PORT_TYPE p : {DB_CIN0, DB_CIN1}) {
            OPERAND c = operand(n, p);
            if (c.slot >= 0 || c.value) fail(n, std::string("the carry input ") + cdb_input_port_name(p) + " is not simulated");
        }
        std::vector<OPERAND> ops = lut_operands(n);
        const CDB_ATOM_OTERM* reg_out = n->get_output_term_by_type(DB_REG_OUT);
        int reg_slot = slot_of(reg_out);
        // The register exists when its output has a slot or when the cell feeds it back into its
        // own LUT. In the second case nothing outside may read it, so it needs an internal slot
        // before the LUT operands are fixed.
        bool has_register = reg_slot >= 0 || n->test_bit(CDB_ATOM_BIT_QFBK);
        if (has_register && reg_slot < 0) reg_slot = new_slot();
        if (n->test_bit(CDB_ATOM_BIT_QFBK)) {
            // Replaces DB_DATA_C by the visible register output, so an asynchronous clear reaches
            // the LUT in the same cycle. The operand is reset first to remove an inversion or
            // constant left from the port.
            ops[V_C] = OPERAND();
            ops[V_C].slot = reg_slot;
        }
        // C: the carry-in, else the register in qfbk mode (in V_C above), else DB_DATA_C.
        const int c = c_operand(n);
        uint64_t m = n->get_lutmask_value();
        int lut_slot = slot_of(n->get_output_term_by_type(DB_COMB_OUT));
        // The register takes its data from the LUT, so the LUT must be evaluated even when its
        // combinational output is absent. A cell with neither output nor register gets no LUT
        // operation.
        if (lut_slot < 0 && has_register) lut_slot = new_slot();
        if (lut_slot >= 0)
            add_comb(n, lut_slot, ops, [m, c](const bool* v) {
                return bit(m, idx4(v[V_A], v[V_B], v[c], v[V_D])) != 0;
            });
        // Carry outputs: the mask of the first carry term.
        const CDB_ATOM_OTERM* first_carry = nullptr;
        // The first term present, in this fixed order, supplies the mask for each carry output of
        // the cell. It cannot be null where it is used below, because an output with a slot is
        // itself one of these terms.
        for (DB_OUTPUT_PORT_TYPE p : {DB_CARRY_OUT, DB_COUT0, DB_COUT1})
            if (!first_carry) first_carry = n->get_output_term_by_type(p);
        for (DB_OUTPUT_PORT_TYPE p : {DB_CARRY_OUT, DB_COUT0, DB_COUT1}) {
            int s = slot_of(n->get_output_term_by_type(p));
            if (s < 0) continue;
            uint64_t cm = first_carry->get_carry_lutmask().get_value();
            add_comb(n, s, ops, [cm](const bool* v) { return bit(cm, v[V_A] + 2 * v[V_B] + 4 * v[V_CIN]) != 0; });
        }
        if (has_register) {
            OPERAND d;
            // A connected cascade input takes the place of the LUT as the register's data. The
            // choice is made on connection, so the LUT operation is still built for its own
            // output.
            if (is_connected(n, DB_REG_CASCADE_IN)) {
                d = operand(n, DB_REG_CASCADE_IN);
            } else {
                d.slot = lut_slot;
            }
            build_register(n, d, reg_slot);
        }
    }

    // ---- MAC and RAM blocks
    static OPERAND negate(OPERAND o) {
        if (o.slot < 0)
            o.value = !o.value;
        else
            o.invert = !o.invert;
        return o;
    }

    // An operand as a word-operation code.
    static int code_of(const OPERAND& o) { return o.slot < 0 ? (o.value ? 1 : 0) << 1 : o.slot << 1 | (o.invert ? 1 : 0); }

    // Appends the codes with the least significant bit first and returns where they begin. Word
    // operations and RAM ports keep this start and a length instead of a list of their own.
    int append_codes(const std::vector<OPERAND>& ops) {
        const int first = int(m_sim->m_word_bits.size());
        for (const OPERAND& o : ops) m_sim->m_word_bits.push_back(code_of(o));
        return first;
    }

    // A register packed in a block: power-up 0; `clear` reads 1 while it
    // clears.  Its visible value, inverted when `invert`, goes to `out`.
    enum { P_STATE = 0, P_D, P_ENA, P_CLR, P_COUNT };
    void build_packed_register(const CDB_ATOM_NODE* n, const OPERAND& d, const OPERAND& ena, const OPERAND& clear,
                               int out, bool invert) {
        std::vector<OPERAND> ops(P_COUNT);
        const int state = new_slot();
        ops[P_STATE].slot = state;
        ops[P_D] = d;
        ops[P_ENA] = ena;
        ops[P_CLR] = clear;
        SIM_NETLIST_SIMULATOR::REG reg;
        reg.state = state;
        reg.power_up = 0;
        // The clear wins over the enable. Unlike the clear of build_register it is active high
        // here, so callers with an active-low port must pass it negated.
        reg.next = make_op(state, ops, [](const bool* v) {
            if (v[P_CLR]) return false;
            return v[P_ENA] ? v[P_D] : v[P_STATE];
        });
        m_sim->m_regs.push_back(reg);
        // The clear forces the visible value to 0 at once, and the inversion applies after that:
        // an inverted output reads 1 while it is cleared and after power-up.
        add_comb(n, out, ops, [invert](const bool* v) { return (!v[P_CLR] && v[P_STATE]) != invert; });
    }

    // A MAC register on clock slot `clock` and clear slot `clear` (-1: none).
    OPERAND mac_register(const CDB_ATOM_NODE* n, const OPERAND& d, int clock, int clear) {
        OPERAND q;
        q.slot = new_slot();
        build_mac_register_to(n, d, clock, clear, q.slot, false);
        return q;
    }

    void build_mac_register_to(const CDB_ATOM_NODE* n, const OPERAND& d, int clock, int clear, int out,
                               bool invert) {
        // The clear port is active low and is negated to suit build_packed_register. The clock
        // number picks the clock-enable input of the same index; the clock signal itself is not
        // read, since clock() advances all registers together.
        const OPERAND clearing = clear >= 0 ? negate(operand(n, DB_CLEAR, clear)) : constant(false);
        build_packed_register(n, d, operand(n, DB_CLOCK_ENABLE, clock), clearing, out, invert);
    }

    // Whether some output term of the given usages drives anything.
    static bool drives_anything(const CDB_ATOM_NODE* n, std::initializer_list<DB_OUTPUT_PORT_TYPE> ports) {
        for (const CDB_ATOM_OTERM* o : n->get_output_terms())
            if (o && o->has_fanout())
                for (DB_OUTPUT_PORT_TYPE p : ports)
                    if (o->get_any_usage_as() == p) return true;
        return false;
    }

    void build_mac(const CDB_ATOM_NODE* n) {
        // A block whose data outputs drive nothing adds no operation and no registers, so an
        // unused block in a mode outside the list below does not stop the compile.
        if (!drives_anything(n, {DB_DATA_OUT})) return;
        SIM_NETLIST_SIMULATOR::WORD_OP op{};
        std::vector<DB_INPUT_PORT_TYPE> ports;
        const bool is_out = n->is_mac_out();
        if (!is_out) {
            op.kind = SIM_NETLIST_SIMULATOR::WORD_MUL;
            ports = {DB_DATA_A, DB_DATA_B};
        } else {
            op.kind = SIM_NETLIST_SIMULATOR::WORD_ADD;
            const int mode = CUT_MAC_UTIL::get_mode(n);
            // The mode decides how many ports are added: one in mode 0, two in modes 3 and 7, four
            // in mode 5. In mode 0 the sum has a single term, so the block passes its operand
            // through.
            switch (mode) {
            case 0: ports = {DB_DATA_A}; break;
            case 3:
            case 7: ports = {DB_DATA_A, DB_DATA_B}; break;
            case 5: ports = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D}; break;
            default: fail(n, "MAC mode " + std::to_string(mode) + " is not simulated");
            }
        }
        op.words = int(ports.size());
        for (size_t k = 0; k < ports.size(); ++k) {
            const DB_INPUT_PORT_TYPE port = ports[k];
            // The width limit protects eval_word_op, whose 128-bit result is sized for operands of
            // at most 36 bits.
            const unsigned width = CUT_MAC_UTIL::get_input_port_width(n, port);
            if (width > unsigned(CDB_ATOM_MAC::NUM_DATA_BITS))
                fail(n, std::string("its ") + cdb_input_port_name(port) + " port is wider than 36 bits");
            const bool input_reg = CUT_MAC_UTIL::is_input_port_registered(n, port);
            const bool pipeline_reg = CUT_MAC_UTIL::is_pipeline_registered(n, port);
            std::vector<OPERAND> bits;
            for (unsigned i = 0; i < width; ++i) {
                // Each bit passes through its optional input register and then its optional
                // pipeline register, and the word operation reads whatever comes last. With both
                // present the operand arrives two clocks late.
                OPERAND v = operand(n, port, int(i));
                if (input_reg)
                    v = mac_register(n, v, CUT_MAC_UTIL::get_input_port_clock(n, port),
                                     CUT_MAC_UTIL::get_input_port_clear(n, port));
                if (pipeline_reg)
                    v = mac_register(n, v, CUT_MAC_UTIL::get_pipeline_clock(n, port),
                                     CUT_MAC_UTIL::get_pipeline_clear(n, port));
                bits.push_back(v);
            }
            op.first[k] = append_codes(bits);
            op.count[k] = int(width);
        }
        // The result bits by the index of their output terms.
        const bool out_reg = CUT_MAC_UTIL::is_output_port_registered(n, DB_DATA_OUT);
        std::vector<int> out_slots;
        for (const CDB_ATOM_OTERM* o : n->get_output_terms()) {
            if (!o || o->get_any_usage_as() != DB_DATA_OUT || slot_of(o) < 0) continue;
            const int bit = o->get_index();
            if (bit >= CDB_ATOM_MAC::NUM_OUTPUT_POSITIONS) fail(n, "its data output is wider than 72 bits");
            // The table is indexed by output position and grows as needed, with -1 for positions
            // that have no output term. Output terms may therefore come in any order and leave
            // gaps.
            if (out_slots.size() <= size_t(bit)) out_slots.resize(size_t(bit) + 1, -1);
            const bool invert = is_out && CUT_MAC_UTIL::is_output_prog_invert(n, DB_DATA_OUT, bit);
            // A plain result bit is written straight to the slot of its output term. A registered
            // or inverted one goes to an internal slot first, and a register or a small table
            // operation carries it on to the output's slot.
            if (!out_reg && !invert) {
                out_slots[size_t(bit)] = slot_of(o);
                continue;
            }
            const int result = new_slot();
            out_slots[size_t(bit)] = result;
            OPERAND r;
            r.slot = result;
            if (out_reg) {
                build_mac_register_to(n, r, CUT_MAC_UTIL::get_output_port_clock(n, DB_DATA_OUT),
                                      CUT_MAC_UTIL::get_output_port_clear(n, DB_DATA_OUT), slot_of(o), invert);
            } else {
                add_comb(n, slot_of(o), {r}, [](const bool* v) { return !v[0]; });
            }
        }
        op.out_first = int(m_sim->m_word_out.size());
        op.out_count = int(out_slots.size());
        m_sim->m_word_out.insert(m_sim->m_word_out.end(), out_slots.begin(), out_slots.end());
        // m_word_ops and m_word_atom must grow together, as levelise uses the second to name the
        // atom of a word operation on a loop. The operation's `at` field is filled in there too.
        m_sim->m_word_ops.push_back(op);
        m_word_atom.push_back(n);
    }

    void build_ram(const CDB_ATOM_NODE* n) {
        static const DB_OUTPUT_PORT_TYPE OUT[2] = {DB_RAM_DATA_OUT_A, DB_RAM_DATA_OUT_B};
        static const DB_INPUT_PORT_TYPE ADDRESS[2] = {DB_RAM_ADDRESS_A, DB_RAM_ADDRESS_B};
        static const DB_INPUT_PORT_TYPE DATA[2] = {DB_RAM_DATA_IN_A, DB_RAM_DATA_IN_B};
        static const DB_INPUT_PORT_TYPE WRITE[2] = {DB_RAM_WRITE_ENABLE_A, DB_RAM_WRITE_ENABLE_B};
        // RAM mode flag: the physical clear also resets the port's read.
        static const CDB_RAM_FLAG_ENUM CLEAR_RESETS_READ = CDB_RAM_FLAG_ENUM(20);
        const CDB_ATOM_RAM* ram = dynamic_cast<const CDB_ATOM_RAM*>(n);
        if (!ram) fail(n, "it is no RAM atom");
        // A port takes part when its outputs are used or when it may write
        // (the other port may read what it writes).
        bool used[2], may_write[2];
        for (int p = 0; p < 2; ++p) {
            // A write enable counts as possible unless it is the constant 0, which is exactly code
            // 0. A signal that happens to stay low during the run still makes the port take part.
            used[p] = drives_anything(n, {OUT[p]});
            may_write[p] = code_of(operand(n, WRITE[p])) != 0;
        }
        if (!used[0] && !used[1]) return;
        // The index of the memory that is appended at the end of this function. The ports store it
        // before the memory exists, so each atom may append just one and nothing else may append
        // in between.
        const int memory = int(m_sim->m_ram_memories.size());
        size_t memory_bits = 0;
        for (int p = 0; p < 2; ++p) {
            if (!used[p] && !may_write[p]) continue;
            const CDB_RAM_PORT_ENUM port = CDB_RAM_PORT_ENUM(p);
            const int address_width = ram->get_address_width(port);
            if (address_width < 0 || address_width > 16)
                fail(n, "the address width " + std::to_string(address_width) + " of its port " + std::to_string(p) +
                            " is not simulated (at most 16)");
            // Without a positive data width the port is as wide as its highest used output or
            // data-input index plus one: terms with indices 0 to 7 give a width of 8.
            int width = ram->get_data_width(port);
            if (width <= 0) {
                width = 0;
                for (const CDB_ATOM_OTERM* o : n->get_output_terms())
                    if (o && o->get_any_usage_as() == OUT[p]) width = std::max(width, int(o->get_index()) + 1);
                for (const CDB_ATOM_ITERM* t : n->get_input_terms())
                    if (t && t->get_any_usage_as() == DATA[p]) width = std::max(width, int(t->get_unordered_index()) + 1);
            }
            SIM_NETLIST_SIMULATOR::RAM_PORT rp;
            rp.memory = memory;
            std::vector<OPERAND> bits;
            for (int i = 0; i < address_width; ++i) bits.push_back(operand(n, ADDRESS[p], i));
            rp.address_first = append_codes(bits);
            rp.address_count = address_width;
            bits.clear();
            for (int b = 0; b < width; ++b) bits.push_back(operand(n, DATA[p], b));
            rp.data_first = append_codes(bits);
            rp.width = width;
            rp.write_enable = code_of(operand(n, WRITE[p]));
            rp.clock_enable = code_of(operand(n, DB_RAM_CLOCK_ENABLE));
            rp.read.assign(size_t(width), 0);
            // The ports may have different shapes, so the memory is made large enough for the
            // larger one. Ten address bits with width 8 need 8192 bits. Both ports use the same
            // bit numbering, address times width plus bit, which lets them see each other's data
            // at different widths.
            memory_bits = std::max(memory_bits, (size_t(1) << address_width) * size_t(width));
            // The output register of the port, when flag 9 is set on it.
            const bool registered = ram->ram_mode_is(CDB_RAM_FLAG_REGISTERED_OUTPUT, port);
            // DB_MAX_INPUT_PORT_TYPE stands for no such port. A missing clock enable then means
            // always enabled and a missing clear means never cleared.
            const DB_INPUT_PORT_TYPE ena_port = CUT_RAM_UTIL::get_physical_port_clock_enable(n, OUT[p]);
            const DB_INPUT_PORT_TYPE clear_port = CUT_RAM_UTIL::get_physical_port_clear(n, OUT[p]);
            const OPERAND ena = ena_port == DB_MAX_INPUT_PORT_TYPE ? constant(true) : operand(n, ena_port);
            const OPERAND clear = clear_port == DB_MAX_INPUT_PORT_TYPE ? constant(false) : operand(n, clear_port);
            // The clear that resets an unregistered read (constant 0: none).
            const OPERAND read_clear =
                !registered && ram->ram_mode_is(CLEAR_RESETS_READ, port) ? clear : constant(false);
            rp.clear = code_of(read_clear);
            std::vector<int> out_slots(size_t(width), -1);
            for (const CDB_ATOM_OTERM* o : n->get_output_terms()) {
                if (!o || o->get_any_usage_as() != OUT[p] || slot_of(o) < 0 || o->get_index() >= width) continue;
                // Unregistered and without a clear, a read bit goes directly to the output's slot.
                // Otherwise it lands in an internal slot, from which either the output register or
                // a gate that forces 0 during the clear produces the visible value.
                if (!registered && rp.clear == 0) {
                    out_slots[o->get_index()] = slot_of(o);
                    continue;
                }
                OPERAND r;
                r.slot = new_slot();
                out_slots[o->get_index()] = r.slot;
                if (registered)
                    build_packed_register(n, r, ena, clear, slot_of(o), false);
                else
                    add_comb(n, slot_of(o), {r, read_clear}, [](const bool* v) { return v[0] && !v[1]; });
            }
            rp.out_first = int(m_sim->m_word_out.size());
            m_sim->m_word_out.insert(m_sim->m_word_out.end(), out_slots.begin(), out_slots.end());
            m_sim->m_ram_ports.push_back(std::move(rp));
        }
        SIM_NETLIST_SIMULATOR::RAM_MEMORY mem;
        // The initial content is kept unpacked, one byte per bit, and stays unchanged. power_up
        // copies it into the working bits, so a simulator can be restarted after writes.
        mem.content.resize(memory_bits);
        for (size_t a = 0; a < memory_bits; ++a) mem.content[a] = ram->get_content_bit((long long)a) ? 1 : 0;
        m_sim->m_ram_memories.push_back(std::move(mem));
    }

    void build(const CDB_ATOM_NODE* n) {
        if (n->is_pin()) {
            const CDB_ATOM_OTERM* out = n->get_output_term_by_type(DB_PIN_OUT);
            std::string name = n->get_instance_name() ? n->get_instance_name()->get_hpath_to_root() : std::string();
            // A pin with an output slot is a primary input and one with a data-in term a primary
            // output; a bidirectional pin is both and appears in both lists under one name. Names
            // must be unique within each list because netlists are matched by them.
            if (slot_of(out) >= 0) {
                if (m_sim->m_input_index.count(name)) fail(n, "a second primary input named '" + name + "'");
                m_sim->m_input_index[name] = int(m_sim->m_input_names.size());
                m_sim->m_input_names.push_back(name);
                m_sim->m_input_slots.push_back(slot_of(out));
            }
            if (n->get_input_term_by_type(DB_IO_DATAIN)) {
                if (m_sim->m_output_index.count(name)) fail(n, "a second primary output named '" + name + "'");
                OPERAND v = operand(n, DB_IO_DATAIN);
                m_sim->m_output_index[name] = int(m_sim->m_output_names.size());
                m_sim->m_output_names.push_back(name);
                // An output tied to a constant points at the reserved slot 0 or 1 with no
                // inversion. get_output can then treat all outputs alike.
                m_sim->m_output_slots.push_back(v.slot < 0 ? (v.value ? 1 : 0) : v.slot);
                m_sim->m_output_invert.push_back(v.slot >= 0 && v.invert ? 1 : 0);
            }
            return;
        }
        if (n->is_ksm_lcell()) return build_ksm(n);
        if (n->is_lcell_comb() && n->get_lut_input_count() == 4) return build_lut4(n);
        if (n->is_lcell_comb() && n->get_lut_input_count() == 6) return build_lut6(n);
        if (n->is_ff()) return build_ff(n);
        if (n->is_lcell_hsadder()) return build_hsadder(n);
        if (n->is_mac_mult() || n->is_mac_out()) return build_mac(n);
        if (n->is_ram()) return build_ram(n);
        if (n->is_clkbuf()) {
            int out = slot_of(n->get_output_term_by_type(DB_CLKBUF_OUT));
            // A connected enable is accepted only when it resolves to the constant 1. The buffer
            // then becomes a one-input table that copies its input to its output.
            OPERAND ena = operand(n, DB_CLOCK_ENABLE);
            if (is_connected(n, DB_CLOCK_ENABLE) && !(ena.slot < 0 && ena.value))
                fail(n, "a clock buffer gated by its clock enable is not simulated");
            if (out >= 0) add_comb(n, out, {operand(n, DB_CLKBUF_IN)}, [](const bool* v) { return v[0]; });
        }
    }

    // Order the combinational ops and the word operations so that every one
    // follows those whose outputs it reads (Kahn, ties in netlist order).
    // Node i < T is table op i, node T + w word op w.
    void levelise() {
        std::vector<SIM_NETLIST_SIMULATOR::OP>& ops = m_sim->m_ops;
        std::vector<SIM_NETLIST_SIMULATOR::WORD_OP>& words = m_sim->m_word_ops;
        const size_t num_tables = ops.size();
        const size_t num_nodes = num_tables + words.size();
        // Maps a slot to the node that writes it. Slots without a producer, such as constants,
        // primary inputs, register states and RAM read bits, are ready before the first operation
        // runs and so impose no order.
        std::vector<int> producer(m_sim->m_values.size(), -1);
        for (size_t i = 0; i < num_tables; ++i) producer[size_t(ops[i].out)] = int(i);
        for (size_t w = 0; w < words.size(); ++w)
            for (int j = 0; j < words[w].out_count; ++j) {
                const int slot = m_sim->m_word_out[size_t(words[w].out_first + j)];
                if (slot >= 0) producer[size_t(slot)] = int(num_tables + w);
            }
        std::vector<int> pending(num_nodes, 0);
        std::vector<std::vector<int>> readers(num_nodes);
        // A node that reads the same slot twice is counted twice in `pending` and listed twice
        // among the readers. Both sides match, so the countdown still reaches zero.
        auto reads = [&](size_t node, int slot) {
            const int p = producer[size_t(slot)];
            if (p < 0) return;
            ++pending[node];
            readers[size_t(p)].push_back(int(node));
        };
        for (size_t i = 0; i < num_tables; ++i)
            for (int j = 0; j < ops[i].count; ++j) reads(i, m_sim->m_inputs[size_t(ops[i].first + j)]);
        for (size_t w = 0; w < words.size(); ++w)
            for (int k = 0; k < words[w].words; ++k)
                for (int j = 0; j < words[w].count[k]; ++j)
                    reads(num_tables + w, m_sim->m_word_bits[size_t(words[w].first[k] + j)] >> 1);
        std::vector<int> order;
        order.reserve(num_nodes);
        for (size_t i = 0; i < num_nodes; ++i)
            if (!pending[i]) order.push_back(int(i));
        // `order` is both the queue and the result: a node is appended once its last producer has
        // been handled. Nodes on a loop never reach zero, so a short list means that some remain.
        for (size_t h = 0; h < order.size(); ++h)
            for (int r : readers[size_t(order[h])])
                if (--pending[size_t(r)] == 0) order.push_back(r);
        if (order.size() != num_nodes) {
            for (size_t i = 0; i < num_nodes; ++i)
                if (pending[i])
                    fail(i < num_tables ? m_op_atom[i] : m_word_atom[i - num_tables], "it is on a combinational loop");
        }
        std::vector<SIM_NETLIST_SIMULATOR::OP> sorted;
        sorted.reserve(num_tables);
        std::vector<SIM_NETLIST_SIMULATOR::WORD_OP> sorted_words;
        sorted_words.reserve(words.size());
        for (int i : order) {
            if (size_t(i) < num_tables) {
                sorted.push_back(ops[size_t(i)]);
            } else {
                sorted_words.push_back(words[size_t(i) - num_tables]);
                // Records how many table operations come before this word operation.
                // build_programs cuts the table operations at these marks, so neither list may be
                // reordered across them afterwards.
                sorted_words.back().at = int(sorted.size());
            }
        }
        ops.swap(sorted);
        words.swap(sorted_words);
    }

    const CDB_ATOM_NETLIST& m_netlist;
    SIM_NETLIST_SIMULATOR* m_sim;
    std::vector<const CDB_ATOM_NODE*> m_op_atom;    // per op before levelising
    std::vector<const CDB_ATOM_NODE*> m_word_atom;  // per word op before levelising
    std::vector<int> m_vars_scratch;                 // make_op's lists
    std::vector<uint8_t> m_table_scratch;
};

// Returns a simulator already powered up, or null with the reason in `error` when the netlist
// contains something the model refuses. The programs must be built before power_up, which runs one
// of them.
std::unique_ptr<SIM_NETLIST_SIMULATOR> SIM_NETLIST_SIMULATOR::create(const CDB_ATOM_NETLIST& netlist,
                                                                     std::string* error) {
    std::unique_ptr<SIM_NETLIST_SIMULATOR> sim(new SIM_NETLIST_SIMULATOR());
    try {
        SIM_COMPILER compiler(netlist, sim.get());
        compiler.run();
    } catch (const SIM_FAILURE& f) {
        if (error) *error = f.text;
        return nullptr;
    }
    sim->build_programs();
    sim->m_input_keys.assign(sim->m_input_names.size(), 0);
    sim->power_up();
    return sim;
}

int SIM_NETLIST_SIMULATOR::find_input(const std::string& name) const {
    auto it = m_input_index.find(name);
    return it == m_input_index.end() ? -1 : it->second;
}

int SIM_NETLIST_SIMULATOR::find_output(const std::string& name) const {
    auto it = m_output_index.find(name);
    return it == m_output_index.end() ? -1 : it->second;
}

// Starts at slot 2 to keep the constants. Register states and memories get their initial values,
// then the operations that depend on states alone are run. Other combinational values stay 0 until
// the next evaluate().
void SIM_NETLIST_SIMULATOR::power_up() {
    std::fill(m_values.begin() + 2, m_values.end(), 0);
    for (const REG& r : m_regs) m_values[size_t(r.state)] = r.power_up;
    for (RAM_MEMORY& m : m_ram_memories) m.bits = m.content;
    for (RAM_PORT& p : m_ram_ports) {
        p.address = 0;
        std::fill(p.read.begin(), p.read.end(), 0);
    }
    eval_state_program();
}

void SIM_NETLIST_SIMULATOR::set_random_inputs(uint64_t seed, uint64_t cycle) {
    // The per-input keys are made once per seed.
    if (!m_keys_valid || m_keys_seed != seed) {
        // Hashing the names is done again only when the seed changes; each cycle then costs one
        // hash per input. The valid flag is needed because any seed value, including the initial
        // one, may be asked for.
        for (size_t k = 0; k < m_input_names.size(); ++k) m_input_keys[k] = stimulus_key(seed, m_input_names[k]);
        m_keys_seed = seed;
        m_keys_valid = true;
    }
    for (size_t i = 0; i < m_input_slots.size(); ++i)
        m_values[size_t(m_input_slots[i])] = stimulus_bit(m_input_keys[i], cycle) ? 1 : 0;
}

// Brings the combinational values up to date with the current inputs. Operations that read nothing
// but register states are not run here: power_up and clock have already refreshed them.
void SIM_NETLIST_SIMULATOR::evaluate() {
    // The RAM outputs depend on state only; the word operations run at their
    // places among the table ops.
    // (Local bounds: a store to m_values may alias the vectors' own fields,
    // which the loop would otherwise read again after every op.)
    if (!m_ram_ports.empty()) read_ram_ports();
    // Program w holds the table operations that must run before word operation w, and the last
    // program those after the final word operation. Without word operations there is just that one
    // program.
    for (size_t w = 0; w < m_word_ops.size(); ++w) {
        eval_program(m_comb_programs[w], m_values.data());
        eval_word_op(m_word_ops[w]);
    }
    eval_program(m_comb_programs.back(), m_values.data());
}

namespace {

// A run of n table ops of C inputs each (see SIM_NETLIST_SIMULATOR::PROGRAM);
// returns the code after it.
template <int C>
const int* eval_run(const int* code, const uint64_t* tables, int n, const uint8_t* values, uint8_t* out) {
    // Each operation takes C + 1 entries of code, the destination followed by its inputs, and one
    // table word. With inputs of 1, 0, 1 the index is 5 and bit 5 of the word is stored. Having C
    // fixed at compile time lets the inner loop be unrolled.
    for (int k = 0; k < n; ++k, code += C + 1) {
        unsigned idx = 0;
        for (int j = 0; j < C; ++j) idx += unsigned(values[code[1 + j]]) << j;  // values are 0 or 1: + is | here, and cheaper
        out[code[0]] = uint8_t((tables[k] >> idx) & 1u);
    }
    return code;
}

}  // namespace

// `out` may be m_values itself, and then later operations read what earlier ones stored, so the
// order of the code matters. For the next-state program it is m_next, which leaves the current
// values untouched.
void SIM_NETLIST_SIMULATOR::eval_program(const PROGRAM& program, uint8_t* out) const {
    const int* code = program.code.data();
    const uint64_t* tables = program.tables.data();
    const uint8_t* values = m_values.data();
    for (const RUN& run : program.runs) {
        const int n = run.ops;
        switch (run.count) {
        case 0: code = eval_run<0>(code, tables, n, values, out); break;
        case 1: code = eval_run<1>(code, tables, n, values, out); break;
        case 2: code = eval_run<2>(code, tables, n, values, out); break;
        case 3: code = eval_run<3>(code, tables, n, values, out); break;
        case 4: code = eval_run<4>(code, tables, n, values, out); break;
        case 5: code = eval_run<5>(code, tables, n, values, out); break;
        case 6: code = eval_run<6>(code, tables, n, values, out); break;
        default:
            // A wide operation takes two code entries, its destination and its index in
            // m_wide_ops. It owns no word in `tables`, so the table pointer must not move, hence
            // the `continue`.
            for (int k = 0; k < n; ++k, code += 2) out[code[0]] = eval_op(m_wide_ops[size_t(code[1])]) ? 1 : 0;
            continue;
        }
        tables += n;
    }
}

// Extends the last run when the input count is the same and opens a new one otherwise. Callers
// sort by count first to get few long runs. The destination is passed separately because a
// next-state function writes to a register index and not to op.out.
void SIM_NETLIST_SIMULATOR::PROGRAM::add(const SIM_NETLIST_SIMULATOR& sim, const OP& op, int out,
                                         std::vector<OP>* wide_ops) {
    const int count = run_count(op);
    if (runs.empty() || runs.back().count != count) runs.push_back(RUN{count, 0});
    ++runs.back().ops;
    code.push_back(out);
    if (count == WIDE_RUN) {
        code.push_back(int(wide_ops->size()));
        wide_ops->push_back(op);
        return;
    }
    code.insert(code.end(), sim.m_inputs.begin() + op.first, sim.m_inputs.begin() + op.first + op.count);
    // A table of at most 64 entries is one word.
    tables.push_back(sim.m_tables[size_t(op.table)]);
}

// Splits the levelised operations into the state program, the programs between word operations,
// and the next-state program. Within each it sorts by input count where the dependencies allow, so
// eval_program spends less time switching between kinds of run.
void SIM_NETLIST_SIMULATOR::build_programs() {
    std::vector<uint8_t> is_state(m_values.size(), 0);
    for (const REG& r : m_regs) is_state[size_t(r.state)] = 1;
    // Level of each slot: 0 for the inputs, states and the outputs of the
    // word operations, 1 + the highest level read for an op.  The ops are in
    // evaluation order, so one pass finds the levels.
    std::vector<int> level(m_values.size(), 0);
    struct PLACED {
        int level;
        int count;
        int op;
    };
    std::vector<PLACED> segment;
    std::vector<int> state_ops;
    m_wide_ops.clear();
    m_comb_programs.assign(m_word_ops.size() + 1, PROGRAM());
    size_t i = 0;
    for (size_t w = 0; w <= m_word_ops.size(); ++w) {
        const size_t end = w < m_word_ops.size() ? size_t(m_word_ops[w].at) : m_ops.size();
        segment.clear();
        for (; i < end; ++i) {
            const OP& op = m_ops[i];
            // Constants with no inputs also qualify and are then computed once per clock instead
            // of at each evaluate. Operations above FAST_INPUTS stay in the ordinary programs even
            // if they read states alone.
            bool reads_states_only = op.count <= FAST_INPUTS;
            int l = 0;
            for (int j = 0; j < op.count; ++j) {
                const size_t in = size_t(m_inputs[size_t(op.first + j)]);
                reads_states_only = reads_states_only && is_state[in];
                l = std::max(l, level[in]);
            }
            if (reads_states_only) {
                // The output of a state operation keeps level 0: it is ready before evaluate()
                // starts, just like a state, so its readers need not wait for it.
                state_ops.push_back(int(i));
                continue;
            }
            level[size_t(op.out)] = l + 1;
            // An operation reading slots of levels 0 and 2 gets level 3. Operations of one level
            // cannot read each other, so sorting them by input count within the level is harmless.
            segment.push_back(PLACED{l + 1, run_count(op), int(i)});
        }
        std::stable_sort(segment.begin(), segment.end(), [](const PLACED& x, const PLACED& y) {
            return x.level != y.level ? x.level < y.level : x.count < y.count;
        });
        for (const PLACED& p : segment) m_comb_programs[w].add(*this, m_ops[size_t(p.op)], m_ops[size_t(p.op)].out, &m_wide_ops);
    }
    // The state ops and the next states read no op of their own program.
    std::stable_sort(state_ops.begin(), state_ops.end(),
                     [&](int x, int y) { return run_count(m_ops[size_t(x)]) < run_count(m_ops[size_t(y)]); });
    m_state_program = PROGRAM();
    for (int k : state_ops) m_state_program.add(*this, m_ops[size_t(k)], m_ops[size_t(k)].out, &m_wide_ops);
    std::vector<int> regs(m_regs.size());
    for (size_t r = 0; r < regs.size(); ++r) regs[r] = int(r);
    std::stable_sort(regs.begin(), regs.end(), [&](int x, int y) {
        return run_count(m_regs[size_t(x)].next) < run_count(m_regs[size_t(y)].next);
    });
    m_next_program = PROGRAM();
    // The destination is r, the register's index before sorting, because clock() copies m_next[r]
    // to the state of m_regs[r]. Sorting changes the order of evaluation alone.
    for (int r : regs) m_next_program.add(*this, m_regs[size_t(r)].next, r, &m_wide_ops);
}

// Runs one word operation at its place among the table operations. Output positions marked -1 have
// no reader and are skipped, and sum bits beyond the highest carry read 0.
void SIM_NETLIST_SIMULATOR::eval_word_op(const WORD_OP& op) {
    // Operands of at most 36 bits: a product fits 72 bits, a sum 38.
    unsigned __int128 result = 0;
    if (op.kind == WORD_MUL) {
        result = (unsigned __int128)word_value(op.first[0], op.count[0]) * word_value(op.first[1], op.count[1]);
    } else {
        for (int k = 0; k < op.words; ++k) result += word_value(op.first[k], op.count[k]);
    }
    const int* out = m_word_out.data() + op.out_first;
    for (int j = 0; j < op.out_count; ++j)
        if (out[j] >= 0) m_values[size_t(out[j])] = uint8_t((result >> j) & 1u);
}

// Copies the word each port read at the last clock into its output slots. Address changes within a
// cycle therefore show up only after the next clock.
void SIM_NETLIST_SIMULATOR::read_ram_ports() {
    for (const RAM_PORT& p : m_ram_ports) {
        const int* out = m_word_out.data() + p.out_first;
        for (int b = 0; b < p.width; ++b)
            if (out[b] >= 0) m_values[size_t(out[b])] = p.read[size_t(b)];
    }
}

void SIM_NETLIST_SIMULATOR::clock_ram_ports() {
    // The ports of an atom share its memory.  First every enabled port
    // samples its address and reads the word as it is before any write at
    // this edge, with its own write on top; then the writes are applied in
    // port order, so that port B's value stands where both write.
    for (RAM_PORT& p : m_ram_ports) {
        // Must be cleared for disabled ports too, since the second loop would otherwise repeat the
        // write of an earlier cycle.
        p.writes = false;
        if (!code_value(p.clock_enable)) {
            // A disabled port keeps its last read word unless the clear is active, so the clear
            // does not depend on the clock enable.
            if (code_value(p.clear)) std::fill(p.read.begin(), p.read.end(), 0);
            continue;
        }
        p.address = uint32_t(word_value(p.address_first, p.address_count));
        p.writes = code_value(p.write_enable);
        const std::vector<uint8_t>& bits = m_ram_memories[size_t(p.memory)].bits;
        // Address 3 of an 8-bit port starts at bit 24 of the memory.
        const size_t base = size_t(p.address) * size_t(p.width);
        for (int b = 0; b < p.width; ++b)
            p.read[size_t(b)] = p.writes ? uint8_t(code_value(m_word_bits[size_t(p.data_first + b)]))
                                         : bits[base + size_t(b)];
        // Comes after the read so that the clear overrides it. The write itself still takes place
        // in the second loop.
        if (code_value(p.clear)) std::fill(p.read.begin(), p.read.end(), 0);
    }
    for (RAM_PORT& p : m_ram_ports) {
        if (!p.writes) continue;
        uint8_t* word = m_ram_memories[size_t(p.memory)].bits.data() + size_t(p.address) * size_t(p.width);
        for (int b = 0; b < p.width; ++b) word[b] = code_value(m_word_bits[size_t(p.data_first + b)]) ? 1 : 0;
    }
}

bool SIM_NETLIST_SIMULATOR::get_output(size_t i) const {
    return (m_values[size_t(m_output_slots[i])] ^ m_output_invert[i]) != 0;
}

// All next states are computed from the old values into m_next before any state is stored, so
// registers in a chain shift by one instead of passing a value straight through. Call evaluate()
// first: next states and RAM inputs are taken from m_values as it stands. Afterwards other
// combinational values are out of date until the next evaluate().
void SIM_NETLIST_SIMULATOR::clock() {
    eval_program(m_next_program, m_next.data());
    // The RAM ports read their inputs before any register changes.
    if (!m_ram_ports.empty()) clock_ram_ports();
    // (Local bounds: a store of a byte may alias the vectors' own fields.)
    uint8_t* values = m_values.data();
    const uint8_t* next = m_next.data();
    const REG* regs = m_regs.data();
    const size_t num_regs = m_regs.size();
    for (size_t r = 0; r < num_regs; ++r) values[regs[r].state] = next[r];
    eval_state_program();
}

// Returns false for an output without a slot, so a result of false does not show that the output
// is simulated.
bool SIM_NETLIST_SIMULATOR::get_oterm_value(const CDB_ATOM_OTERM* oterm) const {
    auto it = m_oterm_slot.find(oterm);
    return it != m_oterm_slot.end() && m_values[size_t(it->second)] != 0;
}

// Swapping with an empty map releases its memory, which clear() would not promise. The simulation
// itself goes by slot numbers and continues to work, but get_oterm_value returns false for every
// output from then on.
void SIM_NETLIST_SIMULATOR::forget_netlist() { std::unordered_map<const CDB_ATOM_OTERM*, int>().swap(m_oterm_slot); }

// ---------------------------------------------------------------------------

SIM_ATOM_COUNTS sim_count_atoms(const CDB_ATOM_NETLIST& netlist) {
    SIM_ATOM_COUNTS c;
    for (const CDB_ATOM_NODE* n : netlist) {
        ++c.total;
        if (n->is_ksm_lcell()) {
            const CDB_ATOM_OTERM* reg = n->get_output_term_by_type(DB_REG_OUT);
            bool has_reg = reg || n->test_bit(CDB_ATOM_BIT_QFBK);
            const CDB_ATOM_ITERM* cascade = n->get_input_term_by_type(DB_REG_CASCADE_IN);
            // A cell's LUT counts when its output exists or when the register takes its data from
            // it. If the synchronous load is always active or a cascade feeds the register, the
            // LUT does no work for it. One cell can add to both the LUT and the register count.
            bool reg_loads_lut = has_reg && !n->is_synch_load_always_active() && !(cascade && cascade->is_connected());
            if (n->get_output_term_by_type(DB_COMB_OUT) || reg_loads_lut) ++c.luts;
            if (has_reg) ++c.registers;
        } else if (n->is_lcell_comb()) {
            ++c.luts;
        } else if (n->is_ff()) {
            ++c.registers;
        } else if (n->is_pin()) {
            ++c.pins;
        } else if (n->is_clkbuf()) {
            ++c.clock_buffers;
        } else if (n->is_black_box()) {
            ++c.black_boxes;
        } else {
            ++c.other;
        }
    }
    return c;
}

namespace {

// Two simulators from power-up: outputs matched by name, then the cycles.
std::optional<SIM_MISMATCH> compare_simulators(SIM_NETLIST_SIMULATOR& sa, SIM_NETLIST_SIMULATOR& sb, int cycles,
                                               uint64_t seed) {
    SIM_MISMATCH m;
    m.kind = SIM_MISMATCH::STRUCTURE;
    std::vector<int> b_of_a(sa.get_num_outputs(), -1);
    for (size_t i = 0; i < sa.get_num_outputs(); ++i) {
        b_of_a[i] = sb.find_output(sa.get_output_name(i));
        if (b_of_a[i] < 0) {
            m.text = "output '" + sa.get_output_name(i) + "' of netlist a is missing in netlist b";
            return m;
        }
    }
    for (size_t i = 0; i < sb.get_num_outputs(); ++i)
        if (sa.find_output(sb.get_output_name(i)) < 0) {
            m.text = "output '" + sb.get_output_name(i) + "' of netlist b is missing in netlist a";
            return m;
        }
    for (long t = 0; t < cycles; ++t) {
        sa.set_random_inputs(seed, uint64_t(t));
        sb.set_random_inputs(seed, uint64_t(t));
        // Outputs are compared after evaluate and before clock, so cycle 0 shows the power-up
        // state with the first inputs. The first difference ends the run, with outputs tested in
        // the order of netlist a.
        sa.evaluate();
        sb.evaluate();
        for (size_t i = 0; i < b_of_a.size(); ++i) {
            bool va = sa.get_output(i), vb = sb.get_output(size_t(b_of_a[i]));
            if (va == vb) continue;
            m.kind = SIM_MISMATCH::VALUE;
            m.cycle = t;
            m.output = sa.get_output_name(i);
            m.value_a = va;
            m.value_b = vb;
            m.text = "cycle " + std::to_string(t) + ": output '" + m.output + "' is " + (va ? "1" : "0") +
                     " in netlist a and " + (vb ? "1" : "0") + " in netlist b";
            return m;
        }
        sa.clock();
        sb.clock();
    }
    return std::nullopt;
}

SIM_MISMATCH cannot_simulate(const char* which, const std::string& error) {
    SIM_MISMATCH m;
    m.kind = SIM_MISMATCH::STRUCTURE;
    m.text = std::string("netlist ") + which + " cannot be simulated: " + error;
    return m;
}

}  // namespace

std::optional<SIM_MISMATCH> sim_compare(const CDB_ATOM_NETLIST& a, const CDB_ATOM_NETLIST& b, int cycles,
                                        uint64_t seed) {
    std::string error;
    std::unique_ptr<SIM_NETLIST_SIMULATOR> sa = SIM_NETLIST_SIMULATOR::create(a, &error);
    if (!sa) return cannot_simulate("a", error);
    return sim_compare(*sa, b, cycles, seed);
}

// Lets one compiled netlist be compared with several others without compiling it again. It is
// powered up first because an earlier run may have left states and memories changed; on return its
// state is that of the last cycle reached.
std::optional<SIM_MISMATCH> sim_compare(SIM_NETLIST_SIMULATOR& a, const CDB_ATOM_NETLIST& b, int cycles,
                                        uint64_t seed) {
    std::string error;
    std::unique_ptr<SIM_NETLIST_SIMULATOR> sb = SIM_NETLIST_SIMULATOR::create(b, &error);
    if (!sb) return cannot_simulate("b", error);
    a.power_up();
    return compare_simulators(a, *sb, cycles, seed);
}

// ---------------------------------------------------------------------------
// Structure fingerprint
// ---------------------------------------------------------------------------

class SIM_FINGERPRINT {
public:
    // Both arguments are kept by reference. The simulator must have been built from this very
    // netlist and still hold its output map, as the atoms are looked up there by pointer.
    SIM_FINGERPRINT(const CDB_ATOM_NETLIST& netlist, const SIM_NETLIST_SIMULATOR& sim)
        : m_netlist(netlist), m_sim(sim) {}

    std::vector<std::string> run() {
        const size_t slots = m_sim.m_values.size();
        m_oterm_of.assign(slots, nullptr);
        // Maps slots back to output terms for naming. Slots 0 and 1 are left out because several
        // black-box outputs may share slot 0.
        for (const auto& kv : m_sim.m_oterm_slot)
            if (kv.second >= 2) m_oterm_of[size_t(kv.second)] = kv.first;
        // Holds -1 for a slot whose value is not known to be constant, otherwise the constant 0 or
        // 1.
        m_constant.assign(slots, -1);
        m_constant[0] = 0;
        m_constant[1] = 1;
        m_function.assign(slots, FUNCTION());
        m_has_function.assign(slots, 0);
        // Constants through the combinational ops, in evaluation order.
        for (const SIM_NETLIST_SIMULATOR::OP& op : m_sim.m_ops) {
            // Since the operations come in evaluation order, a constant found here is already
            // substituted in the functions that read it later, and constants spread through whole
            // chains in a single pass. Register states are not treated as constants.
            FUNCTION f = reduce(op);
            if (f.vars.empty()) m_constant[size_t(op.out)] = f.table[0];
            m_function[size_t(op.out)] = f;
            m_has_function[size_t(op.out)] = 1;
        }
        std::vector<int> reg_of_state(slots, -1);
        for (size_t r = 0; r < m_sim.m_regs.size(); ++r) reg_of_state[size_t(m_sim.m_regs[r].state)] = int(r);
        // The operand codes of the word operations and RAM ports behind
        // their output slots.
        std::vector<std::vector<int>> block_codes;
        std::vector<int> block_of_slot(slots, -1);
        auto add_block = [&](std::vector<int> codes, int out_first, int out_count) {
            for (int j = 0; j < out_count; ++j) {
                const int slot = m_sim.m_word_out[size_t(out_first + j)];
                if (slot >= 0) block_of_slot[size_t(slot)] = int(block_codes.size());
            }
            block_codes.push_back(std::move(codes));
        };
        auto codes_of = [this](std::vector<int>* codes, int first, int count) {
            codes->insert(codes->end(), m_sim.m_word_bits.begin() + first, m_sim.m_word_bits.begin() + first + count);
        };
        for (const SIM_NETLIST_SIMULATOR::WORD_OP& w : m_sim.m_word_ops) {
            std::vector<int> codes;
            for (int k = 0; k < w.words; ++k) codes_of(&codes, w.first[k], w.count[k]);
            add_block(std::move(codes), w.out_first, w.out_count);
        }
        // A RAM read depends on the operands of every port of its memory.
        for (const SIM_NETLIST_SIMULATOR::RAM_PORT& p : m_sim.m_ram_ports) {
            std::vector<int> codes;
            for (const SIM_NETLIST_SIMULATOR::RAM_PORT& q : m_sim.m_ram_ports) {
                if (q.memory != p.memory) continue;
                codes.push_back(q.write_enable);
                codes.push_back(q.clock_enable);
                if (q.clear != 0) codes.push_back(q.clear);
                codes_of(&codes, q.address_first, q.address_count);
                codes_of(&codes, q.data_first, q.width);
            }
            add_block(std::move(codes), p.out_first, p.width);
        }
        // Live slots: back from the primary outputs through the reduced
        // functions, the registers' next states and the operands of the
        // MAC and RAM operations.
        m_live.assign(slots, 0);
        std::vector<int> work;
        // The test for slot 2 and up keeps constants out, and the live flag puts each slot on the
        // work list at most once. The search therefore ends even when registers form a cycle.
        auto mark = [&](int s) {
            if (s >= 2 && !m_live[size_t(s)]) {
                m_live[size_t(s)] = 1;
                work.push_back(s);
            }
        };
        for (int s : m_sim.m_output_slots) mark(s);
        while (!work.empty()) {
            const int s = work.back();
            work.pop_back();
            if (m_has_function[size_t(s)])
                for (int v : m_function[size_t(s)].vars) mark(v);
            if (reg_of_state[size_t(s)] >= 0) {
                // Liveness passes from a state to what its next value depends on. The function is
                // reduced first, so an enable tied to 1, for example, does not keep the old state
                // or other unused inputs alive.
                FUNCTION next = reduce(m_sim.m_regs[size_t(reg_of_state[size_t(s)])].next);
                for (int v : next.vars) mark(v);
            }
            if (block_of_slot[size_t(s)] >= 0)
                for (int code : block_codes[size_t(block_of_slot[size_t(s)])]) mark(code >> 1);
        }
        std::vector<std::pair<std::string, std::string>> lines;
        for (const CDB_ATOM_NODE* n : m_netlist) {
            std::string body;
            if (!describe(n, &body)) continue;
            const CDB_ATOM_OTERM* primary = n->get_primary_output_term();
            // Lines are sorted by this name, with the text deciding between equal names, so the
            // result does not depend on the order of atoms in the netlist. An atom without a named
            // primary output falls back on its instance name.
            std::string key = primary && primary->get_instance_name() ? primary->get_instance_name()->get_short_hpath()
                                                                      : name_of(n);
            lines.emplace_back(key, key + " " + body);
        }
        std::sort(lines.begin(), lines.end());
        std::vector<std::string> out;
        out.reserve(lines.size());
        for (auto& l : lines) out.push_back(std::move(l.second));
        return out;
    }

private:
    struct FUNCTION {
        std::vector<int> vars;         // slots
        std::vector<uint8_t> table;    // entry a: vars[j] = bit j of a
    };

    static std::string name_of(const CDB_ATOM_NODE* n) {
        return n->get_instance_name() ? n->get_instance_name()->get_short_hpath() : std::string("<unnamed>");
    }

    // Prefers the name of the output, then the atom's name with the usage number. Slots made by
    // the compiler, such as register states, have no output term and all share one placeholder
    // name.
    std::string slot_name(int s) const {
        const CDB_ATOM_OTERM* o = m_oterm_of[size_t(s)];
        if (o && o->get_instance_name()) return o->get_instance_name()->get_short_hpath();
        if (o && o->get_my_node()) return name_of(o->get_my_node()) + "." + std::to_string(o->get_any_usage_as());
        return "<internal>";
    }

    // An op's function with constant slots substituted and ignored inputs dropped.
    FUNCTION reduce(const SIM_NETLIST_SIMULATOR::OP& op) const {
        FUNCTION f;
        std::vector<int> in(m_sim.m_inputs.begin() + op.first, m_sim.m_inputs.begin() + op.first + op.count);
        std::vector<int> vars;
        std::vector<int> var_of(in.size(), -1);
        // Only inputs that are not constant become variables; the others supply a fixed bit when
        // the index is formed. If input 0 is constant 1 and input 1 is free, the new table
        // consists of the old entries 1 and 3.
        for (size_t j = 0; j < in.size(); ++j)
            if (m_constant[size_t(in[j])] < 0) {
                var_of[j] = int(vars.size());
                vars.push_back(in[j]);
            }
        std::vector<uint8_t> table(size_t(1) << vars.size());
        for (size_t a = 0; a < table.size(); ++a) {
            unsigned idx = 0;
            for (size_t j = 0; j < in.size(); ++j) {
                const int bitv = var_of[j] >= 0 ? int((a >> var_of[j]) & 1u) : m_constant[size_t(in[j])];
                idx |= unsigned(bitv) << j;
            }
            // The upper part of the index selects the table word and the low six bits the entry in
            // it, so functions of more than six inputs are handled the same way.
            table[a] = uint8_t((m_sim.m_tables[size_t(op.table) + (idx >> 6)] >> (idx & 63u)) & 1u);
        }
        drop_unused_variables(&vars, &table);
        f.vars = vars;
        f.table = table;
        return f;
    }

    // "names:table" with the variables in name order.
    std::string function_text(const FUNCTION& f) const {
        std::vector<std::pair<std::string, int>> named;
        for (size_t j = 0; j < f.vars.size(); ++j) named.emplace_back(slot_name(f.vars[j]), int(j));
        std::sort(named.begin(), named.end());
        std::string text;
        for (const auto& nv : named) text += nv.first + ",";
        text += ":";
        for (size_t b = 0; b < f.table.size(); ++b) {
            size_t a = 0;
            for (size_t k = 0; k < named.size(); ++k)
                if ((b >> k) & 1u) a |= size_t(1) << named[k].second;
            text += char('0' + f.table[a]);
        }
        return text;
    }

    // The value an input port of n reads: a constant, or [~]source name.
    std::string role_text(const CDB_ATOM_NODE* n, DB_INPUT_PORT_TYPE port) const {
        if (!n->has_input_port(port)) return "0";
        const CDB_ATOM_ITERM* t = n->get_input_term_by_type(port);
        if (!t || !t->is_connected()) return n->get_default_input_value(port) ? "1" : "0";
        if (!t->get_source()) return t->is_inverted() ? "0" : "1";
        auto it = m_sim.m_oterm_slot.find(t->get_source());
        if (it == m_sim.m_oterm_slot.end()) return "?";
        const int s = it->second;
        if (m_constant[size_t(s)] >= 0) return (m_constant[size_t(s)] != 0) != t->is_inverted() ? "1" : "0";
        return (t->is_inverted() ? "~" : "") + slot_name(s);
    }

    // Fills in the slot and reports whether the primary outputs depend on it. A missing output or
    // one on a constant slot counts as not live.
    bool live_slot_of(const CDB_ATOM_OTERM* o, int* s) const {
        auto it = m_sim.m_oterm_slot.find(o);
        if (it == m_sim.m_oterm_slot.end() || it->second < 2) return false;
        *s = it->second;
        return m_live[size_t(*s)] != 0;
    }

    // Writes the text of one atom, or returns false when it contributes nothing to the primary
    // outputs. Output pins are always described; input pins, registers and clock buffers only when
    // their output is live.
    bool describe(const CDB_ATOM_NODE* n, std::string* body) const {
        if (n->is_pin()) {
            int s;
            const CDB_ATOM_OTERM* out = n->get_output_term_by_type(DB_PIN_OUT);
            const bool is_output = n->get_input_term_by_type(DB_IO_DATAIN) != nullptr;
            if (!is_output && !(out && live_slot_of(out, &s))) return false;
            *body = "pin " + (is_output ? role_text(n, DB_IO_DATAIN) : std::string("input"));
            return true;
        }
        if (n->is_ff() && !n->is_ksm_lcell()) {
            int s;
            const CDB_ATOM_OTERM* out = n->get_output_term_by_type(DB_REG_OUT);
            // Registers are described by what each control reads and not by a table. This brings
            // in the clock, which the simulated next-state function does not contain. A missing
            // clear port is written as 1, the inactive level.
            if (!(out && live_slot_of(out, &s))) return false;
            *body = "register d=" + role_text(n, DB_REGIN) + " clk=" + role_text(n, DB_CLOCK) +
                    " ena=" + role_text(n, DB_CLOCK_ENABLE) +
                    " clr=" + (n->has_input_port(DB_CLEAR) ? role_text(n, DB_CLEAR) : std::string("1")) +
                    " sclr=" + role_text(n, DB_SYNCH_CLEAR) + " sload=" + role_text(n, DB_SYNCH_LOAD) +
                    " sdata=" + role_text(n, DB_SYNCH_DATA) + " aload=" + role_text(n, DB_ASYNCH_LOAD) +
                    " adata=" + role_text(n, DB_ASYNCH_DATA) +
                    " pu=" + (n->get_power_up() == CDB_POWER_UP_HIGH ? "1" : "0");
            return true;
        }
        if (n->is_clkbuf()) {
            int s;
            const CDB_ATOM_OTERM* out = n->get_output_term_by_type(DB_CLKBUF_OUT);
            if (!(out && live_slot_of(out, &s))) return false;
            *body = "clkbuf " + role_text(n, DB_CLKBUF_IN);
            return true;
        }
        // LUTs and the other simulated cells: each live, non-constant output.
        std::string outputs;
        for (const CDB_ATOM_OTERM* o : n->get_output_terms()) {
            int s;
            // Constant outputs are left out because their readers already show the value. An
            // output that no table operation writes has no function to print and is passed over as
            // well.
            if (!o || !live_slot_of(o, &s) || m_constant[size_t(s)] >= 0 || !m_has_function[size_t(s)]) continue;
            outputs += " " + std::to_string(o->get_any_usage_as()) + "=" + function_text(m_function[size_t(s)]);
        }
        if (outputs.empty()) return false;
        *body = (n->is_lcell_comb() ? "lut" : "other") + outputs;
        return true;
    }

    const CDB_ATOM_NETLIST& m_netlist;
    const SIM_NETLIST_SIMULATOR& m_sim;
    std::vector<const CDB_ATOM_OTERM*> m_oterm_of;
    std::vector<int> m_constant;
    std::vector<FUNCTION> m_function;
    std::vector<uint8_t> m_has_function;
    std::vector<uint8_t> m_live;
};

// Returns an empty list when the netlist cannot be simulated. A netlist without live atoms gives
// an empty list too, so look at `error`, which is written on failure and left alone otherwise.
std::vector<std::string> sim_structure_fingerprint(const CDB_ATOM_NETLIST& netlist, std::string* error) {
    std::unique_ptr<SIM_NETLIST_SIMULATOR> sim = SIM_NETLIST_SIMULATOR::create(netlist, error);
    if (!sim) return {};
    return SIM_FINGERPRINT(netlist, *sim).run();
}

// Reports the first position where the lists differ, or the first extra line of the longer one,
// and an empty string when they are equal. Both lists must be in sorted order, as
// SIM_FINGERPRINT::run returns them, for the position to mean the same thing in both.
std::string sim_fingerprint_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return "a: " + a[i] + "\nb: " + b[i];
    if (a.size() > n) return "a: " + a[n] + "\nb: <end>";
    if (b.size() > n) return "a: <end>\nb: " + b[n];
    return std::string();
}
