// Import of a BLIF model into a family atom netlist.
#include "suite/blif/blif_import.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/gen/gen.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"

namespace {

// Thrown by fail() and caught in blif_import_design(), which copies both fields into the caller's
// BLIF_ERROR and returns null.
struct IMPORT_FAILURE {
    // 0 when the failure concerns the whole file, as in BLIF_ERROR.
    int line;
    std::string text;
};

// Being [[noreturn]], it lets validate() list its checks one after another without a return after
// each.
[[noreturn]] void fail(int line, std::string text) { throw IMPORT_FAILURE{line, std::move(text)}; }

// A name as a message echoes it (a long one cut).
std::string quote(const std::string& s) { return "'" + cdb_message_token(s) + "'"; }

// A text the name database accepts as a path: no empty level.
bool is_valid_name(const std::string& s) {
    // The empty() test has to come first, since front() and back() are undefined on an empty
    // string. "a|b" passes; "", "|a", "a|" and "a||b" do not.
    return !s.empty() && s.front() != HDB_HPATH::SEPARATOR && s.back() != HDB_HPATH::SEPARATOR &&
           s.find("||") == std::string::npos;
}

// Decides the mask width in mask_of(), the input limit in family_lut_inputs() and, in make_luts(),
// whether the DATAC bits are touched.
bool family_has_4_input_luts(int family) {
    return family == CDB_FAMILY_POMA || family == CDB_FAMILY_POMA_II || family == CDB_FAMILY_TOVANEII ||
           family == CDB_FAMILY_KSM;
}

// Used twice: blif_import_file() gives it to the reader as max_lut_inputs, and validate() applies
// it again to designs that were read with other options.
int family_lut_inputs(int family) { return family_has_4_input_luts(family) ? 4 : 6; }

// Families whose 64-bit mask holds entry 0 at bit 63. Of the supported families with 6-input LUTs,
// Dorrel alone is not listed and keeps the natural order.
bool family_is_mirrored(int family) {
    return family == CDB_FAMILY_BLV || family == CDB_FAMILY_GALDRIC || family == CDB_FAMILY_PELLONV ||
           family == CDB_FAMILY_NQB || family == CDB_FAMILY_VEXAN;
}

// Reverse the 64 entries: entry i at bit 63 - i.
uint64_t mirror64(uint64_t v) {
    // A two-input AND repeated over the 64 bits, 0x8888888888888888, has bits 3, 7, ... 63 set;
    // they move to 60, 56, ... 0, giving 0x1111111111111111. Mirroring twice restores the value.
    uint64_t r = 0;
    // The shifted one must be 64 bits wide, because the shift count reaches 63.
    for (int i = 0; i < 64; ++i)
        if ((v >> i) & 1u) r |= uint64_t(1) << (63 - i);
    return r;
}

// For atoms whose constructor takes arguments, here the black boxes; the family's own atoms are
// made by class name in new_atom().
template <class T, class... ARGS>
T* make_atom(ARGS&&... args) {
    return mem_new_wrapper<T>(__FILE__, std::forward<ARGS>(args)...);
}

// Builds one netlist from the top model. The passes communicate through vectors indexed by net,
// cover or latch position in the model, so those positions must not change during the import. An
// object serves for one run(), which moves the netlist out.
class IMPORTER {
public:
    // The class lookup may yield null for an unknown family; nothing may dereference it before
    // validate() has refused such a family. design.top() needs a design with at least one model.
    IMPORTER(const BLIF_DESIGN& design, int family, HDB_NAME_MGR* names)
        : m_design(design), m_model(design.top()), m_family(family), m_classes(blif_import_family_classes(family)),
          m_names(names) {}

