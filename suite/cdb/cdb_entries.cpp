/*
 * Keeps the books behind chip and hierarchy database entries, the routing-element graph, per-term
 * delays and the printable names of ports and atoms. Named entries of a stage are reached through
 * one process-wide reader that has to be installed first. In the routing graph an input term and
 * its source output term point at each other, so connecting, disconnecting or destroying either
 * updates both ends. Delays sit in a growing list found through an open-addressing hash table, and
 * a term remembers a position in that list as a shortcut. Name tables are built on first use and
 * then kept.
 */
#include "suite/cdb/cdb_entries.h"

#include "suite/cdb/cdb_atoms.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

#include <algorithm>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// Chip and compile entries
// ---------------------------------------------------------------------------

CDB_CHIP_DB_ENTRY::CDB_CHIP_DB_ENTRY(CDB_ATOM_NETLIST* netlist, bool own_netlist)
    : m_netlist(netlist), m_own(own_netlist) {}

CDB_CHIP_DB_ENTRY::~CDB_CHIP_DB_ENTRY() {
    // A netlist that is not owned is left alone and must be freed by its real owner.
    if (m_own) delete m_netlist;
}

void CDB_CHIP_DB_ENTRY::set_atom_netlist(CDB_ATOM_NETLIST* netlist, bool own_netlist) {
    // Passing the netlist already held changes the ownership flag alone; without the pointer
    // comparison the entry would delete the object it is about to keep.
    if (m_own && m_netlist != netlist) delete m_netlist;
    m_netlist = netlist;
    m_own = own_netlist;
}

CDB_DB_ENTRIES::~CDB_DB_ENTRIES() = default;

CDB_CHIP_DB_ENTRY* CDB_DB_ENTRIES::get_chip_db_entry(int index) const {
    // The sign test comes first because a negative index cast to size_t would become a huge value.
    // An index outside the list answers null.
    return index >= 0 && size_t(index) < m_chips.size() ? m_chips[size_t(index)].get() : nullptr;
}

CDB_HIERARCHY_DB_ENTRY* CDB_DB_ENTRIES::get_hierarchy_db_entry(int index) const {
    return index >= 0 && size_t(index) < m_hierarchies.size() ? m_hierarchies[size_t(index)].get() : nullptr;
}

int CDB_DB_ENTRIES::add_chip_db_entry(CDB_CHIP_DB_ENTRY* entry) {
    // The list's smart pointer takes ownership, so the caller must not delete the entry
    // afterwards. A null entry is stored too and uses up an index.
    m_chips.emplace_back(entry);
    return int(m_chips.size()) - 1;
}

int CDB_DB_ENTRIES::add_hierarchy_db_entry(CDB_HIERARCHY_DB_ENTRY* entry) {
    m_hierarchies.emplace_back(entry);
    return int(m_hierarchies.size()) - 1;
}

namespace {

// Answers a reference to the static pointer, so the same function serves for reading and for
// assigning it. It is null until set_stage_reader is called.
CDB_STAGE_READER*& stage_reader() {
    static CDB_STAGE_READER* reader = nullptr;
    return reader;
}

}  // namespace

CDB_DB_ENTRIES* CDB_CMP_ENTRY::get_db_entries(const HDB_ACTION_PT_INSTANCE* instance) {
    return instance ? instance->get_db_entries_ptr() : nullptr;
}

bool CDB_CMP_ENTRY::named_db_entries_exists(HDB_CMP_ACTION_PT_INSTANCE* instance, int stage) {
    // Without an installed reader no named entries exist, which agrees with read_named_db_entries
    // answering null.
    return stage_reader() && stage_reader()->exists(instance, stage);
}

CDB_DB_ENTRIES* CDB_CMP_ENTRY::read_named_db_entries(HDB_CMP_ACTION_PT_INSTANCE* instance, int stage) {
    return stage_reader() ? stage_reader()->read(instance, stage) : nullptr;
}

bool CDB_CMP_ENTRY::set_db_entries(HDB_ACTION_PT_INSTANCE* instance, CDB_DB_ENTRIES* entries,
                                   CDB_CHIP_DB_ENTRY** p_cdb_entry) {
    // On a null instance the caller's *p_cdb_entry is left untouched, so it may be read only after
    // a true result.
    if (!instance) return false;
    instance->set_db_entries_ptr(entries);
    // Hands back chip entry 0 as a convenience. Null entries, or a set without chips, give null
    // here and the call still succeeds.
    if (p_cdb_entry) *p_cdb_entry = entries ? entries->get_chip_db_entry(0) : nullptr;
    return true;
}

