// The table timing model.
#include "suite/csu/csu.h"

#include <algorithm>

#include "suite/cdb/cdb.h"
#include "suite/msg/msg.h"

namespace {

// Ties a family number to the atom types of its LUT cell and its register, the two types that
// build_table puts into the record keys.
struct FAMILY_TYPES {
    int family;
    CDB_ATOM_TYPE comb;
    CDB_ATOM_TYPE ff;
};

// A family absent from this list makes initialize return false. KSM gives the same atom type for
// both roles, so its LUT and register records differ by usage alone: DB_COMB_OUT against
// DB_REG_OUT as source.
const FAMILY_TYPES FAMILY_TABLE[] = {
    {CDB_FAMILY_BLV, CDB_ATOM_BLV_LCELL_COMB_ENUM, CDB_ATOM_BLV_LCELL_FF_ENUM},
    {CDB_FAMILY_POMA, CDB_ATOM_POMA_LCELL_COMB_ENUM, CDB_ATOM_POMA_FF_ENUM},
    {CDB_FAMILY_POMA_II, CDB_ATOM_POMA_LCELL_COMB_ENUM, CDB_ATOM_POMA_FF_ENUM},
    {CDB_FAMILY_TOVANEII, CDB_ATOM_TOVANEII_LCELL_COMB_ENUM, CDB_ATOM_TOVANEII_LCELL_FF_ENUM},
    {CDB_FAMILY_DORREL, CDB_ATOM_DORREL_LCELL_COMB_ENUM, CDB_ATOM_DORREL_LCELL_FF_ENUM},
    {CDB_FAMILY_GALDRIC, CDB_ATOM_NQB_LCELL_COMB_ENUM, CDB_ATOM_GALDRIC_FF_ENUM},
    {CDB_FAMILY_PELLONV, CDB_ATOM_PELLONV_LCELL_COMB_ENUM, CDB_ATOM_PELLONV_FF_ENUM},
    {CDB_FAMILY_NQB, CDB_ATOM_NQB_LCELL_COMB_ENUM, CDB_ATOM_NQB_FF_ENUM},
    {CDB_FAMILY_VEXAN, CDB_ATOM_VEXAN_LCELL_COMB_ENUM, CDB_ATOM_VEXAN_FF_ENUM},
    {CDB_FAMILY_KSM, CDB_ATOM_KSM_LCELL_ENUM, CDB_ATOM_KSM_LCELL_ENUM},
};

// Linear search. The result points into the static table, so it stays valid for the whole run;
// null marks an unknown family and callers have to test for it.
const FAMILY_TYPES* family_types(int family) {
    for (const FAMILY_TYPES& f : FAMILY_TABLE)
        if (f.family == family) return &f;
    return nullptr;
}

// Registers of these families that the BLIF importer or the engine makes carry
// the register setting 390 as their atom type instead of the family's
// register type; the table knows them by the family's register type.
bool family_registers_take_setting_390(int family) {
    return family == CDB_FAMILY_POMA || family == CDB_FAMILY_POMA_II || family == CDB_FAMILY_GALDRIC ||
           family == CDB_FAMILY_PELLONV || family == CDB_FAMILY_NQB;
}

// The atom type a connection end is looked up by in the table of `family`.
CDB_ATOM_TYPE table_atom_type(CDB_ATOM_TYPE type, int family) {
    // Other types pass through unchanged. The replacement has to be the register type build_table
    // stored, or get_ic_delay would miss the record: a setting-390 register of CDB_FAMILY_POMA is
    // looked up as CDB_ATOM_POMA_FF_ENUM.
    if (type != CDB_ATOM_REGISTER_390_ENUM || !family_registers_take_setting_390(family)) return type;
    const FAMILY_TYPES* types = family_types(family);
    return types ? types->ff : type;
}

// Atom type used for pins in the table's keys, both as a source and as a sink.
CDB_ATOM_TYPE pin_type(int family) {
    return family == CDB_FAMILY_BLV ? CDB_ATOM_BLV_IO_ENUM : family == CDB_FAMILY_DORREL ? CDB_ATOM_DORREL_IO_ENUM : CDB_ATOM_IO_ENUM;
}

// Besides keying the records, this type lets initialize recognise connections that leave a clock
// buffer.
CDB_ATOM_TYPE clkbuf_type(int family) {
    return family == CDB_FAMILY_BLV ? CDB_ATOM_BLV_CLKBUF_ENUM
                                    : family == CDB_FAMILY_DORREL ? CDB_ATOM_DORREL_CLKBUF_ENUM : CDB_ATOM_CLKBUF_ENUM;
}

// Percentage applied to the base delays in build_table. Family 6 turns 320 ps into (320 * 95 + 50)
// / 100 = 304 ps; an unlisted family keeps the base values.
int scale_of(int family) {
    switch (family) {
        case 6: return 95;
        case 12: case 39: return 110;
        case 13: return 120;
        case 38: case 45: return 90;
        case 43: return 105;
        case 46: return 85;
        case 51: return 130;
        default: return 100;
    }
}

}  // namespace

