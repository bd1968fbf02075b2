/*
 * Turns a base family code and, for algorithms, an id into a concrete object from the tracked
 * allocator. An expert comes first, since the node factory is built from the expert's API; the
 * other creators read the family from the API they are given. builds_algorithm holds the table of
 * which family has which algorithm, and create_algorithm consults it before choosing a class.
 * Several switches end in a default that stands for particular families or ids, so they depend on
 * the checks made before them.
 */
#include "db/ruve/ruve_family_factory.h"

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_bdd_syn_blv_style.h"
#include "db/ruve/ruve_bdd_syn_dzl.h"
#include "db/ruve/ruve_bdd_syn_ksm.h"
#include "db/ruve/ruve_bdd_syn_szr_style.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_expert_nop.h"
#include "db/ruve/ruve_expert_blv.h"
#include "db/ruve/ruve_expert_dzl.h"
#include "db/ruve/ruve_expert_family.h"
#include "db/ruve/ruve_expert_ksm.h"
#include "db/ruve/ruve_expert_poma.h"
#include "db/ruve/ruve_expert_szr.h"
#include "db/ruve/ruve_expert_vexan_style.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_inst_asgn_mgr.h"
#include "db/ruve/ruve_inv_push.h"
#include "db/ruve/ruve_lir.h"
#include "db/ruve/ruve_manual.h"
#include "db/ruve/ruve_net_util_4lut.h"
#include "db/ruve/ruve_net_util_blv.h"
#include "db/ruve/ruve_net_util_dzl.h"
#include "db/ruve/ruve_net_util_ksm.h"
#include "db/ruve/ruve_net_util_szr.h"
#include "db/ruve/ruve_net_util_vexan_style.h"
#include "db/ruve/ruve_netlist_sweeper_4lut.h"
#include "db/ruve/ruve_netlist_sweeper_blv_style.h"
#include "db/ruve/ruve_netlist_sweeper_dzl.h"
#include "db/ruve/ruve_netlist_sweeper_ksm.h"
#include "db/ruve/ruve_node_factory.h"
#include "db/ruve/ruve_pipe_async.h"
#include "db/ruve/ruve_pipeline.h"
#include "db/ruve/ruve_ram_map.h"
#include "db/ruve/ruve_reg_unpack.h"
#include "db/ruve/ruve_remux.h"
#include "db/ruve/ruve_rep.h"
#include "db/ruve/ruve_resplit.h"
#include "db/ruve/ruve_resyn_blv_style.h"
#include "db/ruve/ruve_resyn_dzl.h"
#include "db/ruve/ruve_resyn_ksm.h"
#include "db/ruve/ruve_resyn_szr_style.h"
#include "db/ruve/ruve_retiming_blv_style.h"
#include "db/ruve/ruve_retiming_dzl.h"
#include "db/ruve/ruve_retiming_ksm.h"
#include "db/ruve/ruve_retiming_szr_style.h"
#include "db/ruve/ruve_rtm.h"
#include "db/ruve/ruve_rwr_blv_style.h"
#include "db/ruve/ruve_rwr_dzl.h"
#include "db/ruve/ruve_rwr_ksm.h"
#include "db/ruve/ruve_rwr_szr_style.h"
#include "db/ruve/ruve_save_restore.h"
#include "db/ruve/ruve_test.h"
#include "db/ruve/ruve_util.h"
#include "suite/cfg/cfg.h"
#include "suite/mem/mem.h"

// mem_new_wrapper releases the storage when a constructor throws (plain new
// semantics) and lets the exception propagate.

namespace {

// Guards the switches whose default stands for real families. A code added only here would
// silently take those defaults: create_net_util, for instance, would give it the vexan-style
// utility.
bool is_supported_family(int family) {
    switch (family) {
        case 6: case 12: case 13: case 27: case 38: case 39: case 43: case 45: case 46: case 51:
            return true;
        default:
            return false;
    }
}

// A null API gives 0, which no supported family uses, so the callers reject it before they
// dereference the pointer.
int family_of(RUVE_API* api) { return api ? api->m_base_family : 0; }

// Typed as an algorithm pointer so that create_algorithm can report and return in one statement.
RUVE_ALGORITHM_BASE* unsupported_family() {
    RUVE_INTERNAL_ERROR("Unsupported family");
    return nullptr;
}

}  // namespace

