// New register retiming: the skew-driven retiming engine.
//
// Each iteration asks the skew optimiser for a clock skew per register and
// turns every critical register with a large enough skew into one register
// move across a logic cell or a whole carry chain (forward for a negative
// skew, backward otherwise).  A move is planned as an operation record that
// lists the registers to remove and to insert, with the power-up value every
// new register needs; a legal operation is carried out on the netlist, an
// illegal one is dropped and lowers the register's mobility in the optimiser.
//
// Records: RUVE_RTM_SIGNAL (a captured register control input),
// RUVE_RTM_REG (a register to move, remove or insert), RUVE_RTM_IC (a power-up
// value of one source while a backward search runs) and RUVE_RTM_OP (one
// operation).  Registers also move into, through and out of DSP (MAC)
// blocks, where they are settings of the MAC atoms (clock and clear slots).
// Every iteration ends with the demux pass (registers whose synchronous
// controls stopped a move become plain registers behind a multiplexer LUT)
// and the split pass (a LUT whose few fanout registers disagree is copied
// per group of equivalent registers).
#pragma once

#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_clock_crossing.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class HDB_INSTANCE_NAME;
class RUVE_OPT_SKEW;

// Address-independent orders of netlist objects for the engine's maps.
struct RUVE_RTM_NODE_LESS {
    bool operator()(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) const { return deterministic_less(a, b); }
};
struct RUVE_RTM_OTERM_LESS {
    bool operator()(const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) const { return deterministic_less(a, b); }
};
struct RUVE_RTM_ITERM_LESS {
    bool operator()(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) const { return deterministic_less(a, b); }
};

enum RUVE_RTM_MOVE_TYPE : int {
    RUVE_RTM_MOVE_UNDEFINED = 0,
    RUVE_RTM_MOVE_BACKWARD = 1,
    RUVE_RTM_MOVE_FORWARD = 2,
    RUVE_RTM_MOVE_MAX = 3
};
extern const char* const RUVE_RTM_MOVE_TYPE_string[];

enum RUVE_RTM_REG_TYPE : int {
    RUVE_RTM_REG_TYPE_UNDEFINED = 0,
    RUVE_RTM_REG_TYPE_LCELL_FF = 1,
    RUVE_RTM_REG_TYPE_MAC_OUT = 2,
    RUVE_RTM_REG_TYPE_OTHER = 3,
    RUVE_RTM_REG_TYPE_MAC_MULT = 4
};

enum RUVE_RTM_REG_INITIAL_CONDITION_ENUM : int {
    RUVE_RTM_REG_IC_UNDEFINED = 0,
    RUVE_RTM_REG_IC_HIGH = 1,
    RUVE_RTM_REG_IC_LOW = 2
};

enum RUVE_RTM_OP_FAILURE_ENUM : int {
    RUVE_RTM_OP_NO_FAILURE = 0,
    RUVE_RTM_OP_COMB_NO_GOOD = 1,
    RUVE_RTM_OP_NO_RETIMEABLE_FANOUT = 2,
    RUVE_RTM_OP_REG_INCOMPATIBLE_SIGNALS = 3,
    RUVE_RTM_OP_REG_INCOMPATIBLE_TIMING_CONSTRAINTS = 4,
    RUVE_RTM_OP_NO_REG_ON_INPUT = 5,
    RUVE_RTM_OP_BAD_IC = 6,
    RUVE_RTM_OP_NO_REG_ON_OUTPUT = 7,
    RUVE_RTM_OP_REG_NO_GOOD = 8,
    RUVE_RTM_OP_MULTI_OUTPUTS = 9,
    RUVE_RTM_OP_ALREADY_PROCESSED_CARRY_CHAIN = 10,
    RUVE_RTM_OP_NO_MAC_SECONDARY_SIGNAL = 11,
    RUVE_RTM_OP_REGISTERED_MAC_OUT = 12,
    RUVE_RTM_OP_REGISTERED_MAC_MULT = 13,
    RUVE_RTM_OP_UNRETIMEABLE_MAC_OUT = 14,
    RUVE_RTM_OP_UNRETIMEABLE_MAC_MULT = 15,
    RUVE_RTM_OP_MAX = 16
};
extern const char* const RUVE_RTM_OP_FAILURE_string[];

// One control input of a register, captured so that it can be compared and
// rebuilt after the netlist changed.
class RUVE_RTM_SIGNAL {
public:
    RUVE_RTM_SIGNAL();
    // Captures `iterm` (null or unused: an unconnected signal).
    RUVE_RTM_SIGNAL(DB_INPUT_PORT_TYPE type, CDB_ATOM_ITERM* iterm);

    DB_INPUT_PORT_TYPE get_type() const { return m_type; }
    CDB_ATOM_OTERM* get_source() const { return m_src_oterm; }
    bool is_vcc() const { return m_vcc; }
    bool is_gnd() const { return m_gnd; }
    ITERM_FLAGS get_flags() const { return m_flags; }
    bool is_connected() const { return m_vcc || m_gnd || m_src_oterm; }
    // Type, source, ties, inversion, global type and boundary port agree
    // (the delay-chain settings take no part).
    bool operator==(const RUVE_RTM_SIGNAL& other) const;
    bool operator!=(const RUVE_RTM_SIGNAL& other) const { return !(*this == other); }
    // A copy owned by the caller.
    RUVE_RTM_SIGNAL* clone() const;
    // Both terms carry the same signal (both unused, the same tie, or the
    // same source read with the same inversion).
    static bool equivalent(CDB_ATOM_ITERM* iterm_1, CDB_ATOM_ITERM* iterm_2);
    // The term carries the captured signal (null: an unconnected signal).
    static bool equivalent(CDB_ATOM_ITERM* iterm, const RUVE_RTM_SIGNAL* signal);
    static void set_static_net_util(RUVE_NET_UTIL* net_util) { m_net_util = net_util; }

    static RUVE_NET_UTIL* m_net_util;

private:
    // Takes the term's source or tie (none when it is not in use); answers
    // whether it is in use.
    bool capture_connection(CDB_ATOM_ITERM* iterm);