template <class TYPES>
CSU_TABLE_TIMING_MODEL<TYPES>::CSU_TABLE_TIMING_MODEL() {
    // The generic tables of family 0 are loaded at once, so lookups give delays even before
    // initialize, while is_initialized() still answers false.
    build_table(0);
    m_cells = TDC_DELAY_MODEL::for_family(0);
}

template <class TYPES>
bool CSU_TABLE_TIMING_MODEL<TYPES>::initialize(int base_family, DEV_DEVICE* /*device*/, bool /*third_party_synthesis*/,
                                               bool /*flag2*/, bool /*flag3*/) {
    // Kept apart from m_family, which becomes 0 for an unknown family, so that the caller can
    // still be told.
    bool known = family_types(base_family) != nullptr;
    m_family = known ? base_family : 0;
    build_table(m_family);
    m_cells = TDC_DELAY_MODEL::for_family(m_family);
    // A delay model in force other than the family's built-in one (the
    // unit-delay preset, a delay settings file) gives every delay: its cells,
    // and for every connection kind the interconnect it gives a connection
    // before placement, so that the estimates agree with the analyser's.
    const TDC_DELAY_MODEL* in_force = tdc_get_accessories()->get_delay_model();
    // This has to follow build_table, because it keeps the keys of the records and replaces just
    // their delays. With no model in force the family's own delays stay.
    if (in_force && !in_force->is_builtin()) {
        m_cells = *in_force;
        // The family scale plays no part here. A pin driving a register clock takes the clock
        // network delay because of its sink, while a pin driving a clock buffer takes the nominal
        // interconnect.
        for (CSU_IC_TIMING_DATA& d : m_table)
            d.characteristic_delay = d.m_dst_usage == DB_CLOCK || d.m_src_atom_type == clkbuf_type(m_family)
                                         ? in_force->get_clock_network_delay()
                                         : in_force->get_nominal_interconnect_delay();
        m_default_ic_delay = in_force->get_nominal_interconnect_delay();
    } else {
        // Resets what an earlier initialize may have taken from another delay model.
        m_default_ic_delay = DEFAULT_IC_DELAY;
    }
    // Set for an unknown family too; the return value alone tells the two cases apart.
    m_initialized = true;
    return known;
}