// Groups the code through ruve_expert_family_bit, builds the expert of that group and then gives
// it a node factory. A null environment counts as family 0.
RUVE_EXPERT_INTERFACE* RUVE_FAMILY_FACTORY::create_expert(RUVE_ENV* env) {
    const int family = env ? env->get_base_family_code() : 0;
    // Held as RUVE_EXPERT because the node factory is set through that class. The no-operation
    // expert derives from the interface only, so the default case returns it directly and it gets
    // no factory.
    RUVE_EXPERT* expert = nullptr;
    switch (ruve_expert_family_bit(family)) {
        case RUVE_EXPERT_FAMILY_BLV: expert = mem_new_wrapper<RUVE_EXPERT_BLV>(__FILE__, env); break;
        case RUVE_EXPERT_FAMILY_POMA: expert = mem_new_wrapper<RUVE_EXPERT_POMA>(__FILE__, env); break;
        case RUVE_EXPERT_FAMILY_SZR: expert = mem_new_wrapper<RUVE_EXPERT_SZR>(__FILE__, env); break;
        case RUVE_EXPERT_FAMILY_DZL: expert = mem_new_wrapper<RUVE_EXPERT_DZL>(__FILE__, env); break;
        case RUVE_EXPERT_FAMILY_VEXAN_STYLE: expert = mem_new_wrapper<RUVE_EXPERT_VEXAN_STYLE>(__FILE__, env); break;
        case RUVE_EXPERT_FAMILY_KSM: expert = mem_new_wrapper<RUVE_EXPERT_KSM>(__FILE__, env); break;
        default:
            // The no-operation expert writes the banner that says so.
            return mem_new_wrapper<RUVE_EXPERT_NOP>(__FILE__);
    }
    // Family 51 has no case in create_node_factory, so calling it would raise "Unsupported
    // family". For the others the expert must exist first, as its API is what the factory is built
    // on.
    if (family != 51) expert->set_active_node_factory(create_node_factory(expert->get_fsyn_api()));
    return expert;
}

// Families 38, 43, 45 and 46, which share one expert class, each have a node factory of their own
// here; only 12 and 39 share one.
RUVE_NODE_FACTORY* RUVE_FAMILY_FACTORY::create_node_factory(RUVE_API* api) {
    switch (family_of(api)) {
        case 6: return mem_new_wrapper<RUVE_NODE_FACTORY_BLV>(__FILE__, api);
        case 12: case 39: return mem_new_wrapper<RUVE_NODE_FACTORY_POMA>(__FILE__, api);
        case 13: return mem_new_wrapper<RUVE_NODE_FACTORY_SZR>(__FILE__, api);
        case 27: return mem_new_wrapper<RUVE_NODE_FACTORY_DZL>(__FILE__, api);
        case 38: return mem_new_wrapper<RUVE_NODE_FACTORY_GALDRIC>(__FILE__, api);
        case 43: return mem_new_wrapper<RUVE_NODE_FACTORY_PV>(__FILE__, api);
        case 45: return mem_new_wrapper<RUVE_NODE_FACTORY_NQB>(__FILE__, api);
        case 46: return mem_new_wrapper<RUVE_NODE_FACTORY_VEXAN>(__FILE__, api);
        default:
            RUVE_INTERNAL_ERROR("Unsupported family");
            return nullptr;
    }
}

