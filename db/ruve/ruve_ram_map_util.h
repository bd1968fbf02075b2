// The family layer of logic-to-RAM mapping: which atoms are registers and
// combinational cells, how many RAM blocks of each type the device leaves
// free, which atoms may be packed into a RAM, and the small fix-up cells a
// new RAM needs around it (built by the 4-LUT and 6-LUT classes).
//
// One process-wide instance exists while a RAM-map iteration runs
// (alloc_and_load ... free_instance); every class of the mapping reaches it
// through get_instance.  Checks are internal errors of component "RUVE";
// execution continues after them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb.h"

class BDD_VBDD_MGR;
class MEM_SEGMENT;
class RUVE_API;
class RUVE_CDB_INTERFACE;
class RUVE_TIMING;

// ---- Memory Initialization Files of the compile ----
// "db/<project>.<number>.rmp.mif".
std::string ruve_ram_map_mif_file_name(const RUVE_API* api, int number);
// The number the next file takes: the count of files the compile wrote so
// far (RUVE_COMPILE_STATE::ram_mif_files; 0 without an environment).
int ruve_ram_map_next_mif_number(const RUVE_API* api);
// Removes each file numbered from `first` on that no RAM atom of the netlist
// names (its memory was undone with an iteration or a run the driver did not
// keep), with its source-file record; a file kept stays as it was numbered.
void ruve_ram_map_remove_unkept_mif_files(RUVE_API* api, int first);

class RUVE_RAM_MAP_UTIL {
public:
    // Replaces the current instance by a new one of the leaf class of the
    // API's base family code ("This family is not supported!" and no
    // instance for a family without one).  The caller calls initialize next.
    static void alloc_and_load(RUVE_API* api, RUVE_NET_UTIL* net_util);
    // The current instance; "m_instance" when there is none.
    static RUVE_RAM_MAP_UTIL* get_instance();
    // Deletes the current instance (if any) and clears it.
    static void free_instance();
    // Whether there is a current instance (no report).
    static bool has_instance() { return m_instance != nullptr; }

    // ---- Virtual operations, in slot order ----
    // The free RAM counts (and, in the 6-LUT families, the carry-chain parity).
    virtual void initialize() = 0;
    virtual bool need_aclear_fixup_logic() = 0;
    virtual bool need_vcc_fixup() = 0;
    virtual bool is_in_shared_arithmetic_mode(CDB_ATOM_NODE* node) = 0;
    // A register of constant data 1 sharing the register's clock and enable
    // and its register type's clear (an asynchronous load of open data
    // becomes that clear), so that it is of the register's type; its
    // DB_REG_OUT.
    virtual CDB_ATOM_OTERM* create_asynch_clear_register(CDB_ATOM_NODE* reg) = 0;
    // A LUT between f and its source: A AND B, or (NOT A) OR B with invert,
    // where A is the asynchronous-clear register's output and B the old
    // source; its DB_DATA_B.
    virtual CDB_ATOM_ITERM* create_asynch_clear_wrapper(CDB_ATOM_ITERM* f, CDB_ATOM_OTERM* regout, bool invert) = 0;
    // An inverter between f and its source; its DB_DATA_A.
    virtual CDB_ATOM_ITERM* create_inverter(CDB_ATOM_ITERM* f) = 0;
    // Drives the register's VCC-tied data input from v, or from a new
    // constant-1 LUT when v is null; the output used.
    virtual CDB_ATOM_OTERM* fix_datain_vcc(CDB_ATOM_NODE* reg, CDB_ATOM_OTERM* v) = 0;
    // The old atom's control input of `port` copied onto the new atom.
    virtual void copy_signal(CDB_ATOM_NODE* new_node, CDB_ATOM_NODE* old_node, DB_INPUT_PORT_TYPE port) = 0;
    // A wire LUT driving the carry input f from an ordinary signal; the
    // wire LUT's DB_DATA_A, which the caller drives.
    virtual CDB_ATOM_ITERM* create_carryout_chain_wirelut(CDB_ATOM_ITERM* f) = 0;
    // Turns a chain atom into a wire LUT passing its carry input on; the
    // output the caller connects in place of the carry output.
    virtual CDB_ATOM_OTERM* create_carryin_chain_wirelut(CDB_ATOM_NODE* node) = 0;
    // Whether create_carryin_chain_wirelut can turn this chain atom: it has
    // the output the family's wire LUT passes the carry input through (the
    // loader takes a 6-LUT chain atom with a combinational output only).
    // The cluster is left as logic otherwise.
    bool can_make_carryin_chain_wirelut(const CDB_ATOM_NODE* node) const;
    virtual CDB_ATOM_NODE* create_new_ec(HDB_INSTANCE_NAME* name, const std::string& text, CDB_RAM_FLAG_SET flags);
    virtual CDB_ATOM_NODE* create_new_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    virtual CDB_ATOM_NODE* create_new_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    virtual bool is_ff(CDB_ATOM_NODE* node) = 0;
    virtual bool is_comb(CDB_ATOM_NODE* node) = 0;
    // Bits of one medium RAM block (the device's, dev_ram_block_bits).
    virtual int get_meab_size();
    virtual bool use_auto_block_type() = 0;
    virtual bool is_carry_chain_requiring_extra_carry_lut(CDB_ATOM_OTERM* oterm) = 0;
    virtual ~RUVE_RAM_MAP_UTIL();

