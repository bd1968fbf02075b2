// Atom classes of the families, RAM and MAC blocks, I/O and special atoms.
//
// Each class has a fixed description (CDB_ATOM_CLASS_INFO): family, atom type,
// WYSIWYG type, kind answers, LUT size and polarity, and its port set.  The
// port set lists the fixed ports (one slot each, in slot order) and the
// unordered ports (any number of terms, told apart by their unordered index).
//
// Port sets (input ports / output ports):
//   6-LUT comb      DATA_A..G, CARRY_IN, SHARE_IN / COMB_OUT, SUM_OUT, CARRY_OUT, SHARE_OUT
//   4-LUT comb      DATA_A..D, CARRY_IN / COMB_OUT, CARRY_OUT
//   register        REGIN, SYNCH_DATA, SYNCH_LOAD, SYNCH_CLEAR, [ASYNCH_DATA: belvick only],
//                   ASYNCH_LOAD, CLEAR, CLOCK, CLOCK_ENABLE / REG_OUT
//   kesmin lcell    DATA_A..D, CARRY_IN, CIN0, CIN1, SYNCH_DATA, SYNCH_LOAD, ASYNCH_DATA,
//                   ASYNCH_LOAD, CLEAR, SYNCH_CLEAR, CLOCK, CLOCK_ENABLE, REG_CASCADE_IN, INVERTA
//                   / COMB_OUT, REG_OUT, CARRY_OUT, COUT0, COUT1
//   hsadder         DATA_A..D, CIN0, CIN1 / SUM_OUT0, SUM_OUT1, COUT0, COUT1
//   pin             IO_DATAIN (388), OE (20), REGIN (18), 63..73, 267, 268 / PIN_OUT (252), REG_OUT, PADOUT
//   clock buffer    CLKBUF_IN (68), CLOCK_ENABLE / CLKBUF_OUT (21)
//   RAM             fixed RAM_CLOCK_A/B, RAM_CLEAR_A/B, RAM_CLOCK_ENABLE, write/read enables;
//                   unordered RAM_DATA_IN_A/B, RAM_ADDRESS_A/B / unordered RAM_DATA_OUT_A/B
//                   and the observable outputs
//   MAC_MULT        fixed MAC_SHARED_A..D; unordered DATA_A, DATA_B, CLOCK, CLOCK_ENABLE, CLEAR
//                   / unordered DATA_OUT and the observable outputs
//   MAC_OUT         as MAC_MULT with DATA_A..DATA_D
//   other atoms (PLL, black box, boundary port, DDIO, delay chain, output
//   buffer, control register, output phase alignment): any port, unordered.
#pragma once

#include "suite/cdb/cdb_netlist.h"
#include "suite/vtl/vtl_bool_vector.h"

#include <initializer_list>

class HDB_ACTION_PT_INSTANCE;

// Family properties.
int cdb_family_lut_inputs(int family);        // 4 or 6; 0 for unknown families
bool cdb_family_lut_polarity(int family);     // true for 12, 39, 13, 51, 27
bool cdb_family_lutmask_mirrored(int family); // true for 6, 38, 43, 45, 46
// Distinct sources the data inputs of the two LUTs of one ALE may have
// together: 8 on the families whose ALE pairs two 6-LUTs on shared inputs
// (6, 38, 43, 45, 46), 0 (no shared limit) on the others.
int cdb_family_ale_data_sources(int family);
// Appends to *sources, in port order, each driving output of the connected
// data inputs DB_DATA_A .. DB_DATA_A + count - 1 of `node` that is not in it
// yet (open inputs and constant ties have none).  The sources of the two
// LUTs of an ALE, gathered together, are what its shared inputs carry.
void cdb_add_data_input_sources(const CDB_ATOM_NODE* node, int count, std::vector<const CDB_ATOM_OTERM*>* sources);
// Observable output type of an input port (DB_MAX_OUTPUT_PORT_TYPE when it has none).
DB_OUTPUT_PORT_TYPE cdb_get_observable_port_type(DB_INPUT_PORT_TYPE port);
bool cdb_is_observable_port_type(DB_OUTPUT_PORT_TYPE port);
// The input port an observable output observes (DB_MAX_INPUT_PORT_TYPE when not observable).
DB_INPUT_PORT_TYPE cdb_get_observed_port_type(DB_OUTPUT_PORT_TYPE port);