void CDB_CMP_ENTRY::set_stage_reader(CDB_STAGE_READER* reader) { stage_reader() = reader; }

// ---------------------------------------------------------------------------
// Routing elements
// ---------------------------------------------------------------------------

CDB_RE_ITERM::~CDB_RE_ITERM() {
    // Leaves the source's fanout list first, so that the output term does not keep a pointer to a
    // destroyed input term.
    disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    if (m_node) {
        // The slot is set to null rather than erased, because inputs are looked up by position and
        // erasing would shift the later ones.
        for (CDB_RE_ITERM*& t : m_node->m_iterms)
            if (t == this) t = nullptr;
    }
}

void CDB_RE_ITERM::disconnect_from_source(CDB_ATOM_ITERM::CONNECT_STATE state) {
    if (m_source) {
        auto& f = m_source->m_fanouts;
        f.erase(std::remove(f.begin(), f.end(), this), f.end());
        m_source = nullptr;
    }
    // The flag follows the requested state, not the source: any state other than CONNECT_OPEN
    // leaves the term marked connected although m_source is now null.
    m_connected = state != CDB_ATOM_ITERM::CONNECT_OPEN;
}

CDB_RE_OTERM::~CDB_RE_OTERM() {
    // The back pointers are reset directly. Calling disconnect_from_source here would erase from
    // m_fanouts while this loop walks it.
    for (CDB_RE_ITERM* t : m_fanouts) {
        t->m_source = nullptr;
        t->m_connected = false;
    }
}

void CDB_RE_OTERM::insert_fanout(CDB_RE_ITERM* iterm) {
    if (!iterm) return;
    // A term already fed by this output is skipped, which keeps it from appearing twice in
    // m_fanouts.
    if (iterm->m_source == this) return;
    // An input term has at most one source, so it is taken out of the old source's list before the
    // new link is made.
    iterm->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    iterm->m_source = this;
    iterm->m_connected = true;
    m_fanouts.push_back(iterm);
}

CDB_RE_NODE::CDB_RE_NODE(CDB_ATOM_NODE* atom) : m_atom(atom) {}

CDB_RE_NODE::~CDB_RE_NODE() {
    std::vector<CDB_RE_ITERM*> terms;
    // The terms are moved to a local list, so m_iterms is already empty while they are being
    // destroyed.
    terms.swap(m_iterms);
    for (CDB_RE_ITERM* t : terms)
        if (t) {
            // With m_node cleared, the term's destructor skips its search through this node's
            // slots. The output term is a member and outlives this loop, so inputs fed by this
            // same node can still unregister from it.
            t->m_node = nullptr;
            delete t;
        }
}

CDB_RE_ITERM* CDB_RE_NODE::create_input_term(MEM_SEGMENT*, CDB_RE_NODE* node, DB_INPUT_PORT_TYPE port) {
    // The memory segment argument is ignored; the term comes from plain new. A null node is
    // reported as an internal error and gives null.
    if (!node) {
        MSG_INTERNAL_ERROR::report("re_node", "CDB", __FILE__, __LINE__);
        return nullptr;
    }
    return new CDB_RE_ITERM(node, port);
}

CDB_RE_ITERM* CDB_RE_NODE::get_type_unsafe_input_term(int pos) const {
    return pos >= 0 && size_t(pos) < m_iterms.size() ? m_iterms[size_t(pos)] : nullptr;
}

void CDB_RE_NODE::set_type_unsafe_input_term(int pos, CDB_RE_ITERM* term) {
    if (pos < 0) return;
    // Slots skipped over are filled with null: setting position 3 in a list of one term makes four
    // slots, with 1 and 2 empty. Readers of m_iterms therefore have to expect null.
    if (size_t(pos) >= m_iterms.size()) m_iterms.resize(size_t(pos) + 1, nullptr);
    // A term previously in the slot is neither deleted nor told about it, so the caller must still
    // hold it if it is to be freed.
    m_iterms[size_t(pos)] = term;
}

