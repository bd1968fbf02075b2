// Netlists with every kind of data the database holds, and a comparison of
// two netlists through the database's own accessors (independent of the file
// writer, so that a field the writer forgets shows up as a difference).
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"

namespace cdbio_test {

// Path, flags and per-instance settings of a name.
inline std::string name_text(const HDB_INSTANCE_NAME* n) {
    // A missing name gives a bare dash. A real name starts with a quote, so the two cannot be
    // confused. Names are compared by content, since two netlists may hold different name objects
    // for the same path.
    if (!n) return "-";
    std::string s = "\"" + n->get_hpath_to_root() + "\"/" + std::to_string(n->get_flags());
    // Options are written in the order in which they are stored, so the same options in another
    // order count as a difference.
    for (const HDB_OPTION* o : n->get_options())
        s += " [" + std::to_string(o->get_id()) + ":" + std::to_string(o->get_kind()) + ":" +
             o->get_value_str_for_internal_read() + "]";
    return s;
}

// Path of names from the root, with partition data.
inline std::string hier_text(const CDB_ATOM_HIERARCHY* h) {
    if (!h) return "-";
    std::string s;
    // The walk goes from the node up to the root and puts each part in front of the text so far,
    // so the result reads from the root down. For a leaf that is the first child of sub, itself
    // the first child of top, it gives top/sub#0/leaf#0, with partition data in braces before the
    // # sign.
    for (const CDB_ATOM_HIERARCHY* x = h; x; x = x->get_parent_hierarchy()) {
        std::string part = x->get_name();
        if (const CDB_PARTITION_INFO* p = x->get_partition_info()) part += "{" + std::to_string(p->id) + ":" + p->name + "}";
        // the child's place among its siblings
        if (const CDB_ATOM_HIERARCHY* parent = x->get_parent_hierarchy()) {
            // The index shows a change in sibling order that the names alone would hide. The root
            // has no parent and gets no index.
            const auto& sib = parent->get_children();
            for (size_t i = 0; i < sib.size(); ++i)
                if (sib[i] == x) part += "#" + std::to_string(i);
        }
        s = part + (s.empty() ? "" : "/" + s);
    }
    return s;
}

// The input count comes first because equal values with different widths are different masks:
// 4:cafe is not 6:cafe. std::hex is set after the count, so the count itself stays decimal.
inline std::string mask_text(const CDB_LUTMASK& m) {
    std::ostringstream os;
    os << m.get_num_inputs() << ":" << std::hex << m.get_value();
    return os.str();
}

// The range is half open, so b == e gives an empty string. Order is kept, so the same usages in
// another order differ.
inline std::string usage_text(const uint16_t* b, const uint16_t* e) {
    std::string s;
    for (const uint16_t* u = b; u != e; ++u) s += std::to_string(*u) + ",";
    return s;
}

// Everything the database tells about one atom, one line per item.
inline std::vector<std::string> describe_atom(const CDB_ATOM_NODE* n) {
    // Items are compared by their place in this vector, so the order of the add calls is part of
    // the result. Optional items appear only when the atom has the data. If one netlist lacks such
    // an item, the items after it shift and are reported too, so the first difference is the one
    // to look at.
    std::vector<std::string> d;
    auto add = [&](const std::string& k, const std::string& v) { d.push_back(k + "=" + v); };
    add("id", std::to_string(n->get_id()));
    add("class", n->get_class_name());
    add("type", std::to_string(n->get_atom_type()));
    add("wysiwyg", std::to_string(n->get_wysiwyg_type()));
    add("mode", std::to_string(n->get_mode_code()));
    add("name", name_text(n->get_instance_name()));
    add("bits", std::to_string(n->get_bits()));
    add("lut", mask_text(n->get_lutmask(0)) + (n->get_lutmask_flag() ? "+f" : ""));
    add("carry", mask_text(n->get_carry_lutmask()) + (n->get_carry_lutmask_flag() ? "+f" : ""));
    add("loc", std::to_string(n->get_location_index()));
    add("constraint", std::to_string(n->get_location_constraint()));
    add("hier", hier_text(n->get_hierarchy()));
    add("power_up", std::to_string(n->get_power_up()));
    add("setup", std::to_string(n->is_setup()));
    add("user_lcell", std::to_string(n->is_user_lcell()));
    add("tap", std::to_string(n->is_lumevane_tap()));
    add("regnaming", std::to_string(n->has_register_naming()));
    // Only the presence of an entry is recorded, so two atoms with different entries compare equal
    // here.
    add("chip", std::to_string(n->get_chip_db_entry() != nullptr));
    if (const CDB_ATOM_LATCH_INFO* l = n->get_latch_info())
        add("latch", std::to_string(l->get_clear_port()) + "," + std::to_string(l->get_preset_port()) + "," +
                         std::to_string(l->get_enable_port()) + "," + std::to_string(l->get_feedback_port()) + "," +
                         std::to_string(l->get_output_port()) + "," + std::to_string(l->get_enable_mode()));
    // The cast tests the real class of the object. An atom restored as a plain node loses these
    // items, and its class line differs as well.
    if (auto* k = dynamic_cast<const CDB_ATOM_KSM_LCELL*>(n)) {
        add("ksm_mode", std::to_string(k->get_lcell_mode()));
        // The register output is given as a position in the atom, because its address means
        // nothing in the other netlist.
        add("reg_out", k->get_register_output() ? std::to_string(k->get_register_output()->get_position()) : "-");
        add("reg_name", name_text(k->get_register_name()));
    }
    if (auto* c = dynamic_cast<const CDB_ATOM_CLKBUF*>(n)) add("clock_type", std::to_string(c->get_clock_type()));
    if (auto* b = dynamic_cast<const CDB_ATOM_BLACK_BOX*>(n)) add("model", b->get_model_name());
    if (auto* r = dynamic_cast<const CDB_ATOM_RAM*>(n)) {
        add("ram_logical", name_text(r->get_logical_name()));
        add("ram_text", r->get_text());
        add("ram_block", std::to_string(r->get_block_type()) + "," + std::to_string(r->get_target_block_type()) + "," +
                             std::to_string(r->get_physical_port()) + "," + std::to_string(r->get_content_view()) +
                             "," + std::to_string(r->get_mixed_port_feed_through_mode()) + "," +
                             std::to_string(r->get_data_interleave_offset_in_bits()) + "," +
                             std::to_string(r->get_data_interleave_width_in_bits()) + "," +
                             std::to_string(r->is_lutram_block()));
        // The two passes cover port A and port B. The port number goes into the key, so settings
        // that ended up on the wrong port show up under both keys.
        for (int p = 0; p < 2; ++p) {
            const CDB_RAM_PORT_SETTINGS& s = r->get_port_settings(CDB_RAM_PORT_ENUM(p));
            std::string flags;
            // The mode is expanded into its separate flags. Their number varies, so the list is
            // closed in brackets at the end of the item.
            for (int f : cdb_get_ram_flags(s.mode)) flags += std::to_string(f) + ",";
            add("ram_port" + std::to_string(p),
                std::to_string(s.logical_depth) + "," + std::to_string(s.logical_width) + "," +
                    std::to_string(s.address_width) + "," + std::to_string(s.first_address) + "," +
                    std::to_string(s.last_address) + "," + std::to_string(s.first_bit_number) + "," +
                    std::to_string(s.data_width) + "," + std::to_string(s.data_width_mode) + "," +
                    std::to_string(s.physical_clock) + "," + std::to_string(s.physical_clear) + "," +
                    std::to_string(s.physical_enable) + "," + std::to_string(s.physical_address_clock) + "," +
                    std::to_string(s.physical_address_clear) + ",[" +
                    flags + "]");
        }
        std::string bits;
        // One character per bit, with bit 0 first. The length is compared too, so a vector padded
        // with zeros does not pass as equal.
        for (unsigned i = 0; i < r->get_content().size(); ++i) bits += r->get_content().get(i) ? '1' : '0';
        add("content", bits);
        // Both halves of the map key go into the item name, which ties a slice to its key and not
        // just to its place in the map. Null names and hierarchies print as dashes.
        for (const auto& e : r->get_slice_infos()) {
            const CDB_RAM_SLICE_INFO& s = e.second;
            add("slice" + std::to_string(e.first.first) + "." + std::to_string(e.first.second),
                name_text(s.logical_name) + "," + s.mif_name + "," + std::to_string(s.logical_width) + "," +
                    std::to_string(s.logical_depth) + "," + std::to_string(s.first_address) + "," +
                    std::to_string(s.last_address) + "," + std::to_string(s.first_bit) + "," +
                    std::to_string(s.mif_view) + "," + hier_text(s.hierarchy));
        }
        if (const CDB_RECONFIG_INFO* rc = r->get_reconfig_info())
            add("reconfig", rc->get_mif_name() + "," + rc->get_path() + "," + std::to_string(rc->m_mode));
    }
    if (auto* m = dynamic_cast<const CDB_ATOM_MAC*>(n)) {
        add("mac", std::to_string(m->get_mode()) + "," + std::to_string(m->get_scan_in_id()) + "," +
                       std::to_string(m->get_scan_out_id()));
        // Shared by the input and output port tables, so both are compared on the same six fields.
        auto info = [](const CDB_PORT_REG_INFO& i) {
            return std::to_string(i.clock) + "," + std::to_string(i.clear) + "," + std::to_string(i.width) + "," +
                   std::to_string(i.registered) + "," + std::to_string(i.pipe_clock) + "," +
                   std::to_string(i.pipe_clear);
        };
        for (const auto& e : m->get_input_port_infos()) add("macin" + std::to_string(e.first), info(e.second));
        for (const auto& e : m->get_output_port_infos()) add("macout" + std::to_string(e.first), info(e.second));
    }
    add("num_in", std::to_string(n->get_num_input_terms()));
    // The loop goes by position, not by port type, so empty slots are seen as well. They are
    // written as "none", which means a netlist that closes a gap and moves later terms forward
    // does not compare equal.
    for (int pos = 0; pos < n->get_num_input_terms(); ++pos) {
        const CDB_ATOM_ITERM* t = n->get_type_unsafe_input_term(pos);
        std::string k = "in" + std::to_string(pos);
        if (!t) {
            add(k, "none");
            continue;
        }
        std::string v = std::to_string(t->get_port_type()) + " u[" + usage_text(t->begin_usage(), t->end_usage()) +
                        "] i" + std::to_string(t->get_unordered_index()) + " c" + std::to_string(t->is_connected()) +
                        " inv" + std::to_string(t->is_inverted()) + " g" + std::to_string(t->get_global_type()) +
                        " bp" + std::to_string(t->get_boundary_port_id());
        // The source is named by atom id and output position, for example src3.0. Addresses would
        // differ between any two netlists.
        if (const CDB_ATOM_OTERM* s = t->get_source())
            v += " src" + std::to_string(s->get_my_node()->get_id()) + "." + std::to_string(s->get_position());
        // The three flags are single digits written without separators: connected, use index,
        // user. The text ch5:001:0 means chain type 5, not connected, no index in use, set by the
        // user, index 0.
        for (int c : t->get_delay_chain_types()) {
            const CDB_DELAY_CHAIN_SETTING& s = t->get_delay_chain(DB_DELAY_CHAIN_TYPE(c));
            v += " ch" + std::to_string(c) + ":" + std::to_string(s.connected) + std::to_string(s.use_index) +
                 std::to_string(s.user) + ":" + std::to_string(s.index);
        }
        add(k, v);
    }
    add("num_out", std::to_string(n->get_num_output_terms()));
    for (int pos = 0; pos < n->get_num_output_terms(); ++pos) {
        const CDB_ATOM_OTERM* o = n->get_type_unsafe_output_term(pos);
        std::string k = "out" + std::to_string(pos);
        if (!o) {
            add(k, "none");
            continue;
        }
        std::string v = std::to_string(o->get_port_type()) + " id" + std::to_string(o->get_id()) + " u[" +
                        usage_text(o->begin_usage(), o->end_usage()) + "] i" + std::to_string(o->get_index()) +
                        " n" + name_text(o->get_instance_name()) + " s" + std::to_string(o->get_creation_stamp()) +
                        " new" + std::to_string(o->is_new()) + " io" + std::to_string(o->is_invert_observable()) +
                        " reg" + std::to_string(o->is_registered()) + " m" + mask_text(o->get_lutmask());
        // The item is added only if the output has a mask of its own, so having one is compared as
        // well as its value.
        if (o->has_own_carry_lutmask()) v += " own" + mask_text(o->get_carry_lutmask());
        v += " fan[";  // the fanout order
        // The list is walked in its stored order and not sorted. Two netlists with the same
        // connections but another fanout order are therefore reported as different.
        for (const CDB_ATOM_ITERM* t = o->get_first_fanout(); t; t = t->get_next_fanout())
            v += std::to_string(t->get_my_node()->get_id()) + "." + std::to_string(t->get_position()) + ",";
        add(k, v + "]");
    }
    return d;
}

// Differences between two netlists ("" items when equal).
inline std::vector<std::string> compare_netlists(const CDB_ATOM_NETLIST& a, const CDB_ATOM_NETLIST& b) {
    // An empty vector means that no difference was found. Atoms are paired by their place in the
    // node lists, not by id, so an atom missing in the middle makes the pairs after it differ too.
    std::vector<std::string> diffs;
    if (a.size() != b.size())
        diffs.push_back("size " + std::to_string(a.size()) + " vs " + std::to_string(b.size()));
    auto ia = a.begin_node_list();
    auto ib = b.begin_node_list();
    // The loop stops at the end of the shorter list. Atoms beyond it show up only through the size
    // line above.
    for (; ia != a.end_node_list() && ib != b.end_node_list(); ++ia, ++ib) {
        std::vector<std::string> da = describe_atom(*ia), db = describe_atom(*ib);
        for (size_t i = 0; i < std::max(da.size(), db.size()); ++i) {
            std::string x = i < da.size() ? da[i] : "<none>";
            std::string y = i < db.size() ? db[i] : "<none>";
            // The id in the message is taken from the first netlist. The ids themselves are
            // compared through the "id" item.
            if (x != y) diffs.push_back("atom " + std::to_string((*ia)->get_id()) + ": " + x + " vs " + y);
        }
    }
    if (a.get_max_atom_id() != b.get_max_atom_id()) diffs.push_back("max atom id differs");
    const auto& ca = a.get_created_from_records();
    const auto& cb = b.get_created_from_records();
    if (ca.size() != cb.size()) diffs.push_back("created-from record count differs");
    // Records are compared in order, by name text. The loop ends at the shorter list; a difference
    // in length has already been reported.
    for (size_t i = 0; i < std::min(ca.size(), cb.size()); ++i)
        if (name_text(ca[i].first) != name_text(cb[i].first) || name_text(ca[i].second) != name_text(cb[i].second))
            diffs.push_back("created-from record " + std::to_string(i) + " differs");
    return diffs;
}

// The family's pin and clock-buffer classes.
inline CDB_ATOM_NODE* make_pin(int family) {
    // Families without a pin class here get the plain CDB_ATOM_PIN. The caller receives a new atom
    // and has to hand it to a netlist.
    if (family == CDB_FAMILY_BLV) return new CDB_ATOM_BLV_IO();
    if (family == CDB_FAMILY_DORREL) return new CDB_ATOM_DORREL_IO();
    return new CDB_ATOM_PIN();
}
// Returns the clock-buffer base type, so that callers can cast back to it after the atom has
// passed through the generic add helper.
inline CDB_ATOM_CLKBUF* make_clkbuf(int family) {
    if (family == CDB_FAMILY_BLV) return new CDB_ATOM_BLV_CLKBUF();
    if (family == CDB_FAMILY_DORREL) return new CDB_ATOM_DORREL_CLKBUF();
    return new CDB_ATOM_CLKBUF();
}

// A netlist of `family` that sets every kind of data the database holds:
// masks and flags, ties and inversions, usages, global types, delay chains,
// boundary-port ids, fanout orders that differ from the atom order, gaps in
// term tables, terms made during a run, latch, kesmin, RAM and MAC data,
// hierarchy with partitions, names with flags and settings, created-from
// records.  Names go to mgr under `prefix`.
inline std::unique_ptr<CDB_ATOM_NETLIST> build_feature_netlist(int family, HDB_NAME_MGR* mgr,
                                                               const std::string& prefix) {
    auto nl = std::make_unique<CDB_ATOM_NETLIST>();
    // Asking again for the same text looks the name up instead of making another. The end of the
    // function depends on this to reach names that atoms already carry. The prefix keeps netlists
    // apart when they share a manager.
    auto name = [&](const std::string& s) { return mgr->get_or_create_name(prefix + "|" + s); };
    // The atom is returned as a plain node so that calls can be chained. Code that needs the
    // derived class casts it back, which is valid because the object was created with that class.
    auto add = [&](CDB_ATOM_NODE* n, const std::string& s) {
        n->set_instance_name(name(s));
        nl->add_atom(n);
        return n;
    };
    // Static, so its address stays valid after the function returns. All netlists built here refer
    // to the same partition.
    static CDB_PARTITION_INFO partition{3, "part three"};
    auto* top = new CDB_ATOM_HIERARCHY(prefix + " top");
    auto* sub = new CDB_ATOM_HIERARCHY("sub", top);
    new CDB_ATOM_HIERARCHY("unused", top);
    auto* leaf = new CDB_ATOM_HIERARCHY("leaf \"q\"", sub);
    sub->set_partition_info(&partition);

    // Pins and the clock.
    CDB_ATOM_NODE* pin_a = add(make_pin(family), "in a");
    // This output gets a name of its own, while the clock pin's output below gets none, so both
    // cases occur.
    CDB_ATOM_OTERM* a = pin_a->add_output_term(DB_PIN_OUT, 0, name("in a"));
    pin_a->set_location_index(5);
    pin_a->set_bit(CDB_ATOM_BIT_VIRTUAL_IO);
    CDB_ATOM_NODE* pin_clk = add(make_pin(family), "clk");
    CDB_ATOM_OTERM* clk = pin_clk->add_output_term(DB_PIN_OUT);
    CDB_ATOM_CLKBUF* buf = static_cast<CDB_ATOM_CLKBUF*>(add(make_clkbuf(family), "clk~clkbuf"));
    buf->set_clock_type(CDB_CLKBUF_CLOCK_TYPE_4);
    buf->add_input_term(DB_CLKBUF_IN)->insert_fanin(clk);
    buf->add_input_term(DB_CLOCK_ENABLE)->set_vcc();
    CDB_ATOM_OTERM* gclk = buf->add_output_term(DB_CLKBUF_OUT);

    // A LUT cell: every kind of input state.
    CDB_ATOM_NODE* comb = add(CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_COMB), "weird $.:[]\\ name\twith tab");
    comb->set_hierarchy(leaf);
    comb->set_mode_code(439);
    comb->set_location_constraint(77);
    comb->set_user_lcell(true);
    comb->set_bit(CDB_ATOM_BITS_ENUM(10));
    // Not all bits are legal for all cells, so this one is set only where the cell accepts it. The
    // feature set therefore varies with the family.
    if (comb->bit_is_legal(CDB_ATOM_BIT_DATAC_IS_DATA)) comb->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    int k = comb->get_lut_input_count();
    // A mask needs two to the power of k bits: 64 for six inputs, and 16 for four, which is what
    // the shorter constant fills.
    comb->set_lutmask(CDB_LUTMASK(k, k == 6 ? 0xF0F0A5A5CAFE1234ull : 0xCACAull), true);  // 6-LUT: grows DATA_F
    comb->set_carry_lutmask(CDB_LUTMASK(k, 0x6996), true);
    // Left open for now. It is connected further down, after comb2 has taken the same source, and
    // moving that connection up here would lose the reversed fanout order.
    CDB_ATOM_ITERM* ca = comb->add_input_term(DB_DATA_A);
    comb->add_input_term(DB_DATA_B)->set_gnd();
    CDB_ATOM_ITERM* cc = comb->add_input_term(DB_DATA_C);
    cc->set_vcc();
    cc->set_usage_as(DB_SYNCH_DATA);
    CDB_ATOM_ITERM* cd = comb->add_input_term(DB_DATA_D);
    cd->set_invert();
    // The usage list is separate from the port type: the term stays at DB_DATA_D, but its usage
    // becomes a number that has no name.
    cd->clear_usage_as(DB_DATA_D);
    cd->set_usage_as(DB_INPUT_PORT_TYPE(6000));  // beyond the name table: written as #6000
    CDB_ATOM_ITERM* cin = comb->add_input_term(DB_CARRY_IN);
    cin->set_global_type(-3);
    // This chain type gets an index and a connection, the next one only the user flag, so the
    // flags take different combinations.
    cin->set_delay_chain_index(DB_PAD_TO_CORE, 4);
    cin->set_connected_to_delay_chain(DB_PAD_TO_CORE, true);
    cin->set_user_delay_chain(DB_DELAY_CHAIN_TYPE(5), true);
    cin->set_boundary_port_id(12);
    CDB_ATOM_OTERM* comb_out = comb->add_output_term(DB_COMB_OUT, 0, name("comb out"));
    comb_out->set_invert_observable(true);
    CDB_ATOM_OTERM* cout = comb->add_output_term(DB_CARRY_OUT);
    // Only the carry output is given a mask of its own. The LUT output above is not, so both forms
    // of the output item are exercised.
    cout->set_carry_lutmask(CDB_LUTMASK(4, 0x8888));