    DB_INPUT_PORT_TYPE m_type;
    CDB_ATOM_OTERM* m_src_oterm;
    bool m_vcc;
    bool m_gnd;
    ITERM_FLAGS m_flags;
};

// Where a register sits inside a MAC block.
struct RUVE_RTM_MAC_PACK_INFO {
    int m_clock = -1;
    int m_clear = -1;
    DB_INPUT_PORT_TYPE m_input_type = DB_MAX_INPUT_PORT_TYPE;
    DB_OUTPUT_PORT_TYPE m_output_type = DB_MAX_OUTPUT_PORT_TYPE;
};

// The power-up value given to one source output during a backward search
// (-1: not assigned yet).
struct RUVE_RTM_IC {
    explicit RUVE_RTM_IC(CDB_ATOM_OTERM* oterm = nullptr) : m_oterm(oterm), m_value(-1) {}
    CDB_ATOM_OTERM* m_oterm;
    mutable int m_value;
};
// By output term alone, so a set holds each source once.
struct RUVE_RTM_IC_LESS_S {
    bool operator()(const RUVE_RTM_IC& a, const RUVE_RTM_IC& b) const { return deterministic_less(a.m_oterm, b.m_oterm); }
};
typedef std::set<RUVE_RTM_IC, RUVE_RTM_IC_LESS_S> RUVE_RTM_IC_SET;

// A register: one to move, to remove or to insert.
class RUVE_RTM_REG {
public:
    typedef std::map<DB_INPUT_PORT_TYPE, RUVE_RTM_SIGNAL*> SIGNAL_MAP;

    RUVE_RTM_REG();
    // The record of the register of `node`.  On a MAC atom the register is
    // the one on clock slot `clock_slot` and clear slot `clear_slot` (a slot
    // below 0: none), whose controls are the terms of those slots.
    RUVE_RTM_REG(CDB_ATOM_NODE* node, const std::vector<DB_INPUT_PORT_TYPE>* secondary_signals, int clock_slot = 0,
                 int clear_slot = 0);
    ~RUVE_RTM_REG();
    RUVE_RTM_REG(const RUVE_RTM_REG&) = delete;
    RUVE_RTM_REG& operator=(const RUVE_RTM_REG&) = delete;

    void create_secondary_signals(const std::vector<DB_INPUT_PORT_TYPE>* secondary_signals, int clock_slot = 0,
                                  int clear_slot = 0);
    void insert_secondary_signal(DB_INPUT_PORT_TYPE type, CDB_ATOM_ITERM* iterm);
    RUVE_RTM_SIGNAL* get_secondary_signal(DB_INPUT_PORT_TYPE type) const;
    SIGNAL_MAP::const_iterator secondary_signals_begin() const { return m_secondary_signals_map.begin(); }
    SIGNAL_MAP::const_iterator secondary_signals_end() const { return m_secondary_signals_map.end(); }
    RUVE_RTM_REG* clone_secondary_signals(RUVE_RTM_REG* other);
    // A new register on the same atom with the same reference output and
    // signals; everything else at its default.
    RUVE_RTM_REG* get_clone() const;
    // The control signals of the listed ports agree.
    static bool equivalent(RUVE_RTM_REG* reg_1, RUVE_RTM_REG* reg_2, const std::vector<DB_INPUT_PORT_TYPE>* input_ports);
    bool has_asynchronous_inputs(const std::vector<DB_INPUT_PORT_TYPE>* input_ports) const;
    void disconnect_from_iterm(CDB_ATOM_ITERM* iterm);
    void disconnect_from_all_iterms() { m_disconnect_from_all = true; }
    bool should_iterm_be_disconnected(CDB_ATOM_ITERM* iterm) const;
    bool get_disconnect_from_all() const { return m_disconnect_from_all; }
    const std::set<CDB_ATOM_ITERM*, RUVE_RTM_ITERM_LESS>& get_iterms_to_disconnect() const {
        return m_iterms_to_disconnect;
    }
    HDB_INSTANCE_NAME* get_ref_instance_name() const;
    void dump_debug_info() const;

    RUVE_RTM_REG* set_type(RUVE_RTM_REG_TYPE type) { m_type = type; return this; }
    RUVE_RTM_REG_TYPE get_type() const { return m_type; }
    RUVE_RTM_REG* set_initial_condition(RUVE_RTM_REG_INITIAL_CONDITION_ENUM ic) { m_initial_condition = ic; return this; }
    RUVE_RTM_REG_INITIAL_CONDITION_ENUM get_initial_condition() const { return m_initial_condition; }
    RUVE_RTM_REG* set_move_type(RUVE_RTM_MOVE_TYPE move) { m_move_type = move; return this; }
    RUVE_RTM_MOVE_TYPE get_move_type() const { return m_move_type; }
    CDB_ATOM_NODE* get_node() const { return m_node; }
    RUVE_RTM_REG* set_add_on_iterm(CDB_ATOM_ITERM* iterm) { m_add_on_iterm = iterm; return this; }
    CDB_ATOM_ITERM* get_add_on_iterm() const { return m_add_on_iterm; }
    RUVE_RTM_REG* set_pack_iterm(CDB_ATOM_ITERM* iterm) { m_pack_iterm = iterm; return this; }
    CDB_ATOM_ITERM* get_pack_iterm() const { return m_pack_iterm; }
    RUVE_RTM_REG* set_add_on_oterm(CDB_ATOM_OTERM* oterm) { m_add_on_oterm = oterm; return this; }
    CDB_ATOM_OTERM* get_add_on_oterm() const { return m_add_on_oterm; }
    RUVE_RTM_REG* set_pack_oterm(CDB_ATOM_OTERM* oterm) { m_pack_oterm = oterm; return this; }
    CDB_ATOM_OTERM* get_pack_oterm() const { return m_pack_oterm; }
    RUVE_RTM_REG* set_mac_pack_info(const RUVE_RTM_MAC_PACK_INFO& info) { m_mac_pack_info = info; return this; }
    RUVE_RTM_MAC_PACK_INFO get_mac_pack_info() const { return m_mac_pack_info; }
    RUVE_RTM_REG* set_ref_oterm(CDB_ATOM_OTERM* oterm) { m_ref_oterm = oterm; return this; }
    CDB_ATOM_OTERM* get_ref_oterm() const { return m_ref_oterm; }
    static void set_static_net_util(RUVE_NET_UTIL* net_util) { m_net_util = net_util; }

