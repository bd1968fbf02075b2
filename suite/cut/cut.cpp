// MAC and RAM port access, clock buffers, logic cells and latch information.
#include "suite/cut/cut.h"

#include "suite/mem/mem.h"
#include "suite/msg/msg.h"

namespace {

const char* const COMPONENT = "CUT";

// Takes the line from the caller so that the message points at the accessor that was misused, not
// at a shared helper. Callers still return a neutral value after reporting.
void report(const char* condition, int line) { MSG_INTERNAL_ERROR::report(condition, COMPONENT, __FILE__, line); }

// ---- MAC ------------------------------------------------------------------

const CDB_ATOM_MAC* as_mac(const CDB_ATOM_NODE* node, int line) {
    // The kind test comes before the cast and also covers a null node. A node that claims to be a
    // MAC but is not a CDB_ATOM_MAC object ends as null too, and every null result is reported.
    const CDB_ATOM_MAC* mac =
        node && (node->is_mac_mult() || node->is_mac_out()) ? dynamic_cast<const CDB_ATOM_MAC*>(node) : nullptr;
    if (!mac) report("node->is_mac_mult() || node->is_mac_out()", line);
    return mac;
}

CDB_ATOM_MAC* as_mac(CDB_ATOM_NODE* node, int line) {
    // The static_cast selects the const overload; without it this function would call itself
    // forever. Dropping const again is sound because the node came in non-const.
    return const_cast<CDB_ATOM_MAC*>(as_mac(static_cast<const CDB_ATOM_NODE*>(node), line));
}

bool is_valid_slot(int slot, int line) {
    // Accepts -1 beside the real slot indexes 0 to NUM_CONTROL_SLOTS - 1; anything else is
    // reported and refused.
    if (slot >= -1 && slot < CDB_ATOM_MAC::NUM_CONTROL_SLOTS) return true;
    report("slot >= -1 && slot < CDB_ATOM_MAC::NUM_CONTROL_SLOTS", line);
    return false;
}

// Number of terms of an input / output port type on the atom.
unsigned count_input_terms(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    // A term matches by its port type or by a usage it has, and counts once even when both hold.
    // Null entries in the term list are skipped.
    unsigned n = 0;
    for (const CDB_ATOM_ITERM* t : node->get_input_terms())
        if (t && (t->get_port_type() == port || t->is_used_as(port))) ++n;
    return n;
}

// The output counterpart, with the same matching rule.
unsigned count_output_terms(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    unsigned n = 0;
    for (const CDB_ATOM_OTERM* t : node->get_output_terms())
        if (t && (t->get_port_type() == port || t->is_used_as(port))) ++n;
    return n;
}

// ---- RAM ------------------------------------------------------------------

const CDB_ATOM_RAM* as_ram(const CDB_ATOM_NODE* node, int line) {
    // Same pattern as as_mac: null, another kind of atom or a failed cast is reported and gives
    // null.
    const CDB_ATOM_RAM* ram = node && node->is_ram() ? dynamic_cast<const CDB_ATOM_RAM*>(node) : nullptr;
    if (!ram) report("node->is_ram()", line);
    return ram;
}

CDB_ATOM_RAM* as_ram(CDB_ATOM_NODE* node, int line) {
    // The cast to const again picks the other overload and so avoids endless recursion.
    return const_cast<CDB_ATOM_RAM*>(as_ram(static_cast<const CDB_ATOM_NODE*>(node), line));
}

// The RAM port (0 or 1) a port type belongs to, -1 for other port types.
int ram_port_of(int port_type) {
    // Takes an int because input and output port types are both looked up here, which works as
    // long as the listed enumerators have distinct values.
    switch (port_type) {
    case DB_RAM_DATA_OUT_A:
    case DB_RAM_DATA_IN_A:
    case DB_RAM_WRITE_ENABLE_A:
    case DB_RAM_READ_ENABLE_A:
    case DB_RAM_ADDRESS_A: return CDB_RAM_PORT_A;
    case DB_RAM_DATA_OUT_B:
    case DB_RAM_DATA_IN_B:
    case DB_RAM_WRITE_ENABLE_B:
    case DB_RAM_READ_ENABLE_B:
    case DB_RAM_ADDRESS_B: return CDB_RAM_PORT_B;
    default: return -1;
    }
}

// Selects which of the three control settings physical_control reads.
enum PHYSICAL_CONTROL { PHYSICAL_CLOCK, PHYSICAL_CLEAR, PHYSICAL_ENABLE };

// Finds the physical input that clocks, clears or enables a RAM port type. DB_MAX_INPUT_PORT_TYPE
// stands for none: the atom is not a RAM, the port type belongs to neither RAM port, or the
// setting names no input.
DB_INPUT_PORT_TYPE physical_control(const CDB_ATOM_NODE* node, int port_type, PHYSICAL_CONTROL which, int line) {
    const CDB_ATOM_RAM* ram = as_ram(node, line);
    if (!ram) return DB_MAX_INPUT_PORT_TYPE;
    const int port = ram_port_of(port_type);
    if (port < 0) return DB_MAX_INPUT_PORT_TYPE;
    const CDB_RAM_PORT_SETTINGS& s = ram->get_port_settings(CDB_RAM_PORT_ENUM(port));
    // Start with the setting shared by the whole RAM port; an address port type may replace it
    // below.
    int value = which == PHYSICAL_CLOCK ? s.physical_clock
                : which == PHYSICAL_CLEAR ? s.physical_clear
                                          : s.physical_enable;
    // An address register may have a clock or a clear of its own.
    if (port_type == DB_RAM_ADDRESS_A || port_type == DB_RAM_ADDRESS_B) {
        // There is no separate enable for addresses, so that case yields the marker for "as the
        // port" and the shared value stays.
        const int own = which == PHYSICAL_CLOCK   ? s.physical_address_clock
                        : which == PHYSICAL_CLEAR ? s.physical_address_clear
                                                  : CDB_RAM_ADDRESS_CONTROL_OF_PORT;
        // An own setting replaces the shared one even when it names no input; the address then has
        // no such control instead of falling back to the port's.
        if (own != CDB_RAM_ADDRESS_CONTROL_OF_PORT) value = own;
    }
    // The range is tested before the cast, so a stored number outside the enumeration comes out as
    // none.
    return value >= 0 && value < DB_MAX_INPUT_PORT_TYPE ? DB_INPUT_PORT_TYPE(value) : DB_MAX_INPUT_PORT_TYPE;
}

}  // namespace