    RUVE_RAM_MAP_UTIL(const RUVE_RAM_MAP_UTIL&) = delete;
    RUVE_RAM_MAP_UTIL& operator=(const RUVE_RAM_MAP_UTIL&) = delete;

    // ---- Free RAM blocks ----
    void initialize_ram_counts();
    // Whether a free block holds the smallest memory (block_type_for(1)):
    // a block of any type, large ones included, is left.
    bool can_map() const;
    // can_map(), recounting once when nothing is free.
    bool can_map_and_reinitialize_if_necessary();
    // The block type (0 .. 2) a memory of `bits` bits takes among the free
    // blocks: the device's rule (dev_ram_block_type_for), by which the
    // placer gives the memory its slot; -1 when no free block holds it.
    int block_type_for(long long bits) const;
    // Takes the block block_type_for(bits) names; that type, or -1 (nothing
    // taken) when no free block holds the bits.
    int map_memory(long long bits);
    // Free blocks of a type (0 .. 3), for callers that report them.
    int get_ram_count(int type) const { return type >= 0 && type < 4 ? m_ram_counts[type] : 0; }

    // Whether the atom may become part of a RAM.
    bool can_pack(CDB_ATOM_NODE* node);

    // ---- Memory Initialization Files ----
    // ruve_ram_map_mif_file_name and ruve_ram_map_next_mif_number for the
    // mapping's API.
    std::string get_mif_file_name(int number) const;
    int next_mif_number() const;
    // The next file name (next_mif_number(), which it takes), registered as a source file of type 12 with the
    // compiler's action-point instance ("source_file != NULL" when that
    // fails; the name is returned all the same).
    std::string create_mif_file();

    // ---- Services forwarded for the mapping ----
    // The timing assignments of `from` onto each observable address output
    // of the RAM's port 0; the address width.
    int copy_timing_assignments_to_observable_oterms(CDB_ATOM_OTERM* from, CDB_ATOM_NODE* ram);
    void copy_oterm_timing_assignment(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);
    // The atom at (x, y, z) in the chip map; the flag is not used.
    void set_atoms_preferred_location(CDB_ATOM_NODE* node, int x, int y, int z, bool flag);
    // Announces a new atom made next to old_atom.
    void insert_atom(CDB_ATOM_NODE* new_atom, CDB_ATOM_NODE* old_atom);
    // Records a new RAM slice in the chip map (when there is one) in the LAB
    // of the cell it replaces, `reference`, with no sub-location (a slice
    // takes no logic cell's place); at column 0, row 0 as the fix-up cells
    // when the reference has no location.
    void place_slice(CDB_ATOM_NODE* slice, CDB_ATOM_NODE* reference);
    bool fsyn_debug_checkpoint();

