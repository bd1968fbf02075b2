/*
 * Defines the concrete atom classes of the netlist by data rather than by code: each class has one
 * static record with its name, family, type numbers, kind bits, LUT size and port set, and its
 * constructor passes that record to the base class. Port sets give every port type a slot number
 * through small lookup tables built once by finalize. Atoms are created by class name through a
 * map of makers, and creation by family and kind first picks a class name and then takes the same
 * path. The rest holds the state that particular classes add: the registered output of a kesmin
 * cell, the two port settings of a RAM block and the register information of a MAC block.
 */
#include "suite/cdb/cdb_atoms.h"

#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"

#include <algorithm>
#include <functional>
#include <map>

// ---------------------------------------------------------------------------
// Port sets
// ---------------------------------------------------------------------------

unsigned short CDB_PORT_SET::input_slot_off_table(int port) const {
    // Rejects numbers outside the port enumeration first, so that a set accepting any input still
    // refuses an invalid port.
    if (port < 0 || port >= DB_MAX_INPUT_PORT_TYPE) return CDB_NO_PORT_SLOT;
    // All ports without a place of their own share the one slot behind the fixed ones.
    if (any_input) return (unsigned short)(fixed_inputs.size());
    return CDB_NO_PORT_SLOT;
}

// Like the input side, with one more case: a set with observable outputs takes every observable
// port type into the shared slot although none is listed. In the RAM set, which has no fixed
// outputs, that is slot 0, the same slot its unordered data outputs use.
unsigned short CDB_PORT_SET::output_slot_off_table(int port) const {
    if (port < 0 || port >= DB_MAX_OUTPUT_PORT_TYPE) return CDB_NO_PORT_SLOT;
    if (any_output || (observable_outputs && cdb_is_observable_port_type(DB_OUTPUT_PORT_TYPE(port))))
        return (unsigned short)(fixed_outputs.size());
    return CDB_NO_PORT_SLOT;
}

// Turns the port lists into tables indexed by port type. It must run after the last change to the
// lists, because the tables and the fixed counts are not updated by themselves.
void CDB_PORT_SET::finalize() {
    auto build = [](std::vector<uint16_t>& table, const std::vector<int>& fixed, const std::vector<int>& unordered) {
        // Starting at -1 makes the table empty when both lists are empty; otherwise it is just
        // long enough for the highest port type listed.
        int top = -1;
        for (int p : fixed) top = std::max(top, p);
        for (int p : unordered) top = std::max(top, p);
        table.assign(size_t(top + 1), CDB_NO_PORT_SLOT);
        // A fixed port's slot is its position in the list. In the 4-input LUT set DB_DATA_A gets
        // slot 0 and DB_CARRY_IN, the fifth entry, slot 4.
        for (size_t i = 0; i < fixed.size(); ++i) table[size_t(fixed[i])] = uint16_t(i);
        // Unordered ports all get the same slot, the first one after the fixed ports. The RAM set
        // has nine fixed inputs in slots 0 to 8, so its data and address inputs share slot 9.
        for (int p : unordered) table[size_t(p)] = uint16_t(fixed.size());
    };
    build(m_in_slot, fixed_inputs, unordered_inputs);
    build(m_out_slot, fixed_outputs, unordered_outputs);
    m_fixed_in = uint16_t(fixed_inputs.size());
    m_fixed_out = uint16_t(fixed_outputs.size());
}

