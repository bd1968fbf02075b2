/*
 * Tracks cluster membership on two levels: a map from atom id to cluster id, and inside each
 * cluster the member set, their types and ALE ids, and counted records of the outside outputs that
 * drive them. Adding or removing an atom goes through the map, which updates its own entry and
 * lets the cluster read the atom's inputs to adjust the counts. Copies of a map share one
 * reference-counted content, and a change to shared content first gives the changing map a content
 * of its own. Forced LUT/register pairs sit beside the clusters and do not depend on membership.
 */
#include "db/ruve/ruve_cluster_map.h"

#include <cstdio>

#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"

// The order has to follow the enum values, since type_name uses the type as the index. A new
// enumerator needs an entry here and a wider bound in type_name.
const char* const RUVE_CLUSTER_MAP_NODE_TYPE_NAME[3] = {"UNDEF", "COMB", "FF"};

namespace {

// The atom driving an input term through a connected output term, or null.
CDB_ATOM_OTERM* driver_of(const CDB_ATOM_ITERM* iterm) { return iterm ? iterm->get_source() : nullptr; }

// The record key of a driving output term: its atom id and usage.
RUVE_CLUSTER_MAP_SOURCE key_of_driver(const CDB_ATOM_OTERM* oterm) {
    // A term without an atom gets id -1 and keeps its usage, and nothing is reported. The
    // constructor that takes an output term reports that case and leaves the type at
    // DB_MAX_OUTPUT_PORT_TYPE instead.
    const CDB_ATOM_NODE* node = oterm->get_my_node();
    return RUVE_CLUSTER_MAP_SOURCE(node ? node->get_id() : -1, oterm->get_any_usage_as());
}

const char* type_name(RUVE_CLUSTER_MAP_NODE_TYPE type) {
    // The range check keeps a value outside 0 to 2 from indexing past the three names.
    return type >= 0 && type < 3 ? RUVE_CLUSTER_MAP_NODE_TYPE_NAME[type] : "UNDEF";
}

}  // namespace

// ---------------------------------------------------------------------------
// RUVE_CLUSTER_MAP_SOURCE
// ---------------------------------------------------------------------------

RUVE_CLUSTER_MAP_SOURCE::RUVE_CLUSTER_MAP_SOURCE(int id, DB_OUTPUT_PORT_TYPE type)
    : m_id(id), m_output_type(type), m_connections(1) {}

// The members start as an id of -1 with the maximum port type, so a failed construction still
// leaves a defined key. The connection count is 1 in either case, because a record stands for at
// least one driven input.
RUVE_CLUSTER_MAP_SOURCE::RUVE_CLUSTER_MAP_SOURCE(CDB_ATOM_OTERM* oterm)
    : m_id(-1), m_output_type(DB_MAX_OUTPUT_PORT_TYPE), m_connections(1) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return;
    }
    if (!oterm->get_my_node()) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    m_id = oterm->get_my_node()->get_id();
    m_output_type = oterm->get_any_usage_as();
}

// Compares the same two fields as RUVE_CLUSTER_MAP_SOURCE_LESS. The two must stay in step, because
// assign uses this operator to decide whether two ordered sets hold the same keys.
bool RUVE_CLUSTER_MAP_SOURCE::operator==(const RUVE_CLUSTER_MAP_SOURCE& other) const {
    return m_id == other.m_id && m_output_type == other.m_output_type;
}

std::string RUVE_CLUSTER_MAP_SOURCE::to_string(int spaces) const {
    if (!(spaces >= 0 && spaces < 100)) {
        RUVE_INTERNAL_ERROR("spaces >= 0 && spaces < 100");
        // Clamps after reporting, so -5 becomes 0 and 120 becomes 99. With 99 blanks, two 32-bit
        // numbers of up to 11 characters each and the 5 characters of punctuation, the text needs
        // at most 126 characters and fits the buffer.
        spaces = spaces < 0 ? 0 : 99;
    }
    char text[160];
    std::snprintf(text, sizeof(text), "%s(%d - %d)", std::string(static_cast<size_t>(spaces), ' ').c_str(), m_id,
                  static_cast<int>(m_output_type));
    return text;
}

