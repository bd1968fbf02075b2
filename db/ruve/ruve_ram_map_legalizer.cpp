// The RAM cluster legalizer (see ruve_ram_map_legalizer.h).
//
// Every walk that follows the netlist (bit hashes, arrival propagations)
// runs on an explicit work stack in the order a depth-first recursion would
// take, so long chains need no deep native stack.
#include "db/ruve/ruve_ram_map_legalizer.h"

#include <set>

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_ram_map.h"
#include "db/ruve/ruve_ram_map_encoding.h"
#include "db/ruve/ruve_ram_map_manager.h"
#include "db/ruve/ruve_ram_map_util.h"
#include "suite/mem/mem.h"

namespace {

typedef RUVE_CLUSTER_COST_BY_SIZE::TOKEN_BY_SIZE SIZE_TOKEN;
typedef RUVE_CLUSTER_MANAGER::const_output_iterator OUT_IT;
typedef RUVE_CLUSTER_MANAGER::const_input_iterator IN_IT;

// The largest token a forced repair may reach: four RAM blocks of 10240 bits.
constexpr long long FORCED_LIMIT_BITS = 40960;
// An inclusive bound: within_forced_limit accepts a token of exactly 19 inputs, and 20 is too
// many.
constexpr int MAX_INPUTS = 19;
// Charged for an atom the manager cannot pack. A register costs at most 1.0 once it has been
// reached, so one such atom outweighs a large number of registers in a summed cost.
constexpr double UNPACKABLE_COST = 1048576.0;
// The cost entry of an atom whose cost is being computed.
constexpr double COST_IN_PROGRESS = -2.0;

// Accepts null, so callers can pass an unconnected source straight in.
bool has_fanout(const CDB_ATOM_OTERM* oterm) { return oterm && oterm->get_first_fanout(); }

std::vector<CDB_ATOM_OTERM*> data_outputs(const CDB_ATOM_NODE* node) { return ruve_ram_data_outputs(node, false); }
std::vector<CDB_ATOM_ITERM*> data_inputs(const CDB_ATOM_NODE* node) { return ruve_ram_data_inputs(node); }

// Tells whether the pin is an asynchronous load, clear, clock or clock enable.
// legalize_output_helper refuses to absorb a register that the term reaches through such a pin.
bool is_register_control(const CDB_ATOM_ITERM* iterm) {
    return iterm->is_used_as(DB_ASYNCH_LOAD) || iterm->is_used_as(DB_CLEAR) || iterm->is_used_as(DB_CLOCK) ||
           iterm->is_used_as(DB_CLOCK_ENABLE);
}

// An input is illegal when some output is reached from it at distance 0, which is_legal reports as
// not registered. The repair is to pull its driver into the cluster, or to push the cluster's
// outputs further out.
bool is_illegal_input(const RUVE_CLUSTER_NODE_INFO& info) {
    return info.is_true_input() && info.m_min_output_distance == 0;
}
// The mirror of is_illegal_input. A register output is legal whatever its distance, because the
// flag m_is_ff exempts it.
bool is_illegal_output(const RUVE_CLUSTER_NODE_INFO& info) {
    return info.is_true_output() && !info.m_is_ff && info.m_min_input_distance == 0;
}
// A state is a term that is one on both sides, input and output. The test is <= 0 where the other
// two use == 0, so a negative input distance counts as unregistered as well.
bool is_unregistered_state(const RUVE_CLUSTER_NODE_INFO& info) {
    return info.is_state(true) && info.is_state(false) && !info.m_is_ff && info.m_min_input_distance <= 0;
}

// Node info holds distances that go stale when the cluster changes. Call this after each add_node,
// pop or repair and before reading get_node_info, or the legality tests judge the old shape.
void annotate_when_dirty(RUVE_CLUSTER* cluster) {
    if (cluster->is_dirty()) cluster->annotate_distances(false);
}

// The first term of [it, end) that the predicate accepts, or null.
template <class PRED>
CDB_ATOM_OTERM* first_of(RUVE_CLUSTER::const_iterator it, RUVE_CLUSTER::const_iterator end, const RUVE_CLUSTER& cluster,
                         PRED pred) {
    // Null entries are skipped. Callers scan again from the start after each repair, since the
    // repair may change the range being walked.
    for (; it != end; ++it)
        if (*it && pred(cluster.get_node_info(*it))) return *it;
    return nullptr;
}

// Collects the accepted terms into a separate vector, so a caller can repair the cluster while
// looping over the result without holding iterators into it.
template <class PRED>
std::vector<CDB_ATOM_OTERM*> all_of_kind(RUVE_CLUSTER::const_iterator it, RUVE_CLUSTER::const_iterator end,
                                         const RUVE_CLUSTER& cluster, PRED pred) {
    std::vector<CDB_ATOM_OTERM*> out;
    for (; it != end; ++it)
        if (*it && pred(cluster.get_node_info(*it))) out.push_back(*it);
    return out;
}


// The token with `increase` more inputs, printed while debugging.
void print_grown_when_debug(const SIZE_TOKEN& token, int increase) {
    // The token is copied before it is grown, so printing leaves the caller's token as it was for
    // the limit test that follows.
    if (!RUVE_RAM_MAP_DEBUG) return;
    SIZE_TOKEN shown = token;
    shown.m_inputs += increase;
    shown.print();
}

}  // namespace

RUVE_CLUSTER_RAM_LEGALIZER::~RUVE_CLUSTER_RAM_LEGALIZER() { clear_legalizer_cache(); }

// ---------------------------------------------------------------------------
// Caches
// ---------------------------------------------------------------------------

bool RUVE_CLUSTER_RAM_LEGALIZER::cache_is_input_legalizable(CDB_ATOM_OTERM* oterm) {
    // A term with no entry counts as legalizable. The walks and repairs therefore need to record
    // failures alone, and removing an entry puts the term back to "not yet disproved".
    const bool* entry = m_input_legalizable.lookup(oterm);
    return entry ? *entry : true;
}

bool RUVE_CLUSTER_RAM_LEGALIZER::cache_is_output_legalizable(CDB_ATOM_OTERM* oterm) {
    const bool* entry = m_output_legalizable.lookup(oterm);
    return entry ? *entry : true;
}

void RUVE_CLUSTER_RAM_LEGALIZER::cache_set_input_legalizable(CDB_ATOM_OTERM* oterm, bool legalizable) {
    m_input_legalizable[oterm] = legalizable;
}

void RUVE_CLUSTER_RAM_LEGALIZER::cache_set_output_legalizable(CDB_ATOM_OTERM* oterm, bool legalizable) {
    m_output_legalizable[oterm] = legalizable;
}

// Drops both sides together. Afterwards each term reads as legalizable again until a walk or a
// repair proves otherwise.
void RUVE_CLUSTER_RAM_LEGALIZER::clear_legalizer_cache() {
    m_input_legalizable.clear(false, false);
    m_output_legalizable.clear(false, false);
}

// Without a manager nothing can be packed, so the walks fail at their first atom.
bool RUVE_CLUSTER_RAM_LEGALIZER::manager_can_pack(CDB_ATOM_NODE* node) {
    return m_cluster_manager && m_cluster_manager->can_pack(node);
}