namespace {

// Builds a set that is never freed; each caller keeps it in a function-local static, so it is
// built once, on first use. The flag `any` opens inputs and outputs together.
CDB_PORT_SET* make_ports(std::vector<int> fixed_in, std::vector<int> unordered_in, std::vector<int> fixed_out,
                         std::vector<int> unordered_out, bool any = false, bool observable = false) {
    CDB_PORT_SET* p = new CDB_PORT_SET();  // class descriptions live for the process
    p->fixed_inputs = std::move(fixed_in);
    p->unordered_inputs = std::move(unordered_in);
    p->fixed_outputs = std::move(fixed_out);
    p->unordered_outputs = std::move(unordered_out);
    p->any_input = p->any_output = any;
    p->observable_outputs = observable;
    p->finalize();
    return p;
}

// The order of the list is the slot order, so moving or inserting a port renumbers the ones behind
// it. Here DB_DATA_A to DB_DATA_G take slots 0 to 6, DB_CARRY_IN 7 and DB_SHARE_IN 8.
const CDB_PORT_SET* ports_lut6() {
    static const CDB_PORT_SET* p = make_ports({DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_DATA_E, DB_DATA_F,
                                               DB_DATA_G, DB_CARRY_IN, DB_SHARE_IN},
                                              {}, {DB_COMB_OUT, DB_SUM_OUT, DB_CARRY_OUT, DB_SHARE_OUT}, {});
    return p;
}
// Slots have a meaning only within one set: DB_CARRY_OUT is output slot 1 here but slot 2 in the
// 6-input set, where DB_SUM_OUT comes before it.
const CDB_PORT_SET* ports_lut4() {
    static const CDB_PORT_SET* p =
        make_ports({DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_CARRY_IN}, {}, {DB_COMB_OUT, DB_CARRY_OUT}, {});
    return p;
}
const CDB_PORT_SET* ports_reg() {
    static const CDB_PORT_SET* p = make_ports({DB_REGIN, DB_SYNCH_DATA, DB_SYNCH_LOAD, DB_SYNCH_CLEAR, DB_ASYNCH_LOAD,
                                               DB_CLEAR, DB_CLOCK, DB_CLOCK_ENABLE},
                                              {}, {DB_REG_OUT}, {});
    return p;
}
// The register set with DB_ASYNCH_DATA added at slot 4. This moves DB_ASYNCH_LOAD from slot 4 to 5
// and every later port up by one, so slots of the two register sets are not interchangeable.
const CDB_PORT_SET* ports_reg_blv() {
    static const CDB_PORT_SET* p = make_ports({DB_REGIN, DB_SYNCH_DATA, DB_SYNCH_LOAD, DB_SYNCH_CLEAR, DB_ASYNCH_DATA,
                                               DB_ASYNCH_LOAD, DB_CLEAR, DB_CLOCK, DB_CLOCK_ENABLE},
                                              {}, {DB_REG_OUT}, {});
    return p;
}
// One cell holds both the LUT and the register, so LUT data inputs and register controls stand in
// the same list. DB_COMB_OUT and DB_REG_OUT have separate slots, which lets a cell drive both at
// once.
const CDB_PORT_SET* ports_ksm() {
    static const CDB_PORT_SET* p =
        make_ports({DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_CARRY_IN, DB_CIN0, DB_CIN1, DB_SYNCH_DATA,
                    DB_SYNCH_LOAD, DB_ASYNCH_DATA, DB_ASYNCH_LOAD, DB_CLEAR, DB_SYNCH_CLEAR, DB_CLOCK, DB_CLOCK_ENABLE,
                    DB_REG_CASCADE_IN, DB_INVERTA},
                   {}, {DB_COMB_OUT, DB_REG_OUT, DB_CARRY_OUT, DB_COUT0, DB_COUT1}, {});
    return p;
}
const CDB_PORT_SET* ports_hsadder() {
    static const CDB_PORT_SET* p = make_ports({DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_CIN0, DB_CIN1}, {},
                                              {DB_SUM_OUT0, DB_SUM_OUT1, DB_COUT0, DB_COUT1}, {});
    return p;
}
const CDB_PORT_SET* ports_pin() {
    static const CDB_PORT_SET* p = [] {
        std::vector<int> in = {DB_IO_DATAIN, DB_OE, DB_REGIN};
        // These ports are given by number and follow the three named ones, so port 63 gets slot 3
        // and port 73 slot 13. Ports 267 and 268 come next with slots 14 and 15, and the lookup
        // table grows to 269 entries or more because it is indexed by port type.
        for (int q = 63; q <= 73; ++q) in.push_back(q);
        in.push_back(267);
        in.push_back(268);
        return make_ports(in, {}, {DB_PIN_OUT, DB_REG_OUT, DB_PADOUT}, {});
    }();
    return p;
}
const CDB_PORT_SET* ports_clkbuf() {
    static const CDB_PORT_SET* p = make_ports({DB_CLKBUF_IN, DB_CLOCK_ENABLE}, {}, {DB_CLKBUF_OUT}, {});
    return p;
}
// With no port listed both lookup tables are empty, and the off-table functions answer slot 0 for
// every port type in range. Such atoms therefore accept any port but keep all their terms of one
// direction in one slot.
const CDB_PORT_SET* ports_free() {
    static const CDB_PORT_SET* p = make_ports({}, {}, {}, {}, true);
    return p;
}
// Clocks, clears and enables have a slot each, while the data and address buses share one.
// Observable outputs are accepted as well, through the last argument.
const CDB_PORT_SET* ports_ram() {
    static const CDB_PORT_SET* p =
        make_ports({DB_RAM_CLOCK_A, DB_RAM_CLOCK_B, DB_RAM_CLEAR_A, DB_RAM_CLEAR_B, DB_RAM_CLOCK_ENABLE,
                    DB_RAM_WRITE_ENABLE_A, DB_RAM_READ_ENABLE_A, DB_RAM_WRITE_ENABLE_B, DB_RAM_READ_ENABLE_B},
                   {DB_RAM_DATA_IN_A, DB_RAM_DATA_IN_B, DB_RAM_ADDRESS_A, DB_RAM_ADDRESS_B}, {},
                   {DB_RAM_DATA_OUT_A, DB_RAM_DATA_OUT_B}, false, true);
    return p;
}
// Clock, enable and clear are in the unordered list here, unlike in the RAM set, and share slot 4
// with the data inputs behind the four fixed ports.
const CDB_PORT_SET* ports_mac_mult() {
    static const CDB_PORT_SET* p =
        make_ports({DB_MAC_SHARED_A, DB_MAC_SHARED_B, DB_MAC_SHARED_C, DB_MAC_SHARED_D},
                   {DB_DATA_A, DB_DATA_B, DB_CLOCK, DB_CLOCK_ENABLE, DB_CLEAR}, {}, {DB_DATA_OUT}, false, true);
    return p;
}
// The same layout as the multiplier with two more data ports; get_data_input_ports lists the
// matching ports for both classes and has to follow a change made here.
const CDB_PORT_SET* ports_mac_out() {
    static const CDB_PORT_SET* p = make_ports(
        {DB_MAC_SHARED_A, DB_MAC_SHARED_B, DB_MAC_SHARED_C, DB_MAC_SHARED_D},
        {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_CLOCK, DB_CLOCK_ENABLE, DB_CLEAR}, {}, {DB_DATA_OUT}, false,
        true);
    return p;
}

// Kind bits are combined so that a broad test also catches the narrow classes: CDB_KIND_FF is set
// in both register masks, but CDB_KIND_LCELL_FF only in K_LCELL_FF.
constexpr uint32_t K_COMB = CDB_KIND_LCELL | CDB_KIND_LCELL_COMB;
constexpr uint32_t K_LCELL_FF = CDB_KIND_LCELL | CDB_KIND_LCELL_FF | CDB_KIND_FF;
constexpr uint32_t K_FF = CDB_KIND_LCELL | CDB_KIND_FF;
// Stands in the WYSIWYG column of classes that have no WYSIWYG type.
constexpr int NO_WYS = CDB_MAXIMUM_WYSIWYG_TYPE_ENUM;

// Defines an accessor around a function-local static. The record, and the port set it calls for,
// are built on the first call, so no order of static initialisation matters, and every atom of a
// class refers to the same record.
#define CDB_CLASS_INFO(fn, name, family, type, wys, kinds, lut, ports)                     \
    const CDB_ATOM_CLASS_INFO& fn() {                                                      \
        static const CDB_ATOM_CLASS_INFO info = {name, family, type, wys, kinds, lut, ports()}; \
        return info;                                                                       \
    }

// The columns are class name, family (0 for classes not tied to a family), atom type, WYSIWYG
// type, kind bits, LUT inputs (0 for a class without a LUT) and port set. The same name strings
// are the keys in class_makers, so a rename has to be made in both places.
CDB_CLASS_INFO(info_blv_comb, "CDB_ATOM_BLV_LCELL_COMB", 6, 0, 0, K_COMB, 6, ports_lut6)
CDB_CLASS_INFO(info_blv_ff, "CDB_ATOM_BLV_LCELL_FF", 6, 1, 1, K_LCELL_FF, 0, ports_reg_blv)
CDB_CLASS_INFO(info_poma_comb, "CDB_ATOM_POMA_LCELL_COMB", 12, 2, 2, K_COMB, 4, ports_lut4)
CDB_CLASS_INFO(info_poma_ff, "CDB_ATOM_POMA_FF", 12, 3, 3, K_FF, 0, ports_reg)
CDB_CLASS_INFO(info_tov_comb, "CDB_ATOM_TOVANEII_LCELL_COMB", 13, 307, 307, K_COMB, 4, ports_lut4)
CDB_CLASS_INFO(info_tov_ff, "CDB_ATOM_TOVANEII_LCELL_FF", 13, 308, 308, K_LCELL_FF, 0, ports_reg)
CDB_CLASS_INFO(info_dor_comb, "CDB_ATOM_DORREL_LCELL_COMB", 27, 320, 320, K_COMB, 6, ports_lut6)
CDB_CLASS_INFO(info_dor_ff, "CDB_ATOM_DORREL_LCELL_FF", 27, 322, 322, K_LCELL_FF, 0, ports_reg)
CDB_CLASS_INFO(info_dor_hsadder, "CDB_ATOM_DORREL_LCELL_HSADDER", 27, 321, 321, CDB_KIND_LCELL | CDB_KIND_HSADDER, 4,
               ports_hsadder)
CDB_CLASS_INFO(info_galdric_ff, "CDB_ATOM_GALDRIC_FF", 38, 133, 133, K_FF, 0, ports_reg)
CDB_CLASS_INFO(info_nqb_comb, "CDB_ATOM_NQB_LCELL_COMB", 45, 152, 152, K_COMB, 6, ports_lut6)
CDB_CLASS_INFO(info_nqb_ff, "CDB_ATOM_NQB_FF", 45, 153, 153, K_FF, 0, ports_reg)
CDB_CLASS_INFO(info_vexan_comb, "CDB_ATOM_VEXAN_LCELL_COMB", 46, 236, 236, K_COMB, 6, ports_lut6)
CDB_CLASS_INFO(info_vexan_ff, "CDB_ATOM_VEXAN_FF", 46, CDB_ATOM_VEXAN_FF_ENUM, 237, K_FF, 0, ports_reg)
CDB_CLASS_INFO(info_pv_comb, "CDB_ATOM_PELLONV_LCELL_COMB", 43, 190, 190, K_COMB, 6, ports_lut6)
CDB_CLASS_INFO(info_pv_ff, "CDB_ATOM_PELLONV_FF", 43, 191, 191, K_FF, 0, ports_reg)
CDB_CLASS_INFO(info_ksm, "CDB_ATOM_KSM_LCELL", 51, 10, 10, CDB_KIND_LCELL | CDB_KIND_KSM, 4, ports_ksm)
CDB_CLASS_INFO(info_pin, "CDB_ATOM_PIN", 0, 400, NO_WYS, CDB_KIND_PIN | CDB_KIND_IO, 0, ports_pin)
CDB_CLASS_INFO(info_blv_io, "CDB_ATOM_BLV_IO", 6, 298, NO_WYS, CDB_KIND_PIN | CDB_KIND_IO, 0, ports_pin)
CDB_CLASS_INFO(info_dor_io, "CDB_ATOM_DORREL_IO", 27, 327, NO_WYS, CDB_KIND_PIN | CDB_KIND_IO, 0, ports_pin)
CDB_CLASS_INFO(info_clkbuf, "CDB_ATOM_CLKBUF", 0, 401, NO_WYS, CDB_KIND_CLKBUF, 0, ports_clkbuf)
CDB_CLASS_INFO(info_blv_clkbuf, "CDB_ATOM_BLV_CLKBUF", 6, 300, NO_WYS, CDB_KIND_CLKBUF, 0, ports_clkbuf)
CDB_CLASS_INFO(info_dor_clkbuf, "CDB_ATOM_DORREL_CLKBUF", 27, 337, NO_WYS, CDB_KIND_CLKBUF, 0, ports_clkbuf)
CDB_CLASS_INFO(info_pll, "CDB_ATOM_PLL", 0, 402, NO_WYS, CDB_KIND_PLL, 0, ports_free)
CDB_CLASS_INFO(info_obuf, "CDB_ATOM_OBUF", 0, 403, NO_WYS, CDB_KIND_OBUF | CDB_KIND_IO, 0, ports_free)
CDB_CLASS_INFO(info_ddio_oe, "CDB_ATOM_DDIO_OE", 0, 404, NO_WYS, CDB_KIND_DDIO_OE | CDB_KIND_IO, 0, ports_free)
CDB_CLASS_INFO(info_ddio_out, "CDB_ATOM_DDIO_OUT", 0, 405, NO_WYS, CDB_KIND_DDIO_OUT | CDB_KIND_IO, 0, ports_free)
CDB_CLASS_INFO(info_delay_chain, "CDB_ATOM_DELAY_CHAIN", 0, 406, NO_WYS, CDB_KIND_DELAY_CHAIN | CDB_KIND_IO, 0,
               ports_free)
CDB_CLASS_INFO(info_control_reg, "CDB_ATOM_CONTROL_REG", 0, 407, NO_WYS, CDB_KIND_CONTROL_REG | CDB_KIND_IO, 0,
               ports_free)
CDB_CLASS_INFO(info_opa, "CDB_ATOM_OUTPUT_PHASE_ALIGNMENT", 0, 408, NO_WYS,
               CDB_KIND_OUTPUT_PHASE_ALIGNMENT | CDB_KIND_IO, 0, ports_free)
CDB_CLASS_INFO(info_black_box, "CDB_ATOM_BLACK_BOX", 0, 306, NO_WYS, CDB_KIND_BLACK_BOX, 0, ports_free)
CDB_CLASS_INFO(info_boundary_port, "CDB_ATOM_BOUNDARY_PORT", 0, 364, NO_WYS, CDB_KIND_BOUNDARY_PORT, 0, ports_free)
CDB_CLASS_INFO(info_blv_ec, "CDB_ATOM_BLV_EC", 6, 299, 299, CDB_KIND_RAM, 0, ports_ram)
CDB_CLASS_INFO(info_poma_ec, "CDB_ATOM_POMA_EC", 12, 277, 277, CDB_KIND_RAM, 0, ports_ram)
CDB_CLASS_INFO(info_tov_ec, "CDB_ATOM_TOVANEII_EC", 13, 313, 313, CDB_KIND_RAM, 0, ports_ram)
CDB_CLASS_INFO(info_nqb_ec, "CDB_ATOM_NQB_EC", 45, 185, 185, CDB_KIND_RAM, 0, ports_ram)
CDB_CLASS_INFO(info_vexan_ec, "CDB_ATOM_VEXAN_EC", 46, 252, 252, CDB_KIND_RAM, 0, ports_ram)
CDB_CLASS_INFO(info_ksm_ec, "CDB_ATOM_KSM_EC", 51, 15, 15, CDB_KIND_RAM, 0, ports_ram)
CDB_CLASS_INFO(info_pv_ram, "CDB_ATOM_PELLONV_RAM", 43, 226, 226, CDB_KIND_RAM, 0, ports_ram)
CDB_CLASS_INFO(info_mac_mult, "CDB_ATOM_MAC_MULT", 0, 409, NO_WYS, CDB_KIND_MAC_MULT, 0, ports_mac_mult)
CDB_CLASS_INFO(info_mac_out, "CDB_ATOM_MAC_OUT", 0, 410, NO_WYS, CDB_KIND_MAC_OUT, 0, ports_mac_out)

#undef CDB_CLASS_INFO

}  // namespace