// ---------------------------------------------------------------------------
// Logic cells
// ---------------------------------------------------------------------------

class CDB_ATOM_BLV_LCELL_COMB : public CDB_ATOM_NODE {
public:
    explicit CDB_ATOM_BLV_LCELL_COMB(bool flag = false);
    // The description every atom of the class shares.
    static const CDB_ATOM_CLASS_INFO& class_info();
};
class CDB_ATOM_BLV_LCELL_FF : public CDB_ATOM_NODE {
public:
    explicit CDB_ATOM_BLV_LCELL_FF(bool flag = false);
    // The description every atom of the class shares.
    static const CDB_ATOM_CLASS_INFO& class_info();
};
class CDB_ATOM_POMA_LCELL_COMB : public CDB_ATOM_NODE {
public:
    explicit CDB_ATOM_POMA_LCELL_COMB(bool flag = false);
};
class CDB_ATOM_POMA_FF : public CDB_ATOM_NODE {
public:
    CDB_ATOM_POMA_FF();
};
class CDB_ATOM_TOVANEII_LCELL_COMB : public CDB_ATOM_NODE {
public:
    explicit CDB_ATOM_TOVANEII_LCELL_COMB(bool flag = false);
};
class CDB_ATOM_TOVANEII_LCELL_FF : public CDB_ATOM_NODE {
public:
    CDB_ATOM_TOVANEII_LCELL_FF();
};
class CDB_ATOM_DORREL_LCELL_COMB : public CDB_ATOM_NODE {
public:
    explicit CDB_ATOM_DORREL_LCELL_COMB(bool flag = false);
    // The description every atom of the class shares.
    static const CDB_ATOM_CLASS_INFO& class_info();
};
class CDB_ATOM_DORREL_LCELL_FF : public CDB_ATOM_NODE {
public:
    explicit CDB_ATOM_DORREL_LCELL_FF(bool flag = false);
    // The description every atom of the class shares.
    static const CDB_ATOM_CLASS_INFO& class_info();
};
class CDB_ATOM_DORREL_LCELL_HSADDER : public CDB_ATOM_NODE {
public:
    explicit CDB_ATOM_DORREL_LCELL_HSADDER(bool flag = false);
};
class CDB_ATOM_GALDRIC_FF : public CDB_ATOM_NODE {
public:
    CDB_ATOM_GALDRIC_FF();
};
class CDB_ATOM_NQB_LCELL_COMB : public CDB_ATOM_NODE {
public:
    explicit CDB_ATOM_NQB_LCELL_COMB(bool flag = false);
};
class CDB_ATOM_NQB_FF : public CDB_ATOM_NODE {
public:
    CDB_ATOM_NQB_FF();
};
class CDB_ATOM_VEXAN_LCELL_COMB : public CDB_ATOM_NODE {
public:
    explicit CDB_ATOM_VEXAN_LCELL_COMB(bool flag = false);
};
class CDB_ATOM_VEXAN_FF : public CDB_ATOM_NODE {
public:
    CDB_ATOM_VEXAN_FF();
};
// Family 43 cells of the generic creation path.
class CDB_ATOM_PELLONV_LCELL_COMB : public CDB_ATOM_NODE {
public:
    CDB_ATOM_PELLONV_LCELL_COMB();
};
class CDB_ATOM_PELLONV_FF : public CDB_ATOM_NODE {
public:
    CDB_ATOM_PELLONV_FF();
};

// The kesmin logic element: a 4-LUT with a register in the same atom.
class CDB_ATOM_KSM_LCELL : public CDB_ATOM_NODE {
public:
    explicit CDB_ATOM_KSM_LCELL(CDB_LCELL_MODE_ENUM mode = CDB_LCELL_MODE_NORMAL);