    // The order matters. Pins come first to claim the plain net names; covers precede registers
    // because a packed latch reuses its cover's cell; connect() waits until the output terms
    // exist, since latches and loops let a net be read before its driver is built. The loop
    // warning needs the finished cells for their names.
    std::unique_ptr<CDB_ATOM_NETLIST> run() {
        validate();
        m_netlist.reset(new CDB_ATOM_NETLIST());
        plan_ksm_packing();
        make_pins();
        make_clock_buffers();
        make_luts();
        make_registers();
        make_black_boxes();
        connect();
        warn_about_loops();
        warn_about_unclocked_latches();
        // The move is explicit because m_netlist is a member: a unique_ptr member cannot be copied
        // out, and the object holds null afterwards.
        return std::move(m_netlist);
    }

private:
    // ---- checks made before anything is built
    void validate() {
        // Must stay the first check: the passes that follow validate() use m_classes, which is
        // null for an unsupported family.
        if (!blif_import_supports_family(m_family)) fail(0, "family " + std::to_string(m_family) + " is not supported");
        if (m_model.is_blackbox) fail(m_model.line, "the top model " + quote(m_model.name) + " is a black box");
        int k = family_lut_inputs(m_family);
        // mask_of() relies on this limit. With a 4-input family, a 5-input cover would lose
        // entries 16 to 31 when its table is cut to 16 bits.
        for (const BLIF_NAMES& c : m_model.names)
            if (static_cast<int>(c.inputs.size()) > k)
                fail(c.line, "LUT " + quote(m_model.nets[c.output].name) + " has " + std::to_string(c.inputs.size()) +
                                 " inputs; family " + std::to_string(m_family) + " allows at most " + std::to_string(k));
        // Rising-edge, falling-edge and short-form latches pass; the short form is reported later
        // by warn_about_unclocked_latches().
        for (const BLIF_LATCH& l : m_model.latches)
            if (l.type == BLIF_LATCH_AH || l.type == BLIF_LATCH_AL || l.type == BLIF_LATCH_AS)
                fail(l.line, "latch " + quote(m_model.nets[l.output].name) +
                                 " is level-sensitive or asynchronous; only edge-triggered flip-flops are imported");
        // Atoms and output terms are named after nets, so the net names are checked here, before
        // name_of() asks the name database for them.
        for (const BLIF_NET& n : m_model.nets)
            if (!is_valid_name(n.name))
                fail(n.line, "the name " + quote(n.name) + " cannot be an instance name (it has an empty '|' level)");
        // A black-box atom is named after its model rather than after a net, so the net check
        // above does not cover it.
        for (const BLIF_SUBCKT& s : m_model.subckts)
            if (!is_valid_name(s.model))
                fail(s.line, "the model name " + quote(s.model) + " cannot be an instance name (it has an empty '|' level)");
    }

    // ---- family 51: which latch shares which cover's cell
    void plan_ksm_packing() {
        // Both maps are filled with -1 for every family, since make_luts() and make_registers()
        // index them without asking for the family. They stay inverse to each other:
        // m_packed_latch[c] is li exactly when m_latch_cover[li] is c.
        m_packed_latch.assign(m_model.names.size(), -1);
        m_latch_cover.assign(m_model.latches.size(), -1);
        if (m_family != CDB_FAMILY_KSM) return;
        for (size_t li = 0; li < m_model.latches.size(); ++li) {
            const BLIF_NET& d = m_model.nets[m_model.latches[li].input];
            // The first latch in file order gets the cell. If latches 0 and 1 both read cover 5,
            // latch 0 is packed into it and latch 1 gets a cell of its own. The kind is tested
            // first because `driver` is an index into `names` for that kind alone.
            if (d.driver_kind != BLIF_DRIVER_NAMES || m_packed_latch[d.driver] >= 0) continue;
            m_packed_latch[d.driver] = static_cast<int>(li);
            m_latch_cover[li] = d.driver;
        }
    }

    // ---- names
    HDB_INSTANCE_NAME* name_of(const std::string& text) {
        // m_used compares these pointers, so the uniqueness test relies on equal texts giving the
        // same name object.
        HDB_INSTANCE_NAME* n = m_names->get_or_create_name(text);
        if (!n) MSG_INTERNAL_ERROR::report("n", "BLIF", __FILE__, __LINE__);
        return n;
    }
    // A name no other atom of this netlist has: text, else text + tag, then
    // text + tag + "~2", "~3", ...
    HDB_INSTANCE_NAME* unique_atom_name(const std::string& text, const std::string& tag) {
        // With text "q" and tag "~reg" the tries are "q", "q~reg", "q~reg~2", "q~reg~3". With an
        // empty tag the second try repeats the first, and the search goes on to "~2".
        HDB_INSTANCE_NAME* n = name_of(text);
        for (int i = 1; n && m_used.count(n); ++i) n = name_of(text + tag + (i > 1 ? "~" + std::to_string(i) : ""));
        // Claims the name for later calls. Pins skip this method and insert their names into
        // m_used themselves.
        m_used.insert(n);
        return n;
    }

    // The make_ passes call this before they give an atom its terms and settings, so setup() runs
    // on an atom without them.
    void add(CDB_ATOM_NODE* node, HDB_INSTANCE_NAME* name) {
        node->setup();
        node->set_instance_name(name);
        if (!m_netlist->add_atom(node)) MSG_INTERNAL_ERROR::report("add_atom", "BLIF", __FILE__, __LINE__);
    }

    // The name belongs to the term and may differ from the atom's: a register atom "q~reg" still
    // has an output term "q".
    CDB_ATOM_OTERM* add_oterm(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port, int index, HDB_INSTANCE_NAME* name) {
        CDB_ATOM_OTERM* o = node->add_output_term(port, static_cast<unsigned short>(index), name);
        if (!o) MSG_INTERNAL_ERROR::report("oterm", "BLIF", __FILE__, __LINE__);
        return o;
    }