// ---------------------------------------------------------------------------
// Family properties
// ---------------------------------------------------------------------------

int cdb_family_lut_inputs(int family) {
    // A family not listed has no known LUT size and answers 0, which callers can use as a test for
    // an unsupported family.
    switch (family) {
    case CDB_FAMILY_POMA:
    case CDB_FAMILY_POMA_II:
    case CDB_FAMILY_TOVANEII:
    case CDB_FAMILY_KSM: return 4;
    case CDB_FAMILY_BLV:
    case CDB_FAMILY_DORREL:
    case CDB_FAMILY_GALDRIC:
    case CDB_FAMILY_PELLONV:
    case CDB_FAMILY_NQB:
    case CDB_FAMILY_VEXAN: return 6;
    default: return 0;
    }
}

// This cannot be derived from the LUT size: CDB_FAMILY_DORREL has 6-input LUTs too, yet it is not
// in the list and keeps the natural order.
bool cdb_family_lutmask_mirrored(int family) {
    return family == CDB_FAMILY_BLV || family == CDB_FAMILY_GALDRIC || family == CDB_FAMILY_PELLONV ||
           family == CDB_FAMILY_NQB || family == CDB_FAMILY_VEXAN;
}

// The plain complement of the mirrored test, so an unknown family answers true.
bool cdb_family_lut_polarity(int family) { return !cdb_family_lutmask_mirrored(family); }