bool RUVE_CLUSTER_MAP_SOURCE_LESS::operator()(const RUVE_CLUSTER_MAP_SOURCE* a,
                                              const RUVE_CLUSTER_MAP_SOURCE* b) const {
    // Compares the records pointed to, not the pointers, so a key on the stack finds a heap record
    // with the same id and type: (3, 1) sorts before (3, 2), and both before (5, 0). The
    // connection count stays out of the order, which is why it can be changed while the record is
    // in a set.
    if (a->get_id() != b->get_id()) return a->get_id() < b->get_id();
    return a->get_output_type() < b->get_output_type();
}

// ---------------------------------------------------------------------------
// RUVE_CLUSTER_MAP_CLUSTER
// ---------------------------------------------------------------------------

RUVE_CLUSTER_MAP_CLUSTER::RUVE_CLUSTER_MAP_CLUSTER(int cluster_id) : m_cluster_id(cluster_id) {}

// The source records are owned through raw pointers, so each one is duplicated. Sharing them would
// make both destructors delete the same objects.
RUVE_CLUSTER_MAP_CLUSTER::RUVE_CLUSTER_MAP_CLUSTER(const RUVE_CLUSTER_MAP_CLUSTER& other)
    : m_cluster_id(other.m_cluster_id),
      m_nodes(other.m_nodes),
      m_node_types(other.m_node_types),
      m_node_id_to_ale_id_map(other.m_node_id_to_ale_id_map) {
    for (const RUVE_CLUSTER_MAP_SOURCE* source : other.m_sources) {
        if (!source) {
            RUVE_INTERNAL_ERROR("source");
            continue;
        }
        m_sources.insert(new RUVE_CLUSTER_MAP_SOURCE(*source));
    }
}

RUVE_CLUSTER_MAP_CLUSTER::~RUVE_CLUSTER_MAP_CLUSTER() {
    for (RUVE_CLUSTER_MAP_SOURCE* source : m_sources) {
        if (!source) RUVE_INTERNAL_ERROR("source");
        delete source;
    }
}

void RUVE_CLUSTER_MAP_CLUSTER::assign(const RUVE_CLUSTER_MAP_CLUSTER& other) {
    if (&other == this) return;
    m_cluster_id = other.m_cluster_id;
    m_nodes = other.m_nodes;
    m_node_types = other.m_node_types;
    m_node_id_to_ale_id_map = other.m_node_id_to_ale_id_map;
    // Records with the same keys in the same order only take the counts.
    bool same_keys = m_sources.size() == other.m_sources.size();
    // Both sets use the same order, so equal contents line up pair by pair. The size comparison
    // comes first because only the end of this cluster's set is tested in the loop.
    for (auto a = m_sources.begin(), b = other.m_sources.begin(); same_keys && a != m_sources.end(); ++a, ++b)
        same_keys = *a && *b && **a == **b;
    if (same_keys) {
        // If both sides hold (3, 0) and (9, 1), only the counts are written and no record is
        // allocated or freed. Pointers to this cluster's records stay valid on this path, but not
        // on the one below.
        for (auto a = m_sources.begin(), b = other.m_sources.begin(); a != m_sources.end(); ++a, ++b)
            (*a)->set_connections((*b)->get_connections());
        return;
    }
    for (RUVE_CLUSTER_MAP_SOURCE* source : m_sources) {
        if (!source) RUVE_INTERNAL_ERROR("source");
        delete source;
    }
    // The set holds dangling pointers between the deletes and this call. Neither walking the set
    // nor clearing it runs the comparator, which would read the deleted records, so the clear has
    // to come before the first insert.
    m_sources.clear();
    for (const RUVE_CLUSTER_MAP_SOURCE* source : other.m_sources) {
        if (!source) {
            RUVE_INTERNAL_ERROR("source");
            continue;
        }
        m_sources.insert(new RUVE_CLUSTER_MAP_SOURCE(*source));
    }
}