    // The term starts without a source; connect() links it later. The index stays 0 except for
    // black boxes, which number their inputs on a single port type, whereas a LUT uses a separate
    // port type per input.
    CDB_ATOM_ITERM* add_iterm(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, int index = 0) {
        CDB_ATOM_ITERM* t = node->add_input_term(port, static_cast<unsigned short>(index));
        if (!t) MSG_INTERNAL_ERROR::report("iterm", "BLIF", __FILE__, __LINE__);
        return t;
    }

    // ---- atoms of the family
    CDB_ATOM_NODE* new_atom(const BLIF_ATOM_CLASS& c) {
        // The class name comes from the family table, so a null here means that table and the atom
        // factory disagree. That is an internal error, not a fault of the input file, hence no
        // fail().
        CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_by_class_name(c.name);
        if (!node) MSG_INTERNAL_ERROR::report("node", "BLIF", __FILE__, __LINE__);
        return node;
    }
    CDB_ATOM_NODE* new_pin() { return new_atom(m_classes->pin); }
    CDB_ATOM_NODE* new_clock_buffer() { return new_atom(m_classes->clock_buffer); }
    CDB_ATOM_NODE* new_lut() { return new_atom(m_classes->lut); }
    CDB_ATOM_NODE* new_register() { return new_atom(m_classes->reg); }
    // Registers of these families carry the register setting 390.
    bool register_takes_setting_390() const {
        return m_family == CDB_FAMILY_POMA || m_family == CDB_FAMILY_POMA_II || m_family == CDB_FAMILY_GALDRIC ||
               m_family == CDB_FAMILY_NQB || m_family == CDB_FAMILY_VEXAN || m_family == CDB_FAMILY_PELLONV;
    }

    // Mask of a cover in the family's order and width.
    CDB_LUTMASK mask_of(const BLIF_NAMES& c) const {
        // For a two-input AND the table is 0x8888888888888888. A 4-input family stores 0x8888,
        // Dorrel the whole value, and a mirrored family 0x1111111111111111. Because the table
        // repeats, the inputs a cover lacks do not affect the result.
        uint64_t tt = c.truth_table();  // natural order, repeated over 64 bits
        // The low 16 bits hold the whole function, as validate() admits at most 4 inputs for these
        // families.
        if (family_has_4_input_luts(m_family)) return CDB_LUTMASK(4, tt & 0xFFFFu);
        return CDB_LUTMASK(6, family_is_mirrored(m_family) ? mirror64(tt) : tt);
    }

    // Pins take their net's name unchanged, so the cell behind an output is the one that gets a
    // tag: for an output q driven by a latch, the pin is "q" and the register "q~reg". A net
    // listed both as input and as output gets two pin atoms.
    void make_pins() {
        // An entry stays null until the pass that builds the net's driver sets it; link() reports
        // an entry that is still null.
        m_driver.assign(m_model.nets.size(), nullptr);
        m_input_pins.reserve(m_model.inputs.size());
        for (int net : m_model.inputs) {
            CDB_ATOM_NODE* pin = new_pin();
            HDB_INSTANCE_NAME* name = name_of(m_model.nets[net].name);
            m_used.insert(name);
            add(pin, name);
            // From here on, readers of this input net link to the pin's output term.
            m_driver[net] = add_oterm(pin, DB_PIN_OUT, 0, name);
            m_input_pins.push_back(pin);
        }
        m_output_pins.reserve(m_model.outputs.size());
        // These pins read their net, so m_driver is left alone; the driver is built by a later
        // pass, and connect() adds the input term.
        for (int net : m_model.outputs) {
            CDB_ATOM_NODE* pin = new_pin();
            HDB_INSTANCE_NAME* name = name_of(m_model.nets[net].name);
            m_used.insert(name);
            add(pin, name);
            // The pad output of the pin: nothing inside the core reads it,
            // but the timing netlist ends the output's paths there.
            add_oterm(pin, DB_PADOUT, 0, name);
            m_output_pins.push_back(pin);
        }
    }

    void make_clock_buffers() {
        // Indexed by net, so latches with the same clock net share one buffer.
        m_clock_buffer.assign(m_model.nets.size(), nullptr);
        for (const BLIF_LATCH& l : m_model.latches) {
            if (l.control < 0 || m_clock_buffer[l.control]) continue;
            CDB_ATOM_NODE* buf = new_clock_buffer();
            // The tag is empty because the text already has its suffix; a clash gives
            // "clk~clkbuf~2".
            HDB_INSTANCE_NAME* name = unique_atom_name(m_model.nets[l.control].name + "~clkbuf", "");
            add(buf, name);
            add_oterm(buf, DB_CLKBUF_OUT, 0, name);
            // m_driver keeps the clock net's real driver. Logic that reads the clock net as data
            // therefore bypasses the buffer, and the buffer's own input can be linked to that
            // driver.
            m_clock_buffer[l.control] = buf;
            m_clock_buffers.push_back(std::make_pair(l.control, buf));
        }
    }