// Gives 8 for the mirrored families and 0 for all others, including the 6-input CDB_FAMILY_DORREL
// and unknown families.
int cdb_family_ale_data_sources(int family) { return cdb_family_lutmask_mirrored(family) ? 8 : 0; }

// Appends the distinct drivers of the first `count` data inputs in port order. What the vector
// already holds is kept and also counts as seen, so calls for several nodes gather the union of
// their sources. With A and C driven by X and B by Y, a count of 3 adds X and then Y.
void cdb_add_data_input_sources(const CDB_ATOM_NODE* node, int count, std::vector<const CDB_ATOM_OTERM*>* sources) {
    if (!node || !sources) return;
    for (int k = 0; k < count; ++k) {
        // Steps through the port types by adding to DB_DATA_A, which relies on the data ports
        // having consecutive values. Only the term with index 0 of each port is looked at.
        const CDB_ATOM_ITERM* term = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + k), 0);
        // Missing terms, unconnected terms and terms without a source all end up as null and are
        // skipped.
        const CDB_ATOM_OTERM* source = term && term->is_connected() ? term->get_source() : nullptr;
        if (source && std::find(sources->begin(), sources->end(), source) == sources->end())
            sources->push_back(source);
    }
}

// Maps an input port to the output port type that makes it observable, by adding a fixed base:
// input port 5 becomes DB_OBSERVABLE_OUTPUT_BASE + 5. The result DB_MAX_OUTPUT_PORT_TYPE means
// there is none.
DB_OUTPUT_PORT_TYPE cdb_get_observable_port_type(DB_INPUT_PORT_TYPE port) {
    // The range from the base to the end of the output enumeration limits how many inputs can be
    // mapped. Without this test a larger port would yield a value past the enumeration.
    if (port < 0 || port >= DB_MAX_OUTPUT_PORT_TYPE - DB_OBSERVABLE_OUTPUT_BASE) return DB_MAX_OUTPUT_PORT_TYPE;
    return DB_OUTPUT_PORT_TYPE(DB_OBSERVABLE_OUTPUT_BASE + port);
}

bool cdb_is_observable_port_type(DB_OUTPUT_PORT_TYPE port) {
    return port >= DB_OBSERVABLE_OUTPUT_BASE && port < DB_MAX_OUTPUT_PORT_TYPE;
}

// The inverse of cdb_get_observable_port_type: DB_OBSERVABLE_OUTPUT_BASE + 5 gives input port 5
// again. An ordinary output port gives DB_MAX_INPUT_PORT_TYPE as the mark for none.
DB_INPUT_PORT_TYPE cdb_get_observed_port_type(DB_OUTPUT_PORT_TYPE port) {
    return cdb_is_observable_port_type(port) ? DB_INPUT_PORT_TYPE(port - DB_OBSERVABLE_OUTPUT_BASE)
                                             : DB_MAX_INPUT_PORT_TYPE;
}

// ---------------------------------------------------------------------------
// Constructors
// ---------------------------------------------------------------------------

CDB_ATOM_BLV_LCELL_COMB::CDB_ATOM_BLV_LCELL_COMB(bool) : CDB_ATOM_NODE(info_blv_comb()) {}
// The unnamed bool that some of these constructors take has no effect. What an atom is depends
// only on the record it hands to the base class.
CDB_ATOM_BLV_LCELL_FF::CDB_ATOM_BLV_LCELL_FF(bool) : CDB_ATOM_NODE(info_blv_ff()) {}
CDB_ATOM_POMA_LCELL_COMB::CDB_ATOM_POMA_LCELL_COMB(bool) : CDB_ATOM_NODE(info_poma_comb()) {}
CDB_ATOM_POMA_FF::CDB_ATOM_POMA_FF() : CDB_ATOM_NODE(info_poma_ff()) {}
CDB_ATOM_TOVANEII_LCELL_COMB::CDB_ATOM_TOVANEII_LCELL_COMB(bool) : CDB_ATOM_NODE(info_tov_comb()) {}
CDB_ATOM_TOVANEII_LCELL_FF::CDB_ATOM_TOVANEII_LCELL_FF() : CDB_ATOM_NODE(info_tov_ff()) {}
CDB_ATOM_DORREL_LCELL_COMB::CDB_ATOM_DORREL_LCELL_COMB(bool) : CDB_ATOM_NODE(info_dor_comb()) {}
CDB_ATOM_DORREL_LCELL_FF::CDB_ATOM_DORREL_LCELL_FF(bool) : CDB_ATOM_NODE(info_dor_ff()) {}
// Gives the class record without an atom at hand; it is the same object the constructor passes on.
const CDB_ATOM_CLASS_INFO& CDB_ATOM_BLV_LCELL_COMB::class_info() { return info_blv_comb(); }
const CDB_ATOM_CLASS_INFO& CDB_ATOM_BLV_LCELL_FF::class_info() { return info_blv_ff(); }
const CDB_ATOM_CLASS_INFO& CDB_ATOM_DORREL_LCELL_COMB::class_info() { return info_dor_comb(); }
const CDB_ATOM_CLASS_INFO& CDB_ATOM_DORREL_LCELL_FF::class_info() { return info_dor_ff(); }
CDB_ATOM_DORREL_LCELL_HSADDER::CDB_ATOM_DORREL_LCELL_HSADDER(bool) : CDB_ATOM_NODE(info_dor_hsadder()) {}
CDB_ATOM_GALDRIC_FF::CDB_ATOM_GALDRIC_FF() : CDB_ATOM_NODE(info_galdric_ff()) {}
CDB_ATOM_NQB_LCELL_COMB::CDB_ATOM_NQB_LCELL_COMB(bool) : CDB_ATOM_NODE(info_nqb_comb()) {}
CDB_ATOM_NQB_FF::CDB_ATOM_NQB_FF() : CDB_ATOM_NODE(info_nqb_ff()) {}
CDB_ATOM_VEXAN_LCELL_COMB::CDB_ATOM_VEXAN_LCELL_COMB(bool) : CDB_ATOM_NODE(info_vexan_comb()) {}
CDB_ATOM_VEXAN_FF::CDB_ATOM_VEXAN_FF() : CDB_ATOM_NODE(info_vexan_ff()) {}
CDB_ATOM_PELLONV_LCELL_COMB::CDB_ATOM_PELLONV_LCELL_COMB() : CDB_ATOM_NODE(info_pv_comb()) {}
CDB_ATOM_PELLONV_FF::CDB_ATOM_PELLONV_FF() : CDB_ATOM_NODE(info_pv_ff()) {}
CDB_ATOM_PIN::CDB_ATOM_PIN() : CDB_ATOM_NODE(info_pin()) {}
// Goes through the pin constructor that takes a record, so the atom is a CDB_ATOM_PIN in the type
// system but reports its own class name, family and type. The clock buffers of the families do the
// same with CDB_ATOM_CLKBUF.
CDB_ATOM_BLV_IO::CDB_ATOM_BLV_IO() : CDB_ATOM_PIN(info_blv_io()) {}
CDB_ATOM_DORREL_IO::CDB_ATOM_DORREL_IO() : CDB_ATOM_PIN(info_dor_io()) {}
CDB_ATOM_CLKBUF::CDB_ATOM_CLKBUF() : CDB_ATOM_NODE(info_clkbuf()) {}
CDB_ATOM_BLV_CLKBUF::CDB_ATOM_BLV_CLKBUF() : CDB_ATOM_CLKBUF(info_blv_clkbuf()) {}
CDB_ATOM_DORREL_CLKBUF::CDB_ATOM_DORREL_CLKBUF() : CDB_ATOM_CLKBUF(info_dor_clkbuf()) {}
CDB_ATOM_PLL::CDB_ATOM_PLL() : CDB_ATOM_NODE(info_pll()) {}
CDB_ATOM_OBUF::CDB_ATOM_OBUF() : CDB_ATOM_NODE(info_obuf()) {}
CDB_ATOM_DDIO_OE::CDB_ATOM_DDIO_OE() : CDB_ATOM_NODE(info_ddio_oe()) {}
CDB_ATOM_DDIO_OUT::CDB_ATOM_DDIO_OUT() : CDB_ATOM_NODE(info_ddio_out()) {}
CDB_ATOM_DELAY_CHAIN::CDB_ATOM_DELAY_CHAIN() : CDB_ATOM_NODE(info_delay_chain()) {}
CDB_ATOM_CONTROL_REG::CDB_ATOM_CONTROL_REG() : CDB_ATOM_NODE(info_control_reg()) {}
CDB_ATOM_OUTPUT_PHASE_ALIGNMENT::CDB_ATOM_OUTPUT_PHASE_ALIGNMENT() : CDB_ATOM_NODE(info_opa()) {}
// All black boxes share one class record; the model string is what tells them apart.
CDB_ATOM_BLACK_BOX::CDB_ATOM_BLACK_BOX(const std::string& model) : CDB_ATOM_NODE(info_black_box()), m_model(model) {}
CDB_ATOM_BOUNDARY_PORT::CDB_ATOM_BOUNDARY_PORT() : CDB_ATOM_NODE(info_boundary_port()) {}
CDB_ATOM_MAC_MULT::CDB_ATOM_MAC_MULT() : CDB_ATOM_MAC(info_mac_mult()) {}
CDB_ATOM_MAC_OUT::CDB_ATOM_MAC_OUT() : CDB_ATOM_MAC(info_mac_out()) {}