    // The mask flag is "data input C is the carry-in" (bit 28).
    void set_lutmask(const CDB_LUTMASK& mask, bool flag) override;
    // The register output: the cell reports a register behind it (null: off).
    CDB_ATOM_OTERM* get_register_output() const { return m_register_oterm; }
    void set_register_output(CDB_ATOM_OTERM* oterm);
    // The register's name.
    HDB_INSTANCE_NAME* get_register_name() const { return m_register_name; }
    void set_register_name(HDB_INSTANCE_NAME* name) { m_register_name = name; }
    // The atom takes its name from its register output.
    bool takes_name_from_register_output() const { return has_register_naming() && m_register_oterm; }
    // The register output stops being the name source (and the register is off).
    void release_register_output_as_name_source() { m_register_oterm = nullptr; }
    CDB_LCELL_MODE_ENUM get_lcell_mode() const { return m_mode; }
    bool is_output_registered(const CDB_ATOM_OTERM* o) const override;

protected:
    void on_output_term_removed(CDB_ATOM_OTERM* o) override;

private:
    CDB_ATOM_OTERM* m_register_oterm = nullptr;
    HDB_INSTANCE_NAME* m_register_name = nullptr;
    CDB_LCELL_MODE_ENUM m_mode;
};

// ---------------------------------------------------------------------------
// I/O, clock buffers and special atoms
// ---------------------------------------------------------------------------

class CDB_ATOM_PIN : public CDB_ATOM_NODE {
public:
    CDB_ATOM_PIN();

protected:
    explicit CDB_ATOM_PIN(const CDB_ATOM_CLASS_INFO& info) : CDB_ATOM_NODE(info) {}
};
class CDB_ATOM_BLV_IO : public CDB_ATOM_PIN {
public:
    CDB_ATOM_BLV_IO();
};
class CDB_ATOM_DORREL_IO : public CDB_ATOM_PIN {
public:
    CDB_ATOM_DORREL_IO();
};

class CDB_ATOM_CLKBUF : public CDB_ATOM_NODE {
public:
    CDB_ATOM_CLKBUF();
    CDB_CLKBUF_CLOCK_TYPE_ENUM get_clock_type() const { return m_clock_type; }
    void set_clock_type(CDB_CLKBUF_CLOCK_TYPE_ENUM t) { m_clock_type = t; }

protected:
    explicit CDB_ATOM_CLKBUF(const CDB_ATOM_CLASS_INFO& info) : CDB_ATOM_NODE(info) {}

private:
    CDB_CLKBUF_CLOCK_TYPE_ENUM m_clock_type = CDB_CLKBUF_CLOCK_TYPE_NONE;
};
class CDB_ATOM_BLV_CLKBUF : public CDB_ATOM_CLKBUF {
public:
    CDB_ATOM_BLV_CLKBUF();
};
class CDB_ATOM_DORREL_CLKBUF : public CDB_ATOM_CLKBUF {
public:
    CDB_ATOM_DORREL_CLKBUF();
};

class CDB_ATOM_PLL : public CDB_ATOM_NODE {
public:
    CDB_ATOM_PLL();
};
class CDB_ATOM_OBUF : public CDB_ATOM_NODE {
public:
    CDB_ATOM_OBUF();
};
class CDB_ATOM_DDIO_OE : public CDB_ATOM_NODE {
public:
    CDB_ATOM_DDIO_OE();
};
class CDB_ATOM_DDIO_OUT : public CDB_ATOM_NODE {
public:
    CDB_ATOM_DDIO_OUT();
};
class CDB_ATOM_DELAY_CHAIN : public CDB_ATOM_NODE {
public:
    CDB_ATOM_DELAY_CHAIN();
};
class CDB_ATOM_CONTROL_REG : public CDB_ATOM_NODE {
public:
    CDB_ATOM_CONTROL_REG();
};
class CDB_ATOM_OUTPUT_PHASE_ALIGNMENT : public CDB_ATOM_NODE {
public:
    CDB_ATOM_OUTPUT_PHASE_ALIGNMENT();
};