// False also when the manager is missing or is not an area manager. The repairs then see an
// overflow as soon as they add an atom.
bool RUVE_CLUSTER_RAM_LEGALIZER::fits(RUVE_CLUSTER* cluster) {
    RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* manager =
        m_cluster_manager ? m_cluster_manager->cast_to_ram_area_manager() : nullptr;
    if (!manager) return false;
    return ruve_ram_cluster_fits(cluster, manager->get_max_cluster_size());
}

// Fills the cache for clusters of one register type. Registers of other types are marked first,
// then walks spread those failures through the logic, and last the bit hashes rule out cones with
// too many registers. The order matters, because the walks read the marks left by the first step.
void RUVE_CLUSTER_RAM_LEGALIZER::initialize_legalizer_cache(RUVE_CANONICAL_REGISTER register_type,
                                                            CDB_ATOM_NETLIST* netlist) {
    clear_legalizer_cache();
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    if (!util || !netlist) return;
    // The atoms are gathered once, since the passes below go over the netlist several times; null
    // entries are reported and left out here.
    std::vector<CDB_ATOM_NODE*> nodes;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (!node) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        nodes.push_back(node);
    }
    for (CDB_ATOM_NODE* node : nodes) {
        if (!util->is_ff(node)) continue;
        RUVE_CANONICAL_REGISTER type(node);
        // Neither type ordering before the other means they are equal, and such registers keep
        // their optimistic default. The registers that get past this line differ from
        // register_type and are barred on both sides.
        if (!(type < register_type) && !(register_type < type)) continue;
        if (CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_REG_OUT, 0)) {
            cache_set_input_legalizable(out, false);
            cache_set_output_legalizable(out, false);
        }
    }
    for (int side = 0; side < 2; ++side) {
        // Side 0 is the input side here, the opposite of the order in invalidate_legalizer_cache.
        const bool input_side = side == 0;
        RUVE_DEBUG.msg(100, input_side ? "Pre-caching input legalizers" : "Pre-caching output legalizers");
        // One clearing serves the whole side. With the once flag set, a combinational atom is then
        // expanded at most once however many terms lead to it, which keeps this pass from walking
        // shared logic over and over.
        clear_arrivals();
        for (CDB_ATOM_NODE* node : nodes)
            for (CDB_ATOM_OTERM* out : data_outputs(node))
                if (has_fanout(out)) {
                    // There is no cluster yet, so null is passed. The input walk then leaves
                    // m_input_increase alone, and what is kept from either walk is the failures it
                    // caches.
                    if (input_side)
                        propagate_input_arrivals(nullptr, out, true);
                    else
                        propagate_output_arrivals(nullptr, out, true);
                }
        for (CDB_ATOM_NODE* node : nodes) {
            if (util->is_comb(node)) {
                for (CDB_ATOM_OTERM* out : data_outputs(node)) {
                    if (!has_fanout(out)) continue;
                    if (input_side ? !cache_is_input_legalizable(out) : !cache_is_output_legalizable(out)) continue;
                    // Ids that are equal modulo 64 share a bit, so the count may fall below the
                    // number of registers in the cone but never above it. More than 12 bits thus
                    // proves more than 12 registers, unless the cone reaches an atom that is
                    // neither register nor combinational, which sets all 64 bits.
                    if (bit_hash_count(bit_hash(node, input_side)) > 12) {
                        if (input_side)
                            cache_set_input_legalizable(out, false);
                        else
                            cache_set_output_legalizable(out, false);
                    }
                }
            }
            // The memo is keyed by atom id with no mark for the side, and a value found inside a
            // loop may be partial because it read a 0. Clearing after each atom keeps such values
            // from being used for another root or for the other side.
            m_bit_hashes.clear();
        }
    }
}

// ---------------------------------------------------------------------------
// Bit hashes
// ---------------------------------------------------------------------------

uint64_t RUVE_CLUSTER_RAM_LEGALIZER::get_input_bit_hash_for_node(CDB_ATOM_NODE* node) { return bit_hash(node, true); }

// Follows fanouts where the input version follows sources. Both share the memo m_bit_hashes.
uint64_t RUVE_CLUSTER_RAM_LEGALIZER::get_output_bit_hash_for_node(CDB_ATOM_NODE* node) {
    return bit_hash(node, false);
}

// Each step clears the lowest set bit, so the loop runs once per set bit: 11 (binary 1011) becomes
// 10, then 8, then 0, giving 3.
int RUVE_CLUSTER_RAM_LEGALIZER::bit_hash_count(unsigned long long hash) {
    int count = 0;
    for (; hash; hash &= hash - 1) ++count;
    return count;
}