CDB_RE_ITERM* CDB_RE_NODE::replace_input_term_by_type(CDB_RE_NODE* node, CDB_RE_ITERM* replacement,
                                                      DB_INPUT_PORT_TYPE port) {
    if (!node) {
        MSG_INTERNAL_ERROR::report("re_node", "CDB", __FILE__, __LINE__);
        return nullptr;
    }
    // The first term of the given port type is swapped in place, so its position is kept. The old
    // term is handed back undeleted, with its links unchanged, and a null replacement just empties
    // the slot.
    for (CDB_RE_ITERM*& t : node->m_iterms)
        if (t && t->get_port_type() == port) {
            CDB_RE_ITERM* old = t;
            t = replacement;
            return old;
        }
    // No term had this port type, so the replacement goes at the end, and null tells the caller
    // that nothing was displaced.
    if (replacement) node->m_iterms.push_back(replacement);
    return nullptr;
}

CDB_RE_ITERM* CDB_RE_NODE::get_single_iterm() const {
    CDB_RE_ITERM* found = nullptr;
    for (CDB_RE_ITERM* t : m_iterms) {
        if (!t) continue;
        // A second term makes the answer ambiguous, so null means either no input or more than
        // one. Empty slots do not count.
        if (found) return nullptr;
        found = t;
    }
    return found;
}

CDB_RE_OTERM* CDB_RE_NODE::get_oterm() {
    // The output term is created on first request, so a node that is never asked for one has none.
    if (!m_oterm) m_oterm = std::make_unique<CDB_RE_OTERM>(this);
    return m_oterm.get();
}

size_t CDB_TIMING_MANAGER::first_probe(const CDB_RE_ITERM* re_iterm, const CDB_ATOM_ITERM* for_iterm) const {
    // Both addresses mixed, so that the terms of one allocation run spread.
    uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(re_iterm)) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(for_iterm)) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 29;
    // Masking works as a remainder only because the table size is a power of two: it starts at
    // 1024 and doubles. The table must not be empty here.
    return static_cast<size_t>(h) & (m_table.size() - 1);
}

int CDB_TIMING_MANAGER::find_entry(const CDB_RE_ITERM* re_iterm, const CDB_ATOM_ITERM* for_iterm) const {
    if (re_iterm) {
        // The remembered index is only a hint. A term can have several entries, one per for_iterm,
        // and clear() leaves old hints behind, so both the range and the two keys are checked
        // before it is trusted.
        const int hint = re_iterm->m_timing_entry;
        if (hint >= 0 && static_cast<size_t>(hint) < m_entries.size()) {
            const ENTRY& entry = m_entries[static_cast<size_t>(hint)];
            if (entry.re_iterm == re_iterm && entry.for_iterm == for_iterm) return hint;
        }
    }
    if (m_table.empty()) return NO_ENTRY;
    const size_t mask = m_table.size() - 1;
    // Linear probing, wrapping at the end of the table. The loop ends because set_delay keeps at
    // least half the slots free, so an empty slot is always reached.
    for (size_t i = first_probe(re_iterm, for_iterm);; i = (i + 1) & mask) {
        const int index = m_table[i];
        if (index == NO_ENTRY) return NO_ENTRY;
        const ENTRY& entry = m_entries[static_cast<size_t>(index)];
        if (entry.re_iterm == re_iterm && entry.for_iterm == for_iterm) return index;
    }
}

void CDB_TIMING_MANAGER::insert_in_table(int index) {
    // The entry must already be in m_entries, and its key must not be in the table yet, since no
    // check for duplicates is made.
    const ENTRY& entry = m_entries[static_cast<size_t>(index)];
    const size_t mask = m_table.size() - 1;
    size_t i = first_probe(entry.re_iterm, entry.for_iterm);
    while (m_table[i] != NO_ENTRY) i = (i + 1) & mask;
    m_table[i] = index;
}

int CDB_TIMING_MANAGER::get_delay(const CDB_RE_ITERM* re_iterm, const CDB_ATOM_ITERM* for_iterm) const {
    int index = find_entry(re_iterm, for_iterm);
    // No delay for this particular for_iterm, so the term's general entry, stored under a null
    // for_iterm, is used. If that is missing too, the delay is 0.
    if (index == NO_ENTRY) index = find_entry(re_iterm, nullptr);
    return index == NO_ENTRY ? 0 : m_entries[static_cast<size_t>(index)].delay;
}