RUVE_NET_UTIL* RUVE_FAMILY_FACTORY::create_net_util(CDB_ATOM_NETLIST* netlist, RUVE_API* api) {
    const int family = family_of(api);
    // Also catches a null API, whose family is 0, before the accessors below use it.
    if (!is_supported_family(family)) {
        RUVE_INTERNAL_ERROR("Unsupported family");
        return nullptr;
    }
    // The timing layer and the edit wrapper must exist by now; the guarded
    // accessors report them when they do not.
    RUVE_TIMING* timing = api->get_fsyn_timing();
    RUVE_CDB_INTERFACE* cdb_interface = api->get_fsyn_cdb_interface();
    // The last argument is 4 for families 12, 13, 39 and 51 and 6 for the rest.
    // create_netlist_sweeper passes the same number for each family, so a change here needs the
    // same change there.
    switch (family) {
        case 6: return mem_new_wrapper<RUVE_NET_UTIL_BLV>(__FILE__, api, timing, cdb_interface, netlist, 6);
        case 12: case 39: return mem_new_wrapper<RUVE_NET_UTIL_4LUT>(__FILE__, api, timing, cdb_interface, netlist, 4);
        case 13: return mem_new_wrapper<RUVE_NET_UTIL_SZR>(__FILE__, api, timing, cdb_interface, netlist, 4);
        case 27: return mem_new_wrapper<RUVE_NET_UTIL_DZL>(__FILE__, api, timing, cdb_interface, netlist, 6);
        case 51: return mem_new_wrapper<RUVE_NET_UTIL_KSM>(__FILE__, api, timing, cdb_interface, netlist, 4);
        default:  // 38, 43, 45, 46
            return mem_new_wrapper<RUVE_NET_UTIL_VEXAN_STYLE>(__FILE__, api, timing, cdb_interface, netlist, 6);
    }
}

// Works on the netlist and net utility that the API holds, where create_net_util takes its netlist
// from the caller. The grouping differs too: 13 joins 12 and 39, and 6 joins the vexan-style
// families.
RUVE_NETLIST_SWEEPER* RUVE_FAMILY_FACTORY::create_netlist_sweeper(RUVE_API* api) {
    const int family = family_of(api);
    if (!is_supported_family(family)) {
        RUVE_INTERNAL_ERROR("Unsupported family");
        return nullptr;
    }
    RUVE_CDB_INTERFACE* cdb_interface = api->get_fsyn_cdb_interface();
    CDB_ATOM_NETLIST* netlist = api->get_atom_netlist();
    RUVE_NET_UTIL* net_util = api->get_fsyn_net_util();
    switch (family) {
        case 12: case 13: case 39:
            return mem_new_wrapper<RUVE_NETLIST_SWEEPER_4LUT>(__FILE__, api, cdb_interface, netlist, net_util, 4);
        case 27:
            return mem_new_wrapper<RUVE_NETLIST_SWEEPER_DZL>(__FILE__, api, cdb_interface, netlist, net_util, 6);
        case 51:
            return mem_new_wrapper<RUVE_NETLIST_SWEEPER_KSM>(__FILE__, api, cdb_interface, netlist, net_util, 4);
        default:  // 6, 38, 43, 45, 46
            return mem_new_wrapper<RUVE_NETLIST_SWEEPER_BLV_STYLE>(__FILE__, api, cdb_interface, netlist, net_util, 6);
    }
}

// The family groups whose algorithm classes are shared.
static bool is_6lut_blv_style_family(int family) {
    return family == 6 || family == 38 || family == 43 || family == 45 || family == 46;
}
// Families 27 and 51 are in neither this group nor the one above, so they have to be told apart by
// code.
static bool is_4lut_family(int family) { return family == 12 || family == 13 || family == 39; }

bool RUVE_FAMILY_FACTORY::takes_new_retiming(int family) { return family == 6; }

// Answers from the table alone, with no report and no object made. create_algorithm relies on it,
// so a class added there stays unreachable for a family until this table admits it.
bool RUVE_FAMILY_FACTORY::builds_algorithm(int family, int algorithm_id) {
    // REG_PACK lies inside the id range but has no class for any family.
    if (algorithm_id < 0 || algorithm_id >= NUM_FSYN_ALGORITHMS || algorithm_id == FSYN_ALGO_REG_PACK ||
        !is_supported_family(family))
        return false;
    // Family 12 gets RAM_MAP but neither REMUX nor REG_UNPACK; family 27 gets REMUX, REG_UNPACK,
    // LIR and INV_PUSH but not RAM_MAP; family 51 gets REG_UNPACK and RAM_MAP but not REMUX.
    switch (algorithm_id) {
        case FSYN_ALGO_REMUX: return is_6lut_blv_style_family(family) || family == 27;
        case FSYN_ALGO_REG_UNPACK: return !is_4lut_family(family);
        case FSYN_ALGO_RAM_MAP: return family != 27;
        case FSYN_ALGO_LIR: case FSYN_ALGO_INV_PUSH: return family == 27;
        case FSYN_ALGO_PIPELINE: return family == 46;
        default: return true;
    }
}