// In all RAM constructors the first flag set belongs to port A and the second to port B. The
// classes differ only in the record they pass.
CDB_ATOM_BLV_EC::CDB_ATOM_BLV_EC(HDB_INSTANCE_NAME* name, const std::string& text, const CDB_RAM_FLAG_SET& flags,
                                 const CDB_RAM_FLAG_SET& flags2)
    : CDB_ATOM_RAM(info_blv_ec(), name, text, flags, flags2) {}
CDB_ATOM_POMA_EC::CDB_ATOM_POMA_EC(HDB_INSTANCE_NAME* name, const std::string& text, const CDB_RAM_FLAG_SET& flags,
                                   const CDB_RAM_FLAG_SET& flags2)
    : CDB_ATOM_RAM(info_poma_ec(), name, text, flags, flags2) {}
// Takes an extra bool before the flag sets, which is ignored; mind the position when calling it
// like the other RAM constructors.
CDB_ATOM_TOVANEII_EC::CDB_ATOM_TOVANEII_EC(HDB_INSTANCE_NAME* name, const std::string& text, bool,
                                           const CDB_RAM_FLAG_SET& flags, const CDB_RAM_FLAG_SET& flags2)
    : CDB_ATOM_RAM(info_tov_ec(), name, text, flags, flags2) {}
CDB_ATOM_NQB_EC::CDB_ATOM_NQB_EC(HDB_INSTANCE_NAME* name, const std::string& text, const CDB_RAM_FLAG_SET& flags,
                                 const CDB_RAM_FLAG_SET& flags2)
    : CDB_ATOM_RAM(info_nqb_ec(), name, text, flags, flags2) {}
CDB_ATOM_VEXAN_EC::CDB_ATOM_VEXAN_EC(HDB_INSTANCE_NAME* name, const std::string& text, const CDB_RAM_FLAG_SET& flags,
                                     const CDB_RAM_FLAG_SET& flags2)
    : CDB_ATOM_RAM(info_vexan_ec(), name, text, flags, flags2) {}
CDB_ATOM_KSM_EC::CDB_ATOM_KSM_EC(HDB_INSTANCE_NAME* ram_name, const std::string& text, const CDB_RAM_FLAG_SET& flags,
                                 const CDB_RAM_FLAG_SET& flags2)
    : CDB_ATOM_RAM(info_ksm_ec(), ram_name, text, flags, flags2) {}
CDB_ATOM_PELLONV_RAM::CDB_ATOM_PELLONV_RAM(HDB_INSTANCE_NAME* name, const std::string& text,
                                           const CDB_RAM_FLAG_SET& flags, const CDB_RAM_FLAG_SET& flags2)
    : CDB_ATOM_RAM(info_pv_ram(), name, text, flags, flags2) {}

// ---------------------------------------------------------------------------
// Creation by family and by class name
// ---------------------------------------------------------------------------