    static RUVE_NET_UTIL* m_net_util;

private:
    // Stores `signal` under its type (a type already there is reported and
    // its old signal deleted).
    void store_signal(DB_INPUT_PORT_TYPE type, RUVE_RTM_SIGNAL* signal);

    RUVE_RTM_REG_TYPE m_type;
    RUVE_RTM_REG_INITIAL_CONDITION_ENUM m_initial_condition;
    RUVE_RTM_MOVE_TYPE m_move_type;
    CDB_ATOM_NODE* m_node;
    CDB_ATOM_ITERM* m_add_on_iterm;
    CDB_ATOM_ITERM* m_pack_iterm;
    CDB_ATOM_OTERM* m_add_on_oterm;
    CDB_ATOM_OTERM* m_pack_oterm;
    RUVE_RTM_MAC_PACK_INFO m_mac_pack_info;
    std::set<CDB_ATOM_ITERM*, RUVE_RTM_ITERM_LESS> m_iterms_to_disconnect;
    bool m_disconnect_from_all;
    SIGNAL_MAP m_secondary_signals_map;
    CDB_ATOM_OTERM* m_ref_oterm;
};

typedef std::list<RUVE_RTM_REG*> RUVE_RTM_REG_LIST;

// One retiming operation: the registers it removes, inserts, packs and
// unpacks, and the power-up values it needs.  Owns the registers of its four
// lists, not its template.
class RUVE_RTM_OP {
public:
    explicit RUVE_RTM_OP(RUVE_RTM_REG* template_reg);
    ~RUVE_RTM_OP();
    RUVE_RTM_OP(const RUVE_RTM_OP&) = delete;
    RUVE_RTM_OP& operator=(const RUVE_RTM_OP&) = delete;

    RUVE_RTM_OP* set_failure_code(RUVE_RTM_OP_FAILURE_ENUM code) { m_failure_code = code; return this; }
    RUVE_RTM_OP_FAILURE_ENUM get_failure_code() const { return m_failure_code; }
    RUVE_RTM_OP* set_template_reg(RUVE_RTM_REG* reg) { m_template_reg = reg; return this; }
    RUVE_RTM_REG* get_template_reg() const { return m_template_reg; }
    RUVE_RTM_OP* set_carry_chain_head(CDB_ATOM_NODE* head) { m_carry_chain_head = head; return this; }
    CDB_ATOM_NODE* get_carry_chain_head() const { return m_carry_chain_head; }
    bool is_legal() const { return m_failure_code == RUVE_RTM_OP_NO_FAILURE; }

    RUVE_RTM_REG_LIST::const_iterator regs_to_remove_begin() const { return m_regs_to_remove.begin(); }
    RUVE_RTM_REG_LIST::const_iterator regs_to_remove_end() const { return m_regs_to_remove.end(); }
    RUVE_RTM_REG_LIST::const_iterator regs_to_insert_begin() const { return m_regs_to_insert.begin(); }
    RUVE_RTM_REG_LIST::const_iterator regs_to_insert_end() const { return m_regs_to_insert.end(); }
    RUVE_RTM_REG_LIST::const_iterator regs_to_pack_begin() const { return m_regs_to_pack.begin(); }
    RUVE_RTM_REG_LIST::const_iterator regs_to_pack_end() const { return m_regs_to_pack.end(); }
    RUVE_RTM_REG_LIST::const_iterator regs_to_unpack_begin() const { return m_regs_to_unpack.begin(); }
    RUVE_RTM_REG_LIST::const_iterator regs_to_unpack_end() const { return m_regs_to_unpack.end(); }
    const RUVE_RTM_REG_LIST& get_regs_to_remove() const { return m_regs_to_remove; }
    const RUVE_RTM_REG_LIST& get_regs_to_insert() const { return m_regs_to_insert; }
    const RUVE_RTM_REG_LIST& get_regs_to_pack() const { return m_regs_to_pack; }
    const RUVE_RTM_REG_LIST& get_regs_to_unpack() const { return m_regs_to_unpack; }

    void add_reg_to_remove(RUVE_RTM_REG* reg) { m_regs_to_remove.push_back(reg); }
    void add_reg_to_insert(RUVE_RTM_REG* reg);
    void add_reg_to_pack(RUVE_RTM_REG* reg) { m_regs_to_pack.push_back(reg); }
    void add_reg_to_unpack(RUVE_RTM_REG* reg) { m_regs_to_unpack.push_back(reg); }
    RUVE_RTM_REG* get_reg_from_iterm(CDB_ATOM_ITERM* iterm) const;
    RUVE_RTM_REG* get_reg_from_oterm(CDB_ATOM_OTERM* oterm) const;
    void set_ic_for_iterm(CDB_ATOM_ITERM* iterm, RUVE_RTM_REG_INITIAL_CONDITION_ENUM ic);
    RUVE_RTM_REG_INITIAL_CONDITION_ENUM get_ic_for_iterm(CDB_ATOM_ITERM* iterm) const;
    bool has_ic_for_iterm(CDB_ATOM_ITERM* iterm) const;
    void set_ic_for_node(CDB_ATOM_NODE* node, RUVE_RTM_REG_INITIAL_CONDITION_ENUM ic);
    RUVE_RTM_REG_INITIAL_CONDITION_ENUM get_ic_for_node(CDB_ATOM_NODE* node);
    // The node's entry without entering it; false when it has none.
    bool find_ic_for_node(CDB_ATOM_NODE* node, RUVE_RTM_REG_INITIAL_CONDITION_ENUM* ic) const;
    // Deletes every register of the list without removing the entries.
    static void free_list_of_regs(RUVE_RTM_REG_LIST* list_of_regs);

private:
    RUVE_RTM_OP_FAILURE_ENUM m_failure_code;
    RUVE_RTM_REG* m_template_reg;
    RUVE_RTM_REG_LIST m_regs_to_remove;
    RUVE_RTM_REG_LIST m_regs_to_insert;
    RUVE_RTM_REG_LIST m_regs_to_pack;
    RUVE_RTM_REG_LIST m_regs_to_unpack;
    std::map<RUVE_CANONICAL_ITERM, RUVE_RTM_REG*> m_iterm_to_reg_map;
    std::map<RUVE_CANONICAL_OTERM, RUVE_RTM_REG*> m_oterm_to_reg_map;
    std::map<CDB_ATOM_NODE*, RUVE_RTM_REG_INITIAL_CONDITION_ENUM, RUVE_RTM_NODE_LESS> m_node_to_ic_map;
    std::map<RUVE_CANONICAL_ITERM, RUVE_RTM_REG_INITIAL_CONDITION_ENUM> m_iterm_to_ic_map;
    CDB_ATOM_NODE* m_carry_chain_head;
};

