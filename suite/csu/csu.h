// Timing models of the suite over the atom netlist.
//
// CSU_TIMING_MODEL is the interface the suite's estimator reads delays
// through; CSU_TABLE_TIMING_MODEL answers interconnect delays from a table
// keyed by the kinds of the driving and the driven cell (source atom type and
// output usage, sink atom type and input usage), with a default for
// connections the table does not list, and cell, set-up and clock-to-output
// delays from the family's delay model (TDC_DELAY_MODEL), so that the
// estimator and the analyser agree on cells.  The engine derives its early
// delay model from the table model and overrides the interconnect delay.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "suite/cdb/cdb_types.h"
#include "suite/tdb/tdb.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class DEV_DEVICE;

// The atom netlist's types, as the suite's netlist-generic code names them.
struct CSU_ATOM_NETLIST_TYPES {
    using NETLIST = CDB_ATOM_NETLIST;
    using NODE = CDB_ATOM_NODE;
    using ITERM = CDB_ATOM_ITERM;
    using OTERM = CDB_ATOM_OTERM;
};

// A connection as the interconnect table sees it.
struct CSU_IC_TIMING_ELEMENT {
    CDB_ATOM_TYPE m_src_atom_type = CDB_ATOM_TYPE_INVALID;
    DB_OUTPUT_PORT_TYPE m_src_usage = DB_MAX_OUTPUT_PORT_TYPE;
    CDB_ATOM_TYPE m_dst_atom_type = CDB_ATOM_TYPE_INVALID;
    DB_INPUT_PORT_TYPE m_dst_usage = DB_MAX_INPUT_PORT_TYPE;
};

struct CSU_IC_DELAY_RESULT {
    int m_delay = 0;         // ps
    bool m_from_table = false;  // false: the default delay
};

// One record of the interconnect table.
struct CSU_IC_TIMING_DATA {
    CDB_ATOM_TYPE m_src_atom_type;
    DB_OUTPUT_PORT_TYPE m_src_usage;
    CDB_ATOM_TYPE m_dst_atom_type;
    DB_INPUT_PORT_TYPE m_dst_usage;
    int m_flags;
    int characteristic_delay;  // ps
};

template <class TYPES>
class CSU_TIMING_MODEL {
public:
    using NODE = typename TYPES::NODE;
    using ITERM = typename TYPES::ITERM;
    using OTERM = typename TYPES::OTERM;

    CSU_TIMING_MODEL() = default;
    CSU_TIMING_MODEL(const CSU_TIMING_MODEL&) = delete;
    CSU_TIMING_MODEL& operator=(const CSU_TIMING_MODEL&) = delete;

    // Interconnect delay of the connection into `iterm` (ps).
    virtual int get_interconnect_delay(ITERM* iterm, bool flag) = 0;
    // Delay through `node` from `iterm` to `oterm` (ps).
    virtual int get_cell_delay(NODE* node, ITERM* iterm, OTERM* oterm, OTERM* second, bool flag) = 0;
    virtual int get_cell_delay(NODE* node, DB_INPUT_PORT_TYPE in, DB_OUTPUT_PORT_TYPE out, DB_OUTPUT_PORT_TYPE second,
                               bool flag) = 0;
    // Micro set-up time of the register behind an output (ps).
    virtual int get_reg_micro_tsu_delay(OTERM* oterm, bool flag) = 0;
    virtual int get_reg_micro_tsu_delay(NODE* node, DB_OUTPUT_PORT_TYPE out, bool flag) = 0;
    // Micro clock-to-output time of the register behind an output (ps).
    virtual int get_reg_micro_tco_delay(OTERM* oterm, bool flag) = 0;
    virtual int get_reg_micro_tco_delay(NODE* node, DB_OUTPUT_PORT_TYPE out, bool flag) = 0;
    virtual const char* get_name() const = 0;
    virtual ~CSU_TIMING_MODEL() = default;
};

template <class TYPES>
class CSU_TABLE_TIMING_MODEL : public CSU_TIMING_MODEL<TYPES> {
public:
    using NODE = typename TYPES::NODE;
    using ITERM = typename TYPES::ITERM;
    using OTERM = typename TYPES::OTERM;

    static constexpr int DEFAULT_IC_DELAY = 300;

    CSU_TABLE_TIMING_MODEL();

    // Builds the table and the cell delays of a base family, or those of the
    // analyser's delay model in force when that is not the family's built-in
    // one (every connection kind then takes the model's interconnect before
    // placement: its clock network into clock inputs and out of clock
    // buffers, its nominal interconnect elsewhere and by default).  The
    // device and the flags do not change the stand-in's tables.  False (and
    // the generic tables) for a family the suite does not know.
    bool initialize(int base_family, DEV_DEVICE* device, bool third_party_synthesis, bool flag2, bool flag3);
    bool is_initialized() const { return m_initialized; }
    int get_family() const { return m_family; }

    // The table delay of a connection kind, or the default (DEFAULT_IC_DELAY
    // under the family's tables).  In families whose
    // registers may carry the register setting 390 as atom type (12, 39, 38,
    // 43, 45), that type is looked up as the family's register type.
    CSU_IC_DELAY_RESULT get_ic_delay(const CSU_IC_TIMING_ELEMENT& element, void* reserved = nullptr) const;
    int get_ic_timing_data_size() const { return static_cast<int>(m_table.size()); }
    // A record to change in place; null out of range.
    CSU_IC_TIMING_DATA* modify_ic_timing_data(int index);
    const CSU_IC_TIMING_DATA* get_ic_timing_data(int index) const;
    const TDC_DELAY_MODEL& get_cell_model() const { return m_cells; }

    int get_interconnect_delay(ITERM* iterm, bool flag) override;
    int get_cell_delay(NODE* node, ITERM* iterm, OTERM* oterm, OTERM* second, bool flag) override;
    int get_cell_delay(NODE* node, DB_INPUT_PORT_TYPE in, DB_OUTPUT_PORT_TYPE out, DB_OUTPUT_PORT_TYPE second,
                       bool flag) override;
    int get_reg_micro_tsu_delay(OTERM* oterm, bool flag) override;
    int get_reg_micro_tsu_delay(NODE* node, DB_OUTPUT_PORT_TYPE out, bool flag) override;
    int get_reg_micro_tco_delay(OTERM* oterm, bool flag) override;
    int get_reg_micro_tco_delay(NODE* node, DB_OUTPUT_PORT_TYPE out, bool flag) override;
    const char* get_name() const override { return "csu_table_timing_model"; }
    ~CSU_TABLE_TIMING_MODEL() override = default;

private:
    void build_table(int family);

    std::vector<CSU_IC_TIMING_DATA> m_table;
    TDC_DELAY_MODEL m_cells;
    int m_default_ic_delay = DEFAULT_IC_DELAY;
    int m_family = 0;
    bool m_initialized = false;
};

extern template class CSU_TABLE_TIMING_MODEL<CSU_ATOM_NETLIST_TYPES>;