    // Whether a net has readers other than the data input of latch `except`.
    std::vector<int> count_readers() const {
        // Returns the number of readers of each net: cover inputs, latch data and clock inputs,
        // model outputs and black-box input pins. The data input of a packed latch is counted too,
        // which is why make_luts() compares with 1 and not with 0.
        std::vector<int> n(m_model.nets.size(), 0);
        for (const BLIF_NAMES& c : m_model.names)
            for (int in : c.inputs) ++n[in];
        for (const BLIF_LATCH& l : m_model.latches) {
            ++n[l.input];
            if (l.control >= 0) ++n[l.control];
        }
        for (int o : m_model.outputs) ++n[o];
        for (const BLIF_SUBCKT& s : m_model.subckts)
            for (const BLIF_SUBCKT_PIN& p : s.pins)
                if (!p.is_output) ++n[p.net];
        return n;
    }

    // Makes one cell per cover in model order, so m_lut_cells[i] belongs to cover i;
    // make_registers(), connect() and warn_about_loops() depend on that.
    void make_luts() {
        std::vector<int> readers = count_readers();
        m_lut_cells.reserve(m_model.names.size());
        for (size_t i = 0; i < m_model.names.size(); ++i) {
            const BLIF_NAMES& c = m_model.names[i];
            const std::string& net_name = m_model.nets[c.output].name;
            CDB_ATOM_NODE* cell = new_lut();
            int packed = m_packed_latch[i];
            // A kesmin cell that holds a register takes the register's name.
            const std::string& atom_text = packed >= 0 ? m_model.nets[m_model.latches[packed].output].name : net_name;
            add(cell, unique_atom_name(atom_text, packed >= 0 ? "~reg" : "~comb"));
            // Input 0 goes to DB_DATA_A, input 1 to the port type after it, and so on; connect()
            // finds the terms again by the same sum.
            for (size_t k = 0; k < c.inputs.size(); ++k) add_iterm(cell, DB_INPUT_PORT_TYPE(DB_DATA_A + int(k)));
            // A count of 1 on a packed cover is its own latch, which takes the value inside the
            // cell. No output term is made then and the net's m_driver entry stays null. With a
            // second reader the cell shows both its LUT and its register output. An unpacked cover
            // has the term even when nothing reads it.
            bool comb_used = packed < 0 || readers[c.output] > 1;
            if (comb_used) m_driver[c.output] = add_oterm(cell, DB_COMB_OUT, 0, name_of(net_name));
            cell->set_lutmask(mask_of(c), false);
            // KSM also belongs to the 4-input group, so it must be tested before that group to
            // have its CIN bit cleared.
            if (m_family == CDB_FAMILY_KSM) {
                cell->clear_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
                cell->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
            } else if (family_has_4_input_luts(m_family)) {
                cell->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
            }
            m_lut_cells.push_back(cell);
        }
    }

    void make_registers() {
        // Indexed by latch; for a packed latch the entry is the cover's cell, so connect() can
        // treat both cases alike when it wires the clock.
        m_register_cells.assign(m_model.latches.size(), nullptr);
        for (size_t li = 0; li < m_model.latches.size(); ++li) {
            const BLIF_LATCH& l = m_model.latches[li];
            const std::string& q_name = m_model.nets[l.output].name;
            CDB_ATOM_NODE* cell;
            if (m_latch_cover[li] >= 0) {
                // This cell is already in the netlist under the latch's name, with its mask and
                // inputs set, so just the register side is added below.
                cell = m_lut_cells[static_cast<size_t>(m_latch_cover[li])];
            } else {
                cell = new_register();
                add(cell, unique_atom_name(q_name, "~reg"));
                if (register_takes_setting_390()) cell->set_atom_type(CDB_ATOM_REGISTER_390_ENUM);
                // KSM uses the same cell class for LUTs and registers, so a lone register needs
                // the LUT settings that make_luts() gives to covers.
                if (m_family == CDB_FAMILY_KSM) {
                    // A kesmin cell used as a register alone: synchronous load
                    // always on, the data on DB_SYNCH_DATA; the LUT is unused.
                    cell->set_lutmask(CDB_LUTMASK(4, 0), false);
                    cell->clear_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
                    cell->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
                    add_iterm(cell, DB_SYNCH_DATA);
                    // The load is held at a constant one here, so connect() has no net to link to
                    // this term.
                    CDB_ATOM_ITERM* sload = add_iterm(cell, DB_SYNCH_LOAD);
                    if (sload) sload->set_logical_vcc();
                } else {
                    add_iterm(cell, DB_REGIN);
                }
            }
            m_register_cells[li] = cell;
            // No DB_CLEAR term: the clear is active low and an open clear
            // reads 1, so the register is never cleared.
            if (l.control >= 0) add_iterm(cell, DB_CLOCK);
            // The term takes the net name of Q even when the atom itself had to take a tagged
            // name.
            CDB_ATOM_OTERM* q = add_oterm(cell, DB_REG_OUT, 0, name_of(q_name));
            m_driver[l.output] = q;
            // The cast holds because the KSM row of k_family_classes names CDB_ATOM_KSM_LCELL for
            // both the LUT and the register.
            if (m_family == CDB_FAMILY_KSM) static_cast<CDB_ATOM_KSM_LCELL*>(cell)->set_register_output(q);
            // INIT is passed on by its number, 3 when the file gives none, so CDB_POWER_UP_ENUM
            // must keep the BLIF numbering of 0 to 3.
            cell->set_power_up(CDB_POWER_UP_ENUM(l.init));
        }
    }