// One DSP block: its MAC_OUT and the multipliers that drive it.
struct RUVE_RTM_MAC_SLICE {
    std::list<CDB_ATOM_NODE*> m_mac_mults;
    CDB_ATOM_NODE* m_mac_out = nullptr;
    int m_mode = 0;
};

class RUVE_API;
class RUVE_CDB_INTERFACE;
class CDB_LUTMASK;

// The demux pass: a register whose synchronous controls (enable, clear,
// load and load data) stopped a move becomes a plain register fed by a new
// 6-input multiplexer LUT that computes its next value.  Built for one pass.
class RUVE_RTM_DEMUX {
public:
    typedef std::list<RUVE_RTM_SIGNAL*> SIGNAL_LIST;

    RUVE_RTM_DEMUX(RUVE_API* fsyn_api, bool mirror_lutmask);
    ~RUVE_RTM_DEMUX();
    RUVE_RTM_DEMUX(const RUVE_RTM_DEMUX&) = delete;
    RUVE_RTM_DEMUX& operator=(const RUVE_RTM_DEMUX&) = delete;

    bool is_node_demuxable(CDB_ATOM_NODE* reg_node);
    // Demuxes the demuxable registers among the ids (ascending), or of the
    // whole netlist without a set; answers how many were demuxed.
    int demux_nodes(const std::set<int>* node_ids);
    int demux_netlist();
    // Whether the register was demuxed.  The mode is built from the active
    // controls (a GND-tied synchronous load and synchronous data without an
    // active load are inactive; open data reads 0); a register left with
    // none has its inactive control terms opened and gets no LUT.  A mode
    // outside the seven handled leaves the register untouched.
    bool demux_node(CDB_ATOM_NODE* reg_node);
    void create_vector_of_signals_and_mode_for_node(CDB_ATOM_NODE* reg_node, SIGNAL_LIST* input_signals_ret,
                                                    int* demux_mode_ret);
    void set_demux_mode_for_iterm_type(int* demux_mode_ret, DB_INPUT_PORT_TYPE type);
    // The mask of a mode (0 for a mode without one), mirrored when the family
    // stores masks complemented.
    unsigned long long get_mux_lutmask_for_mode(int mode);
    void fix_lutmask_for_constant_and_inverted_inputs(unsigned long long* lutmask_ret, SIGNAL_LIST* input_signals);
    CDB_LUTMASK push_constant_in_lutmask(CDB_LUTMASK mask, int index, int constant);
    void create_iterms_for_new_node(CDB_ATOM_NODE* mux_node, CDB_ATOM_NODE* reg_node, SIGNAL_LIST* input_signals);
    static bool is_valid_demux_mode(int mode);
    static void free_signals(SIGNAL_LIST* signals);

    RUVE_API* m_fsyn_api;
    RUVE_NET_UTIL* m_net_util;
    RUVE_CDB_INTERFACE* m_fsyn_cdb_interface;
    bool m_lutmask_index_complemented;
    std::map<DB_INPUT_PORT_TYPE, DB_INPUT_PORT_TYPE> m_reg_to_comb_port_map;
    std::map<DB_INPUT_PORT_TYPE, int> m_port_to_bit_map;
};

// The split pass: a LUT with at most four fanouts whose registers disagree
// in their control signals is copied so that every group of equivalent
// registers has a LUT of its own.  Built for one pass.
class RUVE_RTM_SPLIT {
public:
    typedef std::map<CDB_ATOM_ITERM*, int, RUVE_RTM_ITERM_LESS> ITERM_TO_CLUSTER_MAP;
    // Cluster representatives in the order the clusters were opened.
    typedef std::vector<std::pair<RUVE_RTM_REG*, int> > REG_TO_CLUSTER_MAP;

    explicit RUVE_RTM_SPLIT(RUVE_API* fsyn_api);
    ~RUVE_RTM_SPLIT();
    RUVE_RTM_SPLIT(const RUVE_RTM_SPLIT&) = delete;
    RUVE_RTM_SPLIT& operator=(const RUVE_RTM_SPLIT&) = delete;

    void set_secondary_and_asynchronous_signals(const std::vector<DB_INPUT_PORT_TYPE>* secondary_signals,
                                                const std::vector<DB_INPUT_PORT_TYPE>* asynchronous_signals);
    bool is_node_splittable(CDB_ATOM_NODE* node);
    int split_nodes(const std::set<int>* node_ids);
    int split_netlist();
    int split_node(CDB_ATOM_NODE* node);
    int create_duplicates(ITERM_TO_CLUSTER_MAP* iterm_to_cluster_map);
    void free_reg_to_cluster_map(REG_TO_CLUSTER_MAP* reg_to_cluster_map);

    RUVE_API* m_fsyn_api;
    RUVE_NET_UTIL* m_net_util;
    RUVE_CDB_INTERFACE* m_fsyn_cdb_interface;
    std::vector<DB_INPUT_PORT_TYPE> m_register_secondary_signals;
    std::vector<DB_INPUT_PORT_TYPE> m_register_asynchronous_signals;
};