bool RUVE_CLUSTER_MAP_CLUSTER::add_node(CDB_ATOM_NODE* node, int ale_id) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    const int node_id = node->get_id();
    // The insert doubles as the membership test. A repeated add stops here, before its inputs
    // could be counted a second time, and the ALE id given first is kept.
    if (!m_nodes.insert(node_id).second) return false;
    m_node_types[node_id] = node->is_lcell_comb() ? RUVE_CLUSTER_MAP_NODE_TYPE_COMB
                            : node->is_lcell_ff() ? RUVE_CLUSTER_MAP_NODE_TYPE_FF
                                                  : RUVE_CLUSTER_MAP_NODE_TYPE_UNDEF;
    m_node_id_to_ale_id_map[node_id] = ale_id;

    // Count the atom's drivers, one connection per driven input.
    std::set<int> member_drivers;
    // An atom with two inputs driven by (3, 0) and one by (9, 1) adds 2 to the first record and 1
    // to the second, creating a record where none exists. A copy of the key starts with a count of
    // 1, which already covers the current input. Unconnected inputs are skipped.
    for (const CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        const CDB_ATOM_OTERM* oterm = driver_of(iterm);
        if (!oterm) continue;
        const RUVE_CLUSTER_MAP_SOURCE key = key_of_driver(oterm);
        // The new atom is in m_nodes by now, so an input fed by its own output counts as driven
        // from inside as well.
        if (m_nodes.count(key.get_id())) member_drivers.insert(key.get_id());
        auto found = m_sources.find(&key);
        if (found != m_sources.end()) {
            (*found)->set_connections((*found)->get_connections() + 1);
        } else {
            m_sources.insert(new RUVE_CLUSTER_MAP_SOURCE(key));
        }
    }

    // Drop the records of drivers inside the cluster.  No record names a
    // member before this call, so only the new atom's own outputs and its
    // member drivers can be concerned.
    member_drivers.insert(node_id);
    for (int driver_id : member_drivers) {
        // The lowest key for this driver, used to reach the first of its records, whatever their
        // types. It relies on no output type comparing below 0. Records of one driver are
        // adjacent, so the loop can stop at the first different id.
        const RUVE_CLUSTER_MAP_SOURCE first(driver_id, static_cast<DB_OUTPUT_PORT_TYPE>(0));
        auto it = m_sources.lower_bound(&first);
        while (it != m_sources.end() && (*it)->get_id() == driver_id) {
            delete *it;
            // Erasing by iterator does not call the comparator, so the record may already be
            // deleted, and the returned iterator continues the walk.
            it = m_sources.erase(it);
        }
    }
    return true;
}

// The key is read only in the lookup, so it may be the stored record itself, as can happen through
// remove_source. A count of 2 drops to 1, and a count of 1 removes and frees the record, so no
// record stays with zero connections.
bool RUVE_CLUSTER_MAP_CLUSTER::uncount_source(const RUVE_CLUSTER_MAP_SOURCE& key) {
    auto found = m_sources.find(&key);
    if (found == m_sources.end()) return false;
    RUVE_CLUSTER_MAP_SOURCE* local_source = *found;
    if (!local_source) {
        RUVE_INTERNAL_ERROR("local_source");
        m_sources.erase(found);
        return true;
    }
    if (local_source->get_connections() < 2) {
        // The set entry goes before the record, so the set does not hold a pointer to freed
        // memory.
        m_sources.erase(found);
        delete local_source;
    } else {
        local_source->set_connections(local_source->get_connections() - 1);
    }
    return true;
}