// ---------------------------------------------------------------------------
// CUT_MAC_UTIL
// ---------------------------------------------------------------------------

int CUT_MAC_UTIL::get_mode(const CDB_ATOM_NODE* node) {
    const CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    // 0 is the answer for an atom that is not a MAC, after the report.
    return mac ? mac->get_mode() : 0;
}

bool CUT_MAC_UTIL::is_input_port_registered(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    const CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    // A wrong atom is reported and counts as not registered.
    return mac && mac->is_input_port_registered(port);
}

bool CUT_MAC_UTIL::is_output_port_registered(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    const CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    return mac && mac->is_output_port_registered(port);
}

int CUT_MAC_UTIL::get_input_port_clock(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    const CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    // The port getters share one scheme: a wrong atom gives CUT_MAC_NO_CLOCK for a clock and -1
    // for a clear.
    return mac ? mac->get_input_port_info(port).clock : CUT_MAC_NO_CLOCK;
}

int CUT_MAC_UTIL::get_input_port_clear(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    const CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    return mac ? mac->get_input_port_info(port).clear : -1;
}

int CUT_MAC_UTIL::get_output_port_clock(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    const CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    return mac ? mac->get_output_port_info(port).clock : CUT_MAC_NO_CLOCK;
}

int CUT_MAC_UTIL::get_output_port_clear(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    const CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    return mac ? mac->get_output_port_info(port).clear : -1;
}

void CUT_MAC_UTIL::set_input_port_clock(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, int clock) {
    CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    // The slot is examined once the atom is known to be a MAC. A refused slot leaves the port's
    // previous clock in place.
    if (mac && is_valid_slot(clock, __LINE__)) mac->set_input_port_clock(port, clock);
}

void CUT_MAC_UTIL::set_input_port_clear(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, int clear) {
    CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    // Clears use the same slot range as clocks.
    if (mac && is_valid_slot(clear, __LINE__)) mac->set_input_port_clear(port, clear);
}

void CUT_MAC_UTIL::set_output_port_clock(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port, int clock) {
    CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    if (mac && is_valid_slot(clock, __LINE__)) mac->set_output_port_clock(port, clock);
}