// Records for the usual connection kinds of the family: LUT, register, pin and
// clock-buffer outputs into LUT data pins (each pin its own delay), carry
// inputs, register data, clock and control inputs, pins and clock buffers.
template <class TYPES>
void CSU_TABLE_TIMING_MODEL<TYPES>::build_table(int family) {
    // Lets initialize replace the records made by the constructor or by an earlier call instead of
    // appending to them.
    m_table.clear();
    const FAMILY_TYPES* types = family_types(family);
    // An unknown family borrows the DORREL cell types so that the table still has LUT and register
    // records.
    CDB_ATOM_TYPE comb = types ? types->comb : CDB_ATOM_DORREL_LCELL_COMB_ENUM;
    CDB_ATOM_TYPE ff = types ? types->ff : CDB_ATOM_DORREL_LCELL_FF_ENUM;
    CDB_ATOM_TYPE pin = pin_type(family);
    CDB_ATOM_TYPE clkbuf = clkbuf_type(family);
    int lut_inputs = cdb_family_lut_inputs(family);
    // Without a substitute count the loop below would make no LUT data pin records.
    if (lut_inputs == 0) lut_inputs = 6;
    const int scale = scale_of(family);
    // Adding 50 before the division rounds to the nearest ps: 335 at scale 105 is 351.75 and
    // becomes 352. Records start with m_flags 0.
    auto add = [&](CDB_ATOM_TYPE st, DB_OUTPUT_PORT_TYPE su, CDB_ATOM_TYPE dt, DB_INPUT_PORT_TYPE du, int ps) {
        m_table.push_back({st, su, dt, du, 0, (ps * scale + 50) / 100});
    };
    struct SOURCE {
        CDB_ATOM_TYPE type;
        DB_OUTPUT_PORT_TYPE usage;
        // Added to each base delay of that source before scaling, so a pin into DB_DATA_A costs
        // 320 + 250 = 570 ps at scale 100.
        int extra;
    } sources[] = {{comb, DB_COMB_OUT, 0}, {ff, DB_REG_OUT, 40}, {pin, DB_PIN_OUT, 250}};
    for (const SOURCE& s : sources) {
        // Relies on the data port types being consecutive from DB_DATA_A. Each further pin is 15
        // ps slower: with six inputs, a LUT output into the last one takes 320 + 75 = 395 ps.
        for (int k = 0; k < lut_inputs; ++k) add(s.type, s.usage, comb, DB_INPUT_PORT_TYPE(DB_DATA_A + k), 320 + 15 * k + s.extra);
        add(s.type, s.usage, comb, DB_CARRY_IN, 360 + s.extra);
        add(s.type, s.usage, ff, DB_REGIN, 280 + s.extra);
        add(s.type, s.usage, ff, DB_SYNCH_DATA, 300 + s.extra);
        add(s.type, s.usage, ff, DB_CLOCK_ENABLE, 450 + s.extra);
        add(s.type, s.usage, ff, DB_SYNCH_CLEAR, 470 + s.extra);
        add(s.type, s.usage, ff, DB_CLEAR, 520 + s.extra);
        add(s.type, s.usage, pin, DB_IO_DATAIN, 600 + s.extra);
    }
    // The DB_CARRY_OUT usage keeps this cheap chain hop apart from the 360 ps record for a
    // DB_COMB_OUT source.
    add(comb, DB_CARRY_OUT, comb, DB_CARRY_IN, 40);
    add(pin, DB_PIN_OUT, clkbuf, DB_CLKBUF_IN, 400);
    // Clock inputs have records for clock buffer and pin sources alone. A clock driven by a LUT or
    // register finds none and gets the default delay.
    add(clkbuf, DB_CLKBUF_OUT, ff, DB_CLOCK, 900);
    add(pin, DB_PIN_OUT, ff, DB_CLOCK, 1100);
}

template <class TYPES>
CSU_IC_DELAY_RESULT CSU_TABLE_TIMING_MODEL<TYPES>::get_ic_delay(const CSU_IC_TIMING_ELEMENT& e, void* /*reserved*/) const {
    CSU_IC_DELAY_RESULT r;
    // Both ends are translated, since a setting-390 register can drive a connection as well as
    // receive it. The first record that agrees in all four key fields wins; m_flags is not
    // compared.
    const CDB_ATOM_TYPE src_type = table_atom_type(e.m_src_atom_type, m_family);
    const CDB_ATOM_TYPE dst_type = table_atom_type(e.m_dst_atom_type, m_family);
    for (const CSU_IC_TIMING_DATA& d : m_table) {
        if (d.m_src_atom_type == src_type && d.m_src_usage == e.m_src_usage && d.m_dst_atom_type == dst_type &&
            d.m_dst_usage == e.m_dst_usage) {
            r.m_delay = d.characteristic_delay;
            r.m_from_table = true;
            return r;
        }
    }
    // m_from_table keeps its initial false, which is how a caller recognises the default.
    r.m_delay = m_default_ic_delay;
    return r;
}

template <class TYPES>
CSU_IC_TIMING_DATA* CSU_TABLE_TIMING_MODEL<TYPES>::modify_ic_timing_data(int index) {
    // A changed delay takes effect at the next get_ic_delay. The pointer must not be kept across
    // initialize, which rebuilds the vector.
    if (index < 0 || index >= static_cast<int>(m_table.size())) return nullptr;
    return &m_table[static_cast<size_t>(index)];
}