    void make_black_boxes() {
        m_black_boxes.reserve(m_model.subckts.size());
        for (const BLIF_SUBCKT& s : m_model.subckts) {
            // Made directly with the model's name, not through the family table. A second instance
            // of model "ram" becomes atom "ram~bb", a third "ram~bb~2", if no other atom has those
            // names.
            CDB_ATOM_BLACK_BOX* bb = make_atom<CDB_ATOM_BLACK_BOX>(s.model);
            add(bb, unique_atom_name(s.model, "~bb"));
            // Inputs and outputs are numbered apart, in pin order. Pins a (in), y (out), b (in)
            // give input 0, output 0 and input 1. connect() repeats the input count, so both loops
            // must walk the pins in the same order.
            int n_in = 0, n_out = 0;
            for (const BLIF_SUBCKT_PIN& p : s.pins) {
                if (p.is_output) {
                    m_driver[p.net] = add_oterm(bb, DB_DATA_OUT, n_out++, name_of(m_model.nets[p.net].name));
                } else {
                    add_iterm(bb, DB_DATA_A, n_in++);
                }
            }
            m_black_boxes.push_back(bb);
        }
    }

    // Makes the net's driver the source of an input term. A null on either side is reported as an
    // internal error and the link is skipped; the reader already refuses nets without a driver, so
    // bad input should not lead here.
    void link(CDB_ATOM_ITERM* t, int net) {
        CDB_ATOM_OTERM* src = m_driver[net];
        if (!t || !src) {
            MSG_INTERNAL_ERROR::report("t && src", "BLIF", __FILE__, __LINE__);
            return;
        }
        t->insert_fanin(src);
    }