void CUT_MAC_UTIL::set_output_port_clear(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port, int clear) {
    CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    if (mac && is_valid_slot(clear, __LINE__)) mac->set_output_port_clear(port, clear);
}

namespace {

// Pipeline registers sit on the data input ports only.
bool is_pipeline_port(DB_INPUT_PORT_TYPE port) { return port >= DB_DATA_A && port <= DB_DATA_D; }

// The setters go through this reporting test; the getters use is_pipeline_port directly, so asking
// about another port is no error while setting one is.
bool check_pipeline_port(DB_INPUT_PORT_TYPE port, int line) {
    if (is_pipeline_port(port)) return true;
    report("port >= DB_DATA_A && port <= DB_DATA_D", line);
    return false;
}

}  // namespace

bool CUT_MAC_UTIL::is_pipeline_registered(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    // Rests on slot numbers starting at 0, so a negative clock means no pipeline register.
    return get_pipeline_clock(node, port) >= 0;
}

int CUT_MAC_UTIL::get_pipeline_clock(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    const CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    // A port outside DB_DATA_A to DB_DATA_D quietly has no clock, whereas an atom that is not a
    // MAC is reported.
    return mac && is_pipeline_port(port) ? mac->get_pipeline_clock(port) : CUT_MAC_NO_CLOCK;
}

int CUT_MAC_UTIL::get_pipeline_clear(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    const CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    return mac && is_pipeline_port(port) ? mac->get_pipeline_clear(port) : -1;
}

void CUT_MAC_UTIL::set_pipeline_clock(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, int clock) {
    CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    // The tests run from atom to port to slot and stop at the first failure, so one bad call gives
    // one report and changes nothing.
    if (mac && check_pipeline_port(port, __LINE__) && is_valid_slot(clock, __LINE__))
        mac->set_pipeline_clock(port, clock);
}

void CUT_MAC_UTIL::set_pipeline_clear(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, int clear) {
    CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    if (mac && check_pipeline_port(port, __LINE__) && is_valid_slot(clear, __LINE__))
        mac->set_pipeline_clear(port, clear);
}

bool CUT_MAC_UTIL::is_output_register_used(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE) {
    const CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    // The port argument is ignored: the question is answered for DB_DATA_OUT whatever port is
    // passed.
    return mac && mac->is_output_port_registered(DB_DATA_OUT);
}

bool CUT_MAC_UTIL::is_output_register_used(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE) {
    // Lets callers ask from an input port; it gives the same answer as the output overload.
    return is_output_register_used(node, DB_DATA_OUT);
}

unsigned CUT_MAC_UTIL::get_input_port_width(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    const CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    if (!mac) return 0;
    // A recorded width wins. 0 counts as not recorded, and then the atom's terms are counted: with
    // width 0 and 18 terms on DB_DATA_A the result is 18.
    const unsigned width = mac->get_input_port_info(port).width;
    return width ? width : count_input_terms(mac, port);
}

void CUT_MAC_UTIL::set_input_port_width(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, unsigned width) {
    if (CDB_ATOM_MAC* mac = as_mac(node, __LINE__)) mac->set_input_port_width(port, width);
}

unsigned CUT_MAC_UTIL::get_output_port_width(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    const CDB_ATOM_MAC* mac = as_mac(node, __LINE__);
    if (!mac) return 0;
    const unsigned width = mac->get_output_port_info(port).width;
    // Same fallback as for inputs: a width of 0 leads to counting the output terms.
    return width ? width : count_output_terms(mac, port);
}

CDB_ATOM_NODE* CUT_MAC_UTIL::get_mac_out_from_mac_mult(const CDB_ATOM_NODE* node) {
    // Only a multiplier is accepted; a MAC output atom is reported just like null.
    if (!node || !node->is_mac_mult()) {
        report("node->is_mac_mult()", __LINE__);
        return nullptr;
    }
    for (const CDB_ATOM_OTERM* o : node->get_output_terms()) {
        if (!o || o->get_port_type() != DB_DATA_OUT) continue;
        // Follows the fanout list of each data output and stops at the first MAC output atom.
        // Finding none gives null without a report, so callers have to test the result.
        for (const CDB_ATOM_ITERM* t = o->get_first_fanout(); t; t = t->get_next_fanout())
            if (t->get_my_node() && t->get_my_node()->is_mac_out()) return t->get_my_node();
    }
    return nullptr;
}