namespace {

using ATOM_MAKER = CDB_ATOM_NODE::CLASS_MAKER;

// Makes a creation function for one class. No constructor arguments are passed, so a class listed
// below must be constructible without any.
template <class T>
ATOM_MAKER maker() {
    return []() -> CDB_ATOM_NODE* { return mem_new_wrapper<T>(__FILE__); };
}

// The one list that decides which classes can be created by name: a class left out of it has no
// maker, and create_node cannot build it either. The map is built on first use and never changes
// afterwards.
const std::map<std::string, ATOM_MAKER>& class_makers() {
    static const std::map<std::string, ATOM_MAKER> makers = {
        {"CDB_ATOM_BLV_LCELL_COMB", maker<CDB_ATOM_BLV_LCELL_COMB>()},
        {"CDB_ATOM_BLV_LCELL_FF", maker<CDB_ATOM_BLV_LCELL_FF>()},
        {"CDB_ATOM_POMA_LCELL_COMB", maker<CDB_ATOM_POMA_LCELL_COMB>()},
        {"CDB_ATOM_POMA_FF", maker<CDB_ATOM_POMA_FF>()},
        {"CDB_ATOM_TOVANEII_LCELL_COMB", maker<CDB_ATOM_TOVANEII_LCELL_COMB>()},
        {"CDB_ATOM_TOVANEII_LCELL_FF", maker<CDB_ATOM_TOVANEII_LCELL_FF>()},
        {"CDB_ATOM_DORREL_LCELL_COMB", maker<CDB_ATOM_DORREL_LCELL_COMB>()},
        {"CDB_ATOM_DORREL_LCELL_FF", maker<CDB_ATOM_DORREL_LCELL_FF>()},
        {"CDB_ATOM_DORREL_LCELL_HSADDER", maker<CDB_ATOM_DORREL_LCELL_HSADDER>()},
        {"CDB_ATOM_GALDRIC_FF", maker<CDB_ATOM_GALDRIC_FF>()},
        {"CDB_ATOM_NQB_LCELL_COMB", maker<CDB_ATOM_NQB_LCELL_COMB>()},
        {"CDB_ATOM_NQB_FF", maker<CDB_ATOM_NQB_FF>()},
        {"CDB_ATOM_VEXAN_LCELL_COMB", maker<CDB_ATOM_VEXAN_LCELL_COMB>()},
        {"CDB_ATOM_VEXAN_FF", maker<CDB_ATOM_VEXAN_FF>()},
        {"CDB_ATOM_PELLONV_LCELL_COMB", maker<CDB_ATOM_PELLONV_LCELL_COMB>()},
        {"CDB_ATOM_PELLONV_FF", maker<CDB_ATOM_PELLONV_FF>()},
        {"CDB_ATOM_KSM_LCELL", maker<CDB_ATOM_KSM_LCELL>()},
        {"CDB_ATOM_PIN", maker<CDB_ATOM_PIN>()},
        {"CDB_ATOM_BLV_IO", maker<CDB_ATOM_BLV_IO>()},
        {"CDB_ATOM_DORREL_IO", maker<CDB_ATOM_DORREL_IO>()},
        {"CDB_ATOM_CLKBUF", maker<CDB_ATOM_CLKBUF>()},
        {"CDB_ATOM_BLV_CLKBUF", maker<CDB_ATOM_BLV_CLKBUF>()},
        {"CDB_ATOM_DORREL_CLKBUF", maker<CDB_ATOM_DORREL_CLKBUF>()},
        {"CDB_ATOM_PLL", maker<CDB_ATOM_PLL>()},
        {"CDB_ATOM_OBUF", maker<CDB_ATOM_OBUF>()},
        {"CDB_ATOM_DDIO_OE", maker<CDB_ATOM_DDIO_OE>()},
        {"CDB_ATOM_DDIO_OUT", maker<CDB_ATOM_DDIO_OUT>()},
        {"CDB_ATOM_DELAY_CHAIN", maker<CDB_ATOM_DELAY_CHAIN>()},
        {"CDB_ATOM_CONTROL_REG", maker<CDB_ATOM_CONTROL_REG>()},
        {"CDB_ATOM_OUTPUT_PHASE_ALIGNMENT", maker<CDB_ATOM_OUTPUT_PHASE_ALIGNMENT>()},
        {"CDB_ATOM_BLACK_BOX", maker<CDB_ATOM_BLACK_BOX>()},
        {"CDB_ATOM_BOUNDARY_PORT", maker<CDB_ATOM_BOUNDARY_PORT>()},
        {"CDB_ATOM_BLV_EC", maker<CDB_ATOM_BLV_EC>()},
        {"CDB_ATOM_POMA_EC", maker<CDB_ATOM_POMA_EC>()},
        {"CDB_ATOM_TOVANEII_EC", maker<CDB_ATOM_TOVANEII_EC>()},
        {"CDB_ATOM_NQB_EC", maker<CDB_ATOM_NQB_EC>()},
        {"CDB_ATOM_VEXAN_EC", maker<CDB_ATOM_VEXAN_EC>()},
        {"CDB_ATOM_KSM_EC", maker<CDB_ATOM_KSM_EC>()},
        {"CDB_ATOM_PELLONV_RAM", maker<CDB_ATOM_PELLONV_RAM>()},
        {"CDB_ATOM_MAC_MULT", maker<CDB_ATOM_MAC_MULT>()},
        {"CDB_ATOM_MAC_OUT", maker<CDB_ATOM_MAC_OUT>()},
    };
    return makers;
}

}  // namespace

// Null for an unknown name. A caller that creates many atoms of one class can keep the maker and
// save the lookup.
CDB_ATOM_NODE::CLASS_MAKER CDB_ATOM_NODE::find_class_maker(const std::string& class_name) {
    const auto& makers = class_makers();
    auto it = makers.find(class_name);
    return it == makers.end() ? nullptr : it->second;
}

CDB_ATOM_NODE* CDB_ATOM_NODE::create_by_class_name(const std::string& class_name) {
    const CLASS_MAKER make = find_class_maker(class_name);
    return make ? make() : nullptr;
}

// The names come out in the sort order of the map, not in the order they are listed above.
std::vector<std::string> CDB_ATOM_NODE::get_class_names() {
    std::vector<std::string> out;
    for (const auto& e : class_makers()) out.push_back(e.first);
    return out;
}

// Picks a class name by family and kind and leaves the construction to create_by_class_name. The
// two bool parameters are not used. Null means that the family is unknown or has no class for the
// kind.
CDB_ATOM_NODE* CDB_ATOM_NODE::create_node(int family, CDB_ATOM_BASIC_TYPE kind, bool, bool) {
    struct FAMILY_CLASSES {
        const char* comb;
        const char* ff;
        const char* ram;
    };
    // Rows may borrow classes of another family: CDB_FAMILY_POMA_II uses those of CDB_FAMILY_POMA,
    // and CDB_FAMILY_GALDRIC has its own register but the LUT cell and RAM of CDB_FAMILY_NQB. An
    // atom's class family can therefore differ from the family asked for. CDB_FAMILY_KSM names one
    // class for both LUT and register.
    static const std::map<int, FAMILY_CLASSES> classes = {
        {CDB_FAMILY_BLV, {"CDB_ATOM_BLV_LCELL_COMB", "CDB_ATOM_BLV_LCELL_FF", "CDB_ATOM_BLV_EC"}},
        {CDB_FAMILY_POMA, {"CDB_ATOM_POMA_LCELL_COMB", "CDB_ATOM_POMA_FF", "CDB_ATOM_POMA_EC"}},
        {CDB_FAMILY_POMA_II, {"CDB_ATOM_POMA_LCELL_COMB", "CDB_ATOM_POMA_FF", "CDB_ATOM_POMA_EC"}},
        {CDB_FAMILY_TOVANEII, {"CDB_ATOM_TOVANEII_LCELL_COMB", "CDB_ATOM_TOVANEII_LCELL_FF", "CDB_ATOM_TOVANEII_EC"}},
        {CDB_FAMILY_DORREL, {"CDB_ATOM_DORREL_LCELL_COMB", "CDB_ATOM_DORREL_LCELL_FF", nullptr}},
        {CDB_FAMILY_GALDRIC, {"CDB_ATOM_NQB_LCELL_COMB", "CDB_ATOM_GALDRIC_FF", "CDB_ATOM_NQB_EC"}},
        {CDB_FAMILY_PELLONV, {"CDB_ATOM_PELLONV_LCELL_COMB", "CDB_ATOM_PELLONV_FF", "CDB_ATOM_PELLONV_RAM"}},
        {CDB_FAMILY_NQB, {"CDB_ATOM_NQB_LCELL_COMB", "CDB_ATOM_NQB_FF", "CDB_ATOM_NQB_EC"}},
        {CDB_FAMILY_VEXAN, {"CDB_ATOM_VEXAN_LCELL_COMB", "CDB_ATOM_VEXAN_FF", "CDB_ATOM_VEXAN_EC"}},
        {CDB_FAMILY_KSM, {"CDB_ATOM_KSM_LCELL", "CDB_ATOM_KSM_LCELL", "CDB_ATOM_KSM_EC"}},
    };
    auto it = classes.find(family);
    if (it == classes.end()) return nullptr;
    // Stays null for a kind the switch does not know, which then gives the same result as a null
    // entry in the table.
    const char* cls = nullptr;
    switch (kind) {
    case CDB_ATOM_BASIC_COMB: cls = it->second.comb; break;
    case CDB_ATOM_BASIC_REGISTER: cls = it->second.ff; break;
    case CDB_ATOM_BASIC_RAM: cls = it->second.ram; break;
    }
    // A null class name, such as the RAM entry of CDB_FAMILY_DORREL, must not reach
    // create_by_class_name, whose std::string parameter cannot be made from a null pointer.
    return cls ? create_by_class_name(cls) : nullptr;
}

