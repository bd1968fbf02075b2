// Reader of flat, technology-mapped BLIF netlists and a direct evaluator of
// what it reads.
//
// The reader turns a BLIF file (plain text, or gzip-compressed: detected by
// its magic bytes) into a neutral in-memory model: models with their primary
// inputs and outputs, `.names` covers kept as cubes of an on-set or an
// off-set, `.latch` flip-flops (with or without a clock, any INIT value),
// `.subckt` instances and constant drivers.  It accepts backslash line
// continuation, comments (from '#' to the end of the line) and net names made
// of any characters but white space and '#' (so `$ . : [ ] \` are plain name
// characters; a backslash that ends a line continues it).
//
// Files are read in chunks to their end, so a pipe reads too (`/dev/stdin`,
// a process substitution); a directory is refused.  A UTF-8 byte-order mark
// before the first line is skipped.
//
// Errors (a syntax error, a LUT wider than the allowed number of inputs, a net
// without a driver or with two, an empty top model, ...) are reported with the
// file and the line; a name or token the message echoes is cut at 80
// characters ("...").  On error the reader returns nothing.
//
// `.subckt` instances are black boxes.  The directions of their pins come
// from a `.model ... .blackbox` declaration in the same file when there is
// one; for a model the file does not declare, a pin whose net has no other
// driver is taken as an output of the instance and every other pin as an
// input.  An instance of a model that the file defines with contents is
// refused: only flat netlists are read.
//
// The first model of the file is the top model and must hold something
// (ports, covers, latches or instances); further models are kept (black-box
// declarations, or models that nothing instantiates).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// What drives a net.
enum BLIF_DRIVER_KIND {
    BLIF_DRIVER_NONE = 0,
    BLIF_DRIVER_INPUT = 1,   // a primary input (driver = position in `inputs`)
    BLIF_DRIVER_NAMES = 2,   // a `.names` cover (driver = index in `names`)
    BLIF_DRIVER_LATCH = 3,   // a `.latch` output (driver = index in `latches`)
    BLIF_DRIVER_SUBCKT = 4,  // an output pin of a `.subckt` (driver, driver_pin)
};

struct BLIF_NET {
    std::string name;
    BLIF_DRIVER_KIND driver_kind = BLIF_DRIVER_NONE;
    int driver = -1;
    int driver_pin = -1;  // pin index for BLIF_DRIVER_SUBCKT
    int line = 0;         // line of the net's first appearance
    int driver_line = 0;  // line of its driver
};

// One cube of a cover over the cover's inputs: bit k of `care` is set when
// input k is specified ('0' or '1'), and then bit k of `value` is its value.
struct BLIF_CUBE {
    uint64_t care = 0;
    uint64_t value = 0;
};

// A `.names` cover.  The function is 1 where some cube matches (on-set) or
// where no cube matches (off-set).  A cover without rows is constant 0.
struct BLIF_NAMES {
    std::vector<int> inputs;  // nets; input k is column k of the rows
    int output = -1;          // net
    std::vector<BLIF_CUBE> cubes;
    bool onset = true;  // rows end in '1' (true) or '0' (false)
    int line = 0;

    // Output for the input assignment whose bit k is input k.
    bool evaluate(uint64_t input_bits) const {
        bool hit = false;
        for (const BLIF_CUBE& c : cubes)
            if ((input_bits & c.care) == c.value) {
                hit = true;
                break;
            }
        return hit == onset;
    }
    // Truth table in natural order: bit i is the output for the assignment in
    // which input k has the value of bit k of i.  A cover of n < 6 inputs is
    // repeated over the 64 bits (it does not depend on inputs n and above).
    // Only for covers of at most 6 inputs (0 otherwise).
    uint64_t truth_table() const;
    // Whether the function is a constant (whatever its inputs), and which.
    bool is_constant(bool* value) const;
};

// `.latch` type.  BLIF_LATCH_UNCLOCKED is the short form without type and
// clock (`.latch D Q [INIT]`); a type given with the clock "NIL" keeps its
// type and has no clock net.
enum BLIF_LATCH_TYPE {
    BLIF_LATCH_UNCLOCKED = 0,
    BLIF_LATCH_FE = 1,  // falling edge
    BLIF_LATCH_RE = 2,  // rising edge
    BLIF_LATCH_AH = 3,  // active high (level-sensitive)
    BLIF_LATCH_AL = 4,  // active low (level-sensitive)
    BLIF_LATCH_AS = 5,  // asynchronous
};