void CDB_TIMING_MANAGER::set_delay(const CDB_RE_ITERM* re_iterm, const CDB_ATOM_ITERM* for_iterm, int delay_ps) {
    int index = find_entry(re_iterm, for_iterm);
    if (index == NO_ENTRY) {
        index = static_cast<int>(m_entries.size());
        m_entries.push_back(ENTRY{re_iterm, for_iterm, delay_ps});
        // Keeps the table at most half full. The first entry (2 > 0) creates 1024 slots, and the
        // 513th (1026 > 1024) grows it to 2048.
        if (2 * m_entries.size() > m_table.size()) {
            // Twice as large, every entry placed again.
            m_table.assign(std::max<size_t>(1024, 2 * m_table.size()), NO_ENTRY);
            // The new entry is already in m_entries, so this loop places it as well; inserting it
            // again would put it in the table twice.
            for (size_t e = 0; e < m_entries.size(); ++e) insert_in_table(static_cast<int>(e));
        } else {
            insert_in_table(index);
        }
    }
    m_entries[static_cast<size_t>(index)].delay = delay_ps;
    // The hint follows the entry set last, so a lookup of the same pair skips the hashing.
    if (re_iterm) re_iterm->m_timing_entry = index;
}

void CDB_TIMING_MANAGER::clear() {
    // Swapping with empty vectors gives the memory back, which clear() on them need not do. Hints
    // held by terms go stale, and find_entry rejects them by its checks.
    std::vector<ENTRY>().swap(m_entries);
    std::vector<int>().swap(m_table);
}

CDB_TIMING_MANAGER* cdb_get_timing_manager() {
    static CDB_TIMING_MANAGER manager;
    return &manager;
}

// ---------------------------------------------------------------------------
// Name tables
// ---------------------------------------------------------------------------

