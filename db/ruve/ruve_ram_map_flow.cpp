// The cluster flow of logic-to-RAM mapping (see ruve_ram_map_flow.h).
#include "db/ruve/ruve_ram_map_flow.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_msgs.h"
#include "db/ruve/ruve_ram_map.h"
#include "db/ruve/ruve_ram_map_encoding.h"
#include "db/ruve/ruve_ram_map_manager.h"
#include "db/ruve/ruve_ram_map_util.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/mem/mem.h"
#include "suite/vtl/vtl_support.h"

namespace {

typedef RUVE_CLUSTER_COST_BY_SIZE::TOKEN_BY_SIZE SIZE_TOKEN;

// Caps the address bits of a candidate, so a memory made from one is at most 1 << 19 = 524288
// words deep.
constexpr int MAX_INPUTS = 19;
constexpr int MAX_CLUSTER_SIZE = 16384;
constexpr DEV_BASIC_INFO_BOOL_DATA_ENUM EXTRA_ENABLE_FIX = DEV_BASIC_INFO_BOOL_DATA_ENUM(124);
constexpr DB_INPUT_PORT_TYPE REGISTER_DATA_IN = DB_INPUT_PORT_TYPE(18);

// A candidate: a grown cluster (owned by the run) and its register type.
struct RUVE_CLUSTER_REGISTER_PAIR {
    // Kept candidates live until the end of run, which frees them; rejected ones are freed as soon
    // as they are judged.
    RUVE_CLUSTER* cluster;
    // The manager holds one register type at a time, so this one has to be set again before the
    // cluster is evaluated or mapped.
    RUVE_CANONICAL_REGISTER register_type;
};

// A queue entry: the top is the largest gain, ties to the lowest index.
struct RUVE_PRIORITY_CLUSTER {
    // The gain as of the last evaluation. It may be out of date, but only on the high side, since
    // more selected atoms can only lower it.
    int gain;
    // Position in the candidate list.
    int index;
};
// Of two entries with gain 5 and indices 0 and 3, the one with index 3 compares as less, so index
// 0 comes out first. The tie rule makes the choice independent of how the heap happens to be laid
// out.
struct PRIORITY_LESS {
    bool operator()(const RUVE_PRIORITY_CLUSTER& a, const RUVE_PRIORITY_CLUSTER& b) const {
        return a.gain < b.gain || (a.gain == b.gain && a.index > b.index);
    }
};

class PRIORITY_QUEUE {
public:
    bool empty() const { return m_heap.empty(); }
    void push(const RUVE_PRIORITY_CLUSTER& e) {
        m_heap.push_back(e);
        std::push_heap(m_heap.begin(), m_heap.end(), PRIORITY_LESS());
    }
    // The queue must not be empty. pop_heap moves the top to the back of the vector, from where it
    // is taken.
    RUVE_PRIORITY_CLUSTER pop() {
        std::pop_heap(m_heap.begin(), m_heap.end(), PRIORITY_LESS());
        const RUVE_PRIORITY_CLUSTER top = m_heap.back();
        m_heap.pop_back();
        return top;
    }

private:
    std::vector<RUVE_PRIORITY_CLUSTER> m_heap;
};

// The size token of a cluster with current distances (the caller deletes it).
SIZE_TOKEN* token_of(RUVE_CLUSTER* cluster) {
    // The token's counts rest on the distances, so these are refreshed before it is made.
    cluster->annotate_distances(false);
    return RUVE_CLUSTER_COST_BY_SIZE::get_token_by_size(*cluster);
}

// Uses the same ordering as the set of register types in run, so a register matches a type exactly
// when the set would hold the two as one.
bool same_type(const RUVE_CANONICAL_REGISTER& a, const RUVE_CANONICAL_REGISTER& b) { return !(a < b) && !(b < a); }

void trace_signal(const char* what, const RUVE_CANONICAL_SIGNAL& signal) {
    RUVE_DEBUG.msg(100, "%s", what);
    // A signal without a source is a constant, and the inversion flag tells which: inverted is
    // ground, plain is VCC.
    if (signal.m_source)
        RUVE_DEBUG.msg(100, "  oterm of node %d (%sinverted)", signal.m_source->get_my_node()->get_id(),
                       signal.m_inverted ? "" : "non-");
    else
        RUVE_DEBUG.msg(100, "%s", signal.m_inverted ? "  gnd" : "  vcc");
}

// The member atoms of a cluster, each once.
std::vector<CDB_ATOM_NODE*> member_atoms(const RUVE_CLUSTER& cluster) {
    std::vector<CDB_ATOM_NODE*> out;
    // The walk goes over output terminals, so an atom with several of them turns up more than
    // once; the first-terminal flag lets it through a single time.
    for (auto it = cluster.nodes_begin(); it != cluster.nodes_end(); ++it)
        if (cluster.get_node_info(*it).m_is_first_oterm) out.push_back((*it)->get_my_node());
    return out;
}

// Posts the count as the parent message with one child per memory name. With no names the parent
// is still posted, with a count of 0.
void post_memory_message(const std::vector<std::string>& names) {
    MSG_I* message = MSG_RUVE::I::FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_COUNT(int(names.size()));
    if (!message) return;
    for (const std::string& name : names) {
        MSG_BASE* child = MSG_RUVE::I::FSYN_LOGIC_TO_MEMORY_MAPPING_MEMORY_NAME(name.c_str());
        if (!child) continue;
        // The child is handed to the parent, and only the parent is deleted here, so the child is
        // taken out of the memory tracking first.
        mem_track_release(child);
        message->add_child(child);
    }
    message->post();
    mem_delete_wrapper(message);
}

// The RAMs' enables, where the device needs them rewired.
void fix_enables(CDB_ATOM_NETLIST* netlist) {
    // The rewiring is done only when this switch is off and the device data asks for it.
    if (cfg_is_on("pellon3_ram_allows_extra_ce")) return;
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (!device) {
        RUVE_INTERNAL_ERROR("device != NULL");
        return;
    }
    DEV_BASIC_INFO* basic_info = device->get_basic_info();
    if (!basic_info) {
        RUVE_INTERNAL_ERROR("basic_info != NULL");
        return;
    }
    bool value = false;
    // A device that does not answer the question is treated like one that answers no.
    if (!basic_info->get_bool_data(EXTRA_ENABLE_FIX, &value) || !value) return;
    RUVE_DEBUG.msg(2, "Fixing enables required on RAM nodes!");
    // Covers all RAM atoms of the netlist, not just those made by this run.
    for (CDB_ATOM_NODE* node : *netlist) {
        if (!node->is_ram()) continue;
        RUVE_DEBUG.msg(2, "  -- fixing enables on RAM node %d", node->get_id());
        cut_rewire_enable_for_pellon3_rams(node);
    }
}

// Registers whose data input is tied to VCC get it from a LUT.
void fix_vcc_data_inputs(CDB_ATOM_NETLIST* netlist, RUVE_RAM_MAP_UTIL* util) {
    if (!util->need_vcc_fixup()) return;
    RUVE_DEBUG.msg(2, "Fixing up VCC DATA_INs...");
    // The fix adds atoms: walk the atoms there were.
    const std::vector<CDB_ATOM_NODE*> nodes(netlist->begin(), netlist->end());
    // Starts as null and takes the result of each call, so each later register is offered the VCC
    // driver that the call before it returned.
    CDB_ATOM_OTERM* vcc = nullptr;
    int fixed = 0;
    for (CDB_ATOM_NODE* node : nodes) {
        if (!util->is_ff(node) || !util->can_pack(node)) continue;
        const CDB_ATOM_ITERM* data = node->get_input_term_by_type(REGISTER_DATA_IN, 0);
        // Lets through just the inputs tied to VCC: connected, without a source and not inverted.
        // Driven, open and grounded inputs are left as they are.
        if (!data || data->get_source() || !data->is_connected() || data->is_inverted()) continue;
        vcc = util->fix_datain_vcc(node, vcc);
        ++fixed;
    }
    RUVE_DEBUG.msg(2, "   Total of %d VCC DATA_INs fixed.", fixed);
}

}  // namespace