// Mirrors the counting in add_node by walking the atom's inputs as they are connected now. The
// counts can only balance if those inputs still have the drivers they had when the atom was added.
bool RUVE_CLUSTER_MAP_CLUSTER::remove_node(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    if (!m_nodes.count(node->get_id())) return false;
    for (const CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        const CDB_ATOM_OTERM* oterm = driver_of(iterm);
        // The result is ignored because a driver inside the cluster has no record, and finding
        // none is normal.
        if (oterm) uncount_source(key_of_driver(oterm));
    }
    // Only the membership is erased. The type and ALE entries stay behind, so readers must start
    // from m_nodes, as the lookups here do, and a later add_node overwrites them.
    m_nodes.erase(node->get_id());
    return true;
}

bool RUVE_CLUSTER_MAP_CLUSTER::remove_source(RUVE_CLUSTER_MAP_SOURCE* source) {
    if (!source) {
        RUVE_INTERNAL_ERROR("source");
        return false;
    }
    // A pointer taken from get_sources() dangles after this call if the record had a single
    // connection left.
    return uncount_source(*source);
}

bool RUVE_CLUSTER_MAP_CLUSTER::is_node_in_cluster(CDB_ATOM_NODE* node) const {
    return node && m_nodes.count(node->get_id()) != 0;
}

// Answers from the records alone, so an output of a member atom gives false even when it drives
// other members.
bool RUVE_CLUSTER_MAP_CLUSTER::does_oterm_feed_cluster(CDB_ATOM_OTERM* oterm) const {
    if (!oterm) return false;
    const RUVE_CLUSTER_MAP_SOURCE key = key_of_driver(oterm);
    return m_sources.count(&key) != 0;
}

// Reads the atom's current inputs and not the cluster's own state, so the atom need not be a
// member and the driver may lie inside the cluster.
bool RUVE_CLUSTER_MAP_CLUSTER::does_source_feed_node(RUVE_CLUSTER_MAP_SOURCE* source, CDB_ATOM_NODE* node) const {
    if (!source || !node) return false;
    for (const CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        const CDB_ATOM_OTERM* oterm = driver_of(iterm);
        if (oterm && key_of_driver(oterm) == *source) return true;
    }
    return false;
}

int RUVE_CLUSTER_MAP_CLUSTER::get_ale_id_of_node(int atom_id) const {
    // Membership is tested first because the ALE map can still hold an entry for a removed atom.
    if (!m_nodes.count(atom_id)) {
        RUVE_INTERNAL_ERROR("m_nodes.find(node_id) != m_nodes.end()");
        return -1;
    }
    auto it = m_node_id_to_ale_id_map.find(atom_id);
    if (it == m_node_id_to_ale_id_map.end()) {
        RUVE_INTERNAL_ERROR("m_node_id_to_ale_id_map.find(node_id) != m_node_id_to_ale_id_map.end()");
        return -1;
    }
    return it->second;
}

int RUVE_CLUSTER_MAP_CLUSTER::get_companion_node(int atom_id) const {
    const int ale_id = get_ale_id_of_node(atom_id);
    // A negative ALE id counts as no location, so members that share one are not paired.
    if (ale_id < 0) return -1;
    // With atoms 4 and 7 in ALE 2 and atom 9 in ALE 5, asking for 7 gives 4 and asking for 9 gives
    // -1. The set is ascending, so the first match is the lowest id.
    for (int other : m_nodes) {
        if (other == atom_id) continue;
        auto it = m_node_id_to_ale_id_map.find(other);
        if (it != m_node_id_to_ale_id_map.end() && it->second == ale_id) return other;
    }
    return -1;
}