namespace {

struct NAMED_VALUE {
    int value;
    const char* name;
};

const NAMED_VALUE k_input_names[] = {
    {DB_ASYNCH_DATA, "DB_ASYNCH_DATA"}, {DB_ASYNCH_LOAD, "DB_ASYNCH_LOAD"}, {DB_CARRY_IN, "DB_CARRY_IN"},
    {DB_CLEAR, "DB_CLEAR"}, {DB_CLOCK, "DB_CLOCK"}, {DB_CLOCK_ENABLE, "DB_CLOCK_ENABLE"},
    {DB_BUFFER_IN, "DB_BUFFER_IN"}, {DB_DATA_A, "DB_DATA_A"}, {DB_DATA_B, "DB_DATA_B"}, {DB_DATA_C, "DB_DATA_C"},
    {DB_DATA_D, "DB_DATA_D"}, {DB_DATA_E, "DB_DATA_E"}, {DB_DATA_F, "DB_DATA_F"}, {DB_DATA_G, "DB_DATA_G"},
    {DB_REGIN, "DB_REGIN"}, {DB_OE, "DB_OE"}, {DB_SYNCH_CLEAR, "DB_SYNCH_CLEAR"}, {DB_SYNCH_DATA, "DB_SYNCH_DATA"},
    {DB_SYNCH_LOAD, "DB_SYNCH_LOAD"}, {DB_RAM_CLOCK_A, "DB_RAM_CLOCK_A"}, {DB_RAM_CLOCK_B, "DB_RAM_CLOCK_B"},
    {DB_RAM_CLEAR_A, "DB_RAM_CLEAR_A"}, {DB_RAM_CLEAR_B, "DB_RAM_CLEAR_B"},
    {DB_RAM_CLOCK_ENABLE, "DB_RAM_CLOCK_ENABLE"}, {DB_CLKBUF_IN, "DB_CLKBUF_IN"},
    {DB_RAM_DATA_IN_A, "DB_RAM_DATA_IN_A"}, {DB_RAM_WRITE_ENABLE_A, "DB_RAM_WRITE_ENABLE_A"},
    {DB_RAM_READ_ENABLE_A, "DB_RAM_READ_ENABLE_A"}, {DB_RAM_DATA_IN_B, "DB_RAM_DATA_IN_B"},
    {DB_RAM_WRITE_ENABLE_B, "DB_RAM_WRITE_ENABLE_B"}, {DB_RAM_READ_ENABLE_B, "DB_RAM_READ_ENABLE_B"},
    {DB_CIN0, "DB_CIN0"}, {DB_CIN1, "DB_CIN1"}, {DB_RAM_ADDRESS_A, "DB_RAM_ADDRESS_A"},
    {DB_RAM_ADDRESS_B, "DB_RAM_ADDRESS_B"}, {DB_INVERTA, "DB_INVERTA"}, {DB_REG_CASCADE_IN, "DB_REG_CASCADE_IN"},
    {DB_MAC_SHARED_A, "DB_MAC_SHARED_A"}, {DB_MAC_SHARED_B, "DB_MAC_SHARED_B"}, {DB_SHARE_IN, "DB_SHARE_IN"},
    {DB_MAC_SHARED_C, "DB_MAC_SHARED_C"}, {DB_MAC_SHARED_D, "DB_MAC_SHARED_D"}, {DB_IO_DATAIN, "DB_IO_DATAIN"},
    {DB_DELAY_CHAIN_IN, "DB_DELAY_CHAIN_IN"}, {DB_DDIO_OUT_IN_A, "DB_DDIO_OUT_IN_A"},
    {DB_DDIO_OUT_IN_B, "DB_DDIO_OUT_IN_B"}, {DB_OBUF_IN, "DB_OBUF_IN"},
    {DB_MAX_INPUT_PORT_TYPE, "DB_MAX_INPUT_PORT_TYPE"},
};

const NAMED_VALUE k_output_names[] = {
    {DB_CARRY_OUT, "DB_CARRY_OUT"}, {DB_DATA_OUT, "DB_DATA_OUT"}, {DB_SUM_OUT, "DB_SUM_OUT"},
    {DB_COMB_OUT, "DB_COMB_OUT"}, {DB_REG_OUT, "DB_REG_OUT"}, {DB_CLKBUF_OUT, "DB_CLKBUF_OUT"},
    {DB_RAM_DATA_OUT_A, "DB_RAM_DATA_OUT_A"}, {DB_RAM_DATA_OUT_B, "DB_RAM_DATA_OUT_B"}, {DB_COUT0, "DB_COUT0"},
    {DB_COUT1, "DB_COUT1"}, {DB_PADOUT, "DB_PADOUT"}, {DB_SHARE_OUT, "DB_SHARE_OUT"}, {DB_PIN_OUT, "DB_PIN_OUT"},
    {DB_SUM_OUT0, "DB_SUM_OUT0"}, {DB_SUM_OUT1, "DB_SUM_OUT1"},
    {DB_MAX_OUTPUT_PORT_TYPE, "DB_MAX_OUTPUT_PORT_TYPE"},
};

// A name table of count + 1 entries: named values, observable outputs
// ("OBS_" + the observed input's name), others "<prefix><n>".
struct NAME_TABLE {
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    NAME_TABLE(int count, const NAMED_VALUE* named, size_t n_named, const char* prefix, bool observable) {
        // One slot more than count, because the DB_MAX_ value itself has a name and may be asked
        // for.
        texts.resize(size_t(count) + 1);
        // The steps overwrite one another: numbered names fill every slot, known names replace
        // some, and observable names then take their range.
        for (int i = 0; i <= count; ++i) texts[size_t(i)] = prefix + std::to_string(i);
        for (size_t k = 0; k < n_named; ++k) texts[size_t(named[k].value)] = named[k].name;
        if (observable)
            for (int i = DB_OBSERVABLE_OUTPUT_BASE; i < count; ++i) {
                // An observable output is numbered as the base plus the observed input, so base +
                // DB_CLOCK reads "OBS_DB_CLOCK". An input without a known name gives "OBS_IPORT_"
                // and its number.
                int in = i - DB_OBSERVABLE_OUTPUT_BASE;
                bool known = false;
                for (const NAMED_VALUE& v : k_input_names)
                    if (v.value == in) {
                        texts[size_t(i)] = std::string("OBS_") + v.name;
                        known = true;
                    }
                if (!known) texts[size_t(i)] = "OBS_IPORT_" + std::to_string(in);
            }
        // Pointers are taken last, since assigning to a string or resizing texts could invalidate
        // them. They point into this object's own strings, so a copied table would still refer to
        // the original's.
        pointers.resize(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) pointers[i] = texts[i].c_str();
    }
};

const NAME_TABLE& input_table() {
    // Built at the first call and never deleted, so names stay valid even for code running during
    // static destruction.
    static const NAME_TABLE* t = new NAME_TABLE(DB_MAX_INPUT_PORT_TYPE, k_input_names,
                                                sizeof(k_input_names) / sizeof(k_input_names[0]), "IPORT_", false);
    return *t;
}

const NAME_TABLE& output_table() {
    static const NAME_TABLE* t = new NAME_TABLE(DB_MAX_OUTPUT_PORT_TYPE, k_output_names,
                                                sizeof(k_output_names) / sizeof(k_output_names[0]), "OPORT_", true);
    return *t;
}

}  // namespace