// Gives the manager in its RAM area form. Callers test for null and then do nothing.
RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* RUVE_CLUSTER_RAM_FLOW::area_manager() const {
    if (!m_cluster_manager) {
        RUVE_INTERNAL_ERROR("m_cluster_manager");
        return nullptr;
    }
    return m_cluster_manager->cast_to_ram_area_manager();
}

// Grows a candidate cluster from each suitable seed for each register type, picks among
// overlapping candidates by gain, and turns the picked ones into memories while blocks last. The
// netlist is left unmapped until the choice is complete, so all candidates are judged on the same
// logic. Returns the memories made, or 0 at once when the utility, manager, legalizer or netlist
// is absent.
int RUVE_CLUSTER_RAM_FLOW::run() {
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* manager = area_manager();
    if (!util || !manager) return 0;
    RUVE_CLUSTER_LEGALIZER* legalizer = manager->get_legalizer();
    CDB_ATOM_NETLIST* netlist = util->get_atom_netlist();
    if (!netlist) {
        RUVE_INTERNAL_ERROR("atom_netlist");
        return 0;
    }
    if (!legalizer) return 0;
    const long long max_bits = util->get_meab_size();
    // When this is set, each output of a cluster is charged as one extra LUT, here and in
    // get_gain.
    const bool aclr = util->need_aclear_fixup_logic();

    // Phase 0: the register types.
    std::set<RUVE_CANONICAL_REGISTER> register_types;
    // Used only in the closing trace.
    int comb_count = 0;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (util->is_ff(node))
            register_types.insert(RUVE_CANONICAL_REGISTER(node));
        else if (util->is_comb(node))
            ++comb_count;
    }

    // Phase 1: a candidate cluster from every seed.
    std::vector<RUVE_CLUSTER_REGISTER_PAIR> candidates;
    {
        VTL_PROFILER scope("RUVE", "ruve_ram_map_create_mappings", __LINE__, true);
        // Cleared when the utility can map no further block; it ends the walk over the register
        // types as well as that over the seeds.
        bool blocks_left = true;
        for (const RUVE_CANONICAL_REGISTER& type : register_types) {
            if (!blocks_left) break;
            RUVE_DEBUG.msg(100, "NEW REGISTER TYPE");
            trace_signal("clock:", type.m_clock);
            trace_signal("clear:", type.m_clear);
            trace_signal("enable:", type.m_enable);
            trace_signal("aload:", type.m_aload);
            RUVE_DEBUG.msg(100, "%s", "");
            // Only an asynchronous load held at ground passes, which is a signal without a source
            // and inverted. One that is driven or tied to VCC drops the whole register type.
            if (type.m_aload.m_source || !type.m_aload.m_inverted) {
                RUVE_DEBUG.msg(100, "Cannot pack this register type, it has weird ALOADs!");
                continue;
            }
            // The slices take their clock from the registers: a register with
            // no clock (a short-form latch, an open clock input) has no slice
            // to become.
            if (!type.m_clock.m_source) {
                RUVE_DEBUG.msg(100, "Cannot pack this register type, it has no clock!");
                continue;
            }
            // The type is set in the manager and the legalizer cache filled for it before any seed
            // is tried, since the packing, seed and legality questions below are asked for this
            // type.
            manager->set_register_type(type);
            legalizer->initialize_legalizer_cache(type, netlist);
            manager->set_max_cluster_size(MAX_CLUSTER_SIZE);
            RUVE_DEBUG.msg(100, "Doing real work");
            for (CDB_ATOM_NODE* node : *netlist) {
                if (manager->can_pack(node)) {
                    if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "seed id is %d", node->get_id());
                    bool seed = true;
                    if (util->is_ff(node)) {
                        // A register seeds only under its own type, and not at all if it has an
                        // asynchronous load terminal.
                        seed = same_type(RUVE_CANONICAL_REGISTER(node), type) &&
                               !node->get_input_term_by_type(DB_ASYNCH_LOAD, 0);
                    } else if (util->is_comb(node)) {
                        // One output that can be made legal neither as an input nor as an output
                        // rules the seed out. A LUT that passes is tried again for each register
                        // type, so the same atom can lie in several candidates; the second phase
                        // settles that overlap.
                        for (CDB_ATOM_OTERM* out : ruve_ram_data_outputs(node, true))
                            if (!legalizer->cache_is_input_legalizable(out) &&
                                !legalizer->cache_is_output_legalizable(out))
                                seed = false;
                    } else {
                        RUVE_INTERNAL_ERROR("shouldn't be here");
                    }
                    if (seed) {
                        RUVE_CLUSTER* cluster = grow_cluster(node);
                        bool keep = false;
                        // grow_cluster may return null or a cluster it could not make legal, so
                        // legality is asked here once more.
                        if (cluster && legalizer->is_legal(cluster)) {
                            SIZE_TOKEN* token = token_of(cluster);
                            // The LUTs the memory would replace, less those spent on carry signals
                            // and on clear logic. With 12 LUTs, 2 carry-in and 1 carry-out nodes
                            // the gain is 9; if 4 outputs need clear logic it drops to 5.
                            const int gain = token->m_comb_nodes - token->m_carryin_nodes - token->m_carryout_nodes -
                                             (aclr ? token->m_outputs : 0);
                            if (gain >= 1) RUVE_DEBUG.msg(2, "POSITIVE CLUSTER GAIN %d", gain);
                            // A candidate must save at least one LUT, have something to address
                            // the memory with, and fit the input and bit limits.
                            keep = gain >= 1 && token->m_inputs >= 1 && token->m_inputs <= MAX_INPUTS &&
                                   token->get_bits() <= max_bits;
                            mem_delete_wrapper(token);
                        }
                        if (keep)
                            candidates.push_back({cluster, type});
                        else if (cluster)
                            manager->free_cluster(cluster);
                        RUVE_DEBUG.msg(100, "\n********");
                    }
                }
                // Asked after each seed, since growing clusters is wasted work once no block can
                // take one.
                if (!util->can_map_and_reinitialize_if_necessary()) {
                    blocks_left = false;
                    break;
                }
            }
            if (!util->can_map_and_reinitialize_if_necessary()) blocks_left = false;
        }
    }

    // Phase 2: the lazy greedy choice.
    NODE_SET selected;
    // Kept in order of choice, which is also the order of mapping, so the clusters picked first
    // are the first to get blocks.
    std::vector<int> chosen;
    int gain_sum = 0;
    int cleared_outputs = 0;
    double bit_total = 0.0;
    {
        VTL_PROFILER scope("RUVE", "ruve_ram_map_choose_mappings", __LINE__, true);
        RUVE_DEBUG.msg(1, "Selecting from %d candidate clusters.", int(candidates.size()));
        int evaluations = 0;
        PRIORITY_QUEUE queue;
        for (size_t i = 0; i < candidates.size(); ++i) {
            // get_gain tests legality through the manager, so the candidate's type has to be
            // current there.
            manager->set_register_type(candidates[i].register_type);
            // Measured against an empty selection, this is the highest gain the candidate can
            // reach.
            queue.push({get_gain(NODE_SET(), candidates[i].cluster), int(i)});
            ++evaluations;
        }
        bool stepped = true;
        while (!queue.empty() && stepped) {
            stepped = false;
            // Starting at 0 means that a cluster which saves nothing is never taken as the best.
            int best_gain = 0;
            int best = -1;
            while (!queue.empty()) {
                const RUVE_PRIORITY_CLUSTER top = queue.pop();
                // Queued gains are upper bounds, so once the top does not exceed the best fresh
                // gain, nothing below it can either. With queued gains 9 and 5, where the 9 comes
                // out as 6 when evaluated again, the search stops without evaluating the 5. The
                // entry goes back as it was.
                if (best_gain >= top.gain) {
                    queue.push(top);
                    break;
                }
                RUVE_CLUSTER* cluster = candidates[size_t(top.index)].cluster;
                manager->set_register_type(candidates[size_t(top.index)].register_type);
                const int gain = get_gain(selected, cluster);
                ++evaluations;
                if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "gain of cluster %x is %d", unsigned(cluster->m_number), gain);
                if (gain > best_gain) {
                    best_gain = gain;
                    best = top.index;
                } else {
                    // The entry returns with its fresh gain, which is not above best_gain. Should
                    // it reach the top again in this round, the test above ends the search, so the
                    // loop cannot run on.
                    queue.push({gain, top.index});
                }
            }
            if (best_gain < 1 || best < 0) break;
            if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "best gain is %d, mapping", best_gain);
            RUVE_CLUSTER* cluster = candidates[size_t(best)].cluster;
            manager->set_register_type(candidates[size_t(best)].register_type);
            SIZE_TOKEN* token = token_of(cluster);
            // A cluster whose bits suit no block type is not chosen; stepped then stays false and
            // the choice ends.
            if (util->block_type_for(token->get_bits()) >= 0) {
                chosen.push_back(best);
                // Registers go in along with the LUTs, but get_gain counts only the LUTs as
                // overlap.
                for (CDB_ATOM_NODE* node : member_atoms(*cluster)) selected.insert(node);
                if (aclr) cleared_outputs += token->m_outputs;
                gain_sum += best_gain;
                bit_total += double(token->get_bits());
                stepped = true;
            }
            mem_delete_wrapper(token);
        }
        RUVE_DEBUG.msg(1, "Total of %d evaluations required to find %d clusters.", evaluations, int(chosen.size()));
    }

    // Phase 3: mapping while free blocks last.
    std::vector<std::string> names;
    int mapped = 0;
    {
        VTL_PROFILER scope("RUVE", "ruve_ram_map_do_mapping", __LINE__, true);
        // Once raised it stays so, and the remaining clusters stay logic.
        bool ran_out = false;
        for (int index : chosen) {
            if (ran_out || !util->can_map_and_reinitialize_if_necessary()) {
                ran_out = true;
                continue;
            }
            RUVE_CLUSTER* cluster = candidates[size_t(index)].cluster;
            manager->set_register_type(candidates[size_t(index)].register_type);
            // Memories made earlier in this loop have changed the netlist around the cluster. Its
            // topology is therefore rebuilt and its legality asked again, and a cluster that is no
            // longer legal is left as logic.
            cluster->reset_topology();
            if (!legalizer->is_legal(cluster)) continue;
            SIZE_TOKEN* token = token_of(cluster);
            // The limits are tested again on a fresh token, because the rebuilt topology may have
            // changed the counts since the cluster was chosen.
            if (util->block_type_for(token->get_bits()) >= 0 && token->m_inputs <= MAX_INPUTS &&
                token->get_bits() <= max_bits) {
                cluster->print();
                RUVE_DEBUG.msg(100, "I AM MAPPING THE FOLLOWING TOKEN:");
                token->print();
                RUVE_CLUSTER_RAM_STATE_ENCODING* encoding = mem_new_wrapper<RUVE_CLUSTER_RAM_STATE_ENCODING>(__FILE__);
                // An encoding that failed describes no memory: the cluster
                // stays logic.
                const bool encoded = encoding->setup_encoding(cluster);
                if (!encoded)
                    RUVE_DEBUG.msg(2, "Cluster %X stays logic: its encoding met a depth the memory cannot hold",
                                   unsigned(cluster->m_number));
                RUVE_DEBUG.msg(2, "CC: %05d", manager->get_cluster_count());
                // The memory's bits are its data width (outputs and state
                // registers) times its depth, which can exceed the token's
                // outputs times its inputs' words; it takes the block the
                // placer gives those bits.
                const long long bits = (long long)encoding->get_data_oterms().size()
                                       << encoding->get_address_oterms().size();
                std::string name;
                // The mapping is reached only with valid tables and a block type for the full
                // width; in all other cases the count is 0 and the netlist keeps the logic.
                const int made =
                    encoded && util->block_type_for(bits) >= 0 ? manager->map_to_ram(cluster, name) : 0;
                // Done whether or not a memory was made. The cluster's pointer is cleared before
                // the encoding is deleted, or the cluster would be left pointing at freed memory.
                legalizer->invalidate_legalizer_cache(cluster);
                cluster->m_encoding = nullptr;
                mem_delete_wrapper(encoding);
                // Only a memory that was really made is named and booked with the utility, under
                // the same bit count that found its block type.
                if (made) {
                    names.push_back(name);
                    util->map_memory(bits);
                    if (RUVE_API* api = util->get_api()) api->fsyn_debug_checkpoint("ruve_ram_map", 1275, false);
                    ++mapped;
                }
            }
            mem_delete_wrapper(token);
        }
    }

    // Phase 4: completion.
    for (RUVE_CLUSTER_REGISTER_PAIR& candidate : candidates) manager->free_cluster(candidate.cluster);
    post_memory_message(names);
    // Both fixes wait until mapping is over, so that they see the new RAM atoms. They run even
    // when no memory was made.
    fix_enables(netlist);
    fix_vcc_data_inputs(netlist, util);
    RUVE_DEBUG.msg(2, "%s", "");
    // The score counts the atoms of the chosen clusters, registers included, whether or not each
    // one was mapped in the end.
    RUVE_DEBUG.msg(2, "TOTAL CLUSTER SCORE: %d = %d - %d (%d) of %d nodes in %f bits",
                   int(selected.size()) - cleared_outputs, int(selected.size()), cleared_outputs, gain_sum, comb_count,
                   bit_total);
    RUVE_DEBUG.msg(2, "%s", "");
    return mapped;
}