int RUVE_CLUSTER_MAP_CLUSTER::number_of_nodes_of_type(RUVE_CLUSTER_MAP_NODE_TYPE type) const {
    int count = 0;
    for (int node_id : m_nodes) {
        auto it = m_node_types.find(node_id);
        // A member without a type is reported and left out of the count, whichever type was asked
        // for.
        if (it == m_node_types.end()) {
            RUVE_INTERNAL_ERROR("m_node_types.find(node_id) != m_node_types.end()");
            continue;
        }
        if (it->second == type) ++count;
    }
    return count;
}

std::vector<int> RUVE_CLUSTER_MAP_CLUSTER::get_vector_of_node_ids() const {
    return std::vector<int>(m_nodes.begin(), m_nodes.end());
}

void RUVE_CLUSTER_MAP_CLUSTER::print(FILE* file) const {
    // Each line is written with its line break to a file, and without it (and
    // without a trailing blank) to the trace.
    auto line = [file](const std::string& text, bool trailing_blank) {
        if (file)
            std::fprintf(file, "%s%s\n", text.c_str(), trailing_blank ? " " : "");
        else
            RUVE_DEBUG.msg(2, "%s", text.c_str());
    };
    // Members of type UNDEF are in neither count, so the two may add up to less than the number of
    // nodes listed below.
    const int combs = number_of_nodes_comb();
    const int ffs = number_of_nodes_ff();
    char text[256];
    line(" ---------------", false);
    std::snprintf(text, sizeof(text), " - CLUSTER: %d - (COMB: %d - FF: %d)", m_cluster_id, combs, ffs);
    line(text, true);
    line(" ---------------", false);
    line(" ---------", false);
    line(" - NODES -", false);
    line(" ---------", false);
    for (int node_id : m_nodes) {
        auto type = m_node_types.find(node_id);
        // The atom is still printed after the report, as UNDEF, and a missing ALE entry prints as
        // -1.
        if (type == m_node_types.end()) RUVE_INTERNAL_ERROR("m_node_types.find(node_id) != m_node_types.end()");
        auto ale = m_node_id_to_ale_id_map.find(node_id);
        std::snprintf(text, sizeof(text), "   %d (%s) (ale_id: %d)", node_id,
                      type_name(type == m_node_types.end() ? RUVE_CLUSTER_MAP_NODE_TYPE_UNDEF : type->second),
                      ale == m_node_id_to_ale_id_map.end() ? -1 : ale->second);
        line(text, true);
    }
    line(" -----------", false);
    line(" - SOURCES -", false);
    line(" -----------", false);
    for (const RUVE_CLUSTER_MAP_SOURCE* source : m_sources) {
        if (!source) {
            RUVE_INTERNAL_ERROR("source");
            continue;
        }
        line("   " + source->to_string(0), false);
    }
}

// ---------------------------------------------------------------------------
// RUVE_CLUSTER_MAP
// ---------------------------------------------------------------------------

RUVE_CLUSTER_MAP::CONTENT::CONTENT(const CONTENT& other)
    : node_id_to_cluster_id_map(other.node_id_to_cluster_id_map),
      ff_to_lut_register_packing_map(other.ff_to_lut_register_packing_map),
      lut_to_ff_register_packing_map(other.lut_to_ff_register_packing_map) {
    // Null entries are reported and dropped, so the copy can hold fewer clusters than its origin.
    for (const auto& entry : other.clusters) {
        if (!entry.second) {
            RUVE_INTERNAL_ERROR("cluster");
            continue;
        }
        clusters[entry.first] = mem_new_wrapper<RUVE_CLUSTER_MAP_CLUSTER>(__FILE__, *entry.second);
    }
}

RUVE_CLUSTER_MAP::CONTENT::~CONTENT() { delete_clusters(); }

void RUVE_CLUSTER_MAP::CONTENT::delete_clusters() {
    for (auto& entry : clusters) {
        if (!entry.second) RUVE_INTERNAL_ERROR("cluster");
        // Clusters are created with mem_new_wrapper, so they have to be released through its
        // counterpart and not with a plain delete.
        mem_delete_wrapper(entry.second);
    }
    clusters.clear();
}