template <class TYPES>
const CSU_IC_TIMING_DATA* CSU_TABLE_TIMING_MODEL<TYPES>::get_ic_timing_data(int index) const {
    if (index < 0 || index >= static_cast<int>(m_table.size())) return nullptr;
    return &m_table[static_cast<size_t>(index)];
}

template <class TYPES>
int CSU_TABLE_TIMING_MODEL<TYPES>::get_interconnect_delay(ITERM* iterm, bool /*flag*/) {
    // An input without a driver, or an end without an atom, costs 0 rather than the default
    // interconnect delay.
    if (!iterm || !iterm->get_source() || !iterm->get_my_node() || !iterm->get_source()->get_my_node()) return 0;
    CSU_IC_TIMING_ELEMENT e;
    e.m_src_atom_type = iterm->get_source()->get_my_node()->get_atom_type();
    e.m_src_usage = iterm->get_source()->get_any_usage_as();
    e.m_dst_atom_type = iterm->get_my_node()->get_atom_type();
    e.m_dst_usage = iterm->get_any_usage_as();
    return get_ic_delay(e, nullptr).m_delay;
}

template <class TYPES>
int CSU_TABLE_TIMING_MODEL<TYPES>::get_cell_delay(NODE* /*node*/, ITERM* iterm, OTERM* /*oterm*/, OTERM* /*second*/,
                                                  bool /*flag*/) {
    // The input term alone selects the delay; the node and the output terms are ignored.
    return m_cells.get_cell_delay(iterm);
}

template <class TYPES>
int CSU_TABLE_TIMING_MODEL<TYPES>::get_cell_delay(NODE* node, DB_INPUT_PORT_TYPE in, DB_OUTPUT_PORT_TYPE /*out*/,
                                                  DB_OUTPUT_PORT_TYPE /*second*/, bool /*flag*/) {
    TDC_CELL_CLASS cls = TDC_DELAY_MODEL::get_cell_class(node);
    // Registers and latches get 0 here because their timing comes from the set-up and
    // clock-to-output methods below.
    if (cls == TDC_CELL_FF || cls == TDC_CELL_LATCH) return 0;
    return m_cells.get_cell_delay(cls, in);
}

template <class TYPES>
int CSU_TABLE_TIMING_MODEL<TYPES>::get_reg_micro_tsu_delay(OTERM* oterm, bool /*flag*/) {
    return m_cells.get_tsu(oterm);
}

template <class TYPES>
int CSU_TABLE_TIMING_MODEL<TYPES>::get_reg_micro_tsu_delay(NODE* node, DB_OUTPUT_PORT_TYPE out, bool flag) {
    if (!node) return 0;
    // The output term at index 0 is preferred. Without one the cell class decides, and whatever is
    // not a latch is treated as a flip-flop.
    if (OTERM* o = node->get_output_term_by_type(out, 0)) return get_reg_micro_tsu_delay(o, flag);
    return m_cells.get_tsu(TDC_DELAY_MODEL::get_cell_class(node) == TDC_CELL_LATCH ? TDC_CELL_LATCH : TDC_CELL_FF);
}

template <class TYPES>
int CSU_TABLE_TIMING_MODEL<TYPES>::get_reg_micro_tco_delay(OTERM* oterm, bool /*flag*/) {
    return m_cells.get_tco(oterm);
}

template <class TYPES>
int CSU_TABLE_TIMING_MODEL<TYPES>::get_reg_micro_tco_delay(NODE* node, DB_OUTPUT_PORT_TYPE out, bool flag) {
    if (!node) return 0;
    // Same choice as for the set-up time: the output term first, then latch or flip-flop by class.
    if (OTERM* o = node->get_output_term_by_type(out, 0)) return get_reg_micro_tco_delay(o, flag);
    return m_cells.get_tco(TDC_DELAY_MODEL::get_cell_class(node) == TDC_CELL_LATCH ? TDC_CELL_LATCH : TDC_CELL_FF);
}

// The member definitions live in this source file and the header declares this instantiation
// extern, so using the model with another TYPES needs its own instantiation here.
template class CSU_TABLE_TIMING_MODEL<CSU_ATOM_NETLIST_TYPES>;