// A black box (an unknown cell, e.g. a BLIF .subckt) with its model name.
class CDB_ATOM_BLACK_BOX : public CDB_ATOM_NODE {
public:
    explicit CDB_ATOM_BLACK_BOX(const std::string& model = std::string());
    const std::string& get_model_name() const { return m_model; }
    void set_model_name(const std::string& m) { m_model = m; }

private:
    std::string m_model;
};

class CDB_ATOM_BOUNDARY_PORT : public CDB_ATOM_NODE {
public:
    CDB_ATOM_BOUNDARY_PORT();
};

// ---------------------------------------------------------------------------
// RAM blocks
// ---------------------------------------------------------------------------

// RAM mode flags: the suite's 87-flag set.
using CDB_RAM_FLAG_SET = VTL_ENUM_FLAG<CDB_RAM_FLAG_ENUM, 87u>;
// A flag set with the given flags (CDB_RAM_FLAG_ABSENT entries skipped).
CDB_RAM_FLAG_SET cdb_make_ram_flags(std::initializer_list<int> flags);
// The set flags, ascending.
std::vector<int> cdb_get_ram_flags(const CDB_RAM_FLAG_SET& flags);

// Slice information of a RAM output.
struct CDB_RAM_SLICE_INFO {
    HDB_INSTANCE_NAME* logical_name = nullptr;
    std::string mif_name;
    int logical_width = 0;
    int logical_depth = 0;
    int first_address = 0;
    int last_address = 0;
    int first_bit = 0;
    int mif_view = 0;
    CDB_ATOM_HIERARCHY* hierarchy = nullptr;

    CDB_RAM_SLICE_INFO() = default;
    CDB_RAM_SLICE_INFO(HDB_INSTANCE_NAME* name, const std::string& mif, int width, int depth, int first_addr,
                       int last_addr, int first_bit_k, int view, CDB_ATOM_HIERARCHY* h)
        : logical_name(name), mif_name(mif), logical_width(width), logical_depth(depth), first_address(first_addr),
          last_address(last_addr), first_bit(first_bit_k), mif_view(view), hierarchy(h) {}
    bool operator==(const CDB_RAM_SLICE_INFO& o) const {
        return logical_name == o.logical_name && mif_name == o.mif_name && logical_width == o.logical_width &&
               logical_depth == o.logical_depth && first_address == o.first_address &&
               last_address == o.last_address && first_bit == o.first_bit && mif_view == o.mif_view &&
               hierarchy == o.hierarchy;
    }
};

// Reconfiguration record of a RAM block.
class CDB_RECONFIG_INFO {
public:
    explicit CDB_RECONFIG_INFO(const std::string& mif_name = std::string(), const std::string& path = std::string(),
                               HDB_ACTION_PT_INSTANCE* instance = nullptr)
        : m_mif_name(mif_name), m_path(path), m_instance(instance) {}
    const std::string& get_mif_name() const { return m_mif_name; }
    const std::string& get_path() const { return m_path; }
    HDB_ACTION_PT_INSTANCE* get_instance() const { return m_instance; }
    // The record's integer setting (the RAM mapping sets it to 1).
    int m_mode = 0;

private:
    std::string m_mif_name;
    std::string m_path;
    HDB_ACTION_PT_INSTANCE* m_instance;
};

// The address register of a RAM port is governed by the port's own clock or
// clear (the default of its address settings).
constexpr int CDB_RAM_ADDRESS_CONTROL_OF_PORT = -2;

// Per-port settings of a RAM block.
struct CDB_RAM_PORT_SETTINGS {
    int logical_depth = 0;
    int logical_width = 0;
    int address_width = 0;
    int first_address = 0;
    int last_address = 0;
    int first_bit_number = 0;
    int data_width = 0;
    int data_width_mode = 0;
    int physical_clock = -1;
    int physical_clear = -1;
    int physical_enable = -1;
    // The clock and clear of the port's address register:
    // CDB_RAM_ADDRESS_CONTROL_OF_PORT (the port's clock / clear governs it
    // too), -1 for none, or an input port type.
    int physical_address_clock = CDB_RAM_ADDRESS_CONTROL_OF_PORT;
    int physical_address_clear = CDB_RAM_ADDRESS_CONTROL_OF_PORT;
    CDB_RAM_FLAG_SET mode;
    bool operator==(const CDB_RAM_PORT_SETTINGS& o) const;
};