// A null API is reported, but the map is still built with an empty content, which content() and
// own_content() dereference without a check.
RUVE_CLUSTER_MAP::RUVE_CLUSTER_MAP(RUVE_API* api) : m_fsyn_api(api), m_content(std::make_shared<CONTENT>()) {
    if (!api) RUVE_INTERNAL_ERROR("fsyn_api");
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_CLUSTER_MAP");
}

RUVE_CLUSTER_MAP::RUVE_CLUSTER_MAP(const RUVE_CLUSTER_MAP& other)
    : m_fsyn_api(other.m_fsyn_api), m_content(other.m_content) {}

void RUVE_CLUSTER_MAP::assign(const RUVE_CLUSTER_MAP& other) {
    if (&other == this) return;
    m_fsyn_api = other.m_fsyn_api;
    m_content = other.m_content;
}

RUVE_CLUSTER_MAP::CONTENT& RUVE_CLUSTER_MAP::own_content() {
    // If maps A and B share a content, the first change to A copies it and leaves B as the only
    // holder, so a later change to B works in place. The count is exact only while no other thread
    // copies or drops a map with the same content.
    if (m_content.use_count() > 1) m_content = std::make_shared<CONTENT>(*m_content);
    return *m_content;
}

RUVE_CLUSTER_MAP::~RUVE_CLUSTER_MAP() {
    // The clusters go with the last map that shares them.
    m_content.reset();
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_CLUSTER_MAP");
}

void RUVE_CLUSTER_MAP::free() {
    if (m_content.use_count() > 1) {
        // Shared: a content of its own with the forced pairs alone, without
        // copying the clusters first.
        auto fresh = std::make_shared<CONTENT>();
        fresh->ff_to_lut_register_packing_map = m_content->ff_to_lut_register_packing_map;
        fresh->lut_to_ff_register_packing_map = m_content->lut_to_ff_register_packing_map;
        m_content = std::move(fresh);
        return;
    }
    // As the only holder, the map empties its content in place. The atom map has to go along with
    // the clusters, or lookups would follow ids to clusters that no longer exist.
    m_content->delete_clusters();
    m_content->node_id_to_cluster_id_map.clear();
}

const RUVE_CLUSTER_MAP_CLUSTER* RUVE_CLUSTER_MAP::find_cluster(int cluster_id) const {
    const auto& clusters = content().clusters;
    auto it = clusters.find(cluster_id);
    if (it == clusters.end()) {
        RUVE_INTERNAL_ERROR("m_clusters.find(cluster_id) != m_clusters.end()");
        return nullptr;
    }
    // A null entry is reported and returned like a missing one, so callers need a single null
    // check.
    if (!it->second) RUVE_INTERNAL_ERROR("cluster");
    return it->second;
}

void RUVE_CLUSTER_MAP::add_node_to_cluster(CDB_ATOM_NODE* node, int cluster_id, int ale_id) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    // Detaching comes before the slot is taken, because the reference below has to point into this
    // map's own content.
    CONTENT& c = own_content();
    // The bracket operator creates a null slot for a new id, and the next line fills it through
    // the reference. The id must not be -1, which the lookups read as no cluster.
    RUVE_CLUSTER_MAP_CLUSTER*& cluster = c.clusters[cluster_id];
    if (!cluster) cluster = mem_new_wrapper<RUVE_CLUSTER_MAP_CLUSTER>(__FILE__, cluster_id);
    cluster->add_node(node, ale_id);
    // Written even when the cluster already lists the atom. Membership in another cluster is not
    // undone here, so an atom that moves has to pass through remove_node first.
    c.node_id_to_cluster_id_map[node->get_id()] = cluster_id;
}