    // Runs after all output terms exist, so the order of the links is free and feedback through
    // latches or covers needs no special care. Output pins and clock buffers receive their input
    // terms here; the other atoms already have theirs.
    void connect() {
        for (size_t i = 0; i < m_model.outputs.size(); ++i)
            link(add_iterm(m_output_pins[i], DB_IO_DATAIN), m_model.outputs[i]);
        for (const auto& cb : m_clock_buffers) link(add_iterm(cb.second, DB_CLKBUF_IN), cb.first);
        for (size_t i = 0; i < m_model.names.size(); ++i) {
            const BLIF_NAMES& c = m_model.names[i];
            for (size_t k = 0; k < c.inputs.size(); ++k)
                link(m_lut_cells[i]->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + int(k))), c.inputs[k]);
        }
        for (size_t li = 0; li < m_model.latches.size(); ++li) {
            const BLIF_LATCH& l = m_model.latches[li];
            CDB_ATOM_NODE* cell = m_register_cells[li];
            // A packed latch must be skipped: its data comes from the LUT in the same cell, and
            // that net may have no output term to link to.
            if (m_latch_cover[li] < 0)
                link(cell->get_input_term_by_type(m_family == CDB_FAMILY_KSM ? DB_SYNCH_DATA : DB_REGIN), l.input);
            if (l.control >= 0) {
                CDB_ATOM_ITERM* clk = cell->get_input_term_by_type(DB_CLOCK);
                // The clock comes from the buffer and not from m_driver, so link() cannot be used
                // here.
                CDB_ATOM_OTERM* buf_out = m_clock_buffer[l.control]->get_output_term_by_type(DB_CLKBUF_OUT);
                if (clk && buf_out) {
                    clk->insert_fanin(buf_out);
                    clk->set_global_type(CDB_GLOBAL_TYPE_GLOBAL_CLOCK);
                    // The falling edge is expressed by inverting the clock term of this register;
                    // the shared buffer stays as it is for rising-edge latches on the same net.
                    if (l.type == BLIF_LATCH_FE) clk->set_invert();
                } else {
                    MSG_INTERNAL_ERROR::report("clk && buf_out", "BLIF", __FILE__, __LINE__);
                }
            }
        }
        for (size_t si = 0; si < m_model.subckts.size(); ++si) {
            // Counts just the input pins, matching the indexes that make_black_boxes() gave them.
            int n_in = 0;
            for (const BLIF_SUBCKT_PIN& p : m_model.subckts[si].pins)
                if (!p.is_output) link(m_black_boxes[si]->get_input_term_by_type(DB_DATA_A, n_in++), p.net);
        }
    }

    // ---- combinational loops
    // Covers on a cycle of cover-to-cover connections: the strongly connected
    // components of more than one cover, and covers that read themselves.
    // One warning names how many atoms lie on loops and the first of them
    // (covers in file order).
    void warn_about_loops() {
        const std::vector<BLIF_NAMES>& covers = m_model.names;
        const int n = static_cast<int>(covers.size());
        // reads[v] lists the covers that drive inputs of cover v. The edges run from reader to
        // driver, which does not matter here, as reversing all edges leaves the strongly connected
        // components unchanged.
        std::vector<std::vector<int>> reads(static_cast<size_t>(n));
        std::vector<char> self_loop(static_cast<size_t>(n), 0);
        for (int v = 0; v < n; ++v) {
            for (int net : covers[static_cast<size_t>(v)].inputs) {
                const BLIF_NET& x = m_model.nets[static_cast<size_t>(net)];
                // Inputs, latches and black boxes end a path, so a cycle through a register is not
                // a loop, and one that closes through a black box is not found.
                if (x.driver_kind != BLIF_DRIVER_NAMES) continue;
                reads[static_cast<size_t>(v)].push_back(x.driver);
                // A cover that reads itself may form a component of size 1, which looks like an
                // ordinary cover; this flag tells them apart.
                if (x.driver == v) self_loop[static_cast<size_t>(v)] = 1;
            }
        }
        const std::vector<int> part = gen_strongly_connected_components(reads);
        // The component numbers are taken to start at 0, so the largest plus one is their count. A
        // model without covers must not reach the dereference, as max_element would return the
        // end.
        const int parts = part.empty() ? 0 : *std::max_element(part.begin(), part.end()) + 1;
        // `smallest` starts at n, above any cover index, so the first member of a component
        // replaces it.
        std::vector<int> size(static_cast<size_t>(parts), 0), smallest(static_cast<size_t>(parts), n);
        std::vector<char> reads_itself(static_cast<size_t>(parts), 0);
        for (int v = 0; v < n; ++v) {
            const size_t p = static_cast<size_t>(part[static_cast<size_t>(v)]);
            ++size[p];
            smallest[p] = std::min(smallest[p], v);
            if (self_loop[static_cast<size_t>(v)]) reads_itself[p] = 1;
        }
        int loops = 0, atoms = 0, first = n;
        for (size_t p = 0; p < size.size(); ++p) {
            // If covers 0 and 1 read each other, 2 reads itself and 3 is on no loop, the result is
            // loops = 2, atoms = 3, first = 0. Components are counted, not cycles: two cycles that
            // share a cover count as one loop.
            if (size[p] < 2 && !reads_itself[p]) continue;
            ++loops;
            atoms += size[p];
            first = std::min(first, smallest[p]);
        }
        if (loops == 0) return;
        const BLIF_NAMES& c = covers[static_cast<size_t>(first)];
        // The message names the atom rather than the net, because the cell may carry a tag or,
        // when packed, its latch's name.
        HDB_INSTANCE_NAME* name = m_lut_cells[static_cast<size_t>(first)]->get_instance_name();
        const std::string atom = name ? name->get_hpath_to_root() : m_model.nets[static_cast<size_t>(c.output)].name;
        const std::string where = m_design.file + ":" + std::to_string(c.line);
        const std::string what = loops == 1 ? "a combinational loop of " + std::to_string(atoms) + " atoms"
                                            : std::to_string(loops) + " combinational loops of " +
                                                  std::to_string(atoms) + " atoms in all";
        MSG_W msg;
        msg.set_component("BLIF");
        msg.fill_args("%1!s!: the netlist has %2!s!, among them %3!s!; imported as it is (the timing analysis breaks "
                      "loops)/WBLIF_COMBINATIONAL_LOOP",
                      where.c_str(), what.c_str(), quote(atom).c_str());
        msg.post();
    }

    // ---- latches in the short form
    // `.latch IN OUT [INIT]` gives no clock: its register is imported
    // without one and no timing analysis constrains it.  One warning counts
    // them and names the first (file order).
    void warn_about_unclocked_latches() {
        int count = 0;
        const BLIF_LATCH* first = nullptr;
        for (const BLIF_LATCH& l : m_model.latches) {
            // The test is on the type, not on the clock net: a latch with a type and the clock
            // "NIL" has no clock either but is not counted.
            if (l.type != BLIF_LATCH_UNCLOCKED) continue;
            ++count;
            if (!first) first = &l;
        }
        if (count == 0) return;
        const std::string where = m_design.file + ":" + std::to_string(first->line);
        const std::string name = quote(m_model.nets[static_cast<size_t>(first->output)].name);
        const std::string what =
            count == 1 ? "the latch " + name + " has no clock (the short form '.latch IN OUT INIT'): its register is "
                                                "not timed; give it a clock"
                       : std::to_string(count) + " latches have no clock (the short form '.latch IN OUT INIT'), among "
                                                  "them " + name + ": their registers are not timed; give each a clock";
        MSG_W msg;
        msg.set_component("BLIF");
        // The text after the second argument finishes the sentence begun in `what` ("give it a
        // clock" ... "as '.latch ...'"), so the two must be changed together.
        msg.fill_args("%1!s!: %2!s! as '.latch IN OUT re CLK INIT'/WBLIF_UNCLOCKED_LATCHES", where.c_str(),
                      what.c_str());
        msg.post();
    }

    // A reference, so the design has to outlive the importer.
    const BLIF_DESIGN& m_design;
    const BLIF_MODEL& m_model;
    int m_family;
    const BLIF_FAMILY_CLASSES* m_classes;  // checked by validate()
    HDB_NAME_MGR* m_names;
    // Still null while validate() runs, so a refused design leaves nothing to undo.
    std::unique_ptr<CDB_ATOM_NETLIST> m_netlist;
    // The order of a hash set of pointers can differ from run to run, so iterating it would make
    // the result depend on addresses.
    std::unordered_set<HDB_INSTANCE_NAME*> m_used;  // membership only; never iterated
    // The output term a net's readers link to; it stays null for a packed cover's net that nothing
    // but its latch reads.
    std::vector<CDB_ATOM_OTERM*> m_driver;          // per net
    std::vector<CDB_ATOM_NODE*> m_clock_buffer;     // per net
    // Net and buffer, in the order the latches first use the clocks; connect() walks this list
    // instead of the mostly empty per-net vector.
    std::vector<std::pair<int, CDB_ATOM_NODE*>> m_clock_buffers;
    std::vector<CDB_ATOM_NODE*> m_input_pins;
    std::vector<CDB_ATOM_NODE*> m_output_pins;
    std::vector<CDB_ATOM_NODE*> m_lut_cells;
    std::vector<CDB_ATOM_NODE*> m_register_cells;  // per latch
    std::vector<CDB_ATOM_NODE*> m_black_boxes;
    std::vector<int> m_packed_latch;  // per cover: the latch sharing its kesmin cell, -1
    std::vector<int> m_latch_cover;   // per latch: the cover whose cell it shares, -1
};

}  // namespace