// The algorithm.  Its members are public so that each step can be driven on
// its own (the iteration is built from them).
class RUVE_RTM : public RUVE_ALGORITHM_BASE {
public:
    typedef std::vector<DB_INPUT_PORT_TYPE> INPUT_PORTS;
    typedef std::vector<DB_OUTPUT_PORT_TYPE> OUTPUT_PORTS;
    typedef std::map<CDB_ATOM_OTERM*, RUVE_RTM_REG_LIST*, RUVE_RTM_OTERM_LESS> REG_VEC_MAP;

    RUVE_RTM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RTM() override;

    // ---- Overrides of the driver's hooks ----
    std::string get_shortname() override { return "NEW_RTM"; }
    const char* key_defaults_row() override { return "RTM (new)"; }
    std::string get_gui_name() override { return "NEW register retiming"; }
    void init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) override;
    int do_iter() override;
    void fini_algo() override;

    // ---- The iteration ----
    void init_iter();
    void build_set_of_critical_nodes();
    void store_node_if_critical(CDB_ATOM_NODE* node);
    bool is_node_comb_critical(CDB_ATOM_NODE* node);
    bool is_node_mac_critical(CDB_ATOM_NODE* node);
    bool is_node_in_critical_set(CDB_ATOM_NODE* node) const;
    void build_list_of_registers_to_retime(RUVE_RTM_REG_LIST* list_of_regs);
    // The register list from the optimiser's queue as it stands (no skew
    // computation): steps 4 to 10 of the list.
    void build_list_of_registers_from_queue(RUVE_RTM_REG_LIST* list_of_regs);
    bool is_reg_node_good_for_retiming(CDB_ATOM_NODE* node);
    void insert_register_to_demux(CDB_ATOM_NODE* node);
    void insert_node_to_split(CDB_ATOM_NODE* node);
    int retime_registers(RUVE_RTM_REG_LIST* list_of_regs);
    int perform_register_move(RUVE_RTM_REG* reg);
    int perform_retiming_ff_move(RUVE_RTM_REG* reg);
    void update_mobility(RUVE_RTM_REG* reg);
    void dump_failure_info(RUVE_RTM_OP* retiming_operation);
    void free_retiming_operation(RUVE_RTM_OP* retiming_operation);
    void free_list_of_registers_to_retime(RUVE_RTM_REG_LIST* list_of_regs);
    int convert_partial_to_global_index(int partial, const std::vector<int>* connected_iterms);

    // ---- Register compatibility ----
    bool are_registers_compatible(RUVE_RTM_REG* reg_1, RUVE_RTM_REG* reg_2, int* reason);
    bool are_timing_constraints_compatible(RUVE_RTM_REG* reg_1, RUVE_RTM_REG* reg_2);
    bool is_register_complex(CDB_ATOM_NODE* node);
    bool register_has_self_control_loop_or_multiple_feeds(CDB_ATOM_NODE* node);
    bool has_asynchronous_inputs(CDB_ATOM_NODE* node);
    // A LUT outside a chain with no input in use, or with one input in use
    // that its mask does not read.
    bool is_constant(CDB_ATOM_NODE* node);
    // A LUT outside a chain with one input in use (`port`) whose mask, the
    // open inputs reading 0, is the buffer or the inverter of that input:
    // `inverted` when the LUT's value is that input's complement (the mask's
    // inversion XOR the inversion of the input term).
    bool is_wire_lut(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE* port, bool* inverted);
    // For a LUT outside a chain with exactly one input in use: that input and
    // the LUT's values with it at 0 (`low`) and at 1 (`high`), the open
    // inputs reading 0.  False for any other LUT.
    bool get_single_input_lut_values(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE* port, int* low, int* high);
    bool is_node_good_for_retiming_across(CDB_ATOM_NODE* node);
    // A LUT evaluated through its arithmetic halves: a carry-chain cell, or a
    // cell outside any chain whose sum output is in use.
    bool is_arithmetic_cell(CDB_ATOM_NODE* node);

    // ---- Moves across logic cells and carry chains ----
    int perform_retiming_ff_fwd_move(RUVE_RTM_REG* reg);
    int perform_retiming_ff_bwd_move(RUVE_RTM_REG* reg);
    void build_retiming_fwd_comb_operation(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node);
    void build_retiming_bwd_comb_operation(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node);
    void build_retiming_fwd_generic_carry_chain_operation(RUVE_RTM_OP* retiming_operation,
                                                          const std::vector<CDB_ATOM_NODE*>* carry_chain);
    void build_retiming_bwd_generic_carry_chain_operation(RUVE_RTM_OP* retiming_operation,
                                                          const std::vector<CDB_ATOM_NODE*>* carry_chain);
    void build_retiming_fwd_single_comb_operation(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node);
    void build_retiming_bwd_single_comb_operation(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node);
    void build_carry_chain_for_node(CDB_ATOM_NODE* node, std::vector<CDB_ATOM_NODE*>* carry_chain);
    // Whether the chain's carry and share links reach outside it: a cell's
    // DB_CARRY_OUT or DB_SHARE_OUT has a reader other than the next cell's
    // DB_CARRY_IN or DB_SHARE_IN (the last cell: any reader), or a cell's
    // carry or share input is driven by anything but the previous cell's
    // matching output (the head: by anything).
    bool is_chain_linked_outside(const std::vector<CDB_ATOM_NODE*>* carry_chain);
    CDB_ATOM_NODE* get_generic_reg_on_iterm_bwd(CDB_ATOM_ITERM* iterm, bool* inverted);
    CDB_ATOM_NODE* get_generic_reg_on_iterm_fwd(CDB_ATOM_ITERM* iterm, bool* inverted);

    // ---- Initial conditions ----
    void compute_output_value(CDB_ATOM_NODE* node, int index, int carry_in, int share_in, int* value, int* carry_out,
                              int* share_out);
    void compute_output_value_for_normal_node(CDB_ATOM_NODE* node, int index, int* value);
    void compute_output_value_for_carry_chain_node(CDB_ATOM_NODE* node, int index, int carry_in, int share_in,
                                                   int* value, int* carry_out, int* share_out);
    bool compute_initial_condition_for_fwd_generic_carry_chain_node(RUVE_RTM_OP* retiming_operation,
                                                                    CDB_ATOM_NODE* node, int carry_in, int share_in,
                                                                    int* carry_out, int* share_out);
    bool compute_initial_condition_for_fwd_generic_carry_chain_operation(RUVE_RTM_OP* retiming_operation,
                                                                         const std::vector<CDB_ATOM_NODE*>* carry_chain);
    bool compute_initial_condition_for_bwd_generic_carry_chain_pair(RUVE_RTM_OP* retiming_operation,
                                                                    CDB_ATOM_NODE* node_a, CDB_ATOM_NODE* node_b,
                                                                    int carry_in, int share_in, int* carry_out,
                                                                    int* share_out);
    bool compute_initial_condition_for_bwd_generic_carry_chain_operation(RUVE_RTM_OP* retiming_operation,
                                                                         const std::vector<CDB_ATOM_NODE*>* carry_chain);
    void build_set_of_unique_sources(CDB_ATOM_NODE* node_a, CDB_ATOM_NODE* node_b, RUVE_RTM_IC_SET* set_of_unique_sources);
    void build_vector_of_connected_iterms(CDB_ATOM_NODE* node, std::vector<int>* connected_iterms);
    bool check_and_annotate_initial_condition_on_sources(int index, CDB_ATOM_NODE* node,
                                                         RUVE_RTM_IC_SET* set_of_unique_sources);
    void annotate_initial_condition_on_registers(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node_a,
                                                 CDB_ATOM_NODE* node_b, RUVE_RTM_IC_SET* set_of_unique_sources);
    unsigned long long invert_inputs(int num_inputs, unsigned long long mask);

    // ---- Carrying out an operation ----
    bool commit_retiming_operation(RUVE_RTM_OP* retiming_operation);
    void implement_retiming_operation(RUVE_RTM_OP* retiming_operation);
    void remove_registers(RUVE_RTM_OP* retiming_operation);
    void remove_single_register(RUVE_RTM_REG* reg);
    void insert_registers(RUVE_RTM_OP* retiming_operation);
    void insert_single_register(RUVE_RTM_REG* reg);
    CDB_ATOM_OTERM* insert_single_register_on_iterm(RUVE_RTM_REG* reg);
    CDB_ATOM_OTERM* insert_single_register_on_oterm(RUVE_RTM_REG* reg);
    CDB_ATOM_NODE* create_new_register_node(RUVE_RTM_REG* reg, CDB_ATOM_NODE* template_node);
    void unpack_registers(RUVE_RTM_OP* retiming_operation);
    void unpack_single_register(RUVE_RTM_REG* reg);
    void change_initial_condition_on_register(CDB_ATOM_NODE* reg_node);
    void insert_inverter_on_iterm(CDB_ATOM_ITERM* iterm, CDB_ATOM_NODE* template_node);
    void insert_inverter_on_oterm(CDB_ATOM_OTERM* oterm, CDB_ATOM_NODE* template_node);
    CDB_ATOM_NODE* create_new_inverter(CDB_ATOM_NODE* template_node);
    CDB_ATOM_NODE* create_constant_node(CDB_ATOM_NODE* template_node, int constant);
    void connect_to_constant(CDB_ATOM_ITERM* iterm, int constant);
    void set_new_node_properties(CDB_ATOM_NODE* template_node, CDB_ATOM_NODE* new_node);
    CDB_ATOM_OTERM* get_root_regout(CDB_ATOM_OTERM* oterm);
    void set_parent_regout(CDB_ATOM_OTERM* oterm, CDB_ATOM_OTERM* parent);
    // Records `root` as the root of `oterm` in both directions.
    void set_regout_root(CDB_ATOM_OTERM* oterm, CDB_ATOM_OTERM* root);
    // Drops the entry of `oterm`, an output about to go: the outputs rooted
    // at it become their own roots.
    void forget_regout(CDB_ATOM_OTERM* oterm);

    // ---- Register merge after an operation ----
    void post_retiming_operation_fix(RUVE_RTM_OP* retiming_operation);
    void post_retiming_operation_fix_iterm(CDB_ATOM_ITERM* iterm, REG_VEC_MAP* oterm_to_reg_map,
                                           REG_VEC_MAP* oterm_to_inv_reg_map, CDB_ATOM_OTERM** vcc_oterm_ptr,
                                           CDB_ATOM_OTERM** gnd_oterm_ptr);
    bool post_retiming_operation_fix_constant(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM** vcc_oterm_ptr,
                                              CDB_ATOM_OTERM** gnd_oterm_ptr);
    void post_retiming_operation_fix_reg(CDB_ATOM_ITERM* iterm, REG_VEC_MAP* oterm_to_reg_map,
                                         REG_VEC_MAP* oterm_to_inv_reg_map);
    RUVE_RTM_REG_LIST* post_retiming_operation_fix_get_reg_vec_at_oterm(CDB_ATOM_OTERM* oterm, bool inverted,
                                                                       REG_VEC_MAP* oterm_to_reg_map,
                                                                       REG_VEC_MAP* oterm_to_inv_reg_map);
    void post_retiming_operation_fix_merge_source(CDB_ATOM_ITERM* iterm, RUVE_RTM_REG_LIST* reg_vec,
                                                  CDB_ATOM_NODE* reg_node, bool inverted);
    void post_retiming_operation_fix_cleanup(REG_VEC_MAP* oterm_to_reg_map, REG_VEC_MAP* oterm_to_inv_reg_map);

    // ---- MAC slices and retimeability ----
    void setup_mac_slices();
    bool find_mac_slice(CDB_ATOM_NODE* node, RUVE_RTM_MAC_SLICE* slice_ret);
    bool is_mac_in_complex_mode(CDB_ATOM_NODE* node);
    bool is_mac_out_output_good_for_retiming(CDB_ATOM_NODE* node);
    bool is_mac_out_input_good_for_retiming(CDB_ATOM_NODE* node);
    bool is_mac_mult_output_good_for_retiming(CDB_ATOM_NODE* node);
    bool is_mac_mult_input_good_for_retiming(CDB_ATOM_NODE* node);
    bool is_mac_mult_in_scan_chain_mode(CDB_ATOM_NODE* node);
    bool is_mac_using_shared_signals(CDB_ATOM_NODE* node);
    CDB_ATOM_OTERM* get_mac_output_ref_oterm(CDB_ATOM_NODE* node);
    // Whether a product bit of the multiplier is read by anything but the
    // slice's MAC_OUT: moving the register between the multiplier's output
    // and the MAC_OUT would then retime those readers too.
    bool is_mac_product_read_outside(CDB_ATOM_NODE* mac_mult, CDB_ATOM_NODE* mac_out);
    void get_mac_mult_registers_profile(CDB_ATOM_NODE* node, bool* output_registered_ret,
                                        bool* input_partially_registered_ret, bool* input_fully_registered_ret);
    // The trace name of a MAC mode ("" for a mode without a name).
    static const char* get_mac_mode_name(int mode);

    // ---- MAC register moves ----
    int perform_retiming_mac_out_move(RUVE_RTM_REG* reg);
    int perform_retiming_mac_mult_move(RUVE_RTM_REG* reg);
    bool perform_retiming_mac_out_fwd_move(RUVE_RTM_REG* reg);
    bool perform_retiming_mac_out_output_unpack(RUVE_RTM_REG* reg);
    bool perform_retiming_mac_out_bwd_move(RUVE_RTM_REG* reg);
    bool perform_retiming_mac_mult_fwd_move(RUVE_RTM_REG* reg);
    bool perform_retiming_mac_mult_bwd_move(RUVE_RTM_REG* reg);
    bool perform_retiming_mac_mult_output_fwd_move(RUVE_RTM_REG* reg);
    bool perform_retiming_mac_mult_output_bwd_move(RUVE_RTM_REG* reg);
    bool perform_retiming_mac_mult_input_fwd_move(RUVE_RTM_REG* reg);
    bool perform_retiming_mac_mult_input_unpack(RUVE_RTM_REG* reg);
    void build_retiming_fwd_ff_to_mac_operation(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node);
    void build_retiming_bwd_ff_to_mac_operation(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node);
    RUVE_RTM_REG* get_mac_output_reg(CDB_ATOM_NODE* node, RUVE_RTM_OP* retiming_operation);
    RUVE_RTM_REG* build_mac_output_unpack_move(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node);
    void build_mac_output_pack_move(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node, RUVE_RTM_REG* reg);
    RUVE_RTM_REG* build_mac_input_unpack_move_single_input(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node,
                                                           DB_INPUT_PORT_TYPE port, bool insert);
    RUVE_RTM_REG* build_mac_input_unpack_move(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node, bool insert);
    void build_mac_input_pack_move(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node, RUVE_RTM_REG* reg);
    void insert_all_input_registers_to_demux_for_mac(CDB_ATOM_NODE* node);
    void insert_all_input_registers_to_demux_for_comb(CDB_ATOM_NODE* node);

    // ---- MAC clock slots and register packing ----
    void find_secondary_signals_on_mac_for_reg(CDB_ATOM_NODE* mac, RUVE_RTM_REG* reg, int* clock_index_equiv_ret,
                                               int* clear_index_equiv_ret, int* clock_index_empty_ret,
                                               int* clear_index_empty_ret);
    void create_secondary_signals_on_mac_for_reg(CDB_ATOM_NODE* mac, RUVE_RTM_REG* reg, int* clock_index,
                                                 int* clear_index, int clock_index_empty, int clear_index_empty);
    bool find_or_create_secondary_signals_on_mac_for_reg(CDB_ATOM_NODE* mac, RUVE_RTM_REG* reg);
    void connect_secondary_signals_on_mac_for_reg(CDB_ATOM_NODE* mac, RUVE_RTM_REG* reg);
    void set_mac_port_clock(CDB_ATOM_NODE* mac, const RUVE_RTM_MAC_PACK_INFO& pack_info);
    void set_mac_port_clear(CDB_ATOM_NODE* mac, const RUVE_RTM_MAC_PACK_INFO& pack_info);
    void pack_single_register(RUVE_RTM_REG* reg);
    void pack_registers(RUVE_RTM_OP* retiming_operation);
    void pack_register_into_mac_iterm(RUVE_RTM_REG* reg);
    void pack_register_into_mac_oterm(RUVE_RTM_REG* reg);
    void unpack_register_from_mac_iterm(RUVE_RTM_REG* reg);
    void unpack_register_from_mac_oterm(RUVE_RTM_REG* reg);
    // Whether every MAC register of the operation can be packed or unpacked
    // as recorded (checked before the first edit of a commit).
    bool are_mac_registers_of_operation_valid(RUVE_RTM_OP* retiming_operation);

    // ---- End of the iteration: demux and split passes ----
    int end_of_iter_operations();

    // ---- Fields, in declaration order ----
    RUVE_NET_UTIL* m_net_util;
    bool m_run_final_timing_analysis;
    // The registers at a clock-domain crossing when the run started; they
    // stay where they are.
    RUVE_CLOCK_CROSSINGS m_clock_crossings;
    std::map<CDB_ATOM_OTERM*, CDB_ATOM_OTERM*, RUVE_RTM_OTERM_LESS> m_regout_parent;
    // The reverse of m_regout_parent: each root's outputs.
    std::map<CDB_ATOM_OTERM*, std::set<CDB_ATOM_OTERM*, RUVE_RTM_OTERM_LESS>, RUVE_RTM_OTERM_LESS> m_regout_children;
    RUVE_OPT_SKEW* m_opt_skew;
    double m_min_skew_to_retime;
    bool m_ic_carry_chain_in_pairs;
    bool m_lutmask_index_complemented;
    std::vector<RUVE_RTM_MAC_SLICE> m_mac_slices;
    int m_mac_port_width;
    int m_mac_number_of_clocks;
    bool m_enable_mac_moves;
    std::set<int> m_critical_nodes;
    std::set<int> m_retimed_nodes;
    std::set<int> m_processed_carry_chains;
    std::set<int> m_registers_to_demux;
    std::set<int> m_nodes_to_split;
    INPUT_PORTS m_retimeable_iterms;
    INPUT_PORTS m_comb_carry_ports;
    OUTPUT_PORTS m_comb_output_ports;
    INPUT_PORTS m_register_secondary_signals;
    INPUT_PORTS m_register_asynchronous_signals;
    INPUT_PORTS m_mac_out_data_ports;
    INPUT_PORTS m_mac_mult_data_ports;

    // Counters of the run (reported by the benchmarks): moves tried and
    // committed, mobility reductions.
    long m_moves_tried = 0;
    long m_moves_committed = 0;
    long m_mobility_reductions = 0;