DB_OUTPUT_PORT_TYPE CUT_MAC_UTIL::get_observable_port_type(DB_INPUT_PORT_TYPE port, bool, bool) {
    // The two flags have no influence; the input port type alone decides.
    return cdb_get_observable_port_type(port);
}

// ---------------------------------------------------------------------------
// CUT_RAM_UTIL
// ---------------------------------------------------------------------------

HDB_INSTANCE_NAME* CUT_RAM_UTIL::get_logical_name(const CDB_ATOM_NODE* node) {
    const CDB_ATOM_RAM* ram = as_ram(node, __LINE__);
    return ram ? ram->get_logical_name() : nullptr;
}

std::string CUT_RAM_UTIL::get_logical_name_str(const CDB_ATOM_NODE* node) {
    HDB_INSTANCE_NAME* name = get_logical_name(node);
    // A RAM without a logical name and an atom that is not a RAM both give an empty string.
    return name ? name->get_hpath_to_root() : std::string();
}

const CDB_RAM_SLICE_INFO* CUT_RAM_UTIL::get_slice_info(const CDB_ATOM_NODE* node, const CDB_ATOM_OTERM* oterm) {
    const CDB_ATOM_RAM* ram = as_ram(node, __LINE__);
    return ram ? ram->get_slice_info(oterm) : nullptr;
}

bool CUT_RAM_UTIL::ram_mode_is(const CDB_ATOM_NODE* node, CDB_RAM_PORT_ENUM port, CDB_RAM_FLAG_ENUM flag) {
    const CDB_ATOM_RAM* ram = as_ram(node, __LINE__);
    // The arguments change places here: the atom's method takes the flag first and the port
    // second.
    return ram && ram->ram_mode_is(flag, port);
}

void CUT_RAM_UTIL::set_ram_mode(CDB_ATOM_NODE* node, CDB_RAM_PORT_ENUM port, const CDB_RAM_FLAG_SET& flags) {
    CDB_ATOM_RAM* ram = as_ram(node, __LINE__);
    if (!ram) return;
    // Switches on the flags in the set one by one and leaves the port's other flags as they were,
    // so this adds to a mode and does not replace it.
    for (int flag : cdb_get_ram_flags(flags)) ram->set_ram_mode(CDB_RAM_FLAG_ENUM(flag), port, true);
}

void CUT_RAM_UTIL::clear_ram_mode(CDB_ATOM_NODE* node, CDB_RAM_PORT_ENUM port, const CDB_RAM_FLAG_SET& flags) {
    CDB_ATOM_RAM* ram = as_ram(node, __LINE__);
    if (!ram) return;
    // Switches off just the flags in the set. Replacing a mode takes this call for the old flags
    // and set_ram_mode for the new ones.
    for (int flag : cdb_get_ram_flags(flags)) ram->set_ram_mode(CDB_RAM_FLAG_ENUM(flag), port, false);
}

DB_INPUT_PORT_TYPE CUT_RAM_UTIL::get_physical_port_clock(const CDB_ATOM_NODE* node, int port_type) {
    // __LINE__ is taken here so that a report about a wrong atom names this getter rather than
    // physical_control.
    return physical_control(node, port_type, PHYSICAL_CLOCK, __LINE__);
}

DB_INPUT_PORT_TYPE CUT_RAM_UTIL::get_physical_port_clear(const CDB_ATOM_NODE* node, int port_type) {
    return physical_control(node, port_type, PHYSICAL_CLEAR, __LINE__);
}

DB_INPUT_PORT_TYPE CUT_RAM_UTIL::get_physical_port_clock_enable(const CDB_ATOM_NODE* node, int port_type) {
    return physical_control(node, port_type, PHYSICAL_ENABLE, __LINE__);
}

DB_OUTPUT_PORT_TYPE CUT_RAM_UTIL::get_observable_port_type(DB_INPUT_PORT_TYPE port, std::string* port_name) {
    const DB_OUTPUT_PORT_TYPE out = cdb_get_observable_port_type(port);
    // The name is optional; cut_add_observable_oterms passes null because it needs the type alone.
    if (port_name) *port_name = cdb_output_port_name(out);
    return out;
}