// ---------------------------------------------------------------------------
// Kesmin logic element
// ---------------------------------------------------------------------------

CDB_ATOM_KSM_LCELL::CDB_ATOM_KSM_LCELL(CDB_LCELL_MODE_ENUM mode) : CDB_ATOM_NODE(info_ksm()), m_mode(mode) {}

// Besides storing the mask, keeps the bit CDB_ATOM_BIT_DATAC_IS_CIN in step with the flag. The bit
// is cleared as well as set, so a later mask with a false flag undoes an earlier true one.
void CDB_ATOM_KSM_LCELL::set_lutmask(const CDB_LUTMASK& mask, bool flag) {
    CDB_ATOM_NODE::set_lutmask(mask, flag);
    if (flag)
        set_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
    else
        clear_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
}

// Marks which output term carries the register's value; null takes the mark away. A term of
// another atom is reported as an internal error and the former mark stays.
void CDB_ATOM_KSM_LCELL::set_register_output(CDB_ATOM_OTERM* oterm) {
    if (oterm && oterm->get_my_node() != this) {
        MSG_INTERNAL_ERROR::report("oterm->get_my_node() == this", "CDB", __FILE__, __LINE__);
        return;
    }
    m_register_oterm = oterm;
}

bool CDB_ATOM_KSM_LCELL::is_output_registered(const CDB_ATOM_OTERM* o) const {
    // The first test matters when no term is marked: a null argument would otherwise equal the
    // null member and count as registered.
    return o && o == m_register_oterm;
}

// Drops the mark together with the term, so that m_register_oterm does not point to a deleted
// object.
void CDB_ATOM_KSM_LCELL::on_output_term_removed(CDB_ATOM_OTERM* o) {
    if (o == m_register_oterm) m_register_oterm = nullptr;
}

// ---------------------------------------------------------------------------
// RAM blocks
// ---------------------------------------------------------------------------

CDB_RAM_FLAG_SET cdb_make_ram_flags(std::initializer_list<int> flags) {
    // Collects a list of flags into a set. Entries equal to CDB_RAM_FLAG_ABSENT are placeholders
    // and are skipped, so callers can pass a fixed-length list with optional flags.
    CDB_RAM_FLAG_SET set;
    for (int f : flags)
        if (f != CDB_RAM_FLAG_ABSENT) set.set_flag(CDB_RAM_FLAG_ENUM(f));
    return set;
}

// Lists the set flags in ascending order. Going through cdb_make_ram_flags and back sorts a list
// and removes duplicates: 3, 1, 3 comes back as 1, 3, provided neither is the absent mark.
std::vector<int> cdb_get_ram_flags(const CDB_RAM_FLAG_SET& flags) {
    std::vector<int> out;
    for (int i = 0; i < int(flags.size()); ++i)
        if (flags.get(i)) out.push_back(i);
    return out;
}

// Compares field by field, the mode flags included. A field added to the struct has to be added
// here too, or two differing settings would compare equal.
bool CDB_RAM_PORT_SETTINGS::operator==(const CDB_RAM_PORT_SETTINGS& o) const {
    return logical_depth == o.logical_depth && logical_width == o.logical_width && address_width == o.address_width &&
           first_address == o.first_address && last_address == o.last_address &&
           first_bit_number == o.first_bit_number && data_width == o.data_width &&
           data_width_mode == o.data_width_mode && physical_clock == o.physical_clock &&
           physical_clear == o.physical_clear && physical_enable == o.physical_enable &&
           physical_address_clock == o.physical_address_clock &&
           physical_address_clear == o.physical_address_clear && mode == o.mode;
}

CDB_ATOM_RAM::CDB_ATOM_RAM(const CDB_ATOM_CLASS_INFO& info, HDB_INSTANCE_NAME* name, const std::string& text,
                           const CDB_RAM_FLAG_SET& flags, const CDB_RAM_FLAG_SET& flags2)
    : CDB_ATOM_NODE(info), m_logical_name(name), m_text(text) {
    // The one name given serves twice, as the logical name of the memory and as the instance name
    // of the atom.
    set_instance_name(name);
    m_ports[0].mode = flags;
    m_ports[1].mode = flags2;
}

// The common way to writable port settings. A bad port is reported and gives null, so each setter
// built on it tests the pointer and changes nothing in that case.
CDB_RAM_PORT_SETTINGS* CDB_ATOM_RAM::port_rw(CDB_RAM_PORT_ENUM port) {
    if (port < 0 || port >= NUM_PORTS) {
        MSG_INTERNAL_ERROR::report("port == CDB_RAM_PORT_A || port == CDB_RAM_PORT_B", "CDB", __FILE__, __LINE__);
        return nullptr;
    }
    return &m_ports[port];
}

// Must return a reference even for a bad port, so after the report it falls back to port A. The
// readers ram_mode_is and get_ram_flags inherit this fallback, whereas the setters do nothing.
const CDB_RAM_PORT_SETTINGS& CDB_ATOM_RAM::get_port_settings(CDB_RAM_PORT_ENUM port) const {
    if (port < 0 || port >= NUM_PORTS) {
        MSG_INTERNAL_ERROR::report("port == CDB_RAM_PORT_A || port == CDB_RAM_PORT_B", "CDB", __FILE__, __LINE__);
        return m_ports[0];
    }
    return m_ports[port];
}

void CDB_ATOM_RAM::set_port_settings(CDB_RAM_PORT_ENUM port, const CDB_RAM_PORT_SETTINGS& s) {
    if (CDB_RAM_PORT_SETTINGS* p = port_rw(port)) *p = s;
}