bool RUVE_CLUSTER_MAP::remove_node(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    // Nothing changes for an atom mapped to no cluster: the content stays
    // shared.
    if (get_cluster_of_node(node->get_id()) == -1) return false;
    CONTENT& c = own_content();
    // Looked up only after own_content, which may have replaced the maps; an iterator taken
    // earlier would belong to the content left to the other maps.
    auto entry = c.node_id_to_cluster_id_map.find(node->get_id());
    // The cluster find_cluster finds (reporting a missing one), as a
    // cluster of this map's own content.
    RUVE_CLUSTER_MAP_CLUSTER* cluster =
        find_cluster(entry->second) ? c.clusters.find(entry->second)->second : nullptr;
    // The atom no longer maps to a cluster that does not list it.
    entry->second = -1;
    // The entry is set to -1 and not erased, so get_cluster_of_node gives -1 for a removed atom
    // just as for one never added.
    return cluster ? cluster->remove_node(node) : false;
}

void RUVE_CLUSTER_MAP::force_packing(CDB_ATOM_NODE* node_1, CDB_ATOM_NODE* node_2) {
    if (!node_1) RUVE_INTERNAL_ERROR("node_1");
    if (!node_2) RUVE_INTERNAL_ERROR("node_2");
    // Both arguments are checked before returning, so two nulls give two reports.
    if (!node_1 || !node_2) return;
    CDB_ATOM_NODE* lut = node_1;
    CDB_ATOM_NODE* ff = node_2;
    // A combinational first atom is taken as the LUT, and any other first atom as the register. A
    // wrong type is reported but does not stop the pair from being stored.
    if (node_1->is_lcell_comb()) {
        if (!node_2->is_lcell_ff()) RUVE_INTERNAL_ERROR("node_2->is_lcell_ff()");
    } else {
        if (!node_1->is_lcell_ff()) RUVE_INTERNAL_ERROR("node_1->is_lcell_ff()");
        if (!node_2->is_lcell_comb()) RUVE_INTERNAL_ERROR("node_2->is_lcell_comb()");
        lut = node_2;
        ff = node_1;
    }
    const int lut_id = lut->get_id();
    const int ff_id = ff->get_id();
    CONTENT& c = own_content();
    if (c.ff_to_lut_register_packing_map.count(ff_id))
        RUVE_INTERNAL_ERROR("m_ff_to_lut_register_packing_map.find(ff_id) == m_ff_to_lut_register_packing_map.end()");
    if (c.lut_to_ff_register_packing_map.count(lut_id))
        RUVE_INTERNAL_ERROR("m_lut_to_ff_register_packing_map.find(lut_id) == m_lut_to_ff_register_packing_map.end()");
    // Stored in both directions so either partner finds the other: register 20 forced with LUT 11
    // gives 20 to 11 here and 11 to 20 below. An earlier entry for the same atom is reported above
    // and then overwritten.
    c.ff_to_lut_register_packing_map[ff_id] = lut_id;
    c.lut_to_ff_register_packing_map[lut_id] = ff_id;
}

bool RUVE_CLUSTER_MAP::are_nodes_in_same_cluster(CDB_ATOM_NODE* node_1, CDB_ATOM_NODE* node_2) const {
    if (!RUVE_CHECK(node_1)) return false;
    if (!RUVE_CHECK(node_2)) return false;
    const std::map<int, int>& cluster_of = content().node_id_to_cluster_id_map;
    auto a = cluster_of.find(node_1->get_id());
    auto b = cluster_of.find(node_2->get_id());
    if (a == cluster_of.end() || b == cluster_of.end()) return false;
    return a->second == b->second;
}

int RUVE_CLUSTER_MAP::get_cluster_of_node(CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return -1;
    return get_cluster_of_node(node->get_id());
}

int RUVE_CLUSTER_MAP::get_cluster_of_node(int atom_id) const {
    const std::map<int, int>& cluster_of = content().node_id_to_cluster_id_map;
    auto it = cluster_of.find(atom_id);
    return it == cluster_of.end() ? -1 : it->second;
}