// Both pointers are filled in during dynamic initialization and are null before that. The name
// functions below go to the tables directly and do not depend on this order.
const char* const* DB_INPUT_PORT_TYPE_STRING = input_table().pointers.data();
const char* const* DB_OUTPUT_PORT_TYPE_STRING = output_table().pointers.data();

const char* cdb_input_port_name(int port) {
    // The maximum itself is accepted, matching the extra slot in the table. Other values outside
    // the range give an empty string, not null.
    if (port < 0 || port > DB_MAX_INPUT_PORT_TYPE) return "";
    return input_table().pointers[size_t(port)];
}

const char* cdb_output_port_name(int port) {
    if (port < 0 || port > DB_MAX_OUTPUT_PORT_TYPE) return "";
    return output_table().pointers[size_t(port)];
}

const char* WYS_INFO::get_string_name(int wysiwyg, int) {
    static const std::vector<std::string>* names = [] {
        // Filled once and not changed afterwards, so the c_str() pointers handed out stay valid.
        // Types without an entry in the list below keep "WYS_" and their number.
        auto* v = new std::vector<std::string>(CDB_MAXIMUM_WYSIWYG_TYPE_ENUM);
        for (int i = 0; i < CDB_MAXIMUM_WYSIWYG_TYPE_ENUM; ++i) (*v)[size_t(i)] = "WYS_" + std::to_string(i);
        const NAMED_VALUE known[] = {
            {CDB_WYS_BLV_LCELL_COMB, "blv_lcell_comb"}, {CDB_WYS_BLV_LCELL_FF, "blv_lcell_ff"},
            {CDB_WYS_POMA_LCELL_COMB, "poma_lcell_comb"}, {CDB_WYS_POMA_FF, "poma_ff"},
            {CDB_WYS_KSM_LCELL, "ksm_lcell"}, {CDB_WYS_GALDRIC_FF, "galdric_ff"},
            {CDB_WYS_NQB_LCELL_COMB, "nqb_lcell_comb"}, {CDB_WYS_NQB_FF, "nqb_ff"},
            {CDB_WYS_PELLONV_LCELL_COMB, "pellonv_lcell_comb"}, {CDB_WYS_PELLONV_FF, "pellonv_ff"},
            {CDB_WYS_VEXAN_LCELL_COMB, "vexan_lcell_comb"}, {CDB_WYS_VEXAN_FF, "vexan_ff"},
            {CDB_WYS_TOVANEII_LCELL_COMB, "tovaneii_lcell_comb"}, {CDB_WYS_TOVANEII_LCELL_FF, "tovaneii_lcell_ff"},
            {CDB_WYS_DORREL_LCELL_COMB, "dorrel_lcell_comb"}, {CDB_WYS_DORREL_LCELL_HSADDER, "dorrel_lcell_hsadder"},
            {CDB_WYS_DORREL_LCELL_FF, "dorrel_lcell_ff"},
        };
        for (const NAMED_VALUE& k : known) (*v)[size_t(k.value)] = k.name;
        return v;
    }();
    // Unlike the port names, the maximum is rejected here, because this list has no slot for it.
    if (wysiwyg < 0 || wysiwyg >= CDB_MAXIMUM_WYSIWYG_TYPE_ENUM) return "";
    return (*names)[size_t(wysiwyg)].c_str();
}

// The first argument is ignored: port names do not depend on the atom's type.
const char* WYS_INFO::get_port_type_debug_string(int, DB_INPUT_PORT_TYPE port) { return cdb_input_port_name(port); }
const char* WYS_INFO::get_port_type_debug_string(int, DB_OUTPUT_PORT_TYPE port) {
    return cdb_output_port_name(port);
}

CDB_ATOM_TYPE cdb_get_atom_type(int internal_family, int, bool) {
    // Two families have a clock buffer type of their own, and any other value falls back to the
    // general one. The remaining two arguments have no effect.
    if (internal_family == CDB_FAMILY_BLV) return CDB_ATOM_BLV_CLKBUF_ENUM;
    if (internal_family == CDB_FAMILY_DORREL) return CDB_ATOM_DORREL_CLKBUF_ENUM;
    return CDB_ATOM_CLKBUF_ENUM;
}