// Generates a forwarding getter whose name must also be a CDB_ATOM_RAM method taking the port.
// __LINE__ expands to the line where the macro is used, so a report still tells the getters apart.
#define CUT_RAM_PORT_GETTER(fn)                                                   \
    int CUT_RAM_UTIL::fn(const CDB_ATOM_NODE* node, CDB_RAM_PORT_ENUM port) {     \
        const CDB_ATOM_RAM* ram = as_ram(node, __LINE__);                         \
        return ram ? ram->fn(port) : 0;                                           \
    }
// These getters answer 0 for an atom that is not a RAM. The setters generated below do nothing in
// that case, and the per-port ones take the value before the port.
CUT_RAM_PORT_GETTER(get_logical_depth)
CUT_RAM_PORT_GETTER(get_logical_width)
CUT_RAM_PORT_GETTER(get_address_width)
CUT_RAM_PORT_GETTER(get_first_address)
CUT_RAM_PORT_GETTER(get_last_address)
#undef CUT_RAM_PORT_GETTER

#define CUT_RAM_PORT_SETTER(fn)                                                   \
    void CUT_RAM_UTIL::fn(CDB_ATOM_NODE* node, int value, CDB_RAM_PORT_ENUM port) { \
        if (CDB_ATOM_RAM* ram = as_ram(node, __LINE__)) ram->fn(value, port);     \
    }
CUT_RAM_PORT_SETTER(set_logical_depth)
CUT_RAM_PORT_SETTER(set_logical_width)
CUT_RAM_PORT_SETTER(set_address_width)
CUT_RAM_PORT_SETTER(set_first_address)
CUT_RAM_PORT_SETTER(set_last_address)
CUT_RAM_PORT_SETTER(set_first_bit_number)
CUT_RAM_PORT_SETTER(set_data_width)
CUT_RAM_PORT_SETTER(set_data_width_mode)
#undef CUT_RAM_PORT_SETTER

#define CUT_RAM_BLOCK_SETTER(fn, type)                                            \
    void CUT_RAM_UTIL::fn(CDB_ATOM_NODE* node, type value) {                      \
        if (CDB_ATOM_RAM* ram = as_ram(node, __LINE__)) ram->fn(value);           \
    }
CUT_RAM_BLOCK_SETTER(set_block_type, int)
CUT_RAM_BLOCK_SETTER(set_target_block_type, CDB_RAM_BLOCK_TYPE_ENUM)
CUT_RAM_BLOCK_SETTER(set_physical_port, int)
CUT_RAM_BLOCK_SETTER(set_content_view, int)
CUT_RAM_BLOCK_SETTER(set_mixed_port_feed_through_mode, int)
CUT_RAM_BLOCK_SETTER(set_data_interleave_offset_in_bits, int)
CUT_RAM_BLOCK_SETTER(set_data_interleave_width_in_bits, int)
#undef CUT_RAM_BLOCK_SETTER

namespace {
// One list for the whole process, created on first use and shared by the three functions below. It
// holds atom ids and not pointers, so deleting an atom leaves no dangling entry.
std::vector<int>& rewired_enable_rams() {
    static std::vector<int> ids;
    return ids;
}
}  // namespace

void cut_rewire_enable_for_pellon3_rams(CDB_ATOM_NODE* ram) {
    // Null is ignored. The atom's kind is not checked and repeats are kept, so a RAM passed twice
    // appears twice.
    if (ram) rewired_enable_rams().push_back(ram->get_id());
}

// Refers to the live list: later additions show through it, and clearing empties it.
const std::vector<int>& cut_rewired_enable_rams() { return rewired_enable_rams(); }

void cut_clear_rewired_enable_rams() { rewired_enable_rams().clear(); }

int cut_add_observable_oterms(CDB_ATOM_NODE* node) {
    CDB_ATOM_RAM* ram = as_ram(node, __LINE__);
    if (!ram) return 0;
    // The observable terms stand for the address register of port A, so the type is derived from
    // that address port.
    const DB_OUTPUT_PORT_TYPE type = CUT_RAM_UTIL::get_observable_port_type(DB_RAM_ADDRESS_A, nullptr);
    const int width = ram->get_address_width(CDB_RAM_PORT_A);
    int made = 0;
    // The second bound protects the cast to unsigned short below: index 65536 would wrap to 0.
    for (int i = 0; i < width && i <= 0xFFFF; ++i) {
        // Bits that already have a term are left alone and not counted, so the function can be
        // called on a RAM that has some of its terms.
        if (ram->get_output_term_by_type(type, i)) continue;
        // Bit 3 gets a name synthesized from the atom's own name and "~ADDR_REG3". A RAM without a
        // name gets terms without names.
        HDB_INSTANCE_NAME* name = ram->get_instance_name()
                                      ? HDB_INSTANCE_NAME::create_synthesized_name(ram->get_instance_name(),
                                                                                   "~ADDR_REG" + std::to_string(i))
                                      : nullptr;
        // Counts terms really added, so the result can be smaller than the address width.
        if (ram->add_output_term(type, static_cast<unsigned short>(i), name)) ++made;
    }
    return made;
}