bool CDB_ATOM_RAM::ram_mode_is(CDB_RAM_FLAG_ENUM flag, CDB_RAM_PORT_ENUM port) const {
    return get_port_settings(port).mode.is_set(flag);
}

// Switches one flag and leaves the others as they are; set_ram_flags replaces the whole set of the
// port.
void CDB_ATOM_RAM::set_ram_mode(CDB_RAM_FLAG_ENUM flag, CDB_RAM_PORT_ENUM port, bool on) {
    if (CDB_RAM_PORT_SETTINGS* p = port_rw(port)) p->mode.set_flag(flag, on);
}

const CDB_RAM_FLAG_SET& CDB_ATOM_RAM::get_ram_flags(CDB_RAM_PORT_ENUM port) const {
    return get_port_settings(port).mode;
}

void CDB_ATOM_RAM::set_ram_flags(CDB_RAM_PORT_ENUM port, const CDB_RAM_FLAG_SET& flags) {
    if (CDB_RAM_PORT_SETTINGS* p = port_rw(port)) p->mode = flags;
}

// Defines a setter for one integer field of a port's settings. The value is stored as given,
// without a range check, and a bad port is handled by port_rw.
#define CDB_RAM_PORT_SETTER(fn, field)                                   \
    void CDB_ATOM_RAM::fn(int v, CDB_RAM_PORT_ENUM port) {               \
        if (CDB_RAM_PORT_SETTINGS* p = port_rw(port)) p->field = v;      \
    }
// The first name is the method, the second the struct field; they differ for the physical port
// setters, where set_physical_port_clock writes physical_clock.
CDB_RAM_PORT_SETTER(set_logical_depth, logical_depth)
CDB_RAM_PORT_SETTER(set_logical_width, logical_width)
CDB_RAM_PORT_SETTER(set_address_width, address_width)
CDB_RAM_PORT_SETTER(set_first_address, first_address)
CDB_RAM_PORT_SETTER(set_last_address, last_address)
CDB_RAM_PORT_SETTER(set_first_bit_number, first_bit_number)
CDB_RAM_PORT_SETTER(set_data_width, data_width)
CDB_RAM_PORT_SETTER(set_data_width_mode, data_width_mode)
CDB_RAM_PORT_SETTER(set_physical_port_clock, physical_clock)
CDB_RAM_PORT_SETTER(set_physical_port_clear, physical_clear)
CDB_RAM_PORT_SETTER(set_physical_port_enable, physical_enable)
CDB_RAM_PORT_SETTER(set_physical_port_address_clock, physical_address_clock)
CDB_RAM_PORT_SETTER(set_physical_port_address_clear, physical_address_clear)
#undef CDB_RAM_PORT_SETTER

void CDB_ATOM_RAM::set_slice_info(const CDB_ATOM_OTERM* oterm, const CDB_RAM_SLICE_INFO& info) {
    if (!oterm) {
        MSG_INTERNAL_ERROR::report("oterm", "CDB", __FILE__, __LINE__);
        return;
    }
    // Keyed by port type and index rather than by the term's address, so the information remains
    // reachable when a term is replaced by one with the same port and index. Setting it again
    // overwrites the earlier entry.
    m_slices[{oterm->get_port_type(), oterm->get_index()}] = info;
}

// Null when the term is null or has no slice information. The pointer leads into the atom's own
// map, so it must not outlive the atom; setting other slices does not move it.
const CDB_RAM_SLICE_INFO* CDB_ATOM_RAM::get_slice_info(const CDB_ATOM_OTERM* oterm) const {
    if (!oterm) return nullptr;
    auto it = m_slices.find({oterm->get_port_type(), oterm->get_index()});
    return it == m_slices.end() ? nullptr : &it->second;
}

void CDB_ATOM_RAM::on_reconfig(CDB_RECONFIG_INFO* info) {
    // Keeps a private copy, so the caller's object need not live on. A null argument leaves an
    // earlier copy in place.
    if (info) m_reconfig = std::make_unique<CDB_RECONFIG_INFO>(*info);
}

// Terms of other atoms are answered with false, since the port flags consulted below describe this
// block only.
bool CDB_ATOM_RAM::is_output_registered(const CDB_ATOM_OTERM* o) const {
    if (!o || o->get_my_node() != this) return false;
    // Observable outputs count as registered whatever the mode of the ports says.
    if (cdb_is_observable_port_type(o->get_port_type())) return true;
    // Each data output follows the flag of its own port, so port A can be registered while port B
    // is not. Any other output port counts as unregistered.
    if (o->get_port_type() == DB_RAM_DATA_OUT_A) return ram_mode_is(CDB_RAM_FLAG_REGISTERED_OUTPUT, CDB_RAM_PORT_A);
    if (o->get_port_type() == DB_RAM_DATA_OUT_B) return ram_mode_is(CDB_RAM_FLAG_REGISTERED_OUTPUT, CDB_RAM_PORT_B);
    return false;
}

// Sets on an existing atom what the RAM constructor takes as arguments: both names, the text and
// the flags of ports A and B. Depths, widths and the other port settings keep their values, and
// the first parameter is not used.
void CDB_ATOM_PELLONV_RAM::set_user_parameters(CDB_SGATE_WYSIWYG_RAM_BLOCK*, HDB_INSTANCE_NAME* name,
                                               const std::string& text, const CDB_RAM_FLAG_SET& flags,
                                               const CDB_RAM_FLAG_SET& flags2) {
    set_logical_name(name);
    set_instance_name(name);
    set_text(text);
    set_ram_flags(CDB_RAM_PORT_A, flags);
    set_ram_flags(CDB_RAM_PORT_B, flags2);
}

// ---------------------------------------------------------------------------
// MAC blocks
// ---------------------------------------------------------------------------

CDB_PORT_REG_INFO CDB_ATOM_MAC::get_input_port_info(DB_INPUT_PORT_TYPE port) const {
    // A port nobody has set answers with a default-constructed record. The lookup uses find, so
    // asking does not add an entry.
    auto it = m_inputs.find(port);
    return it == m_inputs.end() ? CDB_PORT_REG_INFO() : it->second;
}

CDB_PORT_REG_INFO CDB_ATOM_MAC::get_output_port_info(DB_OUTPUT_PORT_TYPE port) const {
    auto it = m_outputs.find(port);
    return it == m_outputs.end() ? CDB_PORT_REG_INFO() : it->second;
}

// The output block has four data ports and the multiplier two, in line with their port sets.
std::vector<DB_INPUT_PORT_TYPE> CDB_ATOM_MAC::get_data_input_ports() const {
    if (is_mac_out()) return {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D};
    return {DB_DATA_A, DB_DATA_B};
}

// Follows the same pattern as the RAM blocks: false for terms of other atoms, true for observable
// outputs, and for the rest the register setting of the term's port type, so all indexes of one
// port share one answer.
bool CDB_ATOM_MAC::is_output_registered(const CDB_ATOM_OTERM* o) const {
    if (!o || o->get_my_node() != this) return false;
    if (cdb_is_observable_port_type(o->get_port_type())) return true;
    return is_output_port_registered(o->get_port_type());
}