namespace {

// Class family 0 is used for classes shared between families;
// blif_import_family_uses_class_family() accepts 0 for any supported family.
constexpr BLIF_ATOM_CLASS k_pin = {"CDB_ATOM_PIN", 0};
constexpr BLIF_ATOM_CLASS k_clock_buffer = {"CDB_ATOM_CLKBUF", 0};

// The classes of every family the importer builds.
constexpr BLIF_FAMILY_CLASSES k_family_classes[] = {
    {CDB_FAMILY_BLV, {"CDB_ATOM_BLV_IO", CDB_FAMILY_BLV}, {"CDB_ATOM_BLV_CLKBUF", CDB_FAMILY_BLV},
     {"CDB_ATOM_BLV_LCELL_COMB", CDB_FAMILY_BLV}, {"CDB_ATOM_BLV_LCELL_FF", CDB_FAMILY_BLV}},
    {CDB_FAMILY_POMA, k_pin, k_clock_buffer, {"CDB_ATOM_POMA_LCELL_COMB", CDB_FAMILY_POMA},
     {"CDB_ATOM_POMA_FF", CDB_FAMILY_POMA}},
    {CDB_FAMILY_TOVANEII, k_pin, k_clock_buffer, {"CDB_ATOM_TOVANEII_LCELL_COMB", CDB_FAMILY_TOVANEII},
     {"CDB_ATOM_TOVANEII_LCELL_FF", CDB_FAMILY_TOVANEII}},
    {CDB_FAMILY_DORREL, {"CDB_ATOM_DORREL_IO", CDB_FAMILY_DORREL}, {"CDB_ATOM_DORREL_CLKBUF", CDB_FAMILY_DORREL},
     {"CDB_ATOM_DORREL_LCELL_COMB", CDB_FAMILY_DORREL}, {"CDB_ATOM_DORREL_LCELL_FF", CDB_FAMILY_DORREL}},
    {CDB_FAMILY_GALDRIC, k_pin, k_clock_buffer, {"CDB_ATOM_NQB_LCELL_COMB", CDB_FAMILY_NQB},
     {"CDB_ATOM_GALDRIC_FF", CDB_FAMILY_GALDRIC}},
    {CDB_FAMILY_POMA_II, k_pin, k_clock_buffer, {"CDB_ATOM_POMA_LCELL_COMB", CDB_FAMILY_POMA},
     {"CDB_ATOM_POMA_FF", CDB_FAMILY_POMA}},
    {CDB_FAMILY_PELLONV, k_pin, k_clock_buffer, {"CDB_ATOM_PELLONV_LCELL_COMB", CDB_FAMILY_PELLONV},
     {"CDB_ATOM_PELLONV_FF", CDB_FAMILY_PELLONV}},
    {CDB_FAMILY_NQB, k_pin, k_clock_buffer, {"CDB_ATOM_NQB_LCELL_COMB", CDB_FAMILY_NQB},
     {"CDB_ATOM_NQB_FF", CDB_FAMILY_NQB}},
    {CDB_FAMILY_VEXAN, k_pin, k_clock_buffer, {"CDB_ATOM_VEXAN_LCELL_COMB", CDB_FAMILY_VEXAN},
     {"CDB_ATOM_VEXAN_FF", CDB_FAMILY_VEXAN}},
    {CDB_FAMILY_KSM, k_pin, k_clock_buffer, {"CDB_ATOM_KSM_LCELL", CDB_FAMILY_KSM}, {"CDB_ATOM_KSM_LCELL", CDB_FAMILY_KSM}},
};

}  // namespace