// The memoised hash: a visit in progress reads 0, which ends cycles.  The
// atoms below a combinational cell are visited in input (fanout) order.
uint64_t RUVE_CLUSTER_RAM_LEGALIZER::bit_hash(CDB_ATOM_NODE* root, bool input_side) {
    if (!root) {
        RUVE_INTERNAL_ERROR("node");
        return 0;
    }
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    if (!util) return 0;
    struct FRAME {
        CDB_ATOM_NODE* node;
        // The neighbours are listed when the frame is pushed, and position is the index of the
        // next one to visit.
        std::vector<CDB_ATOM_NODE*> next;
        size_t position;
        uint64_t hash;
    };
    std::vector<FRAME> stack;
    // The hash of an atom that needs no walk, or false after pushing a frame.
    auto enter = [&](CDB_ATOM_NODE* node, uint64_t* hash) {
        // A hit may be a finished hash or the 0 of an atom still on the stack; both are taken as
        // they stand.
        auto found = m_bit_hashes.find(node->get_id());
        if (found != m_bit_hashes.end()) {
            *hash = found->second;
            return true;
        }
        // Stored before the neighbours are looked at. Without it a combinational loop would push
        // the same atom again without end.
        m_bit_hashes[node->get_id()] = 0;
        if (util->is_ff(node)) {
            *hash = uint64_t(1) << (node->get_id() & 63);
        } else if (util->is_comb(node)) {
            // For a register the bit is its id modulo 64, so ids 3 and 67 both set bit 3. A
            // combinational cell has no bit of its own and gets the union of its neighbours' bits,
            // which starts at 0.
            stack.push_back(FRAME{node, {}, 0, 0});
            std::vector<CDB_ATOM_NODE*>& next = stack.back().next;
            if (input_side) {
                for (IN_IT it(node, false), end = IN_IT::end_of(node, false); it != end; ++it) {
                    CDB_ATOM_ITERM* in = *it;
                    if (in && in->is_used() && has_fanout(in->get_source()) && in->get_source()->get_my_node())
                        next.push_back(in->get_source()->get_my_node());
                }
            } else {
                for (OUT_IT it(node), end = OUT_IT::end_of(node); it != end; ++it)
                    for (CDB_ATOM_ITERM* f = *it ? (*it)->get_first_fanout() : nullptr; f; f = f->get_next_fanout())
                        if (f->get_my_node()) next.push_back(f->get_my_node());
            }
            // The hash is not known yet. The loop below hands it to the parent frame when this one
            // is popped.
            return false;
        } else {
            *hash = ~uint64_t(0);
        }
        // Replaces the provisional 0. An atom of any other kind arrives here with all bits set, so
        // a cone that reaches it fails the count test in initialize_legalizer_cache.
        m_bit_hashes[node->get_id()] = *hash;
        return true;
    };
    uint64_t result = 0;
    // A root that is a register, some other kind of atom or already in the memo needs no stack.
    if (enter(root, &result)) return result;
    while (!stack.empty()) {
        FRAME& frame = stack.back();
        if (frame.position < frame.next.size()) {
            uint64_t hash = 0;
            CDB_ATOM_NODE* next = frame.next[frame.position++];
            // When enter returns true it has pushed nothing, so the top of the stack is still the
            // parent. When it returns false the new frame is on top, and its bits are added at its
            // own pop.
            if (enter(next, &hash)) stack.back().hash |= hash;
            continue;
        }
        // All neighbours are merged. The value is saved before the pop, because the pop destroys
        // the frame that the reference points to.
        result = frame.hash;
        m_bit_hashes[frame.node->get_id()] = result;
        stack.pop_back();
        if (!stack.empty()) stack.back().hash |= result;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Arrivals
// ---------------------------------------------------------------------------

void RUVE_CLUSTER_RAM_LEGALIZER::clear_arrivals() {
    // The entries hold arrival counts and costs together, so costs worked out from old counts go
    // with them. Call this before reading m_input_increase for a new question, since the walks
    // only ever add to it.
    m_atoms.clear();
    m_input_increase = 0;
}

// The checks shared by both directions. Null means the walk cannot pass through this term, either
// because the cache already says so or because the atom cannot be packed, and the latter is cached
// so the manager is not asked again for this term.
CDB_ATOM_NODE* RUVE_CLUSTER_RAM_LEGALIZER::start_walk(CDB_ATOM_OTERM* oterm, bool input_side) {
    CDB_ATOM_NODE* node = oterm ? oterm->get_my_node() : nullptr;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return nullptr;
    }
    if (input_side ? !cache_is_input_legalizable(oterm) : !cache_is_output_legalizable(oterm)) return nullptr;
    if (!manager_can_pack(node)) {
        if (input_side)
            cache_set_input_legalizable(oterm, false);
        else
            cache_set_output_legalizable(oterm, false);
        return nullptr;
    }
    return node;
}

struct RUVE_CLUSTER_RAM_LEGALIZER::INPUT_FRAME {
    CDB_ATOM_OTERM* oterm;
    // The sources are copied on entry, and position then steps through them, so the walk can
    // resume here after a child frame finishes.
    std::vector<CDB_ATOM_OTERM*> sources;
    size_t position;
};

// Returns 0 when the term cannot be legalized, 1 when nothing more need be walked here, and 2 when
// a frame was pushed whose result comes later.
int RUVE_CLUSTER_RAM_LEGALIZER::enter_input(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm, bool once,
                                            std::vector<INPUT_FRAME>& stack) {
    CDB_ATOM_NODE* node = start_walk(oterm, true);
    if (!node) return 0;
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    const int id = node->get_id();
    if (util && util->is_ff(node)) {
        // Only the first arrival at a register can raise m_input_increase. A register reached over
        // two paths ends with 2 arrivals but adds 1 input.
        if (m_atoms[id].arrivals == 0 && cluster) {
            // A register already in the cluster costs no new input; its arrival is still counted
            // for the cost calculation.
            if (cluster->has_node_info(oterm) && cluster->get_node_info(oterm).is_included()) {
                ++m_atoms[id].arrivals;
                return 1;
            }
            ++m_input_increase;
        }
        ++m_atoms[id].arrivals;
        return 1;
    }
    if (!util || !util->is_comb(node)) {
        RUVE_INTERNAL_ERROR("shouldn't be here");
        return 1;
    }
    // The first arrival raises the count to 1 and expands the atom. With once set, later arrivals
    // are counted but go no further, and this is also what ends the walk on a combinational loop.
    if (++m_atoms[id].arrivals > 1 && once) return 1;
    INPUT_FRAME frame{oterm, {}, 0};
    for (CDB_ATOM_ITERM* in : data_inputs(node))
        if (in->get_source()) frame.sources.push_back(in->get_source());
    stack.push_back(std::move(frame));
    return 2;
}

// Walks back from the term to the registers that feed it, and succeeds if each path ends at a
// register or at logic that is already registered. On the way it counts arrivals and new registers
// in m_atoms and m_input_increase. It never changes the cluster itself.
bool RUVE_CLUSTER_RAM_LEGALIZER::propagate_input_arrivals(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm, bool once) {
    std::vector<INPUT_FRAME> stack;
    int pending = enter_input(cluster, oterm, once, stack);
    if (pending != 2) return pending == 1;
    // From here on pending carries the result of the frame just popped to its parent: 0 failed, 1
    // succeeded, and -1 when there is none.
    pending = -1;
    while (!stack.empty()) {
        // One failed source is enough to fail the term, so its remaining sources are not visited.
        bool failed = pending == 0;
        pending = -1;
        bool pushed = false;
        while (!failed && stack.back().position < stack.back().sources.size()) {
            INPUT_FRAME& frame = stack.back();
            CDB_ATOM_OTERM* source = frame.sources[frame.position++];
            // A source the cluster tracks at a nonzero output distance is already registered and
            // needs no further logic pulled in.
            if (cluster && cluster->has_node_info(source) && cluster->get_node_info(source).m_min_output_distance != 0)
                continue;
            // This may push onto the stack and move its frames, so the reference frame must not be
            // used after the call.
            const int step = enter_input(cluster, source, once, stack);
            if (step == 2) {
                pushed = true;
                break;
            }
            failed = step == 0;
        }
        if (pushed) continue;
        // Each term on the path back to the root is marked as the failure passes through it, so
        // later walks stop there at once.
        if (failed) cache_set_input_legalizable(stack.back().oterm, false);
        stack.pop_back();
        pending = failed ? 0 : 1;
    }
    return pending == 1;
}

// One frame covers two nested loops, over the fanouts of the term and over the outputs of the
// current fanout's atom, so both places must be kept while a child is walked.
struct RUVE_CLUSTER_RAM_LEGALIZER::OUTPUT_FRAME {
    CDB_ATOM_OTERM* oterm;
    CDB_ATOM_ITERM* fanout;  // the fanout whose atom's outputs are walked; null before the first
    std::vector<CDB_ATOM_OTERM*> outputs;
    size_t position;
    // Remembered until the fanouts run out. A failure skips the rest of one fanout's outputs, but
    // later fanouts are still entered, one output each.
    bool failed;
};

// Returns the same codes as enter_input. The cluster is not consulted, so a register already
// inside it also raises m_input_increase, and an atom that is neither register nor combinational
// ends the path as a success.
int RUVE_CLUSTER_RAM_LEGALIZER::enter_output(RUVE_CLUSTER*, CDB_ATOM_OTERM* oterm, bool once,
                                             std::vector<OUTPUT_FRAME>& stack) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return 0;
    }
    CDB_ATOM_NODE* node = start_walk(oterm, false);
    if (!node) return 0;
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    const int id = node->get_id();
    if (util && util->is_ff(node)) {
        // The counter is shared with the input walk. Code that wants the input increase has to
        // clear the arrivals first, as perform_forced_legalize does before it measures one.
        if (m_atoms[id].arrivals == 0) ++m_input_increase;
        ++m_atoms[id].arrivals;
        return 1;
    }
    if (!util || !util->is_comb(node)) return 1;
    if (++m_atoms[id].arrivals > 1 && once) return 1;
    // A term that drives nothing counts as a success in this walk, while legalize_output_helper
    // fails a true output that has no fanout.
    if (!has_fanout(oterm)) return 1;
    stack.push_back(OUTPUT_FRAME{oterm, nullptr, {}, 0, false});
    return 2;
}