// A synthesis-gate RAM block (passed through, never inspected).
class CDB_SGATE_WYSIWYG_RAM_BLOCK;

// Common part of every RAM class.
class CDB_ATOM_RAM : public CDB_ATOM_NODE {
public:
    static constexpr int NUM_PORTS = 2;

    // Logical (memory) name; also the atom's first instance name.
    HDB_INSTANCE_NAME* get_logical_name() const { return m_logical_name; }
    void set_logical_name(HDB_INSTANCE_NAME* name) { m_logical_name = name; }
    // The text given at construction (the MIF name for mapped ROMs).
    const std::string& get_text() const { return m_text; }
    void set_text(const std::string& t) { m_text = t; }

    // Mode flags of a port (port 0: the first flag set of the constructor).
    bool ram_mode_is(CDB_RAM_FLAG_ENUM flag, CDB_RAM_PORT_ENUM port) const;
    void set_ram_mode(CDB_RAM_FLAG_ENUM flag, CDB_RAM_PORT_ENUM port, bool on);
    const CDB_RAM_FLAG_SET& get_ram_flags(CDB_RAM_PORT_ENUM port) const;
    void set_ram_flags(CDB_RAM_PORT_ENUM port, const CDB_RAM_FLAG_SET& flags);

    // Block settings.
    int get_block_type() const { return m_block_type; }
    void set_block_type(int t) { m_block_type = t; }
    CDB_RAM_BLOCK_TYPE_ENUM get_target_block_type() const { return m_target_block_type; }
    void set_target_block_type(CDB_RAM_BLOCK_TYPE_ENUM t) { m_target_block_type = t; }
    int get_physical_port() const { return m_physical_port; }
    void set_physical_port(int p) { m_physical_port = p; }
    int get_content_view() const { return m_content_view; }
    void set_content_view(int v) { m_content_view = v; }
    int get_mixed_port_feed_through_mode() const { return m_feed_through_mode; }
    void set_mixed_port_feed_through_mode(int m) { m_feed_through_mode = m; }
    int get_data_interleave_offset_in_bits() const { return m_interleave_offset; }
    void set_data_interleave_offset_in_bits(int v) { m_interleave_offset = v; }
    int get_data_interleave_width_in_bits() const { return m_interleave_width; }
    void set_data_interleave_width_in_bits(int v) { m_interleave_width = v; }
    bool is_lutram_block() const { return m_lutram; }
    void set_lutram(bool on) { m_lutram = on; }

    // Per-port settings (a port outside 0..1 is an internal error; reads then
    // give port 0's settings and writes change nothing).
    const CDB_RAM_PORT_SETTINGS& get_port_settings(CDB_RAM_PORT_ENUM port) const;
    void set_port_settings(CDB_RAM_PORT_ENUM port, const CDB_RAM_PORT_SETTINGS& s);
    int get_logical_depth(CDB_RAM_PORT_ENUM port) const { return get_port_settings(port).logical_depth; }
    int get_logical_width(CDB_RAM_PORT_ENUM port) const { return get_port_settings(port).logical_width; }
    int get_address_width(CDB_RAM_PORT_ENUM port) const { return get_port_settings(port).address_width; }
    int get_first_address(CDB_RAM_PORT_ENUM port) const { return get_port_settings(port).first_address; }
    int get_last_address(CDB_RAM_PORT_ENUM port) const { return get_port_settings(port).last_address; }
    int get_first_bit_number(CDB_RAM_PORT_ENUM port) const { return get_port_settings(port).first_bit_number; }
    int get_data_width(CDB_RAM_PORT_ENUM port) const { return get_port_settings(port).data_width; }
    int get_data_width_mode(CDB_RAM_PORT_ENUM port) const { return get_port_settings(port).data_width_mode; }
    void set_logical_depth(int v, CDB_RAM_PORT_ENUM port);
    void set_logical_width(int v, CDB_RAM_PORT_ENUM port);
    void set_address_width(int v, CDB_RAM_PORT_ENUM port);
    void set_first_address(int v, CDB_RAM_PORT_ENUM port);
    void set_last_address(int v, CDB_RAM_PORT_ENUM port);
    void set_first_bit_number(int v, CDB_RAM_PORT_ENUM port);
    void set_data_width(int v, CDB_RAM_PORT_ENUM port);
    void set_data_width_mode(int v, CDB_RAM_PORT_ENUM port);
    void set_physical_port_clock(int v, CDB_RAM_PORT_ENUM port);
    void set_physical_port_clear(int v, CDB_RAM_PORT_ENUM port);
    void set_physical_port_enable(int v, CDB_RAM_PORT_ENUM port);
    void set_physical_port_address_clock(int v, CDB_RAM_PORT_ENUM port);
    void set_physical_port_address_clear(int v, CDB_RAM_PORT_ENUM port);