    RUVE_API* get_api() const { return m_fsyn_api; }
    RUVE_NET_UTIL* get_net_util() const { return m_net_util; }
    RUVE_CDB_INTERFACE* get_cdb_interface() const { return m_fsyn_cdb_interface; }
    CDB_ATOM_NETLIST* get_atom_netlist() const;
    CDB_ATOM_NODE* get_atom_from_int_id(int id) const;
    int get_max_atom_id() const;
    int get_fanout_count(CDB_ATOM_OTERM* oterm) const;
    double get_slack_ratio_of_connection(CDB_ATOM_ITERM* iterm) const;
    bool has_timing_info(CDB_ATOM_ITERM*) const { return true; }
    // The shared BDD manager of the state encodings (null until one makes it).
    BDD_VBDD_MGR*& bdd_manager() { return m_bdd_mgr; }

protected:
    RUVE_RAM_MAP_UTIL(RUVE_API* api, RUVE_NET_UTIL* net_util);

    // ---- Helpers of the fix-up builders ----
    // A new LUT cell or register named after base with suffix (a unique,
    // engine-made name); null after a report.
    CDB_ATOM_NODE* new_cell(bool is_register, HDB_INSTANCE_NAME* base, const char* suffix);
    // A new input / output term of `port` (index 0) on node.
    CDB_ATOM_ITERM* new_iterm(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    CDB_ATOM_OTERM* new_oterm(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port);
    // Records a new atom at column 0, row 0 (when there is a chip map) and
    // announces it with its reference atom.
    void place_and_announce(CDB_ATOM_NODE* node, CDB_ATOM_NODE* reference);
    // The term's flags (inversion, global type, delay chain, boundary port)
    // onto `to`, then its inversion cleared.
    void copy_flags_without_inversion(CDB_ATOM_ITERM* from, CDB_ATOM_ITERM* to);
    // Logged inversion and global-type changes.
    void set_inversion(CDB_ATOM_ITERM* iterm, bool inverted);
    void set_global_type(CDB_ATOM_ITERM* iterm, int global_type);
    // The builders both LUT sizes share; the masks are the family's.
    CDB_ATOM_OTERM* build_asynch_clear_register(CDB_ATOM_NODE* reg);
    CDB_ATOM_ITERM* build_asynch_clear_wrapper(CDB_ATOM_ITERM* f, CDB_ATOM_OTERM* regout, uint64_t mask);
    CDB_ATOM_ITERM* build_inverter(CDB_ATOM_ITERM* f, uint64_t mask);
    CDB_ATOM_OTERM* build_datain_vcc_fix(CDB_ATOM_NODE* reg, CDB_ATOM_OTERM* v, uint64_t mask);
    // copy_signal; with_unused_port: a port that exists but is not in use
    // is copied too (unconnected).
    void copy_signal_of(CDB_ATOM_NODE* new_node, CDB_ATOM_NODE* old_node, DB_INPUT_PORT_TYPE port,
                        bool with_unused_port);
    // The LUT-mask size of the family (4 or 6 inputs).
    virtual int lut_inputs() const = 0;
    // The output a carry-in wire LUT passes the carry input through.
    virtual DB_OUTPUT_PORT_TYPE carryin_chain_wirelut_output() const = 0;

    BDD_VBDD_MGR* m_bdd_mgr;
    RUVE_API* m_fsyn_api;
    RUVE_TIMING* m_fsyn_timing;
    RUVE_NET_UTIL* m_net_util;
    RUVE_CDB_INTERFACE* m_fsyn_cdb_interface;
    int m_ram_counts[4];

    static RUVE_RAM_MAP_UTIL* m_instance;
};

class RUVE_RAM_MAP_UTIL_4LUT : public RUVE_RAM_MAP_UTIL {
public:
    RUVE_RAM_MAP_UTIL_4LUT(RUVE_API* api, RUVE_NET_UTIL* net_util) : RUVE_RAM_MAP_UTIL(api, net_util) {}
    void initialize() override { initialize_ram_counts(); }
    bool need_vcc_fixup() override { return true; }
    bool is_in_shared_arithmetic_mode(CDB_ATOM_NODE*) override { return false; }
    CDB_ATOM_OTERM* create_asynch_clear_register(CDB_ATOM_NODE* reg) override {
        return build_asynch_clear_register(reg);
    }
    CDB_ATOM_ITERM* create_asynch_clear_wrapper(CDB_ATOM_ITERM* f, CDB_ATOM_OTERM* regout, bool invert) override {
        return build_asynch_clear_wrapper(f, regout, invert ? 0xDDDDull : 0x8888ull);
    }
    CDB_ATOM_ITERM* create_inverter(CDB_ATOM_ITERM* f) override { return build_inverter(f, 0x5555ull); }
    CDB_ATOM_OTERM* fix_datain_vcc(CDB_ATOM_NODE* reg, CDB_ATOM_OTERM* v) override {
        return build_datain_vcc_fix(reg, v, 0xFFFFull);
    }
    void copy_signal(CDB_ATOM_NODE* new_node, CDB_ATOM_NODE* old_node, DB_INPUT_PORT_TYPE port) override {
        copy_signal_of(new_node, old_node, port, true);
    }
    CDB_ATOM_ITERM* create_carryout_chain_wirelut(CDB_ATOM_ITERM* f) override;
    CDB_ATOM_OTERM* create_carryin_chain_wirelut(CDB_ATOM_NODE* node) override;
    bool is_carry_chain_requiring_extra_carry_lut(CDB_ATOM_OTERM*) override { return false; }

protected:
    int lut_inputs() const override { return 4; }
    DB_OUTPUT_PORT_TYPE carryin_chain_wirelut_output() const override { return DB_COMB_OUT; }
};

class RUVE_RAM_MAP_UTIL_6LUT : public RUVE_RAM_MAP_UTIL {
public:
    RUVE_RAM_MAP_UTIL_6LUT(RUVE_API* api, RUVE_NET_UTIL* net_util) : RUVE_RAM_MAP_UTIL(api, net_util) {}
    ~RUVE_RAM_MAP_UTIL_6LUT() override { m_carry_chain_parity.clear(); }
    void initialize() override;
    bool need_vcc_fixup() override { return false; }
    bool is_in_shared_arithmetic_mode(CDB_ATOM_NODE* node) override;
    CDB_ATOM_OTERM* create_asynch_clear_register(CDB_ATOM_NODE* reg) override {
        return build_asynch_clear_register(reg);
    }
    CDB_ATOM_ITERM* create_asynch_clear_wrapper(CDB_ATOM_ITERM* f, CDB_ATOM_OTERM* regout, bool invert) override {
        return build_asynch_clear_wrapper(f, regout, invert ? 0xBBBBBBBBBBBBBBBBull : 0x1111111111111111ull);
    }
    CDB_ATOM_ITERM* create_inverter(CDB_ATOM_ITERM* f) override { return build_inverter(f, 0xAAAAAAAAAAAAAAAAull); }
    CDB_ATOM_OTERM* fix_datain_vcc(CDB_ATOM_NODE* reg, CDB_ATOM_OTERM* v) override {
        return build_datain_vcc_fix(reg, v, 0xFFFFFFFFFFFFFFFFull);
    }
    void copy_signal(CDB_ATOM_NODE* new_node, CDB_ATOM_NODE* old_node, DB_INPUT_PORT_TYPE port) override {
        copy_signal_of(new_node, old_node, port, false);
    }
    CDB_ATOM_ITERM* create_carryout_chain_wirelut(CDB_ATOM_ITERM* f) override;
    CDB_ATOM_OTERM* create_carryin_chain_wirelut(CDB_ATOM_NODE* node) override;
    bool is_carry_chain_requiring_extra_carry_lut(CDB_ATOM_OTERM* oterm) override;