// Returns null for a seed not worth growing, otherwise a cluster that the caller must free. The
// cluster can be illegal, so the caller has to test it. Growth goes in two rounds, outputs and
// then inputs, each followed by expansion and by trimming back to the bit limit; the best
// membership met on the way is the fallback.
RUVE_CLUSTER* RUVE_CLUSTER_RAM_FLOW::grow_cluster(CDB_ATOM_NODE* seed) {
    if (!seed) {
        RUVE_INTERNAL_ERROR("node");
        return nullptr;
    }
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* manager = area_manager();
    if (!util || !manager) return nullptr;
    RUVE_CLUSTER_LEGALIZER* legalizer = manager->get_legalizer();
    if (!legalizer) return nullptr;
    // A seed with no driven data input has nothing that could address a memory.
    bool any_source = false;
    for (CDB_ATOM_ITERM* in : ruve_ram_data_inputs(seed))
        if (in->get_source()) any_source = true;
    if (!any_source) return nullptr;

    const int max_bits = util->get_meab_size();
    // The best membership is remembered in the manager. Without this reset, restore_best_cluster
    // could go by the result of an earlier seed.
    manager->reset_cluster_evaluation();
    RUVE_CLUSTER* cluster = manager->get_cluster(seed);
    const auto debug = [](const char* text) {
        if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "%s", text);
    };
    const auto assert_legal = [&]() {
        if (!legalizer->is_legal(cluster)) RUVE_INTERNAL_ERROR("m_cluster_manager->get_legalizer()->is_legal(cluster)");
    };
    const auto print_token = [&]() {
        if (!RUVE_RAM_MAP_DEBUG) return;
        SIZE_TOKEN* token = token_of(cluster);
        token->print();
        mem_delete_wrapper(token);
        RUVE_DEBUG.msg(100, "%s", "");
    };
    // A seed that cannot be made legal ends growth here. The cluster is still handed back, and run
    // frees it after its own legality test.
    if (!legalizer->legalize(cluster)) {
        if (RUVE_RAM_MAP_DEBUG) {
            cluster->print();
            legalizer->is_legal(cluster);
        }
        return cluster;
    }
    assert_legal();
    print_token();
    // Records the small starting cluster, so that there is a legal membership to return to if both
    // rounds fail.
    manager->evaluate_cluster(cluster);
    // Grow by outputs, then by inputs; the last step is kept only when it
    // improves on the best membership seen.
    bool final_cluster = false;
    debug("Grabbing Outputs");
    if (manager->grab_outputs(cluster, false)) {
        debug("Expanding MFFC");
        manager->expand_mffc(cluster, false);
        debug("Trimming Inputs");
        // Expansion can take the cluster past what one block holds, so the trimming has to follow
        // it.
        manager->trim_inputs(cluster, max_bits);
        assert_legal();
        if (legalizer->legalize(cluster)) {
            // Records the result of the first round before the second puts it at risk.
            manager->evaluate_cluster(cluster);
            debug("Grabbing Inputs");
            // The flag turns the same call from taking in outputs to taking in inputs.
            if (manager->grab_outputs(cluster, true)) {
                manager->evaluate_cluster(cluster);
                debug("Expanding MFFC");
                manager->expand_mffc(cluster, false);
                debug("Trimming Inputs");
                manager->trim_inputs(cluster, max_bits);
                assert_legal();
                // The evaluation is reached only for a legal cluster, and its answer tells whether
                // this membership beats the earlier ones.
                final_cluster = legalizer->legalize(cluster) && manager->evaluate_cluster(cluster);
            }
        }
    }
    // Reached when either round took nothing in, when a result could not be made legal, or when
    // the last one was no better. The restored membership was recorded before expansion and
    // trimming in some cases, so it goes through both again.
    if (!final_cluster) {
        debug("Last cluster is worse than earlier ones or illegal!!");
        manager->restore_best_cluster(cluster);
        assert_legal();
        debug("Expanding MFFC");
        manager->expand_mffc(cluster, false);
        debug("Trimming Inputs");
        manager->trim_inputs(cluster, max_bits);
        assert_legal();
        legalizer->legalize(cluster);
    }
    assert_legal();
    print_token();
    return cluster;
}