    // Contents (entry a = the bit at address a).
    const VTL_BOOL_VECTOR& get_content() const { return m_content; }
    void set_content(const VTL_BOOL_VECTOR& content) { m_content = content; }
    // Entry a; false outside the table (no report).
    bool get_content_bit(long long a) const { return a >= 0 && a < (long long)m_content.size() && m_content.get(a); }

    // Slice information per output term (kept by the term's port and index).
    void set_slice_info(const CDB_ATOM_OTERM* oterm, const CDB_RAM_SLICE_INFO& info);
    // The slice information of that output, or null.
    const CDB_RAM_SLICE_INFO* get_slice_info(const CDB_ATOM_OTERM* oterm) const;
    const std::map<std::pair<int, int>, CDB_RAM_SLICE_INFO>& get_slice_infos() const { return m_slices; }
    void set_slice_info(int port, int index, const CDB_RAM_SLICE_INFO& info) { m_slices[{port, index}] = info; }

    // Reconfiguration: keeps a copy of the record (null: nothing happens).
    void on_reconfig(CDB_RECONFIG_INFO* info);
    const CDB_RECONFIG_INFO* get_reconfig_info() const { return m_reconfig.get(); }

    // Observable outputs are registered; data outputs when the port has the
    // registered-output flag (9).
    bool is_output_registered(const CDB_ATOM_OTERM* o) const override;

protected:
    CDB_ATOM_RAM(const CDB_ATOM_CLASS_INFO& info, HDB_INSTANCE_NAME* name, const std::string& text,
                 const CDB_RAM_FLAG_SET& flags, const CDB_RAM_FLAG_SET& flags2);

private:
    CDB_RAM_PORT_SETTINGS* port_rw(CDB_RAM_PORT_ENUM port);

    HDB_INSTANCE_NAME* m_logical_name;
    std::string m_text;
    CDB_RAM_PORT_SETTINGS m_ports[NUM_PORTS];
    int m_block_type = 0;
    CDB_RAM_BLOCK_TYPE_ENUM m_target_block_type = CDB_RAM_BLOCK_TYPE_SMALL;
    int m_physical_port = 0;
    int m_content_view = 0;
    int m_feed_through_mode = 0;
    int m_interleave_offset = 0;
    int m_interleave_width = 0;
    bool m_lutram = false;
    VTL_BOOL_VECTOR m_content;
    std::map<std::pair<int, int>, CDB_RAM_SLICE_INFO> m_slices;
    std::unique_ptr<CDB_RECONFIG_INFO> m_reconfig;
};