    // Numbers every carry chain of the netlist from its first atom: parity
    // k mod 2 for the k-th atom.  Chains already numbered stay.
    void initialize_carry_chain_parity();
    // The parity of an atom, -1 when it has none.
    int get_carry_chain_parity(int atom_id) const {
        auto it = m_carry_chain_parity.find(atom_id);
        return it == m_carry_chain_parity.end() ? -1 : it->second;
    }

protected:
    int lut_inputs() const override { return 6; }
    DB_OUTPUT_PORT_TYPE carryin_chain_wirelut_output() const override { return DB_SUM_OUT; }
    // The parity of an atom; a missing one is reported and reads as 0.
    int parity_of(const CDB_ATOM_NODE* next_node) const;

    std::map<int, int> m_carry_chain_parity;
};

// ---- Family leaves ----

// Families 12 and 39.
class RUVE_RAM_MAP_UTIL_PMA : public RUVE_RAM_MAP_UTIL_4LUT {
public:
    using RUVE_RAM_MAP_UTIL_4LUT::RUVE_RAM_MAP_UTIL_4LUT;
    bool need_aclear_fixup_logic() override { return false; }
    bool is_ff(CDB_ATOM_NODE* node) override { return node && node->is_ff(); }
    bool is_comb(CDB_ATOM_NODE* node) override { return node && node->is_lcell_comb(); }
    bool use_auto_block_type() override { return true; }
};

// Family 13.
class RUVE_RAM_MAP_UTIL_SZR : public RUVE_RAM_MAP_UTIL_4LUT {
public:
    using RUVE_RAM_MAP_UTIL_4LUT::RUVE_RAM_MAP_UTIL_4LUT;
    bool need_aclear_fixup_logic() override { return true; }
    bool is_ff(CDB_ATOM_NODE* node) override { return node && node->is_lcell_ff(); }
    bool is_comb(CDB_ATOM_NODE* node) override { return node && node->is_lcell_comb(); }
    bool use_auto_block_type() override { return true; }
};

// Family 6.
class RUVE_RAM_MAP_UTIL_BLV : public RUVE_RAM_MAP_UTIL_6LUT {
public:
    using RUVE_RAM_MAP_UTIL_6LUT::RUVE_RAM_MAP_UTIL_6LUT;
    bool need_aclear_fixup_logic() override { return true; }
    bool is_ff(CDB_ATOM_NODE* node) override { return node && node->is_lcell_ff(); }
    bool is_comb(CDB_ATOM_NODE* node) override { return node && node->is_lcell_comb(); }
    bool use_auto_block_type() override { return true; }
};

// The vexan-style leaves (38, 43, 45, 46): registers are plain registers,
// no asynchronous-clear fix-up, a fixed block type; they differ only in the
// medium block's size, which the device gives.
class RUVE_RAM_MAP_UTIL_VEXAN_STYLE : public RUVE_RAM_MAP_UTIL_6LUT {
public:
    using RUVE_RAM_MAP_UTIL_6LUT::RUVE_RAM_MAP_UTIL_6LUT;
    bool need_aclear_fixup_logic() override { return false; }
    bool is_ff(CDB_ATOM_NODE* node) override { return node && node->is_ff(); }
    bool is_comb(CDB_ATOM_NODE* node) override { return node && node->is_lcell_comb(); }
    bool use_auto_block_type() override { return false; }
};

// Family 38.
class RUVE_RAM_MAP_UTIL_GALDRIC : public RUVE_RAM_MAP_UTIL_VEXAN_STYLE {
public:
    using RUVE_RAM_MAP_UTIL_VEXAN_STYLE::RUVE_RAM_MAP_UTIL_VEXAN_STYLE;
};
// Family 43.
class RUVE_RAM_MAP_UTIL_PV : public RUVE_RAM_MAP_UTIL_VEXAN_STYLE {
public:
    using RUVE_RAM_MAP_UTIL_VEXAN_STYLE::RUVE_RAM_MAP_UTIL_VEXAN_STYLE;
};
// Family 45.
class RUVE_RAM_MAP_UTIL_NQB : public RUVE_RAM_MAP_UTIL_VEXAN_STYLE {
public:
    using RUVE_RAM_MAP_UTIL_VEXAN_STYLE::RUVE_RAM_MAP_UTIL_VEXAN_STYLE;
};
// Family 46.
class RUVE_RAM_MAP_UTIL_VXN : public RUVE_RAM_MAP_UTIL_VEXAN_STYLE {
public:
    using RUVE_RAM_MAP_UTIL_VEXAN_STYLE::RUVE_RAM_MAP_UTIL_VEXAN_STYLE;
};