struct BLIF_LATCH {
    int input = -1;   // net
    int output = -1;  // net
    BLIF_LATCH_TYPE type = BLIF_LATCH_UNCLOCKED;
    int control = -1;  // clock net, -1 without one
    int init = 3;      // 0, 1, 2 (don't care), 3 (unknown; the default)
    int line = 0;
};

struct BLIF_SUBCKT_PIN {
    std::string formal;
    int net = -1;
    bool is_output = false;
};

struct BLIF_SUBCKT {
    std::string model;
    std::vector<BLIF_SUBCKT_PIN> pins;
    bool declared = false;  // the file declares the model as a black box
    int line = 0;
};

struct BLIF_MODEL {
    std::string name;
    bool is_blackbox = false;
    int line = 0;
    std::vector<int> inputs;   // nets, in file order
    std::vector<int> outputs;  // nets, in file order (a net may be an input too)
    std::vector<BLIF_NET> nets;  // in order of first appearance
    std::vector<BLIF_NAMES> names;
    std::vector<BLIF_LATCH> latches;
    std::vector<BLIF_SUBCKT> subckts;

    // Net of a name, -1 when the model has none.
    int find_net(const std::string& name) const;

    // Filled by the reader.
    std::unordered_map<std::string, int> m_net_index;
};

struct BLIF_DESIGN {
    std::string file;                // as given to the reader
    std::vector<BLIF_MODEL> models;  // the top model first
    const BLIF_MODEL& top() const { return models.front(); }
    // Model of a name, null when the file has none.
    const BLIF_MODEL* find_model(const std::string& name) const;
};

struct BLIF_READ_OPTIONS {
    // Widest `.names` accepted (at most 64); a wider one is an error.
    int max_lut_inputs = 6;
};

// An input error: "file:line: text" (the line is 0 when the error concerns the
// whole file, and is then left out).
struct BLIF_ERROR {
    std::string file;
    int line = 0;
    std::string text;
    std::string to_string() const;
};

// Read a file.  Null on error, with `error` (when given) filled.
std::unique_ptr<BLIF_DESIGN> blif_read_file(const std::string& path, const BLIF_READ_OPTIONS& options,
                                            BLIF_ERROR* error);
// Read BLIF text; `file_name` names it in errors.
std::unique_ptr<BLIF_DESIGN> blif_read_text(const std::string& text, const std::string& file_name,
                                            const BLIF_READ_OPTIONS& options, BLIF_ERROR* error);

// Direct cycle-based evaluation of a model, the reference for equivalence
// checks of imported netlists.
//
// A cycle: the inputs are set, the covers are evaluated in topological order,
// the outputs are read, then every latch takes the value of its data input
// (whatever its type and clock: one clock edge per cycle).  At power-up every
// latch holds its INIT value; INIT 2 (don't care) and 3 (unknown) power up as
// 0.  Outputs of `.subckt` black boxes read as 0.
class BLIF_EVALUATOR {
public:
    // Null (and `error` filled) when the covers form a combinational loop.
    static std::unique_ptr<BLIF_EVALUATOR> create(const BLIF_DESIGN& design, BLIF_ERROR* error);

    const BLIF_MODEL& get_model() const { return *m_model; }

    // Latches to their power-up values, inputs to 0.
    void power_up();
    // Primary input by position in the model's `inputs`.
    void set_input(size_t position, bool value);
    // Evaluate the covers from the inputs and the latch states.
    void evaluate();
    // Primary output by position in the model's `outputs` (after evaluate()).
    bool get_output(size_t position) const;
    bool get_net_value(int net) const { return m_values[net] != 0; }
    // Clock edge: every latch loads its data input (after evaluate()).
    void clock();

private:
    BLIF_EVALUATOR() = default;

    const BLIF_MODEL* m_model = nullptr;
    std::vector<int> m_order;  // covers in topological order
    std::vector<uint8_t> m_values;
    std::vector<uint8_t> m_next;
};