int RUVE_CLUSTER_MAP::get_ale_id_of_node(CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return -1;
    return get_ale_id_of_node(node->get_id());
}

int RUVE_CLUSTER_MAP::get_ale_id_of_node(int atom_id) const {
    const std::map<int, int>& cluster_of = content().node_id_to_cluster_id_map;
    auto it = cluster_of.find(atom_id);
    if (it == cluster_of.end()) return -1;
    const RUVE_CLUSTER_MAP_CLUSTER* cluster = find_cluster(it->second);
    return cluster ? cluster->get_ale_id_of_node(atom_id) : -1;
}

int RUVE_CLUSTER_MAP::get_companion_node(int atom_id, bool forced) const {
    const CONTENT& c = content();
    // The forced lookup tries the atom as a register, then as a LUT. It needs no cluster, so it
    // still answers after free().
    if (forced) {
        auto ff = c.ff_to_lut_register_packing_map.find(atom_id);
        if (ff != c.ff_to_lut_register_packing_map.end()) return ff->second;
        auto lut = c.lut_to_ff_register_packing_map.find(atom_id);
        return lut != c.lut_to_ff_register_packing_map.end() ? lut->second : -1;
    }
    auto it = c.node_id_to_cluster_id_map.find(atom_id);
    // A removed atom keeps an entry of -1. Testing for it here avoids a missing-cluster report for
    // an atom that simply has no place.
    if (it == c.node_id_to_cluster_id_map.end() || it->second == -1) return -1;
    const RUVE_CLUSTER_MAP_CLUSTER* cluster = find_cluster(it->second);
    return cluster ? cluster->get_companion_node(atom_id) : -1;
}

bool RUVE_CLUSTER_MAP::does_oterm_feed_cluster(CDB_ATOM_OTERM* oterm, int cluster_id) const {
    const RUVE_CLUSTER_MAP_CLUSTER* cluster = find_cluster(cluster_id);
    return cluster ? cluster->does_oterm_feed_cluster(oterm) : false;
}

// An unknown cluster gives 0 after a report, the same value as a cluster whose members were all
// removed.
int RUVE_CLUSTER_MAP::get_cluster_size(int cluster_id) const {
    const RUVE_CLUSTER_MAP_CLUSTER* cluster = find_cluster(cluster_id);
    return cluster ? cluster->number_of_nodes() : 0;
}

std::vector<const RUVE_CLUSTER_MAP_CLUSTER*> RUVE_CLUSTER_MAP::get_vector_of_clusters() const {
    std::vector<const RUVE_CLUSTER_MAP_CLUSTER*> clusters;
    const std::map<int, RUVE_CLUSTER_MAP_CLUSTER*>& owned = content().clusters;
    clusters.reserve(owned.size());
    for (const auto& entry : owned) {
        if (!entry.second) {
            RUVE_INTERNAL_ERROR("cluster");
            continue;
        }
        // These are the map's own objects and not copies, and they may be shared with other maps,
        // which is why they are handed out as const.
        clusters.push_back(entry.second);
    }
    return clusters;
}

std::vector<int> RUVE_CLUSTER_MAP::get_vector_of_node_ids_in_cluster(int cluster_id) const {
    const RUVE_CLUSTER_MAP_CLUSTER* cluster = find_cluster(cluster_id);
    return cluster ? cluster->get_vector_of_node_ids() : std::vector<int>();
}

void RUVE_CLUSTER_MAP::dump(const char* path) const {
    FILE* fp = nullptr;
    if (path) {
        fp = RUVE_OPEN_OUTPUT_FILE(path, false, "fp");
        // A failed open ends the dump. Going on with a null file would send the text to the trace,
        // which is meant for a null path.
        if (!fp) return;
    }
    for (const RUVE_CLUSTER_MAP_CLUSTER* cluster : get_vector_of_clusters()) cluster->print(fp);
    if (fp) std::fclose(fp);
}