// Can only narrow builds_algorithm. The two differ in just two pairs, REG_UNPACK on 27 and RAM_MAP
// on 51, and create_algorithm does not ask this method, so it still builds both of those.
bool RUVE_FAMILY_FACTORY::runs_algorithm(int family, int algorithm_id) {
    if (!builds_algorithm(family, algorithm_id)) return false;
    switch (algorithm_id) {
        case FSYN_ALGO_REG_UNPACK: return is_6lut_blv_style_family(family) || family == 51;
        case FSYN_ALGO_RAM_MAP: return family != 51;
        default: return true;
    }
}

// Option 699 on, or else some instance turns register replication on.
static bool replicate_registers(RUVE_API* api) {
    // The global option settles the answer by itself; the instance assignments are searched only
    // when it is off.
    if (api->get_csf_option_bool(ACF_REGISTER_REPLICATION)) return true;
    RUVE_INST_ASGN_MGR* manager = api->get_fsyn_inst_asgn_mgr();
    // Without a manager there are no instance assignments to find, and registers are not
    // replicated.
    return manager && manager->is_instance_assignment_on(RUVE_INST_ASGN_REGISTER_REPLICATION);
}

// Checks the id, then the family, then the pair of them, and only then picks a class. Null
// therefore has several causes, and not each of them is reported as an error.
RUVE_ALGORITHM_BASE* RUVE_FAMILY_FACTORY::create_algorithm(RUVE_API* api, int algorithm_id,
                                                           RUVE_ALGORITHM_PARAMETERS& parameters) {
    // The constructors get the address of the caller's object; no copy is made here.
    RUVE_ALGORITHM_PARAMETERS* p = &parameters;
    // Tested before the family, so a bad id is reported as "Unknown algorithm" whatever the
    // family. Past this point and the family check, a false from builds_algorithm can only mean
    // that this family lacks this algorithm.
    if (algorithm_id < 0 || algorithm_id >= NUM_FSYN_ALGORITHMS || algorithm_id == FSYN_ALGO_REG_PACK) {
        RUVE_INTERNAL_ERROR("Unknown algorithm");
        return nullptr;
    }
    const int family = family_of(api);
    if (!is_supported_family(family)) return unsupported_family();

    // An algorithm the family has no class for: REG_UNPACK is off for the
    // 4-LUT families, LIR and INV_PUSH exist for family 27 only (both
    // without a report); any other is an unsupported family.
    if (!builds_algorithm(family, algorithm_id)) {
        if (algorithm_id == FSYN_ALGO_REG_UNPACK) {
            RUVE_DEBUG.msg(2, "REG_UNPACK turned off for TovaneII/III");
            return nullptr;
        }
        if (algorithm_id == FSYN_ALGO_LIR || algorithm_id == FSYN_ALGO_INV_PUSH) return nullptr;
        // Reached by REMUX on 12, 13, 39 and 51, by RAM_MAP on 27 and by PIPELINE on every
        // supported family except 46.
        return unsupported_family();
    }
    const bool is_6lut_blv_style = is_6lut_blv_style_family(family);
    const bool is_4lut = is_4lut_family(family);

    switch (algorithm_id) {
        case FSYN_ALGO_RTM:
            // Both halves are needed: with the option on, a family other than 6 still gets its
            // usual retiming class below.
            if (takes_new_retiming(family) && cfg_is_on("fsyn_enable_new_retiming"))
                return mem_new_wrapper<RUVE_RTM>(__FILE__, api, p);
            if (is_6lut_blv_style) return mem_new_wrapper<RUVE_RETIMING_BLV_STYLE>(__FILE__, api, p);
            if (is_4lut) return mem_new_wrapper<RUVE_RETIMING_SZR_STYLE>(__FILE__, api, p);
            if (family == 27) return mem_new_wrapper<RUVE_RETIMING_DZL>(__FILE__, api, p);
            // Only family 51 is left here, because unsupported codes were turned away above. RWR,
            // BDD_SYN and RESYN end in the same way.
            return mem_new_wrapper<RUVE_RETIMING_KSM>(__FILE__, api, p);
        case FSYN_ALGO_REMUX:
            // One class serves every family that builds_algorithm admits, so no family test is
            // needed.
            return mem_new_wrapper<RUVE_REMUX>(__FILE__, api, p);
        case FSYN_ALGO_RWR:
            if (is_6lut_blv_style) return mem_new_wrapper<RUVE_RWR_BLV_STYLE>(__FILE__, api, p);
            if (is_4lut) return mem_new_wrapper<RUVE_RWR_SZR_STYLE>(__FILE__, api, p);
            if (family == 27) return mem_new_wrapper<RUVE_RWR_DZL>(__FILE__, api, p);
            return mem_new_wrapper<RUVE_RWR_KSM>(__FILE__, api, p);
        case FSYN_ALGO_REP: {
            const bool with_registers = replicate_registers(api);
            // Family 6 is tested by its code and not by its group, because it has its own class
            // here. The last return of this case therefore takes 38, 43, 45 and 46, while 51 is
            // named explicitly.
            if (family == 6) return mem_new_wrapper<RUVE_REP_BLV>(__FILE__, api, p, with_registers);
            if (is_4lut) return mem_new_wrapper<RUVE_REP_SZR_STYLE>(__FILE__, api, p, with_registers);
            if (family == 27) return mem_new_wrapper<RUVE_REP_DZL>(__FILE__, api, p, with_registers);
            if (family == 51) return mem_new_wrapper<RUVE_REP_KSM>(__FILE__, api, p, with_registers);
            return mem_new_wrapper<RUVE_REP_VEXAN_STYLE>(__FILE__, api, p, with_registers);
        }
        case FSYN_ALGO_TEST:
            return mem_new_wrapper<RUVE_TEST>(__FILE__, api, p);
        case FSYN_ALGO_REG_UNPACK:
            return mem_new_wrapper<RUVE_REG_UNPACK>(__FILE__, api, p);
        case FSYN_ALGO_BDD_SYN:
            if (is_6lut_blv_style) return mem_new_wrapper<RUVE_BDD_SYN_BLV_STYLE>(__FILE__, api, p);
            if (is_4lut) return mem_new_wrapper<RUVE_BDD_SYN_SZR_STYLE>(__FILE__, api, p);
            if (family == 27) return mem_new_wrapper<RUVE_BDD_SYN_DZL>(__FILE__, api, p);
            return mem_new_wrapper<RUVE_BDD_SYN_KSM>(__FILE__, api, p);
        case FSYN_ALGO_RAM_MAP:
            return mem_new_wrapper<RUVE_RAM_MAP>(__FILE__, api, p);
        case FSYN_ALGO_PIPE_ASYNC:
            return mem_new_wrapper<RUVE_PIPE_ASYNC>(__FILE__, api, p);
        case FSYN_ALGO_RESPLIT:
            return mem_new_wrapper<RUVE_RESPLIT>(__FILE__, api, p);
        case FSYN_ALGO_LIR:
            // Only family 27 gets this far, as builds_algorithm refuses the others; the same holds
            // for INV_PUSH.
            return mem_new_wrapper<RUVE_LIR>(__FILE__, api, p);
        case FSYN_ALGO_INV_PUSH:
            return mem_new_wrapper<RUVE_INV_PUSH>(__FILE__, api, p);
        case FSYN_ALGO_RESYN:
            if (is_6lut_blv_style) return mem_new_wrapper<RUVE_RESYN_BLV_STYLE>(__FILE__, api, p);
            if (is_4lut) return mem_new_wrapper<RUVE_RESYN_SZR_STYLE>(__FILE__, api, p);
            if (family == 27) return mem_new_wrapper<RUVE_RESYN_DZL>(__FILE__, api, p);
            return mem_new_wrapper<RUVE_RESYN_KSM>(__FILE__, api, p);
        case FSYN_ALGO_SAVE_RESTORE:
            return mem_new_wrapper<RUVE_SAVE_RESTORE>(__FILE__, api, p);
        case FSYN_ALGO_UTIL:
            return mem_new_wrapper<RUVE_UTIL>(__FILE__, api, p);
        case FSYN_ALGO_MANUAL:
            return mem_new_wrapper<RUVE_MANUAL>(__FILE__, api, p);
        // PIPELINE is the one valid id without a case of its own. A new id added without a case
        // would also end up here, since builds_algorithm answers true for ids it does not list.
        default:  // FSYN_ALGO_PIPELINE
            return mem_new_wrapper<RUVE_PIPELINE>(__FILE__, api, p);
    }
}