// The forward walk, from the term through its fanouts to the registers they reach. It uses the
// same result codes and the same pending convention as the input walk.
bool RUVE_CLUSTER_RAM_LEGALIZER::propagate_output_arrivals(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm, bool once) {
    std::vector<OUTPUT_FRAME> stack;
    int pending = enter_output(cluster, oterm, once, stack);
    if (pending != 2) return pending == 1;
    pending = -1;
    while (!stack.empty()) {
        {
            OUTPUT_FRAME& frame = stack.back();
            // A child frame has just been popped, and its result is applied to the parent before
            // the next output is taken.
            if (pending != -1) {
                // A failure, or any output after an earlier failure, marks the
                // term and skips the rest of this fanout's outputs.
                if (pending == 0 || frame.failed) {
                    cache_set_output_legalizable(frame.oterm, false);
                    frame.failed = true;
                    frame.position = frame.outputs.size();
                }
                pending = -1;
            }
        }
        bool pushed = false;
        bool done = false;
        bool result = true;
        while (!pushed && !done) {
            OUTPUT_FRAME& frame = stack.back();
            // Outputs of the current fanout's atom come first; the fanout moves on once they run
            // out.
            if (frame.position < frame.outputs.size()) {
                CDB_ATOM_OTERM* next = frame.outputs[frame.position++];
                const int step = enter_output(cluster, next, once, stack);
                if (step == 2) {
                    pushed = true;
                    break;
                }
                OUTPUT_FRAME& same = stack.back();
                if (step == 0 || same.failed) {
                    cache_set_output_legalizable(same.oterm, false);
                    same.failed = true;
                    same.position = same.outputs.size();
                }
                continue;
            }
            // A null fanout means the frame is new and starts at the first one. After that,
            // reaching null means all fanouts are done and the failed flag decides the result.
            frame.fanout = frame.fanout ? frame.fanout->get_next_fanout() : frame.oterm->get_first_fanout();
            if (!frame.fanout) {
                result = !frame.failed;
                done = true;
                break;
            }
            CDB_ATOM_NODE* next_node = frame.fanout->get_my_node();
            // Such a fanout could never be absorbed, so the term fails at once and its other
            // fanouts are not looked at.
            if (!next_node || !manager_can_pack(next_node)) {
                cache_set_output_legalizable(frame.oterm, false);
                result = false;
                done = true;
                break;
            }
            // Replaces the previous atom's list, so position has to restart at 0 with it.
            frame.outputs = data_outputs(next_node);
            frame.position = 0;
        }
        if (pushed) continue;
        stack.pop_back();
        pending = result ? 1 : 0;
    }
    return pending == 1;
}