// The pointer leads into a constant table and stays valid for the whole run. Null means
// unsupported, so adding a row is what makes blif_import_supports_family() accept a family.
const BLIF_FAMILY_CLASSES* blif_import_family_classes(int family) {
    for (const BLIF_FAMILY_CLASSES& row : k_family_classes)
        if (row.family == family) return &row;
    return nullptr;
}

// A family may build atoms of another one: Galdric uses the NQB LUT, so (Galdric, NQB) is true.
// Poma II takes both its LUT and its register from Poma, so (Poma II, Poma) is true but (Poma II,
// Poma II) is false.
bool blif_import_family_uses_class_family(int family, int class_family) {
    const BLIF_FAMILY_CLASSES* row = blif_import_family_classes(family);
    if (!row) return false;
    if (class_family == 0) return true;
    for (const BLIF_ATOM_CLASS* c : {&row->pin, &row->clock_buffer, &row->lut, &row->reg})
        if (c->family == class_family) return true;
    return false;
}

bool blif_import_supports_family(int family) { return blif_import_family_classes(family) != nullptr; }

// Turns an IMPORT_FAILURE into a null result with `error` filled; other exceptions pass through to
// the caller. On success `error` is left untouched.
std::unique_ptr<CDB_ATOM_NETLIST> blif_import_design(const BLIF_DESIGN& design, int family, BLIF_ERROR* error,
                                                     HDB_NAME_MGR* names) {
    // A null `names` selects the current name manager.
    if (!names) names = hdb_get_current_name_mgr();
    try {
        IMPORTER importer(design, family, names);
        return importer.run();
    } catch (const IMPORT_FAILURE& f) {
        if (error) {
            error->file = design.file;
            error->line = f.line;
            error->text = f.text;
        }
        return nullptr;
    }
}

// Starts at 1 because model 0 is the top model. The pointers lead into design.models and are valid
// as long as the design lives and that vector is not changed.
std::vector<const BLIF_MODEL*> blif_unread_models(const BLIF_DESIGN& design) {
    std::vector<const BLIF_MODEL*> unread;
    for (size_t i = 1; i < design.models.size(); ++i)
        if (!design.models[i].is_blackbox) unread.push_back(&design.models[i]);
    return unread;
}

std::unique_ptr<CDB_ATOM_NETLIST> blif_import_file(const std::string& path, int family, BLIF_ERROR* error,
                                                   HDB_NAME_MGR* names, std::vector<std::string>* unread) {
    // Checked before the file is opened, so an unsupported family is reported whatever the path,
    // and family_lut_inputs() is not asked about a family it would simply answer with 6.
    if (!blif_import_supports_family(family)) {
        if (error) {
            error->file = path;
            error->line = 0;
            error->text = "family " + std::to_string(family) + " is not supported";
        }
        return nullptr;
    }
    BLIF_READ_OPTIONS options;
    // Lets the reader itself refuse a cover that is too wide for the family.
    options.max_lut_inputs = family_lut_inputs(family);
    std::unique_ptr<BLIF_DESIGN> design = blif_read_file(path, options, error);
    if (!design) return nullptr;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_design(*design, family, error, names);
    // Messages are appended after a successful import, without clearing what the caller's vector
    // holds. They are built as strings because the design, and the models in it, are destroyed on
    // return.
    if (netlist && unread)
        for (const BLIF_MODEL* model : blif_unread_models(*design))
            unread->push_back(path + ":" + std::to_string(model->line) + ": model '" + model->name +
                              "' is not read: only the first model of a file, '" + design->top().name +
                              "', is imported (with the black boxes it instantiates)");
    return netlist;
}