// Counts the LUTs this cluster would still save given those already selected. With 10 LUTs, 3 of
// them selected, and 1 carry-in and 1 carry-out node the gain is 5; with clear logic for 2 outputs
// it is 3. It can be negative.
int RUVE_CLUSTER_RAM_FLOW::get_gain(const NODE_SET& selected, RUVE_CLUSTER* cluster) {
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* manager = area_manager();
    if (!cluster || !util || !manager || !manager->get_legalizer()) return 0;
    // A gain of 0 keeps an illegal cluster from being chosen. Legality is judged for the register
    // type set in the manager, so the caller sets that first.
    if (!manager->get_legalizer()->is_legal(cluster)) return 0;
    SIZE_TOKEN* token = token_of(cluster);
    int overlap = 0;
    for (CDB_ATOM_NODE* node : member_atoms(*cluster))
        if (util->is_comb(node) && selected.count(node)) ++overlap;
    const int gain = token->m_comb_nodes - token->m_carryin_nodes - token->m_carryout_nodes - overlap -
                     (util->need_aclear_fixup_logic() ? token->m_outputs : 0);
    mem_delete_wrapper(token);
    return gain;
}

// Does not grow for area: it takes a single LUT with a slack ratio near zero and only makes the
// inputs of its cluster legal. Seeds of other kinds give null. As in the area flow, the caller
// frees the cluster and must test whether it is legal.
RUVE_CLUSTER* RUVE_CLUSTER_RAM_FLOW_TIMING::grow_cluster(CDB_ATOM_NODE* seed) {
    if (!seed) {
        RUVE_INTERNAL_ERROR("node");
        return nullptr;
    }
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* manager = area_manager();
    if (!util || !manager || !util->is_comb(seed)) return nullptr;
    RUVE_CLUSTER_LEGALIZER* legalizer = manager->get_legalizer();
    if (!legalizer) return nullptr;
    // Takes the lowest ratio over the driven inputs. A seed without any keeps 1.0 and is refused
    // below.
    double ratio = 1.0;
    for (CDB_ATOM_ITERM* in : ruve_ram_data_inputs(seed))
        if (in->get_source()) ratio = std::min(ratio, util->get_slack_ratio_of_connection(in));
    // The limit holds on both sides of zero: 0.03 passes, while 0.3 and -0.2 are both refused.
    if (!(std::fabs(ratio) < 0.05)) return nullptr;
    RUVE_DEBUG.msg(100, "slack ratio is %f for node %d (%s)", ratio, seed->get_id(),
                   util->get_net_util() ? util->get_net_util()->get_name(seed).c_str() : "");
    RUVE_CLUSTER* cluster = manager->get_cluster(seed);
    // An input outside the cluster that the cluster reads and that no
    // member output reaches (as last annotated).
    const auto to_legalize = [cluster](CDB_ATOM_OTERM* input) {
        // An earlier call may have removed this terminal from the cluster, so its presence is
        // tested before its info is read.
        if (!cluster->has_node_info(input)) return false;
        const RUVE_CLUSTER_NODE_INFO& info = cluster->get_node_info(input);
        return !info.is_included() && info.get_buried_fanout_count() > 0 && info.m_min_output_distance == 0;
    };
    // The walk is taken first (the calls change the inputs); each input is
    // asked again at its turn, since an earlier call may have taken it in.
    std::vector<CDB_ATOM_OTERM*> inputs;
    for (auto it = cluster->inputs_begin(); it != cluster->inputs_end(); ++it)
        if (to_legalize(*it)) inputs.push_back(*it);
    for (CDB_ATOM_OTERM* input : inputs) {
        if (!to_legalize(input)) continue;
        // The first failure gives up on the remaining inputs. The unfinished cluster is returned
        // instead of null, and run drops it when its legality test fails.
        if (!legalizer->legalize_input(cluster, input)) {
            RUVE_DEBUG.msg(100, "timing: illegal cluster");
            return cluster;
        }
    }
    RUVE_DEBUG.msg(100, "timing got legal cluster");
    cluster->print();
    SIZE_TOKEN* token = token_of(cluster);
    token->print();
    mem_delete_wrapper(token);
    RUVE_DEBUG.msg(100, "%s", "");
    // When still stale: output, then input distances over all levels, and
    // the stale flag cleared.
    cluster->annotate_distances(true);
    // Serves the trace only; a seed without a combinational output in the cluster is passed over.
    CDB_ATOM_OTERM* combout = seed->get_output_term_by_type(DB_COMB_OUT);
    if (combout && cluster->has_node_info(combout)) {
        const RUVE_CLUSTER_NODE_INFO& info = cluster->get_node_info(combout);
        RUVE_DEBUG.msg(100, "depth of node is %d %d", info.m_max_input_distance, info.m_min_input_distance);
    }
    return cluster;
}