class CDB_ATOM_BLV_EC : public CDB_ATOM_RAM {
public:
    CDB_ATOM_BLV_EC(HDB_INSTANCE_NAME* name = nullptr, const std::string& text = std::string(),
                    const CDB_RAM_FLAG_SET& flags = CDB_RAM_FLAG_SET(),
                    const CDB_RAM_FLAG_SET& flags2 = CDB_RAM_FLAG_SET());
};
class CDB_ATOM_POMA_EC : public CDB_ATOM_RAM {
public:
    CDB_ATOM_POMA_EC(HDB_INSTANCE_NAME* name = nullptr, const std::string& text = std::string(),
                     const CDB_RAM_FLAG_SET& flags = CDB_RAM_FLAG_SET(),
                     const CDB_RAM_FLAG_SET& flags2 = CDB_RAM_FLAG_SET());
};
class CDB_ATOM_TOVANEII_EC : public CDB_ATOM_RAM {
public:
    CDB_ATOM_TOVANEII_EC(HDB_INSTANCE_NAME* name = nullptr, const std::string& text = std::string(),
                         bool flag = false, const CDB_RAM_FLAG_SET& flags = CDB_RAM_FLAG_SET(),
                         const CDB_RAM_FLAG_SET& flags2 = CDB_RAM_FLAG_SET());
};
class CDB_ATOM_NQB_EC : public CDB_ATOM_RAM {
public:
    CDB_ATOM_NQB_EC(HDB_INSTANCE_NAME* name = nullptr, const std::string& text = std::string(),
                    const CDB_RAM_FLAG_SET& flags = CDB_RAM_FLAG_SET(),
                    const CDB_RAM_FLAG_SET& flags2 = CDB_RAM_FLAG_SET());
};
class CDB_ATOM_VEXAN_EC : public CDB_ATOM_RAM {
public:
    CDB_ATOM_VEXAN_EC(HDB_INSTANCE_NAME* name = nullptr, const std::string& text = std::string(),
                      const CDB_RAM_FLAG_SET& flags = CDB_RAM_FLAG_SET(),
                      const CDB_RAM_FLAG_SET& flags2 = CDB_RAM_FLAG_SET());
};
class CDB_ATOM_KSM_EC : public CDB_ATOM_RAM {
public:
    // ram_name is the logical name; the atom is named separately.
    CDB_ATOM_KSM_EC(HDB_INSTANCE_NAME* ram_name = nullptr, const std::string& text = std::string(),
                    const CDB_RAM_FLAG_SET& flags = CDB_RAM_FLAG_SET(),
                    const CDB_RAM_FLAG_SET& flags2 = CDB_RAM_FLAG_SET());
};
class CDB_ATOM_PELLONV_RAM : public CDB_ATOM_RAM {
public:
    CDB_ATOM_PELLONV_RAM(HDB_INSTANCE_NAME* name = nullptr, const std::string& text = std::string(),
                         const CDB_RAM_FLAG_SET& flags = CDB_RAM_FLAG_SET(),
                         const CDB_RAM_FLAG_SET& flags2 = CDB_RAM_FLAG_SET());
    // Sets the logical name (and the atom's name), text and both flag sets.
    void set_user_parameters(CDB_SGATE_WYSIWYG_RAM_BLOCK* block, HDB_INSTANCE_NAME* name, const std::string& text,
                             const CDB_RAM_FLAG_SET& flags, const CDB_RAM_FLAG_SET& flags2);
};

// ---------------------------------------------------------------------------
// MAC (DSP) blocks
// ---------------------------------------------------------------------------

// Registration state of MAC ports and the block's mode; kept on the atom.
class CDB_ATOM_MAC : public CDB_ATOM_NODE {
public:
    static constexpr int NUM_DATA_BITS = 36;
    static constexpr int NUM_OUTPUT_POSITIONS = 72;
    static constexpr int NUM_CONTROL_SLOTS = 4;