// ---------------------------------------------------------------------------
// Clock buffers and logic cells
// ---------------------------------------------------------------------------

bool CUT_CLKBUF_UTIL::is_pure_clkbuf(const CDB_ATOM_NODE* node) {
    if (!node || !node->is_clkbuf()) return false;
    const CDB_ATOM_ITERM* enable = node->get_input_term_by_type(DB_CLOCK_ENABLE, 0);
    // Pure means that the clock cannot be gated: the enable is absent, unconnected or tied to
    // logical VCC.
    return !enable || !enable->is_connected() || enable->is_logical_vcc();
}

DB_INPUT_PORT_TYPE CUT_VIRTUAL_IO_UTIL::get_pad_iport_for_vio(const CDB_ATOM_NODE* node) {
    // Legality is asked first, so the bit is tested just on atoms that can carry it. A node that
    // is not a virtual I/O, or null, gives DB_MAX_INPUT_PORT_TYPE.
    const bool vio = node && node->bit_is_legal(CDB_ATOM_BIT_VIRTUAL_IO) && node->test_bit(CDB_ATOM_BIT_VIRTUAL_IO);
    return vio ? DB_IO_DATAIN : DB_MAX_INPUT_PORT_TYPE;
}

CDB_CLKBUF_CLOCK_TYPE_ENUM CUT_CLKBUF_UTIL::get_clock_type(const CDB_ATOM_NODE* node) {
    // Null and other atoms answer CDB_CLKBUF_CLOCK_TYPE_NONE without a report, unlike the MAC and
    // RAM accessors.
    const CDB_ATOM_CLKBUF* clkbuf = node && node->is_clkbuf() ? dynamic_cast<const CDB_ATOM_CLKBUF*>(node) : nullptr;
    return clkbuf ? clkbuf->get_clock_type() : CDB_CLKBUF_CLOCK_TYPE_NONE;
}

CDB_ATOM_NODE* CUT_CLKBUF_UTIL::create_clkbuf_atom(MEM_SEGMENT*, CDB_CLKBUF_CLOCK_TYPE_ENUM clock_type, int family) {
    // BLV and DORREL have clock buffer classes of their own; every other family number gets the
    // plain class. The segment argument is not used for the allocation.
    CDB_ATOM_CLKBUF* clkbuf = nullptr;
    if (family == CDB_FAMILY_BLV)
        clkbuf = mem_new_wrapper<CDB_ATOM_BLV_CLKBUF>(__FILE__);
    else if (family == CDB_FAMILY_DORREL)
        clkbuf = mem_new_wrapper<CDB_ATOM_DORREL_CLKBUF>(__FILE__);
    else
        clkbuf = mem_new_wrapper<CDB_ATOM_CLKBUF>(__FILE__);
    clkbuf->setup();
    // Stored after setup(), so nothing setup() initialises can replace the requested type.
    clkbuf->set_clock_type(clock_type);
    return clkbuf;
}

bool CUT_LCELL_UTIL::oterm_is_comb_gnd(const CDB_ATOM_OTERM* oterm) {
    // Other output ports of a logic cell do not qualify, even when its LUT is constant.
    if (!oterm || oterm->get_port_type() != DB_COMB_OUT) return false;
    const CDB_ATOM_NODE* node = oterm->get_my_node();
    // The decision rests on the LUT mask alone. A cell whose output is low merely because of what
    // drives its inputs is not recognised.
    return node && (node->is_lcell_comb() || node->is_ksm_lcell()) && node->get_lutmask(0).is_gnd();
}