// Recomputes cached successes around a cluster. Where a term turns out to fail, its neighbours are
// queued too, since their answers rest on it. It ends because a term spreads further only when it
// changes from legalizable to not, and within one side it never changes back.
void RUVE_CLUSTER_RAM_LEGALIZER::invalidate_legalizer_cache(RUVE_CLUSTER* cluster) {
    if (!cluster) return;
    typedef RUVE_CLUSTER_OTERM_SET WORK;
    // Built again for each side, because the work set is used up by the loop.
    auto members = [&]() {
        WORK work;
        for (auto it = cluster->nodes_begin(), end = cluster->nodes_end(); it != end; ++it) {
            if (!*it) {
                RUVE_INTERNAL_ERROR("oterm");
                continue;
            }
            work.insert(*it);
        }
        return work;
    };
    for (int side = 0; side < 2; ++side) {
        // Side 0 is the output side here.
        const bool output_side = side == 0;
        clear_arrivals();
        WORK work = members();
        while (!work.empty()) {
            WORK current;
            // The batch is taken out whole, and terms found while handling it go into the next
            // round.
            current.swap(work);
            std::vector<CDB_ATOM_OTERM*> recomputed;
            for (CDB_ATOM_OTERM* oterm : current) {
                if (!oterm) {
                    RUVE_INTERNAL_ERROR("otp");
                    continue;
                }
                if (!oterm->get_my_node()) {
                    RUVE_INTERNAL_ERROR("ntc");
                    continue;
                }
                if (RUVE_RAM_MAP_DEBUG)
                    RUVE_DEBUG.msg(100, output_side ? "processing (output) %d" : "processing (input) %d",
                                   oterm->get_my_node()->get_id());
                // Cached failures stay as they are. For the others the entry is removed, and the
                // walks below may write a failure in its place.
                if (output_side ? cache_is_output_legalizable(oterm) : cache_is_input_legalizable(oterm)) {
                    if (output_side)
                        cache_clear_output_legalizable(oterm);
                    else
                        cache_clear_input_legalizable(oterm);
                    recomputed.push_back(oterm);
                }
            }
            for (CDB_ATOM_OTERM* oterm : recomputed) {
                if (output_side)
                    propagate_output_arrivals(cluster, oterm, true);
                else
                    propagate_input_arrivals(cluster, oterm, true);
            }
            // Results are read only after the whole batch has been walked, since the walk for one
            // term can mark another term of the same batch.
            for (CDB_ATOM_OTERM* oterm : recomputed) {
                CDB_ATOM_NODE* node = oterm ? oterm->get_my_node() : nullptr;
                if (!oterm) {
                    RUVE_INTERNAL_ERROR("otc");
                    continue;
                }
                if (!node) {
                    RUVE_INTERNAL_ERROR("ntc");
                    continue;
                }
                // Still legalizable, so nothing that depends on this term has to be looked at
                // again.
                if (output_side ? cache_is_output_legalizable(oterm) : cache_is_input_legalizable(oterm)) continue;
                if (RUVE_RAM_MAP_DEBUG)
                    RUVE_DEBUG.msg(100,
                                   output_side ? "invalidate %d (output), do it recursively"
                                               : "invalidate %d (input), do it recursively",
                                   node->get_id());
                if (output_side) {
                    // An output failure affects the terms that drive this atom, because their
                    // forward paths run through it. An input failure affects the outputs of the
                    // atoms it drives, so the other branch goes the opposite way.
                    for (CDB_ATOM_ITERM* in : data_inputs(node))
                        if (in->get_source()) work.insert(in->get_source());
                } else {
                    for (CDB_ATOM_ITERM* f = oterm->get_first_fanout(); f; f = f->get_next_fanout())
                        if (f->get_my_node())
                            for (CDB_ATOM_OTERM* out : data_outputs(f->get_my_node())) work.insert(out);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Estimates and costs
// ---------------------------------------------------------------------------

int RUVE_CLUSTER_RAM_LEGALIZER::estimate_input_legalization_cost(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm) {
    // The result is the number of registers outside the cluster that the term's cone would bring
    // in, or EMPTY when the cone cannot be legalized. The arrivals are left in place afterwards,
    // where calculate_input_legalization_cost can use them.
    clear_arrivals();
    if (!cluster) return EMPTY;
    cluster->get_node_info(oterm);  // reports an untracked term
    if (!propagate_input_arrivals(cluster, oterm, true)) return EMPTY;
    if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "Expected input increase is %d", m_input_increase);
    return m_input_increase;
}

// The total for all illegal inputs. They share one set of arrivals, so a register that feeds two
// of them is counted once; adding up single estimates would count it twice.
int RUVE_CLUSTER_RAM_LEGALIZER::estimate_input_legalization_cost(RUVE_CLUSTER* cluster) {
    clear_arrivals();
    if (!cluster) return EMPTY;
    for (CDB_ATOM_OTERM* oterm : all_of_kind(cluster->inputs_begin(), cluster->inputs_end(), *cluster, is_illegal_input))
        if (!propagate_input_arrivals(cluster, oterm, true)) return EMPTY;
    if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "Expected input increase is %d", m_input_increase);
    return m_input_increase;
}

// Shares the cost of each register among the paths that reach it. It relies on arrivals counted by
// an earlier input walk with no clear_arrivals in between. With two registers reached twice each,
// a cell reached once that they feed costs (0.5 + 0.5) / 1 = 1.0.
double RUVE_CLUSTER_RAM_LEGALIZER::calculate_input_legalization_cost(RUVE_CLUSTER*, CDB_ATOM_OTERM* oterm) {
    CDB_ATOM_NODE* root = oterm ? oterm->get_my_node() : nullptr;
    if (!root) {
        RUVE_INTERNAL_ERROR("node");
        return 0.0;
    }
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    struct FRAME {
        CDB_ATOM_NODE* node;
        std::vector<CDB_ATOM_OTERM*> sources;
        size_t position;
        double sum;
    };
    std::vector<FRAME> stack;
    // Converted to double so that the divisions below keep their fractions.
    auto arrivals_of = [&](int id) { return double(get_arrivals(id)); };
    auto finish = [&](CDB_ATOM_NODE* node, double cost) {
        RUVE_DEBUG.msg(100, "Cost for Id %d is %f", node->get_id(), cost);
        m_atoms[node->get_id()].cost = cost;
        return cost;
    };
    // The cost of an atom that needs no walk, or false after pushing a frame.
    // An atom whose cost is being computed (a combinational loop) adds 0.
    auto enter = [&](CDB_ATOM_NODE* node, double* cost) {
        const int id = node->get_id();
        const ATOM_ENTRY* entry = m_atoms.find(id);
        // Finished costs are zero or more, so a negative value means not computed, except for the
        // one that marks a cost in progress.
        const double memo = entry ? entry->cost : -1.0;
        if (memo >= 0.0) {
            *cost = memo;
            return true;
        }
        // The exact comparison holds because the constant is stored unchanged and no finished cost
        // is negative.
        if (memo == COST_IN_PROGRESS) {
            *cost = 0.0;
            return true;
        }
        RUVE_DEBUG.msg(100, "Calculating Cost for Id %d", id);
        if (!manager_can_pack(node)) {
            *cost = finish(node, UNPACKABLE_COST);
        } else if (util && util->is_ff(node)) {
            *cost = finish(node, 1.0 / arrivals_of(id));
        } else if (util && util->is_comb(node)) {
            // Marked before the sources are visited, so that a loop back to this atom is
            // recognised.
            m_atoms[id].cost = COST_IN_PROGRESS;
            FRAME frame{node, {}, 0, 0.0};
            for (CDB_ATOM_ITERM* in : data_inputs(node))
                if (in->get_source()) frame.sources.push_back(in->get_source());
            stack.push_back(std::move(frame));
            return false;
        } else {
            RUVE_INTERNAL_ERROR("shouldn't be here");
            *cost = finish(node, 0.0);
        }
        return true;
    };
    double result = 0.0;
    if (enter(root, &result)) return result;
    while (!stack.empty()) {
        FRAME& frame = stack.back();
        if (frame.position < frame.sources.size()) {
            CDB_ATOM_OTERM* source = frame.sources[frame.position++];
            CDB_ATOM_NODE* node = source->get_my_node();
            if (!node) {
                RUVE_INTERNAL_ERROR("node");
                continue;
            }
            double cost = 0.0;
            // A source that needs its own walk adds nothing here; its cost reaches this sum when
            // its frame is popped.
            if (enter(node, &cost)) stack.back().sum += cost;
            continue;
        }
        CDB_ATOM_NODE* node = frame.node;
        // The sum over the sources is split among the arrivals at this atom, so logic shared by
        // several paths is cheaper for each of them.
        result = finish(node, frame.sum / arrivals_of(node->get_id()));
        stack.pop_back();
        if (!stack.empty()) stack.back().sum += result;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Legality and repairs
// ---------------------------------------------------------------------------

bool RUVE_CLUSTER_RAM_LEGALIZER::is_legal(RUVE_CLUSTER* cluster) {
    // Tests unregistered inputs, outputs and states, and then registers read two cycles back. It
    // goes on after the first fault so that the log names each offending term of the first three
    // kinds.
    if (!cluster) return false;
    annotate_when_dirty(cluster);
    bool legal = true;
    for (CDB_ATOM_OTERM* t : all_of_kind(cluster->inputs_begin(), cluster->inputs_end(), *cluster, is_illegal_input)) {
        RUVE_DEBUG.msg(100, "Input ID %d is not registered.", t->get_my_node() ? t->get_my_node()->get_id() : -1);
        legal = false;
    }
    for (CDB_ATOM_OTERM* t : all_of_kind(cluster->outputs_begin(), cluster->outputs_end(), *cluster, is_illegal_output)) {
        RUVE_DEBUG.msg(100, "Output ID %d is not registered.", t->get_my_node() ? t->get_my_node()->get_id() : -1);
        legal = false;
    }
    for (CDB_ATOM_OTERM* t :
         all_of_kind(cluster->outputs_begin(), cluster->outputs_end(), *cluster, is_unregistered_state)) {
        RUVE_DEBUG.msg(100, "State ID %d is not registered.", t->get_my_node() ? t->get_my_node()->get_id() : -1);
        legal = false;
    }
    if (CDB_ATOM_OTERM* t = RUVE_CLUSTER_RAM_STATE_ENCODING::register_read_two_cycles_back(cluster)) {
        RUVE_DEBUG.msg(100, "Register ID %d is read two cycles back.", t->get_my_node() ? t->get_my_node()->get_id() : -1);
        legal = false;
    }
    RUVE_DEBUG.msg(100, legal ? "Cluster %X is legal." : "Cluster %X is not legal.", unsigned(cluster->m_number));
    return legal;
}

// First makes the repairs that leave no choice of direction, then tries to register the inputs,
// and if that fails undoes it and registers the outputs instead. The cluster is changed in place
// and is not restored on failure.
bool RUVE_CLUSTER_RAM_LEGALIZER::legalize(RUVE_CLUSTER* cluster) {
    if (!cluster) return false;
    if (is_legal(cluster)) return true;
    RUVE_DEBUG.msg(100, "Starting forced legalization...");
    bool result = false;
    if (perform_forced_legalize(cluster)) {
        // The point to return to if the input attempt fails. It is taken after the forced repairs,
        // so those are kept.
        const RUVE_CLUSTER::TOKEN before = cluster->get_node_token();
        RUVE_DEBUG.msg(100, "Legalizing all inputs...");
        result = true;
        bool inputs_done = false;
        for (;;) {
            annotate_when_dirty(cluster);
            bool progress = false;
            // One input is repaired per turn and the search starts afresh, because absorbing its
            // driver brings in new inputs and may settle others.
            if (CDB_ATOM_OTERM* t = first_of(cluster->inputs_begin(), cluster->inputs_end(), *cluster, is_illegal_input)) {
                if (legalize_input(cluster, t)) {
                    annotate_when_dirty(cluster);
                    // An input still illegal would be taken again and again.
                    if (cluster->has_node_info(t) && is_illegal_input(cluster->get_node_info(t))) {
                        RUVE_INTERNAL_ERROR("!node_info.is_true_input() || node_info.is_legal_input()");
                        result = false;
                    } else {
                        progress = true;
                    }
                } else {
                    result = false;
                }
            }
            // Too large: inputs_done stays false, so the output attempt still gets its turn even
            // though no repair failed.
            if (!fits(cluster)) break;
            if (progress) continue;
            // Reached with no progress, which means either that no illegal input was left (result
            // still true) or that a repair failed.
            inputs_done = result;
            break;
        }
        if (!inputs_done) {
            // Removes the atoms the input attempt added. The distances must then be brought up to
            // date before the outputs are judged.
            cluster->pop_to_node_token(before);
            annotate_when_dirty(cluster);
            RUVE_DEBUG.msg(100, "Legalizing all outputs...");
            // The failed input attempt no longer counts; the output attempt decides on its own.
            result = true;
            for (;;) {
                annotate_when_dirty(cluster);
                bool progress = false;
                if (CDB_ATOM_OTERM* t =
                        first_of(cluster->outputs_begin(), cluster->outputs_end(), *cluster, is_illegal_output)) {
                    if (legalize_output(cluster, t)) {
                        annotate_when_dirty(cluster);
                        // An output still illegal would be taken again and again.
                        if (cluster->has_node_info(t) && is_illegal_output(cluster->get_node_info(t))) {
                            RUVE_INTERNAL_ERROR("!node_info.is_true_output() || node_info.is_legal_output()");
                            result = false;
                        } else {
                            progress = true;
                        }
                    } else {
                        result = false;
                    }
                }
                // Unlike in the input loop, an overflow here is final, since there is no other
                // direction left to try.
                if (!fits(cluster)) {
                    result = false;
                    break;
                }
                if (!progress) break;
            }
        }
        RUVE_DEBUG.msg(100, "Done final legalization.");
    }
    // The repairs make inputs, outputs and states registered; a member
    // register read two cycles back stays, and the cluster with it illegal.
    return perform_forced_state_legalize(cluster) && result &&
           !RUVE_CLUSTER_RAM_STATE_ENCODING::register_read_two_cycles_back(cluster);
}

// Tests a copy of the token with the extra inputs added. A token of 15 inputs may grow by 4 to the
// limit of 19, while 5 more would fail whatever the bits.
bool RUVE_CLUSTER_RAM_LEGALIZER::within_forced_limit(const SIZE_TOKEN& token, int increase) {
    SIZE_TOKEN grown = token;
    grown.m_inputs += increase;
    return grown.m_inputs <= MAX_INPUTS && grown.get_bits() <= FORCED_LIMIT_BITS;
}

// Repairs terms that can go in one direction only: an input whose cone cannot be absorbed is
// registered forwards, and an output that cannot go forwards is registered backwards. Rounds
// repeat until one changes nothing, and then the remaining choices are checked for size. Atoms
// added before a failure stay in the cluster.
bool RUVE_CLUSTER_RAM_LEGALIZER::perform_forced_legalize(RUVE_CLUSTER* cluster) {
    if (!cluster) return false;
    annotate_when_dirty(cluster);
    bool seen_inputs = false;
    bool final_result = false;
    for (;;) {
        // The members this round starts from: a round whose repairs add no
        // member leaves the cluster as it was, and the next round would
        // repeat it (a fanout the repair adds can have no output that joins
        // the cluster: a cell whose outputs drive nothing).
        const RUVE_CLUSTER::TOKEN members = cluster->get_node_token();
        clear_arrivals();
        // Collected before any repair, because a repair adds atoms and would disturb the iteration
        // over the inputs.
        std::vector<CDB_ATOM_OTERM*> failing;
        bool any_input = false;
        for (auto it = cluster->inputs_begin(), end = cluster->inputs_end(); it != end; ++it) {
            any_input = true;
            CDB_ATOM_OTERM* t = *it;
            if (!t || !is_illegal_input(cluster->get_node_info(t))) continue;
            // The cached answer is read first, so a known failure costs no walk.
            if (cache_is_input_legalizable(t) && propagate_input_arrivals(cluster, t, true)) continue;
            failing.push_back(t);
            cache_set_input_legalizable(t, false);
        }
        // A cluster with no inputs at the start is rejected. In later rounds an empty input list
        // is accepted, as there were inputs before.
        if (any_input)
            seen_inputs = true;
        else if (!seen_inputs)
            return false;
        bool changed = false;
        for (CDB_ATOM_OTERM* t : failing) {
            if (!t) {
                RUVE_INTERNAL_ERROR("illegal_oterm");
                continue;
            }
            annotate_when_dirty(cluster);
            // Repairing an earlier term of the list may have absorbed this one or made it legal,
            // so it is tested again.
            if (!cluster->has_node_info(t) || !is_illegal_input(cluster->get_node_info(t))) continue;
            RUVE_DEBUG.msg(100, "Input ID %d CANNOT be legalized. Forcing legalization of output.",
                           t->get_my_node() ? t->get_my_node()->get_id() : -1);
            const bool ok = legalize_output(cluster, t);
            annotate_when_dirty(cluster);
            if (!ok || !fits(cluster)) return false;
            // The cluster may have new illegal terms now, so another round is needed before the
            // final check.
            changed = true;
        }
        failing.clear();
        annotate_when_dirty(cluster);
        // The outputs are judged after the input repairs, on the cluster as those left it.
        for (auto it = cluster->outputs_begin(), end = cluster->outputs_end(); it != end; ++it) {
            CDB_ATOM_OTERM* t = *it;
            if (!t || !is_illegal_output(cluster->get_node_info(t))) continue;
            if (cache_is_output_legalizable(t) && propagate_output_arrivals(cluster, t, true)) continue;
            failing.push_back(t);
            cache_set_output_legalizable(t, false);
        }
        bool all_ok = true;
        for (CDB_ATOM_OTERM* t : failing) {
            if (!t) {
                RUVE_INTERNAL_ERROR("illegal_oterm");
                continue;
            }
            RUVE_DEBUG.msg(100, "Output ID %d CANNOT be legalized. Forcing legalization of input.",
                           t->get_my_node() ? t->get_my_node()->get_id() : -1);
            annotate_when_dirty(cluster);
            if (!cluster->has_node_info(t) || !is_illegal_output(cluster->get_node_info(t))) continue;
            // Cleared for each output, so that the increase measured next belongs to this cone
            // alone.
            clear_arrivals();
            if (!propagate_input_arrivals(cluster, t, true)) return false;
            const int increase = m_input_increase;
            if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "Expected input increase is %d", increase);
            SIZE_TOKEN* token = RUVE_CLUSTER_COST_BY_SIZE::get_token_by_size(*cluster);
            print_grown_when_debug(*token, increase);
            // Checked before legalize_input, so a cone that would grow too large is refused before
            // any of its atoms are added.
            if (!within_forced_limit(*token, increase)) {
                RUVE_DEBUG.msg(100, "Won't fit into 4 Z4Qs, setting to illegal");
                all_ok = false;
            } else {
                all_ok = legalize_input(cluster, t) && all_ok;
            }
            // The token belongs to this function and is released before the early return just
            // below.
            mem_delete_wrapper(token);
            if (!all_ok) return false;
            changed = true;
        }
        // States are repaired in each round as well, and a state that cannot be registered ends
        // the whole attempt.
        if (!(all_ok && perform_forced_state_legalize(cluster))) {
            final_result = false;
            break;
        }
        if (changed && cluster->get_node_token() == members) {
            RUVE_DEBUG.msg(100, "Forced legalization added no member: the cluster cannot be legalized.");
            final_result = false;
            break;
        }
        if (changed) continue;
        // Final check: the registers still to absorb on the input side fit.
        clear_arrivals();
        annotate_when_dirty(cluster);
        int increase = m_input_increase;
        bool failed = false;
        // All illegal inputs are walked with shared arrivals, so the increase counts a register
        // common to several of them once.
        for (CDB_ATOM_OTERM* t : all_of_kind(cluster->inputs_begin(), cluster->inputs_end(), *cluster, is_illegal_input))
            if (!propagate_input_arrivals(cluster, t, true)) {
                RUVE_INTERNAL_ERROR("input_increase != EMPTY");
                failed = true;
                break;
            }
        if (failed) {
            increase = EMPTY;
        } else {
            increase = m_input_increase;
            if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "Expected input increase is %d", increase);
        }
        SIZE_TOKEN* token = RUVE_CLUSTER_COST_BY_SIZE::get_token_by_size(*cluster);
        print_grown_when_debug(*token, increase);
        if (increase <= 0 || within_forced_limit(*token, increase)) {
            // Starts fresh counts for the output walks. A failure here is reported but does not
            // change the result, as the rounds above have already forced the outputs that could
            // not go forwards.
            clear_arrivals();
            for (CDB_ATOM_OTERM* t :
                 all_of_kind(cluster->outputs_begin(), cluster->outputs_end(), *cluster, is_illegal_output)) {
                if (!t->get_my_node()) {
                    RUVE_INTERNAL_ERROR("node");
                    continue;
                }
                if (!propagate_output_arrivals(cluster, t, true))
                    RUVE_INTERNAL_ERROR("propagate_output_arrivals(cluster, oterm, true)");
            }
            final_result = true;
        } else {
            RUVE_DEBUG.msg(100, "Won't fit into 4 Z4Qs, setting to illegal");
            final_result = false;
        }
        mem_delete_wrapper(token);
        break;
    }
    const bool result = final_result && perform_forced_state_legalize(cluster);
    // Leaves no counts behind that a later estimate could add to.
    clear_arrivals();
    if (!result) RUVE_DEBUG.msg(100, "Cluster CANNOT be legalized. Give up!");
    RUVE_DEBUG.msg(100, "Done forced legalization.");
    return result;
}

// Registers states by pulling in the logic that drives them, the only direction it tries. It
// repeats because the absorbed logic can turn up new unregistered states, and gives up on the
// first failed repair or overflow.
bool RUVE_CLUSTER_RAM_LEGALIZER::perform_forced_state_legalize(RUVE_CLUSTER* cluster) {
    if (!cluster) return false;
    for (;;) {
        annotate_when_dirty(cluster);
        // A round that adds no member would be repeated as it was.
        const RUVE_CLUSTER::TOKEN members = cluster->get_node_token();
        const std::vector<CDB_ATOM_OTERM*> states =
            all_of_kind(cluster->outputs_begin(), cluster->outputs_end(), *cluster, is_unregistered_state);
        for (CDB_ATOM_OTERM* t : states) {
            RUVE_DEBUG.msg(100, "State ID %d is not registered -- must register.",
                           t->get_my_node() ? t->get_my_node()->get_id() : -1);
            const bool ok = legalize_input(cluster, t);
            annotate_when_dirty(cluster);
            if (!ok || !fits(cluster)) return false;
        }
        // The round found nothing to repair, so this is the successful end.
        if (states.empty()) return true;
        if (cluster->get_node_token() == members) return false;
    }
}

// Keeps two kinds of failure apart inside the helper and joins them for the caller: ok turns false
// when the term cannot be legalized, overflow turns true when the cluster has grown too large.
bool RUVE_CLUSTER_RAM_LEGALIZER::legalize_output(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    if (!cluster) return false;
    bool ok = true;
    bool overflow = false;
    legalize_output_helper(cluster, oterm, &ok, &overflow);
    return ok && !overflow;
}

// The input helper recurses through this function, so an overflow deeper in the cone comes back to
// the level above as a plain failure.
bool RUVE_CLUSTER_RAM_LEGALIZER::legalize_input(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    if (!cluster) return false;
    bool ok = true;
    bool overflow = false;
    legalize_input_helper(cluster, oterm, &ok, &overflow);
    return ok && !overflow;
}

// For a true output it absorbs all fanout atoms and goes on from those of their outputs that are
// still illegal. For any other term it looks for illegal outputs among the fanout atoms already in
// the cluster and repairs those. Added atoms are not removed here on failure; legalize returns to
// its saved token for that.
void RUVE_CLUSTER_RAM_LEGALIZER::legalize_output_helper(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* t, bool* ok,
                                                        bool* overflow) {
    CDB_ATOM_NODE* node = t ? t->get_my_node() : nullptr;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        *ok = false;
        return;
    }
    if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "Legalizing output %d", node->get_id());
    annotate_when_dirty(cluster);
    // A copy, since adding atoms below changes the cluster's own record while the original state
    // of the term is still needed.
    const RUVE_CLUSTER_NODE_INFO info = cluster->get_node_info(t);
    bool fail = false;
    if (info.is_true_output()) {
        if (info.m_is_ff || info.m_min_input_distance != 0) RUVE_INTERNAL_ERROR("!node_info.is_legal_output()");
        if (!cache_is_output_legalizable(t)) {
            if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "Cache says %d is not legalizable", node->get_id());
            *ok = false;
            return;
        }
        // With no fanout there is no register to reach, so this output cannot be repaired
        // forwards.
        if (!has_fanout(t)) *ok = false;
        for (CDB_ATOM_ITERM* f = t->get_first_fanout(); f && *ok; f = f->get_next_fanout()) {
            CDB_ATOM_NODE* next = f->get_my_node();
            if (!next || !manager_can_pack(next)) {
                *ok = false;
                break;
            }
            // The register would be reached through a control pin, not through its data, so
            // absorbing it would not register this term.
            if ((next->is_lcell_ff() || next->is_ff()) && is_register_control(f)) {
                *ok = false;
                break;
            }
            cluster->add_node(next);
            annotate_when_dirty(cluster);
            // An overflow leaves the cache entry alone, because it says something about this
            // cluster's size and nothing about the term itself.
            if (!fits(cluster)) {
                *overflow = true;
                break;
            }
        }
        if (!*ok) {
            fail = true;
        } else if (*overflow) {
            return;
        } else {
            annotate_when_dirty(cluster);
            // A second pass, made after all fanouts are in, so that the distances describe the
            // complete set. The first pass had already checked that each atom can be packed.
            for (CDB_ATOM_ITERM* f = t->get_first_fanout(); f && !fail; f = f->get_next_fanout()) {
                CDB_ATOM_NODE* next = f->get_my_node();
                if (!next) continue;
                if (!manager_can_pack(next)) RUVE_INTERNAL_ERROR("m_cluster_manager->can_pack(next_node)");
                for (CDB_ATOM_OTERM* u : data_outputs(next)) {
                    if (!has_fanout(u)) continue;
                    annotate_when_dirty(cluster);
                    const RUVE_CLUSTER_NODE_INFO next_info = cluster->get_node_info(u);
                    if (!next_info.is_included()) {
                        RUVE_INTERNAL_ERROR("node_info.is_included()");
                        continue;
                    }
                    // Outputs that are registers or are already registered need no more work, and
                    // this is where the recursion ends.
                    if (!is_illegal_output(next_info)) continue;
                    legalize_output_helper(cluster, u, ok, overflow);
                    if (!*ok) {
                        fail = true;
                        break;
                    }
                }
            }
            if (!fail) return;
        }
    } else {
        // The term is an input or lies inside the cluster, as when perform_forced_legalize pushes
        // a blocked input forwards. What has to be repaired then are the outputs it leads to.
        for (CDB_ATOM_ITERM* f = t->get_first_fanout(); f; f = f->get_next_fanout()) {
            CDB_ATOM_NODE* next = f->get_my_node();
            if (next && manager_can_pack(next)) {
                for (CDB_ATOM_OTERM* u : data_outputs(next)) {
                    if (!has_fanout(u) || !cluster->has_node_info(u)) continue;
                    annotate_when_dirty(cluster);
                    const RUVE_CLUSTER_NODE_INFO next_info = cluster->get_node_info(u);
                    // Passes over outputs that need no repair: those outside the cluster, those at
                    // a nonzero output distance, registers, and true outputs that are already
                    // registered.
                    if (!next_info.is_included() || next_info.m_min_output_distance != 0 || next_info.m_is_ff ||
                        (next_info.is_true_output() && next_info.m_min_input_distance != 0))
                        continue;
                    // Returns without marking the term itself; the failure is already recorded for
                    // the output further along.
                    if (!cache_is_output_legalizable(u)) {
                        if (RUVE_RAM_MAP_DEBUG)
                            RUVE_DEBUG.msg(100, "Cache says %d (fanout of %d) is not legalizable", next->get_id(),
                                           node->get_id());
                        *ok = false;
                        return;
                    }
                    legalize_output_helper(cluster, u, ok, overflow);
                    if (!*ok) break;
                }
                if (!*ok) {
                    fail = true;
                    break;
                }
            } else if (info.is_included()) {
                *ok = false;
                // A fanout that cannot be packed fails the term only if the term is itself in the
                // cluster. For a term outside, such a fanout is simply ignored.
                break;
            }
            if (!*ok) break;
        }
        if (*ok) return;
        fail = true;
    }
    if (fail) {
        if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "Output %d is not legalizable!", node->get_id());
        // Remembered so that later repairs and walks refuse this term without trying again.
        cache_set_output_legalizable(t, false);
    }
}