    int get_mode() const { return m_mode; }
    void set_mode(int mode) {
        m_mode = mode;
        cdb_note_atom_edit(this);
    }
    // Per-port state (a port never set reads as the defaults).  Every setter
    // counts as a netlist edit: the block's timing depends on its registration.
    CDB_PORT_REG_INFO get_input_port_info(DB_INPUT_PORT_TYPE port) const;
    CDB_PORT_REG_INFO get_output_port_info(DB_OUTPUT_PORT_TYPE port) const;
    void set_input_port_info(DB_INPUT_PORT_TYPE port, const CDB_PORT_REG_INFO& info) {
        m_inputs[port] = info;
        cdb_note_atom_edit(this);
    }
    void set_output_port_info(DB_OUTPUT_PORT_TYPE port, const CDB_PORT_REG_INFO& info) {
        m_outputs[port] = info;
        cdb_note_atom_edit(this);
    }
    const std::map<int, CDB_PORT_REG_INFO>& get_input_port_infos() const { return m_inputs; }
    const std::map<int, CDB_PORT_REG_INFO>& get_output_port_infos() const { return m_outputs; }
    // Registered: a clock slot is given.
    bool is_input_port_registered(DB_INPUT_PORT_TYPE port) const { return get_input_port_info(port).clock >= 0; }
    bool is_output_port_registered(DB_OUTPUT_PORT_TYPE port) const { return get_output_port_info(port).clock >= 0; }
    void set_input_port_clock(DB_INPUT_PORT_TYPE port, int clock) {
        m_inputs[port].clock = clock;
        cdb_note_atom_edit(this);
    }
    void set_input_port_clear(DB_INPUT_PORT_TYPE port, int clear) {
        m_inputs[port].clear = clear;
        cdb_note_atom_edit(this);
    }
    void set_input_port_width(DB_INPUT_PORT_TYPE port, unsigned width) {
        m_inputs[port].width = width;
        cdb_note_atom_edit(this);
    }
    void set_output_port_clock(DB_OUTPUT_PORT_TYPE port, int clock) {
        m_outputs[port].clock = clock;
        cdb_note_atom_edit(this);
    }
    void set_output_port_clear(DB_OUTPUT_PORT_TYPE port, int clear) {
        m_outputs[port].clear = clear;
        cdb_note_atom_edit(this);
    }
    void set_output_port_width(DB_OUTPUT_PORT_TYPE port, unsigned width) {
        m_outputs[port].width = width;
        cdb_note_atom_edit(this);
    }
    // Pipeline registers, one per data input port (behind its input
    // register); registered when a clock slot is given.
    bool is_pipeline_registered(DB_INPUT_PORT_TYPE port) const { return get_pipeline_clock(port) >= 0; }
    int get_pipeline_clock(DB_INPUT_PORT_TYPE port) const { return get_input_port_info(port).pipe_clock; }
    int get_pipeline_clear(DB_INPUT_PORT_TYPE port) const { return get_input_port_info(port).pipe_clear; }
    void set_pipeline_clock(DB_INPUT_PORT_TYPE port, int clock) {
        m_inputs[port].pipe_clock = clock;
        cdb_note_atom_edit(this);
    }
    void set_pipeline_clear(DB_INPUT_PORT_TYPE port, int clear) {
        m_inputs[port].pipe_clear = clear;
        cdb_note_atom_edit(this);
    }
    // The data input ports of the atom's class (DB_DATA_A and DB_DATA_B of a
    // multiplier, DB_DATA_A to DB_DATA_D of a MAC_OUT), in port order.
    std::vector<DB_INPUT_PORT_TYPE> get_data_input_ports() const;
    // Scan chain links: ids of the neighbouring multipliers (-1 when none).
    int get_scan_in_id() const { return m_scan_in; }
    void set_scan_in_id(int id) { m_scan_in = id; }
    int get_scan_out_id() const { return m_scan_out; }
    void set_scan_out_id(int id) { m_scan_out = id; }
    bool is_output_registered(const CDB_ATOM_OTERM* o) const override;

protected:
    explicit CDB_ATOM_MAC(const CDB_ATOM_CLASS_INFO& info) : CDB_ATOM_NODE(info) {}

private:
    std::map<int, CDB_PORT_REG_INFO> m_inputs;
    std::map<int, CDB_PORT_REG_INFO> m_outputs;
    int m_mode = 0;
    int m_scan_in = -1;
    int m_scan_out = -1;
};

class CDB_ATOM_MAC_MULT : public CDB_ATOM_MAC {
public:
    CDB_ATOM_MAC_MULT();
};
class CDB_ATOM_MAC_OUT : public CDB_ATOM_MAC {
public:
    CDB_ATOM_MAC_OUT();
};