private:
    // The input of `port` (index 0) when it exists and is connected.
    static CDB_ATOM_ITERM* connected_input(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    // The slack-ratio threshold of the current pass.
    double srt() const { return m_slack_ratio_threshold; }
    // The commit's frame of a MAC move: commit, and on success the template
    // atom joins the retimed set.
    bool commit_mac_operation(RUVE_RTM_OP* retiming_operation);
    // The whole frame of a MAC move: an operation made from the template
    // register `reg`, filled by `build` (with the register's atom), then
    // committed by commit_mac_operation.
    bool perform_mac_operation(RUVE_RTM_REG* reg, const std::function<void(RUVE_RTM_OP*, CDB_ATOM_NODE*)>& build);
    // The two checks of a MAC predicate that every one makes: the atom is of
    // the right kind, not yet moved across, and in a slice that is not complex
    // and has no inverted output bit.
    bool is_mac_movable(CDB_ATOM_NODE* node, bool mac_out);
    // Whether the MAC port's bit carries a register output through a term
    // with fanout (such terms are never removed).
    bool has_observable_fanout(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port);
    // Moves every fanout of `from` to `to`, in fanout order.
    void move_fanouts(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);
    // Disconnects `iterm` (left open) and connects it to `source`.
    void reconnect(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* source);
    // Clears the inversion, the delay chain and the global type of a term
    // (logged).
    void clear_iterm_settings(CDB_ATOM_ITERM* iterm);
    // A new comb cell made like the template with a DB_COMB_OUT and the mask.
    CDB_ATOM_NODE* create_comb_cell(CDB_ATOM_NODE* template_node, unsigned long long mask);
    // The move across one comb cell: the cell's tests, then its operation.
    void plan_move_across_comb(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node, bool forward);
    // The comb-operation frame of both directions (chain, head, builders,
    // power-up values) and the chain loop of both directions.
    void build_comb_operation(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* node, bool forward);
    void build_chain_operation(RUVE_RTM_OP* retiming_operation, const std::vector<CDB_ATOM_NODE*>* carry_chain,
                               bool forward);
    // Applies `step` to every register of the list, in list order.
    void for_each_reg(const RUVE_RTM_REG_LIST& list_of_regs, void (RUVE_RTM::*step)(RUVE_RTM_REG*));
    // Records the new atom at the template's location in the chip map.
    void place_like(CDB_ATOM_NODE* template_node, CDB_ATOM_NODE* new_node);
    // The operation record of a register found by a move (type logic-cell
    // register, reference output its DB_REG_OUT).
    RUVE_RTM_REG* new_lcell_reg_record(CDB_ATOM_NODE* reg_node);
    // The operation record of a MAC register: the register of input port
    // `input`, or (with `input` DB_MAX_INPUT_PORT_TYPE) of output port
    // `output`, whose controls are the terms of the port's clock and clear
    // slots.
    RUVE_RTM_REG* new_mac_reg_record(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE output, DB_INPUT_PORT_TYPE input);
    // Whether a logic-cell register found next to the node a move crosses
    // may go with the move: `found` false fails the operation with
    // `not_found`; a register is_reg_node_good_for_retiming refuses fails it
    // with REG_NO_GOOD and joins the demux queue.
    bool is_found_register_movable(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* reg_node, bool found,
                                   RUVE_RTM_OP_FAILURE_ENUM not_found);
    // Whether a logic-cell register found for a move into a MAC block may
    // become a MAC register: one with an active synchronous clear fails the
    // operation with REG_NO_GOOD and joins the demux queue.
    bool is_register_packable_into_mac(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* reg_node);
    // Whether two registers of one operation may merge; when not, the reason
    // (when `reason` is given) and its failure code on the operation: 1
    // REG_INCOMPATIBLE_SIGNALS, 2 REG_INCOMPATIBLE_TIMING_CONSTRAINTS, any
    // other an internal error.
    bool are_registers_of_operation_compatible(RUVE_RTM_OP* retiming_operation, RUVE_RTM_REG* reg_1,
                                               RUVE_RTM_REG* reg_2, int* reason = nullptr);
    // set_mac_port_clock (`clear` false) and set_mac_port_clear (true): the
    // pack info's slot on its input port, or on its output port when it has
    // no input port.
    void set_mac_port_slot(CDB_ATOM_NODE* mac, const RUVE_RTM_MAC_PACK_INFO& pack_info, bool clear);
    // Adds a clone of `reg` to the pack list as the register of `mac`'s input
    // port `input_type` at `pack_iterm`, or, with `input_type`
    // DB_MAX_INPUT_PORT_TYPE, of its DB_DATA_OUT at `pack_oterm`, on the
    // clock and clear slots found or made for it there; without a slot the
    // operation fails with NO_MAC_SECONDARY_SIGNAL and nothing is added.
    void add_clone_to_pack_on_mac(RUVE_RTM_OP* retiming_operation, CDB_ATOM_NODE* mac, RUVE_RTM_REG* reg,
                                  DB_INPUT_PORT_TYPE input_type, CDB_ATOM_ITERM* pack_iterm,
                                  CDB_ATOM_OTERM* pack_oterm);
};