// For a true input it absorbs the driving atom and goes on to those of its sources that are still
// illegal. For a member, such as an unregistered state, it repairs the illegal sources of that
// member's own atom. Both cases return through legalize_input, and atoms already added stay in the
// cluster on failure.
void RUVE_CLUSTER_RAM_LEGALIZER::legalize_input_helper(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* t, bool* ok,
                                                       bool* overflow) {
    if (!t) {
        RUVE_INTERNAL_ERROR("oterm");
        *ok = false;
        return;
    }
    annotate_when_dirty(cluster);
    CDB_ATOM_NODE* node = t->get_my_node();
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        *ok = false;
        return;
    }
    if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "Legalizing input %d", node->get_id());
    const RUVE_CLUSTER_NODE_INFO info = cluster->get_node_info(t);
    bool fail = false;
    if (!manager_can_pack(node)) {
        *ok = false;
        fail = true;
    } else if (!info.is_true_input()) {
        const std::vector<CDB_ATOM_ITERM*> inputs = data_inputs(node);
        bool any = false;
        // An atom without data inputs can never lead back to a register.
        if (inputs.empty()) fail = true;
        for (size_t i = 0; i < inputs.size() && !fail; ++i) {
            CDB_ATOM_OTERM* source = inputs[i]->get_source();
            if (!source) continue;
            annotate_when_dirty(cluster);
            // Sources the cluster does not track, or that are already registered, need nothing.
            if (!cluster->has_node_info(source) || !is_illegal_input(cluster->get_node_info(source))) continue;
            if (!cache_is_input_legalizable(source)) {
                if (RUVE_RAM_MAP_DEBUG)
                    RUVE_DEBUG.msg(100, "Cache says %d (fanin of %d) is not legalizable",
                                   source->get_my_node() ? source->get_my_node()->get_id() : -1, node->get_id());
                *ok = false;
                return;
            }
            *ok = legalize_input(cluster, source) && *ok;
            if (!*ok) fail = true;
            any = true;
        }
        // In this branch any means that a source was repaired. If none was illegal there was
        // nothing to pull in, the term would stay as it is, and so this counts as a failure.
        if (!fail && !any) fail = true;
        if (fail) *ok = false;
    } else {
        if (info.m_min_output_distance != 0) RUVE_INTERNAL_ERROR("!node_info.is_legal_input()");
        if (!cache_is_input_legalizable(t)) {
            if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "Cache says %d is not legalizable", node->get_id());
            *ok = false;
            return;
        }
        // The atom goes in before its sources are examined, because only then are they inputs of
        // the cluster with distances that can be judged.
        cluster->add_node(node);
        annotate_when_dirty(cluster);
        RUVE_DEBUG.msg(100, "\n");
        // The atom just added is left in place and the term is not marked, so a smaller cluster
        // may still try it.
        if (!fits(cluster)) {
            *overflow = true;
            return;
        }
        const std::vector<CDB_ATOM_ITERM*> inputs = data_inputs(node);
        bool any = false;
        if (inputs.empty()) fail = true;
        for (size_t i = 0; i < inputs.size() && !fail; ++i) {
            CDB_ATOM_OTERM* source = inputs[i]->get_source();
            if (!source) continue;
            // Here one connected source is enough, legal or not. Once a register has been absorbed
            // its sources are normally legal already, and that is the successful end of the
            // recursion.
            any = true;
            annotate_when_dirty(cluster);
            // Tested again for each source, since repairing the previous one may have absorbed
            // this one too.
            if (!cluster->has_node_info(source) || !is_illegal_input(cluster->get_node_info(source))) continue;
            *ok = legalize_input(cluster, source) && *ok;
            if (!*ok) fail = true;
        }
        if (!fail && !any) fail = true;
        if (fail) *ok = false;
    }
    if (fail) {
        if (RUVE_RAM_MAP_DEBUG) RUVE_DEBUG.msg(100, "Input %d is not legalizable!", node->get_id());
        // Also reached when the atom cannot be packed, so the next attempt stops at the cache.
        cache_set_input_legalizable(t, false);
    }
}