CDB_ATOM_NODE* CUT_LCELL_UTIL::create_gnd_lcell_atom(MEM_SEGMENT* segment, int family, HDB_INSTANCE_NAME* name,
                                                     CDB_ATOM_HIERARCHY* hierarchy) {
    // The result is null when the family yields no combinational cell; that is reported and passed
    // on to the caller.
    CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_COMB, false, true);
    if (!node) {
        report("family has a combinational cell", __LINE__);
        return nullptr;
    }
    node->setup();
    node->set_instance_name(name);
    node->set_hierarchy(hierarchy);
    // The mask built from zeros makes the cell a constant low, the function oterm_is_comb_gnd
    // looks for.
    node->set_lutmask(CDB_LUTMASK(0, 0), false);
    CDB_ATOM_OTERM* out = node->create_output_term(segment, DB_COMB_OUT, 0);
    // The term is entered at index 0 of DB_COMB_OUT, the port type oterm_is_comb_gnd requires.
    // Atom and output then share one name.
    node->set_output_term_by_type(out, DB_COMB_OUT, 0);
    out->set_instance_name(name);
    return node;
}

// ---------------------------------------------------------------------------
// Latch information
// ---------------------------------------------------------------------------

CDB_ATOM_LATCH_INFO* cut_get_atom_latch_info(CDB_ATOM_NODE* node) { return node ? node->get_latch_info() : nullptr; }

void cut_set_atom_latch_info(CDB_ATOM_NODE* node, const CDB_ATOM_LATCH_INFO* info) {
    if (!node) {
        report("node", __LINE__);
        return;
    }
    // The information is passed by reference to the atom; a null pointer is the way to remove what
    // the atom has.
    if (info)
        node->set_latch_info(*info);
    else
        node->clear_latch_info();
}

// Compares the latch information with the ports the atom really has. The result is the same with
// or without do_report, which controls the messages alone.
bool cut_sanity_check_atom_latch_info(const CDB_ATOM_NODE* node, bool do_report) {
    if (!node) {
        if (do_report) report("node", __LINE__);
        return false;
    }
    const CDB_ATOM_LATCH_INFO* info = node->get_latch_info();
    // An atom without latch information is consistent by definition.
    if (!info) return true;
    bool ok = true;
    // A failed check lowers ok but does not stop the others, so one call can report several
    // problems.
    auto check = [&](bool condition, const char* text, int line) {
        if (condition) return;
        ok = false;
        if (do_report) report(text, line);
    };
    // DB_MAX_INPUT_PORT_TYPE means that the port is not named, which is fine for clear, preset and
    // feedback.
    auto optional_port = [&](DB_INPUT_PORT_TYPE port) {
        return port == DB_MAX_INPUT_PORT_TYPE || node->has_input_port(port);
    };
    // A latch without an enable (mode none) names no enable port; an active-low
    // or active-high enable names one, and a named enable exists on the atom.
    const bool has_enable = info->get_enable_port() != DB_MAX_INPUT_PORT_TYPE;
    // Skipped when there is neither a port nor a mode. A mode without a port fails here, and
    // has_enable comes first so that the atom is not asked about DB_MAX_INPUT_PORT_TYPE.
    if (has_enable || info->get_enable_mode() != CDB_LATCH_ENABLE_MODE_NONE)
        check(has_enable && node->has_input_port(info->get_enable_port()), "latch enable port exists on the atom",
              __LINE__);
    // Covers the opposite mismatch: an enable port that exists on the atom but has mode none
    // passes the check above and fails here.
    if (has_enable)
        check(info->get_enable_mode() != CDB_LATCH_ENABLE_MODE_NONE, "latch enable port has an enable mode", __LINE__);
    check(optional_port(info->get_clear_port()), "latch clear port exists on the atom", __LINE__);
    check(optional_port(info->get_preset_port()), "latch preset port exists on the atom", __LINE__);
    check(optional_port(info->get_feedback_port()), "latch feedback port exists on the atom", __LINE__);
    // The output is not optional: a latch whose output port is missing on the atom is
    // inconsistent.
    check(node->has_output_port(info->get_output_port()), "latch output port exists on the atom", __LINE__);
    return ok;
}

// ---------------------------------------------------------------------------
// I/O buffers
// ---------------------------------------------------------------------------

CDB_ATOM_NODE* CUT_ATOM_IO::get_pad_from_buffer(CDB_ATOM_NODE* node, bool) {
    // Pad and buffer are the same atom here, so a pin is its own pad. Null and atoms of other
    // kinds give null, and the flag is ignored.
    return node && node->is_pin() ? node : nullptr;
}