    // A register fed by the LUT cell; the second LUT cell takes pin a first,
    // so pin a's fanout order is the reverse of the atom order.
    CDB_ATOM_NODE* ff = add(CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_REGISTER), "ff");
    ff->setup();
    ff->set_atom_type(CDB_ATOM_REGISTER_390_ENUM);
    ff->set_power_up(CDB_POWER_UP_HIGH);
    ff->set_hierarchy(sub);
    CDB_ATOM_NODE* comb2 = add(CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_COMB), "comb2");
    comb2->set_lumevane_tap(true);
    comb2->set_register_naming(true);
    comb2->add_input_term(DB_DATA_B)->insert_fanin(a);
    ca->insert_fanin(a);
    // Both branches below must set q, because comb2, the RAM and the multiplier connect to it
    // later.
    CDB_ATOM_OTERM* q = nullptr;
    // In such a family one cell holds both the LUT and the register, so the terms differ and the
    // cell also needs its register output and register name set. The other families use a separate
    // register with a DB_REGIN input.
    if (ff->is_ksm_lcell()) {
        auto* ksm = static_cast<CDB_ATOM_KSM_LCELL*>(ff);
        // qfbk mode: the register drives the LUT's C input, so DB_DATA_C
        // stays open and the register loads its own DB_SYNCH_DATA term.
        ksm->add_input_term(DB_DATA_C);
        ksm->add_input_term(DB_SYNCH_DATA)->insert_fanin(comb_out);
        ksm->add_input_term(DB_SYNCH_LOAD)->set_vcc();
        ksm->add_input_term(DB_CLOCK)->insert_fanin(gclk);
        ksm->get_input_term_by_type(DB_CLOCK)->set_global_type(CDB_GLOBAL_TYPE_GLOBAL_CLOCK);
        ksm->add_input_term(DB_CLEAR)->set_vcc();  // active low: never clears
        ksm->set_lutmask(CDB_LUTMASK(4, 0xF0F0), true);  // sets bit 28
        ksm->set_bit(CDB_ATOM_BIT_QFBK);
        ksm->add_output_term(DB_COMB_OUT);
        q = ksm->add_output_term(DB_REG_OUT, 0, name("ff q"));
        ksm->set_register_output(q);
        ksm->set_register_name(name("ff reg"));
        ksm->set_register_naming(true);
        // Created directly, because this mode is an argument of the constructor.
        auto* k2 = new CDB_ATOM_KSM_LCELL(CDB_LCELL_MODE_ENUM(2));
        add(k2, "ksm mode 2");
        k2->add_output_term(DB_COUT0);
    } else {
        ff->add_input_term(DB_REGIN)->insert_fanin(comb_out);
        CDB_ATOM_ITERM* c = ff->add_input_term(DB_CLOCK);
        c->insert_fanin(gclk);
        c->set_global_type(CDB_GLOBAL_TYPE_GLOBAL_CLOCK);
        ff->add_input_term(DB_CLOCK_ENABLE)->set_vcc();
        ff->add_input_term(DB_CLEAR)->set_vcc();  // active low: never clears
        // Left open on purpose in this branch, whereas the other branch ties the same port to VCC.
        ff->add_input_term(DB_SYNCH_LOAD);
        q = ff->add_output_term(DB_REG_OUT, 0, name("ff q"));
    }
    comb2->add_input_term(DB_DATA_A)->insert_fanin(q);
    comb2->get_input_term_by_type(DB_DATA_A)->set_invert();
    CDB_ATOM_LATCH_INFO latch;
    // The five ports are all different, so a reader or writer that swaps two of them is noticed.
    latch.set_full_latch_info(DB_DATA_F, DB_DATA_E, DB_DATA_D, DB_DATA_C, DB_COMB_OUT, CDB_LATCH_ENABLE_MODE_NORMAL);
    comb2->set_latch_info(latch);
    CDB_ATOM_OTERM* comb2_out = comb2->add_output_term(DB_COMB_OUT);
    // Gives the output a usage that differs from its port type, as was done for inputs above.
    comb2_out->set_usage_as(DB_SUM_OUT1);

    if (family == CDB_FAMILY_DORREL) {
        CDB_ATOM_NODE* hs = add(new CDB_ATOM_DORREL_LCELL_HSADDER(), "hsadder");
        hs->add_input_term(DB_DATA_A)->insert_fanin(a);
        hs->add_input_term(DB_CIN0)->set_gnd();
        hs->add_output_term(DB_SUM_OUT0);
        hs->add_output_term(DB_COUT1)->set_carry_lutmask(CDB_LUTMASK(4, 0xE8E8));
    }

    // The output pin.
    CDB_ATOM_NODE* pin_y = add(make_pin(family), "out y");
    pin_y->add_input_term(DB_IO_DATAIN)->insert_fanin(comb2_out);
    pin_y->add_input_term(DB_OE)->set_vcc();

    // A RAM block with unordered terms, a gap, observable outputs and slices.
    if (CDB_ATOM_NODE* r = CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_RAM)) {
        auto* ram = static_cast<CDB_ATOM_RAM*>(add(r, "ram"));
        ram->set_logical_name(name("ram logical"));
        ram->set_text("init.mif");
        // Flags are set in two ways: a whole set on port A, and a single flag switched on for port
        // B.
        ram->set_ram_flags(CDB_RAM_PORT_A, cdb_make_ram_flags({1, 2, 8, 11}));
        ram->set_ram_mode(CDB_RAM_FLAG_REGISTERED_OUTPUT, CDB_RAM_PORT_B, true);
        ram->set_block_type(3);
        ram->set_target_block_type(CDB_RAM_BLOCK_TYPE_MEDIUM);
        ram->set_mixed_port_feed_through_mode(2);
        ram->set_data_interleave_width_in_bits(4);
        ram->set_lutram(true);
        // The sizes of port A fit together: 5 address bits reach 32 words, so the last address is
        // 31.
        ram->set_logical_depth(32, CDB_RAM_PORT_A);
        ram->set_logical_width(2, CDB_RAM_PORT_A);
        ram->set_address_width(5, CDB_RAM_PORT_A);
        ram->set_last_address(31, CDB_RAM_PORT_A);
        ram->set_physical_port_clock(1, CDB_RAM_PORT_B);
        ram->set_physical_port_clear(DB_RAM_CLEAR_B, CDB_RAM_PORT_B);
        ram->set_physical_port_address_clear(-1, CDB_RAM_PORT_B);
        ram->set_physical_port_address_clock(DB_RAM_CLOCK_B, CDB_RAM_PORT_B);
        // The loop sets bits 0, 3, 6 and so on up to 36, which makes 13 ones. The length of 37 is
        // not a multiple of 8, so code that packs the bits into bytes must keep the exact length
        // separately.
        VTL_BOOL_VECTOR content(37);
        for (unsigned i = 0; i < 37; i += 3) content.set(i);
        content.set(36);
        ram->set_content(content);
        // Three terms share one port type and are told apart only by their index. Deleting index 1
        // leaves 0 and 2, so indexes cannot be rebuilt by counting the terms.
        for (int i = 0; i < 3; ++i) ram->add_input_term(DB_RAM_DATA_IN_A, (unsigned short)i);
        delete ram->get_input_term_by_type(DB_RAM_DATA_IN_A, 1);  // leaves a gap in the table
        ram->add_input_term(DB_RAM_ADDRESS_A, 0)->insert_fanin(a);
        ram->add_input_term(DB_RAM_ADDRESS_A, 1)->insert_fanin(q);
        ram->add_input_term(DB_RAM_CLOCK_A)->insert_fanin(gclk);
        CDB_ATOM_OTERM* d0 = ram->add_output_term(DB_RAM_DATA_OUT_A, 0);
        CDB_ATOM_OTERM* d1 = ram->add_output_term(DB_RAM_DATA_OUT_A, 1);
        ram->add_output_term(cdb_get_observable_port_type(DB_RAM_ADDRESS_A), 1);
        // The two slices are opposites: the first has a name, a file and a hierarchy and covers
        // addresses 0 to 31. The second has none of these and starts at 16, with 16 words up to
        // address 31.
        ram->set_slice_info(d0, CDB_RAM_SLICE_INFO(name("ram slice 0"), "slice.mif", 1, 32, 0, 31, 0, 0, sub));
        ram->set_slice_info(d1, CDB_RAM_SLICE_INFO(nullptr, "", 1, 16, 16, 31, 1, 0, nullptr));
        CDB_RECONFIG_INFO reconfig("slice.mif");
        // The mode is set before the call, so that the RAM is handed a complete record.
        reconfig.m_mode = 1;
        ram->on_reconfig(&reconfig);
    }

    // MAC blocks.
    auto* mult = static_cast<CDB_ATOM_MAC*>(add(new CDB_ATOM_MAC_MULT(), "mult"));
    mult->set_mode(2);
    mult->set_pipeline_clock(DB_DATA_A, 1);
    mult->set_pipeline_clear(DB_DATA_B, 3);
    mult->set_scan_out_id(99);
    // Even indexes connect to q and odd ones to a. Both drivers thus reach the same atom twice,
    // and only the term position tells the two entries in a fanout list apart.
    for (int i = 0; i < 4; ++i) mult->add_input_term(DB_DATA_A, (unsigned short)i)->insert_fanin(i % 2 ? a : q);
    mult->add_input_term(DB_CLOCK, 0)->insert_fanin(gclk);
    mult->add_input_term(DB_MAC_SHARED_B)->set_gnd();
    mult->set_input_port_clock(DB_DATA_A, 0);
    mult->set_input_port_width(DB_DATA_A, 4);
    mult->set_output_port_info(DB_DATA_OUT, CDB_PORT_REG_INFO{-1, 2, 8, true});
    for (int i = 0; i < 3; ++i) mult->add_output_term(DB_DATA_OUT, (unsigned short)i);
    mult->add_output_term(cdb_get_observable_port_type(DB_DATA_A), 3);
    auto* mac_out = static_cast<CDB_ATOM_MAC*>(add(new CDB_ATOM_MAC_OUT(), "mac out"));
    mac_out->set_scan_in_id(4);
    // Output index 2 feeds input index 7, so code that mixes up the index of a sink with that of
    // its source is caught.
    mac_out->add_input_term(DB_DATA_C, 7)->insert_fanin(mult->get_output_term_by_type(DB_DATA_OUT, 2));

    // Atoms of other kinds, and terms made during a run.
    add(new CDB_ATOM_PLL(), "pll")->add_input_term(DB_INPUT_PORT_TYPE(70))->insert_fanin(clk);
    auto* bb = static_cast<CDB_ATOM_BLACK_BOX*>(add(new CDB_ATOM_BLACK_BOX("my_model"), "bb"));
    bb->add_input_term(DB_DATA_A, 3)->insert_fanin(comb2_out);
    add(new CDB_ATOM_BOUNDARY_PORT(), "bport");
    add(new CDB_ATOM_DDIO_OUT(), "ddio")->add_input_term(DB_DDIO_OUT_IN_A)->set_vcc();
    add(new CDB_ATOM_DELAY_CHAIN(), "dchain");
    CDB_ATOM_NODE* obuf = add(new CDB_ATOM_OBUF(), "obuf");
    obuf->add_input_term(DB_BUFFER_IN)->insert_fanin(comb2_out);
    // Goes to the netlist directly, because the add helper would give it a name. Its name is
    // compared as a dash.
    nl->add_atom(new CDB_ATOM_CONTROL_REG());  // no name
    // The run state belongs to the class, not to one netlist, so it is switched on around a single
    // output and off again. Left on, it would also apply to outputs of netlists built later.
    CDB_ATOM_OTERM::set_run_active(true);
    CDB_ATOM_OTERM::begin_new_iteration();
    CDB_ATOM_OTERM* made = bb->add_output_term(DB_DATA_OUT, 5);
    made->set_instance_name(name("bb OBS"));
    CDB_ATOM_OTERM::set_run_active(false);
    obuf->add_input_term(DB_INPUT_PORT_TYPE(4000))->insert_fanin(made);

    nl->add_new_atom_to_created_from_map(name("comb2"), name("ff"));
    // A record may lack its second name. It is compared as a dash, like other missing names.
    nl->add_new_atom_to_created_from_map(name("bb OBS"), nullptr);
    // The flags are set after the atoms have taken their names, by looking the names up again with
    // the same text. A typing mistake here would silently create a new name.
    name("ff")->set_flag(HDB_NAME_FLAG_DEFINED | HDB_NAME_FLAG_ENGINE_MADE);
    name("comb out")->set_flag(HDB_NAME_FLAG_RESERVED);
    // One option of each value kind: bool, int, enum and string. The string holds quotes and a
    // newline, which a text format has to escape.
    HDB_INSTANCE_NAME* opt = name("ff q");
    opt->set_bool_option(ACF_FANOUT_RESPLITTING, true);
    opt->set_int_option(ACF_USER_PIPELINING, 7);
    opt->set_enum_option(ACF_EFFORT, ACF_ENUM_VALUE_FAST);
    opt->set_string_option(ACF_TEST_STRING, "a \"quoted\" value\n");
    return nl;
}

inline const std::vector<int>& all_families() {
    // Built on the first call and then shared, so the returned reference stays valid. Each number
    // can be passed as the family argument of the builders above.
    static const std::vector<int> families = {6, 12, 13, 27, 38, 39, 43, 45, 46, 51};
    return families;
}

}  // namespace cdbio_test
